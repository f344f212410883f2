/*
 * Turns nimbral-controls arguments into a checked ControlsCommand or an error sentence, and builds
 * the usage and help texts. parse lets QCommandLineParser split options from words, looks the
 * first word up in the verb table, rejects any option that verb does not list and any repeated
 * --serial or --interval, then checks the remaining words by verb. help walks the controls and
 * intents tables, showing each control's line for one preview value.
 */
#include "controls/host/controls_command_line.h"

#include "controls/purifier_intents.h"
#include "controls/purifier_value_provider.h"

#include <QCommandLineParser>

#include <algorithm>
#include <limits>

namespace nimbral {
namespace {

// QTimer counts milliseconds in an int.
constexpr int kLongestInterval = std::numeric_limits<int>::max() / 1000;

using Verb = ControlsCommand::Verb;

// Pairs a command word with its verb and the long option names parse accepts for it; any other
// option on the line is an error.
struct VerbInfo {
    const char* name;
    Verb verb;
    QStringList options; // the options this verb takes
};

// A function-local static, built on the first call and shared by every later parse.
const QList<VerbInfo>& verbs() {
    static const QList<VerbInfo> table{
        {"list", Verb::list, {QStringLiteral("default"), QStringLiteral("json")}},
        {"value", Verb::value, {QStringLiteral("serial"), QStringLiteral("json")}},
        {"watch",
         Verb::watch,
         {QStringLiteral("serial"), QStringLiteral("json"), QStringLiteral("interval")}},
        {"set", Verb::set, {QStringLiteral("serial")}},
        {"toggle", Verb::toggle, {QStringLiteral("serial")}},
        {"open", Verb::open, {}},
    };
    return table;
}

// An error result: no command, and the sentence to show.
ControlsCommandLine::Parsed wrong(const QString& error) {
    return {std::nullopt, error};
}

} // namespace

QString ControlsCommandLine::usage() {
    return QStringLiteral(
        "Usage: nimbral-controls COMMAND [OPTIONS]\n"
        "  list [SERIAL...] [--default] [--json]   paired purifiers: id and name\n"
        "  value CONTROL [--serial S] [--json]     print the control's line once\n"
        "  watch CONTROL [--serial S] [--json] [--interval N]\n"
        "                                          print it again whenever it changes\n"
        "  set power|auto on|off [--serial S]      switch the purifier\n"
        "  toggle power|auto [--serial S]          switch to the opposite of its state\n"
        "  open                                    open Nimbral\n"
        "CONTROL: power | auto | pm25 | humidity | open\n");
}

QString ControlsCommandLine::help() {
    QString text = usage();
    text += QStringLiteral("\nControls:\n");
    // One value from previewValue for an empty configuration, so every control's "Shows" line is
    // rendered from the same sample.
    const PurifierValue preview = PurifierValueProvider::previewValue({});
    for (const ControlDescription& control : NimbralControls::controls()) {
        text += QStringLiteral("  %1 (%2): %3\n      %4\n      Shows: %5\n")
                    .arg(control.control, control.kind, control.displayName, control.description,
                         control.line(preview));
    }
    text += QStringLiteral(
        "\nThe purifier controls show the purifier chosen with --serial (see list).\n"
        "With --json each line is an object with \"text\", \"tooltip\", \"class\" and \"alt\".\n"
        "\nIntents:\n");
    // Each intent gets its type, quoted title and role; the colon and parameter list appear only
    // when it has parameters.
    for (const IntentDescription& intent : AppIntents::intents()) {
        text += QStringLiteral("  %1 \"%2\" (%3)").arg(intent.type, intent.title, intent.role);
        if (!intent.parameters.isEmpty()) {
            text += QStringLiteral(": ") + intent.parameters.join(QStringLiteral(", "));
        }
        text += QLatin1Char('\n');
    }
    // This only describes the exit codes; parse itself returns none of them.
    text += QStringLiteral(
        "\nExit status: value, watch and list 0; set and toggle 0 on success, 1 no purifier\n"
        "chosen, 2 Nimbral not reachable, 3 refused by Nimbral, 4 control not usable now;\n"
        "open 69 when Nimbral could not be opened; 64 wrong arguments.\n");
    return text;
}

ControlsCommandLine::Parsed ControlsCommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // ParseAsOptions lets options follow the command words, as in "value power --json";
    // ParseAsLongOptions reads "-json" as "--json" instead of as single-letter flags.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show the controls and commands."));
    // serial and interval are the only options that take a value, named S and N in the help.
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("S"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption byDefault(QStringLiteral("default"), QString());
    const QCommandLineOption interval(QStringLiteral("interval"), QString(), QStringLiteral("N"));
    parser.addOptions({help, serial, json, byDefault, interval});

    // The program name is taken off by the parser; it only has to be there.
    if (!parser.parse(QStringList{QStringLiteral("nimbral-controls")} + arguments)) {
        return wrong(parser.errorText());
    }
    // Help returns before the command word is even checked, so "-h" wins over anything else; the
    // default ControlsCommand's verb is help.
    if (parser.isSet(help)) {
        return {ControlsCommand{}, QString()};
    }
    QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        return wrong(QStringLiteral("No command given."));
    }
    const QString name = words.takeFirst();
    const VerbInfo* info = nullptr;
    // The loop does not stop at a match; the table's names are distinct, so at most one matches.
    for (const VerbInfo& candidate : verbs()) {
        if (name == QLatin1String(candidate.name)) {
            info = &candidate;
        }
    }
    if (!info) {
        return wrong(QStringLiteral("Unknown command \"%1\".").arg(name));
    }
    for (const QString& option : parser.optionNames()) {
        // optionNames lists options as written, so the short "h" is mapped to "help" to compare
        // with the table's long names.
        const QString longName = option == QLatin1String("h") ? QStringLiteral("help") : option;
        if (!info->options.contains(longName)) {
            return wrong(QStringLiteral("%1 takes no --%2.").arg(name, longName));
        }
    }
    // The parser keeps every occurrence and value() returns the last one, so a repeated value
    // option is refused instead of the earlier one being dropped.
    for (const QCommandLineOption* single : {&serial, &interval}) {
        if (parser.values(*single).size() > 1) {
            return wrong(
                QStringLiteral("--%1 is given more than once.").arg(single->names().front()));
        }
    }

