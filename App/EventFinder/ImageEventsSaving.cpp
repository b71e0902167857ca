// The event finder's sheet: where new events go, the results list, and adding, editing and
// removing the events of its suggestions through the calendar database.

#include "ImageEventsView.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DetailFormat.h"
#include "SharedSettings.h"
#include "Symbols/Symbols.h"
#include "Text/Graphemes.h"
#include "UI/FocusRing.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Also the margin around the whole results column and the side inset of the list's header and
// footer, so those labels line up with the text inside the cards. Changing it moves all of them
// together.
constexpr int kCardMargin = 12;
constexpr int kCardRadius = 10;
constexpr int kRowSpacing = 12;
constexpr int kAddedSymbolSide = 24;
// More characters than a row's line holds at any width the sheet takes.
constexpr int kMostCharactersOnALine = 200;

// Dynamic property that suggestionRow sets on each row widget, holding the suggestion's id as a
// string. rebuildResults reads it to find the focused row again after every widget has been
// replaced.
const char kSuggestionIdProperty[] = "suggestionId";

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Titles, places, notes and messages come from pictures, calendars or the model. As plain
    // text, a title such as "<b>Lunch</b>" is shown as written and not interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *symbolLabel(QStringView symbol, int side, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is drawn for the parent's pixel ratio so that it stays sharp on a dense screen,
    // while the label keeps a fixed size of `side` logical pixels.
    label->setPixmap(Symbols::pixmap(symbol, side, parent->devicePixelRatioF(), color, color));
    label->setFixedSize(side, side);
    return label;
}

// A group of rows on the grouped background, with rounded corners.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kCardMargin, 8, kCardMargin, 8);
        column->setSpacing(6);
    }

    // The cast holds because the constructor installs a QVBoxLayout and a widget keeps its first
    // layout. Content goes in through this column.
    [[nodiscard]] QVBoxLayout *column() const { return static_cast<QVBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Appearance::of(*this).colors.secondaryBackground);
        painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    }
};

QWidget *separator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background by itself. With this set it fills itself with the
    // palette's Window colour, which is what makes the one-pixel line visible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Appearance::of(*parent).colors.separator);
    line->setPalette(palette);
    return line;
}

// Mouse events skip the widget and its descendants and reach whatever lies beneath. Only children
// that exist at the time of the call are marked, so call it once the widget is fully built.
void passClicksThrough(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The part of a suggestion row that opens the editor: a column of lines, clickable as one.
// An added row also offers "Remove", from its context menu and with the Delete key.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("suggestion"));
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(3);
    }

    // Takes a finished line: its children must already be in place, since passClicksThrough marks
    // only those it finds. Adding it to the layout also reparents it to this button, whatever
    // parent it was made with.
    void addLine(QWidget *line)
    {
        passClicksThrough(line);
        layout()->addWidget(line);
    }

    // The button has no text or icon of its own, so its sizes come from the layout of its lines
    // and not from QAbstractButton.
    [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }
    [[nodiscard]] QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    // The lines wrap, so a narrower row needs more height. Without these two overrides working
    // together, the surrounding layout could give wrapped titles too little room.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        return layout()->totalHeightForWidth(width);
    }

    // Empty for a suggestion that has not been added. Both the Delete key and the context menu
    // test it first, so setting it is all that turns removal on for a row.
    std::function<void()> onRemove;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At rest nothing is drawn and the card shows through. The highlight appears only under
        // the mouse, with the keyboard focus or while pressed.
        if (!underMouse() && !hasFocus() && !isDown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        // The strongest state wins: a pressed row gets 0.22 even when it is focused, a focused one
        // 0.16 even when it is hovered, and mere hovering 0.08.
        fill.setAlphaF(isDown() ? 0.22F : hasFocus() ? 0.16F : 0.08F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // QAbstractButton reacts to Space but not to Return or Enter, so these are turned into a
        // click here. Returning early keeps the key from travelling on to the parent widgets.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        // Without a remove action the key falls through to the base class, as any other key does.
        if (event->key() == Qt::Key_Delete && onRemove) {
            onRemove();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!onRemove)
            return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("suggestionMenu"));
        QAction *remove = menu.addAction(Symbols::icon(u"trash"), ImageEventsView::tr("Remove"));
        remove->setObjectName(QStringLiteral("remove"));
        // exec waits until the menu closes and returns the chosen action, or null when it was
        // dismissed, so dismissing the menu removes nothing.
        if (menu.exec(event->globalPos()) == remove)
            onRemove();
    }
};

