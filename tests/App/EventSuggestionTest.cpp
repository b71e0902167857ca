// Suggestions made from the language model's drafts: the day, clock and zone texts, the title,
// the placeholder words, the year correction, the ends and the duplicates.

#include "EventSuggestion.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in QDateTime's
// own global namespace; inside the unnamed namespace below it would be ignored. The zone
// identifier is printed because QDateTime's == compares instants only, and two values that look
// different on the clock may still be equal.
void PrintTo(const QDateTime &moment, std::ostream *out)
{
    *out << qPrintable(moment.toString(Qt::ISODate)) << ' ' << moment.timeZone().id().constData();
}

namespace {

// Objects at namespace scope in one source file are built from top to bottom, so the zones must
// stay above kNow, which is made from kNewYork.
const QTimeZone kNewYork("America/New_York");
const QTimeZone kLosAngeles("America/Los_Angeles");
const QTimeZone kBerlin("Europe/Berlin");

// Takes a wall-clock time in the zone, not an offset from UTC. Without hour and minute it gives
// midnight, the form in which the tests write the start and the exclusive end of an all-day event.
QDateTime at(const QTimeZone &zone, int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}

// A draft read in New York on a January day, from a text that shows no year.
const QDateTime kNow = at(kNewYork, 2026, 1, 10, 12);
// The day lies ahead of kNow's January 10, so a draft that gives this day the year 2025 is moved
// to 2026. A row that must keep an old year has to pass a text of its own that contains it.
const QString kText = QStringLiteral("Sat, March 7");

// Fixes the moment of reading and the source text, so that a test varies only the draft and the
// user's zone. The result is empty when make() refuses the draft, so a caller checks it before
// reading fields that depend on it.
std::optional<EventSuggestion> suggest(const EventDraft &draft, const QTimeZone &zone = kNewYork)
{
    return EventSuggestion::make(draft, kNow, zone, kText);
}

// A start time left out stands for an all-day event, and an end time left out lets make() choose
// the end. End day, zone, place and notes stay as EventDraft sets them; tests add them through
// with() or withEndDate().
EventDraft draft(const QString &title, const QString &startDate,
                 const std::optional<QString> &startTime = std::nullopt,
                 const std::optional<QString> &endTime = std::nullopt)
{
    EventDraft made;
    made.title = title;
    made.startDate = startDate;
    made.startTime = startTime;
    made.endTime = endTime;
    return made;
}

// A copy of `original` with one change.
template <typename Change> EventDraft with(EventDraft original, Change change)
{
    // The draft came in by value, so the change touches only this copy. Tests rely on that when
    // they derive several variants from one shared draft.
    change(original);
    return original;
}

EventDraft withEndDate(const EventDraft &original, const QString &endDate)
{
    return with(original, [&](EventDraft &made) { made.endDate = endDate; });
}

// The whole text has to be a time: words after it, a final line break or a word such as "noon"
// give nothing instead of a partial reading.
TEST(EventSuggestionTime, ReadsClockTexts)
{
    using Clock = EventSuggestion::Clock;
    struct Row {
        const char *name;
        QString text;
        std::optional<Clock> expected;
    };
    // With am or pm the hour runs from 1 to 12: 12am becomes 0:00 and 12 p.m. stays 12:00, while
    // 0am and 13pm are refused. Without them 24 is still accepted and held at 23:59, because an
    // hour of 24 does not exist within the day; 25 is refused.
    const Row rows[] = {
        {"evening with pm", "7pm", Clock{19, 0}},
        {"midnight with am", "12am", Clock{0, 0}},
        {"noon with dotted p.m.", "12 p.m.", Clock{12, 0}},
        {"upper case with blanks and tab", " 7:05 PM\t", Clock{19, 5}},
        {"narrow no-break space before pm", QStringLiteral("7\u202Fpm"), Clock{19, 0}},
        {"am with a dot only", "9a.", Clock{9, 0}},
        {"13 with pm", "13pm", std::nullopt},
        {"0 with am", "0am", std::nullopt},
        {"24:00 is the day's last minute", "24:00", Clock{23, 59}},
        {"24:30 too", "24:30", Clock{23, 59}},
        {"25 o'clock", "25:00", std::nullopt},
        {"minute out of range", "9:75", std::nullopt},
        {"seconds ignored", "19:30:00", Clock{19, 30}},
        {"lone hour", "7", Clock{7, 0}},
        {"three-digit hour", "700", std::nullopt},
        {"one-digit minute", "7:5", std::nullopt},
        {"words after the time", "7pm tonight", std::nullopt},
        {"line break is not trimmed", "7pm\n", std::nullopt},
        {"digits of another script", QStringLiteral("\u0661\u0662"), std::nullopt},
        {"a word", "noon", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto clock = EventSuggestion::time(row.text);
        // A difference here ends the whole test, so later rows do not run. The check must come
        // first, because the lines below read row.expected whenever a clock was found.
        ASSERT_EQ(clock.has_value(), row.expected.has_value());
        if (clock) {
            EXPECT_EQ(clock->hour, row.expected->hour);
            EXPECT_EQ(clock->minute, row.expected->minute);
        }
    }
}

// Only the form and the plain ranges are judged here, months 1 to 12 and days 1 to 31. The length
// of the month is not, so February 30 passes and make() later turns it into March 2.
TEST(EventSuggestionDay, ReadsDayTexts)
{
    using Day = EventSuggestion::Day;
    struct Row {
        const char *name;
        QString text;
        std::optional<Day> expected;
    };
    // The text is divided at its dashes, and exactly three numbers must remain after empty and
    // non-numeric pieces are gone. "2026--3-7" loses one empty piece and "x-2026-3-7" loses its x,
    // so both pass. "2026-3-7-1" leaves four numbers, and in "2026- 3-7" the piece with the blank
    // does not count, which leaves two.
    const Row rows[] = {
        {"plain", "2026-03-07", Day{2026, 3, 7}},
        {"day past the month's end passes", "2026-02-30", Day{2026, 2, 30}},
        {"month 13", "2026-13-01", std::nullopt},
        {"day 0", "2026-03-00", std::nullopt},
        {"day 32", "2026-03-32", std::nullopt},
        {"date and time: first ten characters", "2026-03-07T10:00", Day{2026, 3, 7}},
        {"blanks and tab around", QStringLiteral(" \t2026-03-07\u00A0"), Day{2026, 3, 7}},
        {"a line break is not trimmed", "\n2026-03-07", std::nullopt},
        {"empty pieces dropped", "2026--3-7", Day{2026, 3, 7}},
        {"short numbers and a plus sign", "+2026-3-7", Day{2026, 3, 7}},
        {"a fourth number", "2026-3-7-1", std::nullopt},
        {"pieces that are not numbers are skipped", "x-2026-3-7", Day{2026, 3, 7}},
        {"blank inside a piece", "2026- 3-7", std::nullopt},
        {"slashes", "2026/03/07", std::nullopt},
        {"words", "March 7", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EventSuggestion::day(row.text), row.expected);
    }
}

TEST(EventSuggestionZone, ResolvesNamesAndAbbreviations)
{
    struct Row {
        const char *name;
        QString text;
        const char *expectedZone; // nullptr: no zone
    };
    // The rows fix the order of lookup as well as the results. "est" has to give New York with its
    // daylight time, not a fixed offset of minus five hours, and a text that matches nothing has
    // to give no zone at all instead of falling back to UTC.
    const Row rows[] = {
        {"identifier", "Europe/Berlin", "Europe/Berlin"},
        {"identifier with blanks", " Asia/Tokyo\t", "Asia/Tokyo"},
        {"lower-case abbreviation from the list", "est", "America/New_York"},
        {"generic abbreviation", "PT", "America/Los_Angeles"},
        {"list before the database", "CET", "Europe/Paris"},
        {"link of the database", "US/Pacific", "America/Los_Angeles"},
        {"old name of the database", "Asia/Calcutta", "Asia/Kolkata"},
        {"identifier without a slash", "UTC", "UTC"},
        {"lower-case utc", "utc", "UTC"},
        {"GMT", "GMT", "UTC"},
        {"platform abbreviation", "ist", "Asia/Kolkata"},
        {"platform abbreviation with daylight time", "NZDT", "Pacific/Auckland"},
        {"slash naming no zone", "Mars/Olympus", nullptr},
        {"a word Qt would read as a zone", "Lunch", nullptr},
        {"unknown abbreviation", "XYZT", nullptr},
        {"blanks only", " \t", nullptr},
        {"empty", "", nullptr},
    };
    // Two instants half a year apart tell a zone with daylight time from a fixed one. New York is
    // at minus 5 hours in the first and minus 4 in the second, while a zone fixed at minus 5 would
    // pass the first check and fail the second.
    const QDateTime winter = at(QTimeZone::utc(), 2026, 1, 15, 12);
    const QDateTime summer = at(QTimeZone::utc(), 2026, 7, 15, 12);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto zone = EventSuggestion::zone(row.text);
        ASSERT_EQ(zone.has_value(), row.expectedZone != nullptr);
        // Past the assertion above, a missing zone means that expectedZone is nullptr. Such a row
        // must stop here, before a QTimeZone is built from that pointer.
        if (!zone)
            continue;
        // Links resolve to a zone with the same rules, whatever its name.
        const QTimeZone expected(row.expectedZone);
        EXPECT_EQ(zone->offsetFromUtc(winter), expected.offsetFromUtc(winter));
        EXPECT_EQ(zone->offsetFromUtc(summer), expected.offsetFromUtc(summer));
    }
}

// Every name of the zone database counts, also those Qt leaves out of its list: the whole Etc/
// family (whose signs are POSIX's: Etc/GMT-5 is five hours east of UTC), links and the old
// System V names, which only ICU's copy of the database still holds.
TEST(EventSuggestionZone, KnowsEveryNameOfTheZoneDatabase)
{
    struct Row {
        QString text;
        int winterOffset; // seconds east of UTC
        int summerOffset;
    };
    QList<Row> rows;
    // The ranges differ on purpose: the database goes up to 14 hours east but only 12 hours west.
    // For 5 this loop expects Etc/GMT-5 at plus 18000 seconds in both seasons, and the next one
    // expects Etc/GMT+5 at minus 18000.
    for (int hours = 1; hours <= 14; ++hours)
        rows.append({QStringLiteral("Etc/GMT-%1").arg(hours), hours * 3600, hours * 3600});
    for (int hours = 1; hours <= 12; ++hours)
        rows.append({QStringLiteral("Etc/GMT+%1").arg(hours), -hours * 3600, -hours * 3600});
    for (const char *utc : {"Etc/GMT", "Etc/GMT0", "Etc/GMT+0", "Etc/GMT-0", "Etc/Greenwich",
                            "Etc/UTC", "Etc/UCT", "Etc/Universal", "Etc/Zulu"})
        rows.append({QString::fromLatin1(utc), 0, 0});
    rows.append({QStringLiteral("US/Eastern"), -5 * 3600, -4 * 3600});
    // Offsets need not be whole hours: 19800 seconds are 5 hours 30 minutes, and the 20700 of the
    // next row are 5 hours 45 minutes. Code that rounds to hours would fail on these two.
    rows.append({QStringLiteral("Asia/Calcutta"), 19800, 19800});
    rows.append({QStringLiteral("Asia/Katmandu"), 20700, 20700});
    rows.append({QStringLiteral("Europe/Kiev"), 2 * 3600, 3 * 3600});
    rows.append({QStringLiteral("SystemV/HST10"), -10 * 3600, -10 * 3600});
    // Daylight time from the last Sunday of April to the last Sunday of October.
    rows.append({QStringLiteral("SystemV/EST5EDT"), -5 * 3600, -4 * 3600});
    rows.append({QStringLiteral("SystemV/YST9YDT"), -9 * 3600, -8 * 3600});

    const QDateTime winter = at(QTimeZone::utc(), 2026, 1, 15, 12);
    const QDateTime summer = at(QTimeZone::utc(), 2026, 7, 15, 12);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto zone = EventSuggestion::zone(row.text);
        ASSERT_TRUE(zone);
        // An optional that holds a value may still hold an invalid QTimeZone, so both are checked
        // before the offsets are compared.
        ASSERT_TRUE(zone->isValid());
        EXPECT_EQ(zone->offsetFromUtc(winter), row.winterOffset);
        EXPECT_EQ(zone->offsetFromUtc(summer), row.summerOffset);
    }
    // Looking like a database name is not enough. ICU uses Etc/Unknown as the identifier for a
    // zone it cannot recognise, and Etc/GMT-15 lies one hour past the last name of its family;
    // neither may come back as a zone.
    EXPECT_FALSE(EventSuggestion::zone(QStringLiteral("Etc/Unknown")));
    EXPECT_FALSE(EventSuggestion::zone(QStringLiteral("Etc/GMT-15")));

