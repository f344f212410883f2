/*
 * Runs the real Controller, sign-in sheet and keyring pairing store end to end against a fake
 * HTTPS account service, with the purifier links and the notifications faked. Each test first
 * enters a separate session process through ENTER_SESSION; setUp() then starts the service, builds
 * a controller aimed at its two hosts, with its CA certificates and a test credential key, and
 * gives it the launch's pairing read. Tests script the service's answers per method and path,
 * drive the sheet's widgets with QTest, wait on the flow's busy state after each step, and then
 * check the pairings, the keyring contents, the sheet's state and the requests the service logged.
 */
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "app/coordinator/sign_in/sign_in_flow.h"

#include "app/controller/controller_texts.h"
#include "app/coordinator/pairing/keyring_pairing_store.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "auth/sign_in_sentences.h"
#include "tests/app/controller/in_process_session.h"
#include "tests/support/account_service/account_service_script.h"
#include "tests/support/account_service/credential_maker.h"
#include "tests/support/account_service/fake_account_service.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

using namespace test::account_service;
using test::AppSession;
using test::LoggedRequest;
using test::ScriptedAnswer;

// The trailing space lets the tests see that the password reaches the service exactly as typed.
const QString kPassword = QStringLiteral("Account Passw0rd ");
const QString kCode = QStringLiteral("493817");
const QString kEmail = QStringLiteral("owner@example.com");

// A null session means this process cannot host one, so the test is skipped; otherwise a session
// that is not ready fails it. The skip and the assertion return from the enclosing function, so
// the macro belongs directly in a test body.
#define ENTER_SESSION(session, ...)                                                                \
    std::unique_ptr<AppSession> session = test::enterProcessSession(__VA_ARGS__);                  \
    if (!session) {                                                                                \
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";                 \
    }                                                                                              \
    ASSERT_TRUE(session->ready())

// The serial is part of each entry's encrypted local credential, so every purifier's secret
// differs; a name is added only when one is given.
QJsonObject entry(const QString& serial, const QString& product, const QString& name = {}) {
    QJsonObject object = manifestEntry(
        serial, product,
        test::encryptCredential(R"({"apPasswordHash":"local-)" + serial.toUtf8() + "\"}"));
    if (!name.isEmpty()) {
        object.insert(QStringLiteral("name"), name);
    }
    return object;
}

