// Test harness: saves one large air history into a folder, over and over, so that a test
// can kill it in the middle of a save.
//
//   nimbral_history_writer FOLDER [--once]
//
// The history is the same on every run (two purifiers, a sample a minute for four weeks
// before a fixed day, about 7.5 MB), so that a test can compare what survived with a
// complete save. Prints "saved" after each save; --once saves once and ends.
#include "core/history/air_history_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <exception>

using namespace nimbral;

namespace {

constexpr double kLastSample = 1'767'225'600.0; // 2026-01-01 00:00:00 UTC
constexpr int kSamples = 40'320;                // four weeks, one a minute

AirHistory history(int seed) {
    QJsonArray samples;
    for (int i = 0; i < kSamples; ++i) {
        const double reading = (i * 7 + seed) % 500 / 10.0;
        samples.append(QJsonObject{
            {QStringLiteral("date"), (kLastSample - (kSamples - 1 - i) * 60.0) * 1000.0},
            {QStringLiteral("values"),
             QJsonArray{QStringLiteral("pm25"), reading, QStringLiteral("pm10"), reading + 1,
                        QStringLiteral("humidity"), 40 + reading / 10,
                        QStringLiteral("temperature"), 20 + reading / 100}}});
    }
    return AirHistory::fromJson(QJsonObject{{QStringLiteral("samples"), samples}});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: nimbral_history_writer FOLDER [--once]\n", stderr);
        return 2;
    }
    const AirHistoryStore store(arguments.at(1));
    const QMap<QString, AirHistory> histories{{QStringLiteral("NK6-EU-AAA0001A"), history(1)},
                                              {QStringLiteral("NK6-EU-AAA0002B"), history(2)}};
    const bool once = arguments.contains(QStringLiteral("--once"));
    try {
        do {
            store.save(histories);
            std::puts("saved");
            std::fflush(stdout);
        } while (!once);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "save failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