// A line of a row led by a small symbol; at most `lines` lines of text.
QWidget *symbolLine(QStringView symbol, const QString &text, const QFont &font, const QColor &color,
                    int lines, QWidget *parent, const QString &name = {})
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol is two pixels smaller than the font's height, so that it sits beside the first
    // line of text without making it taller.
    const int side = QFontMetrics(font).height() - 2;
    // An empty symbol leaves out the icon and its spacing, so the text starts at the left edge.
    // The notes line uses this.
    if (!symbol.isEmpty())
        row->addWidget(symbolLabel(symbol, side, color, line), 0, Qt::AlignTop);
    // The label lays out all it holds, seen or not: it holds no more than its lines can show,
    // and "…" where the text goes on.
    QString shown = Graphemes::leading(text, lines * kMostCharactersOnALine);
    // With two lines up to 400 characters are kept, with three up to 600. A shorter result means
    // that something was cut, and only then is the ellipsis added, so a text that fits keeps its
    // own ending.
    if (shown.size() < text.size())
        shown += u'\u2026';
    QLabel *label = textLabel(shown, font, color, line);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Word wrap alone would let the label grow to as many lines as the text needs. This caps it:
    // three lines at a line spacing of 16 pixels give at most 48.
    label->setMaximumHeight(lines * QFontMetrics(font).lineSpacing());
    row->addWidget(label, 1);
    return line;
}

// One line of text that gives way to its neighbours: whole where the row has room for it,
// cut with "…" where it has not. Its text and tooltip stay whole.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The least width is the first character and an ellipsis, or the whole text where that is
    // narrower. QLabel's own minimum would hold the full text's width and keep the row from
    // shrinking.
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        const QSize whole = sizeHint();
        const int least = fontMetrics().horizontalAdvance(text().left(1) + u'\u2026');
        return {std::min(least, whole.width()), whole.height()};
    }

protected:
    // Draws in place of QLabel and cuts the text only for this paint, to the width available now.
    // Nothing is stored, so widening the label brings the text back.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// The "Add To" button: the chosen calendar's dot, title and account, and a chevron; its menu
// lists the calendars.
class PickerButton : public QPushButton {
public:
    explicit PickerButton(QWidget *parent)
        : QPushButton(parent)
    {
        setFlat(true);
        setAutoDefault(false);
        // It gives way where the row is narrow: its account name is cut first.
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->setSpacing(6);
    }

    // The content is child labels in a layout, not button text, so the sizes must come from the
    // layout. Its minimum includes the small minimum of the ElidingLabel, which is what lets the
    // button shrink.
    [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }
    [[nodiscard]] QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        // Drawn after the base class so that the ring lies on top of the button's own painting.
        FocusRing::paint(*this);
    }
};

QString countText(qsizetype count)
{
    return count == 1 ? ImageEventsView::tr("1 Event")
                      : ImageEventsView::tr("%1 Events").arg(count);
}

} // namespace

// ---- CalendarDot

