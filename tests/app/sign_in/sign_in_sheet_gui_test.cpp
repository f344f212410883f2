/*
 * Drives a SignInSheet shown inside a main window with key presses, mouse clicks and direct calls,
 * then checks the signal counters, text handling and layout. The fixture connects the sheet's
 * cancelled, loginRequested and restartRequested signals to counters before showing both windows,
 * so each test reads the counters after it acts. Escape, close() and the Cancel button only ask to
 * cancel and leave the sheet shown. dismiss() hides the sheet, and it is deleted once deferred
 * deletions run.
 */
#include "app/windows/sign_in/sign_in_sheet.h"

#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/qt_printers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Each test gets a fresh window and sheet, and the counters count emissions from the moment SetUp
// connects them.
class SignInSheetGuiTest : public ::testing::Test {
protected:
    QMainWindow window;
    // The QPointer lets the test see the sheet become null once its deferred delete has run,
    // although the window is its parent.
    QPointer<SignInSheet> sheet = new SignInSheet(&window);
    int cancels = 0;
    int logins = 0;
    int restarts = 0;

    void SetUp() override {
        QObject::connect(sheet, &SignInSheet::cancelled, [this] { ++cancels; });
        QObject::connect(sheet, &SignInSheet::loginRequested, [this] { ++logins; });
        QObject::connect(sheet, &SignInSheet::restartRequested, [this] { ++restarts; });
        // A fixed size, so the layout checks and the screenshot do not depend on the platform's
        // default window size.
        window.resize(1060, 820);
        window.show();
        sheet->show();
    }
};

TEST_F(SignInSheetGuiTest, EscapeCloseAndCancelAskTheControllerWhichDismisses) {
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // close() goes through the close event, which the sheet turns into a cancel request instead of
    // hiding. Together with Escape and the Cancel button, that makes three.
    sheet->close();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 3);
    EXPECT_TRUE(sheet->isVisible()) << "only the controller ends the sign-in";

    QTest::mouseClick(sheet->loginButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->startOverButton(), Qt::LeftButton);
    sheet->email()->setFocus();
    QTest::keyClick(sheet->email(), Qt::Key_Return);
    EXPECT_EQ(logins, 2) << "Return runs the login button";
    EXPECT_EQ(restarts, 1);

    // dismiss() hides the sheet without emitting cancelled, so the count stays at three.
    sheet->dismiss();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(cancels, 3);
    // Flushing the posted DeferredDelete events runs the deletion without an event loop, after
    // which the QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(SignInSheetGuiTest, KeepsThePasswordOutOfSightAndShowsTextAsTyped) {
    // Masked echo, and input methods are told the text is sensitive.
    EXPECT_EQ(sheet->password()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->password()->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(sheet->region()->count(), 2);
    EXPECT_EQ(sheet->region()->itemText(0), QStringLiteral("Global"));
    EXPECT_EQ(sheet->region()->itemText(1), QStringLiteral("China"));
    EXPECT_EQ(sheet->loginTitle(), QStringLiteral("Send verification code"));
    EXPECT_EQ(sheet->loginStatus()->text(),
              QStringLiteral("Use the same account as the MyDyson mobile app."));
    // Every label shows plain text, so markup in an account name or a server message appears
    // exactly as typed.
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    sheet->setStatus(QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(sheet->loginStatus()->textFormat(), Qt::PlainText);
    // A single ampersand on a button would mark a mnemonic. The button text doubles it, while
    // loginTitle() returns the title as it was set.
    sheet->setLoginTitle(QStringLiteral("Sign in & pair"));
    EXPECT_EQ(sheet->loginButton()->text(), QStringLiteral("Sign in && pair"));
    EXPECT_EQ(sheet->loginTitle(), QStringLiteral("Sign in & pair"));
}

TEST_F(SignInSheetGuiTest, FitsItsContentInTheSheet) {
    sheet->setLoginTitle(QStringLiteral("Sign in & pair"));
    sheet->email()->setText(QStringLiteral("owner@example.com"));
    sheet->setStatus(QStringLiteral("No supported 438-family purifiers with local credentials were "
                                    "returned for this account."));
    // Lets pending layout requests run, so the sheet's size reflects the new contents before it is
    // measured.
    QCoreApplication::processEvents();
    EXPECT_GE(sheet->width(), 510);
    EXPECT_GE(sheet->height(), 450);
    // Every control lies inside the sheet, with the 28-pixel margin on the sides.
    for (const QWidget* child : sheet->findChildren<QWidget*>()) {
        if (!child->isVisible()) {
            continue;
        }
        // mapTo gives the child's top-left corner in sheet coordinates, so nested controls are
        // checked against the sheet and not against their own parent.
        const QRect area(child->mapTo(sheet.data(), QPoint(0, 0)), child->size());
        EXPECT_GE(area.left(), 28) << child->metaObject()->className();
        EXPECT_LE(area.right(), sheet->width() - 28) << child->metaObject()->className();
        EXPECT_LE(area.bottom(), sheet->height()) << child->metaObject()->className();
    }
    test::saveScreenshot(*sheet, QStringLiteral("sign-in-sheet"));
}

} // namespace
} // namespace nimbral
