// Times the air history operations that run on every purifier message (record, retain) and
// the load and save of a history file near its 16 MiB cap, next to Python's json.load of
// the same file. Run: build/tests/bench/nimbral_history_bench [--benchmark_filter=...]
#include "core/history/air_history.h"
#include "core/history/air_history_store.h"
#include "core/model/device_snapshot.h"
#include "core/util/json_fields.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <memory>

namespace nimbral {
namespace {

constexpr double kNow = 1'800'000'000.0;

// One sample's values as a purifier yields them: raw codes through the metric conversions,
// so temperatures carry the long fractions that conversion produces.
QJsonArray typicalValues(int i) {
    return QJsonArray{QStringLiteral("pm25"),
                      i % 40,
                      QStringLiteral("pm10"),
                      i % 55,
                      QStringLiteral("temperature"),
                      (2950 + i % 30) / 10.0 - 273.15,
                      QStringLiteral("humidity"),
                      30 + i % 40,
                      QStringLiteral("voc"),
                      (i % 30) / 10.0,
                      QStringLiteral("nitrogenDioxide"),
                      (i % 20) / 10.0,
                      QStringLiteral("formaldehyde"),
                      (i % 50) / 1000.0};
}

// `count` samples `spacing` seconds apart, the newest at `newest`.
AirHistory makeHistory(int count, double spacing, double newest) {
    QJsonArray samples;
    for (int i = count - 1; i >= 0; --i) {
        samples.append(QJsonObject{{QStringLiteral("date"), (newest - spacing * i) * 1000.0},
                                   {QStringLiteral("values"), typicalValues(i)}});
    }
    return AirHistory::fromJson(QJsonObject{{QStringLiteral("samples"), samples}});
}

// A full history: 10,080 samples, all of the last day, so none is thinned.
AirHistory fullHistory() {
    AirHistory history = makeHistory(10'080, 8.0, kNow - 60.0);
    history.retain(kNow);
    return history;
}

// What a month of recording once a minute leaves: a day at full resolution, then one sample
// per five minutes.
AirHistory monthHistory() {
    AirHistory history = makeHistory(30 * 1440, 60.0, kNow - 60.0);
    history.retain(kNow);
    return history;
}

DeviceSnapshot freshSnapshot(double at) {
    DeviceSnapshot snapshot(QStringLiteral("NK6-EU-AAA0001A"), QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.sensorsAt = at;
    snapshot.sensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                        {QStringLiteral("p10r"), QStringLiteral("0015")},
                        {QStringLiteral("tact"), QStringLiteral("2962")},
                        {QStringLiteral("hact"), QStringLiteral("0041")},
                        {QStringLiteral("va10"), QStringLiteral("0003")},
                        {QStringLiteral("noxl"), QStringLiteral("0002")},
                        {QStringLiteral("hchr"), QStringLiteral("0004")}};
    return snapshot;
}

void retainFull(benchmark::State& state, AirHistory (*make)()) {
    AirHistory history = make();
    state.counters["samples"] = static_cast<double>(history.samples().size());
    for (auto _ : state) {
        history.retain(kNow);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK_CAPTURE(retainFull, full_10080, fullHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(retainFull, month_of_minutes, monthHistory)->Unit(benchmark::kMicrosecond);

void recordOnFull(benchmark::State& state, AirHistory (*make)()) {
    const AirHistory base = make();
    const DeviceSnapshot snapshot = freshSnapshot(kNow);
    state.counters["samples"] = static_cast<double>(base.samples().size());
    for (auto _ : state) {
        state.PauseTiming();
        AirHistory history = base;
        state.ResumeTiming();
        history.record(snapshot, kNow);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK_CAPTURE(recordOnFull, full_10080, fullHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(recordOnFull, month_of_minutes, monthHistory)->Unit(benchmark::kMicrosecond);

// A history file just under the cap: as many full purifier histories as fit.
struct BigFile {
    QTemporaryDir dir;
    std::unique_ptr<AirHistoryStore> store;
    QMap<QString, AirHistory> histories;
    qint64 bytes = 0;
};

BigFile& bigFile() {
    static BigFile file = [] {
        BigFile made;
        made.store = std::make_unique<AirHistoryStore>(made.dir.path());
        const AirHistory full = fullHistory();
        const qint64 perHistory = AirHistoryStore::encode({{QStringLiteral("X"), full}}).size();
        const qint64 count = AirHistoryStore::kMaximumBytes / perHistory;
        for (qint64 i = 0; i < count; ++i) {
            made.histories.insert(QStringLiteral("NK6-EU-%1").arg(i, 7, 10, QLatin1Char('0')),
                                  full);
        }
        made.store->save(made.histories);
        made.bytes = QFileInfo(made.store->file()).size();
        return made;
    }();
    return file;
}

void loadNearCap(benchmark::State& state) {
    BigFile& file = bigFile();
    state.counters["bytes"] = static_cast<double>(file.bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.store->load(kNow));
    }
}
BENCHMARK(loadNearCap)->Unit(benchmark::kMillisecond);

void saveNearCap(benchmark::State& state) {
    BigFile& file = bigFile();
    state.counters["bytes"] = static_cast<double>(file.bytes);
    for (auto _ : state) {
        file.store->save(file.histories);
    }
}
BENCHMARK(saveNearCap)->Unit(benchmark::kMillisecond);

void encodeNearCap(benchmark::State& state) {
    BigFile& file = bigFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AirHistoryStore::encode(file.histories));
    }
}
BENCHMARK(encodeNearCap)->Unit(benchmark::kMillisecond);

void decodeNearCap(benchmark::State& state) {
    BigFile& file = bigFile();
    const QByteArray text = AirHistoryStore::encode(file.histories);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AirHistoryStore::decode(text));
    }
}
BENCHMARK(decodeNearCap)->Unit(benchmark::kMillisecond);

// The load as it was before the quick reader: Qt's strict reader and the record decoders.
void legacyLoadNearCap(benchmark::State& state) {
    BigFile& file = bigFile();
    for (auto _ : state) {
        QFile in(file.store->file());
        in.open(QIODevice::ReadOnly);
        const QJsonObject object = json::parseObject(in.readAll());
        QMap<QString, AirHistory> histories;
        for (auto it = object.begin(); it != object.end(); ++it) {
            AirHistory history = AirHistory::fromJson(it.value(), it.key());
            history.retain(kNow);
            histories.insert(it.key(), history);
        }
        benchmark::DoNotOptimize(histories);
    }
}
BENCHMARK(legacyLoadNearCap)->Unit(benchmark::kMillisecond);

// The reference for the loader: simdjson's DOM parse of the same text and a walk that reads
// every date, metric key and reading, with nothing built from them.
void simdjsonParseAndWalk(benchmark::State& state) {
    BigFile& file = bigFile();
    const QByteArray text = AirHistoryStore::encode(file.histories);
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root = parser.parse(text.constData(), size_t(text.size()));
        double sum = 0.0;
        size_t keys = 0;
        for (const auto entry : simdjson::dom::object(root)) {
            keys += entry.key.size();
            for (const simdjson::dom::element sample :
                 simdjson::dom::array(entry.value["samples"])) {
                sum += double(sample["date"]);
                const simdjson::dom::array values(sample["values"]);
                for (auto it = values.begin(); it != values.end(); ++it) {
                    keys += std::string_view(*it).size();
                    ++it;
                    sum += double(*it);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(simdjsonParseAndWalk)->Unit(benchmark::kMillisecond);

// Qt's reader alone over the same text, as the loader used it before the quick reader.
void qtJsonParse(benchmark::State& state) {
    BigFile& file = bigFile();
    const QByteArray text = AirHistoryStore::encode(file.histories);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
    }
}
BENCHMARK(qtJsonParse)->Unit(benchmark::kMillisecond);

// The reference: the one-line Python command on the same file, interpreter start included.
void pythonJsonLoad(benchmark::State& state) {
    BigFile& file = bigFile();
    state.counters["bytes"] = static_cast<double>(file.bytes);
    for (auto _ : state) {
        QProcess python;
        QElapsedTimer timer;
        timer.start();
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json,sys; json.load(open(sys.argv[1]))"),
                      file.store->file()});
        if (!python.waitForFinished(60'000) || python.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(pythonJsonLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

// Python's json.load alone, timed inside the interpreter.
void pythonJsonLoadOnly(benchmark::State& state) {
    BigFile& file = bigFile();
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json,sys,time; f=open(sys.argv[1]); "
                                     "t=time.perf_counter(); json.load(f); "
                                     "print(time.perf_counter()-t)"),
                      file.store->file()});
        if (!python.waitForFinished(60'000) || python.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
}
BENCHMARK(pythonJsonLoadOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nimbral

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
