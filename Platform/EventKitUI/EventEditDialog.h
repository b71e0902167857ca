#pragma once

// The event editor: a window-modal dialog that edits one event of the calendar database (or
// a new one) and saves or deletes it through the store itself. It reports how the user
// finished with completed(), exactly once, when it closes: Saved or Deleted only after the
// store took the change; a failed write keeps the dialog open with the store's error text.
//
// Only calendars that allow changes are offered. Without one the event cannot be saved: the
// Save button is off and a line says why. An existing event on a read-only calendar is shown
// but cannot be changed or deleted.
//
// Every field of the event is shown as plain text. Names of the controls (objectName):
// editorTitle, editorLocation, editorAllDay, editorStart, editorEnd, editorTimeZone,
// editorRepeat, editorRepeatRule, editorRepeatEnd, editorRepeatEndDate, editorRepeatCount,
// editorCalendar, editorUrl, editorNotes, editorAlert1, editorAlert2, editorAlertNote,
// editorSave, editorCancel, editorDelete, editorCalendarNote, editorError.
//
// Repeat: never, or every day, week, 2 weeks, month or year, ending never, on a date or after a
// number of times. A rule richer than these shows as "Custom…", described beneath, and is kept
// as written while it stays chosen. A series takes a new rule only from the occurrence on, so
// the span question then offers only that.
//
// Closing the dialog any other way than a save or a deletion (Cancel, Escape, the window's
// close, the application quitting) throws away what the user changed in the form: when the
// event could be saved, the dialog first asks "Discard Changes?", and "Keep Editing" keeps it
// open, refusing the close.
//
// Alerts: up to two, each one of a few times before the start. An event whose alarms the
// pickers cannot show (more of them, other times) keeps them: the pickers are off and a line
// says so.

#include "CalendarDatabase/Event.h"
#include "EventKitUI.h"

#include <QDateTime>
#include <QDialog>
#include <QVariantList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace caldb {
class EventStore;
}

namespace ekui {

class EventEditDialog : public QDialog {
    Q_OBJECT

public:
    // Edits `event` (new when it was never saved), writing through `store`, which must
    // outlive the dialog.
    EventEditDialog(caldb::EventStore &store, caldb::Event event, QWidget *parent = nullptr);
    ~EventEditDialog() override;

    // The event as last saved here (with its new identifier once it moved to another
    // calendar or began a series of its own at this occurrence), else as it was given.
    [[nodiscard]] const caldb::Event &event() const { return m_event; }

    // Asks first when the form holds changes that could be saved.
    void reject() override;

Q_SIGNALS:
    // Once, as the dialog closes (Canceled when it closes any other way than a save or a
    // deletion).
    void completed(ekui::EditAction action);

private:
    void buildForm();
    void fillCalendars();
    void fillFields();
    void fillAlerts();
    void fillRepeat();
    void repeatChosen();
    void repeatEndChosen();
    // Whether the user chose another rule or end than the event had.
    [[nodiscard]] bool repeatChanged() const;
    [[nodiscard]] QList<caldb::RecurrenceRule> chosenRules() const;
    // The end date offered when the user first picks "On Date".
    [[nodiscard]] QDate defaultRepeatEnd() const;
    [[nodiscard]] QList<caldb::Alarm> chosenAlarms() const;
    void allDayToggled(bool allDay);
    void startEdited(const QDateTime &wall);

    void save();
    void saveWithSpan(caldb::Span span);
    void deleteEvent();
    void removeWithSpan(caldb::Span span);
    // The event with the form's values; nothing (and the error shown) when a value is not
    // valid.
    [[nodiscard]] std::optional<caldb::Event> editedEvent();
    void applyTimes(caldb::Event &edited) const;
    [[nodiscard]] std::optional<QTimeZone> chosenZone() const;
    void finish(EditAction action);
    // What the form shows, to tell whether the user changed it since it was filled.
    [[nodiscard]] QVariantList formValues() const;

    caldb::EventStore &m_store;
    caldb::Event m_event;
    EditAction m_action = EditAction::Canceled;
    bool m_writable = false;
    // The wall-clock values the time fields were filled with, so an untouched field keeps the
    // event's exact instant.
    QVariantList m_filledForm;
    QDateTime m_initialStartWall;
    QDateTime m_initialEndWall;
    QDateTime m_shownStartWall; // the start before the current edit, to carry the end along
    QByteArray m_initialZoneId; // the zone the times were first shown in; "" for floating

    QLineEdit *m_title = nullptr;
    QLineEdit *m_location = nullptr;
    QCheckBox *m_allDay = nullptr;
    QDateTimeEdit *m_start = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QLabel *m_zoneLabel = nullptr;
    QComboBox *m_zone = nullptr;
    QFormLayout *m_form = nullptr;
    QComboBox *m_repeat = nullptr;
    QLabel *m_repeatRule = nullptr;
    QLabel *m_repeatEndLabel = nullptr;
    QWidget *m_repeatEndRow = nullptr;
    QComboBox *m_repeatEnd = nullptr;
    QDateEdit *m_repeatEndDate = nullptr;
    QSpinBox *m_repeatCount = nullptr;
    // How the repeat fields were filled, to tell whether the user changed them.
    int m_initialRepeat = 0;
    int m_initialRepeatEnd = 0;
    QDate m_initialRepeatEndDate;
    int m_initialRepeatCount = 0;
    QComboBox *m_calendar = nullptr;
    QLabel *m_calendarNote = nullptr;
    QLineEdit *m_url = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QComboBox *m_alerts[2] = {nullptr, nullptr};
    QLabel *m_alertNote = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
};

} // namespace ekui
