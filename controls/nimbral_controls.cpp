/*
 * Holds the fixed table of the five controls and decides how each one turns a PurifierValue into
 * what it shows. The table is built on the first call, and find returns pointers into it that stay
 * valid for the rest of the program. line chooses by shape: a toggle joins its title to a label
 * that depends on isOn and on availability, and a button appends its reading to its label. isOn
 * picks a value field by action, and reading picks one by kind.
 */
#include "controls/nimbral_controls.h"

#include "controls/controls_texts.h"
#include "controls/desktop_names.h"
#include "controls/purifier_value_provider.h"

namespace nimbral {
namespace {

using controls_texts::text;

} // namespace

const QList<ControlDescription>& NimbralControls::controls() {
    using T = ControlDescription::Template;
    using A = ControlDescription::Action;
    namespace t = controls_texts;
    // Fields follow ControlDescription's order: type, control, kind, displayName, description,
    // configurable, shape, title, symbol, action. Only the open control is not configurable, so
    // currentValue asks the app nothing for it.
    static const QList<ControlDescription> table{
        {QStringLiteral("PowerControl"), QStringLiteral("power"), text(control_kinds::kPower),
         text(t::kPowerName), text(t::kPowerDescription), true, T::toggle, text(t::kPowerTitle),
         QStringLiteral("power"), A::setPower},
        {QStringLiteral("AutoControl"), QStringLiteral("auto"), text(control_kinds::kAuto),
         text(t::kAutoName), text(t::kAutoDescription), true, T::toggle, text(t::kAutoTitle),
         QStringLiteral("wind"), A::setAuto},
        {QStringLiteral("ParticlesControl"), QStringLiteral("pm25"), text(control_kinds::kPm25),
         text(t::kParticlesName), text(t::kParticlesDescription), true, T::button,
         text(t::kParticlesLabel), QStringLiteral("aqi.medium"), A::openNimbral},
        {QStringLiteral("HumidityControl"), QStringLiteral("humidity"),
         text(control_kinds::kHumidity), text(t::kHumidityName), text(t::kHumidityDescription),
         true, T::button, text(t::kHumidityLabel), QStringLiteral("humidity"), A::openNimbral},
        {QStringLiteral("OpenNimbralControl"), QStringLiteral("open"), text(control_kinds::kOpen),
         text(t::kOpenName), text(t::kOpenDescription), false, T::button, text(t::kOpenName),
         QStringLiteral("wind"), A::openNimbral},
    };
    return table;
}

// A linear, exact and case-sensitive match on the host's word, so "Power" finds nothing and gives
// null.
const ControlDescription* NimbralControls::find(const QString& control) {
    for (const ControlDescription& description : controls()) {
        if (description.control == control) {
            return &description;
        }
    }
    return nullptr;
}

bool ControlDescription::isOn(const PurifierValue& value) const {
    switch (action) {
    case Action::setPower:
        return value.power;
    case Action::setAuto:
        return value.autoMode;
    // Buttons have no on state and fall through to false.
    case Action::openNimbral:
        break;
    }
    return false;
}

QString ControlDescription::line(const PurifierValue& value) const {
    // For example, an available power toggle with power set reads its title, ": " and the on text;
    // when the value is unavailable, its status takes the place of that text.
    if (shape == Template::toggle) {
        return title + QStringLiteral(": ") +
               PurifierValueProvider::toggleValueLabel(isOn(value), value, symbol).text;
    }
    // Nothing is put between label and reading, and the open button, which has no reading, shows
    // only its label.
    return title + reading(value).value_or(QString());
}

std::optional<QString> ControlDescription::reading(const PurifierValue& value) const {
    // Chosen by kind, not by action, because both reading buttons share openNimbral and their
    // action cannot tell them apart.
    if (kind == QLatin1String(control_kinds::kPm25)) {
        return value.pm25;
    }
    if (kind == QLatin1String(control_kinds::kHumidity)) {
        return value.humidity;
    }
    return std::nullopt;
}

} // namespace nimbral
