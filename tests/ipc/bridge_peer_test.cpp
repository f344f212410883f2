// The bridge between processes: the harness programs serve and call from processes of
// their own, a raw Python peer sends what the real ends never send, and setpriv puts one
// end under another user.
#include "core/model/control_error.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/local_bridge_server.h"
#include "tests/ipc/bridge_test_support.h"
#include "tests/support/scratch_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

using namespace std::chrono_literals;
using test::CallOutcome;
using test::messageReply;
using test::powerRequest;
using test::runEventsUntil;

constexpr int kNobody = 65534;

using test::encoded;
using test::existsAt;

// The temporary folder, or /tmp when another user could not reach that one: every folder on
// the way must let others pass.
QString folderOthersCanReach() {
    for (QString folder = QDir::tempPath();; folder = QFileInfo(folder).path()) {
        struct stat info {};
        if (::stat(encoded(folder).constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return QStringLiteral("/tmp");
        }
        if (folder == QLatin1String("/")) {
            return QDir::tempPath();
        }
    }
}

// Another user for processes of a test. What that user runs is copied into a folder it can
// reach, since the checkout and the build may lie below one only we may enter (root's home
// is 0700 on Debian).
class OtherUser {
public:
    OtherUser(int uid, const QString& folder) : uid_(uid), folder_(folder) {}
    int uid() const { return uid_; }

    // A copy of the program or script at path that this user can read and run.
    QString runnable(const QString& path) const {
        const QString copy = folder_ + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFileInfo::exists(copy)) {
            EXPECT_TRUE(QFile::copy(path, copy)) << path.toStdString();
            EXPECT_EQ(::chmod(encoded(copy).constData(), 0755), 0);
        }
        return copy;
    }

private:
    int uid_;
    QString folder_;
};

// A program of the test, reading its standard output line by line. Optionally run as
// another user through setpriv.
class Harness {
public:
    Harness(const QString& program, const QStringList& arguments,
            const OtherUser* asUser = nullptr) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asUser) {
            QStringList wrapped = {QStringLiteral("--reuid=%1").arg(asUser->uid()),
                                   QStringLiteral("--regid=%1").arg(asUser->uid()),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                   asUser->runnable(program)};
            process_.setProcessEnvironment(environmentFor(*asUser));
            process_.start(QStringLiteral("setpriv"), wrapped + arguments);
        } else {
            process_.start(program, arguments);
        }
        process_.waitForStarted();
    }
    ~Harness() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The next line of output, waiting for it with the event loop running.
    std::optional<QString> nextLine(std::chrono::milliseconds limit = 20s) {
        runEventsUntil(
            [this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
            limit);
        if (!process_.canReadLine()) {
            const QByteArray rest = process_.readAll();
            if (!rest.isEmpty()) {
                return QString::fromUtf8(rest).trimmed();
            }
            return std::nullopt;
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // Writes a line to the process's standard input.
    void sendLine(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }

    // Closes standard input and waits for the end; returns the exit code.
    int finish() {
        process_.closeWriteChannel();
        runEventsUntil([this] { return process_.state() == QProcess::NotRunning; });
        return process_.exitCode();
    }
    // Remaining output after the process ended.
    QStringList remainingLines() {
        runEventsUntil([this] { return process_.state() == QProcess::NotRunning; });
        QStringList lines;
        for (const QByteArray& line : process_.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                lines << QString::fromUtf8(line).trimmed();
            }
        }
        return lines;
    }
    void killHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }

private:
    // This process's environment, except that sanitizer suppression files (the sanitizer
    // builds name them in the checkout, which the other user may not be able to read) point
    // at copies the user can read: a sanitizer that cannot read its file ends the program.
    static QProcessEnvironment environmentFor(const OtherUser& user) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString prefix = QStringLiteral("suppressions=");
        for (const char* name : {"TSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QString key = QString::fromLatin1(name);
            if (!environment.contains(key)) {
                continue;
            }
            QStringList options = environment.value(key).split(QLatin1Char(':'));
            for (QString& option : options) {
                if (option.startsWith(prefix)) {
                    option = prefix + user.runnable(option.mid(prefix.size()));
                }
            }
            environment.insert(key, options.join(QLatin1Char(':')));
        }
        return environment;
    }

    QProcess process_;
};

QString python() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

