#include "DetailFixture.h"
#include "EventKitPresenter.h"
#include "EventKitUI/EventEditDialog.h"
#include "EventKitUI/EventViewDialog.h"
#include "EventLoops.h"
#include "NewEventSheet.h"
#include "ScreenshotPalette.h"
#include "WindowClicks.h"

#include "CalendarDatabase/EventStore.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using detail_fixture::utc;
using testing_support::QuestionAnswer;

namespace {

template <class T> T *named(const QWidget &parent, const QString &name)
{
    return parent.findChild<T *>(name);
}

// The visible question box of that name over `parent`, once it has opened.
QMessageBox *question(const QWidget &parent, const QString &name)
{
    for (QMessageBox *box : parent.findChildren<QMessageBox *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void click(const QWidget &parent, const QString &name)
{
    auto *button = named<QAbstractButton>(parent, name);
    ASSERT_TRUE(button) << name.toStdString();
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void answer(const QWidget &parent, const QString &boxName, const QString &buttonName)
{
    QMessageBox *box = question(parent, boxName);
    ASSERT_TRUE(box) << boxName.toStdString();
    click(*box, buttonName);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void replaceText(QLineEdit &edit, const QString &text)
{
    edit.selectAll();
    QTest::keyClicks(&edit, text);
}

// The lines of an item file, without those every write stamps anew.
QList<QByteArray> lastingLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("DTSTAMP") && !line.startsWith("LAST-MODIFIED"))
            lines.append(line.trimmed());
    }
    return lines;
}

class EventEditorsTest : public detail_fixture::DetailFixture {
protected:
    EventEditorsTest()
        : m_store(makeStore())
    {
        m_window.resize(800, 600);
        m_window.show();
    }

    // The copy titled `title` on calendar `calendarId` that starts on the day of `day`.
    caldb::Event copyOn(const QString &calendarId, const QString &title, const QDateTime &day)
    {
        const QList<caldb::Event> events =
            ek().events(day.addSecs(-12 * 3600), day.addSecs(12 * 3600));
        for (const caldb::Event &event : events) {
            if (event.title() == title && event.calendar()
                && event.calendar()->calendarIdentifier == calendarId)
                return event;
        }
        ADD_FAILURE() << "no " << title.toStdString() << " on " << calendarId.toStdString();
        return {};
    }

    caldb::EventStore &ek() { return m_store->ek(); }
    QByteArray file(const char *path) const { return m_db.read(QString::fromLatin1(path)); }

    std::unique_ptr<CalendarStore> m_store;
    testing_support::ScopedLocale m_locale{"en_US"};
    QWidget m_window;
};

// The editor saves the chosen copy of a mirrored pair, and only it: the start moves the end
// along, the title and place are written, and every other file stays byte for byte.
TEST_F(EventEditorsTest, EditorSavesOnlyTheChosenCopy)
{
    const QByteArray mirror = file("icloud/work/planning.ics");
    const QByteArray local = file("local/cal/planning.ics");
    const QByteArray before = file("google/primary/planning.ics");
    ekui::EventEditDialog editor(ek(), copyOn(u"google/primary"_s, u"Planning"_s, utc(3, 10, 14)),
                                 &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();

    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Planning <b>v2</b>"_s);
    replaceText(*named<QLineEdit>(editor, u"editorLocation"_s), u"Room 5"_s);
    auto *start = named<QDateTimeEdit>(editor, u"editorStart"_s);
    auto *end = named<QDateTimeEdit>(editor, u"editorEnd"_s);
    // 14:00 to 15:00 in UTC, the zone the file writes it in.
    EXPECT_EQ(start->dateTime().time(), QTime(14, 0));
    start->setDateTime(start->dateTime().addSecs(90 * 60));
    EXPECT_EQ(end->dateTime().time(), QTime(16, 30));
    // The file's 15-minute alarm shows as the first alert; a second one is added.
    EXPECT_EQ(named<QComboBox>(editor, u"editorAlert1"_s)->currentText(), u"15 minutes before"_s);
    named<QComboBox>(editor, u"editorAlert2"_s)->setCurrentText(u"1 day before"_s);
    click(editor, u"editorSave"_s);

    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::EditAction>(), ekui::EditAction::Saved);
    EXPECT_FALSE(editor.isVisible());
    const QByteArray after = file("google/primary/planning.ics");
    EXPECT_TRUE(after.contains("SUMMARY:Planning <b>v2</b>"));
    EXPECT_TRUE(after.contains("LOCATION:Room 5"));
    EXPECT_TRUE(after.contains("DTSTART:20260310T153000Z")) << after.constData();
    EXPECT_TRUE(after.contains("DTEND:20260310T163000Z"));
    // What the editor did not touch is still there.
    EXPECT_TRUE(after.contains("ATTENDEE;CN=Big Room;CUTYPE=ROOM;PARTSTAT=ACCEPTED"));
    EXPECT_TRUE(after.contains("TRIGGER:-PT15M"));
    EXPECT_TRUE(after.contains("TRIGGER:-P1D"));
    EXPECT_NE(after, before);
    EXPECT_EQ(file("icloud/work/planning.ics"), mirror);
    EXPECT_EQ(file("local/cal/planning.ics"), local);
}

// Choosing another calendar moves the event: afterwards it is there exactly once, with its
// contents, and gone from where it was.
TEST_F(EventEditorsTest, AnotherCalendarMovesTheEvent)
{
    const QByteArray before = file("icloud/home/lunch.ics");
    ekui::EventEditDialog editor(ek(), copyOn(u"icloud/home"_s, u"Lunch"_s, utc(3, 13, 16)),
                                 &m_window);
    editor.open();
    auto *calendars = named<QComboBox>(editor, u"editorCalendar"_s);
    const int team = calendars->findData(u"google/team"_s, Qt::UserRole);
    ASSERT_GE(team, 0);
    calendars->setCurrentIndex(team);
    click(editor, u"editorSave"_s);
    EXPECT_FALSE(editor.isVisible());

    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"icloud/home/lunch.ics"_s)));
    const QStringList moved = QDir(m_db.path(u"google/team"_s)).entryList({u"lunch*"_s});
    ASSERT_EQ(moved.size(), 1);
    const QByteArray text = m_db.read(u"google/team/"_s + moved.first());
    EXPECT_TRUE(text.contains("SUMMARY:Lunch"));
    ASSERT_TRUE(store_testing::tookInChanges(ek()));
    const QList<caldb::Event> lunches = ek().events(utc(3, 13, 0), utc(3, 14, 0));
    EXPECT_EQ(std::count_if(lunches.cbegin(), lunches.cend(),
                            [](const caldb::Event &event) { return event.title() == u"Lunch"_s; }),
              1);
}

struct TimeFormRow {
    const char *name;
    std::function<void(QDialog &)> change;
    QByteArray writtenStart;
    QByteArray writtenEnd;
};

class EditorTimeFormTest : public EventEditorsTest,
                           public ::testing::WithParamInterface<TimeFormRow> {};

// "Lunch", 12:00 to 13:00 in New York written in UTC (so shown 16:00 to 17:00 UTC), made
// all-day, moved to another zone (keeping its clock times) or made floating.
TEST_P(EditorTimeFormTest, WritesTheChosenForm)
{
    ekui::EventEditDialog editor(ek(), copyOn(u"icloud/home"_s, u"Lunch"_s, utc(3, 13, 16)),
                                 &m_window);
    editor.open();
    GetParam().change(editor);
    click(editor, u"editorSave"_s);
    EXPECT_FALSE(editor.isVisible());
    const QByteArray after = file("icloud/home/lunch.ics");
    EXPECT_TRUE(after.contains(GetParam().writtenStart)) << after.constData();
    EXPECT_TRUE(after.contains(GetParam().writtenEnd)) << after.constData();
}

