#pragma once

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace nimbral {

// How the user wants one purifier reached.
enum class ConnectionPreference {
    local,     // always the local network
    cloud,     // always the cloud, when cloud credentials are usable
    automatic, // local when found there and not failed, else the cloud
};

inline constexpr std::array<ConnectionPreference, 3> kAllConnectionPreferences = {
    ConnectionPreference::local, ConnectionPreference::cloud, ConnectionPreference::automatic};

QString rawValue(ConnectionPreference preference);
std::optional<ConnectionPreference> connectionPreferenceFromRawValue(const QString& text);
QJsonValue toJson(ConnectionPreference preference);
ConnectionPreference connectionPreferenceFromJson(const QJsonValue& value,
                                                  const QString& what); // throws

// Whether to connect through the cloud now.
bool usesCloud(ConnectionPreference preference, bool localAvailable, bool cloudAvailable,
               bool localFailed);

// How long the current run of local connection attempts has gone on without fresh state.
// Times are whatever clock the owner passes consistently (a monotonic one in the app).
struct ConnectionAttemptWindow {
    std::optional<double> startedAt;

    // Starts the window unless it is already running.
    void begin(double at) {
        if (!startedAt) {
            startedAt = at;
        }
    }
    void recovered() { startedAt.reset(); }
    // True once the window has run for 30 s or more.
    bool expired(double at) const { return startedAt && at - *startedAt >= kLimit; }

    static constexpr double kLimit = 30.0;
};

} // namespace nimbral
