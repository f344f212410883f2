#include "controls/app_opener.h"

#include "controls/controls_texts.h"
#include "controls/desktop_names.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace nimbral {
namespace {

constexpr char kProgramName[] = "nimbral";

// The bus has neither the name nor a service file that provides it.
bool nobodyProvides(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

AppOpener::AppOpener(const QDBusConnection& bus, QString programDirectory,
                     QProcessEnvironment environment)
    : bus_(bus), programDirectory_(std::move(programDirectory)),
      environment_(std::move(environment)) {}

QVariantMap AppOpener::platformData(const QProcessEnvironment& environment) {
    QVariantMap data;
    const QString token = environment.value(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (!token.isEmpty()) {
        data.insert(QStringLiteral("activation-token"), token);
    }
    const QString startupId = environment.value(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (!startupId.isEmpty()) {
        data.insert(QStringLiteral("desktop-startup-id"), startupId);
    }
    return data;
}

std::optional<QString> AppOpener::open() const {
    QString failure;
    if (bus_.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(kAppId), QLatin1String(kAppObjectPath),
            QLatin1String(desktop::kApplicationInterface), QLatin1String(desktop::kActivateMethod));
        call << platformData(environment_);
        const QDBusMessage reply = bus_.call(call);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return std::nullopt;
        }
        failure = reply.errorMessage();
        // Any other error means the app is there or was started and failed: starting a
        // second copy by hand would not help.
        if (!nobodyProvides(reply.errorName())) {
            return QString::fromUtf8(controls_texts::kOpenFailed) + failure;
        }
    } else {
        failure = bus_.lastError().message();
    }
    if (startProgram()) {
        return std::nullopt;
    }
    return QString::fromUtf8(controls_texts::kOpenFailed) + failure;
}

bool AppOpener::startProgram() const {
    // Beside this program first, as the programs are built and installed side by side.
    QString program = QDir(programDirectory_).filePath(QLatin1String(kProgramName));
    const QFileInfo beside(program);
    if (programDirectory_.isEmpty() || !beside.isFile() || !beside.isExecutable()) {
        const QString path = environment_.value(QStringLiteral("PATH"));
        program = QStandardPaths::findExecutable(QLatin1String(kProgramName),
                                                 path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
        if (program.isEmpty()) {
            return false;
        }
    }
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment_);
    // The app outlives this command; it must not hold a panel's pipe open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace nimbral
