#pragma once

#include <QMap>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace nimbral::test {

class TestCertificates;

// A mosquitto broker run by a test, playing the broker inside a purifier: a plain MQTT
// listener on <address>:1883 that admits only the given users (serial as user name, local
// credential as password), and optionally a TLS WebSocket listener on <address>:8443 whose
// certificate, for the given host name, comes from a throwaway authority. The WebSocket
// listener admits any client, as the cloud broker authenticates the handshake instead.
// The broker stops with the object; it writes only under the given folder.
class MosquittoBroker {
public:
    struct Options {
        QString address;              // a LoopbackAddress of the test
        QMap<QString, QString> users; // user name -> password
        std::optional<QString> webSocketHostName;
    };

    static constexpr std::uint16_t kPort = 1883;
    static constexpr std::uint16_t kWebSocketPort = 8443;

    MosquittoBroker(const QString& directory, Options options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Writes the configuration, starts mosquitto and waits until every listener accepts
    // connections. Fails the calling test and returns false otherwise.
    bool start();
    // Ends the broker at once (SIGKILL), as a purifier that loses power would.
    void kill();

    QString address() const { return options_.address; }
    // The authority that signed the WebSocket listener's certificate; null without one.
    const TestCertificates* certificates() const { return certificates_.get(); }
    // What mosquitto wrote so far (for a failing test's message).
    QString log();

private:
    QString directory_;
    Options options_;
    std::unique_ptr<TestCertificates> certificates_;
    QProcess process_;
    QString log_;
    int webSocketLock_ = -1; // held while a broker with WebSockets may run
};

} // namespace nimbral::test