void chooseZone(QDialog &editor, const QString &zone)
{
    auto *zones = named<QComboBox>(editor, u"editorTimeZone"_s);
    zones->lineEdit()->selectAll();
    QTest::keyClicks(zones->lineEdit(), zone);
    Q_EMIT zones->lineEdit()->editingFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EditorTimeFormTest,
    ::testing::Values(
        TimeFormRow{"AllDay",
                    [](QDialog &editor) {
                        named<QCheckBox>(editor, u"editorAllDay"_s)->click();
                        EXPECT_FALSE(named<QComboBox>(editor, u"editorTimeZone"_s)->isVisible());
                    },
                    "DTSTART;VALUE=DATE:20260313", "DTEND;VALUE=DATE:20260314"},
        TimeFormRow{"AnotherZone", [](QDialog &editor) { chooseZone(editor, u"europe/berlin"_s); },
                    "DTSTART;TZID=Europe/Berlin:20260313T160000",
                    "DTEND;TZID=Europe/Berlin:20260313T170000"},
        TimeFormRow{"Floating", [](QDialog &editor) { chooseZone(editor, u"Floating"_s); },
                    "DTSTART:20260313T160000\r", "DTEND:20260313T170000\r"}),
    [](const ::testing::TestParamInfo<TimeFormRow> &row) { return std::string(row.param.name); });

// Saving without a change leaves the file alone; cancelling reports Canceled once.
TEST_F(EventEditorsTest, UnchangedSaveAndCancelWriteNothing)
{
    const QByteArray before = file("local/cal/planning.ics");
    for (const char *button : {"editorSave", "editorCancel"}) {
        ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Planning"_s, utc(3, 10, 14)),
                                     &m_window);
        QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
        editor.open();
        click(editor, QString::fromLatin1(button));
        editor.close();
        ASSERT_EQ(completed.size(), 1) << button;
        EXPECT_EQ(completed.at(0).at(0).value<ekui::EditAction>(),
                  std::strcmp(button, "editorSave") == 0 ? ekui::EditAction::Saved
                                                         : ekui::EditAction::Canceled);
        EXPECT_EQ(file("local/cal/planning.ics"), before) << button;
    }
}

// Saving one occurrence of a series asks how far the change reaches; backing out writes
// nothing and keeps the editor, "This Event" writes an override of that occurrence.
TEST_F(EventEditorsTest, SavingAnOccurrenceAsksForTheSpan)
{
    const QByteArray before = file("local/cal/standup.ics");
    ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13)),
                                 &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Retro"_s);
    click(editor, u"editorSave"_s);
    EXPECT_TRUE(completed.isEmpty());
    const auto *future = editor.findChild<QPushButton *>(u"spanFutureEvents"_s);
    ASSERT_TRUE(future);
    EXPECT_TRUE(future->isEnabled());
    QMessageBox *box = question(editor, u"spanChoice"_s);
    ASSERT_TRUE(box);
    box->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(file("local/cal/standup.ics"), before);

    click(editor, u"editorSave"_s);
    answer(editor, u"spanChoice"_s, u"spanThisEvent"_s);
    ASSERT_EQ(completed.size(), 1);
    const QByteArray after = file("local/cal/standup.ics");
    EXPECT_TRUE(after.contains("RECURRENCE-ID:20260312T130000Z")) << after.constData();
    EXPECT_TRUE(after.contains("SUMMARY:Retro"));
}

// "Future Events" from a later occurrence splits the series: the old one ends the day before,
// a new one starts there in a new file of the same calendar, and the editor reports the new
// series' event as the one it saved.
TEST_F(EventEditorsTest, SavingForFutureEventsSplitsTheSeries)
{
    const caldb::Event occurrence = copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13));
    ekui::EventEditDialog editor(ek(), occurrence, &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Retro"_s);
    click(editor, u"editorSave"_s);
    answer(editor, u"spanChoice"_s, u"spanFutureEvents"_s);

    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::EditAction>(), ekui::EditAction::Saved);
    const QByteArray old = file("local/cal/standup.ics");
    EXPECT_TRUE(old.contains("RRULE:FREQ=DAILY;COUNT=3")) << old.constData();
    EXPECT_FALSE(old.contains("Retro"));
    // The override of 11 Mar lies before the split and stays.
    EXPECT_TRUE(old.contains("RECURRENCE-ID:20260311T130000Z"));

    const caldb::Event &saved = editor.event();
    EXPECT_NE(saved.eventIdentifier(), occurrence.eventIdentifier());
    EXPECT_EQ(saved.title(), u"Retro"_s);
    EXPECT_EQ(saved.startDate(), utc(3, 12, 13));
    const QStringList files = QDir(m_db.path(u"local/cal"_s)).entryList({u"*.ics"_s});
    ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
    caldb::Event reread = saved;
    ASSERT_TRUE(ek().refresh(reread));
    EXPECT_EQ(reread.title(), u"Retro"_s);
    const caldb::Event later = copyOn(u"local/cal"_s, u"Retro"_s, utc(3, 13, 13));
    EXPECT_EQ(later.eventIdentifier(), saved.eventIdentifier());
}

// A split the database refuses (another program renamed the series meanwhile) keeps the editor
// open with the database's text, their file as they wrote it and no new file.
TEST_F(EventEditorsTest, RefusedSplitKeepsTheEditorOpen)
{
    ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13)),
                                 &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    QByteArray theirs = file("local/cal/standup.ics");
    theirs.replace("SUMMARY:Standup\r\nDTSTART:20260309", "SUMMARY:Daily\r\nDTSTART:20260309");
    ASSERT_NE(theirs, file("local/cal/standup.ics"));
    add("local/cal/standup.ics", theirs);
    const QStringList files = QDir(m_db.path(u"local/cal"_s)).entryList({u"*.ics"_s});

    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Retro"_s);
    click(editor, u"editorSave"_s);
    answer(editor, u"spanChoice"_s, u"spanFutureEvents"_s);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(editor.isVisible());
    const QLabel *error = named<QLabel>(editor, u"editorError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(u"The event was changed elsewhere"_s))
        << error->text().toStdString();
    EXPECT_EQ(file("local/cal/standup.ics"), theirs);
    EXPECT_EQ(QDir(m_db.path(u"local/cal"_s)).entryList({u"*.ics"_s}), files);
}

// Deleting an occurrence asks how far: this one only (an exception date), this and every later
// one (the series ends the day before), or nothing.
TEST_F(EventEditorsTest, DeletingAnOccurrenceTakesTheChosenSpan)
{
    struct Row {
        const char *button;
        const char *expected; // a line the file then has
        bool deleted;
    };
    const Row rows[] = {
        {"spanThisEvent", "EXDATE:20260312T130000Z", true},
        {"spanFutureEvents", "RRULE:FREQ=DAILY;COUNT=3", true},
        {"", "RRULE:FREQ=DAILY;COUNT=5", false},
    };
    const QByteArray original = file("local/cal/standup.ics");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.button);
        add("local/cal/standup.ics", original);
        m_store = makeStore();
        ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13)),
                                     &m_window);
        QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
        editor.open();
        click(editor, u"editorDelete"_s);
        if (row.deleted) {
            answer(editor, u"spanChoice"_s, QString::fromLatin1(row.button));
        } else {
            QMessageBox *box = question(editor, u"spanChoice"_s);
            ASSERT_TRUE(box);
            box->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const QByteArray after = file("local/cal/standup.ics");
        EXPECT_TRUE(after.contains(row.expected)) << after.constData();
        if (!row.deleted) {
            EXPECT_EQ(after, original);
            EXPECT_TRUE(completed.isEmpty());
            continue;
        }
        ASSERT_EQ(completed.size(), 1);
        EXPECT_EQ(completed.at(0).at(0).value<ekui::EditAction>(), ekui::EditAction::Deleted);
        const QList<caldb::Event> left = ek().events(utc(3, 12, 0), utc(3, 14, 0));
        EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                [](const caldb::Event &e) { return e.title() == u"Standup"_s; }),
                  row.button == std::string_view("spanThisEvent") ? 1 : 0);
    }
}