namespace CalendarDot {

namespace {
// Created on first use, which matters because a QPixmap needs the running GUI application. It
// holds one entry per distinct fill colour and nothing here evicts them, so it grows with the
// number of colours, not of calendars.
QHash<QString, QPixmap> &cache()
{
    static QHash<QString, QPixmap> dots;
    return dots;
}
} // namespace

// Looks up the dot by its fill colour and draws it only the first time. A calendar without a
// colour gets the grey, and shares its entry with a calendar that has exactly that grey.
QPixmap image(const std::optional<QColor> &color)
{
    const QColor fill = color.value_or(QColor(0x8e, 0x8e, 0x93));
    // The key includes the alpha channel, so two colours that differ only in opacity get separate
    // dots.
    const QString key = fill.name(QColor::HexArgb);
    if (const auto found = cache().constFind(key); found != cache().constEnd())
        return *found;
    // The pixmap has twice as many pixels as its logical size in each direction. Once the ratio is
    // set, the painter works in logical units, so the ellipse below is given in terms of kSide,
    // with one unit left free on each side.
    constexpr qreal kRatio = 2;
    QPixmap dot(QSize(kSide, kSide) * kRatio);
    dot.setDevicePixelRatio(kRatio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));
    // Painting must end before the pixmap is copied into the cache and returned, since copies
    // share its data.
    painter.end();
    cache().insert(key, dot);
    return dot;
}

qsizetype cacheSize()
{
    return cache().size();
}

} // namespace CalendarDot

// ---- Calendars

QString ImageEventsView::addFailedTitle()
{
    return tr("Couldn't Add the Event");
}

QString ImageEventsView::noCalendarText()
{
    return tr("There is no calendar that new events can be added to. Make a calendar "
              "writable or show a hidden one, then try again.");
}

// A value in the shared preferences wins. The app's own defaults are asked only when there is
// none, and the result is empty when neither holds a choice. calendar() treats an empty or
// outdated identifier as no choice.
QString ImageEventsView::readCalendarID()
{
    if (const std::optional<QString> shared = SharedPrefs::string(calendarKey()))
        return *shared;
    return UserDefaults::standard().string(calendarKey()).value_or(QString());
}

// Stores the choice in the shared preferences, with an empty identifier passed on as no value. The
// rows and the picker are built from the current calendar, so they are rebuilt, but only in the
// `done` phase, when there are results to show.
void ImageEventsView::setCalendarID(const QString &calendarID)
{
    if (calendarID == m_calendarID)
        return;
    m_calendarID = calendarID;
    SharedPrefs::set(calendarID.isEmpty() ? std::nullopt : std::optional<QString>(calendarID),
                     calendarKey());
    if (m_model->phase().kind == ImageEventsModel::Phase::Kind::done)
        rebuildResults();
}

// A calendar is offered only if it accepts changes and is visible, so that an added event does not
// land where the user cannot see it. The order follows the account groups, and calendar() relies
// on it for its last fallback.
QList<ImageEventsView::CalendarChoice> ImageEventsView::writableCalendars()
{
    QList<CalendarChoice> choices;
    for (const AccountGroup &group : m_store.accountGroups()) {
        for (const caldb::CalendarPtr &calendar : group.calendars) {
            if (calendar->allowsContentModifications
                && m_store.mirrors().isVisible(calendar->calendarIdentifier,
                                               m_store.hiddenCalendarIDs()))
                choices.append({calendar, group.name});
        }
    }
    return choices;
}

// Resolves where a new event goes, in three steps: the stored choice, the database's default
// calendar, then the first one offered. The first two count only if they are in
// writableCalendars(), so a stored calendar that has since been hidden is passed over. Null means
// that nothing can be written to, and callers must expect it.
caldb::CalendarPtr ImageEventsView::calendar()
{
    const QList<CalendarChoice> choices = writableCalendars();
    const auto withIdentifier = [&choices](const QString &identifier) -> caldb::CalendarPtr {
        for (const CalendarChoice &choice : choices) {
            if (choice.calendar->calendarIdentifier == identifier)
                return choice.calendar;
        }
        return nullptr;
    };
    if (caldb::CalendarPtr chosen = withIdentifier(m_calendarID))
        return chosen;
    if (const caldb::CalendarPtr fallback = m_store.ek().defaultCalendarForNewEvents()) {
        if (caldb::CalendarPtr offered = withIdentifier(fallback->calendarIdentifier))
            return offered;
    }
    return choices.isEmpty() ? nullptr : choices.first().calendar;
}

