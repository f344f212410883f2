/*
 * Subscribes a bus connection to the controls interface's Reload signal at the app's object path
 * from any sender, appending each signal's kinds in arrival order. waitFor() spins the event loop
 * so queued signals get delivered.
 */
#include "tests/controls/reload_listener.h"

#include "controls/desktop_names.h"

#include <QTest>

#include <utility>

namespace nimbral::test {

ReloadListener::ReloadListener(QDBusConnection bus) : bus_(std::move(bus)) {
    // QtDBus delivers bus signals only to a slot named by its signature.
    listening_ =
        bus_.connect(QString(), QLatin1String(kAppObjectPath), desktop::controlsInterface(),
                     QLatin1String(desktop::kReloadSignal), this, SLOT(onReload(QStringList)));
}

ReloadListener::~ReloadListener() {
    if (listening_) {
        bus_.disconnect(QString(), QLatin1String(kAppObjectPath), desktop::controlsInterface(),
                        QLatin1String(desktop::kReloadSignal), this, SLOT(onReload(QStringList)));
    }
}

bool ReloadListener::waitFor(qsizetype count, int timeoutMs) {
    return QTest::qWaitFor([&] { return received_.size() >= count; }, timeoutMs);
}

void ReloadListener::onReload(const QStringList& kinds) {
    received_.append(kinds);
}

} // namespace nimbral::test
