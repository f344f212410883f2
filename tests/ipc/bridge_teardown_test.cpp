#include "tests/support/scratch_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace nimbral {
namespace {

// An asynchronous call waiting for an app that never answers when the application object
// goes: the call is broken off and its `done` runs while the application still exists,
// and the process exits at once and cleanly rather than leaving the call's thread to run
// past `main` for the bridge's time-outs.
TEST(BridgeTeardownPeerTest, CallsInProgressEndWithTheApplication) {
    test::ScratchDir scratch;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = std::chrono::steady_clock::now();
    probe.start(QStringLiteral(NIMBRAL_BRIDGE_TEARDOWN_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(lines, (QStringList{"call waits for its reply", "application going",
                                  "call ended with application, broken off", "application gone"}));
    // Well inside the bridge's 12 s reply wait and 15 s socket time-outs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
} // namespace nimbral
