#pragma once

// How a scrolling view and the window that owns its anchor agree on the anchor: the window
// moves it from outside (Today, Previous, Next, a day link), the view reports the page it
// came to rest on (the user scrolled or paged). The one rule: a late report of the view
// never overrides a move from outside, and the view's own report coming back from the window
// is no move.
//
// The view keeps one of these and asks it before it goes anywhere or reports anything. Days
// are starts of days in the view's calendar.

#include <QDateTime>

#include <optional>

class DayCalendar;

class AnchorHandshake {
public:
    // The first day of the page the view shows, or heads for; nothing before it showed one.
    [[nodiscard]] const std::optional<QDateTime> &shown() const { return m_shown; }
    // The anchor the window holds, as far as the view knows.
    [[nodiscard]] const std::optional<QDateTime> &agreed() const { return m_agreed; }

    // A move from outside to `day`: whether the view must go there. Not when the window held
    // that day already, nor when it is the page the view shows (its own report coming back).
    [[nodiscard]] bool acceptMove(const QDateTime &day, const DayCalendar &calendar);
    // The window holds `day` (the anchor the view was opened or laid out on).
    void agree(const QDateTime &day) { m_agreed = day; }
    // The view shows, or heads for, `day` on its own account; nothing is reported yet.
    void show(const QDateTime &day) { m_shown = day; }
    // The view reports `day` now: it shows it, and the window holds it from here on.
    void report(const QDateTime &day)
    {
        m_shown = day;
        m_agreed = day;
    }
    // A report of `day` put off to a later turn, as things stand now.
    struct LateReport {
        QDateTime day;
        std::optional<QDateTime> agreed;
    };
    [[nodiscard]] LateReport later(const QDateTime &day) const { return {day, m_agreed}; }
    // Whether a report put off to a later turn still stands: not when a move from outside came
    // in meanwhile, nor when the view went to another page. When it stands the window holds
    // its day from here on.
    [[nodiscard]] bool confirmLate(const LateReport &report);
    // The page shown, to report again (after the calendar changed under it); the window holds
    // it from here on. Nothing before the view showed a page.
    [[nodiscard]] std::optional<QDateTime> reportShown();

private:
    std::optional<QDateTime> m_shown;
    std::optional<QDateTime> m_agreed;
};
