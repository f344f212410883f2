#pragma once

#include "core/link/purifier_transport.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace nimbral::test {

// A purifier link that records what it is asked to do and lets a test play the purifier's
// side by calling the callbacks itself. It keeps the link's promises: disconnect() reports
// readiness false, connect() starts with a disconnect, set() reports the sent status.
class FakeTransport final : public PurifierTransport {
public:
    struct Calls {
        int connects = 0;
        int disconnects = 0;
        int refreshes = 0;
        QList<QMap<QString, QString>> sets;
        QString host;
        std::uint16_t port = 0;
        bool destroyed = false;
    };

    explicit FakeTransport(Calls& calls) : calls_(calls) {}
    ~FakeTransport() override { calls_.destroyed = true; }

    void connect(const QString& host, const QString&, const QString&, const QString&,
                 std::uint16_t port) override {
        disconnect();
        ++calls_.connects;
        calls_.host = host;
        calls_.port = port;
        onStatus(QStringLiteral("Connecting…"));
    }
    void disconnect() override {
        ++calls_.disconnects;
        onReady(false);
    }
    void refresh() override { ++calls_.refreshes; }
    void set(const QMap<QString, QString>& changes) override {
        calls_.sets.append(changes);
        onStatus(QStringLiteral("Command sent · awaiting reported state…"));
    }

    // The purifier side.
    void becomeReady() {
        onReady(true);
        onStatus(QStringLiteral("Connected · requesting state…"));
    }
    void fail(const QString& sentence) {
        onReady(false);
        onStatus(sentence);
    }
    void deliver(const QJsonObject& message) { onMessage(message); }

private:
    Calls& calls_;
};

} // namespace nimbral::test
