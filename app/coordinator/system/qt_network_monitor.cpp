#include "app/coordinator/system/qt_network_monitor.h"

#include "app/coordinator/coordinator_log.h"

#include <QMetaObject>
#include <QNetworkInformation>

namespace nimbral {
namespace {

bool usable(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Disconnected:
        return false;
    }
    return false;
}

} // namespace

QtNetworkMonitor::QtNetworkMonitor() = default;

QtNetworkMonitor::~QtNetworkMonitor() {
    stop();
}

void QtNetworkMonitor::start() {
    if (context_) {
        return;
    }
    context_ = std::make_unique<QObject>();
    // The backend is a plugin that takes a while to find and load, and nothing of the launch
    // waits for it: it is loaded on the event loop, after what the launch put there before.
    QMetaObject::invokeMethod(
        context_.get(), [this] { follow(); }, Qt::QueuedConnection);
}

void QtNetworkMonitor::follow() {
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information &&
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        information = QNetworkInformation::instance();
    }
    if (!information) {
        qCInfo(lcSystem) << "No network information backend; network changes go unnoticed";
        report(true);
        return;
    }
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, context_.get(),
                     [this] { check(); });
    QObject::connect(information, &QNetworkInformation::transportMediumChanged, context_.get(),
                     [this] { check(); });
    satisfied_ = usable(information->reachability());
    medium_ = static_cast<int>(information->transportMedium());
    report(satisfied_);
}

void QtNetworkMonitor::stop() {
    context_.reset();
}

void QtNetworkMonitor::check() {
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        return;
    }
    const bool satisfied = usable(information->reachability());
    const int medium = static_cast<int>(information->transportMedium());
    // Each turn between usable and not, and each move to another medium while usable.
    const bool changed = satisfied != satisfied_ || (satisfied && medium != medium_);
    satisfied_ = satisfied;
    medium_ = medium;
    if (changed) {
        qCInfo(lcSystem) << "Network path" << (satisfied ? "usable" : "unusable");
        report(satisfied);
    }
}

void QtNetworkMonitor::report(bool satisfied) {
    const auto notify = onUpdate;
    notify(satisfied);
}

} // namespace nimbral
