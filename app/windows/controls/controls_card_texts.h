/*
 * Holds the user-visible sentences of the status card, the controls card and the oscillation and
 * sleep-timer editors as inline functions that return QString, so screen code asks for a text by
 * meaning rather than holding literals. Most are whole labels, captions or hints. A few take a
 * number and format it, and some are fragments that controls_state joins with numbers at run time.
 */
#pragma once

#include <QString>

namespace nimbral::controls_card_texts {

// Every sentence of the status and controls cards and of their two editors.

// Status card.
inline QString unavailable() {
    // statusWord shows this when controls are not ready, and timerText shows it when the snapshot
    // reports no timer minutes.
    return QStringLiteral("Unavailable");
}
inline QString purifying() {
    return QStringLiteral("Purifying");
}
inline QString standby() {
    return QStringLiteral("Standby");
}
inline QString reconnectLive() {
    return QStringLiteral("Reconnect to receive live state");
}
inline QString automaticAirflow() {
    return QStringLiteral("Automatically adjusts airflow");
}
inline QString manualAirflow() {
    return QStringLiteral("Manual airflow");
}

// Controls card.
inline QString controlsTitle() {
    return QStringLiteral("Controls");
}
inline QString power() {
    return QStringLiteral("Power");
}
inline QString autoMode() {
    return QStringLiteral("Auto");
}
// The em dash a tile shows when tileWord finds the controls not ready or the key unsupported.
inline QString noValue() {
    return QStringLiteral("—");
}
inline QString on() {
    return QStringLiteral("On");
}
inline QString off() {
    return QStringLiteral("Off");
}
inline QString airflowSpeed() {
    return QStringLiteral("Airflow speed");
}
// Formats the slider's reading: speedValue(7) gives "7 / 10".
inline QString speedValue(int speed) {
    return QStringLiteral("%1 / 10").arg(speed);
}
inline QString speedSliderName() {
    return QStringLiteral("Manual airflow speed");
}
inline QString speedCaption() {
    return QStringLiteral("Selects manual mode and turns power on");
}
inline QString apply() {
    return QStringLiteral("Apply");
}
// The speed's Apply as a screen reader tells it from a preset's Apply.
inline QString applySpeedName() {
    return QStringLiteral("Apply airflow speed");
}
inline QString applySpeedDescription() {
    return QStringLiteral("Sends the speed the slider shows to the purifier");
}
inline QString moreControls() {
    return QStringLiteral("More controls");
}
inline QString nightMode() {
    return QStringLiteral("Night mode");
}
inline QString oscillation() {
    return QStringLiteral("Oscillation");
}
inline QString setRange() {
    return QStringLiteral("Set range…");
}
inline QString sleepTimer() {
    return QStringLiteral("Sleep timer");
}
// Title case for a window's title bar, while sleepTimer is the row's label in sentence case.
inline QString sleepTimerWindowTitle() {
    return QStringLiteral("Sleep Timer");
}
inline QString setTimer() {
    return QStringLiteral("Set…");
}
inline QString forwardAirflow() {
    return QStringLiteral("Forward airflow");
}
inline QString continuousMonitoring() {
    return QStringLiteral("Continuous monitoring");
}
inline QString rangeUnavailable() {
    return QStringLiteral("Range unavailable");
}
// A prefix with its trailing space. rangeText appends the angle and a degree sign, so equal angles
// of 90 read "Fixed direction: 90°".
inline QString fixedDirection() {
    return QStringLiteral("Fixed direction: ");
}
// Kept apart from off() even though the word is the same. This one is the timer row's text when
// timerMinutes reports zero.
inline QString timerOff() {
    return QStringLiteral("Off");
}
// A suffix with its leading space. timerText puts the count before it, so 25 gives "25 min
// remaining".
inline QString minutesRemaining() {
    return QStringLiteral(" min remaining");
}

// The per-control hints, which controlHint picks in this order: not ready, then busy, then
// supported or not.
inline QString hintReconnect() {
    return QStringLiteral("Reconnect to receive fresh device state.");
}
inline QString hintWait() {
    return QStringLiteral("Wait for the current command to finish.");
}
inline QString hintSend() {
    return QStringLiteral("Send a change and wait for device confirmation.");
}
inline QString hintUnsupported() {
    return QStringLiteral("This purifier has not reported support for this control.");
}
// The card-wide hints, which cardHint picks in this order: not ready, then busy, else ready.
inline QString cardHintReconnect() {
    return QStringLiteral("Reconnect and wait for fresh state to enable controls.");
}
inline QString cardHintBusy() {
    return QStringLiteral("Waiting for the purifier to confirm your change.");
}
inline QString cardHintReady() {
    return QStringLiteral("Controls reflect confirmed device state. Unavailable controls are not "
                          "reported by this model.");
}

// Oscillation editor.
inline QString oscillationHeading() {
    return QStringLiteral("Oscillation range");
}
inline QString oscillationWindowTitle() {
    return QStringLiteral("Oscillation Range");
}
inline QString oscillationNote() {
    return QStringLiteral("Aim the airflow relative to the purifier’s base. Choose a sweep or set "
                          "both angles to the same value for a fixed direction.");
}
// startAngle(45) gives "Start: 45°". endAngle formats the same way.
inline QString startAngle(qint64 degrees) {
    return QStringLiteral("Start: %1°").arg(degrees);
}
inline QString endAngle(qint64 degrees) {
    return QStringLiteral("End: %1°").arg(degrees);
}
// What the angle and timer steppers change, for a screen reader.
inline QString startAngleSubject() {
    return QStringLiteral("start angle");
}
inline QString endAngleSubject() {
    return QStringLiteral("end angle");
}
inline QString timerSubject() {
    return QStringLiteral("timer duration");
}
// The label of a sweep-width choice: sweepButton(90) gives "90°".
inline QString sweepButton(qint64 width) {
    return QStringLiteral("%1°").arg(width);
}
inline QString oscillationCaption() {
    return QStringLiteral("Applying a range turns the purifier and oscillation on. The range must "
                          "span at least 30°, or use equal start and end angles.");
}
inline QString cancel() {
    return QStringLiteral("Cancel");
}
inline QString applyRange() {
    return QStringLiteral("Apply range");
}

// Sleep-timer editor.
inline QString timerNote() {
    return QStringLiteral("The purifier turns off when its timer expires. The timer runs on the "
                          "purifier, so Nimbral does not need to stay open.");
}
inline QString duration() {
    return QStringLiteral("Duration");
}
// minutes(30) gives "30 minutes".
inline QString minutes(qint64 count) {
    return QStringLiteral("%1 minutes").arg(count);
}
inline QString turnTimerOff() {
    return QStringLiteral("Turn timer off");
}
inline QString startTimer() {
    return QStringLiteral("Start timer");
}

} // namespace nimbral::controls_card_texts