// Deleting one copy of a mirrored pair, after the confirmation, removes that file alone.
TEST_F(EventEditorsTest, DeletingACopyRemovesOnlyItsFile)
{
    const QByteArray mirror = file("icloud/work/planning.ics");
    ekui::EventEditDialog editor(ek(), copyOn(u"google/primary"_s, u"Planning"_s, utc(3, 10, 14)),
                                 &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    click(editor, u"editorDelete"_s);
    EXPECT_TRUE(completed.isEmpty());
    answer(editor, u"deleteConfirmation"_s, u"confirmDelete"_s);

    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::EditAction>(), ekui::EditAction::Deleted);
    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"google/primary/planning.ics"_s)));
    EXPECT_EQ(file("icloud/work/planning.ics"), mirror);
    EXPECT_TRUE(QFileInfo::exists(m_db.path(u"local/cal/planning.ics"_s)));
}

// An event on a read-only calendar can be looked at, not saved or deleted; a line says why.
TEST_F(EventEditorsTest, ReadOnlyCalendarRefusesChanges)
{
    const QByteArray before = file("icloud/work/planning.ics");
    ekui::EventEditDialog editor(ek(), copyOn(u"icloud/work"_s, u"Planning"_s, utc(3, 10, 14)),
                                 &m_window);
    editor.open();
    EXPECT_FALSE(named<QPushButton>(editor, u"editorSave"_s)->isEnabled());
    EXPECT_FALSE(named<QPushButton>(editor, u"editorDelete"_s)->isEnabled());
    const QLabel *note = named<QLabel>(editor, u"editorCalendarNote"_s);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"“Work” is read-only, so this event cannot be changed."_s);
    EXPECT_EQ(named<QComboBox>(editor, u"editorCalendar"_s)->currentText(), u"Work"_s);
    EXPECT_EQ(file("icloud/work/planning.ics"), before);
}

// With no calendar that allows changes, a new event cannot be saved, and the editor says so.
TEST(EventEditorsNoCalendarTest, NewEventWithoutWritableCalendarIsRefused)
{
    const testing_support::ScopedTimeZone zone("America/New_York");
    testing_support::TempDatabase db;
    db.addAccount(u"sub"_s, u"caldav"_s, u"Holidays"_s);
    db.addCalendar(u"sub"_s, u"holidays"_s, u"Holidays"_s);
    db.writeFile(u"sub/holidays/readonly"_s, {});
    caldb::EventStore store(db.root());
    ASSERT_FALSE(store.defaultCalendarForNewEvents());
    caldb::Event event = store.newEvent();
    event.setStartDate(utc(3, 10, 14));
    event.setEndDate(utc(3, 10, 15));
    ekui::EventEditDialog editor(store, event);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.show();
    EXPECT_FALSE(named<QPushButton>(editor, u"editorSave"_s)->isEnabled());
    EXPECT_FALSE(named<QPushButton>(editor, u"editorDelete"_s)->isVisible());
    const QLabel *note = named<QLabel>(editor, u"editorCalendarNote"_s);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"No calendar allows changes, so the event cannot be saved."_s);
    EXPECT_EQ(named<QComboBox>(editor, u"editorCalendar"_s)->currentIndex(), -1);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_TRUE(completed.isEmpty()
                || completed.at(0).at(0).value<ekui::EditAction>() == ekui::EditAction::Canceled);
    EXPECT_EQ(QDir(db.path(u"sub/holidays"_s)).entryList({u"*.ics"_s}, QDir::Files).size(), 0);
}

// A save that the database refuses keeps the editor open with the database's words and
// reports nothing; here another program changed the title meanwhile.
TEST_F(EventEditorsTest, FailedSaveKeepsTheEditorOpen)
{
    ekui::EventEditDialog editor(ek(), copyOn(u"google/primary"_s, u"Planning"_s, utc(3, 10, 14)),
                                 &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    QByteArray elsewhere = file("google/primary/planning.ics");
    elsewhere.replace("SUMMARY:Planning", "SUMMARY:Planning (their title)");
    add("google/primary/planning.ics", elsewhere);

    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Mine"_s);
    click(editor, u"editorSave"_s);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(editor.isVisible());
    const QLabel *error = named<QLabel>(editor, u"editorError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(file("google/primary/planning.ics"), elsewhere);
}

// A new event whose calendar folder is gone: the error shows, nothing is reported.
TEST_F(EventEditorsTest, FailedNewEventKeepsTheEditorOpen)
{
    QDialog *sheet = NewEventSheet::make(*m_store, utc(3, 11, 14), std::nullopt, &m_window);
    ASSERT_TRUE(sheet);
    const std::unique_ptr<QDialog> owner(sheet);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    const QString folder = ek().defaultCalendarForNewEvents()->folderPath;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    click(*sheet, u"editorSave"_s);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(named<QLabel>(*sheet, u"editorError"_s)->isVisible());
}

// The question the editor waits on before it throws changes away.
const QString kDiscardQuestion = u"discardChanges"_s;

// The ways to close the editor without saving, each as the user does it.
struct CloseRow {
    const char *name;
    std::function<void(QDialog &)> close;
};

const CloseRow kCloseRows[] = {
    {"Escape",
     [](QDialog &editor) {
         ASSERT_EQ(QGuiApplication::focusWindow(), editor.windowHandle());
         QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
     }},
    {"Cancel",
     [](QDialog &editor) {
         const auto *cancel = named<QPushButton>(editor, u"editorCancel"_s);
         QTest::mouseClick(editor.windowHandle(), Qt::LeftButton, {},
                           cancel->mapTo(&editor, cancel->rect().center()));
     }},
    {"WindowClose", [](QDialog &editor) { editor.windowHandle()->close(); }},
};

class EditorDiscardTest : public EventEditorsTest, public ::testing::WithParamInterface<CloseRow> {
protected:
    // The new-event editor, open and active over the window, typing into its title.
    QDialog &openNewEvent()
    {
        m_editor.reset(NewEventSheet::make(*m_store, utc(3, 11, 14), std::nullopt, &m_window));
        m_editor->open();
        m_editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_editor.get()));
        EXPECT_EQ(QApplication::focusWidget(), named<QLineEdit>(*m_editor, u"editorTitle"_s));
        return *m_editor;
    }

    std::unique_ptr<QDialog> m_editor;
};

// Typed text is not thrown away unasked: "Keep Editing" keeps the editor and the text,
// "Discard" closes it as a cancel, writing nothing.
TEST_P(EditorDiscardTest, AsksBeforeThrowingChangesAway)
{
    const QDir folder(ek().defaultCalendarForNewEvents()->folderPath);
    const QStringList files = folder.entryList({u"*.ics"_s}, QDir::Files);
    QDialog &editor = openNewEvent();
    QSignalSpy finished(&editor, &QDialog::finished);
    QTest::keyClicks(QApplication::focusWidget(), u"Lunch"_s);

    {
        QuestionAnswer keep(kDiscardQuestion, u"keepEditing"_s);
        GetParam().close(editor);
        EXPECT_EQ(keep.asked(), 1);
        EXPECT_EQ(keep.text(), u"Discard Changes?"_s);
    }
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(named<QLineEdit>(editor, u"editorTitle"_s)->text(), u"Lunch"_s);

    // What a window manager does once the question is gone.
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    {
        QuestionAnswer discard(kDiscardQuestion, u"discard"_s);
        GetParam().close(editor);
        EXPECT_EQ(discard.asked(), 1);
    }
    EXPECT_FALSE(editor.isVisible());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_EQ(folder.entryList({u"*.ics"_s}, QDir::Files), files);
}

