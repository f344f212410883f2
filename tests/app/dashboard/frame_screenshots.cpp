/*
 * Saves a grab of the widget as a PNG named after the test into the folder an environment variable
 * names, creating that folder first; unset or empty skips saving.
 */
#include "tests/app/dashboard/frame_screenshots.h"

#include <QDir>
#include <QWidget>

namespace nimbral::test {

QString screenshotFolder() {
    return qEnvironmentVariable("NIMBRAL_SCREENSHOT_DIR");
}

void saveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = screenshotFolder();
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace nimbral::test
