#pragma once

#include <QByteArray>
#include <QString>

namespace nimbral::test {

// Whole-file helpers for tests that check what a store left on disk. Failures are
// reported as test failures.
QByteArray fileContent(const QString& path);
void putFileContent(const QString& path, const QByteArray& bytes);
// The permission bits of whatever is at the path, -1 when nothing is.
int fileMode(const QString& path);

} // namespace nimbral::test