// Without a change (or with one taken back) the editor closes at once.
TEST_P(EditorDiscardTest, ClosesAtOnceWithoutChanges)
{
    const std::function<void(QDialog &)> leaveAlone = [](QDialog &) {};
    const std::function<void(QDialog &)> takeBack = [](QDialog &editor) {
        QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        auto *alert = named<QComboBox>(editor, u"editorAlert1"_s);
        alert->setCurrentIndex(3);
        alert->setCurrentIndex(0);
    };
    for (const auto &edit : {leaveAlone, takeBack}) {
        QDialog &editor = openNewEvent();
        edit(editor);
        QuestionAnswer discard(kDiscardQuestion, u"discard"_s);
        GetParam().close(editor);
        EXPECT_EQ(discard.asked(), 0);
        EXPECT_FALSE(editor.isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EditorDiscardTest, ::testing::ValuesIn(kCloseRows),
                         [](const ::testing::TestParamInfo<CloseRow> &row) {
                             return std::string(row.param.name);
                         });

struct NewEventRow {
    const char *name;
    QDateTime start;
    std::optional<QDateTime> end;
    QByteArray writtenStart;
    QByteArray writtenEnd;
};

class NewEventSheetTest : public EventEditorsTest,
                          public ::testing::WithParamInterface<NewEventRow> {};

// The new-event editor saves into the calendar for new events, from the dragged range or for
// an hour, and closes itself.
TEST_P(NewEventSheetTest, SavesIntoTheDefaultCalendar)
{
    const NewEventRow &row = GetParam();
    const caldb::CalendarPtr calendar = ek().defaultCalendarForNewEvents();
    ASSERT_TRUE(calendar);
    const QDir folder(calendar->folderPath);
    const QStringList before = folder.entryList({u"*.ics"_s}, QDir::Files);
    QDialog *sheet = NewEventSheet::make(*m_store, row.start, row.end, &m_window);
    ASSERT_TRUE(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDialog> alive(sheet);
    sheet->open();
    EXPECT_EQ(named<QComboBox>(*sheet, u"editorCalendar"_s)->currentText(), calendar->title);
    QTest::keyClicks(named<QLineEdit>(*sheet, u"editorTitle"_s), u"Dentist"_s);
    click(*sheet, u"editorSave"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);

    QStringList added = folder.entryList({u"*.ics"_s}, QDir::Files);
    for (const QString &name : before)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    QFile saved(folder.filePath(added.first()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("SUMMARY:Dentist"));
    EXPECT_TRUE(text.contains(row.writtenStart)) << text.constData();
    EXPECT_TRUE(text.contains(row.writtenEnd)) << text.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, NewEventSheetTest,
    ::testing::Values(NewEventRow{"DraggedRange", utc(3, 11, 14), utc(3, 11, 16, 30),
                                  "DTSTART;TZID=America/New_York:20260311T100000",
                                  "DTEND;TZID=America/New_York:20260311T123000"},
                      NewEventRow{"NoEndLastsAnHour", utc(3, 11, 14), std::nullopt,
                                  "DTSTART;TZID=America/New_York:20260311T100000",
                                  "DTEND;TZID=America/New_York:20260311T110000"}),
    [](const ::testing::TestParamInfo<NewEventRow> &row) { return std::string(row.param.name); });

// Accepting an invitation writes the user's PARTSTAT into that copy's file and changes
// nothing else there or in the other copy.
TEST_F(EventEditorsTest, ViewerReplyWritesOnlyTheUsersReply)
{
    const QByteArray before = file("google/team/review.ics");
    const QByteArray other = file("icloud/home/review.ics");
    ekui::EventViewDialog viewer(ek(), copyOn(u"google/team"_s, u"Review"_s, utc(3, 12, 18)),
                                 &m_window);
    QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
    viewer.open();
    EXPECT_TRUE(named<QPushButton>(viewer, u"viewerMaybe"_s)->isChecked());
    click(viewer, u"viewerAccept"_s);

    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::ViewAction>(), ekui::ViewAction::Responded);
    const QByteArray after = file("google/team/review.ics");
    QList<QByteArray> expected = lastingLines(before);
    const qsizetype mine = expected.indexOf("ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com");
    ASSERT_GE(mine, 0);
    expected[mine] = "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com";
    EXPECT_EQ(lastingLines(after), expected) << after.constData();
    EXPECT_EQ(file("icloud/home/review.ics"), other);
}

// A reply to an occurrence of a repeating invitation for all future events sets the user's
// reply on the series and on the overrides from that occurrence on; earlier ones keep theirs.
TEST_F(EventEditorsTest, ViewerReplyForFutureEventsReachesTheLaterOccurrences)
{
    const QByteArray invite = "ORGANIZER:mailto:boss@example.com\n"
                              "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\n";
    add("local/cal/sync.ics",
        testing_support::calendarText(
            "BEGIN:VEVENT\nUID:sync\nSUMMARY:Sync\nDTSTART:20260309T150000Z\n"
            "DTEND:20260309T153000Z\nRRULE:FREQ=DAILY;COUNT=5\n"
            + invite
            + "END:VEVENT\n"
              "BEGIN:VEVENT\nUID:sync\nSUMMARY:Sync\nRECURRENCE-ID:20260310T150000Z\n"
              "DTSTART:20260310T160000Z\nDTEND:20260310T163000Z\n"
            + invite
            + "END:VEVENT\n"
              "BEGIN:VEVENT\nUID:sync\nSUMMARY:Sync\nRECURRENCE-ID:20260312T150000Z\n"
              "DTSTART:20260312T160000Z\nDTEND:20260312T163000Z\n"
            + invite + "END:VEVENT"));
    m_store = makeStore();
    ekui::EventViewDialog viewer(ek(), copyOn(u"local/cal"_s, u"Sync"_s, utc(3, 11, 15)),
                                 &m_window);
    QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
    viewer.open();
    click(viewer, u"viewerAccept"_s);
    EXPECT_TRUE(completed.isEmpty());
    answer(viewer, u"spanChoice"_s, u"spanFutureEvents"_s);

    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::ViewAction>(), ekui::ViewAction::Responded);
    const QByteArray after = file("local/cal/sync.ics");
    QList<QByteArray> statuses; // by component, in file order
    for (const QByteArray &line : after.split('\n')) {
        if (line.contains("mailto:me@example.com") && line.startsWith("ATTENDEE"))
            statuses.append(line.trimmed());
    }
    const QByteArray accepted = "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com";
    const QByteArray pending = "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com";
    EXPECT_EQ(statuses, (QList<QByteArray>{accepted, pending, accepted})) << after.constData();
    EXPECT_EQ(after.count("RRULE:FREQ=DAILY;COUNT=5"), 1);
}

// The series of an invitation someone else organizes is theirs: the editor and the viewer
// offer changes and deletes of this occurrence only, and say why, so no second series under a
// UID the organizer never learns shows the organizer's next update twice.
TEST_F(EventEditorsTest, AnInvitationsSeriesIsChangedAndDeletedOnlyOneOccurrenceAtATime)
{
    const auto invitation = [](const QByteArray &extra) {
        return testing_support::calendarText(
            "BEGIN:VEVENT\nUID:sync\nSUMMARY:Sync\nDTSTART:20260309T150000Z\n"
            "DTEND:20260309T153000Z\nRRULE:FREQ=DAILY;COUNT=5\n"
            "ORGANIZER:mailto:boss@example.com\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com\n"
            + extra + "END:VEVENT");
    };
    add("local/cal/sync.ics", invitation({}));
    m_store = makeStore();
    const auto pressInSpanChoice = [](const QWidget &dialog, const QString &note) {
        QMessageBox *box = question(dialog, u"spanChoice"_s);
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->findChild<QPushButton *>(u"spanFutureEvents"_s));
        EXPECT_EQ(box->informativeText(), note);
        auto *thisEvent = box->findChild<QPushButton *>(u"spanThisEvent"_s);
        ASSERT_TRUE(thisEvent && testing_support::takesPressAtCentre(*thisEvent));
        testing_support::clickAt(*thisEvent);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    {
        ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Sync"_s, utc(3, 11, 15)),
                                     &m_window);
        QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
        editor.open();
        // A new rule could only reach from this occurrence on.
        named<QComboBox>(editor, u"editorRepeat"_s)->setCurrentIndex(2);
        testing_support::clickAt(*named<QPushButton>(editor, u"editorSave"_s));
        EXPECT_FALSE(question(editor, u"spanChoice"_s));
        EXPECT_TRUE(completed.isEmpty());
        const QLabel *error = named<QLabel>(editor, u"editorError"_s);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), u"Only the organizer can change future events."_s);
        EXPECT_EQ(file("local/cal/sync.ics"), invitation({}));
    }
    {
        ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Sync"_s, utc(3, 11, 15)),
                                     &m_window);
        QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
        editor.open();
        replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Sync, mine"_s);
        testing_support::clickAt(*named<QPushButton>(editor, u"editorSave"_s));
        pressInSpanChoice(editor, u"Only the organizer can change future events."_s);
        ASSERT_EQ(completed.size(), 1);
    }
    QByteArray after = file("local/cal/sync.ics");
    EXPECT_TRUE(after.contains("RECURRENCE-ID:20260311T150000Z")) << after.constData();
    EXPECT_EQ(after.count("RRULE:FREQ=DAILY;COUNT=5"), 1);

    {
        ekui::EventViewDialog viewer(ek(), copyOn(u"local/cal"_s, u"Sync"_s, utc(3, 12, 15)),
                                     &m_window);
        QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
        viewer.open();
        testing_support::clickAt(*named<QPushButton>(viewer, u"viewerDelete"_s));
        pressInSpanChoice(viewer, u"Only the organizer can delete future events."_s);
        ASSERT_EQ(completed.size(), 1);
        EXPECT_EQ(completed.at(0).at(0).value<ekui::ViewAction>(), ekui::ViewAction::Deleted);
    }
    after = file("local/cal/sync.ics");
    EXPECT_TRUE(after.contains("EXDATE:20260312T150000Z")) << after.constData();
    EXPECT_EQ(QDir(m_db.path(u"local/cal"_s)).entryList({u"sync*.ics"_s}).size(), 1);

    // The organizer's next update, the whole rule again, shows each occurrence once.
    add("local/cal/sync.ics", invitation("SEQUENCE:1\n"));
    m_store = makeStore();
    QList<QDateTime> starts;
    for (const caldb::Event &event : ek().events(utc(3, 8, 0), utc(3, 15, 0))) {
        if (event.calendarItemExternalIdentifier() == u"sync"_s)
            starts.append(event.startDate());
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (QList<QDateTime>{utc(3, 9, 15), utc(3, 10, 15), utc(3, 11, 15),
                                        utc(3, 12, 15), utc(3, 13, 15)}));
}