// ---- Saving

void ImageEventsView::apply(const EventSuggestion &suggestion, caldb::Event &event)
{
    event.setTitle(suggestion.title);
    event.setAllDay(suggestion.isAllDay);
    event.setStartDate(suggestion.start);
    // An all-day suggestion ends at the midnight after its last day; the event ends a second
    // before, on its last day.
    event.setEndDate(suggestion.isAllDay ? suggestion.end.addSecs(-1) : suggestion.end);
    if (!suggestion.isAllDay)
        event.setTimeZone(suggestion.timeZone.value_or(QTimeZone::systemTimeZone()));
    event.setLocation(suggestion.location.value_or(QString()));
    event.setNotes(suggestion.notes.value_or(QString()));
}

// Records the event identifier for a suggestion, or forgets it when given none. The model takes
// the whole map, so a changed copy is handed back, and the model signals the change only if the
// map differs.
void ImageEventsView::setMark(const QUuid &id, const std::optional<QString> &eventIdentifier)
{
    QHash<QUuid, QString> added = m_model->added();
    if (eventIdentifier)
        added.insert(id, *eventIdentifier);
    else
        added.remove(id);
    m_model->setAdded(added);
}

void ImageEventsView::add(const EventSuggestion &suggestion)
{
    // A suggestion that already has a mark is left alone, so a repeated call cannot create a
    // second event.
    if (m_model->added().contains(suggestion.id))
        return;
    const caldb::CalendarPtr target = calendar();
    if (!target) {
        // The database would refuse an event without a calendar; this says what to do.
        showAlert(addFailedTitle(), noCalendarText());
        return;
    }
    caldb::Event event = m_store.ek().newEvent();
    apply(suggestion, event);
    event.setCalendar(target);
    QString error;
    if (!m_store.ek().save(event, caldb::Span::ThisEvent, &error)) {
        showAlert(addFailedTitle(), error.isEmpty() ? tr("The event could not be saved.") : error);
        return;
    }
    // Reached only after a successful save, so a failure leaves the suggestion unmarked and it can
    // be added again. The identifier is read from the event after saving.
    setMark(suggestion.id, event.eventIdentifier());
}

void ImageEventsView::addAll()
{
    // The database gathers the writes of one burst into one change; the list is built again
    // once, at the end.
    const QList<EventSuggestion> toAdd = pending();
    // While this is set, rebuildResults returns at once. Otherwise ten added events could mean ten
    // full rebuilds of the list. It must be cleared before updatePage().
    m_batch = true;
    for (const EventSuggestion &suggestion : toAdd)
        add(suggestion);
    m_batch = false;
    updatePage();
}

// Opens the editor on the event already in the calendar when the suggestion has a mark and that
// event still exists. Otherwise it opens a new, unsaved event filled from the suggestion; this
// also covers an added event that was since deleted elsewhere. The outcome arrives later in
// editorDone().
void ImageEventsView::edit(const EventSuggestion &suggestion)
{
    caldb::EventStore &ek = m_store.ek();
    // The callback may run after the sheet is gone, so it holds a guarded pointer and the
    // suggestion's id, not the suggestion itself, which editorDone looks up afresh.
    EditDone done = [self = QPointer<ImageEventsView>(this),
                     id = suggestion.id](ekui::EditAction action, const caldb::Event &edited) {
        if (self)
            self->editorDone(id, action, edited);
    };
    const auto mark = m_model->added().constFind(suggestion.id);
    if (mark != m_model->added().constEnd()) {
        if (const std::optional<caldb::Event> existing = ek.event(*mark)) {
            m_services.edit(*existing, ek, std::move(done));
            return;
        }
    }
    caldb::Event event = ek.newEvent();
    apply(suggestion, event);
    event.setCalendar(calendar());
    m_services.edit(event, ek, std::move(done));
}

