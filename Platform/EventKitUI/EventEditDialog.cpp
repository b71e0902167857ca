/*
 * Shows one calendar event as a form and writes the user's changes back to the store. The
 * constructor builds the widgets, fills them from m_event and records what they first held;
 * reject() compares against that to decide whether to ask, applyTimes() and repeatChanged() to
 * leave untouched values alone. save() settles the span, asking for a repeating event, then
 * saveWithSpan() collects the differences through editedEvent() and stores them. Deleting goes
 * through confirmDeletion() to removeWithSpan(). Both paths end in finish(), which sets m_action
 * before the dialog closes and completed carries it out.
 */
#include "EventEditDialog.h"

#include "CalendarDatabase/EventStore.h"
#include "DialogParts.h"
#include "EventTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace ekui {

namespace {

constexpr int kMinimumWidth = 480;

// The alert times offered, in seconds before the start (none first).
struct AlertChoice {
    // Negative before the start, like the relativeOffset of an alarm; no value means no alert.
    std::optional<double> offset;
    const char *text;
};
// A row of the alert boxes is an index into this table: buildForm() fills the boxes from it and
// chosenAlarms() reads it back by row. The texts are only marked here; tr() translates them when
// the boxes are filled.
constexpr AlertChoice kAlertChoices[] = {
    {std::nullopt, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "None")},
    {0, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "At time of event")},
    {-5 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "5 minutes before")},
    {-15 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "15 minutes before")},
    {-30 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "30 minutes before")},
    {-60 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "1 hour before")},
    {-24 * 60 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "1 day before")},
    {-2 * 24 * 60 * 60, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "2 days before")},
};

// The row of kAlertChoices that shows `alarm`, or -1.
int alertRow(const caldb::Alarm &alarm)
{
    // An alert at a fixed date has no offset to look up.
    if (alarm.absoluteDate)
        return -1;
    // Starts at 1 because row 0 has no offset to dereference. The match is exact: -900 gives row
    // 3, while -600, ten minutes before, gives -1.
    for (int row = 1; row < int(std::size(kAlertChoices)); ++row) {
        if (*kAlertChoices[row].offset == alarm.relativeOffset)
            return row;
    }
    return -1;
}
constexpr int kNotesLines = 4;

// The rules offered for Repeat, after "Never" (row 0); "Custom…" follows when the event's own
// rule is none of them.
struct RepeatChoice {
    caldb::RecurrenceFrequency frequency;
    int interval;
    const char *text;
};
// Entry n stands in row n + 1 of the Repeat box, since "Never" takes row 0.
constexpr RepeatChoice kRepeatChoices[] = {
    {caldb::RecurrenceFrequency::Daily, 1, QT_TRANSLATE_NOOP("ekui::EventEditDialog", "Every Day")},
    {caldb::RecurrenceFrequency::Weekly, 1,
     QT_TRANSLATE_NOOP("ekui::EventEditDialog", "Every Week")},
    {caldb::RecurrenceFrequency::Weekly, 2,
     QT_TRANSLATE_NOOP("ekui::EventEditDialog", "Every 2 Weeks")},
    {caldb::RecurrenceFrequency::Monthly, 1,
     QT_TRANSLATE_NOOP("ekui::EventEditDialog", "Every Month")},
    {caldb::RecurrenceFrequency::Yearly, 1,
     QT_TRANSLATE_NOOP("ekui::EventEditDialog", "Every Year")},
};
constexpr int kRepeatNever = 0;
// Five rules take rows 1 to 5, so this is row 6. fillRepeat() can simply append the item, because
// the box holds exactly rows 0 to 5 by then.
constexpr int kRepeatCustom = int(std::size(kRepeatChoices)) + 1;

// The rows of the End Repeat choice.
enum RepeatEnd : int { EndNever = 0, EndOnDate = 1, EndAfter = 2 };
constexpr int kDefaultRepeatCount = 10;

// The Repeat row that shows `rule` (with any end), or kRepeatCustom.
int repeatRow(const caldb::RecurrenceRule &rule)
{
    // A weekly rule that names its days, say Monday and Wednesday, would lose them if it were
    // shown as "Every Week", so it counts as custom.
    const bool plain = rule.daysOfTheWeek.isEmpty() && rule.daysOfTheMonth.isEmpty()
                       && rule.daysOfTheYear.isEmpty() && rule.weeksOfTheYear.isEmpty()
                       && rule.monthsOfTheYear.isEmpty() && rule.setPositions.isEmpty();
    if (!plain)
        return kRepeatCustom;
    // Every two weeks matches entry 2 and gives row 3; every three weeks matches nothing and falls
    // through to custom.
    for (int index = 0; index < int(std::size(kRepeatChoices)); ++index) {
        if (kRepeatChoices[index].frequency == rule.frequency
            && kRepeatChoices[index].interval == rule.interval)
            return index + 1;
    }
    return kRepeatCustom;
}

// The Repeat row that shows how `event` repeats.
int repeatRow(const caldb::Event &event)
{
    const QList<caldb::RecurrenceRule> &rules = event.recurrenceRules();
    // A series without a single rule is not "Never": it goes on to the next test and becomes
    // custom.
    if (!event.isSeries() && rules.isEmpty())
        return kRepeatNever;
    // Dates of its own, several rules, or a rule the database cannot state whole.
    if (rules.size() != 1 || event.repeatsBeyondRules())
        return kRepeatCustom;
    return repeatRow(rules.first());
}