// A reply the database refuses (the user was taken off the invitation meanwhile) keeps the
// viewer open with the error.
TEST_F(EventEditorsTest, FailedReplyKeepsTheViewerOpen)
{
    ekui::EventViewDialog viewer(ek(), copyOn(u"google/team"_s, u"Review"_s, utc(3, 12, 18)),
                                 &m_window);
    QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
    viewer.open();
    QByteArray elsewhere = file("google/team/review.ics");
    elsewhere.replace("ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com\r\n", "");
    add("google/team/review.ics", elsewhere);

    click(viewer, u"viewerDecline"_s);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(named<QLabel>(viewer, u"viewerError"_s)->isVisible());
    EXPECT_FALSE(named<QPushButton>(viewer, u"viewerDecline"_s)->isChecked());
    EXPECT_EQ(file("google/team/review.ics"), elsewhere);
}

// The event's texts are shown as they are, never as markup.
TEST_F(EventEditorsTest, EventTextsArePlainText)
{
    add("local/cal/markup.ics",
        testing_support::calendarText(
            "BEGIN:VEVENT\nUID:markup\nSUMMARY:<b>Bold</b> & <i>co</i>\nLOCATION:<a href=x>y</a>\n"
            "DESCRIPTION:<img src=x>\nURL:https://example.com/?a=<b>\n"
            "ORGANIZER;CN=<u>Boss</u>:mailto:boss@example.com\n"
            "ATTENDEE;CN=<s>Me</s>;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\n"
            "DTSTART:20260313T200000Z\nDTEND:20260313T210000Z\nEND:VEVENT"));
    ASSERT_TRUE(store_testing::tookInChanges(ek()));
    const caldb::Event event = copyOn(u"local/cal"_s, u"<b>Bold</b> & <i>co</i>"_s, utc(3, 13, 20));
    ekui::EventViewDialog viewer(ek(), event, &m_window);
    ekui::EventEditDialog editor(ek(), event, &m_window);
    for (const QDialog *dialog :
         {static_cast<QDialog *>(&viewer), static_cast<QDialog *>(&editor)}) {
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        int count = 0;
        for (const QLabel *label : labels) {
            if (label->objectName().startsWith(u"viewer"_s)
                || label->objectName().startsWith(u"editor"_s)) {
                ++count;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
        EXPECT_GT(count, 0);
    }
    EXPECT_EQ(named<QLabel>(viewer, u"viewerTitle"_s)->text(), u"<b>Bold</b> & <i>co</i>"_s);
    EXPECT_EQ(named<QLabel>(viewer, u"viewerNotes"_s)->text(), u"<img src=x>"_s);
}

// Two dialogs presented one over the other each report their own outcome, once; the second
// is presented over the first, and a closed dialog is never presented over.
TEST_F(EventEditorsTest, PresenterGivesEachDialogItsOwnOutcome)
{
    EventKitPresenter presenter(&m_window);
    std::vector<ekui::EditAction> edits;
    std::vector<ekui::ViewAction> views;
    QPointer<QDialog> editor =
        presenter.edit(copyOn(u"local/cal"_s, u"Planning"_s, utc(3, 10, 14)), ek(),
                       [&](ekui::EditAction action) { edits.push_back(action); });
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), &m_window);
    EXPECT_EQ(EventKitPresenter::presentationHost(&m_window), editor.data());

    QPointer<QDialog> viewer =
        presenter.show(copyOn(u"icloud/home"_s, u"Lunch"_s, utc(3, 13, 16)), ek(),
                       [&](ekui::ViewAction action) { views.push_back(action); });
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->parentWidget(), editor.data());
    EXPECT_EQ(viewer->windowModality(), Qt::WindowModal);

    click(*viewer, u"viewerDone"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(viewer);
    EXPECT_EQ(views, std::vector<ekui::ViewAction>{ekui::ViewAction::Done});
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(EventKitPresenter::presentationHost(&m_window), editor.data());

    // Closing the window of the editor counts as cancelling it.
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);
    EXPECT_EQ(edits, std::vector<ekui::EditAction>{ekui::EditAction::Canceled});
    EXPECT_EQ(views.size(), 1u);
    EXPECT_EQ(EventKitPresenter::presentationHost(&m_window), &m_window);
}

// A presenter whose window is gone presents nothing and never calls back.
TEST_F(EventEditorsTest, PresenterWithoutAWindowShowsNothing)
{
    auto window = std::make_unique<QWidget>();
    EventKitPresenter presenter(window.get());
    window.reset();
    bool called = false;
    EXPECT_FALSE(presenter.edit(copyOn(u"local/cal"_s, u"Planning"_s, utc(3, 10, 14)), ek(),
                                [&](ekui::EditAction) { called = true; }));
    EXPECT_FALSE(called);
}

// The viewer's Edit opens the editor over it; a deletion there is the viewer's outcome.
TEST_F(EventEditorsTest, DeletionInTheViewersEditorIsTheViewersOutcome)
{
    ekui::EventViewDialog viewer(ek(), copyOn(u"icloud/home"_s, u"Lunch"_s, utc(3, 13, 16)),
                                 &m_window);
    QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
    viewer.open();
    click(viewer, u"viewerEdit"_s);
    auto *editor = named<ekui::EventEditDialog>(viewer, u"eventEditor"_s);
    ASSERT_TRUE(editor);
    click(*editor, u"editorDelete"_s);
    answer(*editor, u"deleteConfirmation"_s, u"confirmDelete"_s);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<ekui::ViewAction>(), ekui::ViewAction::Deleted);
    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"icloud/home/lunch.ics"_s)));
}

