/*
 * Checks libical recurrence rules, turns them into Rule values and lists a rule's instances as
 * wall-clock seconds inside a range. ruleFromIcal decides who expands a rule and copies its parts;
 * the Expander's constructor then fills in what the rule leaves to its start and builds sorted
 * lists and bit masks. expand walks the rule period by period: days and longer in expandByDays,
 * hours and shorter in expandWithinDays, other calendar scales and SKIP through a libical
 * iterator. All three walks hand their instances to one Sink in ascending order, and the Sink's
 * false return ends the walk. A step budget bounds the walks, since a rule may match nothing for a
 * very long time.
 */
#include "Recurrence.h"

#include "IcalHandles.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace caldb::recurrence {

namespace {

using civil::kSecondsPerDay;

// Ends a BY* array that is shorter than its capacity. A full array has no such marker, so the
// loops below test the index first.
constexpr short kListEnd = ICAL_RECURRENCE_ARRAY_MAX;

// Limits for one BY* part. They apply to the magnitude, so {1, 31, true} allows 1 to 31 and -31 to
// -1 but not 0.
struct Range {
    int minimum;      // smallest magnitude allowed
    int maximum;      // largest magnitude allowed
    bool negativeToo; // -maximum … -minimum are allowed as well
};

// Reads one of libical's BY* arrays; false when a value is out of range.
template <std::size_t N> bool readList(const short (&values)[N], Range range, std::vector<int> &out)
{
    for (std::size_t i = 0; i < N && values[i] != kListEnd; ++i) {
        const int value = values[i];
        const int magnitude = std::abs(value);
        // With {0, 23, false} a value of -1 fails on its sign, although its magnitude is in range.
        if ((value < 0 && !range.negativeToo) || magnitude < range.minimum
            || magnitude > range.maximum)
            return false;
        out.push_back(value);
    }
    return true;
}

// Unpacks libical's combined weekday and position values. Position 0 stands for every such
// weekday, a negative one counts from the end; 53 is the most times a weekday can fall in one
// year.
bool readDays(const short (&values)[ICAL_BY_DAY_SIZE], std::vector<WeekdayNumber> &out)
{
    for (std::size_t i = 0; i < ICAL_BY_DAY_SIZE && values[i] != kListEnd; ++i) {
        const int sundayBased = icalrecurrencetype_day_day_of_week(values[i]); // 1 Sunday
        const int position = icalrecurrencetype_day_position(values[i]);
        if (sundayBased < 1 || sundayBased > 7 || std::abs(position) > 53)
            return false;
        // Renumbers the weekday from 1 = Sunday to 0 = Monday: Monday 2 gives (2 + 5) % 7 = 0,
        // Sunday 1 gives 6.
        out.push_back({(sundayBased + 5) % 7, position});
    }
    return true;
}

// Reads months for the Gregorian expansion, which has no leap months and no thirteenth month;
// either one makes the whole rule invalid.
bool readMonths(const short (&values)[ICAL_BY_MONTH_SIZE], std::vector<int> &out)
{
    for (std::size_t i = 0; i < ICAL_BY_MONTH_SIZE && values[i] != kListEnd; ++i) {
        if (icalrecurrencetype_month_is_leap(values[i]))
            return false;
        const int month = icalrecurrencetype_month_month(values[i]);
        if (month < 1 || month > 12)
            return false;
        out.push_back(month);
    }
    return true;
}

// An empty result has two meanings, told apart by *valid: true when the rule has no UNTIL, false
// when its UNTIL is malformed. Callers must look at both.
std::optional<Rule::Until> readUntil(const icaltimetype &until, bool *valid)
{
    *valid = true;
    if (icaltime_is_null_time(until))
        return std::nullopt;
    // A date-only UNTIL has no time to check. Second 60 is let through here and becomes 59 below,
    // because wall times have no leap second.
    const bool timeOk = until.is_date
                        || (until.hour >= 0 && until.hour <= 23 && until.minute >= 0
                            && until.minute <= 59 && until.second >= 0 && until.second <= 60);
    if (!civil::isValidDate(until.year, until.month, until.day) || !timeOk) {
        *valid = false;
        return std::nullopt;
    }
    Rule::Until result;
    result.value.date = {until.year, until.month, until.day};
    if (!until.is_date)
        result.value = {result.value.date, until.hour, until.minute, std::min(until.second, 59)};
    result.isDate = until.is_date != 0;
    result.isUtc = icaltime_is_utc(until) != 0;
    return result;
}

// The expansion relies on this for hours, minutes and seconds: a repeated value would list the
// same instance twice, and an unsorted one would break the ascending order that Sink needs.
void sortUnique(std::vector<int> &values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The first allowed value above `value` in a bit mask, or -1.
int nextInMask(quint64 mask, int value, int limit)
{
    // The search starts strictly above `value`: with bits 9 and 17 set, 9 gives 17 and 17 gives
    // -1. `limit` may not exceed 64, the width of the mask.
    for (int candidate = value + 1; candidate < limit; ++candidate) {
        if ((mask >> candidate) & 1u)
            return candidate;
    }
    return -1;
}

// Takes and returns days as civil::daysFromCivil counts them; December rolls over to 1 January of
// the next year.
qint64 firstDayOfNextMonth(qint64 day)
{
    const civil::Date date = civil::civilFromDays(day);
    return date.month == 12 ? civil::daysFromCivil(date.year + 1, 1, 1)
                            : civil::daysFromCivil(date.year, date.month + 1, 1);
}

// Lets a unique_ptr own libical's iterator. A null pointer, which stands for a refused rule, never
// reaches the deleter.
struct IteratorDeleter {
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorDeleter>;

// A missing or empty scale name counts as Gregorian, and the comparison ignores case.
bool isOtherScale(const icalrecurrencetype &recurrence)
{
    return recurrence.rscale && *recurrence.rscale && qstricmp(recurrence.rscale, "GREGORIAN") != 0;
}

template <std::size_t N> bool isListed(const short (&values)[N])
{
    return values[0] != kListEnd;
}

// Whether every year of any calendar scale has the months and days a rule names: no leap month,
// no day past the 30th, and in a thirteenth month (the five or six epagomenal days of the
// Ethiopic and Coptic years) no day past the 5th.
bool namesDatesOfEveryYear(const icalrecurrencetype &recurrence)
{
    // The months come first because they set the limit for the days. One thirteenth month lowers
    // it for the whole rule: BYMONTH=1,13 with BYMONTHDAY=10 fails, with BYMONTHDAY=5 it passes.
    int largestDay = 30;
    for (std::size_t i = 0; i < ICAL_BY_MONTH_SIZE && recurrence.by_month[i] != kListEnd; ++i) {
        if (icalrecurrencetype_month_is_leap(recurrence.by_month[i]))
            return false;
        if (icalrecurrencetype_month_month(recurrence.by_month[i]) > 12)
            largestDay = 5;
    }
    for (std::size_t i = 0; i < ICAL_BY_MONTHDAY_SIZE && recurrence.by_month_day[i] != kListEnd;
         ++i) {
        // Days counted from the end are judged by magnitude too, so -31 fails just as 31 does.
        if (std::abs(recurrence.by_month_day[i]) > largestDay)
            return false;
    }
    return true;
}

// Own is the expansion in this file, Libical goes through CalendarScaleRule, and Refused makes
// ruleFromIcal return nothing.
enum class Expansion : quint8 { Own, Libical, Refused };

// Who expands a rule. Ours knows the Gregorian calendar without SKIP. libical knows the other
// scales and SKIP, but its iterator has no step limit, and in ICU's calendars a period can cost
// a millisecond: a rule that names a date that most years lack (a leap month) can make a single
// step search for centuries. So libical gets the yearly and monthly rules made of months and
// days of the month (what scales and SKIP are for) in shapes that find an instance in most
// periods: with SKIP every period has one. Below a month, days, weeks and times are the same in
// every scale, and SKIP has no date to move; what remains is refused.
Expansion expansionOf(const icalrecurrencetype &recurrence)
{
    const bool otherScale = isOtherScale(recurrence);
    const bool skips = recurrence.skip != ICAL_SKIP_OMIT;
    if (!otherScale && !skips)
        return Expansion::Own;
    const bool monthsOrYears =
        recurrence.freq == ICAL_YEARLY_RECURRENCE || recurrence.freq == ICAL_MONTHLY_RECURRENCE;
    // Only BYMONTH and BYMONTHDAY may be present for libical to get the rule.
    const bool datesOnly = !isListed(recurrence.by_second) && !isListed(recurrence.by_minute)
                           && !isListed(recurrence.by_hour) && !isListed(recurrence.by_day)
                           && !isListed(recurrence.by_year_day) && !isListed(recurrence.by_week_no)
                           && !isListed(recurrence.by_set_pos);
    if (monthsOrYears && datesOnly && (skips || namesDatesOfEveryYear(recurrence)))
        return Expansion::Libical;
    const bool scaleParts = isListed(recurrence.by_month) || isListed(recurrence.by_month_day)
                            || isListed(recurrence.by_year_day) || isListed(recurrence.by_week_no);
    // A weekly Hebrew rule with BYDAY=MO is expanded here, since weeks are the same in every
    // scale. A yearly Hebrew rule with BYDAY is refused, because its year would have other bounds
    // than the Gregorian one.
    if (!otherScale || (!monthsOrYears && !scaleParts))
        return Expansion::Own;
    return Expansion::Refused;
}

} // namespace

// A rule as libical holds it, for the rules only libical expands. COUNT and UNTIL are left
// out: the expander bounds the series itself, and libical can start a listing in the middle
// only of a rule without COUNT.
class CalendarScaleRule {
public:
    // Takes its own copy of the scale name, since the caller's buffer may be freed soon after, as
    // parseRule does. The pointer in m_rule is redirected in the body, once both members exist.
    explicit CalendarScaleRule(const icalrecurrencetype &rule)
        : m_rule(rule)
        , m_scale(rule.rscale)
    {
        m_rule.count = 0;
        m_rule.until = icaltime_null_time();
        m_rule.rscale = m_scale.isEmpty() ? nullptr : m_scale.data();
    }
    CalendarScaleRule(const CalendarScaleRule &) = delete; // m_rule points into m_scale
    CalendarScaleRule &operator=(const CalendarScaleRule &) = delete;

    // Nothing when libical refuses the rule from this start.
    [[nodiscard]] IteratorPtr iterator(qint64 start, bool dateOnly) const
    {
        // Each call makes a new iterator, so the position of a listing lives in the iterator and
        // not in this shared, constant object.
        return IteratorPtr(icalrecur_iterator_new(m_rule, ical::wallTimeValue(start, dateOnly)));
    }

private:
    icalrecurrencetype m_rule;
    QByteArray m_scale;
};

// Returns nothing for a rule that can't be expanded faithfully, instead of dropping the offending
// part. The checks that hold for every rule come first, then those of the chosen expansion.
std::optional<Rule> ruleFromIcal(const icalrecurrencetype &recurrence)
{
    // Also guards the cast to Frequency further down, which needs a value from 0 to 6.
    if (recurrence.freq < ICAL_SECONDLY_RECURRENCE || recurrence.freq > ICAL_YEARLY_RECURRENCE)
        return std::nullopt;
    const Expansion expansion = expansionOf(recurrence);
    if (expansion == Expansion::Refused
        || (expansion == Expansion::Libical && isOtherScale(recurrence)
            && !icalrecurrencetype_rscale_is_supported()))
        return std::nullopt;
    // The expander divides by the interval, so it must be at least 1. A count of 0 passes: it
    // means that the rule has no COUNT.
    if (recurrence.interval < 1 || recurrence.count < 0)
        return std::nullopt;

    Rule rule;
    // libical's frequency values run from SECONDLY (0) to YEARLY (6), as ours do.
    rule.frequency = Frequency(int(recurrence.freq));
    rule.interval = recurrence.interval;
    rule.count = recurrence.count;
    bool untilValid = true;
    rule.until = readUntil(recurrence.until, &untilValid);
    // Monday 2 becomes 0 and Sunday 1 becomes 6. Anything outside 1 to 7 falls back to Monday, the
    // default of RFC 5545.
    const int weekStart = recurrence.week_start; // 1 Sunday … 7 Saturday, 0 none
    rule.weekStart = weekStart >= 1 && weekStart <= 7 ? (weekStart + 5) % 7 : 0;
    // Another scale's months and days, and what SKIP does with dates that a period lacks, are
    // libical's to check (it refuses an iterator for what it cannot expand).
    if (expansion == Expansion::Libical) {
        if (!untilValid)
            return std::nullopt;
        // Shared ownership lets an Expander go on using the libical rule after the Rule it was
        // built from is gone.
        rule.calendarScale = std::make_shared<const CalendarScaleRule>(recurrence);
        return rule;
    }

    // Stops at the first bad list; the half-filled rule is then thrown away. Zero is no valid day,
    // week or position, hence the minimum of 1 there. Second 60 is accepted here and dropped later
    // by normalize.
    const bool listsValid = readList(recurrence.by_second, {0, 60, false}, rule.bySecond)
                            && readList(recurrence.by_minute, {0, 59, false}, rule.byMinute)
                            && readList(recurrence.by_hour, {0, 23, false}, rule.byHour)
                            && readDays(recurrence.by_day, rule.byDay)
                            && readList(recurrence.by_month_day, {1, 31, true}, rule.byMonthDay)
                            && readList(recurrence.by_year_day, {1, 366, true}, rule.byYearDay)
                            && readList(recurrence.by_week_no, {1, 53, true}, rule.byWeekNo)
                            && readMonths(recurrence.by_month, rule.byMonth)
                            && readList(recurrence.by_set_pos, {1, 366, true}, rule.bySetPos);
    if (!untilValid || !listsValid)
        return std::nullopt;
    return rule;
}

// libical reports a parse failure through its error number, which outlives the call. It is cleared
// before parsing so that an older error doesn't fail this rule, and again afterwards so that this
// one doesn't affect later callers.
std::optional<Rule> parseRule(const QByteArray &text)
{
    ical::ensureInitialized();
    icalerror_clear_errno();
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.constData());
    const bool failed = icalerrno != ICAL_NO_ERROR;
    icalerror_clear_errno();
    // Has to come before the scale name is freed: ruleFromIcal reads the name, and
    // CalendarScaleRule copies it.
    std::optional<Rule> rule = failed ? std::nullopt : ruleFromIcal(recurrence);
    // A parsed string owns its scale name; a rule read from a property does not.
    icalmemory_free_buffer(recurrence.rscale);
    return rule;
}

// Where the instances of one call go: drops those before the start or the range, stops at
// the end of the range (or the rule's until) and at the instance cap.
struct Expander::Sink {
    // Both bounds are inclusive, in wall seconds.
    qint64 lowest = 0;  // max(from, start)
    qint64 highest = 0; // min(to, until)
    // The caller's vector: instances are appended to what it already holds.
    std::vector<qint64> &out;
    // How many more instances may be stored. Must start above 0, as add decrements before it
    // compares; expand returns early for a cap of 0.
    std::size_t remaining = 0;
    bool capped = false;