// What "Custom…" stands for, in words.
QString customText(const caldb::Event &event)
{
    QStringList sentences;
    for (const caldb::RecurrenceRule &rule : event.recurrenceRules())
        sentences.append(ruleSentence(rule));
    // A series can be custom without having a rule to put into words.
    if (sentences.isEmpty())
        return EventEditDialog::tr("Repeats on a schedule of its own.");
    if (event.repeatsBeyondRules())
        sentences.append(EventEditDialog::tr("and on dates or times of its own"));
    return sentences.join(QLatin1String("; "));
}

// The wall-clock reading of `instant` in `zone` (the local zone when none), carried in a UTC
// QDateTime so that the edit never meets a daylight-saving gap of a zone it does not show.
QDateTime wallOf(const QDateTime &instant, const std::optional<QTimeZone> &zone)
{
    // 09:00 UTC in a zone two hours ahead reads 11:00, and the result is 11:00 labelled UTC. That
    // is no longer the event's instant, so it has to go through instantOf() with a zone before it
    // is stored.
    const QDateTime there = zone ? instant.toTimeZone(*zone) : instant.toLocalTime();
    return QDateTime(there.date(), there.time(), QTimeZone::utc());
}

// The instant that a wall-clock reading in `zone` stands for (local time when none).
QDateTime instantOf(const QDateTime &wall, const std::optional<QTimeZone> &zone)
{
    // Takes the date and clock as they stand and drops the UTC label: 11:00 in a zone two hours
    // ahead gives 09:00 UTC.
    const QDateTime there = zone ? QDateTime(wall.date(), wall.time(), *zone)
                                 : QDateTime(wall.date(), wall.time(), Qt::LocalTime);
    return there.toUTC();
}

QDateTime wallDay(const QDate &day)
{
    // A day in the same UTC-labelled form as wallOf(), so that the edits and the comparisons treat
    // both alike.
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

QByteArray zoneId(const std::optional<QTimeZone> &zone)
{
    // Floating becomes the empty id, which lets applyTimes() compare zones as plain ids.
    return zone ? zone->id() : QByteArray();
}

// The zone the editor shows an event's times in: its own ("UTC" for times written in UTC),
// the user's for all-day days, "" for a floating event.
QByteArray shownZoneId(const caldb::Event &event)
{
    // The zone row is hidden for an all-day event, so this is the zone the user meets after
    // turning "All-day" off.
    if (event.isAllDay())
        return QTimeZone::systemTimeZoneId();
    const std::optional<QTimeZone> &zone = event.timeZone();
    if (!zone)
        return {};
    return caldb::isUtcZone(*zone) ? QByteArrayLiteral("UTC") : zone->id();
}

std::optional<QTimeZone> zoneFor(const QByteArray &id)
{
    // The way back from zoneId(): the empty id is a floating time.
    if (id.isEmpty())
        return std::nullopt;
    return QTimeZone(id);
}

QDateTimeEdit *timeEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    // The edits hold the UTC-labelled readings that wallOf() and wallDay() make, so they must work
    // in UTC as well or the clock time could shift.
    edit->setTimeSpec(Qt::UTC);
    edit->setCalendarPopup(true);
    return edit;
}

// A searchable list of the IANA zones, led by "Floating" (no zone: the same clock time
// wherever the user is).
QComboBox *zoneCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("editorTimeZone"));
    combo->setEditable(true);
    // Typing is for searching: without this, Return could add the typed text as a row that has no
    // zone id.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Row 0, which fillFields() falls back to. Its empty id turns into no zone in zoneFor().
    combo->addItem(QObject::tr("Floating"), QByteArray());
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        combo->addItem(QString::fromLatin1(id), id);
    // Any part of a name finds the zone, so "paris" brings up "Europe/Paris".
    combo->completer()->setFilterMode(Qt::MatchContains);
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    return combo;
}

QIcon dotIcon(const std::optional<QColor> &colour)
{
    constexpr int kSide = 12;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.value_or(QColor(Qt::gray)));
    // One clear pixel on each side leaves a circle 10 wide in the 12-pixel square, so its smoothed
    // edge is not cut off.
    painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));
    return QIcon(pixmap);
}

} // namespace

