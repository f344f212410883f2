#pragma once

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace nimbral {

// Opens the app the way a launcher does: Activate on its bus name, which brings a running
// app's window forward and lets the bus start a stopped one from its service file. Where
// the bus cannot start it (no bus, or no service file installed), the `nimbral` program
// beside this one or on PATH is started instead, detached and without a shell.
class AppOpener {
public:
    AppOpener(const QDBusConnection& bus, QString programDirectory,
              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // Nothing when the app was asked to show itself or was started; else the sentence that
    // says why it could not be opened.
    std::optional<QString> open() const;

    // Activate's platform data: the launcher's activation token and startup id, so that the
    // compositor lets the window take the focus.
    static QVariantMap platformData(const QProcessEnvironment& environment);

private:
    bool startProgram() const;

    QDBusConnection bus_;
    QString programDirectory_;
    QProcessEnvironment environment_;
};

} // namespace nimbral
