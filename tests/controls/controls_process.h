#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace nimbral::test {

// What one finished run of nimbral-controls left.
struct ControlsRun {
    int exitCode = -1;
    bool crashed = false;
    QList<QByteArray> lines; // standard output, one entry per line, without line feeds
    QByteArray standardError;
};

// Runs nimbral-controls to its end with the given environment.
ControlsRun runControls(const QStringList& arguments, const QProcessEnvironment& environment,
                        const QString& program = QString());

// nimbral-controls running on, read from its pipe line by line as a panel reads it.
class ControlsProcess {
public:
    ControlsProcess(const QStringList& arguments, const QProcessEnvironment& environment);
    ~ControlsProcess();

    // The next line of standard output, without its line feed; nothing on time-out.
    std::optional<QByteArray> readLine(int timeoutMs = 20000);
    // True when no line arrives within the given time.
    bool silentFor(int ms);
    void terminate();
    void interrupt();
    std::optional<int> waitForExit(int timeoutMs = 20000);
    bool crashed() const;
    qint64 pid() const;
    // User and system CPU seconds the program has used so far; -1 once it is gone.
    double cpuSeconds() const;

private:
    QProcess process_;
    QByteArray buffer_;
};

// The program under test.
QString controlsProgram();

} // namespace nimbral::test
