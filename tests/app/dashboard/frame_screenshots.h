#pragma once

#include <QString>

class QWidget;

namespace nimbral::test {

// Saves a widget's picture as <name>.png into $NIMBRAL_SCREENSHOT_DIR when that is set, so
// that a developer can look at what a gui test built; does nothing otherwise.
void saveScreenshot(QWidget& widget, const QString& name);
// That folder, or empty when pictures are not wanted.
QString screenshotFolder();

} // namespace nimbral::test
