#pragma once

#include "controls/purifier_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// The five quick controls, as a panel host offers them: what each is called, what it
// shows and what using it does.
struct ControlDescription {
    enum class Template { toggle, button };
    enum class Action { setPower, setAuto, openNimbral };

    QString type;        // PowerControl, AutoControl, ...
    QString control;     // the word a host names it by: "power", "auto", ...
    QString kind;        // "nimbral." + control
    QString displayName; // gallery name
    QString description; // gallery description
    bool configurable;   // asks for a purifier when added
    Template shape;
    QString title;  // toggle title or button label before the value
    QString symbol; // a symbol-set name; hosts that draw none use the control's class
    Action action;

    // The control's visible line for a value: the toggle's title and value label, the
    // button's label and reading, or the open button's fixed label.
    QString line(const PurifierValue& value) const;
    // Whether the toggle is on for this value; false for buttons.
    bool isOn(const PurifierValue& value) const;
    // The reading text a reading button shows; none for the toggles and the open button.
    std::optional<QString> reading(const PurifierValue& value) const;
};

// The bundle of the five controls, in order: power, auto, PM2.5, humidity, open.
class NimbralControls {
public:
    static const QList<ControlDescription>& controls();
    // The control a host names by `control` ("power", "auto", "pm25", "humidity", "open").
    static const ControlDescription* find(const QString& control);
};

} // namespace nimbral