// The editor and the viewer, light and dark. Set QUILLMERE_SCREENSHOT_DIR to keep them.
TEST_F(EventEditorsTest, ScreenshotsLightAndDark)
{
    const caldb::Event planning = copyOn(u"google/primary"_s, u"Planning"_s, utc(3, 10, 14));
    for (const bool dark : {false, true}) {
        ekui::EventEditDialog editor(ek(), planning, &m_window);
        ekui::EventViewDialog viewer(ek(), planning, &m_window);
        for (QDialog *dialog : {static_cast<QDialog *>(&editor), static_cast<QDialog *>(&viewer)}) {
            dialog->setPalette(testing_support::screenshotPalette(dark));
            dialog->show();
            dialog->adjustSize();
            QCoreApplication::processEvents();
            const QImage image = dialog->grab().toImage();
            ASSERT_FALSE(image.isNull());
            const QString name = (dialog == &editor ? u"event-editor-"_s : u"event-viewer-"_s)
                                 + (dark ? u"dark.png"_s : u"light.png"_s);
            EXPECT_TRUE(testing_support::saveScreenshot(image, name));
        }
    }
}

// The question of how far a change reaches, light and dark: both choices can be taken.
TEST_F(EventEditorsTest, SpanQuestionScreenshotsLightAndDark)
{
    const caldb::Event standup = copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13));
    for (const bool dark : {false, true}) {
        ekui::EventEditDialog editor(ek(), standup, &m_window);
        editor.setPalette(testing_support::screenshotPalette(dark));
        editor.open();
        replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Retro"_s);
        click(editor, u"editorSave"_s);
        QMessageBox *box = question(editor, u"spanChoice"_s);
        ASSERT_TRUE(box);
        box->setPalette(testing_support::screenshotPalette(dark));
        QCoreApplication::processEvents();
        for (const QString &name : {u"spanThisEvent"_s, u"spanFutureEvents"_s})
            EXPECT_TRUE(named<QPushButton>(*box, name)->isEnabled()) << name.toStdString();
        EXPECT_TRUE(testing_support::saveScreenshot(box->grab().toImage(),
                                                    dark ? u"span-question-dark.png"_s
                                                         : u"span-question-light.png"_s));
        box->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Tab walks the editor's fields as they stand on screen, top to bottom, then its buttons; the
// time-zone box is named by its label.
TEST_F(EventEditorsTest, TabFollowsTheEditorsForm)
{
    ekui::EventEditDialog editor(ek(), copyOn(u"google/primary"_s, u"Planning"_s, utc(3, 10, 14)),
                                 &m_window);
    editor.open();
    const QStringList onScreen{u"editorTitle"_s,  u"editorLocation"_s, u"editorAllDay"_s,
                               u"editorStart"_s,  u"editorEnd"_s,      u"editorTimeZone"_s,
                               u"editorRepeat"_s, u"editorCalendar"_s, u"editorAlert1"_s,
                               u"editorAlert2"_s, u"editorUrl"_s,      u"editorNotes"_s,
                               u"editorDelete"_s, u"editorCancel"_s,   u"editorSave"_s};
    QStringList chain;
    for (QWidget *widget = editor.nextInFocusChain(); widget != &editor;
         widget = widget->nextInFocusChain()) {
        if (onScreen.contains(widget->objectName()))
            chain.append(widget->objectName());
    }
    EXPECT_EQ(chain, onScreen);

    // The time-zone box is labelled by "Time zone:" (a combo box's name is its text here;
    // screen readers take the label from the relation).
    QAccessibleInterface *zone =
        QAccessible::queryAccessibleInterface(named<QComboBox>(editor, u"editorTimeZone"_s));
    ASSERT_TRUE(zone);
    QStringList labels;
    for (const auto &[label, relation] : zone->relations(QAccessible::Label))
        labels.append(label->text(QAccessible::Name));
    EXPECT_EQ(labels, QStringList{u"Time zone:"_s});
}

// Times read in hours and minutes, even in a locale whose own short time has seconds. An
// event written in UTC, as a "Z" time or under TZID=UTC, is edited in UTC, and saving it
// unchanged leaves its file alone.
TEST_F(EventEditorsTest, TimesWithoutSecondsAndUtcEventsEditedInUtc)
{
    const testing_support::ScopedLocale plain("C");
    add("local/cal/zoned.ics",
        testing_support::calendarText("BEGIN:VEVENT\nUID:zoned\nSUMMARY:Zoned\n"
                                      "DTSTART;TZID=UTC:20260313T200000\n"
                                      "DTEND;TZID=UTC:20260313T210000\nEND:VEVENT"));
    ASSERT_TRUE(store_testing::tookInChanges(ek()));
    struct Case {
        const char *calendar;
        const char *title;
        QDateTime start;
        const char *file;
        const char *startText;
    };
    for (const Case &row :
         {Case{"icloud/home", "Lunch", utc(3, 13, 16), "icloud/home/lunch.ics", " 16:00"},
          Case{"local/cal", "Zoned", utc(3, 13, 20), "local/cal/zoned.ics", " 20:00"}}) {
        const caldb::Event event =
            copyOn(QString::fromLatin1(row.calendar), QString::fromLatin1(row.title), row.start);
        const QByteArray before = file(row.file);
        ekui::EventEditDialog editor(ek(), event, &m_window);
        editor.open();
        EXPECT_EQ(named<QComboBox>(editor, u"editorTimeZone"_s)->currentText(), u"UTC"_s)
            << row.title;
        const auto *start = named<QDateTimeEdit>(editor, u"editorStart"_s);
        EXPECT_FALSE(start->displayFormat().contains(u's')) << start->displayFormat().toStdString();
        EXPECT_TRUE(start->text().endsWith(QString::fromLatin1(row.startText)))
            << start->text().toStdString();
        click(editor, u"editorSave"_s);
        EXPECT_EQ(file(row.file), before) << row.title;

        ekui::EventViewDialog viewer(ek(), event, &m_window);
        const QString when = named<QLabel>(viewer, u"viewerWhen"_s)->text();
        EXPECT_FALSE(when.contains(u":00:00"_s)) << when.toStdString();
        EXPECT_TRUE(when.contains(u":00"_s)) << when.toStdString();
    }
}

// An invitation on an account without the user's addresses: the viewer's reply buttons are
// off, and a note names the file to fill in.
TEST_F(EventEditorsTest, ViewerRepliesNeedTheUsersAddresses)
{
    addInvitationWithoutTheUsersAddresses();
    ASSERT_TRUE(store_testing::tookInChanges(ek()));
    ekui::EventViewDialog viewer(ek(), copyOn(u"fastmail/cal"_s, u"Board"_s, utc(3, 13, 20)),
                                 &m_window);
    viewer.open();
    for (const char *name : {"viewerAccept", "viewerMaybe", "viewerDecline"}) {
        const auto *button = named<QPushButton>(viewer, QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
    }
    const auto *note = named<QLabel>(viewer, u"viewerReplyNote"_s);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), u"To reply, list your addresses in "_s
                                + m_db.path(u"fastmail/.addresses"_s) + u", one per line."_s);
    // Screen readers hear each button as off, and why.
    for (const char *name : {"viewerAccept", "viewerMaybe", "viewerDecline"}) {
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(
            named<QPushButton>(viewer, QString::fromLatin1(name)));
        ASSERT_TRUE(button) << name;
        EXPECT_TRUE(button->state().disabled) << name;
        EXPECT_FALSE(button->text(QAccessible::Name).isEmpty()) << name;
        EXPECT_EQ(button->text(QAccessible::Description), note->text()) << name;
    }
    EXPECT_TRUE(
        testing_support::saveScreenshot(viewer.grab().toImage(), u"viewer-no-addresses.png"_s));
}

