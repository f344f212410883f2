#pragma once

#include <QObject>
#include <QString>

namespace nimbral {

class DeviceManager;
class NimbralNotifications;

// Judges the purifiers' readings for alerts as they report: a session's report judges that
// purifier's snapshot, any other notice of the device manager (its 30-second tick among
// them) every session's, so that a reading that stays high is judged again as time goes by.
// Main thread only.
class AlertWatch final : public QObject {
    Q_OBJECT

public:
    // Both must outlive this object.
    AlertWatch(const DeviceManager& manager, NimbralNotifications& notifications,
               QObject* parent = nullptr);

private:
    void judge(const QString& serial);
    void judgeAll();

    const DeviceManager& manager_;
    NimbralNotifications& notifications_;
};

} // namespace nimbral
