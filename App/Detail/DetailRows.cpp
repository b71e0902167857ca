/*
 * Builds the parts of an event's detail sheet: the header, the calendar row, the participant rows,
 * the notes and a flat button. The free functions in DetailRows turn event data into words,
 * colours and HTML, and the widgets and the row delegate draw on them, so a reply has one wording
 * and one colour wherever it shows. Event text reaches the screen either as plain text or escaped
 * inside generated HTML. A click on the location or on a link in the notes goes to the LinkOpener
 * passed in at construction, not to the widget itself.
 */
#include "DetailRows.h"

#include "Appearance/Appearance.h"
#include "BarberPole.h"
#include "DetailFormat.h"
#include "LinkDetector.h"
#include "LocaleTexts.h"
#include "Symbols/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QChar kMiddleDot(0x00B7);

// The reply badge: a filled circle in the reply's colour with its mark, since the icon theme
// has no circled marks of its own.
QString replyMark(Reply reply)
{
    switch (reply) {
    case Reply::accepted:
        return QStringLiteral("\u2713");
    case Reply::tentative:
        return QStringLiteral("?");
    case Reply::declined:
        return QStringLiteral("\u2715");
    case Reply::pending:
        // Drawn as a dotted ring by paintReplyBadge, so it needs no mark.
        return {};
    case Reply::other:
        return QStringLiteral("\u2192");
    }
    return {};
}

// Shared by ReplyIcon and PersonDelegate. A pending reply is a hollow dotted ring; every other
// reply is a filled disc with a white mark. The painter's state is saved and restored, so the
// caller's pen, brush and font survive.
void paintReplyBadge(QPainter &painter, const QRectF &rect, Reply reply, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (reply == Reply::pending) {
        // An eighth of the width, at least 1: a 16 pixel badge gets a 2 pixel pen.
        QPen pen(color, std::max(1.0, rect.width() / 8));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so half of it falls outside. The inset of 1 keeps a pen
        // of up to 2 pixels within the rectangle.
        painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(rect);
        QFont font = painter.font();
        font.setBold(true);
        // 70 percent of the height, cut to whole pixels: 16 gives 11 and 12 gives 8. The floor of
        // 6 keeps tiny badges at a valid font size.
        font.setPixelSize(std::max(6, int(rect.height() * 0.7)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignCenter, replyMark(reply));
    }
    painter.restore();
}

// A small square showing a reply's badge.
class ReplyIcon : public QWidget {
public:
    ReplyIcon(Reply reply, int side, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_reply(reply)
        , m_side(side)
    {
        setFixedSize(side, side);
        // The badge is only a picture, so the reply's word is set here for screen readers.
        setAccessibleName(DetailRows::replyLook(reply, palette()).word);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint, so it follows a change of palette.
        paintReplyBadge(painter, QRectF(rect()), m_reply,
                        DetailRows::replyLook(m_reply, palette()).color);
    }

private:
    Reply m_reply;
    int m_side;
};

// DetailRows::label, wrapped onto as many lines as it needs.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = DetailRows::label(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// The label keeps its fixed square even when no pixmap comes back, so the text beside it stays in
// line. The pixel ratio is read from the parent once, when the label is made.
QLabel *symbolLabel(QStringView name, int side, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(side, side);
    const QPixmap pixmap =
        Symbols::pixmap(name, side, parent ? parent->devicePixelRatioF() : 1.0, color, color);
    if (!pixmap.isNull())
        label->setPixmap(pixmap);
    return label;
}

// Scales `points` by the ratio of the style's size to the body size. With Title2 at 17 and Body at
// 13, 6 becomes 7.85 and rounds to 8. For Body the ratio is 1, so the result is `points` itself.
int scaled(qreal points, const Appearance &look, TextStyle style)
{
    return int(
        std::lround(points * look.type.pointSize(style) / look.type.pointSize(TextStyle::Body)));
}

} // namespace

namespace DetailRows {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *made = new QLabel(parent);
    // Without this the label would guess the format, and a title holding tags would be shown as
    // rich text.
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(font);
    // Only the text colour is changed, on a copy of the label's palette. It stays as given here,
    // even if the application's palette changes later.
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    return made;
}

// The one source of a reply's word, symbol and colour. Pending and other replies share the
// secondary colour, so only the word and the mark tell them apart. The colours are derived from
// `palette`, so ask again after it changes.
ReplyLook replyLook(Reply reply, const QPalette &palette)
{
    const SemanticColors colors = SemanticColors::from(palette);
    switch (reply) {
    case Reply::accepted:
        return {QStringLiteral("Accepted"), QStringLiteral("checkmark.circle.fill"), colors.green};
    case Reply::tentative:
        return {QStringLiteral("Maybe"), QStringLiteral("questionmark.circle.fill"), colors.orange};
    case Reply::declined:
        return {QStringLiteral("Declined"), QStringLiteral("xmark.circle.fill"), colors.red};
    case Reply::pending:
        return {QStringLiteral("Not responded"), QStringLiteral("circle.dashed"),
                colors.secondaryLabel};
    case Reply::other:
        return {QStringLiteral("Delegated"), QStringLiteral("arrow.right.circle.fill"),
                colors.secondaryLabel};
    }
    return {};
}

// Only web and mail links are handed to the desktop. A link of another scheme, such as a file or
// an application's own, is put on the clipboard as text instead of being launched, since links can
// come from whoever wrote the event.
void openOrCopy(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto")) {
        QDesktopServices::openUrl(url);
        return;
    }
    QApplication::clipboard()->setText(url.toString());
}

