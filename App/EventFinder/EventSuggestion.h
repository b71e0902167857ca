#pragma once

// What the language model says it found, and the checked event the finder shows and adds.
// A draft holds the model's texts as it wrote them; a suggestion has real instants within the
// years a calendar shows, a tidy title and no placeholder words, and its texts hold no control
// characters and are cut to a sane length. Pure values: no I/O, no shared state, any thread.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

struct EventDraft {
    QString title;
    QString startDate;                // "yyyy-MM-dd"
    std::optional<QString> startTime; // "HH:mm"; none for an all-day event
    std::optional<QString> endDate;   // only when the event ends on a later day
    std::optional<QString> endTime;
    std::optional<QString> timeZone; // IANA name or abbreviation
    std::optional<QString> location;
    std::optional<QString> notes;

    friend bool operator==(const EventDraft &, const EventDraft &) = default;
};

struct EventSuggestion {
    // Year, month and day as the model wrote them; the day is not checked against the month.
    struct Day {
        int year = 0;
        int month = 0;
        int day = 0;
        friend bool operator==(const Day &, const Day &) = default;
    };
    struct Clock {
        int hour = 0;
        int minute = 0;
        friend bool operator==(const Clock &, const Clock &) = default;
    };

    QUuid id;
    QString title; // never empty
    QDateTime start;
    QDateTime end; // for an all-day event, the midnight after its last day
    bool isAllDay = false;
    // Only when the times are given in a zone whose offset at the start differs from the
    // user's.
    std::optional<QTimeZone> timeZone;
    std::optional<QString> location;
    std::optional<QString> notes;

    friend bool operator==(const EventSuggestion &, const EventSuggestion &) = default;

    // The usable drafts as suggestions, in draft order, the first of each duplicate kept (same
    // title ignoring case, same start). `zone` is the user's calendar zone; `sourceText` is
    // the text the drafts were read from.
    [[nodiscard]] static QList<EventSuggestion> suggestions(const QList<EventDraft> &drafts,
                                                            const QDateTime &now,
                                                            const QTimeZone &zone,
                                                            const QString &sourceText);
    // One draft as a suggestion with a new id; nothing when the draft cannot be used.
    [[nodiscard]] static std::optional<EventSuggestion> make(const EventDraft &draft,
                                                             const QDateTime &now,
                                                             const QTimeZone &zone,
                                                             const QString &sourceText);

    [[nodiscard]] static std::optional<Day> day(const QString &text);
    [[nodiscard]] static std::optional<Clock> time(const QString &text);
    [[nodiscard]] static std::optional<QTimeZone> zone(const QString &text);
    [[nodiscard]] static QString tidyTitle(const QString &text);
};
