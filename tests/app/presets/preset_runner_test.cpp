#include "app/coordinator/presets/preset_runner.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/coordinator/presets/preset_texts.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kPresetSerial = QStringLiteral("NK6-EU-AAA0001A");
const QJsonObject kPresetOn{{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}, {"nmod", "OFF"}};

// A runner over a device manager on fakes, a dashboard model and a selection the test sets,
// its settings file in the test's folder.
class PresetRunnerTest : public test::DeviceManagerFixture {
protected:
    QString settingsFile() const { return dir.file(QStringLiteral("config/Nimbral.conf")); }

    // The runner, its list read; the purifier paired, live with `state` and selected.
    PresetRunner& make(const QJsonObject& state = kPresetOn) {
        settings = std::make_unique<UserDefaults>(settingsFile());
        runner = std::make_unique<PresetRunner>(*settings, start(), dashboard,
                                                [this] { return selection; });
        runner->load();
        services.browser().resolve(QStringLiteral("438K_") + kPresetSerial,
                                   QStringLiteral("10.0.0.7"));
        manager->load({test::purifier(kPresetSerial)});
        live(state);
        selection.serial = kPresetSerial;
        return *runner;
    }
    // The purifier reports `state`; the dashboard shows it, as the controller's render does.
    void live(const QJsonObject& state) {
        services.goLive(kPresetSerial, state);
        dashboard.snapshot = manager->session(kPresetSerial)->snapshot();
    }
    // The presets as the settings file holds them, read anew.
    UserDefaults::StoredPresets stored() const {
        return UserDefaults(settingsFile()).controlPresets();
    }
    // The settings as the next start reads them: from a copy of the file, under a name of
    // its own, since the settings objects of this process share what they hold of a file,
    // and what is not written yet.
    std::unique_ptr<UserDefaults> afterRestart() {
        const QString copy = dir.file(QStringLiteral("restart-%1.conf").arg(++restarts));
        EXPECT_TRUE(QFile::copy(settingsFile(), copy));
        return std::make_unique<UserDefaults>(copy);
    }
    void expectRefused() {
        EXPECT_EQ(dashboard.commandOutcome(), QStringLiteral("failure"));
        EXPECT_EQ(dashboard.feedback(), preset_texts::presetNotSaved());
    }
    qsizetype sets() { return link(kPresetSerial).calls.sets.size(); }

    DashboardModel dashboard;
    PresetRunner::Selection selection;
    int restarts = 0;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PresetRunner> runner;
};

TEST_F(PresetRunnerTest, SavesTheCapturedControlsUnderTheTrimmedName) {
    PresetRunner& presets = make();
    presets.save(QStringLiteral("  Sleep  "));
    ASSERT_EQ(dashboard.presets().size(), 1);
    const ControlPreset& preset = dashboard.presets()[0];
    EXPECT_EQ(preset.title, QStringLiteral("Sleep"));
    EXPECT_EQ(preset.deviceID, kPresetSerial);
    EXPECT_EQ(preset.summary(), QStringLiteral("Power on · Speed 4 · Night off"));
    EXPECT_FALSE(dashboard.feedback()); // success says nothing
    ASSERT_EQ(stored().status, UserDefaults::StoredPresets::Status::loaded);
    ASSERT_EQ(stored().presets.size(), 1);
    EXPECT_EQ(stored().presets[0].toJson(), preset.toJson());

    presets.remove(preset.id);
    EXPECT_TRUE(dashboard.presets().isEmpty());
    EXPECT_TRUE(stored().presets.isEmpty());
}

TEST_F(PresetRunnerTest, RefusesWhatCannotBeAPresetAndStoresNothing) {
    PresetRunner& presets = make();
    for (const QString& title : {QString(), QStringLiteral("   "), QString(61, QLatin1Char('x'))}) {
        dashboard.feedback = std::nullopt;
        presets.save(title);
        expectRefused();
    }
    // Powered off, then stale.
    live(QJsonObject{{"fpwr", "OFF"}, {"auto", "OFF"}});
    presets.save(QStringLiteral("Off"));
    expectRefused();
    live(kPresetOn);
    time.clock.advance(91.0);
    presets.save(QStringLiteral("Stale"));
    expectRefused();
    EXPECT_TRUE(dashboard.presets().isEmpty());
    EXPECT_EQ(stored().status, UserDefaults::StoredPresets::Status::absent);
}