// Rooms are left out of both the count and the tally. Two accepted and one pending reply give "3
// invitees · 2 yes, 1 awaiting", and `tail` receives "2 yes, 1 awaiting".
QString peopleHeader(const EventDetailInfo &info, QString *tail)
{
    // Cleared before the early returns, so `tail` is empty whenever the header has no tally. It
    // may be null.
    if (tail)
        tail->clear();
    QList<Reply> invitees;
    for (const EventDetailInfo::Person &person : info.attendees) {
        if (!person.isRoom)
            invitees.append(person.reply);
    }
    // Also reached when all the attendees are rooms.
    if (invitees.isEmpty())
        return QStringLiteral("Organizer");
    const QString count = invitees.size() == 1 ? QStringLiteral("1 invitee")
                                               : QStringLiteral("%1 invitees").arg(invitees.size());
    // The order here is the order of the tally. Reply::other has no word, so the numbers can add
    // up to less than the count: two accepted and one delegated read "3 invitees · 2 yes".
    static const std::pair<Reply, const char *> kTally[] = {{Reply::accepted, "yes"},
                                                            {Reply::tentative, "maybe"},
                                                            {Reply::declined, "no"},
                                                            {Reply::pending, "awaiting"}};
    QStringList parts;
    for (const auto &[reply, word] : kTally) {
        const auto n = invitees.count(reply);
        if (n > 0)
            parts.append(QStringLiteral("%1 %2").arg(n).arg(QLatin1String(word)));
    }
    // A single invitee gets no tally, nor does a list in which every reply is Reply::other.
    if (invitees.size() == 1 || parts.isEmpty())
        return count;
    const QString joined = parts.join(QStringLiteral(", "));
    if (tail)
        *tail = joined;
    return count + u' ' + kMiddleDot + u' ' + joined;
}

// A caption replaces both the reply or "Room" and the "optional" note; the e-mail address follows
// in either case. Without a caption, an optional guest who may come reads "Maybe · optional" and
// then the address.
QString personDetail(const EventDetailInfo::Person &person, const std::optional<QString> &caption)
{
    QStringList parts;
    if (caption) {
        parts.append(*caption);
    } else {
        // Only the word is used here, so a default palette will do.
        parts.append(person.isRoom ? QStringLiteral("Room")
                                   : replyLook(person.reply, QPalette()).word);
        if (person.isOptional)
            parts.append(QStringLiteral("optional"));
    }
    if (person.email)
        parts.append(*person.email);
    return parts.join(QString(u' ') + kMiddleDot + u' ');
}

