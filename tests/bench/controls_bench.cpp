// How quickly a panel gets its line, and what the program costs, measured in one run
// beside the tool server's start and a bare bridge call. NIMBRAL_WATCH_IDLE_SECONDS (default
// 3) sets how long the idle watch is watched.
#include "tests/bench/figure.h"
#include "ipc/local_bridge_client.h"
#include "tests/controls/app_answers.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/controls/controls_process.h"
#include "tests/support/private_bus.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"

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

QByteArray procField(qint64 pid, const char* file, const QByteArray& key) {
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed();
        }
    }
    return {};
}

double residentKiB(qint64 pid) {
    return procField(pid, "status", "VmRSS:").split(' ').front().toDouble();
}

// Runs the program to its end and returns its peak resident memory in KiB.
long peakResidentKiB(const QStringList& arguments, const QProcessEnvironment& environment) {
    QList<QByteArray> storage{QFile::encodeName(controlsProgram())};
    for (const QString& argument : arguments) {
        storage.append(argument.toUtf8());
    }
    QList<QByteArray> variables;
    for (const QString& variable : environment.toStringList()) {
        variables.append(variable.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& item : storage) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& item : variables) {
        envp.push_back(item.data());
    }
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    return usage.ru_maxrss;
}

QJsonObject initializeRequest() {
    return request(0, "initialize",
                   QJsonObject{{"protocolVersion", "2025-11-25"},
                               {"capabilities", QJsonObject()},
                               {"clientInfo", QJsonObject{{"name", "measure"}, {"version", "1"}}}});
}

TEST(ControlsBench, StartToLineMemoryAndAnIdleWatch) {
    BridgeScratch scratch;
    FakeApp app(scratch.socketPath());
    const QByteArray answer = FakeApp::replyLine(devicesReply(
        {reportingSnapshot(kSerial, QStringLiteral("Bedroom"), {{"fpwr", "ON"}, {"auto", "ON"}},
                           {{"pm25", "12"}}, wallNow())}));
    app.setResponder([answer](const QByteArray&) { return answer; });
    PrivateBus bus;
    const QProcessEnvironment environment = bus.environment(scratch.environment());
    const QStringList value{"value", "pm25", "--serial", kSerial};
    const ControlRequest state{QStringLiteral("get_device_state"), kSerial, {}, {}, {}, {}, {}};

    // Interleaved, so that the machine's load falls on all three alike.
    constexpr int kRounds = 21;
    std::vector<double> toLine;
    std::vector<double> mcpStart;
    std::vector<double> bridgeCall;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            ControlsProcess controls(value, environment);
            ASSERT_TRUE(controls.readLine().has_value());
            toLine.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ASSERT_EQ(controls.waitForExit(), std::optional<int>(0));
        }
        timer.restart();
        {
            McpProcess mcp(environment);
            mcp.send(initializeRequest());
            ASSERT_TRUE(mcp.readLine().has_value());
            mcpStart.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            mcp.closeInput();
            ASSERT_EQ(mcp.waitForExit(), std::optional<int>(0));
        }
        timer.restart();
        LocalBridgeClient::call(state, scratch.socketPath());
        bridgeCall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const long peakKiB = peakResidentKiB(value, environment);

    // A watch that nothing disturbs: on the bus, no interval.
    const int idleSeconds = qEnvironmentVariableIntValue("NIMBRAL_WATCH_IDLE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("NIMBRAL_WATCH_IDLE_SECONDS")
                                : 3;
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "0"}, environment);
    ASSERT_TRUE(watch.readLine().has_value());
    const double cpuBefore = watch.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = watch.cpuSeconds() - cpuBefore;
    const double watchKiB = residentKiB(watch.pid());
    const QByteArray threads = procField(watch.pid(), "status", "Threads:");

    const double aim = bench::median(mcpStart) + bench::median(bridgeCall);
    const QString rounds = QStringLiteral(" (median of %1)").arg(kRounds);
    bench::figure(QStringLiteral("nimbral-controls value pm25: start to line") + rounds,
                  bench::amount(bench::median(toLine), "ms"),
                  QStringLiteral("nimbral-mcp start to initialize answer %1 + bare bridge call "
                                 "%2 = %3")
                      .arg(bench::amount(bench::median(mcpStart), "ms"),
                           bench::amount(bench::median(bridgeCall), "ms"),
                           bench::amount(aim, "ms")));
    bench::figure(QStringLiteral("nimbral-controls value pm25: peak resident memory"),
                  QStringLiteral("%1 KiB").arg(peakKiB), QStringLiteral("65536 KiB bound"));
    bench::figure(QStringLiteral("nimbral-controls watch idle for %1 s: CPU").arg(idleSeconds),
                  bench::amount(idleCpu, "s"),
                  bench::amount(0.01 * idleSeconds, "s") +
                      QStringLiteral(", a hundredth of a core"));
    bench::figure(QStringLiteral("nimbral-controls watch idle: resident memory (%1 threads)")
                      .arg(QString::fromLatin1(threads)),
                  QStringLiteral("%1 KiB").arg(watchKiB),
                  QStringLiteral("%1 KiB, the peak of one value run").arg(peakKiB));
}

} // namespace
} // namespace nimbral::test
