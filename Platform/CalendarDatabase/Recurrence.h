#pragma once

// Recurrence rules (RFC 5545 RRULE) and their expansion in wall time. The expander starts at
// the period that holds the asked range, so a query near the end of a long series costs the
// same as one near its start; work per call is bounded by a step budget and an instance cap,
// so a rule that never produces an instance, or produces one every second, still returns.
// Rules in another calendar scale or with SKIP (RFC 7529) are expanded by libical's iterator
// (through ICU) behind the same interface and the same bounds.

#include "CivilTime.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct icalrecurrencetype;

namespace caldb::recurrence {

// libical's form of a rule that libical expands (see Rule::calendarScale).
class CalendarScaleRule;

enum class Frequency : quint8 { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

struct WeekdayNumber {
    int weekday = 0;  // 0 Monday … 6 Sunday
    int position = 0; // 0: every such day; ±n: the n-th from the start or the end of the period

    friend bool operator==(const WeekdayNumber &, const WeekdayNumber &) = default;
};

// A validated rule. Weekdays count from Monday, as ISO 8601 and libical do.
struct Rule {
    struct Until {
        civil::DateTime value; // as written; its frame is the caller's to resolve
        bool isDate = false;
        bool isUtc = false;
    };

    Frequency frequency = Frequency::Daily;
    int interval = 1;
    int count = 0; // 0 when the rule has no COUNT
    std::optional<Until> until;
    int weekStart = 0; // 0 Monday … 6 Sunday
    std::vector<int> bySecond;
    std::vector<int> byMinute;
    std::vector<int> byHour;
    std::vector<WeekdayNumber> byDay;
    std::vector<int> byMonthDay;
    std::vector<int> byYearDay;
    std::vector<int> byWeekNo;
    std::vector<int> byMonth;
    std::vector<int> bySetPos;

    // Set for the yearly and monthly rules in another calendar scale (RSCALE) or with a SKIP:
    // libical expands them, and the BY* lists above stay empty. Below a month a scale changes
    // nothing, and such rules are ours.
    std::shared_ptr<const CalendarScaleRule> calendarScale;
};

// Reads libical's form of a rule. Nothing when the rule is unusable: no frequency, a value out
// of range, a calendar scale that this libical cannot expand, or a rule of another scale in a
// shape that could keep libical's iterator searching for centuries (see Recurrence.cpp).
[[nodiscard]] std::optional<Rule> ruleFromIcal(const icalrecurrencetype &recurrence);
// Parses RRULE value text ("FREQ=WEEKLY;BYDAY=MO,WE"), with the same validation.
[[nodiscard]] std::optional<Rule> parseRule(const QByteArray &text);

// Expands one rule from its start. Immutable; every const member may be called concurrently.
class Expander {
public:
    // Periods visited per call before giving up on a rule that yields nothing.
    static constexpr int kDefaultStepBudget = 200'000;
    // Instances that libical lists per call for a rule it expands (a step in ICU's calendars
    // can cost a millisecond).
    static constexpr int kCalendarScaleStepBudget = 1000;

    enum class Status {
        Complete,   // the range was covered
        Capped,     // `maxInstances` were produced
        OutOfSteps, // the step budget ran out first
    };

    // `start` (DTSTART) and `until` are wall seconds in one frame; `until` is inclusive.
    // A DATE start ignores the rule's time parts (BYHOUR, BYMINUTE, BYSECOND).
    Expander(const Rule &rule, qint64 start, bool dateOnly, std::optional<qint64> until);

    // False when the rule cannot be expanded from this start (a sub-daily rule on a date, a
    // rule that libical refuses).
    [[nodiscard]] bool isUsable() const { return m_usable; }
    [[nodiscard]] qint64 start() const { return m_start; }
    [[nodiscard]] qint64 until() const { return m_until; }
    [[nodiscard]] bool isEndless() const { return m_until >= civil::kMaxWall; }
    // Whether libical expands the rule (another calendar scale, or SKIP).
    [[nodiscard]] bool usesCalendarScale() const { return m_calendarScale != nullptr; }