// Brings the model in line with what the editor did. Deleting clears the mark, so the row offers
// "Add" again. Saving updates the suggestion and its mark. Any other action, or a saved event
// without an identifier, changes nothing.
void ImageEventsView::editorDone(const QUuid &id, ekui::EditAction action,
                                 const caldb::Event &edited)
{
    if (action == ekui::EditAction::Deleted) {
        setMark(id, std::nullopt);
        return;
    }
    if (action != ekui::EditAction::Saved || edited.eventIdentifier().isEmpty())
        return;
    // The row shows the event as it was saved, under the identifier it has now (an event
    // moved to another calendar has a new one).
    const auto found =
        std::find_if(m_model->suggestions().cbegin(), m_model->suggestions().cend(),
                     [&id](const EventSuggestion &suggestion) { return suggestion.id == id; });
    if (found != m_model->suggestions().cend())
        m_model->setSuggestion(saved(*found, edited));
    setMark(id, edited.eventIdentifier());
}

// The reverse of apply(): returns the suggestion, under its old id, with the values of the saved
// event. A blank title keeps the former one, so the row has something to show, and a blank place
// or note becomes no value, so its line is left out.
EventSuggestion ImageEventsView::saved(EventSuggestion suggestion, const caldb::Event &event)
{
    if (!event.title().trimmed().isEmpty())
        suggestion.title = event.title();
    suggestion.isAllDay = event.isAllDay();
    suggestion.start = event.startDate();
    suggestion.end = event.endDate();
    suggestion.timeZone.reset();
    if (event.isAllDay()) {
        // An all-day event may end on its last day or at the midnight after it; the
        // suggestion ends at that midnight.
        const QDateTime last = std::max(event.startDate(), event.endDate().addSecs(-1));
        suggestion.end =
            QDateTime(last.toLocalTime().date().addDays(1), QTime(0, 0), Qt::LocalTime).toUTC();
    } else if (event.timeZone()
               && event.timeZone()->offsetFromUtc(event.startDate())
                      != QTimeZone::systemTimeZone().offsetFromUtc(event.startDate())) {
        suggestion.timeZone = event.timeZone();
    }
    const auto text = [](const QString &value) {
        return value.trimmed().isEmpty() ? std::nullopt : std::optional(value);
    };
    suggestion.location = text(event.location());
    suggestion.notes = text(event.notes());
    return suggestion;
}

// Removes the event from the calendar and then clears the mark. If the event no longer exists
// there is nothing to delete, and clearing the mark is enough to turn the row back to "Add".
void ImageEventsView::remove(const EventSuggestion &suggestion)
{
    const auto mark = m_model->added().constFind(suggestion.id);
    if (mark == m_model->added().constEnd())
        return;
    if (const std::optional<caldb::Event> event = m_store.ek().event(*mark)) {
        QString error;
        if (!m_store.ek().remove(*event, caldb::Span::ThisEvent, &error)) {
            // The event is still there: the row stays added, so that it is not added twice.
            showAlert(tr("Couldn't Remove the Event"),
                      error.isEmpty() ? tr("The event could not be removed.") : error);
            return;
        }
    }
    setMark(suggestion.id, std::nullopt);
}

// Keeps only the latest message. An open box is changed in place; otherwise one presentAlert() is
// queued. If three adds fail in one addAll(), the first queues the call, the other two replace the
// text, and one box shows the third message.
void ImageEventsView::showAlert(const QString &title, const QString &message)
{
    m_alert = Alert{title, message};
    if (m_alertBox) {
        m_alertBox->setWindowTitle(title);
        m_alertBox->setText(title);
        m_alertBox->setInformativeText(message);
        return;
    }
    // Shown once the current action is done, so that a burst shows its last message.
    if (!m_alertPending) {
        m_alertPending = true;
        QMetaObject::invokeMethod(this, &ImageEventsView::presentAlert, Qt::QueuedConnection);
    }
}

