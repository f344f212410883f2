/*
 * Makes each test's temporary folder from a "case-XXXXXX" template under NIMBRAL_TEST_SCRATCH when
 * that is set, otherwise under the system's temporary folder.
 */
#include "tests/support/scratch_dir.h"

#include <QDir>

#include <cstdlib>

namespace nimbral::test {
namespace {

QString scratchTemplate() {
    const char* root = std::getenv("NIMBRAL_TEST_SCRATCH");
    const QString base = root ? QString::fromLocal8Bit(root) : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("case-XXXXXX"));
}

} // namespace

ScratchDir::ScratchDir() : dir_(scratchTemplate()) {}

} // namespace nimbral::test