EventEditDialog::EventEditDialog(caldb::EventStore &store, caldb::Event event, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_event(std::move(event))
{
    setObjectName(QStringLiteral("eventEditor"));
    setWindowTitle(m_event.isNew() ? tr("New Event") : tr("Edit Event"));
    setMinimumWidth(kMinimumWidth);
    // However the dialog ends, finished leads here, and m_action is read at that moment. The
    // single-shot connection keeps completed to one emission.
    connect(
        this, &QDialog::finished, this, [this] { Q_EMIT completed(m_action); },
        Qt::SingleShotConnection);
    // The order counts: buildForm() makes the widgets, fillCalendars() settles m_writable, which
    // fillRepeat() reads, and fillFields() sets the start day that bounds the end-repeat date.
    buildForm();
    fillCalendars();
    fillFields();
    fillAlerts();
    fillRepeat();
    // Taken last, so that what the fill steps chose on their own, such as a preselected calendar,
    // does not count as an edit.
    m_filledForm = formValues();
}

EventEditDialog::~EventEditDialog() = default;

void EventEditDialog::reject()
{
    // Cancel, Escape and the window's close button all come through here. A form that cannot be
    // saved closes without the question; returning early keeps the dialog open.
    if (m_writable && formValues() != m_filledForm && !askDiscardChanges(this))
        return;
    QDialog::reject();
}

QVariantList EventEditDialog::formValues() const
{
    // An input missing from this list would have its edits thrown away without the question, so a
    // new field belongs here too. The zone's text stands beside its row because a half-typed name
    // has not changed the row yet.
    QVariantList values{
        m_title->text(),         m_location->text(),       m_allDay->isChecked(),
        m_start->dateTime(),     m_end->dateTime(),        m_zone->currentIndex(),
        m_zone->currentText(),   m_repeat->currentIndex(), m_repeatEnd->currentIndex(),
        m_repeatEndDate->date(), m_repeatCount->value(),   m_calendar->currentIndex(),
        m_url->text(),           m_notes->toPlainText()};
    for (const QComboBox *alert : m_alerts)
        values.append(alert->currentIndex());
    return values;
}

void EventEditDialog::buildForm()
{
    auto *form = new QFormLayout;
    m_form = form;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto line = [this](const QString &name, const QString &placeholder) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    m_title = line(QStringLiteral("editorTitle"), tr("New Event"));
    m_location = line(QStringLiteral("editorLocation"), tr("Location"));
    m_allDay = new QCheckBox(tr("All-day"), this);
    m_allDay->setObjectName(QStringLiteral("editorAllDay"));
    m_start = timeEdit(QStringLiteral("editorStart"), this);
    m_end = timeEdit(QStringLiteral("editorEnd"), this);
    m_zone = zoneCombo(this);
    m_zoneLabel = new QLabel(tr("Time zone:"), this);
    m_zoneLabel->setBuddy(m_zone);
    m_repeat = new QComboBox(this);
    m_repeat->setObjectName(QStringLiteral("editorRepeat"));
    // "Never" first, then the table in its order: repeatRow() and chosenRules() count on these row
    // numbers.
    m_repeat->addItem(tr("Never"));
    for (const RepeatChoice &choice : kRepeatChoices)
        m_repeat->addItem(tr(choice.text));
    m_repeatRule = plainLabel(QStringLiteral("editorRepeatRule"), QString(), this);
    m_repeatRule->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_repeatEndRow = new QWidget(this);
    auto *endRow = new QHBoxLayout(m_repeatEndRow);
    endRow->setContentsMargins(0, 0, 0, 0);
    m_repeatEnd = new QComboBox(m_repeatEndRow);
    m_repeatEnd->setObjectName(QStringLiteral("editorRepeatEnd"));
    // In the order of RepeatEnd, whose values are used as rows.
    m_repeatEnd->addItems({tr("Never"), tr("On Date"), tr("After")});
    m_repeatEndDate = new QDateEdit(m_repeatEndRow);
    m_repeatEndDate->setObjectName(QStringLiteral("editorRepeatEndDate"));
    m_repeatEndDate->setCalendarPopup(true);
    m_repeatEndDate->setDisplayFormat(dateEditFormat());
    m_repeatEndDate->setAccessibleName(tr("End repeat on"));
    m_repeatCount = new QSpinBox(m_repeatEndRow);
    m_repeatCount->setObjectName(QStringLiteral("editorRepeatCount"));
    m_repeatCount->setRange(1, 999);
    m_repeatCount->setValue(kDefaultRepeatCount);
    m_repeatCount->setSuffix(tr(" times"));
    m_repeatCount->setAccessibleName(tr("Number of times"));
    endRow->addWidget(m_repeatEnd);
    endRow->addWidget(m_repeatEndDate);
    endRow->addWidget(m_repeatCount);
    endRow->addStretch();
    m_repeatEndLabel = new QLabel(tr("End repeat:"), this);
    m_repeatEndLabel->setBuddy(m_repeatEnd);
    m_calendar = new QComboBox(this);
    m_calendar->setObjectName(QStringLiteral("editorCalendar"));
    m_calendarNote = new QLabel(this);
    m_calendarNote->setObjectName(QStringLiteral("editorCalendarNote"));
    m_calendarNote->setTextFormat(Qt::PlainText);
    m_calendarNote->setWordWrap(true);
    m_calendarNote->hide();

    form->addRow(tr("Title:"), m_title);
    form->addRow(tr("Location:"), m_location);
    form->addRow(QString(), m_allDay);
    form->addRow(tr("Starts:"), m_start);
    form->addRow(tr("Ends:"), m_end);
    form->addRow(m_zoneLabel, m_zone);
    form->addRow(tr("Repeat:"), m_repeat);
    form->addRow(QString(), m_repeatRule);
    form->addRow(m_repeatEndLabel, m_repeatEndRow);
    form->addRow(tr("Calendar:"), m_calendar);
    form->addRow(QString(), m_calendarNote);
    for (int index = 0; index < 2; ++index) {
        auto *alert = new QComboBox(this);
        alert->setObjectName(QStringLiteral("editorAlert%1").arg(index + 1));
        for (const AlertChoice &choice : kAlertChoices)
            alert->addItem(tr(choice.text));
        m_alerts[index] = alert;
    }
    m_alertNote = new QLabel(tr("This event has alerts that cannot be shown here; they are kept "
                                "as they are."),
                             this);
    m_alertNote->setObjectName(QStringLiteral("editorAlertNote"));
    m_alertNote->setTextFormat(Qt::PlainText);
    m_alertNote->setWordWrap(true);
    m_alertNote->hide();
    // Made in the form's order, which Tab follows.
    m_url = line(QStringLiteral("editorUrl"), tr("URL"));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("editorNotes"));
    m_notes->setPlaceholderText(tr("Notes"));
    m_notes->setTabChangesFocus(true);
    // Four text lines plus 12 pixels: with a line spacing of 17 the box is 80 high.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * kNotesLines + 12);
    form->addRow(tr("Alert:"), m_alerts[0]);
    form->addRow(tr("Second alert:"), m_alerts[1]);
    form->addRow(QString(), m_alertNote);
    form->addRow(tr("URL:"), m_url);
    form->addRow(tr("Notes:"), m_notes);

    m_error = errorLine(QStringLiteral("editorError"), this);

    auto *buttons = new QHBoxLayout;
    m_delete = sideButton(tr("Delete Event"), QStringLiteral("editorDelete"), this);
    // A new event is not in the store yet, so there is nothing to delete.
    m_delete->setVisible(!m_event.isNew());
    QPushButton *cancel = sideButton(tr("Cancel"), QStringLiteral("editorCancel"), this);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, &EventEditDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, &EventEditDialog::deleteEvent);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    // Connected before the form is filled, so the fill steps would set these handlers off.
    // fillFields() and fillRepeat() therefore block the signals of m_start, m_repeat and
    // m_repeatEnd and bring the dependent state up to date themselves.
    connect(m_allDay, &QCheckBox::toggled, this, &EventEditDialog::allDayToggled);
    connect(m_repeat, &QComboBox::currentIndexChanged, this, &EventEditDialog::repeatChosen);
    connect(m_repeatEnd, &QComboBox::currentIndexChanged, this, &EventEditDialog::repeatEndChosen);
    connect(m_start, &QDateTimeEdit::dateTimeChanged, this, &EventEditDialog::startEdited);
    // A typed zone counts once it names one; anything else gives way to the chosen zone.
    connect(m_zone->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // The match ignores case, so "europe/paris" settles on "Europe/Paris". Putting the current
        // row's text back otherwise keeps the box from showing a zone that chosenZone() would not
        // return.
        const int typed = m_zone->findText(m_zone->currentText(), Qt::MatchFixedString);
        if (typed >= 0)
            m_zone->setCurrentIndex(typed);
        else
            m_zone->setEditText(m_zone->itemText(m_zone->currentIndex()));
    });
}

