/*
 * Maps ConnectionPreference to and from its wire text and JSON, and decides whether to connect
 * through the cloud now. The text is the case name, and decoding scans kAllConnectionPreferences,
 * so a new case needs both a rawValue branch and an entry in that array to round-trip.
 */
#include "core/model/connection_preference.h"

#include "core/util/json_fields.h"

namespace nimbral {

QString rawValue(ConnectionPreference preference) {
    switch (preference) {
    case ConnectionPreference::local:
        return QStringLiteral("local");
    case ConnectionPreference::cloud:
        return QStringLiteral("cloud");
    case ConnectionPreference::automatic:
        return QStringLiteral("automatic");
    }
    // Reached only for a value outside the three cases; the empty text it gives matches no case
    // when decoded.
    return {};
}

std::optional<ConnectionPreference> connectionPreferenceFromRawValue(const QString& text) {
    for (ConnectionPreference preference : kAllConnectionPreferences) {
        // The match is exact and case-sensitive, so "Cloud" decodes to nothing and fromJson then
        // throws.
        if (rawValue(preference) == text) {
            return preference;
        }
    }
    return std::nullopt;
}

QJsonValue toJson(ConnectionPreference preference) {
    return QJsonValue(rawValue(preference));
}

ConnectionPreference connectionPreferenceFromJson(const QJsonValue& value, const QString& what) {
    const QString text = json::toString(value, what);
    const std::optional<ConnectionPreference> preference = connectionPreferenceFromRawValue(text);
    if (!preference) {
        throw JsonDecodeError(QStringLiteral("\"%1\": unknown preference \"%2\"").arg(what, text));
    }
    return *preference;
}

bool usesCloud(ConnectionPreference preference, bool localAvailable, bool cloudAvailable,
               bool localFailed) {
    // Unusable cloud credentials override every preference, so even cloud returns false here.
    if (!cloudAvailable) {
        return false;
    }
    switch (preference) {
    case ConnectionPreference::local:
        return false;
    case ConnectionPreference::cloud:
        return true;
    case ConnectionPreference::automatic:
        // Example: found locally and not failed gives false; found locally but failed, or not
        // found at all, gives true.
        return !localAvailable || localFailed;
    }
    return false;
}

} // namespace nimbral
