#include "UI/AnchorHandshake.h"
#include "UI/DayCalendar.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QTimeZone kZone("Europe/Berlin");
const DayCalendar kCalendar(kZone, QLocale("en_GB"));

QDateTime day(int number, int hour = 0)
{
    return QDateTime(QDate(2026, 3, number), QTime(hour, 0), kZone);
}

// What a move from outside does, given what the window holds and what the view shows.
TEST(AnchorHandshake, AMoveFromOutsideGoesOnlyWhereTheViewIsNot)
{
    struct Case {
        const char *name;
        std::optional<QDateTime> agreed;
        std::optional<QDateTime> shown;
        QDateTime move;
        bool goes;
    };
    const Case cases[] = {
        {"a first move", std::nullopt, std::nullopt, day(10), true},
        {"another day than both", day(2), day(2), day(10), true},
        {"the day the window holds, at another hour", day(10), day(9), day(10, 15), false},
        {"the view's own report coming back", day(2), day(9), day(9), false},
        {"the page shown, at another hour", day(2), day(9), day(9, 8), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnchorHandshake handshake;
        if (c.agreed)
            handshake.agree(*c.agreed);
        if (c.shown)
            handshake.show(*c.shown);
        EXPECT_EQ(handshake.acceptMove(c.move, kCalendar), c.goes);
        // Whether or not the view goes, the window holds the move's day from here on.
        ASSERT_TRUE(handshake.agreed());
        EXPECT_TRUE(kCalendar.isSameDay(*handshake.agreed(), c.move));
    }
}

// The work week asked for a Saturday shows the next week and reports its Monday a turn later;
// a move from outside in between wins, even to a day of that same page.
TEST(AnchorHandshake, ALateReportNeverOverridesAMoveFromOutside)
{
    AnchorHandshake handshake;
    handshake.agree(day(7));
    handshake.show(day(9));
    const AnchorHandshake::LateReport monday = handshake.later(day(9));
    ASSERT_TRUE(handshake.acceptMove(day(18), kCalendar));
    handshake.show(day(16));
    EXPECT_FALSE(handshake.confirmLate(monday));
    EXPECT_EQ(handshake.agreed(), day(18));

    AnchorHandshake samePage;
    samePage.agree(day(7));
    samePage.show(day(9));
    const AnchorHandshake::LateReport report = samePage.later(day(9));
    EXPECT_TRUE(samePage.acceptMove(day(11), kCalendar));
    EXPECT_FALSE(samePage.confirmLate(report));
    EXPECT_EQ(samePage.agreed(), day(11));

    // Nothing moved meanwhile: the report stands and the window holds it.
    AnchorHandshake quiet;
    quiet.agree(day(7));
    quiet.show(day(9));
    EXPECT_TRUE(quiet.confirmLate(quiet.later(day(9))));
    EXPECT_EQ(quiet.agreed(), day(9));
    // Its coming back from the window is then no move.
    EXPECT_FALSE(quiet.acceptMove(day(9), kCalendar));
}

TEST(AnchorHandshake, ReportsAreWhatTheWindowHoldsFromThenOn)
{
    AnchorHandshake handshake;
    EXPECT_EQ(handshake.reportShown(), std::nullopt);
    EXPECT_EQ(handshake.agreed(), std::nullopt);

    handshake.report(day(8));
    EXPECT_EQ(handshake.shown(), day(8));
    EXPECT_EQ(handshake.agreed(), day(8));
    EXPECT_FALSE(handshake.acceptMove(day(8, 12), kCalendar));

    // A page the view went to on its own is reported again (after the calendar changed).
    handshake.show(day(15));
    EXPECT_EQ(handshake.agreed(), day(8));
    EXPECT_EQ(handshake.reportShown(), day(15));
    EXPECT_EQ(handshake.agreed(), day(15));
}

} // namespace