// A body that is not a JSON object parses to an empty object, so comparisons against it fail
// instead of crashing.
QJsonObject bodyOf(const LoggedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// A controller whose sign-in talks to the fake account service and stores the pairing in the
// test session's gnome-keyring; its purifier links are fakes (nothing here connects).
class SignInPeerTest : public ::testing::Test {
protected:
    // Records a failure and returns false instead of asserting, so callers wrap it in ASSERT_TRUE
    // to stop the test.
    bool setUp(const QList<PairedDevice>& paired = {}) {
        if (!service.start()) {
            ADD_FAILURE() << service.error().toStdString();
            return false;
        }
        makeController(paired, true);
        return true;
    }

    // A new controller over the running service; `pairingRead` plays the answer of the
    // launch's keyring read, until which no sign-in opens.
    void makeController(const QList<PairedDevice>& paired, bool pairingRead) {
        // The previous controller is destroyed before a new one is built over the same scratch
        // files.
        controller.reset();
        Controller::Options options = test::controllerOptions(
            scratch.file(QStringLiteral("defaults.conf")), scratch.file(QStringLiteral("data")),
            [this] { return services.take(); }, notes);
        options.account.globalHost = service.host();
        options.account.chinaHost = service.otherHost();
        options.account.credentialKey = test::testCredentialKey();
        options.account.https.caCertificates = service.caCertificates();
        controller = std::make_unique<Controller>(options);
        // The device manager starts empty; the pairing comes only from the read below.
        controller->devices().start({});
        if (pairingRead) {
            // Plays the keyring read's answer at launch, with std::nullopt as its second member;
            // when this is skipped, showLogin() opens no sheet, as the cancelled-sheet test
            // checks.
            controller->pairingLoaded(PairingLoad{paired, std::nullopt});
        }
    }

    SignInSheet& sheet() { return *controller->signInSheet(); }

    // Clicks the login button and waits for the step's reply.
    void step() {
        QTest::mouseClick(sheet().loginButton(), Qt::LeftButton);
        // Waits up to 60 seconds for the step's reply; EXPECT rather than ASSERT, so a timeout is
        // recorded and the test continues to its later checks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->signIn().busy(); }, 60000));
    }

    // The e-mail step on a new sheet.
    void requestCode(const QString& email = kEmail) {
        controller->showLogin();
        // The assertion returns only from this helper, so callers see a missing sheet through
        // their own checks.
        ASSERT_TRUE(controller->signInSheet());
        sheet().email()->setText(email);
        step();
    }

    void signIn(bool cloud = false, const QString& code = kCode) {
        // Padded with spaces and a newline, so every full sign-in also checks that the e-mail is
        // trimmed.
        requestCode(QStringLiteral("  ") + kEmail + QStringLiteral("\n"));
        // kChallenge is the challenge the scripted service hands out; on a mismatch the sheet's
        // status text is printed.
        ASSERT_EQ(controller->signIn().challenge(), kChallenge)
            << sheet().loginStatus()->text().toStdString();
        sheet().code()->setText(code);
        sheet().password()->setText(kPassword);
        sheet().cloudPairing()->setChecked(cloud);
        step();
    }

    QStringList serialsPaired() const {
        QStringList serials;
        for (const PairedDevice& device : controller->devices().paired()) {
            serials << device.serial + QLatin1Char(':') + device.name;
        }
        return serials;
    }

    // Reads the session keyring's secrets stored under these two attributes, expects exactly one,
    // and decodes it with the store's own decoder so it compares as device values.
    QList<PairedDevice> keyring(AppSession& session) const {
        const QStringList items = session.keyringSecrets(QStringLiteral("local.quillbeam.devices"),
                                                         QStringLiteral("paired-purifiers"));
        EXPECT_EQ(items.size(), 1);
        return items.isEmpty() ? QList<PairedDevice>() : KeyringPairingStore::decode(items.first());
    }

    test::ScratchDir scratch;
    test::ScratchDir serviceFolder;
    test::FakeAccountService service{serviceFolder.path()};
    test::FakeDeviceServices services;
    test::FakeNotificationServer::Calls notes;
    std::unique_ptr<Controller> controller;
};

TEST_F(SignInPeerTest, PairsThroughBothStepsAndKeepsPurifiersNotReturned) {
    ENTER_SESSION(session);
    PairedDevice old(QStringLiteral("ZZZ-EU-OLD0001A"), QStringLiteral("Attic"),
                     QStringLiteral("438"), QStringLiteral("old-secret"));
    PairedDevice replaced(QStringLiteral("NK6-EU-AAA0002A"), QStringLiteral("Old name"),
                          QStringLiteral("438"), QStringLiteral("old-secret"));
    ASSERT_TRUE(setUp({old, replaced}));
    // The service returns AAA0002A, already paired as "Old name", and a new AAA0001A;
    // ZZZ-EU-OLD0001A is not returned.
    scriptHealthyService(
        service, QJsonArray{entry(QStringLiteral("NK6-EU-AAA0002A"), QStringLiteral("438K")),
                            entry(QStringLiteral("NK6-EU-AAA0001A"), QStringLiteral("438E"))});
    service.script(kPost, kIotPath,
                   jsonAnswer(compact(cloudAnswer(
                       QStringLiteral("a1b2c3d4e5f6g7-ats.iot.eu-west-1.amazonaws.com")))));
    // Connected before the sign-in, so the line emitted when the keyring answers the save is not
    // missed.
    QSignalSpy accountLines(&controller->signIn(), &SignInFlow::accountChanged);
    signIn(true);

    EXPECT_FALSE(controller->signInSheet()) << "the sheet closes at once";
    // Returned purifiers take the service's names, and with no name given that becomes "Purifier "
    // and the serial, so "Old name" is replaced; "Attic" is kept as it was.
    EXPECT_EQ(serialsPaired(),
              (QStringList{QStringLiteral("NK6-EU-AAA0001A:Purifier NK6-EU-AAA0001A"),
                           QStringLiteral("NK6-EU-AAA0002A:Purifier NK6-EU-AAA0002A"),
                           QStringLiteral("ZZZ-EU-OLD0001A:Attic")}));
    // The keyring's answer to the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accountLines.isEmpty(); }, 30000));
    EXPECT_EQ(controller->accountStatus(), controller_texts::pairedSecurely());
    // What the keyring holds must equal the controller's pairing, device for device.
    EXPECT_EQ(keyring(*session), controller->devices().paired());
    EXPECT_EQ(controller->dashboard().feedback(), std::nullopt) << "remote access for every one";
    for (const PairedDevice& device : controller->devices().paired()) {
        // Remote credentials are expected only on the two purifiers the service returned; the kept
        // one has none.
        EXPECT_EQ(device.cloud.has_value(), device.serial.startsWith(QStringLiteral("NK6")))
            << device.serial.toStdString();
    }

    // What the service was sent: the e-mail trimmed, the password as typed, the code.
    const QList<LoggedRequest> requests = service.requests();
    QStringList paths;
    for (const LoggedRequest& request : requests) {
        paths << request.path;
        // Both the status and the auth request carry the trimmed e-mail.
        if (request.path == kStatusPath || request.path == kAuthPath) {
            EXPECT_EQ(bodyOf(request).value(QStringLiteral("email")).toString(), kEmail);
        }
        if (request.path == kVerifyPath) {
            EXPECT_EQ(bodyOf(request), (QJsonObject{{QStringLiteral("email"), kEmail},
                                                    {QStringLiteral("challengeId"), kChallenge},
                                                    {QStringLiteral("password"), kPassword},
                                                    {QStringLiteral("otpCode"), kCode}}));
        }
    }
    // One cloud-credentials request per returned purifier; none is made for the purifier that was
    // kept but not returned.
    EXPECT_EQ(paths.count(kIotPath), 2) << "cloud credentials asked for each returned purifier";
}

TEST_F(SignInPeerTest, CloudCredentialsMissingForOnePurifierAreReported) {
    ENTER_SESSION(session);
    ASSERT_TRUE(setUp());
    scriptHealthyService(service, QJsonArray{entry(QStringLiteral("A1"), QStringLiteral("438")),
                                             entry(QStringLiteral("B2"), QStringLiteral("438"))});
    service.script(
        kPost, kIotPath,
        QList<test::ScriptedAnswer>{jsonAnswer(compact(cloudAnswer(QStringLiteral(
                                        "a1b2c3d4e5f6g7-ats.iot.eu-west-1.amazonaws.com")))),
                                    jsonAnswer(R"({"error":"none"})", 500)});
    signIn(true);
    EXPECT_FALSE(controller->signInSheet());
    ASSERT_EQ(controller->devices().paired().size(), 2);
    // Adding the two flags counts how many purifiers got remote credentials: exactly one,
    // whichever of the two got the 500 answer.
    EXPECT_EQ(controller->devices().paired()[0].cloud.has_value() +
                  controller->devices().paired()[1].cloud.has_value(),
              1);
    // Both purifiers stay paired; the missing credentials are only reported, as this sentence
    // says.
    EXPECT_EQ(controller->dashboard().feedback(),
              QStringLiteral("Local pairing succeeded, but Dyson did not return usable remote "
                             "credentials for every purifier. Local control remains available."));
    int iotCalls = 0;
    for (const LoggedRequest& request : service.requests()) {
        iotCalls += request.path == kIotPath ? 1 : 0;
    }
    EXPECT_EQ(iotCalls, 2);
}

TEST_F(SignInPeerTest, FailuresKeepTheSheetOpenAtTheirStep) {
    ENTER_SESSION(session);
    ASSERT_TRUE(setUp());
    struct Case {
        const char* name;
        std::function<void()> script;
        bool reachesCodeStep;
        QString status;
        QStringList paired;
    };
    // A 401 answer reused by the two refusal cases.
    ScriptedAnswer refused = jsonAnswer(R"({"error":"x"})", 401);
    QJsonObject twin = entry(QStringLiteral("C3"), QStringLiteral("438"), QStringLiteral("First"));
    QJsonObject twinLater =
        entry(QStringLiteral("C3"), QStringLiteral("438M"), QStringLiteral("Second"));
    // Every case ends with no sheet, closed by cancel or by the pairing itself, so the next case's
    // requestCode() opens a fresh one on the same controller.
    const QList<Case> cases{
        {"begin refused",
         [&] {
             scriptHealthyService(service, {});
             service.script(kPost, kAuthPath, refused);
         },
         false,
         sign_in::beginFailedSentence(),
         {}},
        {"wrong code",
         [&] {
             scriptHealthyService(service, {});
             service.script(kPost, kVerifyPath, refused);
         },
         true,
         sign_in::completeFailedSentence(),
         {}},
        {"only unsupported purifiers",
         [&] {
             // Products "475" and "527" are not in the supported family, so nothing is paired and
             // the sheet stays at the code step with this status.
             scriptHealthyService(service,
                                  QJsonArray{entry(QStringLiteral("D4"), QStringLiteral("475")),
                                             entry(QStringLiteral("E5"), QStringLiteral("527"))});
         },
         true,
         QStringLiteral("No supported 438-family purifiers with local credentials were returned "
                        "for this account."),
         {}},
        {"two purifiers with one serial: the later wins",
         [&] {
             // Two entries share serial C3; the later one, named "Second", is the one paired.
             scriptHealthyService(service, QJsonArray{twin, twinLater});
         },
         true,
         {},
         {QStringLiteral("C3:Second")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        requestCode();
        if (c.reachesCodeStep) {
            ASSERT_EQ(controller->signIn().challenge(), kChallenge);
            EXPECT_EQ(sheet().loginTitle(), QStringLiteral("Sign in & pair"));
            sheet().code()->setText(kCode);
            sheet().password()->setText(kPassword);
            step();
        }
        EXPECT_EQ(serialsPaired(), c.paired);
        if (!c.paired.isEmpty()) {
            EXPECT_FALSE(controller->signInSheet());
            continue;
        }
        ASSERT_TRUE(controller->signInSheet());
        // After a failure, the button is enabled again, only the current step's field can be
        // edited, and the password has been cleared.
        EXPECT_EQ(sheet().loginStatus()->text(), c.status);
        EXPECT_TRUE(sheet().loginButton()->isEnabled());
        EXPECT_EQ(sheet().email()->isEnabled(), !c.reachesCodeStep);
        EXPECT_EQ(sheet().code()->isEnabled(), c.reachesCodeStep);
        EXPECT_TRUE(sheet().password()->text().isEmpty());
        QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(controller->signInSheet());
    }
}

TEST_F(SignInPeerTest, WithoutASecretServiceThePairingLastsForThisRun) {
    AppSession::Options noKeyring;
    // Without a secret service, the save cannot reach a keyring, so the pairing is kept in memory
    // for this run only.
    noKeyring.keyring = false;
    ENTER_SESSION(session, noKeyring);
    ASSERT_TRUE(setUp());
    scriptHealthyService(service, QJsonArray{entry(QStringLiteral("A1"), QStringLiteral("438"))});
    signIn();
    EXPECT_FALSE(controller->signInSheet());
    EXPECT_EQ(serialsPaired(), QStringList{QStringLiteral("A1:Purifier A1")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->accountStatus() != controller_texts::signInOnce(); }, 60000));
    EXPECT_TRUE(
        controller->accountStatus().startsWith(QStringLiteral("Paired for this session only. ")))
        << controller->accountStatus().toStdString();
}

TEST_F(SignInPeerTest, ALateReplyToACancelledSheetChangesNothing) {
    ENTER_SESSION(session);
    ASSERT_TRUE(setUp());
    scriptHealthyService(service, {});
    ScriptedAnswer slow =
        jsonAnswer(compact(QJsonObject{{QStringLiteral("challengeId"), kChallenge}}));
    // The auth answer is delayed by 1.5 seconds, long enough to cancel while the step is waiting.
    slow.delay = 1.5;
    service.script(kPost, kAuthPath, slow);

    controller->showLogin();
    sheet().email()->setText(kEmail);
    QTest::mouseClick(sheet().loginButton(), Qt::LeftButton);
    ASSERT_TRUE(controller->signIn().busy());
    // Escape closes the sheet and cancels the sign-in, so the flow is no longer busy though the
    // request is still pending at the service.
    QTest::keyClick(&sheet(), Qt::Key_Escape);
    EXPECT_FALSE(controller->signInSheet());
    EXPECT_FALSE(controller->signIn().busy());

    controller->showLogin();
    ASSERT_TRUE(controller->signInSheet());
    // Waits until the service has logged the cancelled auth request, so the wait below starts from
    // a request that is really pending.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const LoggedRequest& request : service.requests()) {
                if (request.path == kAuthPath) {
                    return true;
                }
            }
            return false;
        },
        30000));
    // 2.5 seconds is longer than the 1.5-second delay, so the old answer has come in by now; the
    // new sheet must still be at the e-mail step with its opening text.
    QTest::qWait(2500); // the slow answer arrives and is dropped
    EXPECT_FALSE(controller->signIn().challenge());
    EXPECT_EQ(sheet().loginStatus()->text(),
              QStringLiteral("Use the same account as the MyDyson mobile app."));
    EXPECT_TRUE(sheet().email()->isEnabled());
    EXPECT_FALSE(sheet().code()->isEnabled());

    // Opening again while one is open does nothing; nor while the pairing is loading.
    SignInSheet* open = controller->signInSheet();
    controller->showLogin();
    EXPECT_EQ(controller->signInSheet(), open);
    // Cancelled before the controller is replaced, so no sign-in is left open on the one being
    // destroyed.
    controller->signIn().cancel();
    // No pairing read is played for this controller, so the login request opens nothing.
    makeController({}, false);
    controller->showLogin();
    EXPECT_FALSE(controller->signInSheet());
}

