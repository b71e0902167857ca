#pragma once

// The rows of an event's detail list: the header with the multi-calendar stripe, a calendar
// row, the people (painted by a delegate so that thousands of invitees cost one view), the
// notes, and the texts these rows assemble. Every piece of event data is shown as plain text;
// only the notes carry links, and those are our own detected ones around escaped text.
//
// Main thread only.

#include "EventDetailInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <optional>

class BarberStripe;
class QPainter;

namespace DetailRows {

// How a reply looks wherever it is shown: the same word, symbol and colour.
struct ReplyLook {
    QString word;
    QString symbol;
    QColor color;
};
[[nodiscard]] ReplyLook replyLook(Reply reply, const QPalette &palette);

// A label of plain text on one line, in `font` and `color`: how the detail writes its texts.
[[nodiscard]] QLabel *label(const QString &text, const QFont &font, const QColor &color,
                            QWidget *parent);

// Opens http, https and mailto links with the desktop's handler; any other scheme is put on
// the clipboard instead, so a note cannot launch an arbitrary handler.
void openOrCopy(const QUrl &url);
using LinkOpener = std::function<void(const QUrl &)>;

// The people section's header: "Organizer" without invitees, else the count with a tally of
// the replies ("5 invitees · 3 yes, 1 maybe, 1 awaiting"). `tail` receives the part after the
// count (without the separator), empty when there is none.
[[nodiscard]] QString peopleHeader(const EventDetailInfo &info, QString *tail = nullptr);

// A person's second line: the caption and address, or the reply (or "Room"), "optional" and
// the address, joined by " · ".
[[nodiscard]] QString personDetail(const EventDetailInfo::Person &person,
                                   const std::optional<QString> &caption);

// The notes as HTML: the escaped text with the detected links as anchors.
[[nodiscard]] QString notesHtml(const QString &notes);

} // namespace DetailRows

// The top row: stripe, title (struck through when canceled), place, times, recurrence and
// time-zone note.
class DetailHeader : public QWidget {
    Q_OBJECT

public:
    DetailHeader(const EventDetailInfo &info, DetailRows::LinkOpener opener,
                 QWidget *parent = nullptr);

private:
    BarberStripe *m_stripe = nullptr;
};

// One calendar carrying the event: its colour dot, title, account, the other calendars of its
// mirror group, the reply on its copy when replies differ, and a lock when read-only.
class CalendarRow : public QWidget {
    Q_OBJECT

public:
    CalendarRow(const EventDetailInfo::CalendarItem &item, std::optional<Reply> reply,
                QWidget *parent = nullptr);
};

// The organizer and attendees, as items of a list view (see PersonDelegate).
struct PersonRow {
    enum Role {
        PersonRole = Qt::UserRole + 1, // index into the section's people
        CaptionRole,
        ShowsReplyRole,
    };
    [[nodiscard]] static QString detail(const EventDetailInfo::Person &person,
                                        const std::optional<QString> &caption)
    {
        return DetailRows::personDetail(person, caption);
    }
};

// Paints a person: avatar with initials (or a building for a room) and the reply badge, the
// name with " (you)", and the detail line.
class PersonDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // `ring` is the colour of the rows' background, drawn around the reply badge.
    PersonDelegate(QList<EventDetailInfo::Person> people, QColor ring, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;

    [[nodiscard]] const EventDetailInfo::Person *person(const QModelIndex &index) const;

private:
    QList<EventDetailInfo::Person> m_people;
    QColor m_ring;
};

// The notes: read-only, selectable, no own scrolling, links opened through the opener.
class NotesText : public QTextBrowser {
    Q_OBJECT

public:
    NotesText(const QString &text, DetailRows::LinkOpener opener, QWidget *parent = nullptr);

    void setNotes(const QString &text);
    [[nodiscard]] const QString &notes() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    QString m_text;
};

// A flat button drawn as its icon and one line of text at its leading edge, in the label colour
// of the palette it inherits. It is painted rather than styled: a style sheet would draw it in
// the application's palette, whatever palette its window is given.
class FlatTextButton : public QPushButton {
    Q_OBJECT

public:
    // `padding` is the room above and below the text.
    explicit FlatTextButton(int padding, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_padding;
};
