/*
 * Makes each ChoiceButton report itself to accessibility tools as a radio button. The first button
 * constructed installs a factory that wraps every ChoiceButton in an interface giving its name
 * without shortcut markers, its checked state, and a press action that clicks it.
 */
#include "app/windows/common/choice_button.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace nimbral {
namespace {

// The text as it reads, without the "&" that marks a keyboard shortcut ("&&" is an "&").
QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    // Example: "Fan && light" gives "Fan & light", "&Auto" gives "Auto", and a lone "&" at the end
    // is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 == text.size() || text[i + 1] != u'&') {
                continue;
            }
            ++i;
        }
        plain.append(text[i]);
    }
    return plain;
}

class ChoiceButtonAccessible final : public QAccessibleWidget {
public:
    explicit ChoiceButtonAccessible(ChoiceButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            // An explicit accessible name wins; otherwise the visible text is used without its
            // shortcut marker.
            return name.isEmpty() ? withoutMnemonic(button()->text()) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Checkable is forced so that a screen reader announces whether this choice is the
        // selected one.
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            button()->click();
        }
    }

private:
    ChoiceButton* button() const { return static_cast<ChoiceButton*>(widget()); }
};

QAccessibleInterface* choiceAccessibleFactory(const QString& className, QObject* object) {
    // Any other class gets null here and keeps Qt's own interface. The widget check keeps the
    // static_cast valid.
    if (className == QLatin1String(ChoiceButton::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new ChoiceButtonAccessible(static_cast<ChoiceButton*>(object));
    }
    return nullptr;
}

} // namespace

ChoiceButton::ChoiceButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // A function-local static runs the lambda once, on the first button made, so the factory is
    // installed a single time per process.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(choiceAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCheckable(true);
    setAutoDefault(false);
}

} // namespace nimbral
