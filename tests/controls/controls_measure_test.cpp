// How quickly a panel gets its line, and what the program costs, measured in one run
// beside the tool server's start and a bare bridge call, and printed. The bounds only
// catch gross regressions; the numbers are the point.
#include "ipc/local_bridge_client.h"
#include "tests/controls/app_answers.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/controls/controls_process.h"
#include "tests/controls/private_bus.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"

#include "core/util/clock.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

const QString kSerial = QStringLiteral("NK6-EU-ABC1234A");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// User and system CPU seconds of a process so far.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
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

TEST(ControlsMeasurePeerTest, StartToLineMemoryAndAnIdleWatch) {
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
    const double cpuBefore = cpuSeconds(watch.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = cpuSeconds(watch.pid()) - cpuBefore;
    const double watchKiB = residentKiB(watch.pid());
    const QByteArray threads = procField(watch.pid(), "status", "Threads:");

    const double aim = median(mcpStart) + median(bridgeCall);
    std::cout << "nimbral-controls value pm25: start to line " << median(toLine)
              << " ms; nimbral-mcp start to initialize answer " << median(mcpStart)
              << " ms; bare bridge call " << median(bridgeCall) << " ms (medians of " << kRounds
              << "); ratio to mcp start + one call " << median(toLine) / aim
              << "; peak resident memory of value " << peakKiB << " KiB; watch idle " << idleSeconds
              << " s: " << idleCpu << " s CPU, " << watchKiB << " KiB resident, "
              << threads.constData() << " threads\n";
    // A sanity bound an order of magnitude wide: the ratio printed above is the measure, and
    // a loaded machine moves it too much for a tighter one.
    EXPECT_LT(median(toLine), 10.0 * aim + 500.0);
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 64 * 1024);
    // Idle means asleep: well under a hundredth of a core.
    EXPECT_LT(idleCpu, 0.01 * idleSeconds + 0.05);
}

} // namespace
} // namespace nimbral::test