void EventEditDialog::fillCalendars()
{
    auto *model = new QStandardItemModel(m_calendar);
    const caldb::CalendarPtr &own = m_event.calendar();
    // A new event does not count as read-only: if its calendar refuses changes, that calendar is
    // just not listed and another is picked below.
    const bool ownReadOnly = !m_event.isNew() && own && !own->allowsContentModifications;
    int current = -1;
    const auto addCalendar = [&](const caldb::CalendarPtr &calendar) {
        auto *item = new QStandardItem(dotIcon(calendar->color), calendar->title);
        item->setData(calendar->calendarIdentifier, Qt::UserRole);
        item->setToolTip(calendar->source ? calendar->source->title : QString());
        // Read before appendRow(), so the count is the row this item is about to take: 1 for the
        // first calendar under the first header.
        if (own && own->calendarIdentifier == calendar->calendarIdentifier)
            current = model->rowCount();
        model->appendRow(item);
    };
    if (ownReadOnly) {
        // The event can only be looked at: its own calendar is the one to show.
        addCalendar(own);
    } else {
        for (const caldb::SourcePtr &source : m_store.sources()) {
            bool headed = false;
            for (const caldb::CalendarPtr &calendar : m_store.calendars(source)) {
                if (!calendar->allowsContentModifications)
                    continue;
                // Added with the first writable calendar, so an account that has none leaves no
                // empty heading behind.
                if (!headed) {
                    // An account's header: shown in the list, never chosen.
                    auto *header = new QStandardItem(source->title);
                    header->setFlags(Qt::NoItemFlags);
                    QFont font = header->font();
                    font.setBold(true);
                    header->setFont(font);
                    model->appendRow(header);
                    headed = true;
                }
                addCalendar(calendar);
            }
        }
    }
    m_calendar->setModel(model);
    if (current < 0) {
        // Without a row for the event's own calendar, the first one that can be chosen is taken.
        // Headers are disabled and so passed over; if nothing is left, current stays -1.
        for (int row = 0; row < model->rowCount() && current < 0; ++row) {
            if (model->item(row)->isEnabled())
                current = row;
        }
    }
    m_calendar->setCurrentIndex(current);
    // This flag decides whether save() and deleteEvent() do anything, whether reject() asks and
    // whether the Repeat rows can be used.
    m_writable = current >= 0 && !ownReadOnly;
    m_calendar->setEnabled(m_writable);
    if (ownReadOnly) {
        m_calendarNote->setText(
            tr("“%1” is read-only, so this event cannot be changed.").arg(own->title));
    } else if (!m_writable) {
        m_calendarNote->setText(tr("No calendar allows changes, so the event cannot be saved."));
    }
    m_calendarNote->setVisible(!m_writable);
    m_save->setEnabled(m_writable);
    m_delete->setEnabled(m_writable);
}