void ImageEventsView::presentAlert()
{
    // Cleared first, even if there turns out to be nothing to show, because showAlert queues no
    // further call while it is set.
    m_alertPending = false;
    if (!m_alert)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, m_alert->title, m_alert->title,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("alert"));
    box->setInformativeText(m_alert->message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this] { m_alert.reset(); });
    m_alertBox = box;
    // Unlike exec, open returns at once, so no nested event loop runs here. The box deletes itself
    // when closed, and `finished` clears the message.
    box->open();
}

// ---- Results

QWidget *ImageEventsView::calendarPicker(QWidget *parent)
{
    const Appearance look = Appearance::of(*parent);
    auto *button = new PickerButton(parent);
    button->setObjectName(QStringLiteral("calendarPicker"));
    const QList<CalendarChoice> choices = writableCalendars();
    const caldb::CalendarPtr current = calendar();

    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("calendarPickerMenu"));
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    QString currentAccount;
    for (const CalendarChoice &choice : choices) {
        const QString identifier = choice.calendar->calendarIdentifier;
        QAction *action = menu->addAction(
            QIcon(CalendarDot::image(choice.calendar->color)),
            choice.account.isEmpty() ? choice.calendar->title
                                     : tr("%1 — %2").arg(choice.calendar->title, choice.account));
        action->setObjectName(identifier);
        action->setCheckable(true);
        // Compares with the calendar that calendar() resolved, not with the stored identifier, so
        // a fallback is ticked too and the menu shows where events will really go.
        const bool chosen = current && current->calendarIdentifier == identifier;
        action->setChecked(chosen);
        if (chosen)
            currentAccount = choice.account;
        group->addAction(action);
        // `triggered` comes only from the user, so the setChecked above does not store anything.
        // Picking the ticked fallback does store it, since it differs from the identifier kept so
        // far.
        connect(action, &QAction::triggered, this, [this, identifier](bool on) {
            if (on)
                setCalendarID(identifier);
        });
    }
    connect(button, &QPushButton::clicked, button,
            [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });

    auto *row = static_cast<QHBoxLayout *>(button->layout());
    if (current) {
        auto *dot = new QLabel(button);
        dot->setPixmap(CalendarDot::image(current->color));
        dot->setFixedSize(CalendarDot::kSide, CalendarDot::kSide);
        row->addWidget(dot);
        QLabel *title =
            textLabel(current->title, look.type.font(TextStyle::Body), look.colors.label, button);
        title->setObjectName(QStringLiteral("calendarPickerTitle"));
        // Holding the title at its full width means that a narrow row takes space from the account
        // name, which can be cut down to an ellipsis.
        title->setMinimumWidth(title->sizeHint().width());
        row->addWidget(title);
        auto *account = new ElidingLabel(button);
        account->setText(currentAccount);
        account->setTextFormat(Qt::PlainText);
        account->setToolTip(currentAccount);
        account->setFont(look.type.font(TextStyle::Body));
        QPalette accountPalette = account->palette();
        accountPalette.setColor(QPalette::WindowText, look.colors.secondaryLabel);
        account->setPalette(accountPalette);
        account->setObjectName(QStringLiteral("calendarPickerAccount"));
        row->addWidget(account, 1);
        QFont chevronFont = look.type.font(TextStyle::Footnote);
        row->addWidget(symbolLabel(u"chevron.up.chevron.down",
                                   QFontMetrics(chevronFont).height() - 2,
                                   look.colors.secondaryLabel, button));
        button->setAccessibleName(tr("Add To: %1").arg(current->title));
    } else {
        button->setAccessibleName(tr("Add To"));
        // Without a calendar the menu would be empty, so the button is left blank and cannot be
        // pressed.
        button->setEnabled(false);
    }
    passClicksThrough(button);
    // passClicksThrough marks the button as well as its labels. The button itself must receive the
    // mouse again, while the labels on it keep letting clicks through.
    button->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return button;
}

