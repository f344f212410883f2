/*
 * Builds one selectable sidebar row: a button holding an icon and a two-line FittedLabel name,
 * with an accessibility interface of its own. The first row built installs a factory that answers
 * for every row with PurifierRowAccessible, which reads the name and the selection back from the
 * row. setSelected repaints and notifies assistive technology. paintEvent draws the selection,
 * hover or press background and the focus ring. Tooltip events take the label's cut state at the
 * moment they are asked.
 */
#include "app/windows/dashboard/purifier_row.h"

#include "app/windows/dashboard/fitted_label.h"
#include "app/windows/common/focus_ring.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/common/symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace nimbral {

namespace {

// A row is a button that can be the selected one; Qt's own button interface knows only
// "checked", which would announce a toggle.
class PurifierRowAccessible final : public QAccessibleWidget {
public:
    explicit PurifierRowAccessible(PurifierRow* row)
        : QAccessibleWidget(row, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<PurifierRow*>(widget())->name();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Marking the row selectable and selected lets a screen reader announce a selected item
        // rather than a checked toggle.
        state.selected = static_cast<PurifierRow*>(widget())->isSelected();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<PurifierRow*>(widget())->click();
        }
    }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("nimbral::PurifierRow") && object && object->isWidgetType()) {
        return new PurifierRowAccessible(static_cast<PurifierRow*>(object));
    }
    return nullptr;
}

} // namespace

PurifierRow::PurifierRow(const QString& id, const QString& name, QWidget* parent)
    : QAbstractButton(parent), id_(id), name_(new FittedLabel(2, this)) {
    // A function-local static runs the lambda only once, so the first row installs the factory and
    // no later row installs it again, however many rows are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("purifierRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    frame_style::followPalette(icon, [icon] {
        icon->setPixmap(symbolPixmap(Symbol::airPurifier, 18,
                                     icon->palette().color(QPalette::WindowText),
                                     icon->devicePixelRatioF()));
    });
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // Two lines at most: a longer name is cut with an ellipsis rather than growing the row.
    name_->setObjectName(QStringLiteral("purifierRowName"));
    name_->setFullText(name);
    // Expanding horizontally gives the name whatever width the icon leaves, so the label wraps and
    // cuts at that width and not at its own.
    QSizePolicy policy = name_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    name_->setSizePolicy(policy);
    layout->addWidget(name_, 1);
    setAccessibleName(name);
    // Rows are buttons: the tooltip of a cut name is the row's own.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool PurifierRow::isNameElided() const {
    return name_->isElided();
}

bool PurifierRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tooltip is set on each request because the label's width, and so whether the name is
        // cut, changes on resize; an empty tooltip shows nothing.
        setToolTip(name_->isElided() ? name_->toolTipText() : QString());
    }
    return QAbstractButton::event(event);
}

QString PurifierRow::name() const {
    return name_->text();
}

void PurifierRow::setSelected(bool selected) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    update();
    // The event marks only the selected flag as changed; assistive technology reads the new value
    // back through state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize PurifierRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize PurifierRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

void PurifierRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = Qt::transparent;
    if (selected_) {
        background = frame_style::accent();
        background.setAlphaF(0.12f);
    } else if (underMouse() || isDown()) {
        background = palette().color(QPalette::WindowText);
        background.setAlphaF(0.05f);
    }
    if (background.alpha() > 0) {
        QPainterPath path;
        // The half-pixel inset keeps the antialiased rounded edge inside the widget's rectangle.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, background);
    }
    if (hasFocus()) {
        frame_style::drawFocusRing(p, rect(), 6, palette());
    }
}

} // namespace nimbral