QString seconds(double value) {
    return QString::number(value);
}

// The server's timings are the patient ones unless `extra` names its own (the last value
// given counts).
Harness serve(const QString& path, const QStringList& extra = {},
              const OtherUser* asUser = nullptr) {
    const QStringList patient = {QStringLiteral("--io"),
                                 seconds(test::kPatientTimings.io),
                                 QStringLiteral("--start-deadline"),
                                 seconds(test::kPatientTimings.startDeadline),
                                 QStringLiteral("--reply-wait"),
                                 seconds(test::kPatientTimings.replyWait)};
    return Harness(QStringLiteral(NIMBRAL_BRIDGE_SERVE),
                   QStringList{QStringLiteral("--socket"), path} + patient + extra, asUser);
}

// A call from another process, with the patient read deadline.
Harness callProcess(const QString& path, const QString& device, const OtherUser* asUser = nullptr) {
    return Harness(QStringLiteral(NIMBRAL_BRIDGE_CALL),
                   {QStringLiteral("--socket"), path, QStringLiteral("--device"), device,
                    QStringLiteral("--io"), seconds(test::kPatientTimings.io),
                    QStringLiteral("set_power")},
                   asUser);
}

// One call from another process; its single line of output.
QString callFromProcess(const QString& path, const QString& device,
                        const OtherUser* asUser = nullptr) {
    Harness call = callProcess(path, device, asUser);
    return call.nextLine().value_or(QStringLiteral("(no output)"));
}

Harness rawPeer(const QString& path, const QString& scenario, const OtherUser* asUser = nullptr) {
    const QString script = QStringLiteral(NIMBRAL_BRIDGE_RAW_PEER);
    // The interpreter is the system's; only the script needs a copy the other user can read.
    if (asUser) {
        return Harness(python(), {asUser->runnable(script), path, scenario}, asUser);
    }
    return Harness(python(), {script, path, scenario});
}

struct RawResult {
    QByteArray received;
    bool closed = false;
    double elapsed = 0;
    int inService = -1;
};

// Waits longer than the peer's own read limit, so that the peer, not this wait, says when a
// connection was left open.
std::optional<RawResult> rawResult(Harness& peer) {
    const std::optional<QString> line = peer.nextLine(60s);
    if (!line) {
        return std::nullopt;
    }
    const QJsonObject o = QJsonDocument::fromJson(line->toUtf8()).object();
    return RawResult{o.value(QStringLiteral("received")).toString().toLatin1(),
                     o.value(QStringLiteral("closed")).toBool(),
                     o.value(QStringLiteral("elapsed")).toDouble(),
                     o.value(QStringLiteral("in_service")).toInt(-1)};
}

const QString kListening = QStringLiteral("listening");

TEST(BridgePeerTest, CallsAcrossProcesses) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    Harness server = serve(path);
    ASSERT_EQ(server.nextLine(), kListening);

    EXPECT_EQ(callFromProcess(path, QStringLiteral("P1")),
              QStringLiteral(R"({"message":"set_power P1"})"));
    EXPECT_EQ(server.nextLine(), QStringLiteral("handling set_power P1"));
    EXPECT_EQ(test::callOutcome(powerRequest(QStringLiteral("P2")), path),
              CallOutcome(messageReply(QStringLiteral("set_power P2"))));

    // Stopping removes the socket file and leaves the lock file.
    EXPECT_EQ(server.finish(), 0);
    EXPECT_FALSE(existsAt(path));
    EXPECT_TRUE(existsAt(BridgeLocation::lockPath(path)));
}