// Builds one row from the state at this moment: whether the suggestion is added decides between
// the check mark with a remove action and the "Add" button. The handlers hold their own copy of
// the suggestion, so they do not depend on the model's list staying the same.
QWidget *ImageEventsView::suggestionRow(const EventSuggestion &suggestion, QWidget *parent)
{
    const Appearance look = Appearance::of(*parent);
    const bool added = m_model->added().contains(suggestion.id);
    auto *row = new QWidget(parent);
    row->setProperty(kSuggestionIdProperty, suggestion.id.toString());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(kRowSpacing);

    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale;
    const DetailFormat::When when =
        DetailFormat::when(suggestion.start, suggestion.end, suggestion.isAllDay, zone, locale);
    // Must be created before the "Add" button. RowButton has no Q_OBJECT, so the findChild in
    // rebuildResults matches any QAbstractButton and takes the first one among the row's children.
    auto *button = new RowButton(row);
    QLabel *title =
        textLabel(suggestion.title, look.type.font(TextStyle::Headline), look.colors.label, row);
    title->setObjectName(QStringLiteral("suggestionTitle"));
    title->setWordWrap(true);
    button->addLine(title);
    QLabel *date =
        textLabel(when.date + QLatin1Char('\n') + when.time, look.type.font(TextStyle::Subheadline),
                  look.colors.secondaryLabel, row);
    date->setObjectName(QStringLiteral("suggestionWhen"));
    date->setWordWrap(true);
    button->addLine(date);
    const QFont footnote = look.type.font(TextStyle::Footnote);
    if (const std::optional<QString> note = DetailFormat::timeZoneNote(
            suggestion.start, suggestion.end, suggestion.timeZone, zone, locale))
        button->addLine(symbolLine(u"globe", *note, footnote, look.colors.secondaryLabel, 2, row));
    if (suggestion.location && !suggestion.location->isEmpty())
        button->addLine(symbolLine(u"mappin", *suggestion.location, footnote,
                                   look.colors.secondaryLabel, 2, row,
                                   QStringLiteral("suggestionLocation")));
    if (suggestion.notes && !suggestion.notes->isEmpty())
        button->addLine(symbolLine({}, *suggestion.notes, footnote, look.colors.tertiaryLabel, 3,
                                   row, QStringLiteral("suggestionNotes")));
    button->setAccessibleName(
        QStringList{suggestion.title, when.date, when.time}.join(QStringLiteral(", ")));
    button->setAccessibleDescription(tr("Opens the event editor"));
    button->setToolTip(tr("Opens the event editor"));
    connect(button, &RowButton::clicked, this, [this, suggestion] { edit(suggestion); });
    line->addWidget(button, 1);

    if (added) {
        button->onRemove = [this, suggestion] { remove(suggestion); };
        QLabel *mark =
            symbolLabel(u"checkmark.circle.fill", kAddedSymbolSide, look.colors.green, row);
        mark->setObjectName(QStringLiteral("added"));
        mark->setAccessibleName(tr("Added"));
        mark->setToolTip(tr("Added"));
        line->addWidget(mark, 0, Qt::AlignVCenter);
    } else {
        auto *add = new QPushButton(tr("Add"), row);
        add->setObjectName(QStringLiteral("add"));
        add->setAccessibleName(tr("Add %1").arg(suggestion.title));
        // `this->` is needed because the local variable `add`, the button, hides the member
        // function of that name.
        connect(add, &QPushButton::clicked, this, [this, suggestion] { this->add(suggestion); });
        line->addWidget(add, 0, Qt::AlignVCenter);
    }
    return row;
}