// A repeating invitation whose attendee line for the user holds a parameter that cannot be
// read: the store would refuse any reply, so the viewer's reply buttons are off before the
// click and say why; a press on one asks nothing and writes nothing.
TEST_F(EventEditorsTest, ViewerRepliesTheStoreWouldRefuseAreOff)
{
    add("local/cal/sync.ics",
        testing_support::calendarText(
            "BEGIN:VEVENT\nUID:sync\nSUMMARY:Sync\nDTSTART:20260309T150000Z\n"
            "DTEND:20260309T153000Z\nRRULE:FREQ=DAILY;COUNT=5\n"
            "ORGANIZER:mailto:boss@example.com\n"
            "ATTENDEE;VALUE=URI;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT"));
    ASSERT_TRUE(store_testing::tookInChanges(ek()));
    const QByteArray before = file("local/cal/sync.ics");
    ekui::EventViewDialog viewer(ek(), copyOn(u"local/cal"_s, u"Sync"_s, utc(3, 11, 15)),
                                 &m_window);
    QSignalSpy completed(&viewer, &ekui::EventViewDialog::completed);
    viewer.open();
    const auto *note = named<QLabel>(viewer, u"viewerReplyNote"_s);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"Your reply cannot be saved, because it would rewrite a line of the "
                            u"file \u201C"_s
                                + m_db.path(u"local/cal/sync.ics"_s)
                                + u"\u201D that cannot be read."_s);
    for (const char *name : {"viewerAccept", "viewerMaybe", "viewerDecline"}) {
        const auto *button = named<QPushButton>(viewer, QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
        EXPECT_EQ(button->toolTip(), note->text()) << name;
    }
    testing_support::clickAt(*named<QPushButton>(viewer, u"viewerAccept"_s));
    EXPECT_FALSE(viewer.findChild<QMessageBox *>());
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_FALSE(named<QLabel>(viewer, u"viewerError"_s)->isVisible());
    EXPECT_EQ(file("local/cal/sync.ics"), before);
    EXPECT_TRUE(
        testing_support::saveScreenshot(viewer.grab().toImage(), u"viewer-reply-refused.png"_s));
}

// --- Repeat ------------------------------------------------------------------------------------

class EditorRepeatTest : public EventEditorsTest {
protected:
    EditorRepeatTest() { useDetailRuleSentence(); }

    // An event on local/cal that starts on Monday 16 Mar 2026 at 14:00 UTC, with `lines` after
    // its DTEND.
    caldb::Event addSeries(const char *lines)
    {
        add("local/cal/series.ics",
            testing_support::calendarText(QByteArray("BEGIN:VEVENT\nUID:series\nSUMMARY:Series\n"
                                                     "DTSTART:20260316T140000Z\n"
                                                     "DTEND:20260316T150000Z\n")
                                          + lines + "END:VEVENT"));
        EXPECT_TRUE(store_testing::tookInChanges(ek()));
        return copyOn(u"local/cal"_s, u"Series"_s, utc(3, 16, 14));
    }
};

struct RepeatRow {
    const char *name;
    const char *lines;    // after DTEND
    const char *repeat;   // the Repeat row's text
    const char *end;      // the End Repeat row's text; "" when the row is hidden
    const char *endValue; // the end date (M/d/yyyy) or count shown, when there is one
    const char *rule;     // the words beneath a Custom rule
};

const RepeatRow kRepeatRows[] = {
    {"Never", "", "Never", "", "", ""},
    {"Daily", "RRULE:FREQ=DAILY;COUNT=5\n", "Every Day", "After", "5 times", ""},
    {"EveryTwoWeeks", "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20260430T035959Z\n", "Every 2 Weeks",
     "On Date", "4/29/2026", ""},
    {"Monthly", "RRULE:FREQ=MONTHLY\n", "Every Month", "Never", "", ""},
    {"Yearly", "RRULE:FREQ=YEARLY;UNTIL=20300316T140000Z\n", "Every Year", "On Date", "3/16/2030",
     ""},
    {"Weekdays", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\n", "Custom…", "", "",
     "Every week on Monday and Wednesday"},
    {"EveryThreeDays", "RRULE:FREQ=DAILY;INTERVAL=3\n", "Custom…", "", "", "Every 3 days"},
    {"LastFriday", "RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;COUNT=4\n", "Custom…", "", "",
     "Every month on the last Friday, 4 times"},
    {"DatesOnly", "RDATE:20260318T140000Z,20260320T140000Z\n", "Custom…", "", "",
     "Repeats on a schedule of its own."},
    {"Hourly", "RRULE:FREQ=HOURLY;COUNT=3\n", "Custom…", "", "",
     "Repeats on a schedule of its own."},
    {"DailyAndDates", "RRULE:FREQ=DAILY;COUNT=5\nRDATE:20260325T140000Z\n", "Custom…", "", "",
     "Every day, 5 times; and on dates or times of its own"},
    {"DailyAtTwoTimes", "RRULE:FREQ=DAILY;BYHOUR=14,18\n", "Custom…", "", "",
     "Every day; and on dates or times of its own"},
    {"TwoRules", "RRULE:FREQ=WEEKLY\nRRULE:FREQ=MONTHLY\n", "Custom…", "", "",
     "Every week; Every month"},
};

class EditorRepeatRowTest : public EditorRepeatTest,
                            public ::testing::WithParamInterface<RepeatRow> {};

// The Repeat rows show each kind of rule: the plain ones with their end, the others as
// "Custom…" with their sentence beneath and no end of their own to pick.
TEST_P(EditorRepeatRowTest, ShowsTheRule)
{
    const RepeatRow &row = GetParam();
    ekui::EventEditDialog editor(ek(), addSeries(row.lines), &m_window);
    editor.open();
    EXPECT_EQ(named<QComboBox>(editor, u"editorRepeat"_s)->currentText(),
              QString::fromUtf8(row.repeat));
    const QLabel *rule = named<QLabel>(editor, u"editorRepeatRule"_s);
    EXPECT_EQ(rule->isVisible(), *row.rule != '\0');
    if (rule->isVisible()) {
        EXPECT_EQ(rule->text(), QString::fromUtf8(row.rule));
    }
    const auto *end = named<QComboBox>(editor, u"editorRepeatEnd"_s);
    EXPECT_EQ(end->isVisible(), *row.end != '\0');
    if (!end->isVisible())
        return;
    EXPECT_EQ(end->currentText(), QString::fromUtf8(row.end));
    const auto *date = named<QDateEdit>(editor, u"editorRepeatEndDate"_s);
    const auto *count = named<QSpinBox>(editor, u"editorRepeatCount"_s);
    const QString shown = date->isVisible()    ? date->date().toString(u"M/d/yyyy"_s)
                          : count->isVisible() ? count->text()
                                               : QString();
    EXPECT_EQ(shown, QString::fromUtf8(row.endValue));
}

INSTANTIATE_TEST_SUITE_P(Rules, EditorRepeatRowTest, ::testing::ValuesIn(kRepeatRows),
                         [](const ::testing::TestParamInfo<RepeatRow> &row) {
                             return std::string(row.param.name);
                         });

