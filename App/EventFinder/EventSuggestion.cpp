#include "EventSuggestion.h"

QList<EventSuggestion> EventSuggestion::suggestions(const QList<EventDraft> &, const QDateTime &,
                                                    const QTimeZone &, const QString &)
{
    return {};
}

std::optional<EventSuggestion> EventSuggestion::make(const EventDraft &, const QDateTime &,
                                                     const QTimeZone &, const QString &)
{
    return std::nullopt;
}

std::optional<EventSuggestion::Day> EventSuggestion::day(const QString &) { return std::nullopt; }
std::optional<EventSuggestion::Clock> EventSuggestion::time(const QString &) { return std::nullopt; }
std::optional<QTimeZone> EventSuggestion::zone(const QString &) { return std::nullopt; }
QString EventSuggestion::tidyTitle(const QString &text) { return text; }
