#include "controls/host/controls_host.h"

#include "controls/app_opener.h"
#include "controls/control_reloader.h"
#include "controls/host/control_watch.h"
#include "controls/host/controls_command_line.h"
#include "controls/host/controls_output.h"
#include "controls/intent_error.h"
#include "controls/purifier_intents.h"
#include "controls/purifier_query.h"
#include "controls/purifier_value_provider.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace nimbral {
namespace {

using Verb = ControlsCommand::Verb;

void printError(const QString& text) {
    ControlsOutput::writeLine(STDERR_FILENO, text.toUtf8());
}

bool printLine(const QByteArray& line) {
    return ControlsOutput::writeLine(STDOUT_FILENO, line);
}

// A panel stops a module with SIGTERM, a terminal with SIGINT: nothing is left to finish
// (every line is written whole by one write), so the watch ends at once and with success.
void endAtOnce(int) {
    ::_exit(0);
}

// A panel that closes its end of the pipe is gone for good. Nothing else would notice
// until the next changed line, which may be hours away: a pipe's writing end reports an
// error as soon as the reading end closes.
void endWhenOutputCloses() {
    std::thread([] {
        pollfd output{STDOUT_FILENO, 0, 0};
        while (true) {
            const int ready = ::poll(&output, 1, -1);
            if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                ::_exit(0);
            }
            if (ready < 0 && errno != EINTR) {
                return;
            }
        }
    }).detach();
}

// Sent signals wait in the connection's queue; a round trip to the bus makes sure the
// Reload is out before the process ends.
void reloadAllControls() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (ControlReloader(bus).reloadAllControls()) {
        bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    }
}

std::optional<PurifierEntity> configuredPurifier(const ControlsCommand& command) {
    if (!command.serial) {
        return std::nullopt;
    }
    // A set intent uses only the purifier's id.
    return PurifierEntity{*command.serial, QString()};
}

PurifierValue currentValue(const ControlsCommand& command) {
    if (!command.control->configurable) {
        // The open control shows fixed content; there is nothing to ask the app.
        return PurifierValue();
    }
    const PurifierValueProvider provider;
    return command.serial ? provider.currentValue(*command.serial)
                          : provider.currentValue(PurifierConfiguration{});
}

int list(const ControlsCommand& command) {
    const PurifierQuery query;
    QList<PurifierEntity> entities;
    if (command.defaultOnly) {
        if (const std::optional<PurifierEntity> chosen = query.defaultResult()) {
            entities.append(*chosen);
        }
    } else if (command.identifiers.isEmpty()) {
        entities = query.suggestedEntities();
    } else {
        entities = query.entities(command.identifiers);
    }
    for (const QByteArray& line : ControlsOutput::listLines(entities, command.json)) {
        if (!printLine(line)) {
            break;
        }
    }
    return 0;
}

int change(const ControlsCommand& command, bool enabled) {
    const PurifierIntents intents(defaultControlsBridge(), reloadAllControls);
    try {
        if (command.control->action == ControlDescription::Action::setPower) {
            SetPurifierPower intent(configuredPurifier(command));
            intent.value = enabled;
            intent.perform(intents);
        } else {
            SetPurifierAuto intent(configuredPurifier(command));
            intent.value = enabled;
            intent.perform(intents);
        }
    } catch (const IntentError& error) {
        printError(error.localizedDescription());
        return error.code();
    }
    return 0;
}

int toggle(const ControlsCommand& command) {
    const PurifierValue value = currentValue(command);
    if (!value.available) {
        // A disabled toggle cannot be used; say what the control shows instead.
        printError(value.status);
        return ControlsHost::kControlDisabled;
    }
    return change(command, !command.control->isOn(value));
}

int watch(const ControlsCommand& command, QCoreApplication& application) {
    struct sigaction action {};
    action.sa_handler = endAtOnce;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    endWhenOutputCloses();

    ControlWatch watch(*command.control, command.serial, command.json, command.intervalSeconds,
                       printLine);
    QObject::connect(&watch, &ControlWatch::outputClosed, &application, [] { ::_exit(0); });
    watch.start(QDBusConnection::sessionBus());
    application.exec();
    // Never reached: the watch ends only by a signal or a closed output. A read may still
    // be in flight on its own thread, so the process must not unwind around it.
    ::_exit(0);
}

int runOnTheBus(const ControlsCommand& command, QCoreApplication& application) {
    switch (command.verb) {
    case Verb::set:
        return change(command, command.enabled);
    case Verb::toggle:
        return toggle(command);
    case Verb::watch:
        return watch(command, application);
    case Verb::open: {
        const AppOpener opener(QDBusConnection::sessionBus(),
                               QCoreApplication::applicationDirPath());
        if (const std::optional<QString> failure = opener.open()) {
            printError(*failure);
            return ControlsHost::kUnavailable;
        }
        return 0;
    }
    default:
        break;
    }
    return 0;
}

} // namespace

int ControlsHost::run(int argc, char** argv) {
    // A reader that went away makes a write fail instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const ControlsCommandLine::Parsed parsed = ControlsCommandLine::parse(arguments);
    if (!parsed.command) {
        printError(QStringLiteral("nimbral-controls: ") + parsed.error);
        ControlsOutput::writeLine(STDERR_FILENO, ControlsCommandLine::usage().trimmed().toUtf8());
        return kUsage;
    }
    const ControlsCommand& command = *parsed.command;

    // Reading a value or the list needs neither an event loop nor the bus, and a panel
    // starts these commands often.
    switch (command.verb) {
    case Verb::help:
        printLine(ControlsCommandLine::help().trimmed().toUtf8());
        return 0;
    case Verb::list:
        return list(command);
    case Verb::value:
        printLine(ControlsOutput::valueLine(*command.control, currentValue(command), command.json));
        return 0;
    default:
        break;
    }

    QCoreApplication application(argc, argv);
    const int status = runOnTheBus(command, application);
    // The bus connection's thread may still be at work while the process unwinds, and its
    // late warnings would land on a panel's standard error. Everything this program writes
    // is already out (each line by one unbuffered write), so nothing is lost by ending here.
    ::_exit(status);
}

} // namespace nimbral
