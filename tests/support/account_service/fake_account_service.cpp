/*
 * Runs the fake account service as a Python child process and talks to it only through files in
 * the test's folder. start makes the TLS certificates and writes script.json from the routes set
 * so far. It then launches the server with the certificate, key, script and log paths and reads
 * the port from the first line the server prints. Each script call turns ScriptedAnswers into
 * JSON, stores them under "METHOD path" and rewrites script.json. requests and tlsFailures reparse
 * requests.log, one JSON event per line, each time they are called.
 */
#include "tests/support/account_service/fake_account_service.h"

#include "tests/support/test_certificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace nimbral::test {
namespace {

// Prefers /usr/bin/python3 when it exists, then python3 found on PATH; if neither exists, the bare
// name is left for QProcess to look up when starting.
QString servicePython() {
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"),
                                     QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        if (!candidate.isEmpty() && QFile::exists(candidate)) {
            return candidate;
        }
    }
    return QStringLiteral("python3");
}

} // namespace

// Optional fields are written only when set (contentLength present, delay, trickleChunk or stall
// above zero, drop true), so a default answer serializes to just status, headers and body. Headers
// become [name, value] arrays, which keep their order and any duplicates.
QJsonObject ScriptedAnswer::toJson() const {
    QJsonArray headerList;
    for (const auto& [name, value] : headers) {
        headerList.append(QJsonArray{name, value});
    }
    QJsonObject o{
        {QStringLiteral("status"), status},
        {QStringLiteral("headers"), headerList},
        {QStringLiteral("body"), QString::fromUtf8(body)},
    };
    if (contentLength) {
        // JSON numbers are doubles, and a negative length passes through unchanged.
        o.insert(QStringLiteral("contentLength"), static_cast<double>(*contentLength));
    }
    if (delay > 0) {
        o.insert(QStringLiteral("delay"), delay);
    }
    if (trickleChunk > 0) {
        // trickleInterval is sent only together with a positive chunk size; on its own it is never
        // written.
        o.insert(QStringLiteral("trickle"),
                 QJsonObject{{QStringLiteral("chunk"), trickleChunk},
                             {QStringLiteral("interval"), trickleInterval}});
    }
    if (stall > 0) {
        o.insert(QStringLiteral("stall"), stall);
    }
    if (drop) {
        o.insert(QStringLiteral("drop"), true);
    }
    return o;
}

// When a name was sent more than once, the first matching header is returned.
std::optional<QString> LoggedRequest::header(const QString& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

FakeAccountService::FakeAccountService(const QString& folder) : folder_(folder) {}

// The server is killed rather than asked to stop, with up to five seconds to exit; a service that
// never started has no process to stop.
FakeAccountService::~FakeAccountService() {
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->kill();
        server_->waitForFinished(5000);
    }
}

bool FakeAccountService::start() {
    const QDir dir(folder_);
    // The service answers as 127.0.0.1 and, for tests that need a second host name, as
    // localhost.
    const TestCertificates certificates(
        folder_, QStringLiteral("127.0.0.1"),
        {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")});
    // Both the server certificate and its authority must exist; a null one means openssl did not
    // make it.
    if (certificates.certificate().isNull() || certificates.authority().isNull()) {
        error_ = QStringLiteral("openssl did not make the test certificates");
        return false;
    }
    // Kept so caCertificates can reload the authority from disk after the local TestCertificates
    // object goes away.
    caFile_ = certificates.caFile();

    // The script must exist before the server starts, since its path is passed as --script; routes
    // scripted before start are already in routes_ and land in it here.
    writeScript();
    server_ = std::make_unique<QProcess>();
    // The server's stderr goes to the test's stderr, while stdout stays readable for the port
    // line.
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_->start(servicePython(),
                   {QStringLiteral(NIMBRAL_FAKE_ACCOUNT_SERVICE_SCRIPT), QStringLiteral("--cert"),
                    certificates.certificateFile(), QStringLiteral("--key"), certificates.keyFile(),
                    QStringLiteral("--script"), dir.filePath(QStringLiteral("script.json")),
                    QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log"))});
    if (!server_->waitForStarted(10000)) {
        error_ = QStringLiteral("the fake account service did not start");
        return false;
    }
    // One 15-second budget covers all reads, and each wait gets only the time left. Reads
    // accumulate until a newline arrives, since the line may come in pieces.
    QDeadlineTimer deadline(15000);
    QByteArray line;
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        if (!server_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        line += server_->readLine();
    }
    // Expected output is "port <n>" and a newline: "port 43817\n" gives port_ 43817 after mid(5)
    // and trimming. A non-number parses to 0, and start returns false.
    if (!line.startsWith("port ")) {
        error_ = QStringLiteral("the fake account service did not report its port");
        return false;
    }
    port_ = line.mid(5).trimmed().toInt();
    return port_ > 0;
}

QString FakeAccountService::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString FakeAccountService::otherHost() const {
    return QStringLiteral("localhost:%1").arg(port_);
}

QList<QSslCertificate> FakeAccountService::caCertificates() const {
    return QSslCertificate::fromPath(caFile_);
}

void FakeAccountService::script(const QString& method, const QString& path,
                                const QList<ScriptedAnswer>& answers) {
    QJsonArray list;
    for (const ScriptedAnswer& answer : answers) {
        list.append(answer.toJson());
    }
    // Scripting the same method and path again replaces the earlier list. The key is method and
    // path joined by one space, such as "GET /v3/manifest".
    routes_.insert(method + QLatin1Char(' ') + path, list);
    // Rewritten on every call so that a running server sees the new answers on its next request.
    writeScript();
}

void FakeAccountService::writeScript() const {
    // Written whole and renamed into place: the server reads it on every request.
    QSaveFile file(QDir(folder_).filePath(QStringLiteral("script.json")));
    // If the file cannot be opened, nothing is committed and the previous script stays in place.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("routes"), routes_}})
                       .toJson(QJsonDocument::Compact));
        file.commit();
    }
}

// A missing log gives no events. Each non-empty line is parsed on its own, and a line that is not
// a JSON object becomes an empty object.
QList<QJsonObject> FakeAccountService::logEvents() const {
    QList<QJsonObject> events;
    QFile file(QDir(folder_).filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty()) {
            events.append(QJsonDocument::fromJson(line).object());
        }
    }
    return events;
}

// Keeps only events tagged "request", in log order; the body is re-encoded from the logged text as
// UTF-8.
QList<LoggedRequest> FakeAccountService::requests() const {
    QList<LoggedRequest> requests;
    for (const QJsonObject& event : logEvents()) {
        if (event.value(QStringLiteral("event")).toString() != QLatin1String("request")) {
            continue;
        }
        LoggedRequest request;
        request.method = event.value(QStringLiteral("method")).toString();
        request.path = event.value(QStringLiteral("path")).toString();
        for (const QJsonValue& pair : event.value(QStringLiteral("headers")).toArray()) {
            request.headers.append(
                {pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
        }
        request.body = event.value(QStringLiteral("body")).toString().toUtf8();
        requests.append(request);
    }
    return requests;
}

// Counts "tls-failure" events; since the log is reread on each call, the count covers every failed
// handshake logged so far.
int FakeAccountService::tlsFailures() const {
    int count = 0;
    for (const QJsonObject& event : logEvents()) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("tls-failure")) {
            ++count;
        }
    }
    return count;
}

} // namespace nimbral::test
