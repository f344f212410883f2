#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace nimbral {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event loop, so that a logout, a
// Ctrl+C or a service manager stops the app through its orderly quit: the handler only
// writes the signal number to a pipe, whose other end the main thread watches.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one instance per process.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace nimbral
