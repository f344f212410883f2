/*
 * Checks a release feed once or on a timer. check() sends a GET through a transport made on first
 * use and turns the answer into an UpdateCheck with readFeed(). Automatic checks chain through the
 * scheduler, each scheduling the next before it looks, and only the first newer version reaches
 * onNewerVersion. The automatic choice lives in QSettings as the text "true" or "false".
 */
#include "app/coordinator/updates/nimbral_updates.h"

#include "app/coordinator/coordinator_log.h"
#include "core/util/json_fields.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#ifndef NIMBRAL_UPDATE_FEED_URL
// An empty address gives an empty QUrl, so hasFeed() is false and every check answers noFeed.
#define NIMBRAL_UPDATE_FEED_URL ""
#endif
#ifndef NIMBRAL_VERSION
#define NIMBRAL_VERSION "0.0.0"
#endif

namespace nimbral {
namespace {

// "1", "1.4", "1.4.0", "1.4.0.2": up to four numbers of at most nine digits each, so that
// every one fits an int and a feed cannot make the comparison overflow.
std::optional<QList<int>> parseVersion(const QString& text) {
    // Nine digits stay below the int limit (999999999 against 2147483647), so toInt() never fails
    // on a matched part.
    static const QRegularExpression shape(QStringLiteral(R"(^\d{1,9}(\.\d{1,9}){0,3}$)"));
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    QList<int> parts;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        parts.append(part.toInt());
    }
    // Padding to four numbers lets versions compare in list order: "1.4" becomes 1,4,0,0 and
    // equals "1.4.0", while "1.10" (1,10,0,0) ranks above "1.9" (1,9,0,0).
    while (parts.size() < 4) {
        parts.append(0);
    }
    return parts;
}

UpdateCheck failed() {
    return UpdateCheck{UpdateCheck::Kind::failed, {}, {}};
}

} // namespace

// The feed's answer as a check result. Anything unexpected is a failed check: the feed
// is outside input, and only an https page is ever offered to open.
UpdateCheck NimbralUpdates::readFeed(const AccountResult<HttpResponse>& result,
                                     const QString& current) {
    if (!result.ok()) {
        qCInfo(lcUpdates) << "release feed not reached";
        return failed();
    }
    const HttpResponse& response = result.value();
    // Any status but 200 fails the check, as does a body flagged as over the cap.
    if (response.status != 200 || response.bodyTooLarge) {
        qCInfo(lcUpdates) << "release feed answered" << response.status
                          << (response.bodyTooLarge ? "with a body over the cap" : "");
        return failed();
    }
    QString version;
    QUrl page;
    try {
        const QJsonObject feed = json::parseObject(response.body);
        version = json::requireString(feed, "version");
        page = QUrl(json::requireString(feed, "url"), QUrl::StrictMode);
    } catch (const JsonDecodeError& e) {
        qCInfo(lcUpdates).noquote() << "release feed unreadable:" << e.message();
        return failed();
    }
    const std::optional<QList<int>> offered = parseVersion(version);
    // If this copy's own version is unreadable, the check fails too, since there is nothing to
    // compare with.
    const std::optional<QList<int>> mine = parseVersion(current);
    if (!offered || !mine || !page.isValid() || page.scheme() != QLatin1String("https") ||
        page.host().isEmpty()) {
        qCInfo(lcUpdates) << "release feed names no usable version or https page";
        return failed();
    }
    // An offer that is older or equal counts as up to date, and its page is left out.
    if (*offered > *mine) {
        return UpdateCheck{UpdateCheck::Kind::newer, version, page};
    }
    return UpdateCheck{UpdateCheck::Kind::upToDate, version, {}};
}

NimbralUpdates::Options NimbralUpdates::buildOptions() {
    Options options;
    options.feed = QUrl(QString::fromUtf8(NIMBRAL_UPDATE_FEED_URL), QUrl::StrictMode);
    options.currentVersion = QString::fromUtf8(NIMBRAL_VERSION);
    return options;
}

NimbralUpdates::NimbralUpdates(Options options, TaskScheduler& scheduler)
    : options_(std::move(options)), scheduler_(scheduler),
      settings_(options_.settingsFile.isEmpty()
                    ? std::make_unique<QSettings>()
                    : std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat)) {
    // The cap is set here whatever the caller passed, so the caller's value never applies.
    options_.https.maxBodyBytes = kMaxFeedBytes;
    // A feed that is not https is cleared, which makes hasFeed() false and turns off automatic
    // checks with it.
    if (hasFeed() && options_.feed.scheme() != QLatin1String("https")) {
        qCWarning(lcUpdates) << "the release feed must be an https address; update checks are off";
        options_.feed = QUrl();
    }
}

NimbralUpdates::~NimbralUpdates() {
    stopAutomatic();
}

void NimbralUpdates::check(std::function<void(UpdateCheck)> done) {
    if (!hasFeed()) {
        // Scheduled with no delay, so done runs later, as check() promises, and not from inside
        // the call.
        scheduler_.schedule(0, [done = std::move(done)] {
            done(UpdateCheck{UpdateCheck::Kind::noFeed, {}, {}});
        });
        return;
    }
    if (!transport_) {
        transport_ = std::make_unique<HttpsTransport>(options_.https);
    }
    HttpRequest request;
    request.method = "GET";
    request.url = options_.feed;
    request.headers = {{"Accept", "application/json"}};
    // The reply captures a copy of the version rather than this, so readFeed needs nothing from
    // this object.
    transport_->perform(
        request, [done = std::move(done), current = options_.currentVersion](
                     AccountResult<HttpResponse> result) { done(readFeed(result, current)); });
}

bool NimbralUpdates::automaticChecks() const {
    if (!hasFeed()) {
        return false;
    }
    const QVariant stored = settings_->value(QLatin1String(kAutomaticKey));
    // Stored as text "true"/"false" in the INI file; anything else counts as off.
    return stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true");
}

void NimbralUpdates::setAutomaticChecks(bool enabled) {
    if (!hasFeed()) {
        return;
    }
    settings_->setValue(QLatin1String(kAutomaticKey),
                        enabled ? QStringLiteral("true") : QStringLiteral("false"));
    // sync() writes the choice at once instead of whenever QSettings next flushes.
    settings_->sync();
    if (enabled) {
        start();
    } else {
        stopAutomatic();
    }
}

void NimbralUpdates::start() {
    // running_ keeps a second start from opening a second chain of checks.
    if (running_ || !automaticChecks()) {
        return;
    }
    running_ = true;
    next_ = scheduler_.schedule(0, [this] { automaticCheck(); });
}

void NimbralUpdates::stopAutomatic() {
    running_ = false;
    if (next_ != 0) {
        scheduler_.cancel(next_);
        next_ = 0;
    }
}

void NimbralUpdates::automaticCheck() {
    // The next check is scheduled before this one looks, so the chain goes on every 24 hours even
    // if this reply never comes.
    next_ = scheduler_.schedule(kAutomaticInterval, [this] { automaticCheck(); });
    check([this, alive = std::weak_ptr<bool>(alive_)](UpdateCheck result) {
        // alive_ dies with this object, so a reply that lands afterwards returns without touching
        // members. offered_ is never cleared, which keeps the offer to one per run, even across
        // turning the checks off and on.
        if (alive.expired() || !running_ || offered_ || result.kind != UpdateCheck::Kind::newer) {
            return;
        }
        offered_ = true;
        // Copied before the call, so a handler that replaces onNewerVersion does not destroy the
        // one that is running.
        const auto offer = onNewerVersion;
        offer(result);
    });
}

} // namespace nimbral
