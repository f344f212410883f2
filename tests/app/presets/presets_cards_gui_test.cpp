/*
 * Tests two dashboard cards through their child widgets. The filter card turns the snapshot's hflr
 * and cflr values into a percentage bar or a "Not available" label. The presets card lists,
 * enables and wires a row for each preset. Each test sets fields on a DashboardModel (snapshot,
 * selected, busy, presets and the apply and delete closures), then finds widgets by object name
 * and checks their visibility, text or enabled state right away. The installed fake clock pins now
 * to kNow, so a snapshot's age comes only from purifierSnapshot's age argument.
 */
#include "app/windows/readings/filter_card.h"
#include "tests/support/test_now.h"
#include "app/windows/presets/presets_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "tests/app/history/card_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/fake_clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

using test::kNow;

// A powered-on, manual-speed state. The presets fixture captures its presets from it, and the
// enable-state cases copy it and override only fpwr.
const QMap<QString, QString> kOnState{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                      {QStringLiteral("auto"), QStringLiteral("OFF")},
                                      {QStringLiteral("fnsp"), QStringLiteral("0004")}};

TEST(FilterCardGuiTest, ShowsWholePercentagesFrom0To100AndNothingElse) {
    test::InstalledFakeClock time{kNow};
    DashboardModel model;
    FilterCard card(model);
    card.show();
    struct Case {
        const char* value;
        std::optional<int> shown;
    };
    // Only an optional single plus sign and leading zeros are accepted, and only for 0 to 100. A
    // minus sign, surrounding spaces, non-digits, the empty string, a doubled sign, a decimal
    // point and a 20-digit value that would overflow an int all fall back to "Not available".
    const Case cases[] = {
        {"100", 100}, {"0", 0},
        {"+50", 50},  {"050", 50},
        {"0087", 87}, {"101", {}},
        {"-1", {}},   {" 50", {}},
        {"50 ", {}},  {"word", {}},
        {"", {}},     {"+-5", {}},
        {"5.0", {}},  {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // cflr stays "0012" in every case, so the check at the end of the loop proves a bad hflr
        // value never spills into the other row: "0012" drops its leading zeros and reads "12%".
        model.snapshot =
            test::purifierSnapshot(kNow, {{QStringLiteral("hflr"), QString::fromLatin1(c.value)},
                                          {QStringLiteral("cflr"), QStringLiteral("0012")}});
        auto* bar = card.findChild<QProgressBar*>(QStringLiteral("hflrBar"));
        auto* percent = card.findChild<QLabel*>(QStringLiteral("hflrPercent"));
        auto* unavailable = card.findChild<QLabel*>(QStringLiteral("hflrUnavailable"));
        // The bar and the unavailable label are exclusive: exactly one of them is visible for each
        // case.
        EXPECT_EQ(bar->isVisible(), c.shown.has_value());
        EXPECT_EQ(unavailable->isVisible(), !c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(bar->value(), *c.shown);
            EXPECT_EQ(percent->text(), QString::number(*c.shown) + "%");
        } else {
            EXPECT_EQ(unavailable->text(), QStringLiteral("Not available"));
        }
        EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("cflrPercent"))->text(), "12%");
    }
    // The screenshot is taken after the last case, the overflowing one, so it shows hflr as "Not
    // available" and cflr at 12%.
    test::saveScreenshot(card, QStringLiteral("filter_card"));

    // In range but stale: both rows say "Not available"; no snapshot or no key, the same.
    model.snapshot =
        test::purifierSnapshot(kNow, {{QStringLiteral("hflr"), "80"}, {"cflr", "70"}}, {}, 91.0);
    for (const char* key : {"hflr", "cflr"}) {
        EXPECT_TRUE(card.findChild<QLabel*>(QString::fromLatin1(key) + "Unavailable")->isVisible());
    }
    // This snapshot is fresh and lacks only hflr, so the next two checks show a missing key blanks
    // just its own row.
    model.snapshot = test::purifierSnapshot(kNow, {{QStringLiteral("cflr"), "70"}});
    EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("hflrUnavailable"))->isVisible());
    EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("cflrUnavailable"))->isVisible());
}

