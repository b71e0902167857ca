/*
 * Turns one event record into a page of widgets and swaps that page into the scroll area. A new
 * record, a new link opener, and a palette or font change while a record is held all lead to
 * rebuild(), which runs the section builders from top to bottom on a fresh page. Those builders
 * read m_info without testing it, so they may run only while a record is set. Unfolding the
 * invitees is the exception: it refills the people list in place through fillPeople(). Clicks
 * either go to the link opener or leave as signals carrying what the owner needs.
 */
#include "EventDetailList.h"

#include "Appearance/Appearance.h"
#include "Symbols/Symbols.h"
#include "Text/PathTexts.h"
#include "UI/AccessibleRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <QSet>

namespace {

// The rounded group behind a section's rows, painted rather than styled so that the rows keep
// the list's palette.
class SectionBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colours are looked up on each paint, so the box itself keeps no colour that could go
    // stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Appearance::of(*this).colors.secondaryBackground);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A section: an optional header label above a rounded group of rows, an optional footer
// below.
struct Section {
    // Row widgets are created with the box as parent and then placed in its layout, so they draw
    // over the rounded background and are deleted with it.
    QWidget *box = nullptr;
    QVBoxLayout *rows = nullptr;
};

// The content layout must already be installed on the page, since the parent of the new widgets
// and the look they take are both read from it. With an empty header no label is made and the
// object name goes unused; the box has the same fixed name in every section.
Section addSection(QVBoxLayout *content, const QString &header, const QString &objectName = {})
{
    QWidget *parent = content->parentWidget();
    const Appearance look = Appearance::of(*parent);
    if (!header.isEmpty()) {
        QLabel *label = DetailRows::label(header, look.type.font(TextStyle::Footnote),
                                          look.colors.secondaryLabel, parent);
        label->setObjectName(objectName);
        label->setContentsMargins(16, 8, 16, 2);
        content->addWidget(label);
    }
    auto *box = new SectionBox(parent);
    box->setObjectName(QStringLiteral("detailSection"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 6, 16, 6);
    rows->setSpacing(4);
    content->addWidget(box);
    return {box, rows};
}

// The label goes into the page's layout after the box added last, so call this right after the
// section it belongs to and before the next one.
void addFooter(QVBoxLayout *content, const QString &text)
{
    QWidget *parent = content->parentWidget();
    const Appearance look = Appearance::of(*parent);
    QLabel *label = DetailRows::label(text, look.type.font(TextStyle::Footnote),
                                      look.colors.secondaryLabel, parent);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("detailCalendarsFooter"));
    label->setContentsMargins(16, 2, 16, 0);
    content->addWidget(label);
}

// Room above and below a link's text.
constexpr int kLinkPadding = 2;

// An empty symbol leaves the button without an icon, as for the toggle below the invitees. The
// icon is tinted with the accent colour of this moment, so a palette change needs a new button.
QPushButton *linkButton(const QString &text, QStringView symbol, QWidget *parent)
{
    auto *button = new FlatTextButton(kLinkPadding, parent);
    button->setText(text);
    if (!symbol.isEmpty())
        button->setIcon(Symbols::tintedIcon(symbol, Appearance::of(*parent).colors.accent));
    return button;
}

// Says under a reply button that is off, and on it, why no reply can be given.
void addReplyNote(QVBoxLayout &column, QPushButton &button, const QString &text,
                  const Appearance &look)
{
    // The layout must already sit on a widget, because the note takes that widget as its parent.
    QLabel *note = DetailRows::label(text, look.type.font(TextStyle::Footnote),
                                     look.colors.secondaryLabel, column.parentWidget());
    note->setObjectName(QStringLiteral("detailReplyNote"));
    note->setWordWrap(true);
    // Selectable text lets the user copy a file path named in the note.
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column.addWidget(note);
    button.setToolTip(text);
}

} // namespace

EventDetailList::EventDetailList(QWidget *parent, int collapseOver, int collapsedCount)
    : QScrollArea(parent)
    , m_opener(DetailRows::openOrCopy)
    , m_collapseOver(collapseOver)
    , m_collapsedCount(collapsedCount)
{
    setObjectName(QStringLiteral("detailList"));
    // It takes the keyboard to scroll; screen readers name what it holds.
    setAccessibleName(tr("Event Details"));
    // The page follows the width of the viewport, so long labels wrap and the horizontal bar can
    // stay off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &EventDetailList::updateHeaderHidden);
}

