/*
 * Builds the device list and the dashboard model for the selected purifier. update() rebuilds a
 * sorted, de-duplicated serial list from paired and nearby devices and keeps the previous
 * selection by serial. render() then fills the dashboard from the manager, the selected session
 * and the history store. scheduleUpdate() merges many requests into one queued update(). The
 * selection is an index into serials_ held in picker_, and select() and selectionChanged() bump
 * selectionGeneration_, a counter other code compares to detect a changed selection.
 */
#include "app/controller/controller.h"

#include "app/controller/controller_texts.h"

#include <QHash>

namespace nimbral {

std::optional<QString> Controller::currentSerial() const {
    // picker_ can be empty, or stale after serials_ shrinks; the range check makes any
    // out-of-range index read as no selection.
    if (!picker_ || *picker_ < 0 || *picker_ >= serials_.size()) {
        return std::nullopt;
    }
    return serials_[*picker_];
}

bool Controller::selectedConnected() const {
    std::optional<QString> serial = currentSerial();
    if (!serial) {
        return false;
    }
    std::shared_ptr<DeviceSession> session = manager_.session(*serial);
    // A serial with no session counts as not connected.
    return session && session->snapshot().connected;
}

QList<DeviceSnapshot>
Controller::sessionSnapshots(const std::map<QString, std::shared_ptr<DeviceSession>>& sessions) {
    QList<DeviceSnapshot> snapshots;
    snapshots.reserve(static_cast<qsizetype>(sessions.size()));
    for (const auto& [serial, session] : sessions) {
        snapshots.append(session->snapshot());
    }
    return snapshots;
}

void Controller::scheduleUpdate() {
    // A request made while one is already queued is dropped, so many changes in one event-loop
    // turn give a single update().
    if (updatePending_) {
        return;
    }
    updatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // If update() was called directly in the meantime, it already cleared the flag, and
            // the queued call does nothing.
            if (updatePending_) {
                update();
            }
        },
        Qt::QueuedConnection);
}

void Controller::update() {
    updatePending_ = false;
    std::optional<QString> previous = currentSerial();
    if (!previous) {
        // On the first update there is no current selection, so the serial saved in defaults is
        // tried instead.
        previous = defaults_->selectedSerial();
    }

    QStringList listed;
    for (const PairedDevice& device : manager_.paired()) {
        listed.append(device.serial);
    }
    for (auto it = manager_.discovery().nearby().cbegin();
         it != manager_.discovery().nearby().cend(); ++it) {
        listed.append(it.key());
    }
    // Plain code-unit order, the same in every locale.
    std::sort(listed.begin(), listed.end());
    // std::unique drops only adjacent repeats, which the sort guarantees are together; a serial
    // that is both paired and nearby appears once.
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    serials_ = listed;

    // A selection that moves because its purifier left is no selection change: neither the
    // saved serial nor the generation changes.
    picker_.reset();
    if (!serials_.isEmpty()) {
        // Example: with serials [A, C] and a previous B that is gone, the index is -1 and A is
        // picked; a previous C gives index 1.
        qsizetype index = previous ? serials_.indexOf(*previous) : -1;
        picker_ = index >= 0 ? index : 0;
    }

    render();
}

void Controller::render() {
    const std::optional<QString> serial = currentSerial();
    const PairedDevice* selectedDevice = nullptr;

    // The first entry of a serial paired twice is the purifier.
    QHash<QString, const PairedDevice*> pairedBySerial;
    pairedBySerial.reserve(manager_.paired().size());
    for (const PairedDevice& device : manager_.paired()) {
        // QHash::insert would overwrite, so the contains check is what keeps the first entry.
        if (!pairedBySerial.contains(device.serial)) {
            pairedBySerial.insert(device.serial, &device);
        }
    }
    QList<DeviceEntry> devices;
    devices.reserve(serials_.size());
    for (const QString& listed : serials_) {
        const PairedDevice* paired = pairedBySerial.value(listed, nullptr);
        if (serial && listed == *serial) {
            selectedDevice = paired;
        }
        // A serial with no paired entry comes only from discovery and shows a generic name.
        devices.append({listed, paired ? paired->name : controller_texts::nearbyPurifier()});
    }
    dashboard_.devices = std::move(devices);
    dashboard_.selected = serial.value_or(QString());
    dashboard_.connectionPreference =
        serial ? manager_.preference(*serial) : ConnectionPreference::local;
    dashboard_.remoteAvailable = selectedDevice && selectedDevice->cloud.has_value();

    std::shared_ptr<DeviceSession> session = serial ? manager_.session(*serial) : nullptr;
    dashboard_.snapshot =
        session ? std::optional<DeviceSnapshot>(session->snapshot()) : std::nullopt;
    dashboard_.connecting = session && session->connecting();
    dashboard_.account = accountStatus_;
    // Without a session, the manager's overall status text is shown.
    dashboard_.connection = session ? session->snapshot().status : manager_.statusText();

    // Before the history file is in, a render with no history to show does not wait for it.
    if (!serial) {
        dashboard_.samples = std::vector<AirSample>();
        return;
    }
    // join() runs before samples(), so this read happens after the history file is in.
    history_->join();
    dashboard_.samples = history_->samples(*serial);
}

void Controller::selectionChanged() {
    // Bumped before render, so work started under the old selection sees a different generation.
    ++selectionGeneration_;
    dashboard_.feedback = std::nullopt;
    if (std::optional<QString> serial = currentSerial()) {
        // Saved so that a later first update(), which finds no current selection, can restore it
        // from defaults.
        defaults_->setSelectedSerial(*serial);
    }
    render();
}

void Controller::select(const QString& serial) {
    qsizetype index = serials_.indexOf(serial);
    if (index < 0) {
        return;
    }
    picker_ = index;
    // There is no check that the index changed: picking the serial already selected still bumps
    // the generation and clears feedback.
    dashboard_.feedback = std::nullopt;
    selectionChanged();
}

} // namespace nimbral
