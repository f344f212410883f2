#include "app/windows/schedules/schedule_editor.h"
#include "app/windows/settings/nimbral_settings.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "tests/app/dashboard/contrast.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/live_window.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbral {
namespace {

using test::composite;
using test::contrast;

// The application palette of a colour scheme for as long as it lives, as the desktop sets it.
class AppPalette {
public:
    explicit AppPalette(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~AppPalette() { QApplication::setPalette(saved_); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

private:
    QPalette saved_;
};

// The windows a user meets, open at once: the main window with a purifier, the settings
// window, the delete-history alert, the schedule editor and the sign-in sheet.
struct Scene {
    Scene() : settings(live.model) {
        live.model.feedback = QStringLiteral("Power on.");
        live.model.commandOutcome = QStringLiteral("success");
        live.window.resize(1060, 1900);
        ready = live.show();
        settings.show();
        live.dashboard().showClearHistory();
        editor = new ScheduleEditor(live.model, &live.window);
        editor->open();
        sheet = new SignInSheet(&live.window);
        sheet->open();
        QApplication::processEvents();
    }
    template <typename T = QWidget> T* in(QWidget* window, const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    test::LiveWindow live;
    NimbralSettings settings;
    ScheduleEditor* editor = nullptr;
    SignInSheet* sheet = nullptr;
    bool ready = false;
};

// Down a widget's edge, inside its frame, beside its text: what the text stands on.
QList<QColor> grounds(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    QList<QColor> found;
    for (int y = 4; y < image.height() - 4; ++y) {
        found.append(image.pixelColor(3, y));
    }
    return found;
}

// The drawn colour farthest from `ground` inside the widget's frame: its text, where only the
// text is drawn on the fill.
QColor ink(QWidget& widget, const QColor& ground) {
    const QImage image = widget.grab().toImage();
    QColor farthest = ground;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (contrast(pixel, ground) > contrast(farthest, ground)) {
                farthest = pixel;
            }
        }
    }
    return farthest;
}

double leastContrast(const QColor& text, const QList<QColor>& under) {
    double least = 21.0;
    for (const QColor& ground : under) {
        least = std::min(least, contrast(composite(text, ground), ground));
    }
    return least;
}

// Where a text's colour comes from: a button's or a label's palette, or a fill and text that a
// style sheet draws.
enum class Source { buttonText, labelText, drawn };

struct Text {
    const char* name;
    std::function<QWidget*(Scene&)> find;
    Source source;
};

const Text kTexts[] = {
    {"Remove on a preset", [](Scene& s) { return s.in(&s.live.window, "removeButton"); },
     Source::buttonText},
    {"Forget paired purifiers…", [](Scene& s) { return s.in(&s.settings, "forget"); },
     Source::buttonText},
    {"Delete history",
     [](Scene& s) { return s.in(s.live.dashboard().clearHistoryDialog(), "deleteHistoryButton"); },
     Source::buttonText},
    {"the app's name in the sidebar",
     [](Scene& s) -> QWidget* {
         for (QLabel* label : s.live.find(QStringLiteral("sidebar"))->findChildren<QLabel*>()) {
             if (label->text() == QStringLiteral("Nimbral")) {
                 return label;
             }
         }
         return nullptr;
     },
     Source::labelText},
    {"a confirmed command", [](Scene& s) { return s.in(&s.live.window, "feedbackText"); },
     Source::labelText},
    {"the schedule editor's note",
     [](Scene& s) -> QWidget* {
         for (QLabel* label : s.editor->findChildren<QLabel*>()) {
             if (label->wordWrap()) {
                 return label;
             }
         }
         return nullptr;
     },
     Source::labelText},
    {"the sign-in sheet's note",
     [](Scene& s) -> QWidget* {
         for (QLabel* label : s.sheet->findChildren<QLabel*>()) {
             if (label->text().startsWith(QStringLiteral("Sign-in details"))) {
                 return label;
             }
         }
         return nullptr;
     },
     Source::labelText},
    {"a chosen day of a schedule", [](Scene& s) { return s.in(s.editor, "day1"); }, Source::drawn},
    {"the chart's chosen range", [](Scene& s) { return s.in(&s.live.window, "range24"); },
     Source::drawn},
};

// Every text keeps 4.5:1 against what the user sees it on, in a light scheme and in dark ones
// with buttons from near the window's colour to a mid grey.
TEST(ContrastGuiTest, EveryTextReadsInLightAndDarkSchemes) {
    const std::pair<const char*, QPalette> schemes[] = {
        {"light", QApplication::palette()},
        {"dark", test::darkPalette()},
        {"dark, grey buttons", test::darkPalette(QColor(0x40, 0x40, 0x44))},
    };
    for (const auto& [scheme, palette] : schemes) {
        SCOPED_TRACE(scheme);
        AppPalette colours(palette);
        Scene scene;
        ASSERT_TRUE(scene.ready);
        for (const Text& text : kTexts) {
            SCOPED_TRACE(text.name);
            QWidget* widget = text.find(scene);
            ASSERT_NE(widget, nullptr);
            ASSERT_TRUE(widget->isVisible());
            QColor foreground;
            QList<QColor> under;
            switch (text.source) {
            case Source::buttonText:
                foreground = widget->palette().color(QPalette::ButtonText);
                under = grounds(*widget);
                break;
            case Source::labelText: {
                foreground = widget->palette().color(widget->foregroundRole());
                // The label shows what lies under it: take its parent's picture there.
                QWidget* parent = widget->parentWidget();
                const QImage picture = parent->grab().toImage();
                under = {picture.pixelColor(widget->geometry().topLeft())};
                break;
            }
            case Source::drawn:
                under = grounds(*widget);
                foreground = ink(*widget, under.value(under.size() / 2));
                break;
            }
            EXPECT_GE(leastContrast(foreground, under), 4.5)
                << foreground.name(QColor::HexArgb).toStdString() << " on "
                << under.value(0).name().toStdString();
        }
        test::saveScreenshot(scene.live.window, QStringLiteral("contrast-%1").arg(scheme));
    }
}

// The chart's chosen range stands apart from the other three at a glance: its face differs
// from theirs as much as a control's edge must from what is around it (3:1).
TEST(ContrastGuiTest, TheChosenChartRangeStandsOut) {
    for (const QPalette& palette : {QApplication::palette(), test::darkPalette()}) {
        AppPalette colours(palette);
        test::LiveWindow live;
        live.window.resize(1060, 1900);
        ASSERT_TRUE(live.show());
        auto* chosen = live.find<QPushButton>(QStringLiteral("range24"));
        auto* other = live.find<QPushButton>(QStringLiteral("range168"));
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(chosen->isChecked());
        const QList<QColor> chosenFace = grounds(*chosen);
        const QList<QColor> otherFace = grounds(*other);
        const QColor a = chosenFace.value(chosenFace.size() / 2);
        const QColor b = otherFace.value(otherFace.size() / 2);
        EXPECT_GE(contrast(a, b), 3.0)
            << a.name().toStdString() << " beside " << b.name().toStdString();
    }
}

} // namespace
} // namespace nimbral
