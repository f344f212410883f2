#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QToolButton;

namespace nimbral {

// A labelled pair of step buttons. It holds no value: its owner keeps the value (in an
// editor or in the model), writes the label and the buttons' states from it, and turns a
// `stepped` signal into a new value with `steppedValue`. So a stored value outside the range
// shows exactly as it is, where a spin box would silently clamp it.
class Stepper final : public QWidget {
    Q_OBJECT

public:
    explicit Stepper(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // What the stepper changes, as a screen reader names its buttons ("Decrease " and
    // "Increase " before it); the label's text, with the value, is their description.
    void setSubject(const QString& subject);
    // Which of the two buttons can be pressed.
    void setStepsEnabled(bool down, bool up);

    QToolButton* downButton() const { return down_; }
    QToolButton* upButton() const { return up_; }

signals:
    // The user pressed "−" (-1) or "+" (+1).
    void stepped(int direction);

private:
    QLabel* label_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* up_ = nullptr;
};

// Stepping rules for a range lo..hi with step 1. "+" works below hi and "−" above lo. A
// step from a value inside the range moves by one and stays inside; a step from outside
// the range (only a stored or reported value can be there) lands on the nearer bound.
// Nothing overflows, whatever the value.
bool canStepUp(std::int64_t value, std::int64_t hi);
bool canStepDown(std::int64_t value, std::int64_t lo);
std::int64_t steppedValue(std::int64_t value, int direction, std::int64_t lo, std::int64_t hi);

// The same for a fractional value (the alert threshold), which keeps its fraction when it
// moves inside the range. A NaN value can step either way and lands on lo.
bool canStepUp(double value, double hi);
bool canStepDown(double value, double lo);
double steppedValue(double value, int direction, double lo, double hi);

} // namespace nimbral