    // Returns whether the walk should go on. Instances must arrive in ascending order, since the
    // first one above `highest` ends the walk. With bounds 100 and 300, 50 is dropped and the walk
    // continues, 300 is stored, 301 stops it.
    bool add(qint64 instance)
    {
        if (instance < lowest)
            return true;
        if (instance > highest)
            return false;
        out.push_back(instance);
        // The instance that fills the cap stops the walk at once, so the result is Capped even
        // when the range held no further one.
        if (--remaining == 0) {
            capped = true;
            return false;
        }
        return true;
    }

    // Meaningful only after add has returned false or the source has run dry: it tells a full cap
    // from a finished range.
    [[nodiscard]] Status stopped() const { return capped ? Status::Capped : Status::Complete; }
};

// Candidate days of one period. Large enough for every day of a year twice over (a rule may
// name the same day from the start and from the end).
struct Expander::DayList {
    std::array<qint64, 800> days{};
    std::size_t size = 0;

    void add(qint64 day)
    {
        // A day past the capacity would be dropped silently. The largest period is a week year of
        // 53 weeks with each week named from both ends: 53 * 7 * 2 = 742 days.
        if (size < days.size())
            days[size++] = day;
    }
    void clear() { size = 0; }
    void sortUnique()
    {
        // Days named from the start and from the end come in mixed order, and std::unique removes
        // only neighbouring duplicates.
        std::sort(days.begin(), days.begin() + qsizetype(size));
        size =
            std::size_t(std::unique(days.begin(), days.begin() + qsizetype(size)) - days.begin());
    }
};

// Takes `until` as wall seconds from the caller; the rule's own until and count are not read here.
// An interval below 1 is raised to 1, so that later divisions hold even for a Rule that didn't
// come from ruleFromIcal.
Expander::Expander(const Rule &rule, qint64 start, bool dateOnly, std::optional<qint64> until)
    : m_frequency(rule.frequency)
    , m_interval(std::max(1, rule.interval))
    , m_weekStart(rule.weekStart)
    , m_start(start)
    , m_until(until ? std::min(*until, civil::kMaxWall) : civil::kMaxWall)
    , m_dateOnly(dateOnly)
    , m_startTime(civil::fromWallSeconds(start))
{
    // An unusable expander lists nothing. An all-day series can't repeat by the hour or finer,
    // hence the test on the frequency, whose values rise from Secondly to Yearly.
    m_usable = start >= civil::kMinWall && start <= civil::kMaxWall
               && !(dateOnly && m_frequency < Frequency::Daily);
    if (rule.calendarScale) {
        m_calendarScale = rule.calendarScale;
        // A trial iterator shows whether libical accepts the rule from this start. normalize is
        // not run for such rules, so the lists and masks play no part in their expansion.
        m_usable = m_usable && m_calendarScale->iterator(start, dateOnly) != nullptr;
    } else if (m_usable) {
        normalize(rule);
    }
}

// Turns the rule into the form that the walks use: the gaps are filled from the start, the lists
// sorted without duplicates, and masks built for the quick tests in dayMatches and
// expandWithinDays. In the masks, bit n stands for the value n.
void Expander::normalize(const Rule &rule)
{
    // Rounds down also before the epoch: second -1 lies in day -1, not in day 0.
    const qint64 startDay = civil::floorDiv(m_start, kSecondsPerDay);
    const WeekdayNumber startWeekday{civil::weekdayFromDays(startDay), 0};

    std::vector<int> months = rule.byMonth;
    std::vector<int> monthDays = rule.byMonthDay;
    std::vector<WeekdayNumber> weekdays = rule.byDay;
    // BYMONTH is left out on purpose: a yearly rule with BYMONTH=3,6 that starts on the 15th still
    // takes its day from the start and gives 15 March and 15 June.
    const bool noDayParts = rule.byWeekNo.empty() && rule.byYearDay.empty()
                            && rule.byMonthDay.empty() && rule.byDay.empty();
    // Parts the rule leaves out repeat the start, as RFC 5545 asks.
    if (noDayParts && m_frequency == Frequency::Yearly) {
        if (months.empty())
            months = {m_startTime.date.month};
        monthDays = {m_startTime.date.day};
    } else if (noDayParts && m_frequency == Frequency::Monthly) {
        monthDays = {m_startTime.date.day};
    } else if (noDayParts && m_frequency == Frequency::Weekly) {
        weekdays = {startWeekday};
    } else if (m_frequency == Frequency::Yearly && !rule.byWeekNo.empty() && rule.byDay.empty()
               && rule.byYearDay.empty() && rule.byMonthDay.empty()) {
        // Without this, BYWEEKNO alone would match all seven days of each week.
        weekdays = {startWeekday};
    } else if (m_frequency == Frequency::Yearly && !rule.byMonthDay.empty() && months.empty()
               && rule.byWeekNo.empty() && rule.byYearDay.empty()) {
        // Days of the month without a month fall in DTSTART's month, as libical reads it.
        months = {m_startTime.date.month};
    }

    sortUnique(months);
    m_hasMonth = !months.empty();
    m_months = months;
    for (const int month : months)
        m_monthMask |= quint16(1u << month);

    sortUnique(monthDays);
    m_hasMonthDay = !monthDays.empty();
    m_monthDays = monthDays;
    // BYMONTHDAY=15,-1 sets bit 15 in the first mask and bit 1 in the second. A value of 0 must
    // not get here; readList refuses it.
    for (const int day : monthDays) {
        if (day > 0)
            m_monthDayFromStart |= 1u << day;
        else
            m_monthDayFromEnd |= 1u << -day;
    }

    // Kept as a list, because 366 values don't fit a mask.
    m_yearDays = rule.byYearDay;
    sortUnique(m_yearDays);
    m_hasYearDay = !m_yearDays.empty();

    m_weekNos = rule.byWeekNo;
    sortUnique(m_weekNos);
    m_hasWeekNo = !m_weekNos.empty();
    for (const int week : m_weekNos) {
        if (week > 0)
            m_weekNoFromStart |= quint64(1) << week;
        else
            m_weekNoFromEnd |= quint64(1) << -week;
    }
    // Yearly rules with BYWEEKNO step through week years, since week 1 can begin in December and
    // the last week can end in January.
    m_weekYearPeriods = m_frequency == Frequency::Yearly && m_hasWeekNo;

    // Chooses what a numbered weekday counts in: 2MO is the second Monday of the month in a
    // monthly rule or a yearly one with BYMONTH, and of the year in a yearly rule without it.
    if (m_frequency == Frequency::Monthly)
        m_positionFrame = PositionFrame::Month;
    else if (m_frequency == Frequency::Yearly && !m_hasWeekNo)
        m_positionFrame = m_hasMonth ? PositionFrame::Month : PositionFrame::Year;
    m_hasDay = !weekdays.empty();
    for (const WeekdayNumber &weekday : weekdays) {
        // Where there is no frame to count in, as in a weekly rule, the number is dropped and 2MO
        // means every Monday.
        if (weekday.position == 0 || m_positionFrame == PositionFrame::None)
            m_weekdayMask |= quint8(1u << weekday.weekday);
        else if (std::find(m_positionalDays.begin(), m_positionalDays.end(), weekday)
                 == m_positionalDays.end())
            m_positionalDays.push_back(weekday);
    }

    std::vector<int> seconds;
    std::copy_if(rule.bySecond.begin(), rule.bySecond.end(), std::back_inserter(seconds),
                 [](int second) { return second < 60; }); // a leap second is no wall time
    // BYSECOND=60 alone leaves no second to use. The empty list would otherwise be taken for a
    // missing part and filled from the start.
    if (seconds.empty() && !rule.bySecond.empty()) {
        m_usable = false;
        return;
    }
    m_hours = rule.byHour;
    m_minutes = rule.byMinute;
    m_seconds = seconds;
    sortUnique(m_hours);
    sortUnique(m_minutes);
    sortUnique(m_seconds);
    // An all-day series has one instance per day, at midnight; BYHOUR, BYMINUTE and BYSECOND have
    // no effect on it.
    if (m_dateOnly) {
        m_hours = {0};
        m_minutes = {0};
        m_seconds = {0};
    } else {
        // Parts finer than the frequency expand (from the start when absent); the others,
        // below a day, limit.
        if (m_frequency >= Frequency::Daily && m_hours.empty())
            m_hours = {m_startTime.hour};
        // A daily rule with BYHOUR=9,17 that starts at 08:30:00 ends up with hours 9 and 17,
        // minute 30 and second 0, so 09:30 and 17:30 on each day.
        if (m_frequency >= Frequency::Hourly && m_minutes.empty())
            m_minutes = {m_startTime.minute};
        if (m_frequency >= Frequency::Minutely && m_seconds.empty())
            m_seconds = {m_startTime.second};
        // Masks are filled only at frequencies where the part limits instead of expanding. A mask
        // left at 0 means no limit, which is why expandWithinDays tests for that first.
        if (m_frequency <= Frequency::Hourly) {
            for (const int hour : m_hours)
                m_hourMask |= 1u << hour;
        }
        if (m_frequency <= Frequency::Minutely) {
            for (const int minute : m_minutes)
                m_minuteMask |= quint64(1) << minute;
        }
        if (m_frequency == Frequency::Secondly) {
            for (const int second : m_seconds)
                m_secondMask |= quint64(1) << second;
        }
    }

    m_setPositions = rule.bySetPos;
    sortUnique(m_setPositions);
}

// Without BYMONTH every month matches.
bool Expander::monthMatches(int month) const
{
    return !m_hasMonth || ((m_monthMask >> month) & 1u);
}

// First day of week 1 of a week year, which may lie in the year before. With weeks from Monday, 1
// January 2021 is a Friday, offset 4, so the week year starts on 4 January; 1 January 2020 is a
// Wednesday, offset 2, so it starts on 30 December 2019.
qint64 Expander::weekYearStart(int year) const
{
    const qint64 january1 = civil::daysFromCivil(year, 1, 1);
    const qint64 offset = civil::floorMod(civil::weekdayFromDays(january1) - m_weekStart, 7);
    // Week 1 is the first week with at least four days in the year.
    return offset <= 3 ? january1 - offset : january1 - offset + 7;
}

// The week year differs from the calendar year only around New Year: 1 January 2021 belongs to
// 2020, and 30 December 2019 to 2020 as well.
int Expander::weekYearOf(qint64 day) const
{
    const int year = civil::civilFromDays(day).year;
    if (day < weekYearStart(year))
        return year - 1;
    if (day >= weekYearStart(year + 1))
        return year + 1;
    return year;
}

// Plain weekdays are settled by the mask; numbered ones need the day's place in its month or year,
// counted from both ends.
bool Expander::weekdayMatches(qint64 day, const civil::Date &date) const
{
    const int weekday = civil::weekdayFromDays(day);
    if ((m_weekdayMask >> weekday) & 1u)
        return true;
    for (const WeekdayNumber &entry : m_positionalDays) {
        if (entry.weekday != weekday)
            continue;
        const bool inMonth = m_positionFrame == PositionFrame::Month;
        const qint64 first = inMonth ? civil::daysFromCivil(date.year, date.month, 1)
                                     : civil::daysFromCivil(date.year, 1, 1);
        const qint64 last = inMonth ? first + civil::daysInMonth(date.year, date.month) - 1
                                    : first + civil::daysInYear(date.year) - 1;
        // Monday 25 March 2024 is 24 days after the first and 6 before the last of the month: 24 /
        // 7 + 1 = 4 and 6 / 7 + 1 = 1, so it matches both 4MO and -1MO.
        const qint64 fromStart = (day - first) / 7 + 1;
        const qint64 fromEnd = (last - day) / 7 + 1;
        if (entry.position > 0 ? entry.position == fromStart : -entry.position == fromEnd)
            return true;
    }
    return false;
}

// A day must satisfy every part that the rule has. It filters the candidates in finishPeriod and
// tests single days in the daily and finer walks, so the collect methods may offer too many days
// but must not leave out a wanted one.
bool Expander::dayMatches(qint64 day) const
{
    const civil::Date date = civil::civilFromDays(day);
    if (!monthMatches(date.month))
        return false;
    if (m_hasMonthDay) {
        // The last day of a month gives 1, the bit that BYMONTHDAY=-1 sets: 28 - 28 + 1 for 28
        // February in a common year.
        const int fromEnd = civil::daysInMonth(date.year, date.month) - date.day + 1;
        if (!((m_monthDayFromStart >> date.day) & 1u) && !((m_monthDayFromEnd >> fromEnd) & 1u))
            return false;
    }
    if (m_hasYearDay) {
        const int dayOfYear = int(day - civil::daysFromCivil(date.year, 1, 1)) + 1;
        const int length = civil::daysInYear(date.year);
        const auto matches = [&](int yearDay) {
            // In a leap year -1 gives 366 - 1 + 1 = 366, which is 31 December.
            return yearDay > 0 ? yearDay == dayOfYear : length + yearDay + 1 == dayOfYear;
        };
        if (std::none_of(m_yearDays.begin(), m_yearDays.end(), matches))
            return false;
    }
    if (m_hasWeekNo) {
        // The week is counted in the day's week year. 1 January 2021 lies 368 days after the start
        // of week year 2020, so its week is 368 / 7 + 1 = 53; that year has 53 weeks, so the day
        // matches 53 and also -1.
        const int weekYear = weekYearOf(day);
        const qint64 first = weekYearStart(weekYear);
        const int weeks = int((weekYearStart(weekYear + 1) - first) / 7);
        const int week = int((day - first) / 7) + 1;
        if (!((m_weekNoFromStart >> week) & 1u) && !((m_weekNoFromEnd >> (weeks - week + 1)) & 1u))
            return false;
    }
    return !m_hasDay || weekdayMatches(day, date);
}

// Gathers candidates from the narrowest part present: year days, then days of the month, then
// months, else the whole year. Parts passed over here are still applied by dayMatches in
// finishPeriod.
void Expander::collectYearDays(int year, DayList &days) const
{
    const qint64 january1 = civil::daysFromCivil(year, 1, 1);
    const int length = civil::daysInYear(year);
    if (m_hasYearDay) {
        for (const int yearDay : m_yearDays) {
            const int n = yearDay > 0 ? yearDay : length + yearDay + 1;
            // A day that the year lacks is left out, not moved: 366 in a common year, or -366,
            // which gives 365 - 366 + 1 = 0.
            if (n >= 1 && n <= length)
                days.add(january1 + n - 1);
        }
    } else if (m_hasMonthDay) {
        for (int month = 1; month <= 12; ++month) {
            if (!monthMatches(month))
                continue;
            const qint64 first = civil::daysFromCivil(year, month, 1);
            const int monthLength = civil::daysInMonth(year, month);
            for (const int monthDay : m_monthDays) {
                const int n = monthDay > 0 ? monthDay : monthLength + monthDay + 1;
                // The 30th of February yields nothing here; months that lack the day are passed
                // over.
                if (n >= 1 && n <= monthLength)
                    days.add(first + n - 1);
            }
        }
    } else if (m_hasMonth) {
        for (const int month : m_months) {
            const qint64 first = civil::daysFromCivil(year, month, 1);
            for (int n = 0; n < civil::daysInMonth(year, month); ++n)
                days.add(first + n);
        }
    } else {
        for (int n = 0; n < length; ++n)
            days.add(january1 + n);
    }
}

void Expander::collectWeekYearDays(int weekYear, DayList &days) const
{
    const qint64 first = weekYearStart(weekYear);
    const int weeks = int((weekYearStart(weekYear + 1) - first) / 7);
    for (const int weekNo : m_weekNos) {
        // In a week year of 53 weeks, -1 gives week 53. In one of 52 weeks, BYWEEKNO=53 falls out
        // of range and that year has no instance from it.
        const int n = weekNo > 0 ? weekNo : weeks + weekNo + 1;
        if (n < 1 || n > weeks)
            continue;
        // Counts from the rule's first day of the week, so 0 is not necessarily Monday.
        for (int weekday = 0; weekday < 7; ++weekday)
            days.add(first + (n - 1) * 7 + weekday);
    }
}

// Leaves BYMONTH to the caller, which skips unwanted months before it gathers any days.
void Expander::collectMonthDays(int year, int month, DayList &days) const
{
    const qint64 first = civil::daysFromCivil(year, month, 1);
    const int length = civil::daysInMonth(year, month);
    if (m_hasMonthDay) {
        for (const int monthDay : m_monthDays) {
            const int n = monthDay > 0 ? monthDay : length + monthDay + 1;
            if (n >= 1 && n <= length)
                days.add(first + n - 1);
        }
    } else {
        for (int n = 0; n < length; ++n)
            days.add(first + n);
    }
}

// Offers the whole week; finishPeriod keeps the weekdays that the rule wants.
void Expander::collectWeekDays(qint64 weekStartDay, DayList &days) const
{
    for (int n = 0; n < 7; ++n)
        days.add(weekStartDay + n);
}

// At least 1 for daily and longer frequencies, because normalize fills all three lists there.
// emitDays divides by it.
qint64 Expander::timesPerDay() const
{
    return qint64(m_hours.size()) * qint64(m_minutes.size()) * qint64(m_seconds.size());
}

// Reads the index like a number whose digits are hour, minute and second. With hours 9 and 17,
// minutes 0 and 30 and second 0, index 3 gives hour 3 / 2 = 1 and minute 3 % 2 = 1: 17:30, or
// 63000. As the lists are sorted, rising indexes give rising times.
qint64 Expander::timeOfDay(qint64 index) const
{
    const qint64 seconds = qint64(m_seconds.size());
    const qint64 perHour = qint64(m_minutes.size()) * seconds;
    return m_hours[std::size_t(index / perHour)] * 3600
           + m_minutes[std::size_t(index / seconds % qint64(m_minutes.size()))] * 60
           + m_seconds[std::size_t(index % seconds)];
}

// Completes a period for the yearly, monthly and weekly walks: filters the candidates in place,
// then sorts them, since both BYSETPOS and the Sink depend on their order. False means that the
// walk must stop.
bool Expander::finishPeriod(DayList &days, Sink &sink) const
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < days.size; ++i) {
        if (dayMatches(days.days[i]))
            days.days[kept++] = days.days[i];
    }
    days.size = kept;
    days.sortUnique();
    return emitDays(days, sink);
}

