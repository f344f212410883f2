/*
 * Tests the local bridge client against scripted listeners on Unix sockets in scratch folders.
 * Each test sends a power request and compares the outcome (a reply, a control error or a failed
 * decode) with what the listener's script should produce. The blocking form is driven through
 * callOutcome. callAsyncOutcome wraps the asynchronous form in a future and checks that its
 * callback runs on another thread with exactly one of reply or error. A scoped override of the
 * bridge timings changes deadlines per case, and the socket comes either from an explicit path or
 * from XDG_RUNTIME_DIR.
 */
#include "ipc/local_bridge_client.h"

#include "core/model/control_error.h"
#include "core/util/json_fields.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "tests/ipc/bridge_test_support.h"
#include "tests/ipc/scripted_listener.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <future>
#include <string_view>
#include <variant>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbral {
namespace {

using test::ScriptedListener;

using test::callOutcome;
using test::DecodeFailed;
using Outcome = test::CallOutcome;

ControlRequest powerOn() {
    return test::powerRequest();
}

ControlReply withMessage(const QString& text) {
    return test::messageReply(text);
}

// Splits the bytes into one-byte chunks, so "ab\n" becomes three chunks. The listener then sends
// each byte as its own packet, and the client has to assemble the line from many reads.
std::vector<QByteArray> bytewise(const QByteArray& bytes) {
    std::vector<QByteArray> chunks;
    for (char byte : bytes) {
        chunks.emplace_back(1, byte);
    }
    return chunks;
}

// What the client makes of each way an app can answer.
TEST(LocalBridgeClient, TurnsEachAnswerIntoAReplyOrAnError) {
    // The wrapper {"message":""} takes 14 bytes, so this line is exactly 65535 bytes before its
    // newline and must still be accepted; the over-long case sends 65536 bytes.
    const QString longMessage(65535 - 14, QLatin1Char('m'));
    struct Case {
        const char* name;
        ScriptedListener::Script script;
        Outcome expected;
    };
    const Case cases[] = {
        {"reply carrying an error",
         {{"{\"error\":\"busy\"}\n"}},
         ControlReply::failure(ControlError::busy)},
        {"one byte per packet", {bytewise("{\"message\":\"slow\"}\n")}, withMessage("slow")},
        {"bytes after the terminator",
         {{"{\"message\":\"hi\"}\n{\"error\":\"busy\"}\n"}},
         withMessage("hi")},
        {"longest reply line",
         {{"{\"message\":\"" + longMessage.toUtf8() + "\"}\n"}},
         withMessage(longMessage)},
        {"over-long reply", {{QByteArray(65536, ' ')}, true, true}, ControlError::invalidInput},
        {"reply without terminator", {{"{}"}}, ControlError::connectionFailed},
        {"closed without a reply", {{}, false}, ControlError::connectionFailed},
        {"no reply in time", {{}, true, true}, ControlError::connectionFailed},
        {"empty line", {{"\n"}}, DecodeFailed{}},
        {"not a reply", {{"{\"error\":\"sunny\"}\n"}}, DecodeFailed{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent app runs into the read deadline; the others, one sending a byte at a
        // time among them, keep the patient one.
        const bool silent = std::string_view(c.name) == "no reply in time";
        // Only the silent case gets a 2-second read deadline, so its timeout ends the test quickly
        // while slow byte-by-byte answers are never cut off.
        const ScopedBridgeTimings timings(
            test::patientTimingsWith(&BridgeTimings::io, silent ? 2.0 : test::kPatientTimings.io));
        test::ScratchDir scratch;
        const QString path = scratch.file(QStringLiteral("nimbral.sock"));
        ScriptedListener listener(path, c.script);
        EXPECT_EQ(callOutcome(powerOn(), path), c.expected);
        // Only a script that reads the request can report it, and the request must arrive as its
        // encoding followed by one newline.
        if (c.script.readRequest) {
            EXPECT_EQ(listener.received(), encodeBridgeRequest(powerOn()) + "\n");
        }
    }
}

TEST(LocalBridgeClient, NobodyListeningMeansTheAppIsUnavailable) {
    test::ScratchDir scratch;
    const QString stale = scratch.file(QStringLiteral("stale.sock"));
    {
        // A socket file left behind by a server that is gone.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding and then closing leaves a socket file with nothing listening, so a connect is
        // refused; a refused stale socket and a missing file both count as appUnavailable.
        const sockaddr_un address = makeUnixAddress(stale);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_EQ(callOutcome(powerOn(), stale), Outcome(ControlError::appUnavailable));
    EXPECT_EQ(callOutcome(powerOn(), scratch.file(QStringLiteral("missing.sock"))),
              Outcome(ControlError::appUnavailable));
}

TEST(LocalBridgeClient, RefusesAnOverLongPathBeforeConnecting) {
    test::ScratchDir scratch;
    // The 104 bytes, minus the folder's bytes, minus one for the slash, give the name length that
    // makes the whole path exactly 104 bytes; a 40-byte folder, for example, leaves 63 characters.
    const qsizetype room = 104 - scratch.path().toUtf8().size() - 1;
    if (room < 1) {
        GTEST_SKIP() << "scratch folder path too long";
    }
    // Linux could bind this 104-byte path, so a listener really is there to be missed.
    const QString path = scratch.file(QString(room, QLatin1Char('s')));
    ASSERT_EQ(path.toUtf8().size(), 104);
    ScriptedListener listener(path, {{"{}\n"}});
    EXPECT_EQ(callOutcome(powerOn(), path), Outcome(ControlError::appUnavailable));
    // No accept shows that the client refused the path without ever connecting.
    EXPECT_FALSE(listener.accepted());
}

// Converts the callback's result into the same Outcome the blocking form gives: a ControlException
// becomes its error, a JsonDecodeError becomes DecodeFailed, and any other exception fails the
// test. The promise is shared so that it stays alive until the callback runs on its own thread.
std::future<Outcome> callAsyncOutcome(const ControlRequest& request) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    const std::thread::id caller = std::this_thread::get_id();
    LocalBridgeClient::callAsync(
        request, [promise, caller](std::optional<ControlReply> reply, std::exception_ptr error) {
            EXPECT_NE(std::this_thread::get_id(), caller);
            EXPECT_NE(reply.has_value(), static_cast<bool>(error));
            if (reply) {
                promise->set_value(*reply);
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const ControlException& e) {
                promise->set_value(e.error());
            } catch (const JsonDecodeError&) {
                promise->set_value(DecodeFailed{});
            } catch (...) {
                promise->set_value(ControlError::deviceUnavailable);
                ADD_FAILURE() << "unexpected exception type";
            }
        });
    return promise->get_future();
}

TEST(LocalBridgeClient, WithoutAContainerNeitherFormTouchesASocket) {
    const QString fallback = QStringLiteral("/run/user/%1").arg(::getuid());
    struct stat info {};
    // The test only holds where /run/user/<uid> is absent, so machines that have it skip. With
    // XDG_RUNTIME_DIR also unset, both forms must report appUnavailable.
    if (::lstat(QFile::encodeName(fallback).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        GTEST_SKIP() << fallback.toStdString() << " exists on this machine";
    }
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(callOutcome(powerOn(), std::nullopt), Outcome(ControlError::appUnavailable));
    EXPECT_EQ(callAsyncOutcome(powerOn()).get(), Outcome(ControlError::appUnavailable));
}

// The asynchronous form gives exactly what the blocking form gives, on another thread.
TEST(LocalBridgeClient, AsyncFormPassesTheOutcomeThroughUnchanged) {
    test::ScratchDir scratch;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
    // The container folder has to exist before a listener can bind the default socket path inside
    // it.
    ASSERT_TRUE(QDir().mkpath(BridgeLocation::containerPath()));
    const QString path = BridgeLocation::socketPath();
    {
        ScriptedListener listener(path, {{"{\"message\":\"done\"}\n"}});
        EXPECT_EQ(callAsyncOutcome(powerOn()).get(), Outcome(withMessage("done")));
    }
    ::unlink(QFile::encodeName(path).constData());
    {
        // "[]" is valid JSON but not a reply object, so the callback must see a decode failure.
        ScriptedListener listener(path, {{"[]\n"}});
        EXPECT_EQ(callAsyncOutcome(powerOn()).get(), Outcome(DecodeFailed{}));
    }
    ::unlink(QFile::encodeName(path).constData());
    {
        ScriptedListener listener(path, {{}, false});
        EXPECT_EQ(callAsyncOutcome(powerOn()).get(), Outcome(ControlError::connectionFailed));
    }
}

} // namespace
} // namespace nimbral
