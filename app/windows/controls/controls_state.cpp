/*
 * Turns the selected purifier's reported state in DashboardModel into the enabled flags, captions
 * and hints that the status and controls cards show. A switch key counts by whether its reported
 * string is in one of two fixed lists. Angles go through whole-number parsing, and the timer goes
 * through the snapshot's timerMinutes. Every function reads the model afresh and keeps no state of
 * its own, so a card may call them in any order on each refresh.
 */
#include "app/windows/controls/controls_state.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/controls/controls_card_texts.h"
#include "core/util/numbers.h"

#include <cstdint>
#include <optional>

namespace nimbral::controls_state {

namespace texts = controls_card_texts;

namespace {

// Gives the state value under key as a whole number. It gives nothing when there is no snapshot,
// the key is absent, or parseWholeInteger rejects the text.
std::optional<std::int64_t> reportedWhole(const DashboardModel& model, const QString& key) {
    const std::optional<DeviceSnapshot>& snapshot = model.snapshot();
    if (!snapshot) {
        return std::nullopt;
    }
    const auto it = snapshot->state.constFind(key);
    if (it == snapshot->state.cend()) {
        return std::nullopt;
    }
    return parseWholeInteger(*it);
}

// high − low of two 64-bit values always fits in a sign and an unsigned 64-bit magnitude.
QString difference(std::int64_t low, std::int64_t high) {
    // Casting keeps the bit pattern, and unsigned subtraction wraps modulo 2^64, so the larger
    // minus the smaller is the true gap. Low −10 and high 20 give 30. The full span from the least
    // to the greatest int64 gives 2^64 − 1, which only the unsigned type can hold.
    const auto ulow = static_cast<std::uint64_t>(low);
    const auto uhigh = static_cast<std::uint64_t>(high);
    if (high >= low) {
        return QString::number(uhigh - ulow);
    }
    // When high is below low, the gap is taken the other way and the sign is added by hand: low
    // 300 and high 60 give "-240".
    return u'-' + QString::number(ulow - uhigh);
}

} // namespace

// A static local is built once on first call, and the same list is returned by reference after
// that.
const QStringList& supportedSwitchValues() {
    static const QStringList values{QStringLiteral("ON"), QStringLiteral("OFF"),
                                    QStringLiteral("OION"), QStringLiteral("OIOF")};
    return values;
}

const QStringList& onSwitchValues() {
    static const QStringList values{QStringLiteral("ON"), QStringLiteral("OION")};
    return values;
}

bool stateIs(const DashboardModel& model, const QString& key, const QStringList& values) {
    const std::optional<DeviceSnapshot>& snapshot = model.snapshot();
    const QString value = snapshot ? snapshot->state.value(key) : QString();
    return values.contains(value);
}

bool supported(const DashboardModel& model, const QString& key) {
    return stateIs(model, key, supportedSwitchValues());
}

bool isOn(const DashboardModel& model, const QString& key) {
    return stateIs(model, key, onSwitchValues());
}

bool switchEnabled(const DashboardModel& model, const QString& key) {
    return model.controlsReady() && supported(model, key) && !model.busy();
}

bool speedEnabled(const DashboardModel& model) {
    return model.controlsReady() && !model.busy();
}

bool rangeEnabled(const DashboardModel& model) {
    // Both osal and osau must parse as whole numbers, the same test rangeText uses before it shows
    // a range.
    return speedEnabled(model) && reportedWhole(model, QStringLiteral("osal")) &&
           reportedWhole(model, QStringLiteral("osau"));
}

bool timerEnabled(const DashboardModel& model) {
    const std::optional<DeviceSnapshot>& snapshot = model.snapshot();
    const QString key = QStringLiteral("sltm");
    return speedEnabled(model) &&
           (snapshot->state.contains(key) || snapshot->sensors.contains(key));
}

QString controlHint(const DashboardModel& model, const QString& key) {
    if (!model.controlsReady()) {
        return texts::hintReconnect();
    }
    if (model.busy()) {
        return texts::hintWait();
    }
    return supported(model, key) ? texts::hintSend() : texts::hintUnsupported();
}

QString tileWord(const DashboardModel& model, const QString& key) {
    if (!model.controlsReady() || !supported(model, key)) {
        return texts::noValue();
    }
    return isOn(model, key) ? texts::on() : texts::off();
}

QString rangeText(const DashboardModel& model) {
    const std::optional<std::int64_t> low = reportedWhole(model, QStringLiteral("osal"));
    const std::optional<std::int64_t> high = reportedWhole(model, QStringLiteral("osau"));
    if (!model.controlsReady() || !low || !high) {
        return texts::rangeUnavailable();
    }
    // Equal angles mean no sweep: 90 and 90 give "Fixed direction: 90°" rather than a zero-degree
    // sweep.
    if (*low == *high) {
        return texts::fixedDirection() + QString::number(*low) + u'°';
    }
    // Built in pieces: 45 and 315 give "45° → 315° · 270° sweep".
    return QString::number(*low) + QStringLiteral("° → ") + QString::number(*high) +
           QStringLiteral("° · ") + difference(*low, *high) + QStringLiteral("° sweep");
}

QString timerText(const DashboardModel& model) {
    const std::optional<DeviceSnapshot>& snapshot = model.snapshot();
    const std::optional<std::int64_t> minutes = snapshot ? snapshot->timerMinutes() : std::nullopt;
    if (!minutes) {
        return texts::unavailable();
    }
    // A reported zero means the timer is off. Any other count is shown as a number of minutes.
    if (*minutes == 0) {
        return texts::timerOff();
    }
    return QString::number(*minutes) + texts::minutesRemaining();
}

QString cardHint(const DashboardModel& model) {
    if (!model.controlsReady()) {
        return texts::cardHintReconnect();
    }
    if (model.busy()) {
        return texts::cardHintBusy();
    }
    return texts::cardHintReady();
}

QString statusWord(const DashboardModel& model) {
    if (!model.controlsReady()) {
        return texts::unavailable();
    }
    // Only a power value equal to true reads "Purifying"; anything else gives "Standby". The
    // caption below tests autoMode the same way.
    return model.snapshot()->power() == true ? texts::purifying() : texts::standby();
}

QString statusCaption(const DashboardModel& model) {
    if (!model.controlsReady()) {
        return texts::reconnectLive();
    }
    return model.snapshot()->autoMode() == true ? texts::automaticAirflow()
                                                : texts::manualAirflow();
}

} // namespace nimbral::controls_state
