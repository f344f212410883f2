// The claim on a loopback address that keeps test brokers of parallel runs apart.
#include "tests/support/loopback_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace nimbral::test {
namespace {

// No other test claims in this subnet, so the order of claims below is this test's own.
constexpr int kSubnet = 250;

TEST(LoopbackAddress, HoldersNeverShareAnAddressAndAReleasedOneIsTakenAgain) {
    auto first = std::make_unique<LoopbackAddress>(kSubnet, kSubnet);
    const QString released = first->address();
    ASSERT_TRUE(released.startsWith(QStringLiteral("127.0.250."))) << released.toStdString();

    std::vector<std::unique_ptr<LoopbackAddress>> others;
    std::set<QString> addresses{released};
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<LoopbackAddress>(kSubnet, kSubnet));
        EXPECT_TRUE(addresses.insert(others.back()->address()).second)
            << others.back()->address().toStdString();
    }

    // Every claim starts from the same place in one process, so the next one finds the
    // released address first.
    first.reset();
    EXPECT_EQ(LoopbackAddress(kSubnet, kSubnet).address(), released);
}

} // namespace
} // namespace nimbral::test