// Shows a presets card over a model whose selected purifier is test::kSerial. Two presets are
// captured from the same state and differ only in device id, so any difference in how their rows
// are listed comes from the selection alone.
class PresetsCardGuiTest : public ::testing::Test {
protected:
    // The apply and delete closures only record what they receive, so a test sees what a button
    // asked for without anything being run. Waiting for the window to be exposed makes the
    // isVisible checks meaningful.
    void SetUp() override {
        model.selected = test::kSerial;
        model.snapshot = test::purifierSnapshot(kNow, kOnState);
        mine = ControlPreset::capture(QStringLiteral("Sleep"), *model.snapshot());
        DeviceSnapshot other = *model.snapshot();
        other.id = QStringLiteral("NK6-EU-BBB0002B");
        theirs = ControlPreset::capture(QStringLiteral("Work"), other);
        ASSERT_TRUE(mine && theirs);
        // theirs is put first, so the listing test cannot pass just by taking the first preset in
        // the list.
        model.presets = QList<ControlPreset>{*theirs, *mine};
        model.applyPreset = [this](const ControlPreset& p) {
            applied.push_back(p.title);
        };
        model.deletePreset = [this](const Uuid& id) {
            deleted.push_back(id);
        };
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    }

    QPushButton* saveCurrent() {
        return card.findChild<QPushButton*>(QStringLiteral("saveCurrentButton"));
    }
    QWidget* row(const ControlPreset& preset) {
        // Rows replaced by a new list can still be children until their deferred delete runs.
        // Without this flush, findChild could return an old row with the same object name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // replaced rows
        return card.findChild<QWidget*>(QStringLiteral("preset_") + preset.id.toString());
    }
    QPushButton* rowButton(const ControlPreset& preset, const char* name) {
        return row(preset)->findChild<QPushButton*>(QLatin1String(name));
    }

    // Members are built in declaration order. The clock is installed before the model and card
    // exist, and the card is built after the model it is given.
    test::InstalledFakeClock time{kNow};
    DashboardModel model;
    PresetsCard card{model};
    std::optional<ControlPreset> mine;
    std::optional<ControlPreset> theirs;
    std::vector<QString> applied;
    std::vector<Uuid> deleted;
};

TEST_F(PresetsCardGuiTest, ListsOnlyTheSelectedPurifiersPresets) {
    ASSERT_NE(row(*mine), nullptr);
    EXPECT_EQ(row(*theirs), nullptr);
    EXPECT_EQ(row(*mine)->findChild<QLabel*>("presetTitle")->text(), QStringLiteral("Sleep"));
    EXPECT_EQ(row(*mine)->findChild<QLabel*>("presetSummary")->text(), mine->summary());
    test::saveScreenshot(card, QStringLiteral("presets_card"));

    model.selected = QStringLiteral("NK6-EU-BBB0002B");
    EXPECT_EQ(row(*mine), nullptr);
    EXPECT_NE(row(*theirs), nullptr);
}

// Save needs power on, a fresh snapshot and no busy command. Apply does not need power but does
// need the snapshot fresh and the model idle. Remove stays enabled in every case. Ages of 5 and 91
// seconds stand for fresh and stale.
TEST_F(PresetsCardGuiTest, ButtonsAreEnabledByPowerFreshnessAndBusy) {
    struct Case {
        const char* name;
        QString power;
        double age;
        bool busy;
        bool save;
        bool apply;
    };
    const Case cases[] = {
        {"on, fresh, idle", "ON", 5, false, true, true},
        {"off", "OFF", 5, false, false, true},
        {"stale", "ON", 91, false, false, false},
        {"busy", "ON", 5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> state = kOnState;
        state[QStringLiteral("fpwr")] = c.power;
        model.busy = c.busy;
        model.snapshot = test::purifierSnapshot(kNow, state, {}, c.age);
        EXPECT_EQ(saveCurrent()->isEnabled(), c.save);
        EXPECT_EQ(rowButton(*mine, "applyButton")->isEnabled(), c.apply);
        EXPECT_TRUE(rowButton(*mine, "removeButton")->isEnabled());
    }
}

// Save reaches the outside as the savePresetRequested signal, while apply and remove call the
// model's closures with the preset's title and id.
TEST_F(PresetsCardGuiTest, EachButtonCallsItsClosure) {
    QSignalSpy saveAsked(&card, &PresetsCard::savePresetRequested);
    QTest::mouseClick(saveCurrent(), Qt::LeftButton);
    EXPECT_EQ(saveAsked.count(), 1);
    QTest::mouseClick(rowButton(*mine, "applyButton"), Qt::LeftButton);
    EXPECT_EQ(applied, std::vector<QString>{"Sleep"});
    QTest::mouseClick(rowButton(*mine, "removeButton"), Qt::LeftButton);
    EXPECT_EQ(deleted, std::vector<Uuid>{mine->id});
    // The card never drops a row itself: only a new list from the controller does.
    EXPECT_NE(row(*mine), nullptr);
}

} // namespace
} // namespace nimbral
