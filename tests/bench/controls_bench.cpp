// How quickly a panel gets its line, and what the program costs, each beside the plainest Qt
// Core program doing the same (plus a bare bridge call where a panel's line needs one),
// measured in turn in one run. NIMBRAL_WATCH_IDLE_SECONDS (default 3) sets how long the idle
// watch is watched.
#include "tests/bench/figure.h"
#include "tests/bench/floor_line_process.h"
#include "ipc/local_bridge_client.h"
#include "tests/controls/app_answers.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/controls/controls_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/process_usage.h"
#include "tests/mcp/bridge_scratch.h"

#include "core/util/clock.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

const QString kSerial = QStringLiteral("NK6-EU-ABC1234A");

// Runs the program to its end, its input at its end at once, and returns its peak resident
// memory in KiB.
long peakResidentKiB(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) {
    // Holds the bytes that argv and envp point into, so it and `variables` must outlive the execve
    // below.
    QList<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments) {
        storage.append(argument.toUtf8());
    }
    QList<QByteArray> variables;
    for (const QString& variable : environment.toStringList()) {
        variables.append(variable.toUtf8());
    }
    // The non-const `data()` gives the `char*` that execve takes; these pointers go stale if
    // `storage` or `variables` change after this point.
    std::vector<char*> argv;
    for (QByteArray& item : storage) {
        argv.push_back(item.data());
    }
    // execve reads both arrays up to a null entry.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& item : variables) {
        envp.push_back(item.data());
    }
    envp.push_back(nullptr);

    // The child only opens /dev/null, redirects, execs and exits, because every array it needs was
    // built before fork. With stdin on /dev/null the program meets end of input at once, and its
    // stdout is discarded while stderr still shows. execve does no PATH search, so `program` must
    // be a path. `_exit` leaves without running the parent's atexit handlers or destructors.
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // wait4 blocks until the child ends and fills `usage` with that child alone. On Linux,
    // `ru_maxrss` is already in KiB. The exit status is not checked, and -1 is returned only if
    // fork or wait4 fails.
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    return usage.ru_maxrss;
}

TEST(ControlsBench, StartToLineMemoryAndAnIdleWatch) {
    BridgeScratch scratch;
    FakeApp app(scratch.socketPath());
    // Every request to the fake app gets this one reply, a single reporting purifier with pm25 at
    // 12. That matches the "pm25 12" line the floor program is asked to answer.
    const QByteArray answer = FakeApp::replyLine(devicesReply(
        {reportingSnapshot(kSerial, QStringLiteral("Bedroom"), {{"fpwr", "ON"}, {"auto", "ON"}},
                           {{"pm25", "12"}}, wallNow())}));
    app.setResponder([answer](const QByteArray&) { return answer; });
    PrivateBus bus;
    const QProcessEnvironment environment = bus.environment(scratch.environment());
    const QStringList value{"value", "pm25", "--serial", kSerial};
    // Used only for the bare bridge call, which talks to the fake app's socket directly.
    const ControlRequest state{QStringLiteral("get_device_state"), kSerial, {}, {}, {}, {}, {}};

    // Interleaved, so that the machine's load falls on all three alike.
    constexpr int kRounds = 21;
    std::vector<double> toLine;
    std::vector<double> floorStart;
    std::vector<double> bridgeCall;
    // Each round takes one sample of each kind in a fixed order: controls start to line, floor
    // start to answer, then a bare bridge call.
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            // The scope ends the process before the floor runs. The time is taken at the first
            // line, before waiting for exit.
            ControlsProcess controls(value, environment);
            ASSERT_TRUE(controls.readLine().has_value());
            toLine.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ASSERT_EQ(controls.waitForExit(), std::optional<int>(0));
        }
        // A non-positive result means the floor program never answered, and the test stops there.
        floorStart.push_back(bench::FloorLineProcess::startToAnswer("pm25 12"));
        ASSERT_GT(floorStart.back(), 0.0) << "the floor program did not answer";
        timer.restart();
        LocalBridgeClient::call(state, scratch.socketPath());
        bridgeCall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Taken once each, after the timed rounds, from separate full runs.
    const long peakKiB = peakResidentKiB(controlsProgram(), value, environment);
    const long floorPeakKiB = peakResidentKiB(QStringLiteral(NIMBRAL_FLOOR_LINE), {}, environment);

    // A watch that nothing disturbs: on the bus, no interval.
    const int idleSeconds = qEnvironmentVariableIntValue("NIMBRAL_WATCH_IDLE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("NIMBRAL_WATCH_IDLE_SECONDS")
                                : 3;
    // The floor program idles beside it over the same span, blocked on its input.
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "0"}, environment);
    // Sampling starts only after the first line, so the watch's start-up CPU is left out of the
    // idle figure.
    ASSERT_TRUE(watch.readLine().has_value());
    bench::FloorLineProcess idleFloor;
    // After one answer, the floor blocks on its input for the rest of the span.
    ASSERT_TRUE(idleFloor.answer("pm25 12"));
    const double cpuBefore = watch.cpuSeconds();
    const double floorCpuBefore = cpuSeconds(idleFloor.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = watch.cpuSeconds() - cpuBefore;
    const double floorIdleCpu = cpuSeconds(idleFloor.pid()) - floorCpuBefore;
    const double watchKiB = residentKiB(watch.pid());
    const double floorKiB = residentKiB(idleFloor.pid());
    // Reads the "Threads" field of the watch process's status.
    const QByteArray threads = procStatusField(watch.pid(), "Threads");

    const QString rounds = QStringLiteral(" (median of %1)").arg(kRounds);
    const QString lineFloor = QStringLiteral("a plain QCoreApplication run to its end");
    // The floor adds two medians because one controls line costs a process start plus one bridge
    // call.
    bench::figure(QStringLiteral("nimbral-controls value pm25: start to line") + rounds,
                  bench::median(toLine), bench::median(floorStart) + bench::median(bridgeCall),
                  "ms",
                  QStringLiteral("a plain QCoreApplication answering a line %1 + a bare bridge "
                                 "call %2")
                      .arg(bench::amount(bench::median(floorStart), "ms"),
                           bench::amount(bench::median(bridgeCall), "ms")));
    bench::figure(QStringLiteral("nimbral-controls value pm25: peak resident memory"),
                  static_cast<double>(peakKiB), static_cast<double>(floorPeakKiB), "KiB", lineFloor,
                  QStringLiteral("at most 65536 KiB"));
    // The bound scales with the span: the default 3 s gives 0.03 s.
    bench::figure(QStringLiteral("nimbral-controls watch idle for %1 s: CPU").arg(idleSeconds),
                  idleCpu, floorIdleCpu, "s",
                  QStringLiteral("a plain QCoreApplication waiting on its input as long"),
                  QStringLiteral("at most %1, a hundredth of a core")
                      .arg(bench::amount(0.01 * idleSeconds, "s")));
    bench::figure(QStringLiteral("nimbral-controls watch idle: resident memory (%1 threads)")
                      .arg(QString::fromLatin1(threads)),
                  watchKiB, floorKiB, "KiB",
                  QStringLiteral("a plain QCoreApplication waiting on its input"));
}

} // namespace
} // namespace nimbral::test