// Walks the notes from link to link and escapes each piece by itself. Links are found in the raw
// text, because escaping first would shift the offsets and change "&" inside addresses; escaping
// the finished HTML would destroy the anchors.
QString notesHtml(const QString &notes)
{
    QString html;
    qsizetype at = 0;
    while (const auto link = LinkDetector::find(notes, at)) {
        html += notes.mid(at, link->start - at).toHtmlEscaped();
        const QString shown = notes.mid(link->start, link->length).toHtmlEscaped();
        if (link->url.isValid()) {
            // Both values go into one arg() call, which fills the markers in a single pass. With
            // chained calls, a "%20" in the encoded address would be taken for a marker by the
            // second call.
            html += QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(QString::fromUtf8(link->url.toEncoded()).toHtmlEscaped(), shown);
        } else {
            // A match without a valid URL stays ordinary text.
            html += shown;
        }
        // Moves on by at least one character, so a match of length zero cannot keep the loop at
        // the same place.
        at = link->start + std::max<qsizetype>(1, link->length);
    }
    html += notes.mid(at).toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the tags into text. The pre-wrap style
    // below keeps runs of spaces, which HTML would fold into one.
    html.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(html);
}

} // namespace DetailRows

// Lays out the stripe on the left and, in a column beside it, the title, the location, the date
// and time, and the notes on recurrence and time zone. The parts the event lacks are not created,
// so they leave no gaps.
DetailHeader::DetailHeader(const EventDetailInfo &info, DetailRows::LinkOpener opener,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("detailHeader"));
    // Its natural height: the room a short event leaves in the list stays below the sections.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    const Appearance look = Appearance::of(*this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);

    m_stripe = new BarberStripe(info.colors(), this);
    m_stripe->setFixedWidth(scaled(6, look, TextStyle::Title2));
    // As tall as the row, and no reason for the row to grow.
    m_stripe->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    row->addWidget(m_stripe);

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    row->addLayout(column, 1);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    if (info.isCanceled) {
        QFont font = look.type.font(TextStyle::Subheadline);
        font.setWeight(QFont::DemiBold);
        auto *canceled = plainLabel(QStringLiteral("Canceled"), font, look.colors.red, this);
        titleBlock->addWidget(canceled);
    }
    QFont titleFont = look.type.font(TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setStrikeOut(info.isCanceled);
    auto *title =
        plainLabel(info.title, titleFont,
                   info.isCanceled ? look.colors.secondaryLabel : look.colors.label, this);
    title->setObjectName(QStringLiteral("detailTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The strike-out and the paler colour cannot be heard, so the spoken name says that the event
    // is canceled.
    title->setAccessibleName(info.isCanceled ? info.title + QStringLiteral(", canceled")
                                             : info.title);
    titleBlock->addWidget(title);
    column->addLayout(titleBlock);

    if (info.location) {
        auto *place = new FlatTextButton(0, this);
        place->setObjectName(QStringLiteral("detailLocation"));
        place->setText(*info.location); // a button's text is never rich text
        place->setIcon(Symbols::tintedIcon(info.locationIsLink ? u"video" : u"mappin.and.ellipse",
                                           look.colors.label));
        place->setAccessibleDescription(info.locationIsLink ? QStringLiteral("Opens the link")
                                                            : QStringLiteral("Opens in Maps"));
        // The target and the opener are copied into the handler, because `info` is only a
        // reference and may be gone by the time of a click. A location without a target, or an
        // empty opener, makes the click do nothing.
        const std::optional<QUrl> target = info.locationURL;
        connect(place, &QPushButton::clicked, this, [target, opener] {
            if (target && opener)
                opener(*target);
        });
        column->addWidget(place, 0, Qt::AlignLeft);
    }

    auto *when = new QWidget(this);
    when->setObjectName(QStringLiteral("detailWhen"));
    // Groups both lines under one name, so that they can be read out together.
    when->setAccessibleName(info.dateLine + u'\n' + info.timeLine);
    auto *whenColumn = new QVBoxLayout(when);
    whenColumn->setContentsMargins(0, 0, 0, 0);
    whenColumn->setSpacing(2);
    auto *date =
        plainLabel(info.dateLine, look.type.font(TextStyle::Body), look.colors.label, when);
    whenColumn->addWidget(date);
    if (!info.timeLine.isEmpty()) {
        auto *time = plainLabel(info.timeLine, look.type.font(TextStyle::Body),
                                look.colors.secondaryLabel, when);
        whenColumn->addWidget(time);
    }
    column->addWidget(when);

    if (info.recurrence || info.timeZoneNote) {
        auto *notes = new QVBoxLayout;
        notes->setSpacing(4);
        const int side = scaled(14, look, TextStyle::Subheadline);
        // Adds one row of a symbol and wrapping text. It captures by reference, which holds
        // because it is called only within this constructor.
        const auto line = [&](QStringView symbol, const QString &text) {
            auto *lineRow = new QHBoxLayout;
            lineRow->setSpacing(4);
            lineRow->addWidget(symbolLabel(symbol, side, look.colors.secondaryLabel, this));
            auto *label = plainLabel(text, look.type.font(TextStyle::Subheadline),
                                     look.colors.secondaryLabel, this);
            lineRow->addWidget(label, 1);
            notes->addLayout(lineRow);
        };
        if (info.recurrence)
            line(u"repeat", *info.recurrence);
        if (info.timeZoneNote)
            line(u"globe", *info.timeZoneNote);
        column->addLayout(notes);
    }
    // Takes up spare height, so the texts stay together at the top.
    column->addStretch();
}

// `spoken` gathers the shown texts in the order of the row, and the last line joins them into its
// accessible name, for example "Work, Also via Team, Accepted, Read-only". A new visible part
// needs its entry there too.
CalendarRow::CalendarRow(const EventDetailInfo::CalendarItem &item, std::optional<Reply> reply,
                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("detailCalendar"));
    const Appearance look = Appearance::of(*this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    const int dot = scaled(12, look, TextStyle::Body);
    auto *circle = new QLabel(this);
    circle->setFixedSize(dot, dot);
    const QColor color = QColor::fromRgbF(float(item.rgb.r), float(item.rgb.g), float(item.rgb.b));
    // A radius of half the side turns the square label into a disc: 12 pixels take a radius of 6.
    circle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(color.name()).arg(dot / 2));
    row->addWidget(circle, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    // In the row's own font and colour.
    auto *title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(item.title);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("calendarTitle"));
    column->addWidget(title);
    QStringList spoken{item.title};
    if (!item.account.isEmpty()) {
        auto *account = plainLabel(item.account, look.type.font(TextStyle::Footnote),
                                   look.colors.secondaryLabel, this);
        column->addWidget(account);
        spoken.append(item.account);
    }
    if (!item.alsoVia.isEmpty()) {
        const QString via =
            QStringLiteral("Also via ") + LocaleTexts::joined(item.alsoVia, QLocale());
        auto *line = new QHBoxLayout;
        line->setSpacing(2);
        const int side = scaled(12, look, TextStyle::Footnote);
        line->addWidget(symbolLabel(u"link", side, look.colors.secondaryLabel, this));
        auto *label =
            plainLabel(via, look.type.font(TextStyle::Footnote), look.colors.secondaryLabel, this);
        label->setObjectName(QStringLiteral("calendarAlsoVia"));
        line->addWidget(label, 1);
        column->addLayout(line);
        spoken.append(via);
    }
    row->addLayout(column, 1);
    row->addSpacing(8);
    // No reply given means no badge and no spoken word for it.
    if (reply) {
        auto *icon = new ReplyIcon(*reply, scaled(16, look, TextStyle::Body), this);
        icon->setObjectName(QStringLiteral("calendarReply"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        spoken.append(DetailRows::replyLook(*reply, palette()).word);
    }
    if (!item.allowsEdits) {
        auto *lock = symbolLabel(u"lock.fill", scaled(12, look, TextStyle::Footnote),
                                 look.colors.tertiaryLabel, this);
        lock->setObjectName(QStringLiteral("calendarReadOnly"));
        lock->setAccessibleName(QStringLiteral("Read-only"));
        row->addWidget(lock, 0, Qt::AlignVCenter);
        spoken.append(QStringLiteral("Read-only"));
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

// Keeps its own list of people; the model's rows refer to it by index. `ring` is the colour
// painted around the reply badge, to set it off from the avatar.
PersonDelegate::PersonDelegate(QList<EventDetailInfo::Person> people, QColor ring, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_people(std::move(people))
    , m_ring(ring)
{}

// PersonRole holds an index into m_people, and an index out of range gives null. Every row must
// set the role, since a missing value converts to 0, the first person. The pointer is valid only
// while m_people is unchanged.
const EventDetailInfo::Person *PersonDelegate::person(const QModelIndex &index) const
{
    const int at = index.data(PersonRow::PersonRole).toInt();
    return at >= 0 && at < m_people.size() ? &m_people[at] : nullptr;
}

// The taller of the avatar and the two text lines, plus 12 for the space above and below. With
// lines of 17 and 14 and the gap of 1, the text needs 32, so the row is 44 high. Fonts and gap
// must match those in paint().
QSize PersonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const Appearance look = Appearance::from(option.palette, option.font);
    const int avatar = scaled(32, look, TextStyle::Body);
    const int lines = QFontMetrics(look.type.font(TextStyle::Body)).height()
                      + QFontMetrics(look.type.font(TextStyle::Footnote)).height() + 1;
    return {200, std::max(avatar, lines) + 12};
}

// Draws the whole row without the base class, so the usual selection and hover looks do not
// appear. A row without a person stays blank.
void PersonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const EventDetailInfo::Person *who = person(index);
    if (!who)
        return;
    const Appearance look = Appearance::from(option.palette, option.font);
    // A missing caption becomes nullopt, which makes the second line fall back to the person's
    // reply.
    const std::optional<QString> caption =
        index.data(PersonRow::CaptionRole).isNull()
            ? std::nullopt
            : std::optional(index.data(PersonRow::CaptionRole).toString());
    const bool showsReply = index.data(PersonRow::ShowsReplyRole).toBool();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int avatar = scaled(32, look, TextStyle::Body);
    const QRectF circle(option.rect.left(), option.rect.center().y() - avatar / 2.0, avatar,
                        avatar);
    QColor fill = look.colors.secondaryLabel;
    fill.setAlphaF(0.16f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    if (who->isRoom) {
        Symbols::paint(*painter, circle.adjusted(8, 8, -8, -8), u"person.2",
                       look.colors.secondaryLabel, look.colors.secondaryLabel);
    } else {
        QFont font = look.type.font(TextStyle::Caption2);
        font.setWeight(QFont::DemiBold);
        const QString initials = DetailFormat::initials(who->name);
        const QRectF inner = circle.adjusted(3, 3, -3, -3);
        // Shrink to at most half size so long initials stay inside the circle.
        for (int step = 0; step < 4; ++step) {
            if (QFontMetricsF(font).horizontalAdvance(initials) <= inner.width())
                break;
            font.setPointSizeF(font.pointSizeF() * 0.84);
        }
        painter->setFont(font);
        painter->setPen(look.colors.secondaryLabel);
        painter->drawText(inner, Qt::AlignCenter, initials);
    }
    if (showsReply) {
        const qreal badge = scaled(12, look, TextStyle::Body);
        // Puts the badge over the lower right of the avatar. For a badge of 12 the centre lies 6 −
        // 4.2 = 1.8 inside the corner of the circle's bounding square, so the badge reaches 4.2
        // beyond it on both axes.
        const QPointF centre = circle.bottomRight() - QPointF(badge / 2, badge / 2)
                               + QPointF(0.35 * badge, 0.35 * badge);
        const QRectF mark(centre - QPointF(badge / 2, badge / 2), QSizeF(badge, badge));
        // The pen set for the initials would outline the disc. The disc is painted before the
        // badge and is 2 wider on each side; it also shows through the hollow ring of a pending
        // reply.
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_ring);
        painter->drawEllipse(mark.adjusted(-2, -2, 2, 2));
        paintReplyBadge(*painter, mark, who->reply,
                        DetailRows::replyLook(who->reply, option.palette).color);
    }

    const qreal left = circle.right() + 12;
    const QRectF textArea(left, option.rect.top(), option.rect.right() - left,
                          option.rect.height());
    const QFont body = look.type.font(TextStyle::Body);
    const QFont foot = look.type.font(TextStyle::Footnote);
    // Name and detail are centred in the row as one block, with the gap of 1 that sizeHint()
    // reckons with.
    const qreal height = QFontMetricsF(body).height() + 1 + QFontMetricsF(foot).height();
    const qreal top = textArea.center().y() - height / 2;
    const QString name = who->isMe ? who->name + QStringLiteral(" (you)") : who->name;
    painter->setFont(body);
    painter->setPen(look.colors.label);
    const QRectF nameRect(left, top, textArea.width(), QFontMetricsF(body).height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(body).elidedText(name, Qt::ElideRight, nameRect.width()));
    painter->setFont(foot);
    painter->setPen(look.colors.secondaryLabel);
    const QRectF detailRect(left, nameRect.bottom() + 1, textArea.width(),
                            QFontMetricsF(foot).height());
    // Elided with the metrics of the font it is drawn in, so a long address ends in an ellipsis
    // instead of being clipped.
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(foot).elidedText(PersonRow::detail(*who, caption),
                                                     Qt::ElideRight, detailRect.width()));
    painter->restore();
}

// A text browser that neither follows links nor shows scroll bars: its size hint asks for the full
// height of the text.
NotesText::NotesText(const QString &text, DetailRows::LinkOpener opener, QWidget *parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("detailNotes"));
    // Named as its section's header reads.
    setAccessibleName(tr("Notes"));
    // Otherwise a click would make the browser load the target in place of the notes.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // The default margin would indent the notes and add to the measured height.
    document()->setDocumentMargin(0);
    // The width is left to the layout; the text wraps to whatever it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(this, &QTextBrowser::anchorClicked, this, [opener](const QUrl &url) {
        if (opener)
            opener(url);
    });
    setNotes(text);
}

