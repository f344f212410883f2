/*
 * Tests how the Controller builds its list of purifiers from paired and nearby devices and how it
 * picks the selected one. It also checks when a choice is saved, how keyring errors appear, and
 * how histories of unpaired purifiers are kept. Each test starts a controller from
 * ControllerFixture, whose scratch folder holds the settings file and data directory. launch
 * plants a pairing load in the fake pairing store, starts the controller and waits until loading
 * ends. Nearby and live purifiers come from the fake device services, and app.update() brings
 * their changes into the dashboard.
 */
#include "app/controller/controller.h"
#include "core/history/air_history_store.h"
#include "tests/app/controller/controller_fixture.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/fake_clock.h"
#include "tests/support/file_content.h"

#include <QApplication>
#include <QMainWindow>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Builds a paired purifier with model "438" and a password derived from its serial. When cloud is
// set it also gets cloud credentials, which is what later makes remote access available for it.
PairedDevice pairedPurifier(const QString& serial, const QString& name, bool cloud = false) {
    PairedDevice device(serial, name, QStringLiteral("438"), QStringLiteral("pw-") + serial);
    if (cloud) {
        CloudCredentials credentials;
        credentials.Endpoint = QStringLiteral("abc-ats.iot.eu-west-1.amazonaws.com");
        device.cloud = credentials;
    }
    return device;
}

class ControllerSelectionGuiTest : public test::ControllerFixture {
protected:
    // The pairing load must be planted before the controller is made. The wait allows up to 20
    // seconds for loading to finish.
    Controller& launch(const QList<PairedDevice>& devices) {
        pairing->next = PairingLoad{devices, std::nullopt};
        Controller& app = makeController();
        EXPECT_TRUE(app.start());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app.pairingLoading(); }, 20000));
        return app;
    }
    // Returns the serials in the order the dashboard lists them.
    QStringList listedIds(const Controller& app) const {
        QStringList ids;
        for (const DeviceEntry& entry : app.dashboard().devices()) {
            ids.append(entry.id);
        }
        return ids;
    }
};

// With no pairing and nothing nearby, the dashboard has no selection, snapshot or samples, and the
// account line asks the user to sign in.
TEST_F(ControllerSelectionGuiTest, NothingPairedOrFoundSelectsNothing) {
    Controller& app = launch({});
    EXPECT_TRUE(app.dashboard().devices().isEmpty());
    EXPECT_FALSE(app.currentSerial().has_value());
    EXPECT_EQ(app.dashboard().selected(), QString());
    EXPECT_FALSE(app.dashboard().snapshot().has_value());
    EXPECT_TRUE(app.dashboard().samples().empty());
    EXPECT_EQ(app.dashboard().connection(), app.devices().statusText());
    EXPECT_EQ(app.dashboard().account(),
              QStringLiteral("Sign in once to pair your purifiers securely."));
    EXPECT_FALSE(app.dashboard().loading());
    EXPECT_FALSE(app.selectedConnected());
}

