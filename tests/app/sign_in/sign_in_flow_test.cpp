/*
 * Tests SignInFlow, the two-step sign-in, with no network. The fixture gives the flow a sender
 * that queues each account request, together with its completion callback, in `sent`, and the test
 * plays the service by answering those in order through answer(). Each signal the flow emits is
 * logged as one text line in `shown`, so a test compares whole sequences of signals. make() must
 * run first: it starts the device manager with the given pairings, builds the flow over it and the
 * in-memory pairing store, connects the log and calls begin(). login() then moves from the e-mail
 * step to the code step, and the tests check what restart(), cancel() and late answers leave
 * alone.
 */
#include "app/coordinator/sign_in/sign_in_flow.h"

#include "app/coordinator/sign_in/sign_in_flow_texts.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/support/qt_printers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using namespace sign_in_text;

// Builds the line that the statusChanged handler logs for a text constant, using the same
// "status:" prefix.
QString said(const char* utf8) {
    return QStringLiteral("status:") + QString::fromUtf8(utf8);
}

// A flow over a device manager on fakes and a pairing store in memory. The account service
// is the test: each step's request waits in `sent` until the test answers it. What the flow
// tells the sheet is logged in `shown`, a line a signal.
class SignInFlowTest : public test::DeviceManagerFixture {
protected:
    struct Sent {
        AccountClient::Request request;
        std::function<void(AccountReply)> done;
    };

    // start() comes from the device-manager fixture; the flow holds a reference to the manager it
    // creates, so the flow must not outlive that manager.
    SignInFlow& make(const QList<PairedDevice>& paired = {}) {
        start(paired);
        flow = std::make_unique<SignInFlow>(
            [this](const AccountClient::Request& request, std::function<void(AccountReply)> done) {
                sent.append(Sent{request, std::move(done)});
            },
            *manager, store);
        SignInFlow* f = flow.get();
        // Returns a slot that logs one fixed line, for the signals that carry no argument.
        auto log = [this](const QString& line) {
            return [this, line] {
                shown << line;
            };
        };
        QObject::connect(f, &SignInFlow::statusChanged, [this](const QString& status) {
            shown << QStringLiteral("status:") + status;
        });
        QObject::connect(f, &SignInFlow::busyChanged,
                         [this](bool busy) { shown << QStringLiteral("busy:%1").arg(busy); });
        QObject::connect(f, &SignInFlow::emailStepShown, log(QStringLiteral("email step")));
        QObject::connect(f, &SignInFlow::codeStepShown, log(QStringLiteral("code step")));
        QObject::connect(f, &SignInFlow::passwordTaken, log(QStringLiteral("password taken")));
        QObject::connect(f, &SignInFlow::closed, log(QStringLiteral("closed")));
        QObject::connect(f, &SignInFlow::paired, [this](bool remoteMissing) {
            shown << QStringLiteral("paired, remote missing:%1").arg(remoteMissing);
        });
        QObject::connect(f, &SignInFlow::accountChanged, [this](const QString& line) {
            shown << QStringLiteral("account:") + line;
        });
        // begin() runs after every connection, so anything it emitted would be logged; the tests
        // expect the log to hold only what later calls add.
        f->begin();
        return *f;
    }
    // Answers the oldest request still waiting.
    void answer(const AccountReply& reply) {
        ASSERT_FALSE(sent.isEmpty());
        Sent next = sent.takeFirst();
        next.done(reply);
    }
    // The flow at the code step, its log emptied.
    void reachCodeStep(SignInFlow& f) {
        f.login(QStringLiteral("owner@example.com"), QString(), {}, {}, false);
        answer(AccountReply::withChallenge(QStringLiteral("challenge-1")));
        sent.clear();
        shown.clear();
    }

    // Shared with the fake store, so the test can read every save the store recorded.
    std::shared_ptr<test::FakePairingStore::State> saved =
        std::make_shared<test::FakePairingStore::State>();
    test::FakePairingStore store{saved};
    std::unique_ptr<SignInFlow> flow;
    QList<Sent> sent;
    QStringList shown;
};

