/*
 * Settles the gallery's page and clock at construction, from user defaults, and hands out the
 * events around that fixed clock. A clock text passes through clockNumbers() and afterClock(),
 * which give nothing on overflow, so that readNow() can fall back to `current`. events() compares
 * the store's present state with the state of its last fetch and goes to the database only when
 * they differ. The clock is not part of that comparison because it does not change after
 * construction.
 */
#include "WidgetGalleryData.h"

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "EventFetcher.h"
#include "Formatting.h"

#include <QDate>
#include <QStringList>
#include <QtNumeric>

namespace {

constexpr qint64 kMinutesPerHour = 60;
constexpr qint64 kMillisecondsPerMinute = 60'000;
// The years an instant of the clock switch may fall in, as for day keys.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// The numbers of a clock text in order; nothing when one is too large for 64 bits.
std::optional<QList<qint64>> clockNumbers(const QString &clock)
{
    // A piece that is neither a number nor too large is dropped: "9:x:35" gives 9 and 35.
    QList<qint64> numbers;
    for (const QString &piece : clock.split(u':', Qt::SkipEmptyParts)) {
        const Fmt::WholeNumber read = Fmt::readWholeNumber(piece);
        if (read.kind == Fmt::WholeNumber::Kind::TooLarge)
            return std::nullopt;
        if (read.kind == Fmt::WholeNumber::Kind::Number)
            numbers.append(read.value);
    }
    return numbers;
}

// `day` plus hours and minutes as elapsed time, or nothing when that leaves the years 1-9999
// or 64-bit arithmetic on the way.
std::optional<QDateTime> afterClock(const QDateTime &day, qint64 hours, qint64 minutes)
{
    // The checks short-circuit, so a later step does not run on an overflowed offset or an invalid
    // day. For 9:35 the offset goes from 540 to 575 minutes, then to 34,500,000 milliseconds.
    qint64 offset = 0;
    qint64 instant = 0;
    if (!day.isValid() || qMulOverflow(hours, kMinutesPerHour, &offset)
        || qAddOverflow(offset, minutes, &offset)
        || qMulOverflow(offset, kMillisecondsPerMinute, &offset)
        || qAddOverflow(day.toMSecsSinceEpoch(), offset, &instant))
        return std::nullopt;
    // The result is in local time, so the year limits apply to the local date.
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(instant);
    const int year = result.date().year();
    if (!result.isValid() || year < kFirstYear || year > kLastYear)
        return std::nullopt;
    return result;
}

QDateTime startOfDay(const QDateTime &instant)
{
    return instant.date().startOfDay();
}

} // namespace

WidgetGalleryData::WidgetGalleryData(const CalendarStore &store)
    : WidgetGalleryData(store, UserDefaults::standard(), QDateTime::currentDateTime())
{}

WidgetGalleryData::WidgetGalleryData(const CalendarStore &store, const UserDefaults &defaults,
                                     const QDateTime &current)
    : m_store(store)
    , m_page(readPage(defaults))
    , m_now(readNow(defaults, current))
{}

const QList<CalEvent> &WidgetGalleryData::events()
{
    FetchKey key = keyNow();
    // An empty m_fetched differs from any key, so the first call fetches.
    if (m_fetched != key) {
        m_events = loadEvents(m_store, m_now);
        m_fetched = std::move(key);
        ++m_fetchCount;
    }
    return m_events;
}

WidgetGalleryData::FetchKey WidgetGalleryData::keyNow() const
{
    return {m_store.revision(), m_store.status(), m_store.isLoading(), m_store.mirrors()};
}

QString WidgetGalleryData::readPage(const UserDefaults &defaults)
{
    return defaults.string(QString::fromLatin1(kPageKey))
        .value_or(QString::fromLatin1(kDefaultPage));
}

QDateTime WidgetGalleryData::readNow(const UserDefaults &defaults, const QDateTime &current)
{
    return parseNow(defaults.string(QString::fromLatin1(kNowKey)), current).value_or(current);
}

std::optional<QDateTime> WidgetGalleryData::parseNow(const std::optional<QString> &text,
                                                     const QDateTime &current)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QDateTime day = startOfDay(current);
    QString clock = *text;
    // Only a text with exactly two parts around "T" names its own day; otherwise the whole text is
    // read as a clock on the day of `current`.
    const QStringList parts = text->split(u'T', Qt::SkipEmptyParts);
    if (parts.size() == 2) {
        const std::optional<QDateTime> keyed = Fmt::parseDayKey(parts.first());
        if (!keyed)
            return std::nullopt;
        day = *keyed;
        clock = parts.last();
    }
    const std::optional<QList<qint64>> numbers = clockNumbers(clock);
    if (!numbers || numbers->size() != 2)
        return std::nullopt;
    return afterClock(day, numbers->at(0), numbers->at(1));
}

QList<QDateTime> WidgetGalleryData::times(const QDateTime &now, int count)
{
    QList<QDateTime> result;
    if (count <= 0)
        return result;
    result.append(now);
    const QDateTime day = startOfDay(now);
    for (const ClockTime &time : kGalleryTimes) {
        // `now` counts towards `count`: 6 gives it and all five gallery times, and a larger count
        // gives no more.
        if (result.size() >= count)
            break;
        // Elapsed time from the day's start, as in afterClock(): 14:40 is 880 minutes, or 52,800
        // seconds.
        result.append(day.addSecs((time.hour * kMinutesPerHour + time.minute) * 60));
    }
    return result;
}

QList<CalEvent> WidgetGalleryData::loadEvents(const CalendarStore &store, const QDateTime &now)
{
    // While the store reads its database every day reads as empty; the end of the load
    // raises the revision, so the events are fetched again then.
    if (store.status() != caldb::AuthorizationStatus::FullAccess || store.isLoading())
        return {};
    const QDate day = now.date();
    FetchOptions options;
    options.showDeclined = false;
    options.mirrors = store.mirrors();
    // Both ends are starts of calendar days, so a clock change within the range does not shift the
    // end.
    return EventFetcher::fetch(store.ek(), day.startOfDay(), day.addDays(kDaysShown).startOfDay(),
                               options);
}