TEST_F(ControllerSelectionGuiTest, PairedAndNearbyPurifiersAreListedInPlainOrder) {
    Controller& app = launch({pairedPurifier(QStringLiteral("b-2"), QStringLiteral("Office"), true),
                              pairedPurifier(QStringLiteral("B-1"), QStringLiteral("Bedroom"))});
    EXPECT_EQ(app.dashboard().account(),
              QStringLiteral("Paired securely · credentials saved in your keyring"));
    // Announces A-9, which is not paired, and B-1, which is paired, as found nearby under "438_"
    // plus serial. B-1 must still be listed only once.
    services.browser().resolve(QStringLiteral("438_A-9"), QStringLiteral("192.0.2.7"));
    services.browser().resolve(QStringLiteral("438_B-1"), QStringLiteral("192.0.2.8"));
    app.update();
    // Code-unit order, each serial once: upper case before lower case.
    EXPECT_EQ(listedIds(app),
              (QStringList{QStringLiteral("A-9"), QStringLiteral("B-1"), QStringLiteral("b-2")}));
    // A purifier that is found but not paired gets a generic name, while paired ones keep their
    // pairing name.
    EXPECT_EQ(app.dashboard().devices()[0].name, QStringLiteral("Nearby purifier"));
    EXPECT_EQ(app.dashboard().devices()[2].name, QStringLiteral("Office"));
    // The first listed was selected at launch: it was the only one then... here the list had
    // B-1 first when the pairing arrived, and a purifier found later takes nothing over.
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("B-1"));

    // An unpaired purifier has no session, so no snapshot and no remote access.
    app.select(QStringLiteral("A-9"));
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("A-9"));
    EXPECT_FALSE(app.dashboard().snapshot().has_value());
    EXPECT_FALSE(app.dashboard().remoteAvailable());
    EXPECT_EQ(app.dashboard().connectionPreference(), ConnectionPreference::local);

    // goLive makes b-2 reachable, so selecting it yields a snapshot and a connected session.
    services.goLive(QStringLiteral("b-2"));
    app.select(QStringLiteral("b-2"));
    ASSERT_TRUE(app.dashboard().snapshot().has_value());
    EXPECT_TRUE(app.selectedConnected());
    QApplication::processEvents();
    // Saves a picture of the main window while it shows a live purifier.
    test::saveScreenshot(*app.mainWindow(), QStringLiteral("controller-live-purifier"));
    EXPECT_EQ(app.dashboard().snapshot()->id, QStringLiteral("b-2"));
    EXPECT_TRUE(app.dashboard().remoteAvailable());
    EXPECT_EQ(app.dashboard().connection(), app.dashboard().snapshot()->status);

    // A serial that is not listed changes nothing.
    int generation = app.selectionGeneration();
    app.select(QStringLiteral("nope"));
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("b-2"));
    EXPECT_EQ(app.selectionGeneration(), generation);
}

TEST_F(ControllerSelectionGuiTest, AUserChoiceIsSavedAndAPurifierThatLeavesMovesItQuietly) {
    Controller& app = launch({pairedPurifier(QStringLiteral("A-1"), QStringLiteral("Hall")),
                              pairedPurifier(QStringLiteral("B-2"), QStringLiteral("Office"))});
    // The purifier chosen automatically at launch is not saved, so selectedSerial stays absent
    // until the user picks one.
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("A-1"));
    EXPECT_FALSE(settings()->contains(QStringLiteral("selectedSerial")));
    // mcp leaves a feedback line, which lets the test show that a user's selection clears it.
    app.dashboard().mcp(); // leaves a line above the cards
    ASSERT_TRUE(app.dashboard().feedback().has_value());

    app.dashboard().select(QStringLiteral("B-2"));
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("B-2"));
    // A user's selection raises the generation from 0 to 1.
    EXPECT_EQ(app.selectionGeneration(), 1);
    EXPECT_FALSE(app.dashboard().feedback().has_value());
    // sync writes the value to the file, so the separate QSettings reader from settings() can see
    // it.
    app.defaults().sync();
    EXPECT_EQ(settings()->value(QStringLiteral("selectedSerial")).toString(),
              QStringLiteral("B-2"));

    // The pairing loses B-2: the first remaining serial is selected, with no selection
    // change (the saved choice and the generation stay).
    app.devices().load({pairedPurifier(QStringLiteral("A-1"), QStringLiteral("Hall"))});
    // After B-2 is unpaired, the selection falls back to the first remaining serial. This fallback
    // changes neither the saved choice nor the generation.
    app.update();
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("A-1"));
    EXPECT_EQ(app.selectionGeneration(), 1);
    app.defaults().sync();
    EXPECT_EQ(settings()->value(QStringLiteral("selectedSerial")).toString(),
              QStringLiteral("B-2"));
}

