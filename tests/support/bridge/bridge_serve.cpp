// Test harness: serves the bridge from a process of its own with a scripted handler.
//
//   nimbral_bridge_serve --socket PATH [--never-reply] [--block-first SECONDS]
//                        [--io S] [--start-deadline S] [--reply-wait S]
//
// Prints "listening" once the socket listens, "handling <action> <deviceID>" for every
// request the handler gets, and "error <reason>" when the server cannot start (exit 3).
// The handler replies at once with the message "<action> <deviceID>", or never with
// --never-reply; with --block-first it first blocks the main thread for that many seconds
// on the first request. Closing standard input stops the server and ends the process.
#include "core/model/control_error.h"
#include "ipc/bridge_timings.h"
#include "ipc/local_bridge_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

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
    const QCommandLineOption blockOption(QStringLiteral("block-first"), QString(),
                                         QStringLiteral("s"));
    const QCommandLineOption ioOption(QStringLiteral("io"), QString(), QStringLiteral("s"));
    const QCommandLineOption startOption(QStringLiteral("start-deadline"), QString(),
                                         QStringLiteral("s"));
    const QCommandLineOption replyOption(QStringLiteral("reply-wait"), QString(),
                                         QStringLiteral("s"));
    parser.addOptions({socketOption, neverOption, blockOption, ioOption, startOption, replyOption});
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
    double blockSeconds = parser.value(blockOption).toDouble();
    LocalBridgeServer server;
    try {
        server.start(parser.value(socketOption),
                     [&](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
                         const QString text = request.action + QLatin1Char(' ') +
                                              request.deviceID.value_or(QString());
                         say(QStringLiteral("handling ") + text);
                         if (blockSeconds > 0) {
                             QThread::usleep(static_cast<unsigned long>(blockSeconds * 1e6));
                             blockSeconds = 0;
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