    ControlsCommand command;
    command.verb = info->verb;
    command.json = parser.isSet(json);
    command.defaultOnly = parser.isSet(byDefault);
    if (parser.isSet(serial)) {
        command.serial = parser.value(serial);
        // "--serial=" sets the option with an empty value; that is refused rather than read as no
        // serial.
        if (command.serial->isEmpty()) {
            return wrong(QStringLiteral("--serial needs a purifier's serial."));
        }
    }
    if (parser.isSet(interval)) {
        bool number = false;
        const QString text = parser.value(interval);
        // toInt fails on digit strings too large for an int; the digit check also keeps out signs
        // such as "-5" or "+5".
        const int seconds = text.toInt(&number);
        // Plain digits only: no sign, no white space.
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        // The bound keeps seconds * 1000 within an int: 2147483647 / 1000 gives 2147483, the
        // largest accepted; 0 is accepted and means no timer.
        if (!number || !digits || seconds > kLongestInterval) {
            return wrong(QStringLiteral("--interval needs whole seconds from 0 to %1.")
                             .arg(kLongestInterval));
        }
        command.intervalSeconds = seconds;
    }

    switch (command.verb) {
    case Verb::list:
        // The words after list are kept as identifiers; none means every listed purifier.
        command.identifiers = words;
        if (command.defaultOnly && !words.isEmpty()) {
            return wrong(QStringLiteral("list takes serials or --default, not both."));
        }
        return {command, QString()};
    case Verb::open:
        if (!words.isEmpty()) {
            return wrong(QStringLiteral("open takes no arguments."));
        }
        return {command, QString()};
    case Verb::value:
    case Verb::watch:
        if (words.size() != 1) {
            return wrong(QStringLiteral("%1 takes one control.").arg(name));
        }
        // find maps the control word to its description, or gives null for an unknown word.
        command.control = NimbralControls::find(words.front());
        if (!command.control) {
            return wrong(QStringLiteral("Unknown control \"%1\".").arg(words.front()));
        }
        return {command, QString()};
    case Verb::set:
    case Verb::toggle: {
        // set needs the control and the state, toggle only the control: "set power on" leaves the
        // words [power, on].
        const qsizetype expected = command.verb == Verb::set ? 2 : 1;
        if (words.size() != expected) {
            return wrong(command.verb == Verb::set
                             ? QStringLiteral("set takes a control and on or off.")
                             : QStringLiteral("toggle takes one control."));
        }
        command.control = NimbralControls::find(words.front());
        // An unknown control and a non-toggle control such as pm25 get the same sentence.
        if (!command.control || command.control->shape != ControlDescription::Template::toggle) {
            return wrong(QStringLiteral("Only power and auto can be switched."));
        }
        if (command.verb == Verb::set) {
            if (words[1] != QLatin1String("on") && words[1] != QLatin1String("off")) {
                return wrong(QStringLiteral("set takes on or off, not \"%1\".").arg(words[1]));
            }
            // Only exactly "on" or "off" is accepted, case-sensitive; for toggle, enabled stays
            // false.
            command.enabled = words[1] == QLatin1String("on");
        }
        return {command, QString()};
    }
    // The verb table has no entry for help, so this case only completes the switch.
    case Verb::help:
        break;
    }
    return {command, QString()};
}

} // namespace nimbral
