/*
 * Checks the controller's preset handling through RestartableController, where live() builds the
 * controller and pairs and selects one powered-on purifier. Saving captures the live controls
 * under the trimmed title. A save is refused for a blank title, a 61-character title, a
 * powered-off or stale purifier, a thirty-first preset, or a settings folder that cannot be
 * written. Presets stored in a form that cannot be read stay untouched. stored() reads the file
 * through a new UserDefaults, so the tests check what is on disk rather than what is in memory.
 */
#include "tests/app/presets/restartable_controller.h"

#include "app/controller_texts.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/app/history/card_fixtures.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kPresetSerial = QStringLiteral("NK6-EU-AAA0001A");
// These controls give the summary "Power on · Speed 4 · Night off": fnsp "0004" reads as speed 4.
const QJsonObject kOn{{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}, {"nmod", "OFF"}};

class ControllerPresetsTest : public test::RestartableController {
protected:
    // A controller with the purifier live and switched on, selected.
    Controller& live(const QJsonObject& state = kOn) {
        make();
        pairAndSelect({test::purifier(kPresetSerial)}, kPresetSerial, state);
        return *controller;
    }
    // The presets as the settings file holds them, read anew.
    UserDefaults::StoredPresets stored() const {
        // A separate UserDefaults on the same file shows what a later start would read.
        return UserDefaults(settingsFile()).controlPresets();
    }
    void expectRefused() {
        // Every refusal sets the outcome to "failure" and shows presetNotSaved.
        EXPECT_EQ(controller->dashboard.commandOutcome(), QStringLiteral("failure"));
        EXPECT_EQ(controller->dashboard.feedback(), controller_texts::presetNotSaved());
    }
};

TEST_F(ControllerPresetsTest, SavesTheCapturedControlsUnderTheTrimmedName) {
    Controller& c = live();
    c.savePreset(QStringLiteral("  Sleep  "));
    ASSERT_EQ(c.dashboard.presets().size(), 1);
    const ControlPreset& preset = c.dashboard.presets()[0];
    EXPECT_EQ(preset.title, QStringLiteral("Sleep"));
    EXPECT_EQ(preset.deviceID, kPresetSerial);
    EXPECT_EQ(preset.summary(), QStringLiteral("Power on · Speed 4 · Night off"));
    // A successful save leaves feedback empty.
    EXPECT_FALSE(c.dashboard.feedback()); // success says nothing
    ASSERT_EQ(stored().status, UserDefaults::StoredPresets::Status::loaded);
    ASSERT_EQ(stored().presets.size(), 1);
    EXPECT_EQ(stored().presets[0].toJson(), preset.toJson());

    c.deletePreset(preset.id);
    EXPECT_TRUE(c.dashboard.presets().isEmpty());
    EXPECT_TRUE(stored().presets.isEmpty());
}

TEST_F(ControllerPresetsTest, RefusesWhatCannotBeAPresetAndStoresNothing) {
    Controller& c = live();
    // An empty title, a title that is empty once trimmed, and a 61-character title are all
    // refused.
    for (const QString& title : {QString(), QStringLiteral("   "), QString(61, QLatin1Char('x'))}) {
        // Feedback is cleared first, so each refusal has to set it again.
        c.dashboard.feedback = std::nullopt;
        c.savePreset(title);
        expectRefused();
    }
    // Powered off, then stale.
    services->goLive(kPresetSerial, QJsonObject{{"fpwr", "OFF"}, {"auto", "OFF"}});
    c.update();
    c.savePreset(QStringLiteral("Off"));
    expectRefused();
    services->goLive(kPresetSerial, kOn);
    c.update();
    // After 91 seconds with no new report, the reading counts as stale and cannot be captured.
    time.clock.advance(91.0);
    c.update();
    c.savePreset(QStringLiteral("Stale"));
    expectRefused();
    EXPECT_TRUE(c.dashboard.presets().isEmpty());
    // Status absent: none of the refusals wrote the preset key.
    EXPECT_EQ(stored().status, UserDefaults::StoredPresets::Status::absent);
}

