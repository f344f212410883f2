#pragma once

#include <QString>

// Every sentence the quick controls and their intents show, in one place.
namespace nimbral::controls_texts {

// One of the texts below (or a kind name) as the string the controls show.
inline QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Values of the purifier controls.
inline constexpr char kChooseAPurifier[] = "Choose a purifier";
inline constexpr char kOpenNimbral[] = "Open Nimbral";
inline constexpr char kUnavailable[] = "Unavailable";
inline constexpr char kNoReading[] = "\u2014"; // em dash
inline constexpr char kOn[] = "On";
inline constexpr char kOff[] = "Off";
inline constexpr char kParticlesUnit[] = "\u00b5g/m\u00b3";
inline constexpr char kHumidityUnit[] = "%";

// The controls' gallery texts.
inline constexpr char kPowerName[] = "Purifier Power";
inline constexpr char kPowerDescription[] =
    "Turn a paired purifier on or off while Nimbral is running.";
inline constexpr char kAutoName[] = "Purifier Auto Mode";
inline constexpr char kAutoDescription[] = "Let your purifier adjust airflow automatically.";
inline constexpr char kParticlesName[] = "PM2.5 Reading";
inline constexpr char kParticlesDescription[] =
    "See reported fine particles. Open Nimbral for details.";
inline constexpr char kHumidityName[] = "Humidity Reading";
inline constexpr char kHumidityDescription[] = "See reported humidity. Open Nimbral for details.";
inline constexpr char kOpenName[] = "Open Nimbral";
inline constexpr char kOpenDescription[] =
    "Open Nimbral to pair a purifier or restore local control.";

// Toggle titles and button labels.
inline constexpr char kPowerTitle[] = "Power";
inline constexpr char kAutoTitle[] = "Auto";
inline constexpr char kParticlesLabel[] = "PM2.5: ";
inline constexpr char kHumidityLabel[] = "Humidity: ";

// Entity and intents.
inline constexpr char kPurifierType[] = "Purifier";
inline constexpr char kUnnamedPurifier[] = "Purifier";
inline constexpr char kPurifierParameter[] = "Purifier";
inline constexpr char kOpenNimbralTitle[] = "Open Nimbral";
inline constexpr char kConfigurationTitle[] = "Choose a purifier";
inline constexpr char kSetPowerTitle[] = "Set purifier power";
inline constexpr char kSetPowerValue[] = "Power";
inline constexpr char kSetAutoTitle[] = "Set purifier auto mode";
inline constexpr char kSetAutoValue[] = "Auto mode";

// Errors of the set intents, domain "Nimbral".
inline constexpr char kErrorDomain[] = "Nimbral";
inline constexpr char kNoPurifierConfigured[] =
    "Choose a purifier in this control's configuration.";
inline constexpr char kAppNotReachable[] =
    "Open Nimbral on this computer to use purifier controls.";
inline constexpr char kChangeNotConfirmed[] =
    "The purifier did not confirm this change. Open Nimbral to check its connection.";

// Opening the app.
inline constexpr char kOpenFailed[] = "Nimbral could not be opened: ";

} // namespace nimbral::controls_texts
