#pragma once

#include <QByteArray>
#include <QString>

namespace nimbral {

// Where the bridge between the app and its companions lives: one per-user folder that all
// three programs reach, holding the socket "nimbral.sock" and the server's lock file beside
// it. The folder is $XDG_RUNTIME_DIR/K7VW2M4PXR.nimbral. MCP clients often start their
// servers with a cleared environment, so without XDG_RUNTIME_DIR the login manager's
// /run/user/<uid> serves instead, but only when it is really this user's private folder.
class BridgeLocation {
public:
    // The identifier of the program group, also the container folder's name.
    static QString group();

    // Throws ControlException(ControlError::appUnavailable) when no folder can be determined.
    static QString containerPath();
    // containerPath() + "/nimbral.sock"; throws likewise.
    static QString socketPath();
    // The server's lock file for a socket path: the path followed by ".lock".
    static QString lockPath(const QString& socketPath);

    // containerPath() with its two inputs made explicit: the value of XDG_RUNTIME_DIR
    // (empty when unset) and the user's runtime folder to fall back on.
    static QString containerPathFrom(const QByteArray& runtimeDirectory,
                                     const QString& userRuntimeDirectory);
};

} // namespace nimbral
