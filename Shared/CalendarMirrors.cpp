/*
 * Builds disjoint groups of calendar identifiers from raw lists and answers lookups on them. The
 * constructor fills the group list and, in step with it, a map from identifier to group position.
 * The lookups rely on groupOf() and treat a calendar it does not find as a group of its own.
 */
#include "CalendarMirrors.h"

#include <algorithm>

namespace {

// A group must join at least two calendars to mirror anything.
constexpr qsizetype kSmallestGroup = 2;

} // namespace

CalendarMirrors::CalendarMirrors(const QList<QStringList> &raw)
{
    for (const QStringList &list : raw) {
        QStringList kept;
        for (const QString &id : list) {
            // After {a, b}, the list {b, c, d} keeps {c, d}, while {b, c} keeps only c and is
            // dropped, leaving c free for a later list.
            if (!m_index.contains(id) && !kept.contains(id))
                kept.append(id);
        }
        if (kept.size() < kSmallestGroup)
            continue;
        const qsizetype position = m_groups.size();
        for (const QString &id : std::as_const(kept))
            m_index.insert(id, position);
        m_groups.append(kept);
    }
}

const QStringList *CalendarMirrors::groupOf(const QString &id) const
{
    const auto found = m_index.constFind(id);
    // The pointer reaches into m_groups, so it must not outlive this object.
    return found == m_index.cend() ? nullptr : &m_groups.at(*found);
}

QStringList CalendarMirrors::linked(const QString &id) const
{
    const QStringList *group = groupOf(id);
    return group ? *group : QStringList{id};
}

qsizetype CalendarMirrors::rank(const QString &id) const
{
    const QStringList *group = groupOf(id);
    return group ? group->indexOf(id) : 0;
}

QString CalendarMirrors::key(const QString &id) const
{
    const QStringList *group = groupOf(id);
    return group ? group->constFirst() : id;
}

bool CalendarMirrors::isVisible(const QString &id, const QSet<QString> &hidden) const
{
    if (hidden.isEmpty())
        return true;
    const QStringList members = linked(id);
    return std::any_of(members.cbegin(), members.cend(),
                       [&hidden](const QString &member) { return !hidden.contains(member); });
}
