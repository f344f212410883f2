/*
 * Lays out a label and two tool buttons that only emit stepped(-1) or stepped(1); the owner
 * rewrites the label and enables the buttons from its own value. The free functions give the step
 * rules for int64 and double values, moving any out-of-range value to the nearer bound before any
 * step.
 */
#include "app/windows/editors/stepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace nimbral {

Stepper::Stepper(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    down_ = new QToolButton(this);
    // Named, so that a kept focus finds the same button again.
    down_->setObjectName(QStringLiteral("decrease"));
    down_->setText(QStringLiteral("−"));
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("increase"));
    up_->setText(QStringLiteral("+"));
    // With no subject yet, the buttons are named just Decrease and Increase.
    setSubject({});
    layout->addWidget(label_, 1);
    layout->addWidget(down_);
    layout->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(1); });
}

void Stepper::setText(const QString& text) {
    label_->setText(text);
    // The buttons take the label text as their description, so a screen reader hears the current
    // value with each button.
    down_->setAccessibleDescription(text);
    up_->setAccessibleDescription(text);
}

QString Stepper::text() const {
    return label_->text();
}

void Stepper::setSubject(const QString& subject) {
    if (subject.isEmpty()) {
        down_->setAccessibleName(tr("Decrease"));
        up_->setAccessibleName(tr("Increase"));
        return;
    }
    down_->setAccessibleName(tr("Decrease %1").arg(subject));
    up_->setAccessibleName(tr("Increase %1").arg(subject));
}

void Stepper::setStepsEnabled(bool down, bool up) {
    down_->setEnabled(down);
    up_->setEnabled(up);
}

bool canStepUp(std::int64_t value, std::int64_t hi) {
    return value < hi;
}

bool canStepDown(std::int64_t value, std::int64_t lo) {
    return value > lo;
}

std::int64_t steppedValue(std::int64_t value, int direction, std::int64_t lo, std::int64_t hi) {
    // An out-of-range value lands on the nearer bound whatever the direction: with lo 1 and hi
    // 540, 0 steps to 1 and 600 steps to 540.
    if (value < lo) {
        return lo;
    }
    if (value > hi) {
        return hi;
    }
    if (direction > 0) {
        // Adding only while value is below hi keeps value + 1 from overflowing.
        return value < hi ? value + 1 : hi;
    }
    if (direction < 0) {
        return value > lo ? value - 1 : lo;
    }
    // Direction 0 leaves an in-range value as it is.
    return value;
}

bool canStepUp(double value, double hi) {
    return std::isnan(value) || value < hi;
}

bool canStepDown(double value, double lo) {
    return std::isnan(value) || value > lo;
}

double steppedValue(double value, int direction, double lo, double hi) {
    // A NaN fails every comparison, so it is tested first and sent to lo.
    if (std::isnan(value) || value < lo) {
        return lo;
    }
    if (value > hi) {
        return hi;
    }
    if (direction > 0) {
        // The fraction is kept: with hi 5, 2.5 steps to 3.5 and 4.5 steps to 5.
        return std::min(value + 1.0, hi);
    }
    if (direction < 0) {
        return std::max(value - 1.0, lo);
    }
    return value;
}

} // namespace nimbral
