#pragma once

#include <QString>
#include <QTemporaryDir>

namespace nimbral::test {

// A temporary folder of one test, removed when the test ends. It lives under the test
// run's scratch folder when the test command provides one.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace nimbral::test