TEST_F(PresetRunnerTest, AThirtyFirstPresetIsRefusedAndTheThirtyStay) {
    PresetRunner& presets = make();
    for (int i = 0; i < 30; ++i) {
        presets.save(QStringLiteral("Preset %1").arg(i));
    }
    ASSERT_EQ(stored().presets.size(), 30);
    const QByteArray before = test::fileContent(settingsFile());
    presets.save(QStringLiteral("One more"));
    expectRefused();
    EXPECT_EQ(dashboard.presets().size(), 30);
    EXPECT_EQ(test::fileContent(settingsFile()), before);
}

TEST_F(PresetRunnerTest, ASettingsFileThatCannotBeWrittenChangesNothing) {
    // A plain file where the settings folder should be: the write fails, whoever runs it.
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    test::putFileContent(dir.file(QStringLiteral("config")), "not a folder");
    PresetRunner& presets = make();
    presets.save(QStringLiteral("Sleep"));
    expectRefused();
    EXPECT_TRUE(dashboard.presets().isEmpty());
    // Nothing waits in memory to be written later either.
    EXPECT_EQ(settings->controlPresets().status, UserDefaults::StoredPresets::Status::absent);
}

// A line of the file that does not read, as a hand edit leaves, fails no write: presets
// saved and removed hold after a restart, and the other settings stay. A folder that cannot
// be written still fails the save; once it can be written again, saving works again.
TEST_F(PresetRunnerTest, AStrayLineInTheSettingsFileFailsNoWrite) {
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("config"))));
    test::putFileContent(settingsFile(), "[General]\nselectedSerial=" + kPresetSerial.toUtf8() +
                                             "\njust a stray line\n");
    PresetRunner& presets = make();
    EXPECT_TRUE(presets.writable());
    presets.save(QStringLiteral("Sleep"));
    presets.save(QStringLiteral("Nap"));
    EXPECT_FALSE(dashboard.feedback());
    ASSERT_EQ(dashboard.presets().size(), 2);
    presets.remove(dashboard.presets()[0].id);
    ASSERT_EQ(dashboard.presets().size(), 1);
    std::unique_ptr<UserDefaults> restarted = afterRestart();
    UserDefaults::StoredPresets held = restarted->controlPresets();
    ASSERT_EQ(held.status, UserDefaults::StoredPresets::Status::loaded);
    ASSERT_EQ(held.presets.size(), 1);
    EXPECT_EQ(held.presets[0].title, QStringLiteral("Nap"));
    EXPECT_EQ(restarted->selectedSerial(), kPresetSerial);

    // A plain file where the settings folder was.
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("config"))).removeRecursively());
    test::putFileContent(dir.file(QStringLiteral("config")), "not a folder");
    presets.save(QStringLiteral("Lost"));
    expectRefused();
    EXPECT_EQ(dashboard.presets().size(), 1);

    ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("config"))));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("config"))));
    dashboard.feedback = std::nullopt;
    presets.save(QStringLiteral("Kept"));
    EXPECT_FALSE(dashboard.feedback());
    held = afterRestart()->controlPresets();
    ASSERT_EQ(held.presets.size(), 2);
    EXPECT_EQ(held.presets[0].title, QStringLiteral("Nap"));
    EXPECT_EQ(held.presets[1].title, QStringLiteral("Kept"));
}

