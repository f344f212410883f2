/*
 * Drives the nimbral-mcp executable over its standard input and output, one line at a time. send
 * appends the line feed. readLine gathers standard output into buffer_ and hands back one complete
 * line per call, keeping any later bytes for the next call. read and silentFor build on readLine,
 * and the rest report how the child ended.
 */
#include "tests/mcp/mcp_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral::test {

McpProcess::McpProcess(const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setProgram(QStringLiteral(NIMBRAL_MCP_EXECUTABLE));
    process_.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // EXPECT rather than ASSERT, since a constructor cannot return early. If the child failed to
    // start, later reads return nothing.
    EXPECT_TRUE(process_.waitForStarted(20000)) << "nimbral-mcp did not start";
}

McpProcess::~McpProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void McpProcess::send(const QByteArray& line) {
    process_.write(line + '\n');
    process_.waitForBytesWritten(5000);
}

void McpProcess::send(const QJsonObject& message) {
    send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

std::optional<QByteArray> McpProcess::readLine(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        buffer_ += process_.readAllStandardOutput();
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            return line;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        // When time is up or the child has ended, standard output is read once more, since a line
        // may have come after the last read; if one did, the loop goes back and returns it. With
        // timeoutMs 0 this makes readLine a poll that returns only a line already written.
        if (left <= 0 || process_.state() == QProcess::NotRunning) {
            buffer_ += process_.readAllStandardOutput();
            if (buffer_.contains('\n')) {
                continue;
            }
            // A last line without a line feed stays in buffer_ and is never returned.
            return std::nullopt;
        }
        process_.waitForReadyRead(static_cast<int>(left));
    }
}

QJsonObject McpProcess::read(int timeoutMs) {
    const std::optional<QByteArray> line = readLine(timeoutMs);
    // A time-out fails the test but still returns an empty object, which callers check with
    // isEmpty.
    if (!line) {
        ADD_FAILURE() << "no message from nimbral-mcp within " << timeoutMs << " ms";
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line->constData();
    EXPECT_TRUE(document.isObject()) << line->constData();
    return document.object();
}

bool McpProcess::silentFor(int ms) {
    // A complete line already buffered means not silent, without waiting. Otherwise a line that
    // does arrive is consumed by readLine and is not seen by later reads.
    if (buffer_.contains('\n')) {
        return false;
    }
    return !readLine(ms).has_value();
}

void McpProcess::closeInput() {
    process_.closeWriteChannel();
}

std::optional<int> McpProcess::waitForExit(int timeoutMs) {
    // A child that has already ended gives its exit code at once, without waiting.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) {
        return std::nullopt;
    }
    return process_.exitCode();
}

bool McpProcess::crashed() const {
    return process_.exitStatus() == QProcess::CrashExit;
}

bool McpProcess::running() const {
    return process_.state() != QProcess::NotRunning;
}

QByteArray McpProcess::standardError() {
    return process_.readAllStandardError();
}

qint64 McpProcess::pid() const {
    return process_.processId();
}

double McpProcess::statusNumber(const char* field) const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The colon keeps a field from matching a longer name that starts with it. For "VmRSS:  1234
    // kB" the rest trims to "1234 kB", and its first word gives 1234.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').front().toDouble();
        }
    }
    return -1;
}

// params is always present, as an empty object when none is given.
QJsonObject request(const QJsonValue& id, const QString& method, const QJsonObject& params) {
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("method"), method},
                       {QStringLiteral("params"), params}};
}

QJsonObject toolCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments) {
    return request(
        id, QStringLiteral("tools/call"),
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

} // namespace nimbral::test