TEST_F(ControllerPresetsTest, AThirtyFirstPresetIsRefusedAndTheThirtyStay) {
    Controller& c = live();
    for (int i = 0; i < 30; ++i) {
        c.savePreset(QStringLiteral("Preset %1").arg(i));
    }
    ASSERT_EQ(stored().presets.size(), 30);
    // The file's bytes before the refused save, compared afterwards to show that nothing was
    // rewritten.
    const QByteArray before = test::fileContent(settingsFile());
    c.savePreset(QStringLiteral("One more"));
    expectRefused();
    EXPECT_EQ(c.dashboard.presets().size(), 30);
    EXPECT_EQ(test::fileContent(settingsFile()), before);
}

TEST_F(ControllerPresetsTest, ASettingsFileThatCannotBeWrittenChangesNothing) {
    // A plain file where the settings folder should be: the write fails, whoever runs it.
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    // A file named "config" takes the place of the settings folder, so writing the settings fails.
    test::putFileContent(dir.file(QStringLiteral("config")), "not a folder");
    Controller& c = live();
    c.savePreset(QStringLiteral("Sleep"));
    expectRefused();
    EXPECT_TRUE(c.dashboard.presets().isEmpty());
    // Nothing waits in memory to be written later either.
    EXPECT_EQ(c.defaults->controlPresets().status, UserDefaults::StoredPresets::Status::absent);
}

// Three stored texts that cannot be used: cut-off JSON, 31 presets, and a 61-character title. Each
// leaves the presets read-only. Neither a save nor a delete may change the stored text.
TEST_F(ControllerPresetsTest, UnreadableStoredPresetsAreKeptAndNeitherSavedNorDeleted) {
    const DeviceSnapshot snapshot = test::purifierSnapshot(
        time.clock.wallNow(), {{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}});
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
        // The old controller is dropped before the file is edited, so the new one reads the
        // planted text.
        controller.reset();
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue(QLatin1String(UserDefaults::kControlPresets), text);
        }
        Controller& c = make();
        EXPECT_FALSE(c.presetsWritable);
        EXPECT_EQ(c.dashboard.feedback(), controller_texts::presetsUnreadable());
        EXPECT_TRUE(c.dashboard.presets().isEmpty());
        pairAndSelect({test::purifier(kPresetSerial)}, kPresetSerial, kOn);
        c.savePreset(QStringLiteral("Sleep"));
        expectRefused();
        c.deletePreset(sample.id);
        // Flushes writes so that the raw read below shows the real state of the file.
        c.defaults->sync();
        EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat)
                      .value(QLatin1String(UserDefaults::kControlPresets)),
                  QVariant(text));
    }
}

// While busy, applying sets nothing and says nothing. For another purifier, it stays idle. For the
// selected one, it marks the run pending and sends only the first step.
TEST_F(ControllerPresetsTest, ApplyingDoesNothingWhileBusyOrForAnotherPurifier) {
    Controller& c = live();
    c.savePreset(QStringLiteral("Sleep"));
    const ControlPreset preset = c.dashboard.presets()[0];
    c.dashboard.busy = true;
    c.dashboard.feedback = std::nullopt;
    c.applyPreset(preset);
    EXPECT_FALSE(c.dashboard.feedback());
    EXPECT_TRUE(services->latest(kPresetSerial)->calls.sets.isEmpty());

    c.dashboard.busy = false;
    ControlPreset elsewhere = preset;
    elsewhere.deviceID = QStringLiteral("NK6-EU-OTHER01A");
    c.applyPreset(elsewhere);
    EXPECT_FALSE(c.dashboard.busy());
    EXPECT_TRUE(services->latest(kPresetSerial)->calls.sets.isEmpty());

    c.applyPreset(preset);
    EXPECT_TRUE(c.dashboard.busy());
    EXPECT_EQ(c.dashboard.commandOutcome(), QStringLiteral("pending"));
    EXPECT_EQ(c.dashboard.feedback(), QStringLiteral("Applying Sleep…"));
    EXPECT_EQ(services->latest(kPresetSerial)->calls.sets.size(), 1); // only the first step so far
}

} // namespace
} // namespace nimbral
