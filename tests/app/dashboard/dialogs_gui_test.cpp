/*
 * Opens every dialog, sheet and alert over the main window and checks two things. Each one's
 * buttons must sit in a QDialogButtonBox with the expected roles under a title of its own, and
 * under larger application fonts every label and button must be large enough for its text. A
 * static table pairs each dialog with a function that opens it on a LiveWindow, its title and its
 * buttons. showsItsText judges one widget by its kind, and expectShowsEveryText applies it to
 * every visible label and button of a window. Each table entry gets a new LiveWindow, so nothing
 * one dialog leaves open carries into the next.
 */
#include "app/windows/dashboard/fitted_label.h"
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"
#include "app/windows/schedules/schedule_editor.h"
#include "app/windows/settings/nimbral_settings.h"
#include "app/windows/settings/settings_dialogs.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "tests/app/dashboard/app_font.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/live_window.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nimbral {
namespace {

using Role = QDialogButtonBox::ButtonRole;

// Every dialog, sheet and alert over the main window, as the user opens it.
struct Dialog {
    // Used in failure traces and, with spaces turned into hyphens, in screenshot names.
    const char* name;
    // Returns the opened widget, or null, which fails the test.
    std::function<QWidget*(test::LiveWindow&)> open;
    QString title;
    // Its buttons with their roles, which set their order the way the desktop orders them.
    std::vector<std::pair<QString, Role>> buttons;
};

QWidget* opened(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        // open() shows the dialog without starting a nested event loop as exec() would, so the
        // test carries on at once.
        dialog->open();
    } else {
        window->show();
    }
    return window;
}

// An editor sheet over the main window, for its purifier.
template <typename Sheet> QWidget* openSheet(test::LiveWindow& live) {
    // Each editor sheet gets the window's model and the window as parent, so it goes away with the
    // LiveWindow.
    return opened(new Sheet(live.model, &live.window));
}

const std::vector<Dialog>& dialogs() {
    // Built once on first call and shared by both tests. The order of each entry's buttons does
    // not matter, because the test compares sorted lists.
    static const std::vector<Dialog> table = {
        {"sign-in sheet",
         [](test::LiveWindow& live) { return opened(new SignInSheet(&live.window)); },
         QStringLiteral("Sign in with MyDyson"),
         {{QStringLiteral("Send verification code"), QDialogButtonBox::AcceptRole},
          {QStringLiteral("Start over"), QDialogButtonBox::ResetRole},
          {QStringLiteral("Cancel"), QDialogButtonBox::RejectRole}}},
        {"oscillation editor",
         openSheet<OscillationEditor>,
         QStringLiteral("Oscillation Range"),
         {{QStringLiteral("Cancel"), QDialogButtonBox::RejectRole},
          {QStringLiteral("Apply range"), QDialogButtonBox::AcceptRole}}},
        {"sleep timer editor",
         openSheet<SleepTimerEditor>,
         QStringLiteral("Sleep Timer"),
         {{QStringLiteral("Turn timer off"), QDialogButtonBox::ResetRole},
          {QStringLiteral("Cancel"), QDialogButtonBox::RejectRole},
          {QStringLiteral("Start timer"), QDialogButtonBox::AcceptRole}}},
        {"schedule editor",
         openSheet<ScheduleEditor>,
         QStringLiteral("Weekly Schedule"),
         {{QStringLiteral("Cancel"), QDialogButtonBox::RejectRole},
          {QStringLiteral("Save schedule"), QDialogButtonBox::AcceptRole}}},
        {"save-preset alert",
         [](test::LiveWindow& live) -> QWidget* {
             // showSavePreset creates the alert that savePresetAlert then hands back.
             live.dashboard().showSavePreset();
             return live.dashboard().savePresetAlert();
         },
         QStringLiteral("Save Preset"),
         {{QStringLiteral("Cancel"), QDialogButtonBox::RejectRole},
          {QStringLiteral("Save"), QDialogButtonBox::AcceptRole}}},
        {"clear-history alert",
         [](test::LiveWindow& live) -> QWidget* {
             // The same two steps as the save-preset alert: show it first, then fetch the dialog
             // it created.
             live.dashboard().showClearHistory();
             return live.dashboard().clearHistoryDialog();
         },
         QStringLiteral("Clear Air History"),
         {{QStringLiteral("Delete history"), QDialogButtonBox::DestructiveRole},
          {QStringLiteral("Cancel"), QDialogButtonBox::RejectRole}}},
        {"forget alert",
         [](test::LiveWindow& live) -> QWidget* {
             // The forget alert is reached as a user would reach it, by clicking the forget button
             // of a settings window. Closing that window deletes it.
             auto* settings = new NimbralSettings(live.model, &live.window);
             settings->setAttribute(Qt::WA_DeleteOnClose);
             settings->show();
             settings->findChild<QPushButton*>(QStringLiteral("forget"))->click();
             return settings->forgetBox();
         },
         QStringLiteral("Forget Purifiers"),
         {{QStringLiteral("Forget purifiers"), QDialogButtonBox::DestructiveRole},
          {QStringLiteral("Cancel"), QDialogButtonBox::RejectRole}}},
        {"system controls alert",
         [](test::LiveWindow& live) {
             return opened(
                 systemControlsAlert(QStringLiteral("/usr/bin/nimbral-controls"), &live.window));
         },
         QStringLiteral("System Controls"),
         {{QStringLiteral("Close"), QDialogButtonBox::AcceptRole}}},
    };
    return table;
}

