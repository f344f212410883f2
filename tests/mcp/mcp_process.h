#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <ostream>

namespace nimbral::test {

// nimbral-mcp as a child process, spoken to line by line the way an MCP client does.
class McpProcess {
public:
    explicit McpProcess(const QProcessEnvironment& environment);
    ~McpProcess();

    void send(const QByteArray& line);
    void send(const QJsonObject& message);
    // The next line of standard output, without its line feed; nothing on time-out.
    std::optional<QByteArray> readLine(int timeoutMs = 20000);
    // The next message, parsed; fails the test when it is not a JSON object.
    QJsonObject read(int timeoutMs = 20000);
    // True when nothing arrives on standard output within the given time.
    bool silentFor(int ms);

    void closeInput();
    // Waits for the end; nothing when it did not end in time.
    std::optional<int> waitForExit(int timeoutMs = 20000);
    bool crashed() const;
    bool running() const;
    QByteArray standardError();
    qint64 pid() const;
    // The number at the start of a field of /proc/<pid>/status ("Threads", "VmRSS" in KiB),
    // or -1 when it cannot be read.
    double statusNumber(const char* field) const;

private:
    QProcess process_;
    QByteArray buffer_;
};

// A JSON-RPC request line.
QJsonObject request(const QJsonValue& id, const QString& method,
                    const QJsonObject& params = QJsonObject());
QJsonObject toolCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments);

} // namespace nimbral::test

// Readable JSON in test failure messages.
inline void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).constData();
}
inline void PrintTo(const QJsonObject& value, std::ostream* out) {
    *out << QJsonDocument(value).toJson(QJsonDocument::Compact).constData();
}
