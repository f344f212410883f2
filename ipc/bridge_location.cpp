#include "ipc/bridge_location.h"

#include "core/model/control_error.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

// The fallback is trusted only when it is what a login manager creates: a real directory
// (not a link to elsewhere) owned by this user and closed to everybody else.
bool isPrivateDirectory(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

} // namespace

QString BridgeLocation::group() {
    return QStringLiteral("K7VW2M4PXR.nimbral");
}

QString BridgeLocation::containerPathFrom(const QByteArray& runtimeDirectory,
                                          const QString& userRuntimeDirectory) {
    // A relative XDG_RUNTIME_DIR is invalid and must be ignored: it would name a different
    // folder for each program's working directory.
    const QString runtime = QFile::decodeName(runtimeDirectory);
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        return QDir::cleanPath(runtime + QLatin1Char('/') + group());
    }
    if (isPrivateDirectory(userRuntimeDirectory)) {
        return QDir::cleanPath(userRuntimeDirectory + QLatin1Char('/') + group());
    }
    throw ControlException(ControlError::appUnavailable);
}

QString BridgeLocation::containerPath() {
    return containerPathFrom(qgetenv("XDG_RUNTIME_DIR"),
                             QStringLiteral("/run/user/%1").arg(::getuid()));
}

QString BridgeLocation::socketPath() {
    return containerPath() + QStringLiteral("/nimbral.sock");
}

QString BridgeLocation::lockPath(const QString& socketPath) {
    return socketPath + QStringLiteral(".lock");
}

} // namespace nimbral