TEST_F(PresetRunnerTest, UnreadableStoredPresetsAreKeptUntilForgotten) {
    const DeviceSnapshot snapshot = [&] {
        DeviceSnapshot s(kPresetSerial, QStringLiteral("Bedroom"));
        s.connected = true;
        s.stateAt = time.clock.wallNow();
        s.state = {{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}};
        return s;
    }();
    const ControlPreset sample = *ControlPreset::capture(QStringLiteral("Sleep"), snapshot);
    QJsonArray thirtyOne;
    for (int i = 0; i < 31; ++i) {
        thirtyOne.append(sample.toJson());
    }
    QJsonObject tooLong = sample.toJson();
    tooLong[QStringLiteral("title")] = QString(61, QLatin1Char('x'));
    const QString texts[] = {
        QStringLiteral("[{\"id\":"),
        QString::fromUtf8(QJsonDocument(thirtyOne).toJson(QJsonDocument::Compact)),
        QString::fromUtf8(QJsonDocument(QJsonArray{tooLong}).toJson(QJsonDocument::Compact)),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        runner.reset();
        manager.reset();
        dashboard.presets = QList<ControlPreset>();
        {
            QSettings file(settingsFile(), QSettings::IniFormat);
            file.setValue(QLatin1String(UserDefaults::kControlPresets), text);
        }
        PresetRunner& presets = make();
        EXPECT_FALSE(presets.writable());
        EXPECT_EQ(dashboard.feedback(), preset_texts::presetsUnreadable());
        EXPECT_TRUE(dashboard.presets().isEmpty());
        presets.save(QStringLiteral("Sleep"));
        expectRefused();
        presets.remove(sample.id);
        settings->sync();
        EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat)
                      .value(QLatin1String(UserDefaults::kControlPresets)),
                  QVariant(text));

        // Forgetting removes the stored text; saving works again.
        presets.forget();
        EXPECT_TRUE(presets.writable());
        presets.save(QStringLiteral("Sleep"));
        EXPECT_EQ(stored().presets.size(), 1);
        settings.reset();
        QFile::remove(settingsFile());
    }
}

TEST_F(PresetRunnerTest, ApplyingDoesNothingWhileBusyOrForAnotherPurifier) {
    PresetRunner& presets = make();
    presets.save(QStringLiteral("Sleep"));
    const ControlPreset preset = dashboard.presets()[0];
    dashboard.busy = true;
    dashboard.feedback = std::nullopt;
    presets.apply(preset);
    EXPECT_FALSE(dashboard.feedback());
    EXPECT_EQ(sets(), 0);

    dashboard.busy = false;
    ControlPreset elsewhere = preset;
    elsewhere.deviceID = QStringLiteral("NK6-EU-OTHER01A");
    presets.apply(elsewhere);
    EXPECT_FALSE(dashboard.busy());
    EXPECT_EQ(sets(), 0);

    presets.apply(preset);
    EXPECT_TRUE(dashboard.busy());
    EXPECT_EQ(dashboard.commandOutcome(), QStringLiteral("pending"));
    EXPECT_EQ(dashboard.feedback(), QStringLiteral("Applying Sleep…"));
    EXPECT_EQ(sets(), 1); // only the first step so far
}

TEST_F(PresetRunnerTest, ARunGoesStepByStepAndStopsWhenTheSelectionMovesOrAStepFails) {
    struct Case {
        const char* name;
        // Done after the first step was sent, before the purifier confirms it.
        std::function<void(PresetRunner::Selection&, DeviceManager&)> meanwhile;
        qsizetype sets;
        QString outcome;
        QString feedback;
    };
    const Case cases[] = {
        {"confirmed", [](PresetRunner::Selection&, DeviceManager&) {}, 3, QStringLiteral("success"),
         preset_texts::presetConfirmed()},
        // The same purifier selected again is another selection.
        {"selection changed", [](PresetRunner::Selection& s, DeviceManager&) { ++s.generation; }, 1,
         QStringLiteral("failure"), preset_texts::presetSelectionChanged()},
        {"nothing selected", [](PresetRunner::Selection& s, DeviceManager&) { s.serial.reset(); },
         1, QStringLiteral("failure"), preset_texts::presetSelectionChanged()},
        {"purifier unpaired", [](PresetRunner::Selection&, DeviceManager& m) { m.load({}); }, 1,
         QStringLiteral("failure"), preset_texts::presetStopped()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.reset();
        manager.reset();
        settings.reset();
        QFile::remove(settingsFile());
        PresetRunner& presets = make();
        presets.save(QStringLiteral("Evening"));
        const ControlPreset preset = dashboard.presets()[0];
        live(test::FakeDeviceServices::defaultState());
        presets.apply(preset);
        ASSERT_EQ(sets(), 1);
        c.meanwhile(selection, *manager);
        // The purifier takes every change it is sent.
        for (int report = 0; report < 4 && dashboard.busy(); ++report) {
            services.goLive(kPresetSerial, kPresetOn);
        }
        EXPECT_FALSE(dashboard.busy());
        EXPECT_EQ(dashboard.commandOutcome(), c.outcome);
        EXPECT_EQ(dashboard.feedback(), c.feedback);
        if (services.latest(kPresetSerial)) {
            EXPECT_EQ(sets(), c.sets);
        }
    }
}

} // namespace
} // namespace nimbral
