#include "app/windows/history/history_card.h"
#include "app/windows/history/history_chart.h"
#include "tests/app/dashboard/contrast.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/live_window.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLabel>
#include <QPushButton>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::composite;
using test::contrast;
using test::darkPalette;

class DashboardPaletteGuiTest : public ::testing::Test {
protected:
    // Tall enough that the chart is on screen without scrolling.
    void SetUp() override {
        live.window.resize(1060, 1900);
        ASSERT_TRUE(live.show());
    }

    HistoryChart* chart() { return live.find<HistoryCard>(QStringLiteral("historyCard"))->chart(); }
    // The chart's axis text against what lies under it, in the rendered window.
    void expectReadableChart(const char* scheme) {
        SCOPED_TRACE(scheme);
        HistoryChart* view = chart();
        ASSERT_TRUE(view->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->chart()->plotArea().isEmpty(); }, 10'000));
        // The chart lets the card show through: its top corner holds nothing but that.
        const QImage picture = live.window.grab().toImage();
        const QColor background = picture.pixelColor(view->mapTo(&live.window, QPoint(2, 1)));
        for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(view->timeAxis()),
                                    static_cast<QAbstractAxis*>(view->valueAxis())}) {
            const QColor labels = composite(axis->labelsBrush().color(), background);
            EXPECT_GE(contrast(labels, background), 4.5)
                << labels.name().toStdString() << " on " << background.name().toStdString();
            EXPECT_GE(contrast(composite(axis->titleBrush().color(), background), background), 4.5);
            // Grid lines stay fainter than the text.
            const QColor grid = composite(axis->gridLinePen().color(), background);
            EXPECT_LT(contrast(grid, background), 2.0) << grid.name().toStdString();
        }
    }

    test::LiveWindow live;
};

TEST_F(DashboardPaletteGuiTest, AxisTextGridAndRemoveButtonsFollowADarkScheme) {
    expectReadableChart("light");
    live.window.setPalette(darkPalette());
    live.settle();
    expectReadableChart("dark");

    for (const char* name : {"removeButton", "removeScheduleButton"}) {
        SCOPED_TRACE(name);
        auto* remove = live.find<QPushButton>(QString::fromLatin1(name));
        ASSERT_NE(remove, nullptr);
        const QPalette& colors = remove->palette();
        const QColor red = colors.color(QPalette::ButtonText);
        EXPECT_GT(red.redF(), red.greenF() + 0.2) << "still red";
        EXPECT_GE(contrast(red, colors.color(QPalette::Button)), 4.5) << red.name().toStdString();
    }
    test::saveScreenshot(live.window, QStringLiteral("dark-1060x1900"));

    // And back: nothing keeps the dark scheme's colours.
    live.window.setPalette(QPalette());
    live.settle();
    expectReadableChart("light again");
}

// The focus mark on a tile or row filled with the accent stands out from what it is drawn
// over, all round, in both schemes: at least 3 : 1, two pixels wide.
TEST_F(DashboardPaletteGuiTest, TheFocusMarkShowsOnAccentFilledControls) {
    QMap<QString, QString> on = test::LiveWindow::state();
    on.insert(QStringLiteral("fpwr"), QStringLiteral("ON"));
    DeviceSnapshot report =
        test::purifierSnapshot(test::LiveWindow::kNow, on, test::LiveWindow::sensors());
    report.name = QStringLiteral("Bedroom");
    live.model.snapshot = report;
    live.settle();
    struct Scheme {
        const char* name;
        QPalette palette;
    };
    const Scheme schemes[] = {{"light", QPalette()}, {"dark", darkPalette()}};
    for (const Scheme& scheme : schemes) {
        live.window.setPalette(scheme.palette);
        live.settle();
        for (const char* name : {"powerTile", "purifierRow"}) {
            SCOPED_TRACE(std::string(scheme.name) + ' ' + name);
            QWidget* control = live.find(QString::fromLatin1(name));
            ASSERT_NE(control, nullptr);
            live.find(QStringLiteral("refreshButton"))->setFocus(Qt::TabFocusReason);
            const QImage plain = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage focused = control->grab().toImage();
            ASSERT_EQ(plain.size(), focused.size());
            int marked = 0;
            for (int y = 0; y < plain.height(); ++y) {
                for (int x = 0; x < plain.width(); ++x) {
                    if (contrast(focused.pixelColor(x, y), plain.pixelColor(x, y)) >= 3.0) {
                        ++marked;
                    }
                }
            }
            const int perimeter = 2 * (plain.width() + plain.height());
            EXPECT_GE(marked, perimeter * 3 / 2) << marked << " pixels of " << perimeter;
            test::saveScreenshot(
                *control, QStringLiteral("focused-%1-%2")
                              .arg(QString::fromLatin1(name), QString::fromLatin1(scheme.name)));
        }
    }
}

// Every label of the window, in a dark scheme, is readable on the window: none keeps a
// colour worked out from the light palette it was built with. The accent is the exception.
TEST_F(DashboardPaletteGuiTest, EveryTextFollowsADarkScheme) {
    live.model.feedback = QStringLiteral("The purifier did not confirm the change.");
    live.model.commandOutcome = QStringLiteral("failure");
    live.settle();
    live.window.setPalette(darkPalette());
    live.settle();
    const QColor window = darkPalette().color(QPalette::Window);
    const QColor accent = QColor::fromRgbF(0.12f, 0.53f, 0.49f);
    int checked = 0;
    for (QLabel* label : live.window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&live.window) || label->text().isEmpty()) {
            continue;
        }
        const QColor text = label->palette().color(QPalette::WindowText);
        if (text.rgb() == accent.rgb()) {
            continue;
        }
        // A card lays a faint veil of the text colour over the window.
        QColor veil = darkPalette().color(QPalette::WindowText);
        veil.setAlphaF(0.05f);
        for (const QColor& under : {window, composite(veil, window)}) {
            EXPECT_GE(contrast(composite(text, under), under), 4.5)
                << label->objectName().toStdString() << " '" << label->text().toStdString()
                << "' in " << text.name(QColor::HexArgb).toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

} // namespace
} // namespace nimbral