void EventDetailList::setLinkOpener(DetailRows::LinkOpener opener)
{
    m_opener = std::move(opener);
    // The header and the notes are handed the opener when they are built, so a page already shown
    // has to be rebuilt to use the new one.
    if (m_info)
        rebuild();
}

void EventDetailList::setInfo(const EventDetailInfo &info)
{
    m_info = info;
    rebuild();
}

QString EventDetailList::barTitle() const
{
    return m_headerHidden && m_info ? m_info->title : QString();
}

QString EventDetailList::calendarsHeader(const EventDetailInfo &info)
{
    // The number counts calendar rows, not database copies: none or one reads "Calendar", three
    // read "On 3 calendars".
    return info.calendars.size() < 2 ? tr("Calendar")
                                     : tr("On %1 calendars").arg(info.calendars.size());
}

void EventDetailList::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // Fonts, tints and label colours are fixed when the widgets are built, so a change of either
    // needs a new page. The rebuild sets palette and font on the page and its children, not on the
    // list, and so does not set off this event again.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && m_info) {
        rebuild();
    }
}

void EventDetailList::updateHeaderHidden()
{
    // At a scroll value of 60 the header still counts as visible, at 61 as gone. Scrolling that
    // stays on one side of the limit returns early, so the signal goes out only when the state
    // flips.
    const bool hidden = verticalScrollBar()->value() > 60;
    if (hidden == m_headerHidden)
        return;
    m_headerHidden = hidden;
    Q_EMIT barTitleChanged(barTitle());
}

void EventDetailList::rebuild()
{
    // Read before the page is swapped and put back afterwards, so that a refresh does not throw
    // the reader to the top. The scroll bar clamps the value to its range at that time.
    const int scroll = verticalScrollBar()->value();
    auto *page = new QWidget;
    // The rows read their colours while being built, before the page joins the list. Every
    // role is the list's: roles the list only inherits (from a sheet's palette, say) would
    // otherwise fall back to the application's on the parentless page.
    QPalette colors = palette();
    colors.setResolveMask(~QPalette::ResolveMask(0));
    page->setPalette(colors);
    page->setFont(font());
    page->setObjectName(QStringLiteral("detailPage"));
    auto *content = new QVBoxLayout(page);
    content->setContentsMargins(16, 8, 16, 16);
    content->setSpacing(6);
    // These three point into the old page, which setWidget() deletes below. Without the reset, a
    // record without people would leave them dangling, and one with few invitees would make
    // fillPeople() write to the old toggle. The old model is a child of the old view and goes with
    // it.
    m_people = nullptr;
    m_peopleModel = nullptr;
    m_peopleToggle = nullptr;
    if (m_info) {
        const Section header = addSection(content, {});
        header.rows->addWidget(new DetailHeader(*m_info, m_opener, header.box));
        addCalendars(content);
        addResponses(content);
        addPeople(content);
        addTail(content);
    }
    // The stretch takes the spare height of a short event, so the sections stay at the top instead
    // of spreading out.
    content->addStretch();
    setWidget(page); // deletes the previous page
    verticalScrollBar()->setValue(scroll);
}

void EventDetailList::addCalendars(QVBoxLayout *content)
{
    const EventDetailInfo &info = *m_info;
    // A set keeps each distinct reply once. Accepted twice gives size 1, and the calendar rows
    // stay without a reply because the response section states it; accepted and declined give size
    // 2, and the rows may show theirs. Without invitations the set is empty and nothing is shown.
    QSet<Reply> replies;
    for (const EventDetailInfo::Invitation &invitation : info.invitations)
        replies.insert(invitation.reply);
    const bool repliesDiffer = replies.size() >= 2;

    const Section section =
        addSection(content, calendarsHeader(info), QStringLiteral("detailCalendarsHeader"));
    for (const EventDetailInfo::CalendarItem &item : info.calendars) {
        std::optional<Reply> reply;
        if (repliesDiffer) {
            for (const EventDetailInfo::Invitation &invitation : info.invitations) {
                if (invitation.copy == item.copy) {
                    reply = invitation.reply;
                    break;
                }
            }
        }
        section.rows->addWidget(new CalendarRow(item, reply, section.box));
    }
    if (info.onGoogle) {
        auto *google = linkButton(tr("Open in Google Calendar"), u"arrow.up.forward", section.box);
        google->setObjectName(QStringLiteral("detailOpenInGoogle"));
        AccessibleRoles::setLink(*google);
        connect(google, &QPushButton::clicked, this, &EventDetailList::openInGoogleRequested);
        section.rows->addWidget(google, 0, Qt::AlignLeft);
    }
    if (info.calendars.size() >= 2) {
        addFooter(content, tr("The same event is on each of these calendars and shown once. "
                              "Edits change one calendar\u2019s copy."));
    }
}

