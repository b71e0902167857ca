#pragma once

// The scrolling body of an event's detail: grouped sections built from one detail record:
// the header with the stripe, the calendars that carry the event, the user's replies, the
// people, the link, the alerts and the notes. It changes no data; replying and opening the
// event in Google Calendar are asked of its owner through signals.
//
// The unfolding of the invitees and whether the header has scrolled away survive a new
// record; everything else is rebuilt from it. The people are one list view, so thousands of
// invitees cost one widget. Main thread only.

#include "DetailRows.h"
#include "EventDetailInfo.h"

#include <QScrollArea>

class QListView;
class QPushButton;
class QStandardItemModel;
class QVBoxLayout;

class EventDetailList : public QScrollArea {
    Q_OBJECT

public:
    // More attendees than `collapseOver` fold to the first `collapsedCount`.
    explicit EventDetailList(QWidget *parent = nullptr, int collapseOver = 6,
                             int collapsedCount = 4);

    void setInfo(const EventDetailInfo &info);
    [[nodiscard]] const std::optional<EventDetailInfo> &info() const { return m_info; }

    // How links (place, event link, notes, e-mail) are opened; openOrCopy by default.
    void setLinkOpener(DetailRows::LinkOpener opener);

    [[nodiscard]] bool showsAllPeople() const { return m_showAllPeople; }
    [[nodiscard]] bool headerHidden() const { return m_headerHidden; }
    // The title the bar shows: the event's once the header has scrolled away, else empty.
    [[nodiscard]] QString barTitle() const;

    // The people rows shown (organizer first), for the sheet's tests and tools.
    [[nodiscard]] QListView *peopleView() const { return m_people; }
    [[nodiscard]] static QString calendarsHeader(const EventDetailInfo &info);
    // Why the event cannot be answered, naming the address files to fill in.
    [[nodiscard]] static QString unanswerableNote(const EventDetailInfo &info);

Q_SIGNALS:
    void replyRequested(qint64 copy);
    void openInGoogleRequested();
    void barTitleChanged(const QString &title);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void addCalendars(QVBoxLayout *content);
    void addResponses(QVBoxLayout *content);
    // No invitation, but invitees on a copy whose account lacks the user's addresses: the
    // reply button, off, and a note naming the file that would let the user reply.
    void addUnanswerable(QVBoxLayout *content);
    void addPeople(QVBoxLayout *content);
    void addTail(QVBoxLayout *content);
    void fillPeople();
    void updateHeaderHidden();

    std::optional<EventDetailInfo> m_info;
    DetailRows::LinkOpener m_opener;
    int m_collapseOver;
    int m_collapsedCount;
    bool m_showAllPeople = false;
    bool m_headerHidden = false;
    QListView *m_people = nullptr;
    QStandardItemModel *m_peopleModel = nullptr;
    QPushButton *m_peopleToggle = nullptr;
};
