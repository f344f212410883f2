#include "tests/app/dashboard/frame_screenshots.h"

#include <QDir>
#include <QWidget>

namespace nimbral::test {

void saveScreenshot(QWidget& widget, const QString& name) {
    QString dir = qEnvironmentVariable("NIMBRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace nimbral::test
