// The start-up load of a history file near its 16 MiB cap, next to simdjson's bare parse and
// walk of the same text, the two run in turn. The aim: the loader (reading, decoding, building
// the histories and thinning them) within 5x of the bare walk.
#include "tests/bench/figure.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/scratch_dir.h"

#include "core/history/air_history_store.h"

#include <gtest/gtest.h>
#include <simdjson.h>

namespace nimbral {
namespace {

constexpr double kNow = 1'800'000'000.0;

TEST(HistoryLoadBench, LoaderNearTheCapAgainstABareSimdjsonWalk) {
    test::ScratchDir scratch;
    AirHistoryStore store(scratch.path());
    AirHistory full = test::fullHistory(kNow - 60.0);
    full.retain(kNow);
    const QMap<QString, AirHistory> histories = test::historiesNearTheCap(full);
    store.save(histories);
    const QByteArray text = AirHistoryStore::encode(histories);

    QMap<QString, AirHistory> loaded;
    double sum = 0.0;
    const bench::Sides sides = bench::alternate(
        5, [&] { loaded = store.load(kNow); },
        [&] {
            simdjson::dom::parser parser;
            simdjson::dom::element root = parser.parse(text.constData(), size_t(text.size()));
            for (const auto entry : simdjson::dom::object(root)) {
                for (const simdjson::dom::element sample :
                     simdjson::dom::array(entry.value["samples"])) {
                    sum += double(sample["date"]);
                    const simdjson::dom::array values(sample["values"]);
                    for (auto it = values.begin(); it != values.end(); ++it) {
                        sum += double(std::string_view(*it).size());
                        ++it;
                        sum += double(*it);
                    }
                }
            }
        });
    ASSERT_EQ(loaded, histories);
    ASSERT_GT(sum, 0.0); // keeps the walk from being optimised away
    bench::figure(QStringLiteral("history load of a %1-byte file (best of 5)").arg(text.size()),
                  bench::best(sides.figure), bench::best(sides.floor), "ms",
                  QStringLiteral("simdjson's parse and walk of the same text"),
                  QStringLiteral("at most 5"));
}

} // namespace
} // namespace nimbral
