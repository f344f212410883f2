/*
 * Tests for the oscillation angle editor and for the `oscillation::sweep` helper that its sweep
 * buttons use. The first test checks `sweep` as a pure function over a table of ranges and widths,
 * including reversed ranges and 64-bit extremes. The GUI tests report a purifier state through
 * `ControlsModelFixture`, then open an editor over a shown parent window with `present()`. They
 * check that the steppers, dial, sweep buttons and Apply button agree with the editor's range.
 * Only Apply adds to `submitted`; Cancel or selecting another purifier closes the editor without
 * sending anything.
 */
#include "app/windows/editors/oscillation_dial.h"
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/stepper.h"
#include "tests/app/controls/control_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

namespace nimbral {
namespace {

using oscillation::Range;
using test::ControlsModelFixture;

// The int64 extremes act as reported angles far outside the dial, so sweep and the Apply check are
// tested where a naive sum or difference would overflow.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Going by the table, sweep centres `width` on the middle of the current bounds, then shifts the
// result to lie inside 5–355. For example, {5, 355} has middle 180, so width 90 gives 180 − 45 =
// 135 up to 225.
TEST(OscillationRangeTest, SweepWidthsKeepTheMiddleInsideTheRange) {
    struct Case {
        Range from;
        std::int64_t width;
        Range to;
    };
    // Traced shifts: {300, 340} has middle 320, and width 90 gives 275–365, which moves down to
    // 265–355. {10, 20} gives −30–60, which moves up to 5–95. An odd half-width is rounded down on
    // the low side: 180 − 22 = 158, then 158 + 45 = 203. Width 350 always yields the full 5–355.
    const Case cases[] = {
        {{5, 355}, 90, {135, 225}},
        {{5, 355}, 45, {158, 203}},
        {{5, 355}, 180, {90, 270}},
        {{300, 340}, 90, {265, 355}},
        {{10, 20}, 90, {5, 95}},
        {{5, 355}, 350, {5, 355}},
        {{170, 190}, 350, {5, 355}},
        {{355, 5}, 45, {158, 203}}, // reversed: the middle is still 180
        // Reported extremes: the middle is worked out without overflow.
        {{kMax64, kMax64}, 45, {310, 355}},
        {{kMin64, kMin64}, 45, {5, 50}},
        {{kMin64, kMax64}, 90, {5, 95}},
        {{400, 400}, 90, {265, 355}},
    };
    for (const Case& c : cases) {
        // The trace names the input range and width, since all cases share one loop and a bare
        // failure would not say which row broke.
        SCOPED_TRACE(testing::Message() << c.from.low << "-" << c.from.high << " w" << c.width);
        EXPECT_EQ(oscillation::sweep(c.from, c.width), c.to);
    }
}

// One editor over the fixture's model, presented over a parent window as the dashboard does.
class OscillationEditorGuiTest : public ::testing::Test, protected ControlsModelFixture {
protected:
    // The parent is shown first so the editor opens over a visible window. Processing events lets
    // the dialog lay out and show before the test reads its widgets.
    OscillationEditor& present() {
        parent_.show();
        editor_ = new OscillationEditor(model, &parent_);
        editor_->open();
        QApplication::processEvents();
        return *editor_;
    }
    // This counts the editor as closed whether it was hidden or deleted, so tests need not know
    // which of the two closing does.
    bool closed() const { return editor_.isNull() || !editor_->isVisible(); }