TEST_F(SignInFlowTest, BothStepsPairTheReturnedPurifiersMergedByTheirSerial) {
    PairedDevice attic = test::purifier(QStringLiteral("ZZZ-OLD"));
    PairedDevice renamed = test::purifier(QStringLiteral("AAA-1"));
    SignInFlow& f = make({attic, renamed});

    // Surrounding spaces and the newline must be trimmed from the e-mail, and with no region given
    // the request carries "Global".
    f.login(QStringLiteral("  owner@example.com\n"), QString(), {}, {}, false);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].request, (AccountClient::Request{
                                   {QStringLiteral("Action"), QStringLiteral("begin")},
                                   {QStringLiteral("Email"), QStringLiteral("owner@example.com")},
                                   {QStringLiteral("Region"), QStringLiteral("Global")}}));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("busy:1"), said(kRequestingCode)}));
    EXPECT_TRUE(f.busy());
    answer(AccountReply::withChallenge(QStringLiteral("challenge-1")));
    EXPECT_EQ(f.challenge(), QStringLiteral("challenge-1"));
    shown.clear();

    // The code step keeps the e-mail and region of the first.
    f.login(QStringLiteral("other@example.com"), QStringLiteral("China"),
            QStringLiteral(" 493817 "), QStringLiteral("Passw0rd "), true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].request, (AccountClient::Request{
                                   {QStringLiteral("Action"), QStringLiteral("complete")},
                                   {QStringLiteral("Email"), QStringLiteral("owner@example.com")},
                                   {QStringLiteral("Region"), QStringLiteral("Global")},
                                   {QStringLiteral("Challenge"), QStringLiteral("challenge-1")},
                                   {QStringLiteral("Code"), QStringLiteral("493817")},
                                   {QStringLiteral("Password"), QStringLiteral("Passw0rd ")},
                                   {QStringLiteral("Cloud"), QStringLiteral("true")}}));
    PairedDevice newName = test::purifier(QStringLiteral("AAA-1"), true);
    newName.name = QStringLiteral("Study");
    // Built with product "999X"; this purifier is absent from the pairing below, so the flow
    // leaves it out.
    PairedDevice unsupported =
        test::purifier(QStringLiteral("BBB-2"), false, QStringLiteral("999X"));
    PairedDevice noCloud = test::purifier(QStringLiteral("CCC-3"));
    answer(AccountReply::withDevices({newName, unsupported, noCloud}));

    QStringList pairing;
    for (const PairedDevice& device : manager->paired()) {
        pairing << device.serial + QLatin1Char(':') + device.name;
    }
    // The result is ordered by serial: AAA-1 takes the returned name "Study", CCC-3 is added,
    // ZZZ-OLD was not returned but is kept, and BBB-2 is dropped; this makes the three devices of
    // the one save.
    EXPECT_EQ(pairing,
              (QStringList{QStringLiteral("AAA-1:Study"), QStringLiteral("CCC-3:Purifier CCC-3"),
                           QStringLiteral("ZZZ-OLD:Purifier ZZZ-OLD")}));
    ASSERT_EQ(saved->saves.size(), 1);
    EXPECT_EQ(saved->saves[0].size(), 3);
    EXPECT_FALSE(f.isOpen());
    // The password leaves its field before the request is sent, and the sheet closes before
    // "paired" is reported; remote access is reported missing for this mix of purifiers.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("password taken"), QStringLiteral("busy:1"),
                           said(kSigningIn), QStringLiteral("busy:0"), QStringLiteral("closed"),
                           QStringLiteral("paired, remote missing:1")}));
    // The fake store answers the save on a later event-loop turn, and only then is the account
    // line emitted.
    QCoreApplication::processEvents(); // the store answers on the next turn
    EXPECT_EQ(shown.last(), QStringLiteral("account:") + QString::fromUtf8(kPairedSecurely));
}

TEST_F(SignInFlowTest, FieldsRefusedHereSendNothing) {
    struct Case {
        const char* name;
        bool codeStep;
        QString email;
        QString code;
        QString password;
        QStringList shown;
    };
    // 4,096 copies of a two-byte character: 4,096 characters but 8,192 bytes, which the flow
    // refuses as too long.
    const QString tooLong(4096, QChar(0x00E9)); // 8,192 bytes in UTF-8
    const Case cases[] = {
        {"no @", false, QStringLiteral("owner.example.com"), {}, {}, {said(kNeedEmail)}},
        {"e-mail too long",
         false,
         QString(511, QLatin1Char('a')) + QLatin1Char('@'),
         {},
         {},
         {said(kNeedEmail)}},
        {"no code", true, {}, {}, QStringLiteral("pw"), {said(kNeedCodeAndPassword)}},
        {"no password", true, {}, QStringLiteral("1"), {}, {said(kNeedCodeAndPassword)}},
        // The password has left its field by then.
        {"password too long",
         true,
         {},
         QStringLiteral("1"),
         tooLong,
         {QStringLiteral("password taken"), said(kFieldTooLong)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flow is destroyed before the manager it refers to, so each case starts from a new
        // flow and a new manager.
        flow.reset();
        manager.reset();
        SignInFlow& f = make();
        if (c.codeStep) {
            reachCodeStep(f);
        }
        f.login(c.email, QString(), c.code, c.password, false);
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_FALSE(f.busy());
        EXPECT_EQ(shown, c.shown);
        shown.clear();
    }
}

TEST_F(SignInFlowTest, AStepRunsAloneAndALateReplyOfAClosedSignInIsDropped) {
    SignInFlow& f = make();
    // The second login and the restart come while the first step is still waiting, and neither
    // sends a request.
    f.login(QStringLiteral("owner@example.com"), QString(), {}, {}, false);
    f.login(QStringLiteral("owner@example.com"), QString(), {}, {}, false);
    f.restart();
    EXPECT_EQ(sent.size(), 1) << "nothing while a step runs";

    // An error at the e-mail step leaves it there.
    answer(AccountReply::withError(QStringLiteral("Refused")));
    EXPECT_FALSE(f.challenge());
    // The first two lines are the first login's busy and requesting-code lines; the reply's error
    // text then becomes the status, and the challenge stays unset.
    EXPECT_EQ(shown.mid(2),
              (QStringList{QStringLiteral("busy:0"), QStringLiteral("status:Refused")}));

    // Start over from the code step.
    reachCodeStep(f);
    // From the code step, restart() clears the challenge and shows the e-mail step again.
    f.restart();
    EXPECT_FALSE(f.challenge());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("email step"), said(kRestarted)}));

    // Cancelled while a step runs, then a new sign-in: the old reply is not its own.
    f.login(QStringLiteral("owner@example.com"), QString(), {}, {}, false);
    f.cancel();
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(f.busy());
    f.begin();
    shown.clear();
    // This answers the request of the cancelled sign-in; the new sign-in takes no challenge from
    // it and logs nothing.
    answer(AccountReply::withChallenge(QStringLiteral("late")));
    EXPECT_FALSE(f.challenge());
    EXPECT_TRUE(shown.isEmpty());
    // A second cancel() on a closed flow emits nothing more.
    f.cancel();
    f.cancel();
    EXPECT_EQ(shown, QStringList{QStringLiteral("closed")}) << "closes once";
}

} // namespace
} // namespace nimbral