TEST(BridgePeerTest, SecondServerIsBusyWhileTheFirstServes) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    Harness first = serve(path);
    ASSERT_EQ(first.nextLine(), kListening);
    struct stat before {};
    ::lstat(encoded(path).constData(), &before);

    Harness second = serve(path);
    EXPECT_EQ(second.nextLine(), QStringLiteral("error busy"));
    EXPECT_EQ(second.finish(), 3);

    struct stat after {};
    ASSERT_EQ(::lstat(encoded(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(callFromProcess(path, QStringLiteral("still")),
              QStringLiteral(R"({"message":"set_power still"})"));
}

TEST(BridgePeerTest, KilledServerLeavesASocketTheNextStartReplaces) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    {
        Harness first = serve(path);
        ASSERT_EQ(first.nextLine(), kListening);
        first.killHard();
    }
    ASSERT_TRUE(existsAt(path));
    EXPECT_EQ(callFromProcess(path, QStringLiteral("x")), QStringLiteral("error appUnavailable"));

    Harness next = serve(path);
    ASSERT_EQ(next.nextLine(), kListening);
    EXPECT_EQ(callFromProcess(path, QStringLiteral("again")),
              QStringLiteral(R"({"message":"set_power again"})"));
}

TEST(BridgePeerTest, RegularFileAtTheSocketPathIsLeftAlone) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a socket");
    file.close();

    Harness server = serve(path);
    EXPECT_EQ(server.nextLine(), QStringLiteral("error appUnavailable"));
    EXPECT_EQ(server.finish(), 3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a socket"));
}

TEST(BridgePeerTest, HandlerThatNeverRepliesGetsUnconfirmedChange) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    Harness server =
        serve(path, {QStringLiteral("--never-reply"), QStringLiteral("--reply-wait"), "0.3"});
    ASSERT_EQ(server.nextLine(), kListening);
    EXPECT_EQ(callFromProcess(path, QStringLiteral("N")),
              QStringLiteral(R"({"error":"unconfirmedChange"})"));
    EXPECT_EQ(server.nextLine(), QStringLiteral("handling set_power N"));
}

TEST(BridgePeerTest, BlockedMainThreadAnswersWithoutTheHandler) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    Harness server =
        serve(path, {QStringLiteral("--block-first"), QStringLiteral("--while-blocked"), "0.3"});
    ASSERT_EQ(server.nextLine(), kListening);

    Harness first = callProcess(path, QStringLiteral("first"));
    // The first request now blocks the server's main thread until the test lets it go.
    ASSERT_EQ(server.nextLine(), QStringLiteral("handling set_power first"));
    // The second connection gives up on the handler after its reply wait, which is as long as
    // its start deadline and starts only once the request is queued: once its client has
    // that answer, the request has waited past its deadline however slowly the machine ran.
    EXPECT_EQ(callFromProcess(path, QStringLiteral("second")),
              QStringLiteral(R"({"error":"unconfirmedChange"})"));
    server.sendLine("go on");
    EXPECT_EQ(first.nextLine(), QStringLiteral(R"({"message":"set_power first"})"));
    // The third request is queued after the second, which the main thread skipped.
    EXPECT_EQ(callFromProcess(path, QStringLiteral("third")),
              QStringLiteral(R"({"message":"set_power third"})"));
    EXPECT_EQ(server.nextLine(), QStringLiteral("handling set_power third"));
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.remainingLines(), QStringList());
}

// Raw peers against a server in this process.
class BridgeRawPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start(path_, [this](ControlRequest request,
                                    LocalBridgeServer::ReplyCallback reply) {
            ++handled_;
            reply(messageReply(request.action + QLatin1Char(' ') + request.deviceID.value_or("")));
        });
    }

    test::ScratchDir scratch_;
    const QString path_ = scratch_.file(QStringLiteral("nimbral.sock"));
    LocalBridgeServer server_;
    std::atomic<int> handled_{0};
};

TEST_F(BridgeRawPeerTest, AnswersEachRequestLine) {
    const QByteArray served = R"({"message":"set_power A"})"
                              "\n";
    const QByteArray invalid = R"({"error":"invalidInput"})"
                               "\n";
    struct Case {
        const char* scenario;
        QByteArray reply;
    };
    const Case cases[] = {
        {"request", served}, {"bytewise", served}, {"trailing", served},   {"overlong", invalid},
        {"empty", invalid},  {"invalid", invalid}, {"no-action", invalid}, {"silent", invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Only the silent peer runs into the read deadline; the others, one sending a byte at
        // a time among them, keep the patient one.
        const bool silent = std::string_view(c.scenario) == "silent";
        const ScopedBridgeTimings timings(
            test::patientTimingsWith(&BridgeTimings::io, silent ? 3.0 : test::kPatientTimings.io));
        Harness peer = rawPeer(path_, QString::fromLatin1(c.scenario));
        const std::optional<RawResult> result = rawResult(peer);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->received, c.reply);
        EXPECT_TRUE(result->closed);
        if (silent) {
            EXPECT_GE(result->elapsed, 2.9);
        }
    }
    // The trailing request after the first line never reached the handler.
    EXPECT_EQ(handled_.load(), 3);
}

