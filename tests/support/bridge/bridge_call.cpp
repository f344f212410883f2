// Test harness: makes one bridge call from a process of its own.
//
//   nimbral_bridge_call [--socket PATH] [--device ID] [--enabled on|off] [--io S] ACTION
//
// Prints the reply as one compact JSON line (exit 0), "error <ControlError>" (exit 1) or
// "decode-error" when the reply does not decode (exit 2). Without --socket it uses the
// default location.
#include "core/model/control_error.h"
#include "core/util/json_fields.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/local_bridge_client.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace nimbral;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption socketOption(QStringLiteral("socket"), QString(),
                                          QStringLiteral("path"));
    const QCommandLineOption deviceOption(QStringLiteral("device"), QString(),
                                          QStringLiteral("id"));
    const QCommandLineOption ioOption(QStringLiteral("io"), QString(), QStringLiteral("s"));
    const QCommandLineOption enabledOption(QStringLiteral("enabled"), QString(),
                                           QStringLiteral("on|off"));
    parser.addOptions({socketOption, deviceOption, ioOption, enabledOption});
    parser.addPositionalArgument(QStringLiteral("action"), QString());
    parser.process(app);

    BridgeTimings timings;
    if (parser.isSet(ioOption)) {
        timings.io = parser.value(ioOption).toDouble();
    }
    const ScopedBridgeTimings scopedTimings(timings);

    ControlRequest request;
    request.action = parser.positionalArguments().value(0);
    if (parser.isSet(deviceOption)) {
        request.deviceID = parser.value(deviceOption);
    }
    if (parser.isSet(enabledOption)) {
        request.enabled = parser.value(enabledOption) == QLatin1String("on");
    }
    std::optional<QString> path;
    if (parser.isSet(socketOption)) {
        path = parser.value(socketOption);
    }
    try {
        const ControlReply reply = LocalBridgeClient::call(request, path);
        std::printf("%s\n", encodeBridgeReply(reply).constData());
        return 0;
    } catch (const ControlException& e) {
        std::printf("error %s\n", qPrintable(rawValue(e.error())));
        return 1;
    } catch (const JsonDecodeError&) {
        std::printf("decode-error\n");
        return 2;
    }
}