TEST_F(ControllerSelectionGuiTest, TheSavedChoiceWinsWhenThePairingArrivesFirst) {
    // The saved choice is planted in the file before the controller is made, so the controller
    // finds it when it starts.
    settings()->setValue(QStringLiteral("selectedSerial"), QStringLiteral("B-2"));
    // hold keeps the pairing load pending, so start() returns while the dashboard still shows the
    // loading state.
    pairing->hold = true;
    pairing->next =
        PairingLoad{QList<PairedDevice>{pairedPurifier(QStringLiteral("A-1"), QStringLiteral("Hall")),
                                        pairedPurifier(QStringLiteral("B-2"), QStringLiteral("Office"))},
                    std::nullopt};
    Controller& app = makeController();
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.dashboard().loading());
    EXPECT_EQ(app.dashboard().account(),
              QStringLiteral("Loading saved pairing… Approve access to your keyring if "
                             "prompted."));
    EXPECT_TRUE(app.dashboard().devices().isEmpty());
    EXPECT_FALSE(app.currentSerial().has_value());
    // release delivers the load, and the saved B-2 wins over the first-listed A-1. Restoring a
    // saved choice does not raise the generation.
    pairing->release();
    EXPECT_FALSE(app.dashboard().loading());
    EXPECT_EQ(app.dashboard().selected(), QStringLiteral("B-2"));
    EXPECT_EQ(app.selectionGeneration(), 0);
}

TEST_F(ControllerSelectionGuiTest, AKeyringErrorShowsOnTheAccountLineAndPairsNothing) {
    // A load with no devices and an error (code 4) must put the error's message, word for word, on
    // the account line.
    pairing->next = PairingLoad{
        std::nullopt, PairingError{4, QStringLiteral("Keyring access failed (4). Unlock "
                                                     "your login keyring and try again.")}};
    Controller& app = makeController();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.pairingLoading(); }, 20000));
    EXPECT_EQ(
        app.dashboard().account(),
        QStringLiteral("Keyring access failed (4). Unlock your login keyring and try again."));
    EXPECT_TRUE(app.devices().paired().isEmpty());
    EXPECT_FALSE(app.dashboard().loading());
}

TEST_F(ControllerSelectionGuiTest, HistoriesOfPurifiersNoLongerPairedStayAndKeepThinning) {
    // The fake clock fixes "now", so the sample ages planted below and the 30-day jump are exact.
    test::InstalledFakeClock fake;
    const double now = fake.clock.wallNow();
    // One purifier that is still paired and one that is not, each with samples a minute and
    // thirty-one days old.
    QByteArray file = "{";
    // Builds the history JSON keyed by serial. Each serial gets two pm25 samples, dated in
    // milliseconds, one 31 days (2,678,400 s) old and one 60 s old.
    for (const char* serial : {"A-1", "GONE"}) {
        file +=
            QByteArray("\"") + serial + "\":{\"samples\":[{\"date\":" +
            QByteArray::number((now - 31 * 86'400.0) * 1000, 'f', 0) +
            ",\"values\":[\"pm25\",3]},{\"date\":" + QByteArray::number((now - 60) * 1000, 'f', 0) +
            ",\"values\":[\"pm25\",4]}]},";
    }
    // Removes the comma left after the last serial's entry before the closing brace.
    file.chop(1);
    file += "}";
    QDir().mkpath(dataDirectory());
    test::putFileContent(dataDirectory() + QStringLiteral("/air-history.json"), file);

    Controller& app = launch({pairedPurifier(QStringLiteral("A-1"), QStringLiteral("Hall"))});
    // At load the 31-day-old samples are thinned away, leaving one sample each. GONE keeps its
    // entry even though it is no longer paired.
    ASSERT_TRUE(app.history().histories().contains(QStringLiteral("GONE")));
    EXPECT_EQ(app.history().histories()[QStringLiteral("GONE")].samples().size(), 1u);
    EXPECT_EQ(app.dashboard().samples().size(), 1u);

    // Thirty days later, at the next notice of the device manager, the last sample of GONE
    // is gone too; its entry never goes away.
    fake.clock.advance(30 * 86'400.0);
    // Emitting devicesChanged stands for the device manager's next notice, which triggers thinning
    // again. After the 30-day jump the remaining sample is about 30 days old and is dropped, but
    // GONE's entry stays.
    emit app.devices().devicesChanged();
    app.update();
    ASSERT_TRUE(app.history().histories().contains(QStringLiteral("GONE")));
    EXPECT_TRUE(app.history().histories()[QStringLiteral("GONE")].samples().empty());
    EXPECT_TRUE(app.dashboard().samples().empty());
}

} // namespace
} // namespace nimbral