// The 16 idle connections keep their places until the peer ends their requests unfinished,
// which it does only once the 17th was turned away; the patient read deadline never ends
// them first.
TEST_F(BridgeRawPeerTest, SeventeenthIdleConnectionIsClosedUnanswered) {
    Harness peer = rawPeer(path_, QStringLiteral("idle17"));
    const std::optional<RawResult> extra = rawResult(peer);
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->received, QByteArray());
    EXPECT_TRUE(extra->closed);
    // Turned away while all 16 were still in service.
    EXPECT_EQ(extra->inService, 16);
    for (int i = 0; i < 16; ++i) {
        const std::optional<RawResult> idle = rawResult(peer);
        ASSERT_TRUE(idle.has_value());
        EXPECT_EQ(idle->received, QByteArray(R"({"error":"invalidInput"})"
                                             "\n"));
    }
    const std::optional<RawResult> after = rawResult(peer);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->received, QByteArray(R"({"message":"set_power A"})"
                                          "\n"));
}

// One end runs as another user; the other end must refuse it. CI runs as root, which can
// switch to any user with setpriv.
class BridgeOtherUserPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0 ||
            QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            GTEST_SKIP() << "needs root and setpriv";
        }
        // A folder the other user can pass through but not change; the scratch folder is
        // private to this user.
        ASSERT_TRUE(shared_.isValid());
        ASSERT_EQ(::chmod(encoded(shared_.path()).constData(), 0711), 0);
        const QString programs = shared_.filePath(QStringLiteral("programs"));
        ASSERT_EQ(::mkdir(encoded(programs).constData(), 0711), 0);
        nobody_.emplace(kNobody, programs);
    }

    QTemporaryDir shared_{folderOthersCanReach() + QStringLiteral("/nimbral-peer-XXXXXX")};
    std::optional<OtherUser> nobody_;
};

TEST_F(BridgeOtherUserPeerTest, ServerRefusesAClientOfAnotherUser) {
    const QString path = shared_.filePath(QStringLiteral("nimbral.sock"));
    Harness server = serve(path);
    ASSERT_EQ(server.nextLine(), kListening);
    // Open the socket file itself, so that only the peer check stands in the way.
    ASSERT_EQ(::chmod(encoded(path).constData(), 0666), 0);

    Harness peer = rawPeer(path, QStringLiteral("request"), &*nobody_);
    const std::optional<RawResult> result = rawResult(peer);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->received, QByteArray());
    EXPECT_TRUE(result->closed);
    // Our own client refuses the server of another user before sending anything.
    EXPECT_EQ(callFromProcess(path, QStringLiteral("x"), &*nobody_),
              QStringLiteral("error appUnavailable"));

    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.remainingLines(), QStringList()); // the handler saw nothing
}

TEST_F(BridgeOtherUserPeerTest, ClientRefusesAServerOfAnotherUser) {
    const QString folder = shared_.filePath(QStringLiteral("other"));
    ASSERT_EQ(::mkdir(encoded(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(encoded(folder).constData(), kNobody, kNobody), 0);
    const QString path = folder + QStringLiteral("/nimbral.sock");

    // A listener of another user learns nothing from our client.
    {
        Harness listener = rawPeer(path, QStringLiteral("listen"), &*nobody_);
        ASSERT_EQ(listener.nextLine(), kListening);
        EXPECT_EQ(test::callOutcome(powerRequest(), path),
                  CallOutcome(ControlError::appUnavailable));
        const std::optional<RawResult> result = rawResult(listener);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->received, QByteArray());
    }
    ::unlink(encoded(path).constData());

    // And our server running as that user refuses us.
    Harness server = serve(path, {}, &*nobody_);
    ASSERT_EQ(server.nextLine(), kListening);
    EXPECT_EQ(test::callOutcome(powerRequest(), path), CallOutcome(ControlError::appUnavailable));
    Harness peer = rawPeer(path, QStringLiteral("request"));
    const std::optional<RawResult> result = rawResult(peer);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->received, QByteArray());
    EXPECT_TRUE(result->closed);
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.remainingLines(), QStringList());
}

} // namespace
} // namespace nimbral