void EventEditDialog::fillFields()
{
    m_title->setText(m_event.title());
    m_location->setText(m_event.location());
    m_url->setText(m_event.url().toString());
    m_notes->setPlainText(m_event.notes());

    const QByteArray shownZone = shownZoneId(m_event);
    int zoneRow = m_zone->findData(shownZone);
    if (zoneRow < 0 && !shownZone.isEmpty()) {
        // A zone Qt does not list under that name still shows as itself.
        m_zone->addItem(QString::fromLatin1(shownZone), shownZone);
        zoneRow = m_zone->count() - 1;
    }
    m_zone->setCurrentIndex(std::max(zoneRow, 0));
    // Read back from the box, so that applyTimes() later compares the chosen id with one from the
    // same source.
    m_initialZoneId = m_zone->currentData().toByteArray();
    const std::optional<QTimeZone> zone = zoneFor(m_initialZoneId);

    // Otherwise startEdited() would take the jump from the edit's default date for a move by the
    // user and act on it before m_shownStartWall is set.
    const QSignalBlocker blockStart(m_start);
    m_allDay->setChecked(m_event.isAllDay());
    // The check box emits nothing when it already has the right state, as with a timed event, so
    // the formats and the zone row are set by a direct call.
    allDayToggled(m_event.isAllDay());
    if (m_event.isAllDay()) {
        m_initialStartWall = wallDay(m_event.startDate().toLocalTime().date());
        // The box shows the last day itself, not the midnight after it; applyTimes() adds that day
        // back.
        m_initialEndWall = wallDay(lastDay(m_event));
    } else {
        m_initialStartWall = wallOf(m_event.startDate(), zone);
        // An end before the start is shown as the start, because the end box accepts nothing
        // earlier. If the user leaves it alone, applyTimes() keeps the stored end.
        m_initialEndWall = wallOf(std::max(m_event.endDate(), m_event.startDate()), zone);
    }
    m_start->setDateTime(m_initialStartWall);
    m_end->setMinimumDateTime(m_initialStartWall);
    m_end->setDateTime(m_initialEndWall);
    m_shownStartWall = m_initialStartWall;
}

void EventEditDialog::fillAlerts()
{
    const QList<caldb::Alarm> &alarms = m_event.alarms();
    // All or nothing: with alerts 5 and 10 minutes before, the second has no row, so both boxes
    // show "None" and are disabled. editedEvent() takes the disabled box as the sign to leave the
    // alarms alone.
    const bool shown =
        alarms.size() <= 2
        && std::all_of(alarms.cbegin(), alarms.cend(),
                       [](const caldb::Alarm &alarm) { return alertRow(alarm) > 0; });
    for (int index = 0; index < 2; ++index) {
        m_alerts[index]->setCurrentIndex(shown && index < alarms.size() ? alertRow(alarms[index])
                                                                        : 0);
        m_alerts[index]->setEnabled(shown);
    }
    m_alertNote->setVisible(!shown);
}

QList<caldb::Alarm> EventEditDialog::chosenAlarms() const
{
    QList<caldb::Alarm> alarms;
    for (const QComboBox *alert : m_alerts) {
        // Tests whether there is an offset, not whether it is zero: "At time of event" holds 0 and
        // still makes an alarm, while "None" adds nothing.
        if (const std::optional<double> offset = kAlertChoices[alert->currentIndex()].offset)
            alarms.append(caldb::Alarm{std::nullopt, *offset});
    }
    return alarms;
}

