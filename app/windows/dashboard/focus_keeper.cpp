#include "app/windows/dashboard/focus_keeper.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>

#include <utility>

namespace nimbral {

QWidget* FocusKeeper::focused() const {
    return holder_->window()->focusWidget();
}

QStringList FocusKeeper::pathOf(const QWidget* widget) const {
    QStringList path;
    for (const QWidget* at = widget; at && at != holder_; at = at->parentWidget()) {
        if (!at->objectName().isEmpty()) {
            path.prepend(at->objectName());
        }
    }
    return path;
}

void FocusKeeper::park(QWidget* control) {
    path_ = pathOf(control);
    followers_.clear();
    followerOutside_.clear();
    // A removed row takes its buttons along; remember where Tab would have gone next.
    for (QWidget* at = control->nextInFocusChain(); at && at != control;
         at = at->nextInFocusChain()) {
        if (!(at->focusPolicy() & Qt::TabFocus) || at->focusProxy() || at->isWindow() ||
            !at->isVisibleTo(holder_->window())) {
            continue;
        }
        if (!holder_->isAncestorOf(at)) {
            followerOutside_ = at;
            break;
        }
        followers_.append(pathOf(at));
    }
    holder_->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::parkIfFocused(QWidget* control) {
    if (control && focused() == control && control->isEnabled()) {
        park(control);
    }
}

void FocusKeeper::parkIfInside(QLayout* rows) {
    QWidget* now = focused();
    if (!now) {
        return;
    }
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* row = rows->itemAt(i)->widget();
        if (row && (row == now || row->isAncestorOf(now))) {
            park(now);
            return;
        }
    }
}

void FocusKeeper::parkIfWithin(QWidget* area) {
    QWidget* now = focused();
    if (now && now != holder_ && (now == area || area->isAncestorOf(now)) && area->isEnabled()) {
        park(now);
    }
}

bool FocusKeeper::shownOrShowing(const QWidget* widget) const {
    // A row just put into a shown layout is shown by the layout on the next turn; only a
    // widget hidden on purpose (a replaced row) is not there.
    for (const QWidget* at = widget; at && at != holder_; at = at->parentWidget()) {
        if (at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            return false;
        }
    }
    return true;
}

QWidget* FocusKeeper::find(const QStringList& path) const {
    if (path.isEmpty()) {
        return nullptr;
    }
    const QList<QWidget*> candidates = holder_->findChildren<QWidget*>(path.last());
    for (QWidget* candidate : candidates) {
        if (pathOf(candidate) == path && shownOrShowing(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

void FocusKeeper::give(QWidget* target) {
    if (!holder_->isVisible()) {
        return; // the card's next update, once shown, tries again
    }
    // A row just put into a shown layout is shown by the layout on the next turn; it is
    // shown now, as the layout would, so that it can take the focus.
    QList<QWidget*> unshown;
    for (QWidget* at = target; at && at != holder_ && !at->isVisible(); at = at->parentWidget()) {
        unshown.prepend(at);
    }
    for (QWidget* at : std::as_const(unshown)) {
        at->show();
    }
    clear();
    target->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::clear() {
    path_.clear();
    followers_.clear();
    followerOutside_.clear();
}

void FocusKeeper::focusFollower() {
    for (const QStringList& path : std::as_const(followers_)) {
        QWidget* follower = find(path);
        if (follower && follower->isEnabled()) {
            give(follower);
            return;
        }
    }
    if (followerOutside_ && followerOutside_->isEnabled() &&
        followerOutside_->isVisibleTo(holder_->window())) {
        give(followerOutside_);
        return;
    }
    clear();
}

void FocusKeeper::resume() {
    if (path_.isEmpty()) {
        return;
    }
    if (focused() != holder_) {
        clear(); // the user went elsewhere meanwhile
        return;
    }
    if (QWidget* candidate = find(path_)) {
        if (candidate->isEnabled()) {
            give(candidate);
        }
        return;
    }
    // The control is gone for good.
    focusFollower();
}

StartingFocus::StartingFocus(QWidget* area, std::function<QWidget*()> start)
    : QObject(area), area_(area), start_(std::move(start)) {
    // Focus events go to the widget that takes the focus; only the application sees them all.
    // Watched only until the starting place is settled.
    qApp->installEventFilter(this);
}

void StartingFocus::place() {
    if (!open_) {
        return;
    }
    QWidget* start = start_();
    if (!start || !start->isEnabled()) {
        return;
    }
    finish();
    // In a window that is not active yet, this makes `start` the widget that takes the focus
    // when it is.
    start->setFocus(Qt::ActiveWindowFocusReason);
    // Qt scrolls a focused widget into view only when Tab brings the focus there. Rows just
    // made are laid out on the next turn, so it is scrolled to then.
    QMetaObject::invokeMethod(
        this,
        [shown = QPointer<QWidget>(start)] {
            for (QWidget* at = shown ? shown->parentWidget() : nullptr; at;
                 at = at->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(at)) {
                    area->ensureWidgetVisible(shown);
                }
            }
        },
        Qt::QueuedConnection);
}

bool StartingFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn || !open_ || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != area_->window()) {
        return false;
    }
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
        // The window came up and Qt chose a stop: the start takes its place, if it is there.
        QMetaObject::invokeMethod(this, &StartingFocus::place, Qt::QueuedConnection);
    } else {
        finish(); // the user's own choice
    }
    return false;
}

void StartingFocus::finish() {
    open_ = false;
    qApp->removeEventFilter(this);
}

namespace {

void collect(QWidget* widget, QWidget* root, QList<QWidget*>& chain, QSet<QWidget*>& seen);

void collectLayout(QLayout* layout, QWidget* root, QList<QWidget*>& chain, QSet<QWidget*>& seen) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            collect(widget, root, chain, seen);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, root, chain, seen);
        }
    }
}

void collect(QWidget* widget, QWidget* root, QList<QWidget*>& chain, QSet<QWidget*>& seen) {
    if (seen.contains(widget) || (widget != root && widget->isWindow())) {
        return;
    }
    seen.insert(widget);
    if (widget != root && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
        chain.append(widget);
    }
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget()) {
            collect(area->widget(), root, chain, seen);
        }
        return;
    }
    if (QLayout* layout = widget->layout()) {
        collectLayout(layout, root, chain, seen);
    }
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            collect(static_cast<QWidget*>(child), root, chain, seen);
        }
    }
}

} // namespace

void orderTabChain(QWidget* root) {
    QList<QWidget*> chain;
    QSet<QWidget*> seen;
    collect(root, root, chain, seen);
    if (chain.size() < 2) {
        return;
    }
    // Widgets made after the window (rebuilt rows) stand last in its focus chain, and Qt
    // 6.4 does not move a widget behind one that stands last: the rows would stay at the
    // end of the Tab order. The first is moved behind the second, away from the end, first.
    QWidget::setTabOrder(chain[1], chain[0]);
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

} // namespace nimbral
