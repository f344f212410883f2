/*
 * Builds the app icon from the theme's icon named by the app id, falling back to PNGs compiled
 * into the app.
 */
#include "app/install/app_icon.h"

#include <QString>

namespace nimbral {

QIcon appIcon() {
    QIcon bundled;
    for (const int size : {48, 64, 128, 256}) {
        bundled.addFile(QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(kAppId)).arg(size),
                        QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(kAppId), bundled);
}

} // namespace nimbral
