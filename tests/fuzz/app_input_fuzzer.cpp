// Feeds the app's own outside inputs to their readers. The first byte chooses what the rest
// of the input is:
//   0: the pairing item's data as the keyring hands it over;
//   1: the settings file, read by the user defaults and by the update checks;
//   2: the body of the release feed's answer.
// Besides the sanitizers' checks: what a reader accepts, written back, reads back the same;
// a settings value that does not read leaves the others readable; the feed offers only an
// https page of a newer version.
#include "app/coordinator/pairing/keyring_pairing_store.h"
#include "app/coordinator/settings/user_defaults.h"
#include "app/coordinator/updates/nimbral_updates.h"
#include "core/util/json_fields.h"
#include "fuzz_checks.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>

using namespace nimbral;
using fuzz::require;

namespace {

void readPairing(const QByteArray& bytes) {
    QList<PairedDevice> devices;
    try {
        devices = KeyringPairingStore::decode(QString::fromUtf8(bytes));
    } catch (const JsonDecodeError&) {
        return;
    }
    for (const PairedDevice& device : devices) {
        device.supported();
        if (device.cloud) {
            fuzz::requireSoundCloudRequest(*device.cloud);
        }
    }
    require(KeyringPairingStore::decode(KeyringPairingStore::encode(devices)) == devices);
}

QJsonArray presetsJson(const QList<ControlPreset>& presets) {
    QJsonArray array;
    for (const ControlPreset& preset : presets) {
        array.append(preset.toJson());
    }
    return array;
}

void readSettings(const QByteArray& bytes) {
    // In memory where there is such a folder: a settings save waits for the disk.
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/nimbral-fuzz-XXXXXX")
                                          : QString());
    static unsigned long long count = 0;
    // A new file each time: the settings keep files they read in a cache by name.
    const QString path = folder.filePath(QStringLiteral("settings-%1.conf").arg(++count));
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    std::optional<UserDefaults::StoredPresets> presets;
    std::optional<QMap<QString, QString>> preferences;
    std::optional<std::optional<AirAlertSettings>> alerts;
    std::optional<QMap<QString, double>> lastSent;
    {
        UserDefaults defaults(path);
        presets = defaults.controlPresets();
        defaults.selectedSerial();
        preferences = defaults.connectionPreferences();
        alerts = defaults.airAlertSettings();
        lastSent = defaults.airAlertLastSent();

        NimbralUpdates::Options options;
        options.feed = QUrl(QStringLiteral("https://updates.example/feed.json"));
        options.currentVersion = QStringLiteral("0.1.0");
        options.settingsFile = path;
        NimbralUpdates(options).automaticChecks();

        if (presets->status == UserDefaults::StoredPresets::Status::loaded) {
            require(presets->presets.size() <= UserDefaults::kMaxPresets);
            for (const ControlPreset& preset : presets->presets) {
                require(preset.valid());
                preset.summary();
            }
            defaults.setControlPresets(presets->presets);
        }
        defaults.setConnectionPreferences(*preferences);
        if (*alerts) {
            defaults.setAirAlertSettings(**alerts);
        }
        defaults.setAirAlertLastSent(*lastSent);
        defaults.sync();
    }

    // Each value written back reads back the same, the others as they were.
    const UserDefaults again(path);
    const UserDefaults::StoredPresets presetsAgain = again.controlPresets();
    require(presetsAgain.status == presets->status);
    require(presetsJson(presetsAgain.presets) == presetsJson(presets->presets));
    require(again.connectionPreferences() == *preferences);
    const std::optional<AirAlertSettings> alertsAgain = again.airAlertSettings();
    require(alertsAgain.has_value() == alerts->has_value());
    if (alertsAgain) {
        require(alertsAgain->toJson() == (*alerts)->toJson());
    }
    const QMap<QString, double> lastSentAgain = again.airAlertLastSent();
    require(lastSentAgain.keys() == lastSent->keys());
    for (auto it = lastSent->begin(); it != lastSent->end(); ++it) {
        const double readBack = lastSentAgain.value(it.key());
        require(readBack == it.value() ||
                std::fabs(readBack - it.value()) <= 1e-6 * std::fabs(it.value()));
    }
    QFile::remove(path);
}

void readFeed(const QByteArray& bytes) {
    const QString current = QStringLiteral("0.1.0");
    const UpdateCheck check = NimbralUpdates::readFeed(HttpResponse{200, bytes, false}, current);
    require(!check.text(current).isEmpty());
    if (check.kind == UpdateCheck::Kind::newer) {
        require(check.releasePage.scheme() == QLatin1String("https") &&
                !check.releasePage.host().isEmpty() && !check.version.isEmpty());
    } else {
        require(check.releasePage.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The readers log what they refuse; at the fuzzer's pace that would be all it does.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false"));
        return true;
    }();
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        readPairing(input);
        break;
    case 1:
        readSettings(input);
        break;
    default:
        readFeed(input);
        break;
    }
    return 0;
}
