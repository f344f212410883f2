#pragma once

#include "core/alerts/air_alert_settings.h"
#include "core/presets/control_preset.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace nimbral {

// The app's small stored preferences, kept in one QSettings file in the XDG config folder.
// Structured values are stored as compact JSON text, so that the file stays readable and a
// hand edit shows up as text; every reader checks the types and treats a value it cannot use
// by the rule of its key. Reading never writes: an unreadable value stays as it is until its
// owner replaces it on purpose.
//
// Lives on the main thread.
class UserDefaults {
public:
    // Keys, as stored.
    static constexpr const char* kControlPresets = "controlPresets";
    static constexpr const char* kSelectedSerial = "selectedSerial";
    static constexpr const char* kConnectionPreferences = "connectionPreferences";
    static constexpr const char* kAirAlertSettings = "airAlertSettings";
    static constexpr const char* kAirAlertLastSent = "airAlertLastSent";

    // The app keeps at most this many presets.
    static constexpr qsizetype kMaxPresets = 30;

    // The settings of the application (organisation and application name of the
    // QCoreApplication), in the native format: an INI file under $XDG_CONFIG_HOME.
    UserDefaults();
    // An INI file at `fileName` (tests, tools).
    explicit UserDefaults(const QString& fileName);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "controlPresets": a JSON array of presets. Absent is not the same as unreadable: an
    // unreadable list must be kept, not overwritten with an empty one.
    struct StoredPresets {
        enum class Status { absent, unreadable, loaded };
        Status status = Status::absent;
        QList<ControlPreset> presets; // only for `loaded`
    };
    // Unreadable when the value is not text, not a JSON array of presets, longer than
    // kMaxPresets or holds a preset that is not valid().
    StoredPresets controlPresets() const;
    void setControlPresets(const QList<ControlPreset>& presets);
    void removeControlPresets();

    // "selectedSerial": text; any other stored type counts as absent.
    std::optional<QString> selectedSerial() const;
    void setSelectedSerial(const QString& serial);

    // "connectionPreferences": a JSON object from serial to a preference's raw value. Taken
    // whole or not at all: not an object, or one value that is not text, gives an empty map.
    // The values are not checked against the three preferences here; readers map anything
    // else to local.
    QMap<QString, QString> connectionPreferences() const;
    void setConnectionPreferences(const QMap<QString, QString>& preferences);

    // "airAlertSettings": the settings object; absent or not decodable gives nothing, and
    // the caller uses the defaults.
    std::optional<AirAlertSettings> airAlertSettings() const;
    void setAirAlertSettings(const AirAlertSettings& settings);

    // "airAlertLastSent": alert key to the time it was last sent, stored as seconds since
    // 2001-01-01 UTC and handed out as Unix seconds. One value that is not a number empties
    // the whole map.
    QMap<QString, double> airAlertLastSent() const;
    void setAirAlertLastSent(const QMap<QString, double>& lastSent);
    void removeAirAlertLastSent();

    // Writes pending changes to the file; false when it could not be written. A line of the
    // file that does not read (a hand edit) does not fail the write: it is left out of the
    // file that is written.
    bool sync();

private:
    // The stored text of `key`, or nothing when the key is missing or not text.
    std::optional<QString> text(const char* key) const;
    void setText(const char* key, const QString& text);

    // Opens the settings file anew, as the constructor did.
    std::function<std::unique_ptr<QSettings>()> open_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace nimbral
