#pragma once

#include <QString>
#include <QUrl>

namespace nimbral {

// The outcome of one look at the release feed, with the sentence that tells it.
struct UpdateCheck {
    enum class Kind {
        newer,    // a newer release exists: `version` and its `releasePage`
        upToDate, // the feed names this version or an older one
        failed,   // the feed could not be fetched or read
        noFeed,   // this build has no feed: the system's package manager updates it
    };
    Kind kind = Kind::failed;
    QString version;  // the feed's version (newer, upToDate)
    QUrl releasePage; // https only, and only for `newer`

    // The dialog's sentence; `current` is this copy's version.
    QString text(const QString& current) const;
    // The button that opens the release page ("Open Release Page"); for `newer` only.
    static QString openReleasePageTitle();
};

} // namespace nimbral
