#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace nimbral {

// The link to one purifier as a device session drives it. Nothing here throws or returns a
// result: every outcome arrives through the three callbacks, always on the main thread.
//
// Promises every implementation keeps:
// - disconnect() reports onReady(false) before it returns, also when nothing was open;
// - connect() begins with its own disconnect(), so every attempt starts with onReady(false);
// - a failure reports onReady(false) first and then exactly one status sentence;
// - onReady(true) comes once the status subscription is granted, followed by the connected
//   status sentence and a request for the purifier's state;
// - set() reports "Command sent · awaiting reported state…".
//
// The owner installs the callbacks before connect(); a callback that holds the owner does
// so weakly, so that a late report after the owner is gone does nothing. An empty
// std::function is treated like the do-nothing default.
class PurifierTransport {
public:
    using StatusCallback = std::function<void(const QString& text)>;
    using MessageCallback = std::function<void(const QJsonObject& message)>;
    using ReadyCallback = std::function<void(bool ready)>;

    virtual ~PurifierTransport() = default;

    // One user-facing sentence about the link's progress or its failure.
    StatusCallback onStatus = [](const QString&) {
    };
    // Each JSON object the purifier publishes on its status topic.
    MessageCallback onMessage = [](const QJsonObject&) {
    };
    // True when the status subscription is granted; false on every disconnect.
    ReadyCallback onReady = [](bool) {
    };

    // Starts a connection attempt. A local link reaches host:port (1883) with the serial as
    // user name and the password as credential; a cloud link uses only serial and product
    // (for its topics) and ignores host, port and password.
    virtual void connect(const QString& host, const QString& serial, const QString& product,
                         const QString& password, std::uint16_t port) = 0;
    // Tears down whatever is open and reports onReady(false).
    virtual void disconnect() = 0;
    // Asks the purifier for its current state and sensor data; nothing while not ready.
    virtual void refresh() = 0;
    // Sends a change: purifier data key to the value to set; nothing while not ready.
    virtual void set(const QMap<QString, QString>& changes) = 0;

protected:
    PurifierTransport() = default;
    PurifierTransport(const PurifierTransport&) = delete;
    PurifierTransport& operator=(const PurifierTransport&) = delete;
};

} // namespace nimbral