// A button's text as shown, without the mark of its keyboard shortcut.
QString shownText(const QAbstractButton& button) {
    QString text = button.text();
    // The lookahead removes a lone ampersand that marks a shortcut, so "&Save" becomes "Save".
    return text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")))
        .replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Every dialog's buttons stand in a button box with the roles that put them in the desktop's
// order, and its title says what the dialog is for.
TEST(DialogsGuiTest, ButtonsGoByRoleAndTitlesNameThePurpose) {
    for (const Dialog& d : dialogs()) {
        SCOPED_TRACE(d.name);
        test::LiveWindow live;
        ASSERT_TRUE(live.show());
        QWidget* dialog = d.open(live);
        ASSERT_NE(dialog, nullptr);
        // Lets the newly opened dialog handle its pending show and layout events before its title
        // and buttons are read.
        QApplication::processEvents();
        EXPECT_EQ(dialog->windowTitle(), d.title);
        // A dialog titled with the application's name would not say what it is for.
        EXPECT_NE(dialog->windowTitle(), QStringLiteral("Nimbral"));

        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr) << "buttons placed by hand";
        std::vector<std::pair<QString, Role>> found;
        for (QAbstractButton* button : box->buttons()) {
            found.emplace_back(shownText(*button), box->buttonRole(button));
        }
        // The box orders buttons by role and platform, not by insertion order, so both lists are
        // sorted by text and then role before comparing.
        auto sorted = [](std::vector<std::pair<QString, Role>> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        EXPECT_EQ(sorted(found), sorted(d.buttons));
        // Nothing that closes the dialog stands outside the box.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // A push button outside the box passes only if its text matches none of the dialog's
            // listed buttons.
            const bool inBox = box->isAncestorOf(button);
            for (const auto& [text, role] : d.buttons) {
                EXPECT_TRUE(inBox || shownText(*button) != text) << text.toStdString();
            }
        }
        dialog->close();
    }
}

// Whether a text widget shows all of its text at its size: a label that wraps is as tall as
// its lines, one that cuts its text marks the cut; anything else is as wide as its text.
::testing::AssertionResult showsItsText(const QWidget& widget) {
    // Prefix for failure messages: class name, object name, then an opening quote before the text.
    const QString what = QString::fromLatin1(widget.metaObject()->className()) + u' ' +
                         widget.objectName() + QStringLiteral(" \"");
    if (const auto* fitted = qobject_cast<const FittedLabel*>(&widget)) {
        // A FittedLabel passes if it marks a cut or is at least as wide as its own size hint.
        if (fitted->isElided() || fitted->width() >= fitted->sizeHint().width()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << (what + fitted->text()).toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty()) {
            return ::testing::AssertionSuccess();
        }
        if (label->wordWrap()) {
            // A wrapping label must be at least as tall as its lines need at its current width.
            // For example, 40 pixels high when the lines take 38 passes.
            if (label->height() >= label->heightForWidth(label->width())) {
                return ::testing::AssertionSuccess();
            }
            return ::testing::AssertionFailure()
                   << (what + label->text()).toStdString() << "\" is " << label->height()
                   << " high, its lines take " << label->heightForWidth(label->width());
        }
        // A label without wrapping must be at least as wide as its size hint.
        if (label->width() >= label->sizeHint().width()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << (what + label->text()).toStdString() << "\" is " << label->width()
               << " wide, its text takes " << label->sizeHint().width();
    }
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    // Widgets that are neither labels nor buttons, and buttons with no text, pass.
    if (!button || button->text().isEmpty() || button->width() >= button->sizeHint().width()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (what + button->text()).toStdString() << "\" is " << button->width()
           << " wide, its text takes " << button->sizeHint().width();
}

void expectShowsEveryText(const QWidget& window) {
    int checked = 0;
    // findChildren searches the whole tree, so widgets nested in cards and layouts are included.
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        // Skips widgets hidden relative to this window and anything that is not a label or button.
        if (child->isVisibleTo(&window) &&
            (qobject_cast<const QLabel*>(child) || qobject_cast<const QAbstractButton*>(child))) {
            EXPECT_TRUE(showsItsText(*child));
            ++checked;
        }
    }
    // Requiring more than one checked widget keeps an empty or unbuilt window from passing without
    // any checks.
    EXPECT_GT(checked, 1);
}

// With a larger application font every text of the main window, the sign-in sheet, the
// settings window and every dialog is shown whole: sizes come from the text in the font in use.
TEST(DialogsGuiTest, LargerFontsShowEveryTextWhole) {
    for (const double points : {12.0, 14.0}) {
        SCOPED_TRACE(points);
        // Constructed before any window of this iteration, so every window below is built while it
        // is in effect.
        test::AppFont font(points);
        for (const Dialog& d : dialogs()) {
            SCOPED_TRACE(d.name);
            test::LiveWindow live;
            ASSERT_TRUE(live.show());
            QWidget* dialog = d.open(live);
            ASSERT_NE(dialog, nullptr);
            QApplication::processEvents();
            expectShowsEveryText(*dialog);
            // The point size becomes part of the file name, so the 12 point pass saves e.g.
            // "sign-in-sheet-12pt".
            test::saveScreenshot(*dialog, QStringLiteral("%1-%2pt")
                                              .arg(QString::fromLatin1(d.name).replace(u' ', u'-'))
                                              .arg(points));
            dialog->close();
        }
        test::LiveWindow live;
        {
            // Resized before show, so the window is first laid out at this size.
            live.window.resize(1060, 2200);
            EXPECT_TRUE(live.show());
            SCOPED_TRACE("main window");
            expectShowsEveryText(live.window);
        }
        // A separate top-level settings window on the same model. It lives on the stack until the
        // end of this font pass.
        NimbralSettings settings(live.model);
        settings.show();
        QApplication::processEvents();
        SCOPED_TRACE("settings window");
        expectShowsEveryText(settings);
    }
}

} // namespace
} // namespace nimbral
