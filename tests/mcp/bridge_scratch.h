#pragma once

#include "tests/support/scratch_dir.h"

#include <QProcessEnvironment>
#include <QString>

namespace nimbral::test {

// A runtime folder of one test, set as this process's XDG_RUNTIME_DIR, with the app-group
// container made the way the app makes it, so that the bridge socket of this test is
// where the bridge client looks for it.
class BridgeScratch {
public:
    BridgeScratch();
    QString runtimeDir() const { return runtime_; }
    QString socketPath() const { return socket_; }
    // The environment for a child process that finds the same socket.
    QProcessEnvironment environment() const;

private:
    ScratchDir scratch_;
    QString runtime_;
    QString socket_;
};

} // namespace nimbral::test