void EventEditDialog::fillRepeat()
{
    // The handlers must wait until the initial values below are stored, since repeatEndChosen()
    // compares with m_initialRepeatEnd and may replace the date.
    const QSignalBlocker blockRepeat(m_repeat);
    const QSignalBlocker blockEnd(m_repeatEnd);
    const int row = repeatRow(m_event);
    if (row == kRepeatCustom) {
        m_repeat->addItem(tr("Custom…"));
        const QString text = customText(m_event);
        m_repeatRule->setText(text);
        // A wrapped label asks for the height of a narrow one, which leaves a gap under a
        // sentence that fits on one line: only a long one wraps.
        m_repeatRule->setWordWrap(m_repeatRule->fontMetrics().horizontalAdvance(text)
                                  > kMinimumWidth * 2 / 3);
    }
    m_repeat->setCurrentIndex(row);
    // Raising the minimum pulls the edit's older default date up to the start day, which
    // repeatEndChosen() takes to mean that no date has been picked yet.
    m_repeatEndDate->setMinimumDate(m_start->dateTime().date());

    int end = EndNever;
    // Rows 1 to 5 come from an event with exactly one rule, so first() has something to return.
    if (row != kRepeatNever && row != kRepeatCustom) {
        const std::optional<caldb::RecurrenceEnd> &ruleEnd =
            m_event.recurrenceRules().first().recurrenceEnd;
        // A count wins over a date. chosenRules() writes a count of 0 beside an end date, which is
        // why only a positive one is taken as a count.
        if (ruleEnd && ruleEnd->occurrenceCount > 0) {
            end = EndAfter;
            m_repeatCount->setValue(ruleEnd->occurrenceCount);
        } else if (ruleEnd && ruleEnd->endDate) {
            end = EndOnDate;
            const std::optional<QTimeZone> zone =
                m_event.isAllDay() ? std::nullopt : shownZone(m_event);
            // The end is an instant, and its day depends on the zone: 23:59:59 in a zone five
            // hours behind UTC is 04:59:59 of the next day in UTC, which would show the series
            // ending a day late.
            const QDate day =
                (zone ? ruleEnd->endDate->toTimeZone(*zone) : ruleEnd->endDate->toLocalTime())
                    .date();
            // An end before the start (a series written so) still shows its own date.
            m_repeatEndDate->setMinimumDate(std::min(day, m_repeatEndDate->minimumDate()));
            m_repeatEndDate->setDate(day);
        }
    }
    m_repeatEnd->setCurrentIndex(end);
    // The starting point for repeatChanged(). The date and count are read back from the boxes, so
    // any limit the boxes applied is not mistaken for an edit.
    m_initialRepeat = row;
    m_initialRepeatEnd = end;
    m_initialRepeatEndDate = m_repeatEndDate->date();
    m_initialRepeatCount = m_repeatCount->value();
    // Called by hand, as the blocked signals did not do it; it shows or hides the rows that depend
    // on the choice.
    repeatChosen();
    // A series that cannot be changed keeps its rule in sight, but not in reach.
    m_repeat->setEnabled(m_writable);
    m_repeatEndRow->setEnabled(m_writable);
}

void EventEditDialog::repeatChosen()
{
    const int row = m_repeat->currentIndex();
    // Hidden rows take no room between the others.
    m_form->setRowVisible(m_repeatRule, row == kRepeatCustom);
    // The end boxes belong to the offered rules: "Never" has no end, and a custom rule keeps the
    // one it has.
    m_form->setRowVisible(m_repeatEndRow, row != kRepeatNever && row != kRepeatCustom);
    repeatEndChosen();
}

void EventEditDialog::repeatEndChosen()
{
    const int end = m_repeatEnd->currentIndex();
    // Suggests an end only if the series did not end on a date when opened and the date still sits
    // at its minimum. A later date the user picked thus survives switching to another choice and
    // back.
    if (end == EndOnDate && m_repeatEnd->currentIndex() != m_initialRepeatEnd
        && m_repeatEndDate->date() <= m_repeatEndDate->minimumDate())
        m_repeatEndDate->setDate(defaultRepeatEnd());
    m_repeatEndDate->setVisible(end == EndOnDate);
    m_repeatCount->setVisible(end == EndAfter);
}

QDate EventEditDialog::defaultRepeatEnd() const
{
    const QDate start = m_start->dateTime().date();
    const int row = m_repeat->currentIndex();
    // Keeps the table lookup in range: "Never" is row 0 and custom row 6, and neither has an
    // entry.
    if (row < 1 || row > int(std::size(kRepeatChoices)))
        return start;
    // A weekly event that starts on the 10th is offered the 10th of the next month, a monthly one
    // the same day a year later, a yearly one five years on.
    switch (kRepeatChoices[row - 1].frequency) {
    case caldb::RecurrenceFrequency::Daily:
    case caldb::RecurrenceFrequency::Weekly:
        return start.addMonths(1);
    case caldb::RecurrenceFrequency::Monthly:
        return start.addYears(1);
    case caldb::RecurrenceFrequency::Yearly:
        break;
    }
    return start.addYears(5);
}

bool EventEditDialog::repeatChanged() const
{
    const int row = m_repeat->currentIndex();
    if (row != m_initialRepeat)
        return true;
    // With the same row as before, these two have no end boxes in sight, so there is nothing more
    // to compare.
    if (row == kRepeatNever || row == kRepeatCustom)
        return false;
    const int end = m_repeatEnd->currentIndex();
    if (end != m_initialRepeatEnd)
        return true;
    // Only the box in use counts: a number left in the hidden count box is no change while the
    // series ends on a date.
    return (end == EndOnDate && m_repeatEndDate->date() != m_initialRepeatEndDate)
           || (end == EndAfter && m_repeatCount->value() != m_initialRepeatCount);
}

