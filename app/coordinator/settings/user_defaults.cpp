/*
 * Wraps one QSettings object whose values are each stored as text. Readers go through text(),
 * which rejects a missing or non-string value, then parse the JSON; a decode error is logged and
 * gives an empty or absent result, or an unreadable status for presets. Writers serialise to
 * compact JSON through setText(). Changes stay pending in QSettings until sync(), which on an
 * error replaces the object with a new one from open_ and writes again.
 */
#include "app/coordinator/settings/user_defaults.h"

#include "app/coordinator/coordinator_log.h"
#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVariant>

namespace nimbral {
namespace {

// Compact JSON keeps each stored value on one line of the INI file.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// The factory is kept so that sync() can open the same settings again.
UserDefaults::UserDefaults()
    : open_([] { return std::make_unique<QSettings>(); }), settings_(open_()) {}

// The factory captures fileName, so a reopened object reads and writes the same file.
UserDefaults::UserDefaults(const QString& fileName)
    : open_([fileName] { return std::make_unique<QSettings>(fileName, QSettings::IniFormat); }),
      settings_(open_()) {}

UserDefaults::~UserDefaults() = default;

std::optional<QString> UserDefaults::text(const char* key) const {
    const QVariant value = settings_->value(QLatin1String(key));
    // A missing key gives nothing, with no warning.
    if (!value.isValid()) {
        return std::nullopt;
    }
    // An INI file reads a bare "a, b" back as a list and "@Variant(...)" as whatever it
    // encodes; only a plain string is ours.
    if (value.typeId() != QMetaType::QString) {
        qCWarning(lcSettings) << "Stored value of" << key << "is not text";
        return std::nullopt;
    }
    return value.toString();
}

void UserDefaults::setText(const char* key, const QString& text) {
    settings_->setValue(QLatin1String(key), text);
}

UserDefaults::StoredPresets UserDefaults::controlPresets() const {
    StoredPresets result;
    // A missing key is absent, with an empty list.
    if (!settings_->contains(QLatin1String(kControlPresets))) {
        return result;
    }
    // From here every early return reports unreadable, so a bad value is never mistaken for an
    // absent one.
    result.status = StoredPresets::Status::unreadable;
    const std::optional<QString> stored = text(kControlPresets);
    if (!stored) {
        return result;
    }
    QList<ControlPreset> presets;
    try {
        const QJsonValue value = json::parseDocument(stored->toUtf8());
        if (!value.isArray()) {
            throw JsonDecodeError(QStringLiteral("expected a JSON array"));
        }
        const QJsonArray array = value.toArray();
        // The count is checked before any element is decoded: 31 entries are unreadable without
        // decoding any of them.
        if (array.size() > kMaxPresets) {
            qCWarning(lcSettings) << "Stored presets hold" << array.size() << "entries";
            return result;
        }
        for (const QJsonValue& element : array) {
            // A decode error from any one element makes the whole list unreadable through the
            // catch below.
            presets.append(ControlPreset::fromJson(element));
        }
    } catch (const JsonDecodeError& error) {
        qCWarning(lcSettings) << "Stored presets do not decode:" << error.message();
        return result;
    }
    // One invalid preset rejects the whole list; a partial list is never returned.
    for (const ControlPreset& preset : presets) {
        if (!preset.valid()) {
            qCWarning(lcSettings) << "Stored presets hold one that is not valid";
            return result;
        }
    }
    result.status = StoredPresets::Status::loaded;
    result.presets = std::move(presets);
    return result;
}

void UserDefaults::setControlPresets(const QList<ControlPreset>& presets) {
    QJsonArray array;
    for (const ControlPreset& preset : presets) {
        array.append(preset.toJson());
    }
    // Pending in QSettings; the file is written only by sync().
    setText(kControlPresets, compact(array));
}

void UserDefaults::removeControlPresets() {
    // Removal is pending too until sync().
    settings_->remove(QLatin1String(kControlPresets));
}

std::optional<QString> UserDefaults::selectedSerial() const {
    return text(kSelectedSerial);
}

void UserDefaults::setSelectedSerial(const QString& serial) {
    setText(kSelectedSerial, serial);
}

QMap<QString, QString> UserDefaults::connectionPreferences() const {
    const std::optional<QString> stored = text(kConnectionPreferences);
    if (!stored) {
        return {};
    }
    try {
        // Any decode error, including a value that is not text, gives an empty map rather than
        // part of one.
        return json::toStringMap(json::parseObject(stored->toUtf8()),
                                 QLatin1String(kConnectionPreferences));
    } catch (const JsonDecodeError& error) {
        qCWarning(lcSettings) << "Stored connection preferences are ignored:" << error.message();
        return {};
    }
}

void UserDefaults::setConnectionPreferences(const QMap<QString, QString>& preferences) {
    setText(kConnectionPreferences, compact(json::fromStringMap(preferences)));
}

std::optional<AirAlertSettings> UserDefaults::airAlertSettings() const {
    const std::optional<QString> stored = text(kAirAlertSettings);
    if (!stored) {
        return std::nullopt;
    }
    try {
        // A value that is not an object or does not decode gives nothing, and the caller falls
        // back to defaults.
        return AirAlertSettings::fromJson(json::parseObject(stored->toUtf8()));
    } catch (const JsonDecodeError& error) {
        qCWarning(lcSettings) << "Stored alert settings are ignored:" << error.message();
        return std::nullopt;
    }
}

void UserDefaults::setAirAlertSettings(const AirAlertSettings& settings) {
    setText(kAirAlertSettings, compact(settings.toJson()));
}

QMap<QString, double> UserDefaults::airAlertLastSent() const {
    const std::optional<QString> stored = text(kAirAlertLastSent);
    if (!stored) {
        return {};
    }
    try {
        // Stored times use the 2001-based coding; one value that does not decode empties the whole
        // map.
        return json::toDateMap(json::parseObject(stored->toUtf8()), DateCoding::Seconds2001,
                               QLatin1String(kAirAlertLastSent));
    } catch (const JsonDecodeError& error) {
        qCWarning(lcSettings) << "Stored alert memory is ignored:" << error.message();
        return {};
    }
}

void UserDefaults::setAirAlertLastSent(const QMap<QString, double>& lastSent) {
    setText(kAirAlertLastSent, compact(json::fromDateMap(lastSent, DateCoding::Seconds2001)));
}

void UserDefaults::removeAirAlertLastSent() {
    settings_->remove(QLatin1String(kAirAlertLastSent));
}

bool UserDefaults::sync() {
    settings_->sync();
    // The usual case: one sync, and the same object is kept.
    if (settings_->status() == QSettings::NoError) {
        return true;
    }
    // A QSettings object keeps the first error it met for the rest of its life: one line that
    // did not read, or one write that failed, would make every later write look failed. A
    // new object on the same file shares the changes that are not written yet and tries them
    // again, and its status is this write's own. Only a file that cannot be written fails
    // the write: a line that does not read is left out of the file written.
    if (settings_->status() == QSettings::FormatError) {
        qCWarning(lcSettings) << "The settings file" << settings_->fileName()
                              << "holds lines that do not read; they are left out of it";
    }
    // The old object is replaced; the new one from open_ points at the same file.
    settings_ = open_();
    settings_->sync();
    // Only an access error counts as failed; a format error on the new object still returns true.
    return settings_->status() != QSettings::AccessError;
}

} // namespace nimbral
