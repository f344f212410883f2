#pragma once

#include "app/coordinator/updates/update_check.h"
#include "auth/https_transport.h"
#include "core/util/task_scheduler.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace nimbral {

// Looks for a newer release. Linux apps are updated by the system's package manager, so
// nothing is ever downloaded or run: a small JSON feed, {"version": "1.4.0", "url":
// "https://…"}, names the newest release and its page, which the user may open. A build
// without a feed address (as distributions ship it) only says so.
//
// Automatic checks, off by default and unavailable without a feed, look at start-up and
// every 24 hours, and report only a newer version, at most once per run.
//
// Main thread only.
class NimbralUpdates {
public:
    struct Options {
        QUrl feed;              // empty: no feed
        QString currentVersion; // this copy's version, "1.2.3"
        HttpsOptions https;     // trust and limits; the body cap is set to kMaxFeedBytes
        QString settingsFile;   // empty: the app's own settings
    };

    static constexpr qint64 kMaxFeedBytes = 64 * 1024;
    static constexpr double kAutomaticInterval = 24 * 60 * 60;
    static constexpr const char* kAutomaticKey = "automaticUpdateChecks";

    // The build's feed (NIMBRAL_UPDATE_FEED_URL) and version.
    static Options buildOptions();

    explicit NimbralUpdates(Options options = buildOptions(),
                            TaskScheduler& scheduler = TaskScheduler::main());
    ~NimbralUpdates();
    NimbralUpdates(const NimbralUpdates&) = delete;
    NimbralUpdates& operator=(const NimbralUpdates&) = delete;

    bool hasFeed() const { return options_.feed.isValid() && !options_.feed.isEmpty(); }
    const QString& currentVersion() const { return options_.currentVersion; }

    // One look at the feed; `done` runs once, later, on the main thread.
    void check(std::function<void(UpdateCheck)> done);

    // The stored choice; always false without a feed.
    bool automaticChecks() const;
    // Stores the choice and starts (a check now, then every 24 hours) or stops the checks.
    // Without a feed nothing is stored or started.
    void setAutomaticChecks(bool enabled);
    // Starts the automatic checks when they are on (at start-up).
    void start();

    // The outcome that the feed's answer (or its failure) gives, for this copy's version
    // `current`.
    static UpdateCheck readFeed(const AccountResult<HttpResponse>& answer, const QString& current);

    // Told of a newer version found by an automatic check, once per run.
    std::function<void(const UpdateCheck&)> onNewerVersion = [](const UpdateCheck&) {
    };

private:
    void automaticCheck();
    void stopAutomatic();

    Options options_;
    TaskScheduler& scheduler_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<HttpsTransport> transport_;
    TaskScheduler::TaskId next_ = 0;
    bool running_ = false;
    bool offered_ = false;
    // Replies of checks still in flight hold this weakly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nimbral