// Expects days that are already filtered, sorted and free of duplicates.
bool Expander::emitDays(const DayList &days, Sink &sink) const
{
    const qint64 perDay = timesPerDay();
    if (!m_setPositions.empty()) {
        // BYSETPOS counts over every day and time of the period, including those before the range
        // or the start. With 3 days of 2 times each, -1 picks index 5: day 5 / 2 = 2, time 5 % 2 =
        // 1.
        for (const qint64 index : chosenPositions(qint64(days.size) * perDay)) {
            const qint64 day = days.days[std::size_t(index / perDay)];
            if (!sink.add(day * kSecondsPerDay + timeOfDay(index % perDay)))
                return false;
        }
        return true;
    }
    for (std::size_t i = 0; i < days.size; ++i) {
        const qint64 base = days.days[i] * kSecondsPerDay;
        // Passes over a day that ends before the range without going through its times, of which
        // there can be thousands.
        if (base + kSecondsPerDay <= sink.lowest)
            continue;
        for (qint64 t = 0; t < perDay; ++t) {
            if (!sink.add(base + timeOfDay(t)))
                return false;
        }
    }
    return true;
}

// Turns positions into indexes from 0 to total - 1. With a total of 6, 1 gives 0 and -1 gives 5,
// while 7 and -7 fall outside and are dropped. In a period with one instance, 1 and -1 both give
// 0, so duplicates are removed after the conversion.
std::vector<qint64> Expander::chosenPositions(qint64 total) const
{
    std::vector<qint64> chosen;
    chosen.reserve(m_setPositions.size());
    for (const int position : m_setPositions) {
        const qint64 index = position > 0 ? position - 1 : total + position;
        if (index >= 0 && index < total)
            chosen.push_back(index);
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

// Lists the instances inside one hour, minute or second that begins at `base`; BYSETPOS counts
// within that short period. Minutes 0 and 30 with second 0 give the offsets 0 and 1800.
bool Expander::emitOffsets(qint64 base, const std::vector<int> &minutes,
                           const std::vector<int> &seconds, Sink &sink) const
{
    const qint64 perMinute = qint64(seconds.size());
    const qint64 total = qint64(minutes.size()) * perMinute;
    const auto offset = [&](qint64 index) {
        return minutes[std::size_t(index / perMinute)] * 60
               + seconds[std::size_t(index % perMinute)];
    };
    if (m_setPositions.empty()) {
        for (qint64 index = 0; index < total; ++index) {
            if (!sink.add(base + offset(index)))
                return false;
        }
        return true;
    }
    for (const qint64 index : chosenPositions(total)) {
        if (!sink.add(base + offset(index)))
            return false;
    }
    return true;
}

// Walks periods of a day or longer. Each period looked at costs one step, whether or not it has an
// instance, so a rule that matches nothing still ends.
Expander::Status Expander::expandByDays(qint64 from, Sink &sink, int stepBudget, int &steps) const
{
    const qint64 startDay = civil::floorDiv(m_start, kSecondsPerDay);
    const qint64 fromDay = civil::floorDiv(std::max(from, m_start), kSecondsPerDay);
    const qint64 lastDay = civil::floorDiv(sink.highest, kSecondsPerDay);
    const civil::Date fromDate = civil::civilFromDays(fromDay);
    DayList days;
    // Each case starts at the period that holds `from`: a series that began long ago costs
    // no more than a new one.
    switch (m_frequency) {
    case Frequency::Yearly: {
        const int base = m_weekYearPeriods ? weekYearOf(startDay) : m_startTime.date.year;
        const int fromYear = m_weekYearPeriods ? weekYearOf(fromDay) : fromDate.year;
        // k counts intervals from the start, which keeps the rhythm of the series. From 2000 with
        // an interval of 3, a range in 2025 gives k = 25 / 3 = 8 and begins at 2024; the Sink
        // drops what lies before the range.
        for (qint64 k = std::max<qint64>(0, civil::floorDiv(fromYear - base, m_interval));; ++k) {
            const qint64 year = base + k * m_interval;
            // Past the last supported year `first` is set beyond the range, which ends the walk
            // before the year is narrowed to int or reaches the calendar functions.
            const qint64 first = year > civil::kMaxYear ? lastDay + 1
                                 : m_weekYearPeriods    ? weekYearStart(int(year))
                                                        : civil::daysFromCivil(int(year), 1, 1);
            if (first > lastDay)
                return Status::Complete;
            if (++steps > stepBudget)
                return Status::OutOfSteps;
            days.clear();
            if (m_weekYearPeriods)
                collectWeekYearDays(int(year), days);
            else
                collectYearDays(int(year), days);
            if (!finishPeriod(days, sink))
                return sink.stopped();
        }
    }
    case Frequency::Monthly: {
        // Numbers the months in one row so that intervals cross years evenly: March 2024 is 2024 *
        // 12 + 2 = 24290, and dividing by 12 gives back year 2024 and remainder 2, month 3.
        const qint64 base = qint64(m_startTime.date.year) * 12 + m_startTime.date.month - 1;
        const qint64 fromMonth = qint64(fromDate.year) * 12 + fromDate.month - 1;
        for (qint64 k = std::max<qint64>(0, civil::floorDiv(fromMonth - base, m_interval));; ++k) {
            const qint64 index = base + k * m_interval;
            const qint64 year = civil::floorDiv(index, 12);
            const int month = int(civil::floorMod(index, 12)) + 1;
            if (year > civil::kMaxYear || civil::daysFromCivil(int(year), month, 1) > lastDay)
                return Status::Complete;
            if (++steps > stepBudget)
                return Status::OutOfSteps;
            if (!monthMatches(month))
                continue;
            days.clear();
            collectMonthDays(int(year), month, days);
            if (!finishPeriod(days, sink))
                return sink.stopped();
        }
    }
    case Frequency::Weekly: {
        // Counts from the first day of the start's week, not from the start itself, so with an
        // interval of 2 the rule's week start decides which weeks take part. For a Sunday start
        // and weeks from Monday this is 6 days earlier.
        const qint64 base =
            startDay - civil::floorMod(civil::weekdayFromDays(startDay) - m_weekStart, 7);
        const qint64 stride = 7 * m_interval;
        for (qint64 k = std::max<qint64>(0, civil::floorDiv(fromDay - base, stride));; ++k) {
            const qint64 first = base + k * stride;
            if (first > lastDay)
                return Status::Complete;
            if (++steps > stepBudget)
                return Status::OutOfSteps;
            days.clear();
            collectWeekDays(first, days);
            if (!finishPeriod(days, sink))
                return sink.stopped();
        }
    }
    default: { // Daily
        // k is advanced in the body, because days that don't match can skip far ahead.
        for (qint64 k = std::max<qint64>(0, civil::floorDiv(fromDay - startDay, m_interval));;) {
            const qint64 day = startDay + k * m_interval;
            if (day > lastDay)
                return Status::Complete;
            if (++steps > stepBudget)
                return Status::OutOfSteps;
            if (!dayMatches(day)) {
                // A day outside the months asked for skips the rest of its month at once.
                const bool monthFails = !monthMatches(civil::civilFromDays(day).month);
                const qint64 next = monthFails ? firstDayOfNextMonth(day) : day + 1;
                // Rounds up to the next day in the rhythm of the series: with an interval of 10
                // and `next` 31 days after the start, k becomes 4, day 40. Taking at least k + 1
                // makes sure that the walk moves on.
                k = std::max(k + 1, civil::ceilDiv(next - startDay, m_interval));
                continue;
            }
            days.clear();
            days.add(day);
            // The day has passed dayMatches and stands alone, so finishPeriod's filtering and
            // sorting are not needed.
            if (!emitDays(days, sink))
                return sink.stopped();
            ++k;
        }
    }
    }
}

// Walks hours, minutes or seconds. Days, hours, minutes and seconds are tested from coarse to
// fine, and each failure jumps to the next point that could pass, so a rule by the second with
// BYHOUR=9 doesn't spend a step on every second of the night.
Expander::Status Expander::expandWithinDays(qint64 from, Sink &sink, int stepBudget,
                                            int &steps) const
{
    const qint64 unit = m_frequency == Frequency::Hourly     ? 3600
                        : m_frequency == Frequency::Minutely ? 60
                                                             : 1;
    const qint64 stride = unit * m_interval;
    // Periods start at full units: an hourly series from 08:30:15 counts from 08:00:00, and the
    // minutes and seconds are added from the lists.
    const qint64 base = civil::floorDiv(m_start, unit) * unit;
    static const std::vector<int> kZero{0};
    // What the period itself already fixes gets the single offset 0: the minute in a rule by the
    // minute, minute and second in a rule by the second.
    const std::vector<int> &minutes = m_frequency == Frequency::Hourly ? m_minutes : kZero;
    const std::vector<int> &seconds = m_frequency == Frequency::Secondly ? kZero : m_seconds;
    // First period at or after `wall` that keeps the interval, and at least the one after k. With
    // a stride of 7200 from midnight, 09:00 (32400) gives k = 5, which is 10:00.
    const auto periodAtOrAfter = [&](qint64 k, qint64 wall) {
        return std::max(k + 1, civil::ceilDiv(wall - base, stride));
    };
    for (qint64 k = std::max<qint64>(0, civil::floorDiv(std::max(from, m_start) - base, stride));
         ;) {
        const qint64 period = base + k * stride;
        if (period > sink.highest)
            return Status::Complete;
        if (++steps > stepBudget)
            return Status::OutOfSteps;
        const qint64 day = civil::floorDiv(period, kSecondsPerDay);
        const qint64 dayStart = day * kSecondsPerDay;
        if (!dayMatches(day)) {
            const bool monthFails = !monthMatches(civil::civilFromDays(day).month);
            const qint64 next = monthFails ? firstDayOfNextMonth(day) : day + 1;
            k = periodAtOrAfter(k, next * kSecondsPerDay);
            continue;
        }
        const qint64 secondOfDay = period - dayStart;
        const int hour = int(secondOfDay / 3600);
        const int minute = int(secondOfDay / 60 % 60);
        const int second = int(secondOfDay % 60);
        if (m_hourMask && !((m_hourMask >> hour) & 1u)) {
            const int next = nextInMask(m_hourMask, hour, 24);
            // With BYHOUR=9,17, hour 10 jumps to 17:00 and hour 18 to the next midnight, where the
            // day is tested anew.
            k = periodAtOrAfter(k, next < 0 ? dayStart + kSecondsPerDay : dayStart + next * 3600);
            continue;
        }
        const qint64 hourStart = dayStart + hour * 3600;
        // Skipped for hourly rules, whose minutes are expanded by emitOffsets instead of limiting
        // the period.
        if (unit < 3600 && m_minuteMask && !((m_minuteMask >> minute) & 1u)) {
            const int next = nextInMask(m_minuteMask, minute, 60);
            k = periodAtOrAfter(k, next < 0 ? hourStart + 3600 : hourStart + next * 60);
            continue;
        }
        const qint64 minuteStart = hourStart + minute * 60;
        if (unit == 1 && m_secondMask && !((m_secondMask >> second) & 1u)) {
            const int next = nextInMask(m_secondMask, second, 60);
            k = periodAtOrAfter(k, next < 0 ? minuteStart + 60 : minuteStart + next);
            continue;
        }
        if (!emitOffsets(period, minutes, seconds, sink))
            return sink.stopped();
        ++k;
    }
}

// Appends the instances from `from` to `to`, both inclusive, to `out`. The rule's COUNT takes no
// part. Complete means that nothing more lies in the range, OutOfSteps that the budget ended first
// and later instances may be absent.
Expander::Status Expander::expand(qint64 from, qint64 to, std::vector<qint64> &out,
                                  std::size_t maxInstances, int stepBudget, int *stepsTaken) const
{
    int steps = 0;
    // Reports the steps on every way out, the early returns included.
    const auto report = qScopeGuard([&] {
        if (stepsTaken)
            *stepsTaken = steps;
    });
    // A cap of 0 has to end here, as the Sink's counter would wrap around below 0.
    if (!m_usable || maxInstances == 0)
        return Status::Complete;
    Sink sink{std::max(from, m_start), std::min(to, m_until), out, maxInstances};
    if (sink.lowest > sink.highest)
        return Status::Complete;
    if (m_calendarScale)
        return expandInCalendarScale(sink, stepBudget, steps);
    return m_frequency >= Frequency::Daily ? expandByDays(from, sink, stepBudget, steps)
                                           : expandWithinDays(from, sink, stepBudget, steps);
}

// How far before a range libical's listing starts: a period, so that the range's first instance
// is not missed, and for monthly and yearly rules two months more, since SKIP=FORWARD moves a
// date that its month or year lacks (a 30th of February, a leap month) into the next period,
// where a listing that starts in that period would not have it.
qint64 Expander::calendarScaleLookBehind() const
{
    constexpr qint64 kLongestYear = 385 * kSecondsPerDay; // a Hebrew leap year
    constexpr qint64 kLongestMonth = 31 * kSecondsPerDay;
    constexpr qint64 kSkipMargin = 62 * kSecondsPerDay;
    switch (m_frequency) {
    case Frequency::Yearly:
        // For an interval of 2 this is 2 * 385 + 62 = 832 days.
        return m_interval * kLongestYear + kSkipMargin;
    case Frequency::Monthly:
        return m_interval * kLongestMonth + kSkipMargin;
    case Frequency::Weekly:
        return m_interval * 7 * kSecondsPerDay;
    case Frequency::Daily:
        return m_interval * kSecondsPerDay;
    case Frequency::Hourly:
        return m_interval * 3600;
    case Frequency::Minutely:
        return m_interval * 60;
    case Frequency::Secondly:
        break;
    }
    return m_interval;
}

// libical lists the rule from a point shortly before the range (never from the first instance
// of a long series), one instance per step.
Expander::Status Expander::expandInCalendarScale(Sink &sink, int stepBudget, int &steps) const
{
    const IteratorPtr iterator = m_calendarScale->iterator(m_start, m_dateOnly);
    if (!iterator)
        return Status::Complete;
    // The listing begins before the range; the Sink drops the instances that come too early,
    // though each still costs a step.
    const qint64 begin = sink.lowest - calendarScaleLookBehind();
    // When the look-behind reaches back to the start or before it, the iterator stays at the
    // start, where it already stands.
    if (begin > m_start
        && !icalrecur_iterator_set_start(iterator.get(), ical::wallTimeValue(begin, m_dateOnly)))
        return Status::Complete; // past the years that libical lists
    // Takes the smaller of the caller's budget and a fixed one for this path, where a single step
    // can be far more expensive than in the other walks.
    const int budget = std::min(stepBudget, kCalendarScaleStepBudget);
    for (int step = 0; step < budget; ++step, ++steps) {
        const icaltimetype next = icalrecur_iterator_next(iterator.get());
        // A null time marks the end of the series; a date that isn't valid in the Gregorian
        // calendar ends the listing as well.
        if (icaltime_is_null_time(next) || !civil::isValidDate(next.year, next.month, next.day))
            return sink.stopped();
        civil::DateTime time{{next.year, next.month, next.day}, 0, 0, 0};
        // For all-day series the time stays at midnight. A leap second becomes 59, as in
        // readUntil.
        if (!m_dateOnly)
            time = {time.date, next.hour, next.minute, std::min(next.second, 59)};
        if (!sink.add(civil::wallSeconds(time)))
            return sink.stopped();
    }
    return Status::OutOfSteps;
}

} // namespace caldb::recurrence
