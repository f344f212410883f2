// Test harness: serves the bridge from a process of its own with a scripted handler.
//
//   nimbral_bridge_serve --socket PATH [--never-reply] [--block-first [--while-blocked S]]
//                        [--io S] [--start-deadline S] [--reply-wait S]
//
// Prints "listening" once the socket listens, "handling <action> <deviceID>" for every
// request the handler gets, and "error <reason>" when the server cannot start (exit 3).
// The handler replies at once with the message "<action> <deviceID>", or never with
// --never-reply; with --block-first it first blocks the main thread on the first request
// until a line arrives on standard input. Connections that begin while it is blocked get
// the start deadline and reply wait given with --while-blocked. Closing standard input
// stops the server and ends the process.
#include "core/model/control_error.h"
#include "ipc/bridge_timings.h"
#include "ipc/local_bridge_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

using namespace nimbral;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption socketOption(QStringLiteral("socket"), QString(),
                                          QStringLiteral("path"));
    const QCommandLineOption neverOption(QStringLiteral("never-reply"));
    const QCommandLineOption blockOption(QStringLiteral("block-first"));
    const QCommandLineOption whileBlockedOption(QStringLiteral("while-blocked"), QString(),
                                                QStringLiteral("s"));
    const QCommandLineOption ioOption(QStringLiteral("io"), QString(), QStringLiteral("s"));
    const QCommandLineOption startOption(QStringLiteral("start-deadline"), QString(),
                                         QStringLiteral("s"));
    const QCommandLineOption replyOption(QStringLiteral("reply-wait"), QString(),
                                         QStringLiteral("s"));
    parser.addOptions({socketOption, neverOption, blockOption, whileBlockedOption, ioOption,
                       startOption, replyOption});
    parser.process(app);

    BridgeTimings timings;
    if (parser.isSet(ioOption)) {
        timings.io = parser.value(ioOption).toDouble();
    }
    if (parser.isSet(startOption)) {
        timings.startDeadline = parser.value(startOption).toDouble();
    }
    if (parser.isSet(replyOption)) {
        timings.replyWait = parser.value(replyOption).toDouble();
    }
    const ScopedBridgeTimings scopedTimings(timings);

    const bool neverReply = parser.isSet(neverOption);
    bool blockNext = parser.isSet(blockOption);
    BridgeTimings whileBlocked = timings;
    if (parser.isSet(whileBlockedOption)) {
        whileBlocked.startDeadline = whileBlocked.replyWait =
            parser.value(whileBlockedOption).toDouble();
    }
    LocalBridgeServer server;
    try {
        server.start(parser.value(socketOption),
                     [&](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
                         const QString text = request.action + QLatin1Char(' ') +
                                              request.deviceID.value_or(QString());
                         if (blockNext) {
                             blockNext = false;
                             // In force before the line below tells the test to go on.
                             const ScopedBridgeTimings blockedTimings(whileBlocked);
                             say(QStringLiteral("handling ") + text);
                             char c = 0;
                             while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
                             }
                         } else {
                             say(QStringLiteral("handling ") + text);
                         }
                         if (!neverReply) {
                             reply(ControlReply{std::nullopt, std::nullopt, text});
                         }
                     });
    } catch (const ControlException& e) {
        say(QStringLiteral("error ") + rawValue(e.error()));
        return 3;
    } catch (const std::filesystem::filesystem_error&) {
        say(QStringLiteral("error filesystem"));
        return 3;
    }
    say(QStringLiteral("listening"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            server.stop();
            app.quit();
        }
    });
    return app.exec();
}
