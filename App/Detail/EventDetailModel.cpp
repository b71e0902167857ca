#include "EventDetailModel.h"

#include "CalendarStore.h"
#include "Dedup.h"
#include "EventCopies.h"
#include "ShareFolder.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace {

std::optional<QString> identifierOf(const caldb::Event &event)
{
    if (event.eventIdentifier().isEmpty())
        return std::nullopt;
    return event.eventIdentifier();
}

bool sameCopies(const QList<caldb::Event> &a, const QList<caldb::Event> &b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const caldb::Event &x, const caldb::Event &y) { return x.identity() == y.identity(); });
}

} // namespace

EventDetailModel::EventDetailModel(ShareFolder &shareFolder, QObject *parent)
    : QObject(parent)
    , m_shareDir(shareFolder.newDetailFolder())
{}

EventDetailModel::EventDetailModel(QObject *parent)
    : EventDetailModel(ShareFolder::shared(), parent)
{}

EventDetailModel::~EventDetailModel()
{
    if (m_shareDir)
        ShareFolder::remove(*m_shareDir);
}

void EventDetailModel::load(const CalEvent &event, CalendarStore &store)
{
    m_store = &store;
    setCopies(::copies(store, event));
    m_mirrors = store.mirrors();
    m_focusID = m_copies.isEmpty() ? std::nullopt : identifierOf(m_copies.first());
    setInfo(makeInfo());
    if (!m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
}

void EventDetailModel::refresh()
{
    if (!m_loaded || !m_store)
        return;
    QList<caldb::Event> kept;
    kept.reserve(m_copies.size());
    for (caldb::Event copy : std::as_const(m_copies)) {
        if (m_store->ek().refresh(copy))
            kept.append(std::move(copy));
    }
    // A rescan raises the revision that brings this refresh: rows follow the new groups.
    m_mirrors = m_store->mirrors();
    setCopies(kept.size() < 2 ? std::move(kept) : stillWithFocus(kept));
    setInfo(makeInfo());
}

void EventDetailModel::follow(const caldb::Event &was, const caldb::Event &now)
{
    if (now.isNew())
        return;
    const auto held =
        std::find_if(m_copies.begin(), m_copies.end(), [&was](const caldb::Event &copy) {
            return copy.eventIdentifier() == was.eventIdentifier()
                   && copy.occurrenceDate() == was.occurrenceDate();
        });
    if (held == m_copies.end())
        return;
    *held = now;
    Q_EMIT copiesChanged();
}

QList<caldb::Event> EventDetailModel::stillWithFocus(const QList<caldb::Event> &kept) const
{
    const auto found = std::find_if(kept.begin(), kept.end(), [this](const caldb::Event &copy) {
        return identifierOf(copy) == m_focusID;
    });
    const qsizetype focus = found != kept.end() ? found - kept.begin() : 0;
    const caldb::Event &focused = kept[focus];
    QList<CalEvent> events;
    events.reserve(kept.size());
    for (const caldb::Event &copy : kept)
        events.append(CalEvent::from(copy));
    // Membership only: which copy the merge shows does not matter here, so no groups.
    const QList<CalEvent> merged = Dedup::merge(std::move(events), CalendarMirrors());
    const QString fid = focused.eventIdentifier();
    const auto withFocus = std::find_if(merged.begin(), merged.end(), [&fid](const CalEvent &e) {
        return e.eventIdentifier == fid || e.duplicateIDs.contains(fid);
    });
    // The focus copy leads, so that the record shows the copy just edited or answered; the
    // others keep their order.
    QList<caldb::Event> result{focused};
    if (withFocus == merged.end())
        return result;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QString &id = kept[i].eventIdentifier();
        if (i != focus
            && (id == withFocus->eventIdentifier || withFocus->duplicateIDs.contains(id)))
            result.append(kept[i]);
    }
    return result;
}

void EventDetailModel::setCopies(QList<caldb::Event> copies)
{
    const bool changed = !sameCopies(m_copies, copies);
    m_copies = std::move(copies);
    if (changed)
        Q_EMIT copiesChanged();
}

std::optional<EventDetailInfo> EventDetailModel::makeInfo()
{
    std::optional<EventDetailInfo> info =
        EventDetailInfo::build(m_copies, m_mirrors, QTimeZone::systemTimeZone(), QLocale());
    if (!info || !m_store)
        return info;
    info->onGoogle =
        std::any_of(m_copies.begin(), m_copies.end(),
                    [this](const caldb::Event &copy) { return m_store->isGoogleCopy(copy); });
    for (EventDetailInfo::Invitation &invitation : info->invitations)
        invitation.replyRefusal = m_store->ek().replyRefusal(m_copies[invitation.copy]);
    return info;
}

void EventDetailModel::setInfo(std::optional<EventDetailInfo> info)
{
    // The same record again leaves the share file as it is too: it follows the record.
    if (info == m_info)
        return;
    m_info = std::move(info);
    Q_EMIT infoChanged();
    std::optional<ICSEvent> next;
    if (m_info)
        next = m_info->share;
    if (next == m_shared)
        return; // the file on disk already holds it
    m_shared = next;
    if (!next || !m_shareDir) {
        // A file written earlier stays until the model goes or writes again.
        setShareFile(std::nullopt);
        return;
    }
    setShareFile(ICS::write(*next, *m_shareDir));
}

void EventDetailModel::setShareFile(const std::optional<QString> &file)
{
    if (file == m_shareFile)
        return;
    m_shareFile = file;
    Q_EMIT shareFileChanged();
}
