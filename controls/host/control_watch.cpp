#include "controls/host/control_watch.h"

#include "controls/desktop_names.h"
#include "controls/host/controls_output.h"

#include <QDBusServiceWatcher>

#include <thread>
#include <utility>

namespace nimbral {

ControlWatch::ControlWatch(const ControlDescription& control, std::optional<QString> serial,
                           bool json, int intervalSeconds, Printer printer, QObject* parent)
    : QObject(parent), control_(control), serial_(std::move(serial)), json_(json),
      printer_(std::move(printer)) {
    if (intervalSeconds > 0) {
        timer_.setInterval(intervalSeconds * 1000);
        connect(&timer_, &QTimer::timeout, this, &ControlWatch::requestRead);
    }
}

void ControlWatch::start(const QDBusConnection& bus) {
    if (bus.isConnected()) {
        // Any sender counts: only this user can reach the session bus, and a signal only
        // ever makes the line be read again.
        QDBusConnection(bus).connect(
            QString(), QLatin1String(kAppObjectPath), desktop::controlsInterface(),
            QLatin1String(desktop::kReloadSignal), this, SLOT(onReload(QStringList)));
        auto* watcher = new QDBusServiceWatcher(QLatin1String(kAppId), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &ControlWatch::requestRead);
    }
    if (timer_.interval() > 0 && !timer_.isActive()) {
        timer_.start();
    }
    requestRead();
}

void ControlWatch::onReload(const QStringList& kinds) {
    if (kinds.contains(control_.kind)) {
        requestRead();
    }
}

void ControlWatch::requestRead() {
    if (inFlight_) {
        pending_ = true;
        return;
    }
    startRead();
}

void ControlWatch::startRead() {
    inFlight_ = true;
    ++readsStarted_;
    if (!control_.configurable) {
        // The open control shows fixed content; there is nothing to ask the app.
        finishRead(ControlsOutput::valueLine(control_, PurifierValue(), json_));
        return;
    }
    // The bridge call blocks for up to its time-outs, so it runs on a thread of its own and
    // hands the line back to this thread. A watch lives until its process ends, so the
    // thread can always post to it.
    std::thread([this, provider = provider_, control = &control_, serial = serial_, json = json_] {
        const PurifierValue value = serial ? provider.currentValue(*serial)
                                           : provider.currentValue(PurifierConfiguration{});
        const QByteArray line = ControlsOutput::valueLine(*control, value, json);
        QMetaObject::invokeMethod(
            this, [this, line] { finishRead(line); }, Qt::QueuedConnection);
    }).detach();
}

void ControlWatch::finishRead(const QByteArray& line) {
    inFlight_ = false;
    if (line != lastLine_) {
        lastLine_ = line;
        if (!printer_(line)) {
            emit outputClosed();
            return;
        }
    }
    if (pending_) {
        pending_ = false;
        startRead();
    }
}

} // namespace nimbral