TEST_F(SignInPeerTest, FieldsRefusedHereNeverReachTheService) {
    ENTER_SESSION(session);
    ASSERT_TRUE(setUp());
    scriptHealthyService(service, {});
    const QString email512 = QString(500, QLatin1Char('a')) + QStringLiteral("@example.com");
    // 500 letters plus "@example.com" make exactly 512 bytes, which is refused like an e-mail
    // without '@'.
    ASSERT_EQ(email512.toUtf8().size(), 512);
    for (const QString& email : {QStringLiteral("owner.example.com"), email512}) {
        requestCode(email);
        EXPECT_EQ(sheet().loginStatus()->text(),
                  QStringLiteral("Enter your MyDyson account email."));
        EXPECT_FALSE(controller->signIn().challenge());
        controller->signIn().cancel();
    }
    // Refused e-mails send no request of any kind, not even the status request.
    EXPECT_TRUE(service.requests().isEmpty());

    // In the code step: an empty field, a password of 8192 bytes, a code of spaces.
    requestCode(QString(499, QLatin1Char('a')) + QStringLiteral("@example.com")); // 511 bytes
    ASSERT_EQ(controller->signIn().challenge(), kChallenge);
    // The request count at the code step; none of the refused attempts below may add to it.
    const qsizetype sent = service.requests().size();
    sheet().password()->setText(kPassword);
    step();
    EXPECT_EQ(sheet().loginStatus()->text(),
              QStringLiteral("Enter the email code and your MyDyson password."));
    sheet().code()->setText(kCode);
    sheet().password()->setText(QString(4096, QChar(0x00E9)));
    step();
    EXPECT_EQ(sheet().loginStatus()->text(), QStringLiteral("A sign-in field is too long."));
    EXPECT_TRUE(sheet().password()->text().isEmpty());
    // A code of only spaces passes the empty-field check but is still refused before sending, with
    // the step's failure sentence.
    sheet().code()->setText(QStringLiteral("   "));
    sheet().password()->setText(kPassword);
    step();
    EXPECT_EQ(sheet().loginStatus()->text(), sign_in::completeFailedSentence());
    EXPECT_EQ(service.requests().size(), sent);

    // "Start over" goes back to the e-mail step and keeps the e-mail.
    QTest::mouseClick(sheet().startOverButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->signIn().challenge());
    EXPECT_TRUE(sheet().email()->isEnabled());
    EXPECT_FALSE(sheet().password()->isEnabled());
    EXPECT_EQ(sheet().loginTitle(), QStringLiteral("Send verification code"));
    EXPECT_EQ(sheet().loginStatus()->text(),
              QStringLiteral("Enter your email to request a new code."));
    EXPECT_FALSE(sheet().email()->text().isEmpty());
}

TEST_F(SignInPeerTest, TheRegionChoosesTheServiceHost) {
    ENTER_SESSION(session);
    ASSERT_TRUE(setUp());
    scriptHealthyService(service, {});
    controller->showLogin();
    EXPECT_EQ(sheet().region()->currentText(), QStringLiteral("Global"));
    // Index 1 is the "China" entry, as the region check below confirms.
    sheet().region()->setCurrentIndex(1);
    sheet().email()->setText(kEmail);
    step();
    ASSERT_EQ(controller->signIn().challenge(), kChallenge);
    EXPECT_EQ(controller->signIn().region(), QStringLiteral("China"));
    // With that region chosen, every request went to the service's other host, as its Host header
    // shows.
    for (const LoggedRequest& request : service.requests()) {
        EXPECT_EQ(request.header(QStringLiteral("Host")), service.otherHost());
    }
}

} // namespace
} // namespace nimbral
