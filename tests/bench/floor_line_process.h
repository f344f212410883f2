#pragma once

#include "tests/support/process_usage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

namespace nimbral::bench {

// nimbral_floor_line as a child process: the plainest Qt Core program that starts and answers
// a line, the floor of the companions' start-up and memory figures.
class FloorLineProcess {
public:
    FloorLineProcess() {
        process_.setProgram(QStringLiteral(NIMBRAL_FLOOR_LINE));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
        process_.waitForStarted(20'000);
    }
    ~FloorLineProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    FloorLineProcess(const FloorLineProcess&) = delete;
    FloorLineProcess& operator=(const FloorLineProcess&) = delete;

    // Writes `line` and waits for it to come back; false when it did not within 20 s.
    bool answer(const QByteArray& line) {
        process_.write(line + '\n');
        QByteArray back;
        QElapsedTimer timer;
        timer.start();
        while (!back.contains('\n') && timer.elapsed() < 20'000) {
            process_.waitForReadyRead(100);
            back += process_.readAllStandardOutput();
        }
        return back.contains('\n');
    }

    qint64 pid() const { return process_.processId(); }

    // Milliseconds from the start of a fresh one until it answered `line`; -1 when it did not.
    static double startToAnswer(const QByteArray& line) {
        QElapsedTimer timer;
        timer.start();
        FloorLineProcess process;
        return process.answer(line) ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1.0;
    }

private:
    QProcess process_;
};

} // namespace nimbral::bench