    QWidget parent_;
    // QPointer becomes null when the editor is deleted, which keeps `closed()` and later tests
    // from touching a freed widget.
    QPointer<OscillationEditor> editor_;
};

TEST_F(OscillationEditorGuiTest, OpensAtTheReportedAnglesTakenAsTheyAre) {
    struct Case {
        std::optional<QString> osal;
        std::optional<QString> osau;
        Range range;
        const char* start;
        bool applicable;
    };
    // Each bound is parsed on its own. "-5" and "+90" are taken with their signs. "4 5", "" and
    // "abc" fall back to 5 or 355. In the last case the low side keeps int64 max, but the high
    // text is one past that max, so only the high side falls back to 355. Ranges outside 5–355 are
    // shown as given but cannot be applied.
    const Case cases[] = {
        {QStringLiteral("0090"), QStringLiteral("0270"), {90, 270}, "Start: 90°", true},
        {std::nullopt, std::nullopt, {5, 355}, "Start: 5°", true},
        {QStringLiteral("0180"), QStringLiteral("0180"), {180, 180}, "Start: 180°", true},
        {QStringLiteral("0400"), QStringLiteral("0450"), {400, 450}, "Start: 400°", false},
        {QStringLiteral("-5"), QStringLiteral("+90"), {-5, 90}, "Start: -5°", false},
        {QStringLiteral("4 5"), QStringLiteral(""), {5, 355}, "Start: 5°", true},
        {QStringLiteral("abc"), QStringLiteral("0x10"), {5, 355}, "Start: 5°", true},
        {QStringLiteral("9223372036854775807"),
         QStringLiteral("9223372036854775808"),
         {kMax64, 355},
         "Start: 9223372036854775807°",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Each case reports a fresh state holding only the angle keys the case has, so an absent
        // key shows the default bound.
        QMap<QString, QString> state{{QStringLiteral("fpwr"), QStringLiteral("ON")}};
        if (c.osal) {
            state.insert(QStringLiteral("osal"), *c.osal);
        }
        if (c.osau) {
            state.insert(QStringLiteral("osau"), *c.osau);
        }
        report(state);
        OscillationEditor& editor = present();
        EXPECT_EQ(editor.deviceID(), QStringLiteral("NK6-EU-A"));
        EXPECT_EQ(editor.range(), c.range);
        EXPECT_EQ(editor.startStepper()->text(), QString::fromUtf8(c.start));
        EXPECT_EQ(editor.endStepper()->text(), QStringLiteral("End: %1°").arg(c.range.high));
        EXPECT_EQ(editor.dial()->accessibleName(),
                  QStringLiteral("Sweep from %1 to %2 degrees").arg(c.range.low).arg(c.range.high));
        EXPECT_EQ(editor.applyButton()->isEnabled(), c.applicable);
        // The editor is rejected before the next case presents a new one over the same parent.
        editor.reject();
    }
}

TEST_F(OscillationEditorGuiTest, OpensAtTheFullRangeWithoutASnapshot) {
    OscillationEditor& editor = present();
    EXPECT_EQ(editor.range(), (Range{5, 355}));
    // With no report there is no snapshot, so the editor still shows the full range but cannot
    // send it.
    EXPECT_FALSE(editor.applyButton()->isEnabled()) << "no fresh state";
}

TEST_F(OscillationEditorGuiTest, ApplyNeedsARangeThePurifierTakes) {
    report({});
    OscillationEditor& editor = present();
    struct Case {
        Range range;
        bool enabled;
    };
    // The rule these rows encode is 5 ≤ low ≤ high ≤ 355, with a width of either zero or at least
    // 30. So {100, 120} (width 20) and {5, 34} (width 29) are refused, while {100, 100}, {5, 35}
    // and {355, 355} are accepted.
    const Case cases[] = {
        {{100, 120}, false}, {{100, 130}, true},        {{100, 100}, true},
        {{120, 100}, false}, {{5, 355}, true},          {{5, 35}, true},
        {{5, 34}, false},    {{4, 100}, false},         {{100, 356}, false},
        {{355, 355}, true},  {{kMax64, kMax64}, false}, {{kMin64, kMax64}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.low << "-" << c.range.high);
        editor.setRange(c.range);
        EXPECT_EQ(editor.applyButton()->isEnabled(), c.enabled);
    }
}

TEST_F(OscillationEditorGuiTest, ButtonsAndSteppersMoveTheRange) {
    report({{QStringLiteral("osal"), QStringLiteral("0400")},
            {QStringLiteral("osau"), QStringLiteral("0005")}});
    OscillationEditor& editor = present();
    ASSERT_EQ(editor.sweepButtons().size(), 4);
    QStringList titles;
    for (QPushButton* button : editor.sweepButtons()) {
        titles << button->text();
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{"45°", "90°", "180°", "350°"}));

    // From outside the range a step lands on the nearer bound; "+" cannot go further up.
    EXPECT_FALSE(editor.startStepper()->upButton()->isEnabled());
    EXPECT_FALSE(editor.endStepper()->downButton()->isEnabled());
    // The start bound is 400, above the dial, so its "+" is off and one step down lands on 355.
    // The end bound is already at 5, so its "−" is off.
    editor.startStepper()->downButton()->click();
    EXPECT_EQ(editor.range(), (Range{355, 5}));
    editor.startStepper()->downButton()->click();
    editor.endStepper()->upButton()->click();
    // The traced range is 400 → 355 → 354 on the start side and 5 → 6 on the end side, leaving the
    // range reversed.
    EXPECT_EQ(editor.range(), (Range{354, 6}));
    EXPECT_EQ(editor.startStepper()->text(), QStringLiteral("Start: 354°"));
    EXPECT_FALSE(editor.applyButton()->isEnabled()) << "reversed";

    // The middle of the reversed {354, 6} is taken as 180, as in the reversed sweep case, so width
    // 90 gives 135–225.
    editor.sweepButtons()[1]->click(); // 90° around 180
    EXPECT_EQ(editor.range(), (Range{135, 225}));
    EXPECT_EQ(editor.dial()->range(), (Range{135, 225}));
    EXPECT_TRUE(editor.applyButton()->isEnabled());
    // Steppers and sweep buttons only change the editor's own range; the model hears nothing until
    // Apply.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(submitted.empty()) << "only Apply sends";
}

TEST_F(OscillationEditorGuiTest, ApplySendsTheRangeOnceAndCloses) {
    report({{QStringLiteral("osal"), QStringLiteral("0045")},
            {QStringLiteral("osau"), QStringLiteral("0315")}});
    OscillationEditor& editor = present();
    test::saveScreenshot(editor, QStringLiteral("oscillation-editor"));
    editor.applyButton()->click();
    ASSERT_EQ(submitted.size(), 1u);
    ControlRequest expected;
    expected.action = QStringLiteral("set_oscillation_angles");
    expected.deviceID = QStringLiteral("NK6-EU-A");
    expected.angleLow = 45;
    expected.angleHigh = 315;
    // The request carries the range as the editor held it: the reported 45 and 315 unchanged.
    EXPECT_EQ(submitted[0], expected);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(sent.empty());
}

TEST_F(OscillationEditorGuiTest, ClosesWithoutSendingOnCancelOrAnotherSelection) {
    report({});
    present().cancelButton()->click();
    EXPECT_TRUE(closed());

    OscillationEditor& second = present();
    // Writing back the purifier that is already selected does not count as a change of selection.
    model.selected = QStringLiteral("NK6-EU-A"); // the same purifier written again
    EXPECT_FALSE(closed());
    model.selected = QStringLiteral("NK6-EU-B");
    EXPECT_TRUE(closed());
    EXPECT_TRUE(submitted.empty());
    (void)second;
}

TEST_F(OscillationEditorGuiTest, NothingIsSentWhileBusyOrStale) {
    report({});
    OscillationEditor& editor = present();
    ASSERT_TRUE(editor.applyButton()->isEnabled());
    model.busy = true;
    EXPECT_FALSE(editor.applyButton()->isEnabled());
    model.busy = false;
    // The second argument makes the reported state stale, which disables Apply even though the
    // model is no longer busy.
    report({}, 91.0);
    EXPECT_FALSE(editor.applyButton()->isEnabled());
    model.snapshot = std::nullopt;
    EXPECT_FALSE(editor.applyButton()->isEnabled());
    // Sweep buttons and Cancel stay usable with no fresh snapshot, so the range can still be
    // adjusted and the editor dismissed.
    for (QPushButton* button : editor.sweepButtons()) {
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_TRUE(editor.cancelButton()->isEnabled());
    editor.cancelButton()->click();
    EXPECT_TRUE(closed());
    EXPECT_TRUE(submitted.empty());
}

} // namespace
} // namespace nimbral
