/*
 * Turns the outcome of one update check into the sentence its dialog shows, and gives the fixed
 * title of the button that opens a newer release's page.
 */
#include "app/coordinator/updates/update_check.h"

namespace nimbral {

QString UpdateCheck::text(const QString& current) const {
    switch (kind) {
    case Kind::newer:
        return QStringLiteral("Nimbral %1 is available. You have %2.").arg(version, current);
    case Kind::upToDate:
        return QStringLiteral("Nimbral %1 is up to date.").arg(current);
    case Kind::failed:
        return QStringLiteral(
            "Could not check for updates. Check your internet connection and try again.");
    case Kind::noFeed:
        break;
    }
    // Only noFeed reaches this line, by breaking out of the switch; fromUtf8 keeps the curly
    // apostrophe intact.
    return QString::fromUtf8("This copy of Nimbral is updated by your system’s package manager.");
}

QString UpdateCheck::openReleasePageTitle() {
    return QStringLiteral("Open Release Page");
}

} // namespace nimbral
