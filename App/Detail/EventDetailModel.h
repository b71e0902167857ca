#pragma once

// The model of an event's detail: it finds every database copy merged into a display event,
// builds the record the detail shows from them, judges whether the event lives on Google, and
// keeps an iCalendar file of the event ready to share, in a folder of its own. After each
// change of the database the detail asks it to refresh: copies deleted since, and copies that
// no longer duplicate the one the user looks at, leave it.
//
// Confined to the main thread; the detail owns it while it is shown. Its signals tell of a
// field only when it changed: a rebuild that yields the same record says nothing. A first
// load that finds nothing tells of it through loadedChanged() alone.

#include "CalendarDatabase/Event.h"
#include "CalendarMirrors.h"
#include "EventDetailInfo.h"
#include "ICSExport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class CalendarStore;
class ShareFolder;

class EventDetailModel : public QObject {
    Q_OBJECT

public:
    // The share file goes into a fresh folder of `shareFolder`'s; nothing is made on disk
    // before the first file is written. The folder is removed with the model.
    explicit EventDetailModel(ShareFolder &shareFolder, QObject *parent = nullptr);
    // As above, in the process's share folder.
    explicit EventDetailModel(QObject *parent = nullptr);
    ~EventDetailModel() override;
    EventDetailModel(const EventDetailModel &) = delete;
    EventDetailModel &operator=(const EventDetailModel &) = delete;

    // The copies the record's indices point into, in the order they were found.
    [[nodiscard]] const QList<caldb::Event> &copies() const { return m_copies; }
    // Absent before loading and whenever no copy is left.
    [[nodiscard]] const std::optional<EventDetailInfo> &info() const { return m_info; }
    // Set by the first load, for good.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    // The file of the current share record; absent without one or when writing failed.
    [[nodiscard]] const std::optional<QString> &shareFile() const { return m_shareFile; }
    // This model's own folder for the share file; absent when no private folder can be had.
    [[nodiscard]] const std::optional<QString> &shareFolder() const { return m_shareDir; }
    [[nodiscard]] const CalendarMirrors &mirrors() const { return m_mirrors; }

    // The identifier of the copy the detail follows: the first copy's at loading; the detail
    // names the copy that the editor or viewer has just finished with before refreshing. A
    // refresh puts that copy first, so the record shows its title, times and notes.
    [[nodiscard]] const std::optional<QString> &focusID() const { return m_focusID; }
    void setFocusID(const std::optional<QString> &identifier) { m_focusID = identifier; }

    // The copy held for `was` is `now` from here on: the editor saved it under another
    // identifier (a series split off at that occurrence, or moved to another calendar) or
    // moved the occurrence it stands for. The next refresh re-reads it as `now`.
    void follow(const caldb::Event &was, const caldb::Event &now);

    // Finds the event's copies in `store` (which must outlive the model) and builds the
    // record.
    void load(const CalEvent &event, CalendarStore &store);
    // Re-reads the copies and rebuilds the record, under the store's current mirror groups
    // (a rescan may have changed them since loading). Nothing before load().
    void refresh();

Q_SIGNALS:
    void copiesChanged();
    void infoChanged();
    void loadedChanged();
    void shareFileChanged();

private:
    void setCopies(QList<caldb::Event> copies);
    [[nodiscard]] std::optional<EventDetailInfo> makeInfo();
    void setInfo(std::optional<EventDetailInfo> info);
    void setShareFile(const std::optional<QString> &file);
    // The kept copies that still duplicate the focus copy: the focus copy first, then the
    // others in their order.
    [[nodiscard]] QList<caldb::Event> stillWithFocus(const QList<caldb::Event> &kept) const;

    QList<caldb::Event> m_copies;
    std::optional<EventDetailInfo> m_info;
    bool m_loaded = false;
    std::optional<QString> m_shareFile;
    std::optional<QString> m_shareDir;
    CalendarMirrors m_mirrors;
    std::optional<QString> m_focusID;
    QPointer<CalendarStore> m_store;
    std::optional<ICSEvent> m_shared; // the record the share file was last written for
};
