#pragma once

// What a time-grid view shows on one page: a number of consecutive days, a whole week, or the
// days of a week that are not weekend days.

class TimeGridSpan {
public:
    enum class Kind { Days, Week, WorkWeek };

    // `count` consecutive days a page. A count below 1 still shows one day, so a page is never
    // empty.
    [[nodiscard]] static constexpr TimeGridSpan days(int count)
    {
        return TimeGridSpan(Kind::Days, count < 1 ? 1 : count);
    }
    [[nodiscard]] static constexpr TimeGridSpan week() { return TimeGridSpan(Kind::Week, 7); }
    [[nodiscard]] static constexpr TimeGridSpan workWeek()
    {
        return TimeGridSpan(Kind::WorkWeek, 0);
    }

    [[nodiscard]] constexpr Kind kind() const { return m_kind; }
    // The day count of `days(n)`; 7 for the week; 0 for the work week, whose count depends on
    // the calendar (TimeGridDays::columnsPerPage).
    [[nodiscard]] constexpr int count() const { return m_count; }

    friend constexpr bool operator==(const TimeGridSpan &, const TimeGridSpan &) = default;

private:
    constexpr TimeGridSpan(Kind kind, int count)
        : m_kind(kind)
        , m_count(count)
    {}

    Kind m_kind;
    int m_count;
};
