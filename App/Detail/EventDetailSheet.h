#pragma once

// The sheet that shows one display event: its detail list (or "Event Not Available" once the
// event cannot be found, or nothing before the first load), under a bar with Close, Share and
// Edit. Replies and edits go to the event viewer and editor on the chosen copy; when they are
// done, and after every change of the calendar database, the sheet re-reads the event's
// copies. It closes itself only when the user deleted the event from it and no copy is left;
// copies vanishing for other reasons leave it open on what remains.
//
// Linux has no share sheet: Share is a menu (save a copy of the event's iCalendar file, put it
// on the clipboard, open it with the desktop's default application), and the button can be
// dragged out as the file.
//
// A window-modal QDialog; Escape closes it. Main thread only.

#include "CalEvent.h"
#include "CalendarDatabase/Event.h"
#include "EventDetailInfo.h"
#include "EventKitUI/EventKitUI.h"
#include "GoogleCalendarLink.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class CalendarStore;
class EventDetailList;
class EventDetailModel;
class EventKitPresenter;
class QMenu;
class QMimeData;
class QStackedWidget;
class QToolButton;
class ShareFolder;
class SheetTitleBar;

namespace caldb {
class EventStore;
}

class EventDetailSheet : public QDialog {
    Q_OBJECT

public:
    using EditDone = std::function<void(ekui::EditAction)>;
    using ViewDone = std::function<void(ekui::ViewAction)>;

    // What the sheet reaches outside itself. Each one left empty takes the desktop's own: the
    // event editor and viewer, a save-file dialog, the desktop's URL handler.
    struct Services {
        // Presents the editor (or the viewer) on an event; returns the dialog, null when
        // nothing could be shown (then `done` never runs).
        std::function<QDialog *(const caldb::Event &, caldb::EventStore &, EditDone)> edit;
        std::function<QDialog *(const caldb::Event &, caldb::EventStore &, ViewDone)> show;
        // Asks where to save a copy of the share file named `fileName`; empty to cancel.
        std::function<QString(QWidget *parent, const QString &fileName)> chooseSaveFile;
        // Opens a file with the desktop's default application.
        std::function<void(const QUrl &)> openFile;
        // How the event's Google Calendar page is opened.
        std::optional<GoogleCalendarLink::Opener> googleOpener;
        // Where the share file is kept; the process's share folder when null.
        ShareFolder *shareFolder = nullptr;
    };

    // The sheet of `event` over `store`, which must outlive it. Loads when first shown.
    EventDetailSheet(CalendarStore &store, const CalEvent &event, QWidget *parent = nullptr);
    EventDetailSheet(CalendarStore &store, const CalEvent &event, QWidget *parent,
                     Services services);
    ~EventDetailSheet() override;

    [[nodiscard]] const CalEvent &event() const { return m_event; }
    [[nodiscard]] EventDetailModel &model() const { return *m_model; }
    [[nodiscard]] bool deletedHere() const { return m_deletedHere; }
    // The title the bar shows: the event's once the list's header has scrolled away.
    [[nodiscard]] QString barTitle() const;

    // Answers the invitation of copy `copy` (an index into the model's copies) in the viewer.
    void reply(qint64 copy);
    // Edits copy `copy` in the editor.
    void edit(qint64 copy);
    void openInGoogle();
    // The viewer or editor is done with `target`; `deleted` when the user deleted it there.
    void finished(const caldb::Event &target, bool deleted);
    void closeIfDeleted();

    // Writes a copy of the share file to `path`, replacing what is there. False when there is
    // no share file or the copy could not be written (the target is then left as it was).
    bool saveShareFile(const QString &path);
    // Puts the share file on the clipboard: as a file, as iCalendar data and as text.
    void copyShareFile();
    // The share file as a file and as iCalendar data (what a drag carries; the caller owns
    // it); null without a readable share file.
    [[nodiscard]] QMimeData *shareMimeData() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildBar();
    void buildUnavailable();
    void updateContent();
    void updateBar();
    void updateShare();
    void showBarTitle();
    void refresh();
    void saveShareFileAs();
    void dragShareFile();
    // Opens the viewer or editor (`open`) on copy `copy`; the sheet re-reads once it is done.
    template <typename Action, typename Open> void present(qint64 copy, const Open &open);
    [[nodiscard]] bool validCopy(qint64 copy) const;
    [[nodiscard]] caldb::Event target(qint64 copy) const;
    [[nodiscard]] QWidget *makeEditButton(const EventDetailInfo &info);

    CalendarStore &m_store;
    const CalEvent m_event;
    Services m_services;
    EventKitPresenter *m_presenter = nullptr; // the desktop's editor and viewer when not given
    EventDetailModel *m_model = nullptr;
    bool m_deletedHere = false;

    SheetTitleBar *m_bar = nullptr;
    QToolButton *m_share = nullptr;
    QMenu *m_shareMenu = nullptr;
    QWidget *m_editSlot = nullptr;
    QPointer<QWidget> m_editButton;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_empty = nullptr;
    EventDetailList *m_list = nullptr;
    QWidget *m_unavailable = nullptr;
};
