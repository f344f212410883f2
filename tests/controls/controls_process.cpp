/*
 * Runs the controls program as a child process for tests, either to completion or kept alive for
 * line-by-line reading. runControls blocks until the child ends and packs its exit code, crash
 * flag, standard output lines and standard error into a ControlsRun. ControlsProcess keeps the
 * child running, so a test can pull standard output one line at a time against a deadline, signal
 * the child and wait for its exit. Bytes read but not yet returned wait in buffer_ between
 * readLine calls, so a line split across reads, or several lines in one read, come out one at a
 * time. The destructor kills a child that is still running.
 */
#include "tests/controls/controls_process.h"

#include "tests/support/process_usage.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace nimbral::test {

// The path comes from the NIMBRAL_CONTROLS_EXECUTABLE macro, so every helper here starts the same
// built program unless runControls is given another.
QString controlsProgram() {
    return QStringLiteral(NIMBRAL_CONTROLS_EXECUTABLE);
}

ControlsRun runControls(const QStringList& arguments, const QProcessEnvironment& environment,
                        const QString& program) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // An empty program falls back to controlsProgram(); closing standard input at once lets the
    // child see end of input rather than wait on it.
    process.start(program.isEmpty() ? controlsProgram() : program, arguments);
    process.closeWriteChannel();
    ControlsRun run;
    // Sixty seconds at most; on time-out the failure is recorded, the child is killed and reaped,
    // and the returned ControlsRun keeps its defaults: exit code -1, not crashed, no lines, empty
    // standard error.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "nimbral-controls did not end: " << arguments.join(' ').toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    QByteArray output = process.readAllStandardOutput();
    // Chopping the final line feed keeps split from adding an empty last entry: "a\nb\n" gives
    // {"a","b"}. Output without a final feed is a test failure but is still split, so "a\nb" gives
    // the same list; empty output leaves lines empty.
    if (output.endsWith('\n')) {
        output.chop(1);
        run.lines = output.split('\n');
    } else if (!output.isEmpty()) {
        ADD_FAILURE() << "output ends without a line feed: " << output.toStdString();
        run.lines = output.split('\n');
    }
    run.standardError = process.readAllStandardError();
    return run;
}

ControlsProcess::ControlsProcess(const QStringList& arguments,
                                 const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    // The child's standard error goes straight to the test's own, so only standard output is read
    // through process_.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(controlsProgram(), arguments);
    process_.closeWriteChannel();
    // A start failure is recorded, but the object is still built, and later reads then time out.
    EXPECT_TRUE(process_.waitForStarted(10000));
}

ControlsProcess::~ControlsProcess() {
    // The child is killed only while it still runs, and is waited on for up to five seconds so it
    // is reaped before process_ is destroyed.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// The deadline is set once, so the whole call, across all loop turns, is bounded by timeoutMs; a
// negative value gives a deadline that never expires.
std::optional<QByteArray> ControlsProcess::readLine(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            return line;
        }
        // The deadline is checked only after the buffer, so a line already buffered is returned
        // even by readLine(0).
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        // It waits only when nothing is pending. If the wait fails and the child has stopped with
        // nothing left to read, the last output is drained; without a full line, nothing is
        // returned at once instead of spinning until the deadline, and a trailing partial line
        // stays in buffer_.
        if (process_.bytesAvailable() == 0 &&
            !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (process_.bytesAvailable() == 0 && process_.state() != QProcess::Running) {
                buffer_ += process_.readAllStandardOutput();
                if (!buffer_.contains('\n')) {
                    return std::nullopt;
                }
            }
        }
        buffer_ += process_.readAllStandardOutput();
    }
}

// A line that does arrive is consumed, so a false result drops that line from later reads.
bool ControlsProcess::silentFor(int ms) {
    return !readLine(ms).has_value();
}

void ControlsProcess::terminate() {
    process_.terminate();
}

// This sends SIGINT through the POSIX call, where terminate() leaves the signal to QProcess.
void ControlsProcess::interrupt() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
}

// Gives the exit code, or nothing while the child is still running after timeoutMs.
std::optional<int> ControlsProcess::waitForExit(int timeoutMs) {
    // A process that ended while the test turned its event loop is already finished, and
    // waiting for it then reports failure.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) {
        return std::nullopt;
    }
    return process_.exitCode();
}

// The answer means something only once the child has ended.
bool ControlsProcess::crashed() const {
    return process_.exitStatus() == QProcess::CrashExit;
}

qint64 ControlsProcess::pid() const {
    return process_.processId();
}

// It asks about the child's pid, so it reports on this child only while that pid is still the
// child's.
double ControlsProcess::cpuSeconds() const {
    return test::cpuSeconds(pid());
}

} // namespace nimbral::test