QList<caldb::RecurrenceRule> EventEditDialog::chosenRules() const
{
    const int row = m_repeat->currentIndex();
    if (row == kRepeatNever)
        return {};
    // The form cannot express these rules, so they are passed on whole rather than rebuilt.
    if (row == kRepeatCustom)
        return m_event.recurrenceRules();
    caldb::RecurrenceRule rule;
    // Row 3, "Every 2 Weeks", is entry 2: weekly with an interval of 2.
    rule.frequency = kRepeatChoices[row - 1].frequency;
    rule.interval = kRepeatChoices[row - 1].interval;
    switch (m_repeatEnd->currentIndex()) {
    case EndOnDate: {
        // The series runs through the whole of its last day, in the event's own time.
        const QDate day = m_repeatEndDate->date();
        const std::optional<QTimeZone> zone = m_allDay->isChecked() ? std::nullopt : chosenZone();
        // An all-day series ends at the local midnight on which its last day begins. A timed one
        // needs the day's last second: with midnight as the end, an occurrence at 18:00 on that
        // day would come after it.
        const QDateTime last =
            m_allDay->isChecked()
                ? QDateTime(day, QTime(0, 0), Qt::LocalTime)
                : instantOf(QDateTime(day, QTime(23, 59, 59), QTimeZone::utc()), zone);
        rule.recurrenceEnd = caldb::RecurrenceEnd{last.toUTC(), 0};
        break;
    }
    case EndAfter:
        rule.recurrenceEnd = caldb::RecurrenceEnd{std::nullopt, m_repeatCount->value()};
        break;
    // "Never" leaves recurrenceEnd unset, so the rule runs on without an end.
    default:
        break;
    }
    return {rule};
}

void EventEditDialog::allDayToggled(bool allDay)
{
    const QString format = allDay ? dateEditFormat() : dateTimeEditFormat();
    m_start->setDisplayFormat(format);
    m_end->setDisplayFormat(format);
    // applyTimes() takes all-day dates in local time, so a zone would have nothing to decide.
    m_zone->setVisible(!allDay);
    m_zoneLabel->setVisible(!allDay);
}

void EventEditDialog::startEdited(const QDateTime &wall)
{
    // The event keeps its length: the end moves as far as the start did.
    const qint64 moved = m_shownStartWall.secsTo(wall);
    // Worked out before the minimum changes, as a new minimum can itself push the end. With 10:00
    // to 11:00 and a start moved to 14:00, moved is 14400 seconds and the end becomes 15:00.
    const QDateTime end = m_end->dateTime().addSecs(moved);
    m_end->setMinimumDateTime(wall);
    m_end->setDateTime(end);
    // The next move is measured from here. Measured from the first start instead, going from 9:00
    // to 10:00 to 11:00 would shift the end by one hour and then by two.
    m_shownStartWall = wall;
    // A series cannot be set to end before its first day, so the limit follows the start.
    m_repeatEndDate->setMinimumDate(wall.date());
}

std::optional<QTimeZone> EventEditDialog::chosenZone() const
{
    // Goes by the selected row, not by the text in the box, which may be half typed.
    return zoneFor(m_zone->currentData().toByteArray());
}

void EventEditDialog::applyTimes(caldb::Event &edited) const
{
    const bool allDay = m_allDay->isChecked();
    const std::optional<QTimeZone> zone = allDay ? std::nullopt : chosenZone();
    const bool allDayChanged = allDay != m_event.isAllDay();
    // A timed event keeps the zone it is written in until the user picks another.
    const bool zoneChanged = !allDay && (allDayChanged || zoneId(zone) != m_initialZoneId);
    // Either change gives the same reading a new meaning: 10:00 in another zone is another
    // instant. Both times are then worked out again, even if their boxes were not touched.
    const bool retimed = allDayChanged || zoneChanged;
    const auto instant = [&](const QDateTime &wall, const QDateTime &initial,
                             const QDateTime &original, int extraDays) {
        // An untouched time returns the stored instant itself. Converting the reading back could
        // pick the wrong one of two instants, as when clocks go back and 02:30 comes twice.
        if (!retimed && wall == initial)
            return original;
        // With extraDays at 1, a last day of the 12th gives an end at local midnight of the 13th;
        // the start uses 0 and stays on its day.
        if (allDay)
            return QDateTime(wall.date().addDays(extraDays), QTime(0, 0), Qt::LocalTime).toUTC();
        return instantOf(wall, zone);
    };
    const QDateTime start =
        instant(m_start->dateTime(), m_initialStartWall, m_event.startDate(), 0);
    // An all-day event's end is the midnight after its last day.
    const QDateTime end = instant(m_end->dateTime(), m_initialEndWall, m_event.endDate(), 1);
    if (allDayChanged)
        edited.setAllDay(allDay);
    if (zoneChanged)
        edited.setTimeZone(zone);
    // Times are set only if they differ or were worked out anew, so that an untouched event is not
    // marked as changed.
    if (start != m_event.startDate() || retimed)
        edited.setStartDate(start);
    // The larger of the two is stored, so a newly set end is not earlier than the start.
    if (end != m_event.endDate() || retimed)
        edited.setEndDate(std::max(start, end));
}