// A new event repeats as chosen, ending after a number of times or on a day that the picker
// does not let fall before the start; the end row shows only while the event repeats.
TEST_F(EditorRepeatTest, ANewEventRepeats)
{
    for (const bool onDate : {false, true}) {
        QDialog *sheet = NewEventSheet::make(*m_store, utc(3, 16, 14), std::nullopt, &m_window);
        ASSERT_TRUE(sheet);
        const std::unique_ptr<QDialog> owner(sheet);
        sheet->open();
        const QString title = onDate ? u"Gym until April"_s : u"Gym three times"_s;
        replaceText(*named<QLineEdit>(*sheet, u"editorTitle"_s), title);
        auto *end = named<QComboBox>(*sheet, u"editorRepeatEnd"_s);
        EXPECT_FALSE(end->isVisible());
        named<QComboBox>(*sheet, u"editorRepeat"_s)->setCurrentIndex(2); // Every Week
        EXPECT_TRUE(end->isVisible());
        auto *date = named<QDateEdit>(*sheet, u"editorRepeatEndDate"_s);
        if (onDate) {
            end->setCurrentIndex(1);
            EXPECT_TRUE(date->isVisible());
            date->setDate(QDate(2026, 3, 1));
            EXPECT_EQ(date->date(), QDate(2026, 3, 16)); // not before the start
            date->setDate(QDate(2026, 4, 6));
        } else {
            end->setCurrentIndex(2);
            EXPECT_FALSE(date->isVisible());
            auto *count = named<QSpinBox>(*sheet, u"editorRepeatCount"_s);
            EXPECT_EQ(count->minimum(), 1);
            count->setValue(3);
        }
        QSignalSpy finished(sheet, &QDialog::finished);
        click(*sheet, u"editorSave"_s);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(question(*sheet, u"spanChoice"_s));

        ASSERT_TRUE(store_testing::tookInChanges(ek()));
        QStringList starts;
        for (const caldb::Event &event : ek().events(utc(3, 1, 0), utc(6, 1, 0))) {
            if (event.title() == title)
                starts.append(event.startDate().toString(Qt::ISODate));
        }
        EXPECT_EQ(starts, (QStringList{u"2026-03-16T14:00:00Z"_s, u"2026-03-23T14:00:00Z"_s,
                                       u"2026-03-30T14:00:00Z"_s, u"2026-04-06T14:00:00Z"_s}
                               .mid(0, onDate ? 4 : 3)))
            << (onDate ? "on a date" : "after 3 times");
    }
}

// A Custom rule stays while another field changes: the span question offers both choices and
// the rule's line keeps its bytes.
TEST_F(EditorRepeatTest, ACustomRuleIsKept)
{
    const char *custom = "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=3;WKST=SU\n";
    ekui::EventEditDialog editor(ek(), addSeries(custom), &m_window);
    editor.open();
    replaceText(*named<QLineEdit>(editor, u"editorTitle"_s), u"Series renamed"_s);
    click(editor, u"editorSave"_s);
    QMessageBox *box = question(editor, u"spanChoice"_s);
    ASSERT_TRUE(box);
    EXPECT_TRUE(named<QPushButton>(*box, u"spanThisEvent"_s));
    answer(editor, u"spanChoice"_s, u"spanFutureEvents"_s);
    const QByteArray after = file("local/cal/series.ics");
    EXPECT_TRUE(after.contains("SUMMARY:Series renamed")) << after.constData();
    EXPECT_TRUE(after.contains(QByteArray(custom).replace("\n", "\r\n"))) << after.constData();
}

// A new rule on a series is saved only for this and the future occurrences: the question
// leaves out "This Event Only". From a later occurrence the series splits; "Never" from the
// first one leaves a single event.
TEST_F(EditorRepeatTest, ANewRuleReachesTheFutureOccurrencesOnly)
{
    const caldb::Event later = copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 12, 13));
    ekui::EventEditDialog editor(ek(), later, &m_window);
    QSignalSpy completed(&editor, &ekui::EventEditDialog::completed);
    editor.open();
    named<QComboBox>(editor, u"editorRepeat"_s)->setCurrentIndex(2); // Every Week
    EXPECT_EQ(named<QComboBox>(editor, u"editorRepeatEnd"_s)->currentText(), u"After"_s);
    click(editor, u"editorSave"_s);
    QMessageBox *box = question(editor, u"spanChoice"_s);
    ASSERT_TRUE(box);
    EXPECT_FALSE(named<QPushButton>(*box, u"spanThisEvent"_s));
    EXPECT_TRUE(named<QPushButton>(*box, u"spanFutureEvents"_s)->isDefault());
    answer(editor, u"spanChoice"_s, u"spanFutureEvents"_s);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_TRUE(file("local/cal/standup.ics").contains("RRULE:FREQ=DAILY;COUNT=3"));
    const caldb::Event &saved = editor.event();
    ASSERT_NE(saved.eventIdentifier(), later.eventIdentifier());
    const QString newFile = saved.eventIdentifier().section(u'/', 2);
    EXPECT_TRUE(
        file(("local/cal/" + newFile).toUtf8().constData()).contains("RRULE:FREQ=WEEKLY;COUNT=5"));

    ekui::EventEditDialog first(ek(), copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 9, 13)),
                                &m_window);
    first.open();
    named<QComboBox>(first, u"editorRepeat"_s)->setCurrentIndex(0); // Never
    EXPECT_FALSE(named<QComboBox>(first, u"editorRepeatEnd"_s)->isVisible());
    click(first, u"editorSave"_s);
    answer(first, u"spanChoice"_s, u"spanFutureEvents"_s);
    const QByteArray single = file("local/cal/standup.ics");
    EXPECT_FALSE(single.contains("RRULE")) << single.constData();
    EXPECT_EQ(single.count("BEGIN:VEVENT"), 1);
    EXPECT_FALSE(first.event().isSeries());
}

// Tab reaches the end of a series after its Repeat row, and a screen reader hears a name for
// each of the rows' controls.
TEST_F(EditorRepeatTest, RepeatRowsFollowTheFormForKeysAndScreenReaders)
{
    ekui::EventEditDialog editor(ek(), copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 9, 13)),
                                 &m_window);
    editor.open();
    const QStringList onScreen{u"editorTimeZone"_s, u"editorRepeat"_s, u"editorRepeatEnd"_s,
                               u"editorRepeatCount"_s, u"editorCalendar"_s};
    QStringList chain;
    for (QWidget *widget = editor.nextInFocusChain(); widget != &editor;
         widget = widget->nextInFocusChain()) {
        if (onScreen.contains(widget->objectName()) && widget->isVisible())
            chain.append(widget->objectName());
    }
    EXPECT_EQ(chain, onScreen);
    named<QComboBox>(editor, u"editorRepeatEnd"_s)->setCurrentIndex(1);
    // A combo box is named by its label (its own name is the chosen text).
    const auto labelOf = [&](const QString &name) {
        for (const QLabel *label : editor.findChildren<QLabel *>()) {
            if (label->buddy() && label->buddy()->objectName() == name)
                return label->text();
        }
        return QString();
    };
    EXPECT_EQ(labelOf(u"editorRepeat"_s), u"Repeat:"_s);
    EXPECT_EQ(labelOf(u"editorRepeatEnd"_s), u"End repeat:"_s);
    for (const auto &[name, expected] : {std::pair{u"editorRepeatEndDate"_s, u"End repeat on"_s},
                                         std::pair{u"editorRepeatCount"_s, u"Number of times"_s}}) {
        QAccessibleInterface *face =
            QAccessible::queryAccessibleInterface(named<QWidget>(editor, name));
        ASSERT_TRUE(face) << name.toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), expected) << name.toStdString();
    }
}

// The Repeat rows, light and dark: a plain rule with its end, and a Custom one. Set
// QUILLMERE_SCREENSHOT_DIR to keep them.
TEST_F(EditorRepeatTest, ScreenshotsLightAndDark)
{
    const caldb::Event custom = addSeries("RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;COUNT=4\n");
    const caldb::Event standup = copyOn(u"local/cal"_s, u"Standup"_s, utc(3, 9, 13));
    for (const bool dark : {false, true}) {
        for (const bool isCustom : {false, true}) {
            ekui::EventEditDialog editor(ek(), isCustom ? custom : standup, &m_window);
            editor.setPalette(testing_support::screenshotPalette(dark));
            editor.show();
            if (!isCustom) {
                // The end on a date, as the picker shows it.
                named<QComboBox>(editor, u"editorRepeatEnd"_s)->setCurrentIndex(1);
            }
            editor.adjustSize();
            QCoreApplication::processEvents();
            const QString name = (isCustom ? u"event-editor-custom-"_s : u"event-editor-repeat-"_s)
                                 + (dark ? u"dark.png"_s : u"light.png"_s);
            EXPECT_TRUE(testing_support::saveScreenshot(editor.grab().toImage(), name));
        }
    }
}

} // namespace
