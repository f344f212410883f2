#pragma once

#include "controls/nimbral_controls.h"
#include "controls/purifier_value_provider.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace nimbral {

// Keeps one control's line current on a panel: prints it at start, then reads it again
// when the app or a set command reloads the control's kind, when the app's bus name
// changes owner (the app started or quit) and every interval, and prints only a line that
// differs from the last one. One read is in flight at a time; reasons to read that arrive
// meanwhile make exactly one more read after it.
class ControlWatch : public QObject {
    Q_OBJECT
public:
    // Takes each finished line; false when nobody reads any more.
    using Printer = std::function<bool(const QByteArray&)>;

    ControlWatch(const ControlDescription& control, std::optional<QString> serial, bool json,
                 int intervalSeconds, Printer printer, QObject* parent = nullptr);

    // Listens on the bus (a watch without one still reads on its interval) and reads once.
    void start(const QDBusConnection& bus);

    // Asks for a read: now, or after the one in flight.
    void requestRead();

    int readsStarted() const { return readsStarted_; }

signals:
    // The printer reported that the output is gone.
    void outputClosed();

public slots:
    // The controls' Reload signal; QtDBus delivers it by this slot's name.
    void onReload(const QStringList& kinds);

private:
    void startRead();
    void finishRead(const QByteArray& line);

    const ControlDescription& control_;
    std::optional<QString> serial_;
    bool json_;
    Printer printer_;
    PurifierValueProvider provider_;
    QTimer timer_;
    bool inFlight_ = false;
    bool pending_ = false;
    int readsStarted_ = 0;
    std::optional<QByteArray> lastLine_;
};

} // namespace nimbral