void NotesText::setNotes(const QString &text)
{
    // The second test lets the first call through when the text is empty, since m_text starts out
    // empty as well.
    if (text == m_text && !document()->isEmpty())
        return; // an unchanged note keeps its selection
    m_text = text;
    setHtml(DetailRows::notesHtml(text));
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
}

// Measures on a copy, because setting a text width on the shown document would lay it out anew.
// Each call copies and lays out all the notes, so its cost grows with their length. A width of
// zero or less is taken as 320.
int NotesText::heightForWidth(int width) const
{
    QTextDocument *doc = document()->clone();
    doc->setTextWidth(width > 0 ? width : 320);
    // Rounded up, so a height of 40.2 becomes 41 and the last line is not cut.
    const int height = int(std::ceil(doc->size().height()));
    delete doc;
    return height;
}

// The height belongs to the widget's present width, so the hint changes with it.
QSize NotesText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

namespace {
// Between the icon and the text of a flat button.
constexpr int kFlatButtonSpacing = 4;
// A pressed flat button is drawn fainter.
constexpr qreal kPressedOpacity = 0.5;
} // namespace

// `padding` is added above and below only; the text or icon starts at the left edge, in line with
// the labels around it.
FlatTextButton::FlatTextButton(int padding, QWidget *parent)
    : QPushButton(parent)
    , m_padding(padding)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

