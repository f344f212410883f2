// Test harness: a purifier on the network for the end-to-end test. Starts mosquitto on the
// given address (admitting only the purifier's serial and credential, as a purifier's own
// broker does) and the simulated purifier on it, prints "ready" once the purifier listens,
// then one line per command it receives ("command <msg> <compact JSON>"), until SIGTERM.
//
//   nimbral_e2e_purifier --dir FOLDER --address A --serial S --password P [--product 438K]
//                        [--state key=value ...]
#include "tests/support/mosquitto_broker.h"
#include "tests/support/simulated_purifier.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

using namespace nimbral::test;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption dirOption(QStringLiteral("dir"), QString(), QStringLiteral("path"));
    const QCommandLineOption addressOption(QStringLiteral("address"), QString(),
                                           QStringLiteral("a"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QString(), QStringLiteral("s"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QString(),
                                            QStringLiteral("p"));
    const QCommandLineOption productOption(QStringLiteral("product"), QString(),
                                           QStringLiteral("p"), QStringLiteral("438K"));
    const QCommandLineOption stateOption(QStringLiteral("state"), QString(), QStringLiteral("kv"));
    parser.addOptions(
        {dirOption, addressOption, serialOption, passwordOption, productOption, stateOption});
    parser.process(app);

    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const QString serial = parser.value(serialOption);
    const QString password = parser.value(passwordOption);
    MosquittoBroker broker(parser.value(dirOption),
                           {parser.value(addressOption), {{serial, password}}, std::nullopt});
    if (!broker.start()) {
        std::fprintf(stderr, "e2e purifier: mosquitto did not start\n%s\n",
                     qPrintable(broker.log()));
        return 1;
    }

    SimulatedPurifier::Options options;
    options.host = parser.value(addressOption);
    options.product = parser.value(productOption);
    options.serial = serial;
    options.password = password;
    for (const QString& pair : parser.values(stateOption)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals > 0) {
            options.state.insert(pair.left(equals), pair.mid(equals + 1));
        }
    }
    options.sensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                       {QStringLiteral("hact"), QStringLiteral("0045")}};
    SimulatedPurifier purifier(options);
    if (!purifier.start()) {
        std::fprintf(stderr, "e2e purifier: could not subscribe\n");
        return 1;
    }
    printLine("ready");

    // The purifier's client reports on its own thread; the commands are read here, on a
    // short poll, so that each is printed once and in order.
    qsizetype printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<QJsonObject> commands = purifier.commands();
        for (; printed < commands.size(); ++printed) {
            const QJsonObject& command = commands.at(printed);
            printLine("command " + command.value(QStringLiteral("msg")).toString().toUtf8() + ' ' +
                      QJsonDocument(command).toJson(QJsonDocument::Compact));
        }
    });
    poll.start(50);

    QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