void EventDetailList::addResponses(QVBoxLayout *content)
{
    const EventDetailInfo &info = *m_info;
    if (info.invitations.isEmpty()) {
        addUnanswerable(content);
        return;
    }
    QSet<Reply> replies;
    for (const EventDetailInfo::Invitation &invitation : info.invitations)
        replies.insert(invitation.reply);
    // The list is not empty here, so one distinct reply means that all invitations agree, which
    // includes the case of a single invitation.
    const bool allSame = replies.size() == 1;

    const Section section = addSection(content, tr("Your response"));
    const Appearance look = Appearance::of(*section.box);
    // Two accepted invitations become one row without a calendar name, and its button asks for a
    // reply on the first invitation's copy. One accepted and one pending become two rows, each
    // naming its calendar.
    const auto shown = allSame ? info.invitations.mid(0, 1) : info.invitations;
    for (const EventDetailInfo::Invitation &invitation : shown) {
        const DetailRows::ReplyLook replyLook =
            DetailRows::replyLook(invitation.reply, section.box->palette());
        auto *row = new QWidget(section.box);
        row->setObjectName(QStringLiteral("detailResponse"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(4);
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        column->addLayout(line);
        auto *words = new QVBoxLayout;
        words->setSpacing(1);
        auto *word = new QLabel(row);
        // Plain text is set explicitly, since a label otherwise guesses the format and could take
        // text that looks like markup for rich text.
        word->setTextFormat(Qt::PlainText);
        word->setText(replyLook.word);
        QPalette palette = word->palette();
        palette.setColor(QPalette::WindowText, replyLook.color);
        word->setPalette(palette);
        words->addWidget(word);
        // Gathers what the row shows into one phrase for screen readers: the reply, then ", on"
        // and the calendar when the replies differ, then the refusal if there is one.
        QString spoken = replyLook.word;
        if (!allSame) {
            QLabel *on = DetailRows::label(QStringLiteral("on ") + invitation.calendar,
                                           look.type.font(TextStyle::Footnote),
                                           look.colors.secondaryLabel, row);
            on->setObjectName(QStringLiteral("detailResponseCalendar"));
            words->addWidget(on);
            spoken += QStringLiteral(", on ") + invitation.calendar;
        }
        line->addLayout(words, 1);
        line->addSpacing(8);
        auto *button =
            new QPushButton(invitation.reply == Reply::pending ? tr("Respond") : tr("Change"), row);
        button->setObjectName(QStringLiteral("detailReply"));
        // Copied because the loop variable refers to a list that is gone by the time the button is
        // clicked.
        const qint64 copy = invitation.copy;
        connect(button, &QPushButton::clicked, this, [this, copy] { Q_EMIT replyRequested(copy); });
        line->addWidget(button);
        if (invitation.replyRefusal) {
            // The store would refuse the reply: the button stays, turned off, saying why.
            button->setEnabled(false);
            addReplyNote(*column, *button, *invitation.replyRefusal, look);
            spoken += QStringLiteral(", ") + *invitation.replyRefusal;
        }
        row->setAccessibleName(spoken);
        section.rows->addWidget(row);
    }
}

void EventDetailList::addUnanswerable(QVBoxLayout *content)
{
    const EventDetailInfo &info = *m_info;
    // Without an address file to name there is nothing the user could do, so the whole section is
    // left out.
    if (info.replyAddressFiles.isEmpty())
        return;
    const Section section = addSection(content, tr("Your response"));
    const Appearance look = Appearance::of(*section.box);
    auto *row = new QWidget(section.box);
    row->setObjectName(QStringLiteral("detailResponse"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    auto *button = new QPushButton(tr("Respond"), row);
    button->setObjectName(QStringLiteral("detailReply"));
    button->setEnabled(false);
    column->addWidget(button, 0, Qt::AlignRight);
    // The same sentence serves as the visible note, the button's tooltip and the row's accessible
    // name.
    const QString note = unanswerableNote(info);
    addReplyNote(*column, *button, note, look);
    row->setAccessibleName(note);
    section.rows->addWidget(row);
}

QString EventDetailList::unanswerableNote(const EventDetailInfo &info)
{
    QStringList files;
    // Paths are shortened for display and joined into a single argument: two files read "first or
    // second" within the sentence.
    for (const QString &file : info.replyAddressFiles)
        files.append(PathTexts::homeRelative(file));
    return tr("To reply, list your addresses in %1, one per line.").arg(files.join(tr(" or ")));
}

void EventDetailList::addPeople(QVBoxLayout *content)
{
    const EventDetailInfo &info = *m_info;
    if (!info.organizer && info.attendees.isEmpty())
        return;
    QString tail;
    QString header = DetailRows::peopleHeader(info, &tail);
    const Section section = addSection(content, header, QStringLiteral("detailPeopleHeader"));

    // The organizer, if any, comes first and the attendees follow in record order. fillPeople()
    // stores positions in this list in its model, so both must keep the same order. The delegate
    // gets all people, folded or not, which is why unfolding needs no new delegate.
    QList<EventDetailInfo::Person> people;
    if (info.organizer)
        people.append(*info.organizer);
    people.append(info.attendees);

    m_people = new QListView(section.box);
    m_people->setObjectName(QStringLiteral("detailPeople"));
    m_people->setAccessibleName(header);
    m_people->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all of them, which keeps long lists cheap; fillPeople()
    // relies on it too when it multiplies the first row's height.
    m_people->setUniformItemSizes(true);
    m_people->setSelectionMode(QAbstractItemView::NoSelection);
    m_people->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As tall as its rows (fillPeople()); the room below a short event stays below the list.
    m_people->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_people->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the base colour are both made transparent so that the section's rounded
    // background shows behind the rows.
    m_people->viewport()->setAutoFillBackground(false);
    QPalette clear = m_people->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_people->setPalette(clear);
    m_people->setItemDelegate(new PersonDelegate(
        people, Appearance::of(*section.box).colors.secondaryBackground, m_people));
    m_people->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_people, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The cast holds because the delegate set above is the only one this view gets.
        const auto *delegate = static_cast<PersonDelegate *>(m_people->itemDelegate());
        const EventDetailInfo::Person *who = delegate->person(m_people->indexAt(at));
        // A click beside the rows finds no person, and a person without an address has nothing to
        // copy or write to; neither opens a menu.
        if (!who || !who->email)
            return;
        QMenu menu(m_people);
        const QString address = *who->email;
        menu.addAction(tr("Copy Email"),
                       [address] { QApplication::clipboard()->setText(address); });
        // Strict parsing rejects an address that does not form a proper URL; the menu then offers
        // copying alone.
        const QUrl mail(QStringLiteral("mailto:") + address, QUrl::StrictMode);
        if (mail.isValid()) {
            menu.addAction(tr("Send Email"), [this, mail] {
                if (m_opener)
                    m_opener(mail);
            });
        }
        // The requested position is in viewport coordinates, for the row lookup above as well as
        // for this mapping to the screen.
        menu.exec(m_people->viewport()->mapToGlobal(at));
    });
    section.rows->addWidget(m_people);

    // The organizer is not counted. With the default limit of 6, six attendees get no toggle and
    // seven do. The button is created without text, which fillPeople() supplies.
    if (info.attendees.size() > m_collapseOver) {
        m_peopleToggle = linkButton({}, {}, section.box);
        m_peopleToggle->setObjectName(QStringLiteral("detailShowAllPeople"));
        connect(m_peopleToggle, &QPushButton::clicked, this, [this] {
            m_showAllPeople = !m_showAllPeople;
            // Only the model is replaced here. A full rebuild would delete the page, and with it
            // this button, while its own click is still being handled.
            fillPeople();
        });
        section.rows->addWidget(m_peopleToggle, 0, Qt::AlignLeft);
    }
    fillPeople();
}

void EventDetailList::fillPeople()
{
    const EventDetailInfo &info = *m_info;
    const bool folded = info.attendees.size() > m_collapseOver && !m_showAllPeople;
    // With the defaults, 7 attendees fold to min(4, 7) = 4 rows, plus one for the organizer. The
    // minimum matters when the list was constructed with a collapsed count above its limit: limit
    // 2 and count 5 with 3 attendees must stop at 3, or the loop would read past the end.
    const qsizetype shown = folded ? std::min<qsizetype>(m_collapsedCount, info.attendees.size())
                                   : info.attendees.size();
    // A fresh model, filled before the view sees it: one layout of the view, not one a row.
    auto *model = new QStandardItemModel(m_people);
    int at = 0;
    if (info.organizer) {
        auto *item = new QStandardItem;
        // The role holds a position in the delegate's people list. The organizer takes 0 and moves
        // the start to 1, so attendee 0 is stored as 1; without an organizer attendee 0 is stored
        // as 0.
        item->setData(at++, PersonRow::PersonRole);
        item->setData(tr("Organizer"), PersonRow::CaptionRole);
        item->setData(false, PersonRow::ShowsReplyRole);
        item->setData(info.organizer->name, Qt::AccessibleTextRole);
        model->appendRow(item);
    }
    for (qsizetype i = 0; i < shown; ++i) {
        const EventDetailInfo::Person &person = info.attendees[i];
        auto *item = new QStandardItem;
        item->setData(at + int(i), PersonRow::PersonRole);
        item->setData(true, PersonRow::ShowsReplyRole);
        // Spoken text carries the person's detail as well, while the organizer's row above gives
        // the name alone.
        item->setData(person.name + QStringLiteral(", ") + PersonRow::detail(person, std::nullopt),
                      Qt::AccessibleTextRole);
        model->appendRow(item);
    }
    // The view is as tall as its rows; the list around it scrolls.
    QStandardItemModel *previous = m_peopleModel;
    m_peopleModel = model;
    m_people->setModel(model);
    // The view does not own its model and would keep the old one as a child until it is destroyed
    // itself, so each fold would add another. It is deleted only after the view has moved to the
    // new one. On a fresh page it is null, which delete accepts.
    delete previous;
    const int rows = m_peopleModel->rowCount();
    // A collapsed count of 0 without an organizer leaves no row to measure, so the height falls
    // back to 0. Otherwise five rows of 40 pixels give 200, plus the frame on both sides.
    const int rowHeight = rows > 0 ? m_people->sizeHintForRow(0) : 0;
    m_people->setFixedHeight(rows * rowHeight + 2 * m_people->frameWidth());
    if (m_peopleToggle) {
        // The number is the full count of attendees, not of the hidden ones: 7 attendees folded to
        // 4 read "Show all 7 invitees".
        m_peopleToggle->setText(m_showAllPeople
                                    ? tr("Show fewer")
                                    : tr("Show all %1 invitees").arg(info.attendees.size()));
    }
}

// Link, alerts and notes each get a section only when the record has them, so an event with none
// of them adds nothing here.
void EventDetailList::addTail(QVBoxLayout *content)
{
    const EventDetailInfo &info = *m_info;
    if (info.url) {
        const Section section = addSection(content, {});
        auto *link = linkButton(info.url->toString(), u"link", section.box);
        link->setObjectName(QStringLiteral("detailLink"));
        AccessibleRoles::setLink(*link);
        // The handler keeps its own copy of the link and does not reach into the record when
        // clicked.
        const QUrl url = *info.url;
        connect(link, &QPushButton::clicked, this, [this, url] {
            // setLinkOpener() accepts an empty opener too; a click then does nothing.
            if (m_opener)
                m_opener(url);
        });
        section.rows->addWidget(link, 0, Qt::AlignLeft);
    }
    if (!info.alerts.isEmpty()) {
        const Section section =
            addSection(content, info.alerts.size() == 1 ? tr("Alert") : tr("Alerts"),
                       QStringLiteral("detailAlertsHeader"));
        for (const QString &alert : info.alerts) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            auto *bell = new QLabel(section.box);
            bell->setPixmap(Symbols::tintedIcon(u"bell", Appearance::of(*section.box).colors.label)
                                .pixmap(16, 16));
            row->addWidget(bell);
            auto *text = new QLabel(section.box);
            text->setObjectName(QStringLiteral("detailAlert"));
            text->setTextFormat(Qt::PlainText);
            text->setText(alert);
            // The stretch gives the text all the width that the bell leaves over.
            row->addWidget(text, 1);
            section.rows->addLayout(row);
        }
    }
    if (info.notes) {
        const Section section = addSection(content, tr("Notes"));
        section.rows->addWidget(new NotesText(*info.notes, m_opener, section.box));
    }
}
