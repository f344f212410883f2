/*
 * Checks how BridgeLocation chooses the folder for the bridge socket: an absolute runtime folder
 * is used directly, and otherwise the fallback is accepted only when it is a private directory of
 * this user. containerOrNothing turns the appUnavailable refusal into nullopt, so each fallback
 * case is a single expectation. The first test also sets XDG_RUNTIME_DIR to check the socket and
 * lock paths built inside that folder.
 */
#include "ipc/bridge_location.h"

#include "core/model/control_error.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

// A ControlException must carry appUnavailable; any other exception type is not caught here and
// fails the test.
std::optional<QString> containerOrNothing(const QByteArray& runtime, const QString& fallback) {
    try {
        return BridgeLocation::containerPathFrom(runtime, fallback);
    } catch (const ControlException& e) {
        EXPECT_EQ(e.error(), ControlError::appUnavailable);
        return std::nullopt;
    }
}

TEST(BridgeLocation, UsesTheRuntimeFolderOfTheSession) {
    EXPECT_EQ(BridgeLocation::containerPathFrom("/run/user/1000", QStringLiteral("/nowhere")),
              QStringLiteral("/run/user/1000/K7VW2M4PXR.nimbral"));
    // A trailing slash on the runtime folder gives no doubled separator.
    EXPECT_EQ(BridgeLocation::containerPathFrom("/tmp/rt/", QStringLiteral("/nowhere")),
              QStringLiteral("/tmp/rt/K7VW2M4PXR.nimbral"));

    // qputenv changes this process's environment, so later tests in the same binary see this
    // value.
    qputenv("XDG_RUNTIME_DIR", "/tmp/session-runtime");
    EXPECT_EQ(BridgeLocation::socketPath(),
              QStringLiteral("/tmp/session-runtime/K7VW2M4PXR.nimbral/nimbral.sock"));
    EXPECT_EQ(BridgeLocation::lockPath(BridgeLocation::socketPath()),
              QStringLiteral("/tmp/session-runtime/K7VW2M4PXR.nimbral/nimbral.sock.lock"));
}

// Without XDG_RUNTIME_DIR the user's runtime folder is used only when it is a private
// directory of this user; anything else would put the socket where others can reach it.
TEST(BridgeLocation, FallsBackOnlyToAPrivateFolderOfThisUser) {
    test::ScratchDir scratch;
    const QString privateDir = scratch.file(QStringLiteral("private"));
    const QString openDir = scratch.file(QStringLiteral("open"));
    const QString foreignDir = scratch.file(QStringLiteral("foreign"));
    const QString link = scratch.file(QStringLiteral("link"));
    const QString file = scratch.file(QStringLiteral("file"));
    for (const QString& dir : {privateDir, openDir, foreignDir}) {
        // All three directories start at 0700; openDir is then widened to 0755, and foreignDir is
        // given to another uid when running as root.
        ASSERT_EQ(::mkdir(QFile::encodeName(dir).constData(), 0700), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(openDir).constData(), 0755), 0);
    // The link points at the private directory, so its refusal below comes from being a link and
    // not from its target.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(privateDir).constData(), QFile::encodeName(link).constData()),
        0);
    QFile regular(file);
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    // The regular file gets private mode bits, so its refusal can only come from it not being a
    // directory.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0700), 0);
    // Only root can chown to another uid, so without root the foreign case is skipped.
    const bool canChown = ::getuid() == 0;
    if (canChown) {
        ASSERT_EQ(::chown(QFile::encodeName(foreignDir).constData(), 65534, 65534), 0);
    }

    // An empty runtime value falls back to the given folder.
    EXPECT_EQ(containerOrNothing("", privateDir), privateDir + "/K7VW2M4PXR.nimbral");
    // A relative XDG_RUNTIME_DIR is invalid and counts as unset.
    EXPECT_EQ(containerOrNothing("relative/dir", privateDir), privateDir + "/K7VW2M4PXR.nimbral");
    EXPECT_EQ(containerOrNothing("", openDir), std::nullopt);
    EXPECT_EQ(containerOrNothing("", link), std::nullopt);
    EXPECT_EQ(containerOrNothing("", file), std::nullopt);
    // A folder that does not exist is refused as well.
    EXPECT_EQ(containerOrNothing("", scratch.file(QStringLiteral("missing"))), std::nullopt);
    if (canChown) {
        EXPECT_EQ(containerOrNothing("", foreignDir), std::nullopt);
    }
}

} // namespace
} // namespace nimbral
