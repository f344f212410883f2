#include "app/windows/dashboard/focus_keeper.h"

#include <QApplication>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>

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

void FocusKeeper::parkIfFocused(QWidget* control) {
    if (control && focused() == control && control->isEnabled()) {
        path_ = pathOf(control);
        holder_->setFocus(Qt::OtherFocusReason);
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
            path_ = pathOf(now);
            holder_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void FocusKeeper::resume() {
    if (path_.isEmpty()) {
        return;
    }
    if (focused() != holder_) {
        path_.clear(); // the user went elsewhere meanwhile
        return;
    }
    const QList<QWidget*> candidates = holder_->findChildren<QWidget*>(path_.last());
    for (QWidget* candidate : candidates) {
        if (pathOf(candidate) != path_ || !candidate->isVisibleTo(holder_)) {
            continue;
        }
        if (candidate->isEnabled()) {
            path_.clear();
            candidate->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    path_.clear(); // the control is gone for good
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
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

} // namespace nimbral