// Builds the whole results page anew from the model and swaps it in, carrying over the focus and
// the scroll position. It does nothing during addAll(), which updates the page once at its end.
void ImageEventsView::rebuildResults()
{
    if (m_batch)
        return;
    // The row that had the focus keeps it, on its editor button.
    QString focusedRow;
    // The focus may sit on a button inside the row, so the search climbs the parents until one
    // carries an id. The id is remembered and not the widget, which is about to be replaced. If
    // the focus is elsewhere, the string stays empty.
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->property(kSuggestionIdProperty).isValid()) {
            focusedRow = widget->property(kSuggestionIdProperty).toString();
            break;
        }
    }

    const Appearance look = Appearance::of(*this);
    auto *content = new QWidget(m_results);
    content->setObjectName(QStringLiteral("resultsContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    column->setSpacing(14);

    if (QLabel *picture = thumbnail(kThumbnailHeight, content))
        column->addWidget(picture);

    const QList<EventSuggestion> &suggestions = m_model->suggestions();
    if (suggestions.isEmpty()) {
        auto *card = new Card(content);
        card->setObjectName(QStringLiteral("noEvents"));
        card->column()->addWidget(
            unavailable(tr("No Events Found"), u"calendar.badge.exclamationmark",
                        tr("There doesn't seem to be a date in this text."), card));
        column->addWidget(card);
    } else {
        auto *pickerCard = new Card(content);
        auto *pickerRow = new QHBoxLayout;
        QLabel *addTo =
            textLabel(tr("Add To"), look.type.font(TextStyle::Body), look.colors.label, pickerCard);
        pickerRow->addWidget(addTo);
        pickerRow->addStretch(1);
        QWidget *picker = calendarPicker(pickerCard);
        addTo->setBuddy(picker);
        pickerRow->addWidget(picker);
        pickerCard->column()->addLayout(pickerRow);
        column->addWidget(pickerCard);

        auto *list = new QVBoxLayout;
        list->setSpacing(4);
        QLabel *header =
            textLabel(countText(suggestions.size()), look.type.font(TextStyle::Footnote),
                      look.colors.secondaryLabel, content);
        header->setObjectName(QStringLiteral("suggestionsHeader"));
        header->setContentsMargins(kCardMargin, 0, kCardMargin, 0);
        list->addWidget(header);
        auto *rows = new Card(content);
        rows->setObjectName(QStringLiteral("suggestions"));
        for (qsizetype index = 0; index < suggestions.size(); ++index) {
            if (index > 0)
                rows->column()->addWidget(separator(rows));
            rows->column()->addWidget(suggestionRow(suggestions.at(index), rows));
        }
        list->addWidget(rows);
        // The footer names the model as the finder, so it appears only when the search recorded a
        // source.
        if (m_model->source()) {
            QLabel *footer =
                textLabel(tr("Found by the language model on this computer.")
                              + tr(" Click an event to change it before adding."),
                          look.type.font(TextStyle::Footnote), look.colors.secondaryLabel, content);
            footer->setObjectName(QStringLiteral("suggestionsFooter"));
            footer->setWordWrap(true);
            footer->setContentsMargins(kCardMargin, 0, kCardMargin, 0);
            list->addWidget(footer);
        }
        column->addLayout(list);
    }
    if (QWidget *text = recognizedText(content))
        column->addWidget(text);
    column->addStretch(1);

    // The list stays where it was scrolled to, once the new content is laid out.
    QScrollBar *scrollBar = m_results->verticalScrollBar();
    // Must be read before the swap, since taking the old content out changes the scroll bar's
    // range and with it the value.
    const int scrolled = scrollBar->value();
    if (QWidget *old = m_results->takeWidget())
        old->deleteLater();
    m_results->setWidget(content);
    updateBar();
    if (scrolled > 0) {
        // The new range is known only after layout, and a value set now could be cut down to the
        // old range. Passing the scroll bar as context drops the call if the bar is destroyed
        // first.
        QTimer::singleShot(0, scrollBar, [scrollBar, scrolled] { scrollBar->setValue(scrolled); });
    }

    if (focusedRow.isEmpty())
        return;
    for (QWidget *row : content->findChildren<QWidget *>()) {
        // Widgets without the property give an empty string, which cannot match because an empty
        // focusedRow has returned above. If the suggestion is no longer listed, the focus is not
        // set.
        if (row->property(kSuggestionIdProperty).toString() == focusedRow) {
            if (auto *button = row->findChild<RowButton *>())
                button->setFocus();
            break;
        }
    }
}
