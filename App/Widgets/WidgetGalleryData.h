#pragma once

// What the widget gallery shows, apart from how it draws it: the page and the clock that its
// two launch switches choose, the clock times of its tiles, and the events of the fifteen days
// from the clock's day, fetched once per state of the store so that painting never fetches.

#include "CalEvent.h"
#include "CalendarDatabase/CalendarTypes.h"
#include "CalendarMirrors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

class CalendarStore;
class UserDefaults;

class WidgetGalleryData {
public:
    // User-defaults keys of the launch switches that choose the page and fix the clock.
    static constexpr char kPageKey[] = "widgetGalleryPage";
    static constexpr char kNowKey[] = "widgetGalleryNow";
    // The page shown when the switch names none.
    static constexpr char kDefaultPage[] = "all";
    // How many days from the start of the clock's day the events cover.
    static constexpr int kDaysShown = 15;

    struct ClockTime {
        int hour;
        int minute;
    };
    // The clock times, on the clock's day, that tiles show besides the clock itself.
    static constexpr std::array<ClockTime, 5> kGalleryTimes{{
        {8, 0},
        {9, 35},
        {12, 20},
        {14, 40},
        {21, 30},
    }};

    // The gallery over `store` (not owned; it must outlive this object), with the page and
    // clock read from `defaults`; `current` stands in when the clock switch gives nothing.
    explicit WidgetGalleryData(const CalendarStore &store);
    WidgetGalleryData(const CalendarStore &store, const UserDefaults &defaults,
                      const QDateTime &current);

    [[nodiscard]] const QString &page() const { return m_page; }
    [[nodiscard]] const QDateTime &now() const { return m_now; }
    [[nodiscard]] QList<QDateTime> times(int count) const { return times(m_now, count); }

    // The events that the tiles show: fetched again only when the store's revision, access,
    // loading state or mirror groups differ from those of the last fetch.
    [[nodiscard]] const QList<CalEvent> &events();
    // How many times events() has fetched from the database.
    [[nodiscard]] quint64 fetchCount() const { return m_fetchCount; }

    // The page named by the page switch, "all" when it is absent.
    [[nodiscard]] static QString readPage(const UserDefaults &defaults);
    // The clock fixed by the clock switch, `current` when it is absent or gives nothing.
    [[nodiscard]] static QDateTime readNow(const UserDefaults &defaults, const QDateTime &current);

    // The instant that a clock switch names, relative to the day of `current`: "H:M", or a day
    // key, "T" and "H:M". Pieces between ":" that are no whole decimal numbers are skipped;
    // exactly an hour and a minute must remain, which may lie beyond a clock's range (25:00 is
    // 1:00 the next day, -1:00 is 23:00 the day before). Nothing for no text, a bad day key, a
    // count of numbers other than two, a number too large for 64 bits, or an instant outside
    // the years 1 to 9999.
    [[nodiscard]] static std::optional<QDateTime> parseNow(const std::optional<QString> &text,
                                                           const QDateTime &current);

    // `now` followed by the gallery times on its day, cut to the first `count` entries.
    [[nodiscard]] static QList<QDateTime> times(const QDateTime &now, int count);

    // The events of every calendar, hidden ones included, declined ones left out, merged by the
    // store's mirror groups, from the start of `now`'s day to fifteen days later. Empty without
    // full access and while the store is still reading its database.
    [[nodiscard]] static QList<CalEvent> loadEvents(const CalendarStore &store,
                                                    const QDateTime &now);

private:
    // The store's state that the events depend on.
    struct FetchKey {
        qint64 revision = 0;
        caldb::AuthorizationStatus status = caldb::AuthorizationStatus::NotDetermined;
        bool loading = false;
        CalendarMirrors mirrors;
        friend bool operator==(const FetchKey &, const FetchKey &) = default;
    };
    [[nodiscard]] FetchKey keyNow() const;

    const CalendarStore &m_store;
    QString m_page;
    QDateTime m_now;
    std::optional<FetchKey> m_fetched; // the state that m_events was fetched for
    QList<CalEvent> m_events;
    quint64 m_fetchCount = 0;
};
