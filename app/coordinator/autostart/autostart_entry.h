#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace nimbral {

// A change of the login item that did not happen; what() says why, for the log.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The app's login item: an XDG autostart entry, "fr.tessory.nimbral.desktop" in the
// user's autostart folder, that the desktop session starts at login. Its Exec line names
// the running program by absolute path, so a copy of Nimbral elsewhere on disk does not
// count as registered. There is no approval step on Linux: an entry is enabled or not.
//
// Main thread; every call reads or writes the file anew, nothing is cached.
class AutostartEntry {
public:
    // The entry for the running program (QCoreApplication::applicationFilePath()).
    AutostartEntry();
    // The entry for another program path (tests).
    explicit AutostartEntry(QString program);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset, empty
    // or not an absolute path (as the XDG base directory rules ask).
    static QString folder();
    QString filePath() const;
    const QString& program() const { return program_; }

    // True when the entry exists, its Exec line starts this program, and neither
    // "Hidden=true" nor "X-GNOME-Autostart-enabled=false" switches it off. An unreadable or
    // malformed entry is not enabled.
    bool enabled() const;

    // Writes the entry (atomically, creating the folder) or removes it; removing an entry
    // that does not exist succeeds. Throws AutostartError when the change cannot be made,
    // leaving no partial file behind.
    void setRegistered(bool on) const;

    // The entry's whole text for a program, or nothing when the path cannot be written
    // into an entry that a desktop session would run: not absolute, a control character,
    // or "%" (which sessions read as a field code).
    static std::optional<QByteArray> entryText(const QString& program);

    // The program an Exec value starts: its first argument after the desktop-entry
    // unescaping, or nothing when the value is malformed.
    static std::optional<QString> execProgram(const QString& value);

private:
    QString program_;
};

} // namespace nimbral