    // Appends the rule's instances in [from, to] (wall seconds, inclusive) to `out`, in
    // increasing order, never before the start nor after `until`. COUNT is the caller's to
    // apply: whether the start itself counts depends on who asks. `stepsTaken`, when given,
    // receives the periods visited, so that a caller can bound the work of many calls.
    Status expand(qint64 from, qint64 to, std::vector<qint64> &out, std::size_t maxInstances,
                  int stepBudget = kDefaultStepBudget, int *stepsTaken = nullptr) const;

private:
    enum class PositionFrame : quint8 { None, Month, Year };
    struct Sink;
    struct DayList;

    void normalize(const Rule &rule);
    [[nodiscard]] bool dayMatches(qint64 day) const;
    [[nodiscard]] bool weekdayMatches(qint64 day, const civil::Date &date) const;
    [[nodiscard]] bool monthMatches(int month) const;
    void collectYearDays(int year, DayList &days) const;
    void collectWeekYearDays(int weekYear, DayList &days) const;
    void collectMonthDays(int year, int month, DayList &days) const;
    void collectWeekDays(qint64 weekStartDay, DayList &days) const;
    [[nodiscard]] bool finishPeriod(DayList &days, Sink &sink) const;
    // The indices that BYSETPOS picks among `total` candidates of one period, ascending.
    [[nodiscard]] std::vector<qint64> chosenPositions(qint64 total) const;
    [[nodiscard]] bool emitDays(const DayList &days, Sink &sink) const;
    [[nodiscard]] bool emitOffsets(qint64 base, const std::vector<int> &minutes,
                                   const std::vector<int> &seconds, Sink &sink) const;
    [[nodiscard]] qint64 timeOfDay(qint64 index) const;
    [[nodiscard]] qint64 timesPerDay() const;
    Status expandByDays(qint64 from, Sink &sink, int stepBudget, int &steps) const;
    Status expandWithinDays(qint64 from, Sink &sink, int stepBudget, int &steps) const;
    Status expandInCalendarScale(Sink &sink, int stepBudget, int &steps) const;
    [[nodiscard]] qint64 calendarScaleLookBehind() const;
    [[nodiscard]] qint64 weekYearStart(int year) const;
    [[nodiscard]] int weekYearOf(qint64 day) const;

    Frequency m_frequency = Frequency::Daily;
    qint64 m_interval = 1;
    int m_weekStart = 0;
    qint64 m_start = 0;
    qint64 m_until = civil::kMaxWall;
    bool m_dateOnly = false;
    bool m_usable = true;
    bool m_weekYearPeriods = false;
    PositionFrame m_positionFrame = PositionFrame::None;
    civil::DateTime m_startTime;

    // Day-level parts. Masks hold "any" when the part is absent (see m_has*).
    bool m_hasMonth = false;
    bool m_hasMonthDay = false;
    bool m_hasYearDay = false;
    bool m_hasWeekNo = false;
    bool m_hasDay = false;
    quint16 m_monthMask = 0;         // bit m: month m
    quint32 m_monthDayFromStart = 0; // bit n: the n-th day of the month
    quint32 m_monthDayFromEnd = 0;   // bit n: the n-th day from the end
    quint64 m_weekNoFromStart = 0;
    quint64 m_weekNoFromEnd = 0;
    quint8 m_weekdayMask = 0; // bit d: every weekday d
    std::vector<WeekdayNumber> m_positionalDays;
    std::vector<int> m_months;
    std::vector<int> m_monthDays;
    std::vector<int> m_yearDays;
    std::vector<int> m_weekNos;

    // Time parts: for frequencies of a day or more, the expansion lists; below a day, the
    // parts finer than the frequency expand and the others limit.
    std::vector<int> m_hours;
    std::vector<int> m_minutes;
    std::vector<int> m_seconds;
    quint32 m_hourMask = 0;
    quint64 m_minuteMask = 0;
    quint64 m_secondMask = 0;

    std::vector<int> m_setPositions;

    std::shared_ptr<const CalendarScaleRule> m_calendarScale; // set: libical expands
};

} // namespace caldb::recurrence
