#pragma once

#include "controls/nimbral_controls.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace nimbral {

// One invocation of nimbral-controls, checked before anything is sent.
struct ControlsCommand {
    enum class Verb { help, list, value, watch, set, toggle, open };

    Verb verb = Verb::help;
    // list: the identifiers to resolve (none: every listed purifier) or only the default.
    QStringList identifiers;
    bool defaultOnly = false;
    bool json = false;
    // value, watch, set, toggle: the control and the configured purifier.
    const ControlDescription* control = nullptr;
    std::optional<QString> serial;
    // watch: seconds between reads; 0 reads only when told to.
    int intervalSeconds = 60;
    // set: the new state.
    bool enabled = false;
};

// Reads the arguments of nimbral-controls. Wrong arguments give no command and a sentence
// saying what is wrong; nothing is ever sent for them.
class ControlsCommandLine {
public:
    struct Parsed {
        std::optional<ControlsCommand> command;
        QString error;
    };

    // `arguments` without the program name.
    static Parsed parse(const QStringList& arguments);

    static QString usage();
    // The usage, the controls as the gallery shows them and the intents.
    static QString help();
};

} // namespace nimbral