// Must agree with paintEvent(). A text of 80 with an icon of 16 gives 80 + 2 + 16 + 4 = 102, which
// leaves the text 2 pixels to spare, so it is not elided at this width.
QSize FlatTextButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    int width = metrics.horizontalAdvance(text()) + 2;
    int height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + kFlatButtonSpacing;
        height = std::max(height, iconSize().height());
    }
    return {width, height + 2 * m_padding};
}

// Lets a layout squeeze the button to twice the icon size, where the text is elided. A button that
// is narrower anyway keeps its own width.
QSize FlatTextButton::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), iconSize().width() * 2), sizeHint().height()};
}

// Paints the icon and the text itself in place of the style's button, so the pressed, disabled and
// focused looks are all handled here.
void FlatTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(kPressedOpacity);
    const QRect area = contentsRect();
    int x = area.left();
    if (!icon().isNull()) {
        const QRect iconArea(QPoint(x, area.center().y() - iconSize().height() / 2), iconSize());
        icon().paint(&painter, iconArea, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // QRect::right() is the last pixel inside, hence the 1: an icon of 16 at 0 ends at 15, and
        // the text starts at 20. The width of the text area below needs the same correction.
        x = iconArea.right() + 1 + kFlatButtonSpacing;
    }
    const QRect textArea(x, area.top(), area.right() + 1 - x, area.height());
    // Uses the text colour of a label rather than that of a button, so the button reads like the
    // text around it.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
    // Since the style does not draw the button, the frame that shows keyboard focus has to be
    // asked for.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