    // A New York user's event at 19:00 five hours east of UTC starts at 14:00 UTC, in that zone.
    const auto suggestion =
        suggest(with(draft("Call", "2026-03-20", "19:00"),
                     [](EventDraft &made) { made.timeZone = QStringLiteral("Etc/GMT-5"); }));
    ASSERT_TRUE(suggestion);
    // Equality of QDateTime says only that the instant is right: 19:00 less five hours is 14:00
    // UTC. The zone needs the separate check of its offset below, since a start kept in New York
    // time would be equal as well.
    EXPECT_EQ(suggestion->start, at(QTimeZone::utc(), 2026, 3, 20, 14));
    ASSERT_TRUE(suggestion->timeZone);
    EXPECT_EQ(suggestion->timeZone->offsetFromUtc(suggestion->start), 5 * 3600);
}

// A title is rewritten only when it has no lower-case letter and more than three letters, so short
// names such as NYC survive. "NASA Launch" is left alone because of its lower-case letters.
TEST(EventSuggestionTitle, CapitalizesOnlyAllCapitals)
{
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    // A digit at the head of a word takes the place of its first letter, so "7PM" becomes "7pm";
    // an opening bracket does not, so "(BOOK" becomes "(Book". Letters are counted as code points:
    // three Deseret capitals fill six UTF-16 units yet stay under the limit, while with four the
    // first stays a capital and the other three are lowered.
    const Row rows[] = {
        {"all capitals with blanks around", "  SPRING FAIR 2026 \n", "Spring Fair 2026"},
        {"a word that starts with a digit", "7PM JAZZ NIGHT", "7pm Jazz Night"},
        {"two letters stay", "UN", "UN"},
        {"three letters stay", " NYC ", "NYC"},
        {"mixed case stays", "Dentist", "Dentist"},
        {"mixed capitals stay", "NASA Launch", "NASA Launch"},
        {"no case stays", QStringLiteral("会議の予定です"), QStringLiteral("会議の予定です")},
        {"accented capitals", QStringLiteral("ÉTÉ À PARIS"), QStringLiteral("Été À Paris")},
        {"first letter after punctuation", "(BOOK CLUB) - 2026", "(Book Club) - 2026"},
        {"words split by a line break", "OPEN\nHOUSE", "Open\nHouse"},
        // Deseret capitals lie outside the basic plane: three letters, six UTF-16 units.
        {"three letters beyond the basic plane", QStringLiteral("\U00010400\U00010401\U00010402"),
         QStringLiteral("\U00010400\U00010401\U00010402")},
        {"four letters beyond the basic plane",
         QStringLiteral("\U00010400\U00010401\U00010402\U00010403"),
         QStringLiteral("\U00010400\U00010429\U0001042A\U0001042B")},
        {"white space only", " \n\t", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Called directly, tidyTitle() keeps a line break inside the title, as "Open\nHouse"
        // shows. Through make() the same break would already have become a blank.
        EXPECT_EQ(EventSuggestion::tidyTitle(row.text), row.expected);
    }
}

TEST(EventSuggestionMake, CleansLocationAndNotes)
{
    struct Row {
        const char *name;
        std::optional<QString> text;
        std::optional<QString> expected;
    };
    // A placeholder has to fill the whole text once the blanks around it are gone, in either case
    // of letters. "  None " and "NULL" therefore vanish, while "Nonesuch Hall" stays although it
    // begins with the same letters.
    const Row rows[] = {
        {"absent", std::nullopt, std::nullopt},
        {"None with blanks", "  None ", std::nullopt},
        {"n/a", "n/a", std::nullopt},
        {"NULL", "NULL", std::nullopt},
        {"white space and line breaks", " \n\t ", std::nullopt},
        {"a word that starts like a placeholder", "Nonesuch Hall", "Nonesuch Hall"},
        {"trimmed", "\n Room 4, 2nd floor \r\n", "Room 4, 2nd floor"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // One text goes into both optional fields, so a row proves that place and notes follow the
        // same rule. The title and day are plain ones that make() accepts, so a failure points to
        // the cleaning.
        const auto suggestion = suggest(with(draft("Talk", "2026-03-07"), [&](EventDraft &made) {
            made.location = row.text;
            made.notes = row.text;
        }));
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(suggestion->location, row.expected);
        EXPECT_EQ(suggestion->notes, row.expected);
    }
}

TEST(EventSuggestionMake, CleansControlCharactersOutOfTexts)
{
    struct Row {
        const char *name;
        QString text;
        QString asTitle; // also the place
        QString asNotes;
    };
    const Row rows[] = {
        {"a bell and a start-of-heading", QStringLiteral("Ring\u0007 the\u0001 bell"),
         "Ring the bell", "Ring the bell"},
        {"a terminal colour sequence", QStringLiteral("\u001b[31mRed\u001b[0m alert"),
         "[31mRed[0m alert", "[31mRed[0m alert"},
        {"a NUL inside", QStringLiteral("Book\0 club"), "Book club", "Book club"},
        {"a delete", QStringLiteral("Fi\u007fre drill"), "Fire drill", "Fire drill"},
        {"C1 controls", QStringLiteral("x\u0080y\u009bz"), "xyz", "xyz"},
        {"tabs stay", "Room\t4", "Room\t4", "Room\t4"},
        {"line breaks", "Open\r\nhouse\nat\rnoon", "Open house at noon", "Open\nhouse\nat\nnoon"},
        // A vertical tab, a form feed, a next-line control and the line and paragraph
        // separators break lines too.
        {"other line breaks", QStringLiteral("a\u000bb\u000cc\u0085d\u2028e\u2029f"), "a b c d e f",
         "a\nb\nc\nd\ne\nf"},
        {"bidirectional overrides and embeddings",
         QStringLiteral("\u202Ecod.exe\u202C \u202Aa\u202B\u202D"), "cod.exe a", "cod.exe a"},
        {"ordinary right-to-left text with its marks and isolates",
         QStringLiteral(
             "\u05E9\u05DC\u05D5\u05DD \u200F\u2067\u0645\u0631\u062D\u0628\u0627\u2069\u200E"),
         QStringLiteral(
             "\u05E9\u05DC\u05D5\u05DD \u200F\u2067\u0645\u0631\u062D\u0628\u0627\u2069\u200E"),
         QStringLiteral(
             "\u05E9\u05DC\u05D5\u05DD \u200F\u2067\u0645\u0631\u062D\u0628\u0627\u2069\u200E")},
        {"nothing but controls", QStringLiteral("\u0007\u001b"), "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto suggestion = suggest(with(draft(row.text, "2026-03-07"), [&](EventDraft &made) {
            made.location = row.text;
            made.notes = row.text;
        }));
        // An empty expected title means that nothing was left after cleaning. make() then refuses
        // the draft as a whole, though its day is good, so there are no fields to compare.
        if (row.asTitle.isEmpty()) {
            EXPECT_FALSE(suggestion);
            continue;
        }
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(suggestion->title, row.asTitle);
        EXPECT_EQ(suggestion->location, row.asTitle);
        EXPECT_EQ(suggestion->notes, row.asNotes);
    }
}