std::optional<caldb::Event> EventEditDialog::editedEvent()
{
    // Works on a copy: if a check below fails, m_event is still the event as it was opened.
    // Setters are called just for what differs, because saveWithSpan() asks changedFields()
    // whether there is anything to write.
    caldb::Event edited = m_event;
    const auto setText = [](const QString &now, const QString &was, auto set) {
        if (now != was)
            set(now);
    };
    setText(m_title->text(), m_event.title(), [&](const QString &t) { edited.setTitle(t); });
    setText(m_location->text(), m_event.location(),
            [&](const QString &t) { edited.setLocation(t); });
    setText(m_notes->toPlainText(), m_event.notes(), [&](const QString &t) { edited.setNotes(t); });

    const QString urlText = m_url->text().trimmed();
    if (urlText != m_event.url().toString()) {
        const QUrl url(urlText, QUrl::StrictMode);
        // An empty text is allowed and clears the address. Anything else must parse strictly and
        // name its scheme, so a bare host name is refused.
        if (!urlText.isEmpty() && (!url.isValid() || url.scheme().isEmpty())) {
            showError(*m_error, tr("“%1” is not a web address.").arg(urlText));
            return std::nullopt;
        }
        edited.setUrl(urlText.isEmpty() ? QUrl() : url);
    }

    const QString calendarId = m_calendar->currentData(Qt::UserRole).toString();
    if (!m_event.calendar() || m_event.calendar()->calendarIdentifier != calendarId) {
        // Looked up again by its identifier, since the store may have changed while the dialog was
        // open.
        const caldb::CalendarPtr calendar = m_store.calendar(calendarId);
        if (!calendar) {
            showError(*m_error, tr("The calendar is no longer there."));
            return std::nullopt;
        }
        edited.setCalendar(calendar);
    }
    applyTimes(edited);
    // Rules are set only after a change in the Repeat rows, so a custom schedule or an untouched
    // end is not rewritten.
    if (repeatChanged())
        edited.setRecurrenceRules(chosenRules());
    // The boxes are disabled when fillAlerts() could not show the event's alarms. Reading them
    // then would give an empty list and erase those alarms.
    if (m_alerts[0]->isEnabled()) {
        const QList<caldb::Alarm> alarms = chosenAlarms();
        if (alarms != m_event.alarms())
            edited.setAlarms(alarms);
    }
    return edited;
}

void EventEditDialog::save()
{
    // Clears the message of an earlier try, so a failure shown now belongs to this one.
    showError(*m_error, {});
    if (!m_writable)
        return;
    // A new event or one that does not repeat has no later occurrences to ask about.
    if (m_event.isNew() || !m_event.isSeries()) {
        saveWithSpan(caldb::Span::ThisEvent);
        return;
    }
    // A new rule reaches from this occurrence on: one occurrence alone cannot repeat. Someone
    // else's series stays theirs: a change from here on would fork it under a UID they never
    // learn.
    const bool theirSeries = m_event.isOrganizedBySomeoneElse();
    const QString whyThisOnly =
        theirSeries ? tr("Only the organizer can change future events.") : QString();
    // Must come before askSpan(): a changed rule empties the first label and someone else's series
    // the second, which would leave a question with nothing but Cancel.
    if (repeatChanged() && theirSeries) {
        showError(*m_error, whyThisOnly);
        return;
    }
    askSpan(
        this, tr("This is a repeating event."),
        repeatChanged() ? QString() : tr("Save for This Event Only"),
        theirSeries ? QString() : tr("Save for Future Events"),
        [self = QPointer<EventEditDialog>(this)](std::optional<caldb::Span> span) {
            // The answer arrives after save() has returned, when the dialog may already be gone.
            // Without a span the user backed out, and the editor stays open with its edits.
            if (self && span)
                self->saveWithSpan(*span);
        },
        whyThisOnly);
}

void EventEditDialog::saveWithSpan(caldb::Span span)
{
    // No result means that editedEvent() has already shown why, so the dialog just stays open.
    std::optional<caldb::Event> edited = editedEvent();
    if (!edited)
        return;
    // Nothing changed: the file stays as it is.
    if (!edited->isNew() && edited->changedFields() == 0) {
        // Closes as a successful save does, without touching the store. A new event does not take
        // this way: it is written even if no field was filled in.
        finish(EditAction::Saved);
        return;
    }
    QString error;
    // On failure the form keeps its contents, so the user can change something and save again.
    if (!m_store.save(*edited, span, &error)) {
        showError(*m_error, error.isEmpty() ? tr("The event could not be saved.") : error);
        return;
    }
    // Done before finish(), so that m_event already holds the saved state when completed goes out.
    m_event = *edited;
    finish(EditAction::Saved);
}

void EventEditDialog::deleteEvent()
{
    showError(*m_error, {});
    // A new event has never been stored, so there is nothing to ask about.
    if (!m_writable || m_event.isNew())
        return;
    // Passes the event as it was opened; edits still in the form play no part in deleting it.
    confirmDeletion(this, m_event,
                    [self = QPointer<EventEditDialog>(this)](std::optional<caldb::Span> span) {
                        if (self && span)
                            self->removeWithSpan(*span);
                    });
}

void EventEditDialog::removeWithSpan(caldb::Span span)
{
    // On failure removeEvent() has put the reason in m_error, and the dialog stays open.
    if (removeEvent(m_store, m_event, span, *m_error))
        finish(EditAction::Deleted);
}

void EventEditDialog::finish(EditAction action)
{
    // Set first, because accept() emits finished, whose handler reads it. Going through accept()
    // rather than reject() also skips the question about discarding changes.
    m_action = action;
    accept();
}

} // namespace ekui
