#include "app/windows/common/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace nimbral::wheel_guard {
namespace {

// Turns a wheel over an unfocused control away; ignored, Qt hands it to the parent.
class WheelFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
            !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

WheelFilter* filter() {
    // Lives as long as the application; every guarded control shares it.
    static QPointer<WheelFilter> shared;
    if (!shared) {
        shared = new WheelFilter(QCoreApplication::instance());
    }
    return shared;
}

} // namespace

bool holdsValue(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) {
        return false;
    }
    return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

void guard(QWidget* control) {
    // Wheel focus would let the wheel take the focus first and then the value.
    control->setFocusPolicy(Qt::StrongFocus);
    control->removeEventFilter(filter());
    control->installEventFilter(filter());
}

void guardControls(QWidget* root) {
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (holdsValue(widget)) {
            guard(widget);
        }
    }
}

} // namespace nimbral::wheel_guard