TEST(EventSuggestionMake, CutsLongTextsAtWholeCharacters)
{
    // "e" with a combining acute accent: two UTF-16 units, one character.
    const QString accented = QStringLiteral("e\u0301");
    // The text is far longer than both limits, and its units are twice its characters. A cut that
    // counted units would keep 500 accented letters in the title instead of 1000.
    const QString longText = accented.repeated(350'000); // 700,000 units
    const auto suggestion = suggest(with(draft(longText, "2026-03-07"), [&](EventDraft &made) {
        made.location = longText;
        made.notes = longText;
    }));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->title, accented.repeated(1000));
    EXPECT_EQ(suggestion->location, accented.repeated(1000));
    // Notes may have ten times as many characters as a title or a place: 10,000 here, which are
    // 20,000 UTF-16 units.
    EXPECT_EQ(suggestion->notes, accented.repeated(10'000));

    // One character under 700,000 accents is cut after as many code points as a line of
    // characters may take.
    const QString piledUp = u'e' + QString(700'000, QChar(0x0301));
    // The accents all join the one "e", so a limit on characters alone would let the whole text
    // through. The second limit keeps 16,000 code points, the "e" and 15,999 accents; they are one
    // unit each, so first() can count them.
    EXPECT_EQ(suggest(draft(piledUp, "2026-03-07"))->title, piledUp.first(16'000));

    // Blanks at the cut go.
    const QString spaced = QString(999, u'a') + QStringLiteral("  tail");
    // The cut after 1000 characters falls between the two blanks and leaves 999 letters and one
    // blank. Trimming has to follow the cut, or that blank would stay at the end.
    EXPECT_EQ(suggest(draft(spaced, "2026-03-07"))->title, QString(999, u'a'));
}

TEST(EventSuggestionMake, DropsUnusableDrafts)
{
    struct Row {
        const char *name;
        EventDraft draft;
    };
    // The last rows fail on their end or on UTC, not on their start day. 23:59 with no end time
    // gets one hour and ends at 0:59 in year 10000, an all-day event on December 31 ends at the
    // next midnight, and 21:00 in New York is 2:00 UTC on the following day.
    const Row rows[] = {
        {"title of white space", draft(" \n ", "2026-03-07")},
        {"month 13", draft("Fair", "2026-13-01")},
        {"start day in words", draft("Fair", "next Saturday")},
        {"year 0 does not convert", draft("Fair", "0-03-07", "9")},
        // A calendar shows the years 1 to 9999; a file cannot hold the others.
        {"a six-digit year", draft("Fair", "999999-1-1")},
        {"a six-digit year with a time", draft("Fair", "999999-1-1", "10:00")},
        {"the last minute of year 9999, ending in year 10000",
         draft("Fair", "9999-12-31", "23:59")},
        {"all day on the last day of year 9999", draft("Fair", "9999-12-31")},
        {"a late evening of year 9999 that is year 10000 in UTC",
         draft("Fair", "9999-12-31", "21:00", "21:30")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The source text "0" contains the year of the year-0 draft. With a text that shows no
        // year, the correction of stale years could move that draft to a usable one, and the row
        // would no longer test the refusal.
        EXPECT_FALSE(EventSuggestion::make(row.draft, kNow, kNewYork, "0"));
    }
}

TEST(EventSuggestionMake, KeepsTheFirstAndLastDaysACalendarShows)
{
    // These are the nearest neighbours of the refused drafts. All day on December 30 ends at
    // midnight of the 31st, still in year 9999, and 11:00 in New York on the last day is 16:00 UTC
    // of the same day.
    for (const EventDraft &kept : {draft("Fair", "0001-01-01"), draft("Fair", "9999-12-30"),
                                   draft("Fair", "9999-12-31", "10:00", "11:00")}) {
        SCOPED_TRACE(kept.startDate.toStdString());
        // The text contains both years, so the draft of year 1 counts as meant that way and is not
        // moved forward.
        EXPECT_TRUE(EventSuggestion::make(kept, kNow, kNewYork, "1 9999"));
    }
}

// The last three fields have defaults, so a row names them only when it is all-day, is read at
// another moment or comes from another text. The end is exclusive: an all-day event on May 1 ends
// at midnight of May 2.
struct PlacementRow {
    const char *name;
    EventDraft draft;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    QDateTime now = kNow;
    QString sourceText = kText;
};

void expectPlacements(const std::initializer_list<PlacementRow> rows)
{
    for (const PlacementRow &row : rows) {
        SCOPED_TRACE(row.name);
        const auto suggestion = EventSuggestion::make(row.draft, row.now, kNewYork, row.sourceText);
        // An assertion that fails here leaves only this helper, not the test that called it. The
        // remaining rows of the same list are then skipped.
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(suggestion->start, row.start);
        EXPECT_EQ(suggestion->end, row.end);
        EXPECT_EQ(suggestion->isAllDay, row.isAllDay);
    }
}

TEST(EventSuggestionMake, MovesStaleYearsForward)
{
    const EventDraft allDay = draft("Fair", "2025-03-07");
    const EventDraft timed = draft("Fair", "2025-03-07", "10:00");
    const EventDraft twoDays = withEndDate(allDay, "2025-03-08");
    // A day more than a week past, with no year in the text, moves to its next occurrence. Read on
    // January 10, 2026, March 7 becomes that of 2026; read on March 20 it has gone by again and
    // becomes that of 2027. On March 13, 2025 it is only six days old and keeps its year.
    expectPlacements({
        {"read in January: this year", allDay, at(kNewYork, 2026, 3, 7), at(kNewYork, 2026, 3, 8),
         true},
        {"read after this year's date: next year", allDay, at(kNewYork, 2027, 3, 7),
         at(kNewYork, 2027, 3, 8), true, at(kNewYork, 2026, 3, 20)},
        {"the text shows the year", allDay, at(kNewYork, 2025, 3, 7), at(kNewYork, 2025, 3, 8),
         true, kNow, "Sat, March 7, 2025"},
        {"less than a week past", allDay, at(kNewYork, 2025, 3, 7), at(kNewYork, 2025, 3, 8), true,
         at(kNewYork, 2025, 3, 13)},
        {"the end day moves with the start", twoDays, at(kNewYork, 2026, 3, 7),
         at(kNewYork, 2026, 3, 9), true},
        {"timed", timed, at(kNewYork, 2026, 3, 7, 10), at(kNewYork, 2026, 3, 7, 11)},
    });
}

TEST(EventSuggestionMake, FillsEnds)
{
    // An end time earlier than the start, with no end day, is taken to be on the next day, so this
    // party lasts three hours. The next two drafts state the end day: May 2 gives the same end,
    // but May 1 would put it before the start, so one hour is used instead.
    const EventDraft late = draft("Party", "2026-05-01", "22:00", "01:00");
    const EventDraft lateSameDay = withEndDate(late, "2026-05-01");
    const EventDraft lateNextDay = withEndDate(late, "2026-05-02");
    EventDraft unreadableEnd = late;
    unreadableEnd.endTime = "late";
    // Without an end time the later end day is not used: the event ends after one hour and does
    // not run on to May 3.
    const EventDraft endDayOnly = withEndDate(draft("Party", "2026-05-01", "22:00"), "2026-05-03");
    const EventDraft evening = draft("Talk", "2026-05-01", "7pm", "8:30 pm");
    // The draft's end day is the last day of the event, while the suggestion's end is exclusive,
    // so May 3 becomes midnight of May 4.
    const EventDraft threeDays = withEndDate(draft("Fair", "2026-05-01"), "2026-05-03");
    const EventDraft endBeforeStart = withEndDate(threeDays, "2026-04-28");
    const EventDraft unreadableEndDay = withEndDate(threeDays, "soon");
    // A start time that cannot be read makes the event all-day, and the readable end time of 14:00
    // is then dropped with it.
    const EventDraft unreadableStartTime = draft("Fair", "2026-05-01", "13pm", "14:00");
    const EventDraft pastMonthEnd = draft("Fair", "2026-02-30");
    // New York's clocks jump from 2:00 to 3:00 on March 8, 2026, so 2:30 does not exist and moves
    // on to 3:30. The end at 4:00 exists and stays, which leaves half an hour.
    const EventDraft inDaylightGap = draft("Early", "2026-03-08", "2:30", "4:00");
    // Two rules meet here: 2:45 is earlier than 3:00, so the end goes to March 8, and there it
    // falls into the skipped hour and becomes 3:45.
    const EventDraft acrossDaylightChange = draft("Night", "2026-03-07", "3:00", "2:45");

    expectPlacements({
        {"end time with the start day", evening, at(kNewYork, 2026, 5, 1, 19),
         at(kNewYork, 2026, 5, 1, 20, 30)},
        {"end time past midnight", late, at(kNewYork, 2026, 5, 1, 22), at(kNewYork, 2026, 5, 2, 1)},
        {"end day equal to the start day", lateSameDay, at(kNewYork, 2026, 5, 1, 22),
         at(kNewYork, 2026, 5, 1, 23)},
        {"end day after the start day", lateNextDay, at(kNewYork, 2026, 5, 1, 22),
         at(kNewYork, 2026, 5, 2, 1)},
        {"unreadable end time: one hour", unreadableEnd, at(kNewYork, 2026, 5, 1, 22),
         at(kNewYork, 2026, 5, 1, 23)},
        {"end day without end time: one hour", endDayOnly, at(kNewYork, 2026, 5, 1, 22),
         at(kNewYork, 2026, 5, 1, 23)},
        {"all-day over three days", threeDays, at(kNewYork, 2026, 5, 1), at(kNewYork, 2026, 5, 4),
         true},
        {"all-day ending before it starts", endBeforeStart, at(kNewYork, 2026, 5, 1),
         at(kNewYork, 2026, 5, 2), true},
        {"all-day with an unreadable end day", unreadableEndDay, at(kNewYork, 2026, 5, 1),
         at(kNewYork, 2026, 5, 2), true},
        {"unreadable start time: all-day", unreadableStartTime, at(kNewYork, 2026, 5, 1),
         at(kNewYork, 2026, 5, 2), true},
        {"day past the month's end runs on", pastMonthEnd, at(kNewYork, 2026, 3, 2),
         at(kNewYork, 2026, 3, 3), true},
        {"clock skipped by daylight time moves forward", inDaylightGap,
         at(kNewYork, 2026, 3, 8, 3, 30), at(kNewYork, 2026, 3, 8, 4)},
        {"next day's end in the skipped hour moves forward", acrossDaylightChange,
         at(kNewYork, 2026, 3, 7, 3), at(kNewYork, 2026, 3, 8, 3, 45)},
    });
}

TEST(EventSuggestionMake, KeepsTheZoneOnlyWhenItsOffsetDiffers)
{
    struct Row {
        const char *name;
        QTimeZone userZone;
        EventDraft draft;
        QDateTime start;
        std::optional<QTimeZone> timeZone;
    };
    // On this date Los Angeles is at UTC minus 7 and Berlin at UTC plus 1. The zone is therefore
    // kept for a Berlin user and dropped for one in Los Angeles, while the start is 19:00 Pacific
    // time for both.
    const EventDraft pacific =
        with(draft("Call", "2026-03-20", "19:00"), [](EventDraft &made) { made.timeZone = "PT"; });
    EventDraft lunch = pacific;
    lunch.timeZone = "Lunch";
    EventDraft nowhere = pacific;
    nowhere.timeZone = "Mars/Olympus";
    // The zone stays set and only the start time goes, so the row shows that an all-day event
    // begins at the user's own midnight whatever zone the draft names.
    EventDraft allDay = pacific;
    allDay.startTime.reset();
    // In January London is at UTC plus 0. For a user in UTC the names differ but the clocks agree,
    // and the offset at the start decides, so no zone is kept.
    EventDraft london = pacific;
    london.startDate = "2026-01-20";
    london.timeZone = "Europe/London";

    const Row rows[] = {
        {"same offset as the user", kLosAngeles, pacific, at(kLosAngeles, 2026, 3, 20, 19),
         std::nullopt},
        {"other offset than the user", kBerlin, pacific, at(kLosAngeles, 2026, 3, 20, 19),
         kLosAngeles},
        {"a word is no zone", kBerlin, lunch, at(kBerlin, 2026, 3, 20, 19), std::nullopt},
        {"unknown identifier", kBerlin, nowhere, at(kBerlin, 2026, 3, 20, 19), std::nullopt},
        {"all-day ignores the zone", kBerlin, allDay, at(kBerlin, 2026, 3, 20), std::nullopt},
        {"another zone at the same offset", QTimeZone::utc(), london,
         at(QTimeZone::utc(), 2026, 1, 20, 19), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto suggestion = EventSuggestion::make(row.draft, kNow, row.userZone, kText);
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(suggestion->start, row.start);
        EXPECT_EQ(suggestion->timeZone, row.timeZone);
    }
}

TEST(EventSuggestions, KeepsTheFirstOfEachTitleAndStart)
{
    // Yoga comes twice, differing only in the case of its title and in the text of its time. The
    // draft without a title is dropped, and Run shares the first start, which shows that an equal
    // start alone does not make a duplicate.
    const auto drafts = [](const QString &first, const QString &second) {
        return QList<EventDraft>{
            draft("Yoga", "2026-03-07", first),
            draft("", "2026-03-07"),
            draft("yoga", "2026-03-07", second),
            draft("Run", "2026-03-07", first),
        };
    };
    const auto same = EventSuggestion::suggestions(drafts("9:00", "9am"), kNow, kNewYork, kText);
    // "9:00" and "9am" are the same start, so the second yoga goes and the spelling of the first
    // one is kept. Two of the four drafts remain, in their given order.
    ASSERT_EQ(same.size(), 2);
    EXPECT_EQ(same[0].title, "Yoga");
    EXPECT_EQ(same[1].title, "Run");

    // Two hours apart: the starts share their first six digits.
    const auto apart = EventSuggestion::suggestions(drafts("7:30", "9:30"), kNow, kNewYork, kText);
    ASSERT_EQ(apart.size(), 3);
    EXPECT_EQ(apart[0].title, "Yoga");
    EXPECT_EQ(apart[1].title, "yoga");
    EXPECT_EQ(apart[1].start, at(kNewYork, 2026, 3, 7, 9, 30));
    EXPECT_EQ(apart[2].title, "Run");

    const auto again = EventSuggestion::suggestions(drafts("7:30", "9:30"), kNow, kNewYork, kText);
    ASSERT_EQ(again.size(), apart.size());
    for (qsizetype index = 0; index < again.size(); ++index) {
        EXPECT_FALSE(again[index].id.isNull());
        // The drafts are the same as in the call before, yet the identifiers are new. An id
        // therefore cannot serve to recognise a suggestion from an earlier run.
        EXPECT_NE(again[index].id, apart[index].id);
    }
}

} // namespace
