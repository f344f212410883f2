#include "app/install/app_icon.h"

#include <QString>

namespace nimbral {

QIcon appIcon() {
    QIcon bundled;
    for (const int size : {48, 64, 128, 256}) {
        bundled.addFile(QStringLiteral(":/icons/fr.tessory.nimbral-%1.png").arg(size),
                        QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(kAppId), bundled);
}

} // namespace nimbral
