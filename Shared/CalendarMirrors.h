#pragma once

// Mirror groups: calendars that carry the same events because they reach the user through
// several accounts or subscriptions. The groups decide which calendars are shown and hidden
// together, which copy of a merged event is preferred, and how many calendars a merged event
// counts. A value never changes once built and may cross threads.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class CalendarMirrors {
public:
    // No groups: what callers use when nothing mirrors anything.
    CalendarMirrors() = default;

    // Builds the groups from raw lists, taken in order. Each list keeps, in order, the
    // identifiers that no earlier kept group holds and that it has not named already; a list
    // left with fewer than two is dropped and claims nothing. So a later list loses the
    // members an earlier group holds.
    explicit CalendarMirrors(const QList<QStringList> &raw);

    // Disjoint groups of at least two calendar identifiers each. The first identifier of a
    // group is its key; a member's position in its group is its rank.
    [[nodiscard]] const QList<QStringList> &groups() const { return m_groups; }
    // Calendar identifier -> position of its group in groups(); exactly the grouped ones.
    [[nodiscard]] const QHash<QString, qsizetype> &index() const { return m_index; }

    // The members of the group holding `id`, in group order; just `id` when it is in none.
    [[nodiscard]] QStringList linked(const QString &id) const;
    // The position of `id` in its group; 0 for a group's key and for an ungrouped calendar.
    [[nodiscard]] qsizetype rank(const QString &id) const;
    // The first identifier of the group holding `id`; `id` itself when it is in none.
    [[nodiscard]] QString key(const QString &id) const;
    // Hiding one member of a group does not hide the group: false only when every member
    // (or the lone calendar) is hidden.
    [[nodiscard]] bool isVisible(const QString &id, const QSet<QString> &hidden) const;

    // The index follows from the groups, so the groups alone decide.
    friend bool operator==(const CalendarMirrors &a, const CalendarMirrors &b)
    {
        return a.m_groups == b.m_groups;
    }

private:
    [[nodiscard]] const QStringList *groupOf(const QString &id) const;

    QList<QStringList> m_groups;
    QHash<QString, qsizetype> m_index;
};
