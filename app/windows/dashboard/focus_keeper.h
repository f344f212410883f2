#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLayout;

namespace nimbral {

// Keeps the keyboard's place in a card whose controls are disabled or rebuilt while a
// command waits. Left alone, Qt hands the focus of a disabled or deleted control to the next
// one in the chain, where the next key press acts on something else. Instead the focus waits
// on the card itself (which takes no keys) and goes back to the same control, found again by
// its object names, as soon as that control can take it, unless the user has moved on. When
// the control is gone for good (its row was removed), the focus goes to the control that
// followed it in the Tab order instead.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget* holder) : holder_(holder) {}

    // Before `control` is disabled: when it has the focus, the focus waits on the card.
    void parkIfFocused(QWidget* control);
    // Before the card deletes and rebuilds the widgets of `rows`: when one of them holds the
    // focus, it waits on the card.
    void parkIfInside(QLayout* rows);
    // Before `area` is disabled: when the focus is on it or inside it, it waits on the card.
    void parkIfWithin(QWidget* area);
    // After the card has updated its controls: the waiting focus goes back to its control
    // once that is enabled and shown.
    void resume();

    bool parked() const { return !path_.isEmpty(); }

private:
    QWidget* focused() const;
    QStringList pathOf(const QWidget* widget) const;
    void park(QWidget* control);
    bool shownOrShowing(const QWidget* widget) const;
    // The widget at `path` under the holder, shown or about to be, or nullptr.
    QWidget* find(const QStringList& path) const;
    // Focuses `target`, showing it first when its layout has yet to.
    void give(QWidget* target);
    void focusFollower();
    void clear();

    QWidget* holder_;
    QStringList path_;
    // What followed the parked control in the Tab order: the paths of the stops inside the
    // holder, then the first stop outside it.
    QList<QStringList> followers_;
    QPointer<QWidget> followerOutside_;
};

// Where the keyboard starts in a window whose first stop may be made after the window is shown
// (the purifier rows come once the keyring is read): Qt gives a window that opens without a
// focus the first stop that exists when it is activated. Until the user moves the focus (by
// key, click or anything but the window's activation), `place` moves it to the widget that
// `start` names, once that exists. After that, or once the user has moved the focus, it never
// moves it again.
class StartingFocus final : public QObject {
public:
    // Owned by `area`, the window's content.
    StartingFocus(QWidget* area, std::function<QWidget*()> start);

    // Call whenever the starting widget may have come to exist.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    QWidget* area_;
    std::function<QWidget*()> start_;
    bool open_ = true;
};

// Chains every widget under `root` that takes focus by Tab in the order in which it stands
// on screen, following the layouts (then the children no layout places), so that widgets
// created later, such as rebuilt rows, take their place and not the end of the chain.
void orderTabChain(QWidget* root);

} // namespace nimbral
