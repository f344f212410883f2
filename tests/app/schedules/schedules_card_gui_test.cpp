/*
 * Checks the schedules card against a dashboard model with three schedules: two for the selected
 * purifier and one for another. Rows are found by an object name built from each schedule's id.
 * The model's toggle hook writes the new enabled value back into the list only while `accept` is
 * set, so the tests can see a switch follow the stored list or spring back. Other tests check what
 * a row shows, when the add button is offered, and that it opens an editor for the selected
 * purifier.
 */
#include "app/windows/schedules/schedules_card.h"
#include "tests/support/test_now.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/schedules/schedule_editor.h"
#include "core/schedules/weekly_schedule.h"
#include "tests/app/history/card_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/fake_clock.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

using test::kNow;

// Every schedule built here asks to turn power on. Only its purifier, title, days and time differ.
WeeklySchedule schedule(const QString& deviceID, const QString& title, std::set<std::int64_t> days,
                        int hour, int minute) {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = true;
    return WeeklySchedule(deviceID, title, std::move(days), hour, minute, request);
}

class SchedulesCardGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.selected = test::kSerial;
        // These changes are made before the list goes into the model, so the card starts with a
        // disabled weekend schedule and an evening schedule that has a result.
        weekend.enabled = false;
        evening.result = QStringLiteral("Confirmed by purifier");
        model.schedules = QList<WeeklySchedule>{evening, elsewhere, weekend};
        model.toggleSchedule = [this](const Uuid& id, bool enabled) {
            toggles.emplace_back(id, enabled);
            if (accept) {
                // The card reacts to a new list being assigned to the model, so the hook edits a
                // copy and assigns it back rather than changing the model in place.
                QList<WeeklySchedule> list = model.schedules();
                for (WeeklySchedule& each : list) {
                    if (each.id == id) {
                        each.enabled = enabled;
                    }
                }
                model.schedules = list;
            }
        };
        model.removeSchedule = [this](const Uuid& id) {
            removed.push_back(id);
        };
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    }

    QWidget* row(const WeeklySchedule& s) {
        // Delivers deferred deletes first, so rows left over from a rebuild, which carry the same
        // object name, are gone before the lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card.findChild<QWidget*>(QStringLiteral("schedule_") + s.id.toString());
    }
    QCheckBox* toggle(const WeeklySchedule& s) {
        return row(s)->findChild<QCheckBox*>(QStringLiteral("scheduleToggle"));
    }
    // A click on the switch itself, at its left end.
    void flip(const WeeklySchedule& s) {
        QCheckBox* box = toggle(s);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QStringList details(const WeeklySchedule& s) {
        // The details label holds one line each for the time, the days, the next run when enabled,
        // and the result when there is one.
        return row(s)->findChild<QLabel*>(QStringLiteral("scheduleDetails"))->text().split('\n');
    }
    QPushButton* add() { return card.findChild<QPushButton*>(QStringLiteral("addScheduleButton")); }

    test::InstalledFakeClock time{kNow};
    DashboardModel model;
    // The "&" in the title makes the check box show "&&", and weekdays 2 to 6 read Mon to Fri, so
    // 1 is Sunday and 7 is Saturday.
    WeeklySchedule evening = schedule(test::kSerial, "Evening & night", {2, 3, 4, 5, 6}, 7, 5);
    WeeklySchedule elsewhere = schedule("NK6-EU-BBB0002B", "Elsewhere", {1}, 8, 0);
    WeeklySchedule weekend = schedule(test::kSerial, "Weekend", {7, 1}, 9, 30);
    SchedulesCard card{model};
    std::vector<std::pair<Uuid, bool>> toggles;
    std::vector<Uuid> removed;
    bool accept = true;
};

TEST_F(SchedulesCardGuiTest, RowsShowTimeDaysNextRunAndOutcome) {
    ASSERT_NE(row(evening), nullptr);
    // A schedule for a purifier that is not selected gets no row.
    EXPECT_EQ(row(elsewhere), nullptr);
    EXPECT_EQ(toggle(evening)->text(), QStringLiteral("Evening && night"));
    EXPECT_TRUE(toggle(evening)->isChecked());
    const QStringList lines = details(evening);
    // Four lines, because this schedule is enabled and already has a result.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("07:05"));
    EXPECT_EQ(lines[1], QStringLiteral("Mon Tue Wed Thu Fri"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Next: "))) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("Confirmed by purifier"));
    test::saveScreenshot(card, QStringLiteral("schedules_card"));

    // Saturday and Sunday stored as {7, 1} read Sunday first; disabled, no next run.
    EXPECT_EQ(details(weekend), (QStringList{"09:30", "Sun Sat"}));
    EXPECT_FALSE(toggle(weekend)->isChecked());
}

TEST_F(SchedulesCardGuiTest, ASwitchFollowsTheStoredListAndARefusalSpringsBack) {
    flip(weekend);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0], std::make_pair(weekend.id, true));
    EXPECT_TRUE(toggle(weekend)->isChecked());
    // Three lines: the next run now shows, and there is no result yet.
    EXPECT_EQ(details(weekend).size(), 3); // now with its next run

    accept = false;
    flip(evening);
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[1], std::make_pair(evening.id, false));
    // The refused toggle left the stored list unchanged, so the switch shows checked again.
    EXPECT_TRUE(toggle(evening)->isChecked());

    QTest::mouseClick(row(evening)->findChild<QPushButton*>("removeScheduleButton"),
                      Qt::LeftButton);
    EXPECT_EQ(removed, std::vector<Uuid>{evening.id});
}

TEST_F(SchedulesCardGuiTest, AddIsOfferedWithASelectionAndAWritableFileEvenWhileBusy) {
    // Being busy and having no snapshot disable neither adding nor the switches.
    model.busy = true;
    model.snapshot = std::nullopt;
    EXPECT_TRUE(add()->isEnabled());
    EXPECT_TRUE(toggle(evening)->isEnabled());
    model.schedulesWritable = false;
    model.schedules = model.schedules(); // a rebuild
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_TRUE(toggle(evening)->isEnabled()); // the controller answers those
    model.schedulesWritable = true;
    // Without a selected purifier the add button is off even though the file is writable again.
    model.selected = QString();
    EXPECT_FALSE(add()->isEnabled());

    model.selected = test::kSerial;
    QTest::mouseClick(add(), Qt::LeftButton);
    ASSERT_NE(card.editor(), nullptr);
    EXPECT_TRUE(card.editor()->isVisible());
    EXPECT_EQ(card.editor()->deviceID(), test::kSerial);
    // Closes the editor opened here, so it does not stay open after the test.
    card.editor()->reject();
}

} // namespace
} // namespace nimbral
