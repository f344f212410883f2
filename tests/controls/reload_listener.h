#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

namespace nimbral::test {

// Records every Reload signal of the controls interface that reaches a bus connection,
// from any sender, as a panel host hears them.
class ReloadListener : public QObject {
    Q_OBJECT
public:
    explicit ReloadListener(QDBusConnection bus);
    ~ReloadListener() override;

    bool listening() const { return listening_; }
    const QList<QStringList>& received() const { return received_; }
    // Runs the event loop until `count` signals have arrived.
    bool waitFor(qsizetype count, int timeoutMs = 10000);

public slots:
    void onReload(const QStringList& kinds);

private:
    QDBusConnection bus_;
    bool listening_ = false;
    QList<QStringList> received_;
};

} // namespace nimbral::test
