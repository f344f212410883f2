/*
 * Gives each test a private runtime folder with mode 0700 and points this process's
 * XDG_RUNTIME_DIR at it. It then creates the bridge container there and records the socket path.
 */
#include "tests/mcp/bridge_scratch.h"

#include "ipc/bridge_location.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbral::test {

BridgeScratch::BridgeScratch() {
    runtime_ = scratch_.file(QStringLiteral("runtime"));
    EXPECT_TRUE(QDir().mkpath(runtime_));
    ::chmod(runtime_.toLocal8Bit().constData(), 0700);
    // Set before containerPath and socketPath are asked for, so both are looked up after the
    // change.
    qputenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
    const QString container = BridgeLocation::containerPath();
    EXPECT_TRUE(QDir().mkpath(container));
    ::chmod(container.toLocal8Bit().constData(), 0700);
    socket_ = BridgeLocation::socketPath();
}

QProcessEnvironment BridgeScratch::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    return environment;
}

} // namespace nimbral::test
