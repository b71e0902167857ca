// The detail sheet over the fixture database (DetailFixture.h): its states, its bar, replies
// and edits handed to a recording stand-in for the editor and viewer, how it follows the
// database, and sharing the event's file.

#include "EventDetailSheet.h"
#include "DetailFixture.h"
#include "EventDetailList.h"
#include "EventDetailModel.h"
#include "ScreenshotPalette.h"
#include "ShareFolder.h"
#include "WindowClicks.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <libical/ical.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using detail_fixture::utc;

namespace {

// What the stand-in editor and viewer were asked to show, with their callbacks.
struct Presented {
    QString kind; // "edit" or "show"
    caldb::Event event;
    EventDetailSheet::EditDone editDone;
    EventDetailSheet::ViewDone viewDone;
};

class EventDetailSheetTest : public detail_fixture::DetailFixture {
protected:
    EventDetailSheetTest()
    {
        m_store = makeStore();
        QFile::setPermissions(m_shareRoot.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner);
    }

    [[nodiscard]] CalEvent event(const QDateTime &instant, const QString &title) const
    {
        const std::optional<CalEvent> found = shown(*m_store, instant, title);
        EXPECT_TRUE(found) << qPrintable(title);
        return found.value_or(CalEvent{});
    }

    // A sheet of `shown` with the stand-ins; displayed (and so loaded) unless told not to.
    std::unique_ptr<EventDetailSheet> open(const CalEvent &shown, bool display = true)
    {
        EventDetailSheet::Services services;
        services.edit = [this](const caldb::Event &target, caldb::EventStore &,
                               EventDetailSheet::EditDone done) {
            m_presented.append({u"edit"_s, target, std::move(done), {}});
            return nullptr;
        };
        services.show = [this](const caldb::Event &target, caldb::EventStore &,
                               EventDetailSheet::ViewDone done) {
            m_presented.append({u"show"_s, target, {}, std::move(done)});
            return nullptr;
        };
        services.chooseSaveFile = [this](QWidget *, const QString &fileName) {
            m_suggestedName = fileName;
            return m_savePath;
        };
        services.openFile = [this](const QUrl &url) { m_openedFiles.append(url); };
        services.googleOpener =
            GoogleCalendarLink::Opener{[](const QUrl &) { return false; },
                                       [this](const QUrl &url) { m_openedLinks.append(url); }};
        services.shareFolder = &m_share;
        return makeSheet(shown, services, display);
    }

    // A displayed sheet of `shown` with the desktop's own viewer and editor.
    std::unique_ptr<EventDetailSheet> openWithTheRealDialogs(const CalEvent &shown)
    {
        EventDetailSheet::Services services;
        services.shareFolder = &m_share;
        return makeSheet(shown, services, true);
    }

    std::unique_ptr<EventDetailSheet>
    makeSheet(const CalEvent &shown, const EventDetailSheet::Services &services, bool display)
    {
        auto made = std::make_unique<EventDetailSheet>(*m_store, shown, nullptr, services);
        if (display) {
            made->show();
            QCoreApplication::processEvents();
        }
        return made;
    }

    // Takes in the database's change as the application does.
    void changed()
    {
        ASSERT_TRUE(store_testing::tookInChanges(m_store->ek()));
        m_store->invalidate();
    }

    // Deletes a copy through the database, as the editor does, and reports it deleted.
    void deleteInEditor(const Presented &presented)
    {
        QString error;
        ASSERT_TRUE(m_store->ek().remove(presented.event, caldb::Span::ThisEvent, &error))
            << qPrintable(error);
        changed();
        presented.editDone(ekui::EditAction::Deleted);
    }

    static QWidget *page(const EventDetailSheet &sheet)
    {
        return sheet.findChild<QStackedWidget *>()->currentWidget();
    }

    static bool visible(const EventDetailSheet &sheet, const QString &name)
    {
        const auto *widget = sheet.findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(&sheet);
    }

    static QAction *action(const EventDetailSheet &sheet, const QString &name)
    {
        return sheet.findChild<QAction *>(name);
    }

    static QStringList copyIDs(const EventDetailSheet &sheet)
    {
        QStringList result;
        for (const caldb::Event &copy : sheet.model().copies())
            result.append(copy.eventIdentifier());
        return result;
    }

    std::unique_ptr<CalendarStore> m_store;
    QTemporaryDir m_shareRoot;
    ShareFolder m_share{m_shareRoot.filePath(u"share"_s)};
    QList<Presented> m_presented;
    QString m_savePath;
    QString m_suggestedName;
    QList<QUrl> m_openedFiles;
    QList<QUrl> m_openedLinks;
};

TEST_F(EventDetailSheetTest, EmptyUntilLoadedThenTheListWithItsBar)
{
    const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s), false);
    EXPECT_EQ(page(*sheet)->objectName(), u"detailEmpty"_s);
    EXPECT_FALSE(sheet->model().isLoaded());
    EXPECT_TRUE(sheet->findChild<QToolButton *>(u"detailClose"_s));
    EXPECT_FALSE(visible(*sheet, u"detailShare"_s));
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"detailEdit"_s));

    sheet->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page(*sheet)->objectName(), u"detailList"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Lunch"_s);
    EXPECT_TRUE(visible(*sheet, u"detailClose"_s));
    EXPECT_TRUE(visible(*sheet, u"detailShare"_s));
    EXPECT_TRUE(visible(*sheet, u"detailEdit"_s));
    EXPECT_GE(sheet->width(), 400);
    EXPECT_GE(sheet->height(), 600);

    // Shown again (after a dialog on top closed), it does not load again.
    QSignalSpy loads(&sheet->model(), &EventDetailModel::copiesChanged);
    sheet->hide();
    sheet->show();
    EXPECT_EQ(loads.size(), 0);
}

TEST_F(EventDetailSheetTest, AnEventNoLongerFoundIsNotAvailableWithCloseOnly)
{
    const CalEvent lunch = event(utc(3, 13, 16), u"Lunch"_s);
    ASSERT_TRUE(QFile::remove(m_db.path(u"icloud/home/lunch.ics"_s)));
    changed();
    const auto sheet = open(lunch);
    EXPECT_EQ(page(*sheet)->objectName(), u"detailUnavailable"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailUnavailableTitle"_s)->text(),
              u"Event Not Available"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailUnavailableDescription"_s)->text(),
              u"\u201CLunch\u201D may have been deleted or moved."_s);
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"detailUnavailableSymbol"_s)->pixmap().isNull());
    EXPECT_TRUE(visible(*sheet, u"detailClose"_s));
    EXPECT_FALSE(visible(*sheet, u"detailShare"_s));
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"detailEdit"_s));
    if (const char *folder = std::getenv("QUILLMERE_SCREENSHOT_DIR")) {
        sheet->setPalette(testing_support::screenshotPalette(true));
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet->grab().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(u"detail-sheet-unavailable.png"_s)));
    }
}

TEST_F(EventDetailSheetTest, CloseAndEscapeDismiss)
{
    for (const bool escape : {false, true}) {
        const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s));
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            testing_support::clickAt(*sheet->findChild<QToolButton *>(u"detailClose"_s));
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(sheet->isVisible());
    }
}

// No editable calendar: no Edit. One: a button editing that copy. Two or more: a menu "Edit
// the copy on" naming each calendar with its account.
TEST_F(EventDetailSheetTest, EditIsAbsentAButtonOrAMenuOfTheEditableCalendars)
{
    add("icloud/work/solo.ics",
        store_testing::item("solo", "Solo", "20260311T160000Z", "20260311T170000Z"));
    changed();
    const auto solo = open(event(utc(3, 11, 16), u"Solo"_s));
    ASSERT_TRUE(solo->model().info());
    EXPECT_FALSE(solo->findChild<QWidget *>(u"detailEdit"_s));

    const auto lunch = open(event(utc(3, 13, 16), u"Lunch"_s));
    auto *button = lunch->findChild<QToolButton *>(u"detailEdit"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"Edit"_s);
    EXPECT_FALSE(button->menu());
    button->click();
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_EQ(m_presented[0].kind, u"edit"_s);
    EXPECT_EQ(m_presented[0].event.eventIdentifier(), u"icloud/home/lunch.ics"_s);

    // Planning: the local calendar, and the iCloud/Google mirror pair, edited through its
    // writable Google copy.
    m_presented.clear();
    const auto planning = open(event(utc(3, 10, 14), u"Planning"_s));
    button = planning->findChild<QToolButton *>(u"detailEdit"_s);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->menu());
    const QList<QAction *> actions = button->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[0]->text(), u"Edit the copy on"_s);
    EXPECT_EQ(actions[1]->text(), u"Calendar\nOn This Computer"_s);
    EXPECT_EQ(actions[2]->text(), u"me@example.com\nGoogle"_s);
    // The second line is drawn as such.
    auto *choice = static_cast<QWidgetAction *>(actions[1])->defaultWidget();
    EXPECT_EQ(choice->findChild<QLabel *>(u"editChoiceAccount"_s)->text(), u"On This Computer"_s);
    actions[1]->trigger();
    // The keyboard reaches the second choice too.
    QMenu *menu = button->menu();
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QCoreApplication::processEvents();
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(m_presented.size(), 2);
    EXPECT_EQ(m_presented[0].event.eventIdentifier(), u"local/cal/planning.ics"_s);
    EXPECT_EQ(m_presented[1].event.eventIdentifier(), u"google/primary/planning.ics"_s);
}

TEST_F(EventDetailSheetTest, ReplyShowsTheMatchingOccurrenceAndIgnoresStaleIndices)
{
    const auto standup = open(event(utc(3, 12, 13), u"Standup"_s));
    ASSERT_EQ(standup->model().copies().size(), 1);
    standup->reply(1);
    standup->edit(-1);
    EXPECT_TRUE(m_presented.isEmpty());
    standup->reply(0);
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_EQ(m_presented[0].kind, u"show"_s);
    // The 12 March occurrence, not the series' first.
    EXPECT_EQ(m_presented[0].event.startDate(), utc(3, 12, 13));

    // The invitation's button in the list asks for its own copy.
    m_presented.clear();
    const auto planning = open(event(utc(3, 10, 14), u"Planning"_s));
    planning->findChild<QPushButton *>(u"detailReply"_s)->click();
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_EQ(m_presented[0].kind, u"show"_s);
    EXPECT_EQ(m_presented[0].event.eventIdentifier(),
              planning->model()
                  .copies()[planning->model().info()->invitations[0].copy]
                  .eventIdentifier());

    // Answering without deleting refreshes and keeps the sheet, focused on that copy.
    QSignalSpy finished(planning.get(), &QDialog::finished);
    m_presented[0].viewDone(ekui::ViewAction::Responded);
    EXPECT_EQ(planning->model().focusID(), m_presented[0].event.eventIdentifier());
    EXPECT_EQ(finished.size(), 0);
    EXPECT_FALSE(planning->deletedHere());
}

TEST_F(EventDetailSheetTest, DeletingOneOfTwoCopiesKeepsTheSheetDeletingTheLastClosesIt)
{
    const auto sheet = open(event(utc(3, 12, 18), u"Review"_s));
    ASSERT_EQ(copyIDs(*sheet),
              QStringList({u"icloud/home/review.ics"_s, u"google/team/review.ics"_s}));
    QSignalSpy finished(sheet.get(), &QDialog::finished);

    sheet->edit(0);
    ASSERT_EQ(m_presented.size(), 1);
    deleteInEditor(m_presented[0]);
    EXPECT_TRUE(sheet->deletedHere());
    EXPECT_EQ(copyIDs(*sheet), QStringList{u"google/team/review.ics"_s});
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(page(*sheet)->objectName(), u"detailList"_s);

    sheet->edit(0);
    ASSERT_EQ(m_presented.size(), 2);
    deleteInEditor(m_presented[1]);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(EventDetailSheetTest, ADatabaseChangeRemovingTheEventLeavesTheSheetOpen)
{
    const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s));
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    ASSERT_TRUE(QFile::remove(m_db.path(u"icloud/home/lunch.ics"_s)));
    changed();
    EXPECT_TRUE(sheet->model().copies().isEmpty());
    EXPECT_EQ(page(*sheet)->objectName(), u"detailUnavailable"_s);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(visible(*sheet, u"detailShare"_s));
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"detailEdit"_s));

    // A cancelled editor on a vanished copy does not count as a deletion either.
    const auto other = open(event(utc(3, 10, 14), u"Planning"_s));
    other->edit(other->model().info()->editableCopies.first());
    ASSERT_EQ(m_presented.size(), 1);
    m_presented[0].editDone(ekui::EditAction::Canceled);
    EXPECT_TRUE(other->isVisible());
}

TEST_F(EventDetailSheetTest, FollowsAnEditOnDiskAfterTheFirstDisplay)
{
    const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s));
    QSignalSpy revisions(m_store.get(), &CalendarStore::revisionChanged);
    m_db.writeFile(
        u"icloud/home/lunch.ics"_s,
        store_testing::item("lunch", "Team lunch", "20260313T160000Z", "20260313T170000Z"));
    ASSERT_TRUE(revisions.wait(5000));
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Team lunch"_s);

    // Not yet shown: the change waits for the load.
    const auto hidden = open(event(utc(3, 10, 14), u"Planning"_s), false);
    changed();
    EXPECT_FALSE(hidden->model().isLoaded());
}

TEST_F(EventDetailSheetTest, OpensTheGoogleCalendarPageOfItsCopies)
{
    const auto sheet = open(event(utc(3, 10, 14), u"Planning"_s));
    sheet->findChild<QPushButton *>(u"detailOpenInGoogle"_s)->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_openedLinks.size(), 1);
    EXPECT_EQ(m_openedLinks[0].host(), u"calendar.google.com"_s);
    EXPECT_EQ(m_openedLinks[0].path(), u"/calendar/event"_s);

    // No Google copy: nothing opens.
    const auto lunch = open(event(utc(3, 13, 16), u"Lunch"_s));
    lunch->openInGoogle();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_openedLinks.size(), 1);
}

TEST_F(EventDetailSheetTest, SaveAsWritesAFileThatReadsBackCopyFillsTheClipboard)
{
    const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s));
    ASSERT_TRUE(sheet->model().shareFile());
    QTemporaryDir target;
    m_savePath = target.filePath(u"saved.ics"_s);
    QFile existing(m_savePath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    action(*sheet, u"detailShareSaveAs"_s)->trigger();
    EXPECT_EQ(m_suggestedName, u"Lunch.ics"_s);
    QFile saved(m_savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    icalcomponent *calendar = icalparser_parse_string(text.constData());
    ASSERT_TRUE(calendar);
    icalcomponent *vevent = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(vevent);
    EXPECT_STREQ(icalcomponent_get_summary(vevent), "Lunch");
    icalcomponent_free(calendar);

    // A save cancelled in the dialog writes nothing; one that cannot be written says so.
    m_savePath.clear();
    action(*sheet, u"detailShareSaveAs"_s)->trigger();
    EXPECT_FALSE(sheet->saveShareFile(target.filePath(u"missing/folder/x.ics"_s)));

    action(*sheet, u"detailShareCopy"_s)->trigger();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(*sheet->model().shareFile())});
    EXPECT_EQ(copied->data(u"text/calendar"_s), text);
    EXPECT_EQ(copied->text().toUtf8(), text);

    // A drag carries the file and its data, not the text.
    const std::unique_ptr<QMimeData> dragged(sheet->shareMimeData());
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(dragged->hasUrls());
    EXPECT_EQ(dragged->data(u"text/calendar"_s), text);
    EXPECT_FALSE(dragged->formats().contains(u"text/plain"_s));

    action(*sheet, u"detailShareOpen"_s)->trigger();
    EXPECT_EQ(m_openedFiles, QList<QUrl>{QUrl::fromLocalFile(*sheet->model().shareFile())});
}

// The Google copy of "Planning" lists a room besides six invitees: the header counts the
// people (rooms are not invited people), while the fold counts every attendee row it hides.
TEST_F(EventDetailSheetTest, PeopleHeaderAndFoldCountTheSameAttendees)
{
    const auto sheet = open(event(utc(3, 10, 14), u"Planning"_s));
    const EventDetailInfo &info = *sheet->model().info();
    ASSERT_EQ(info.attendees.size(), 7);
    EXPECT_TRUE(info.attendees.last().isRoom);
    // The organizer is listed once, above the attendees, and in neither count.
    for (const EventDetailInfo::Person &person : info.attendees)
        EXPECT_NE(person.name, u"Boss"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailPeopleHeader"_s)->text(),
              u"6 invitees \u00b7 1 yes, 1 maybe, 1 no, 2 awaiting"_s);
    auto *toggle = sheet->findChild<QPushButton *>(u"detailShowAllPeople"_s);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), u"Show all 7 invitees"_s);
    toggle->click();
    EXPECT_EQ(sheet->findChild<QListView *>(u"detailPeople"_s)->model()->rowCount(), 1 + 7);
}

// Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(EventDetailSheetTest, PlanningLightAndDark)
{
    const auto sheet = open(event(utc(3, 10, 14), u"Planning"_s));
    for (const bool dark : {false, true}) {
        sheet->setPalette(testing_support::screenshotPalette(dark, QColor(0xf2, 0xf2, 0xf7)));
        QCoreApplication::processEvents();
        // The list draws in the sheet's colours, which it only inherits.
        const QColor header = sheet->findChild<QLabel *>(u"detailPeopleHeader"_s)
                                  ->palette()
                                  .color(QPalette::WindowText);
        EXPECT_EQ(header.lightnessF() > 0.5, dark);
        const QImage image = sheet->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(testing_support::saveScreenshot(image, dark ? u"detail-sheet-dark.png"_s
                                                                : u"detail-sheet-light.png"_s));
    }

    // Scrolled past the header, the title moves into the bar.
    EXPECT_TRUE(sheet->barTitle().isEmpty());
    auto *list = sheet->findChild<EventDetailList *>();
    list->verticalScrollBar()->setValue(200);
    EXPECT_EQ(sheet->barTitle(), u"Planning"_s);
    EXPECT_EQ(sheet->windowTitle(), u"Planning"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailBarTitle"_s)->text(), u"Planning"_s);
    EXPECT_TRUE(
        testing_support::saveScreenshot(sheet->grab().toImage(), u"detail-sheet-scrolled.png"_s));
}

// The colour of the first fully opaque pixel of a glyph; 0 when there is none.
QRgb solidColor(const QPixmap &glyph)
{
    const QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixel(x, y);
        }
    }
    return 0;
}

// A long title in the bar is cut short and stays centred between Close on one side and
// Share and Edit on the other, in either palette.
TEST_F(EventDetailSheetTest, ALongBarTitleGivesWayToTheButtons)
{
    const QString title =
        u"Offsite: quarterly planning, reviews and the retro of the platform team"_s;
    add("icloud/home/offsite.ics",
        testing_support::calendarText("BEGIN:VEVENT\nUID:offsite\nSUMMARY:" + title.toUtf8()
                                      + "\nDTSTART:20260313T090000Z\nDTEND:20260313T170000Z\n"
                                        "DESCRIPTION:"
                                      + QByteArray("Agenda\\n").repeated(40) + "\nEND:VEVENT"));
    changed();
    const auto sheet = open(event(utc(3, 13, 9), title));
    sheet->resize(360, 480);
    sheet->findChild<EventDetailList *>()->verticalScrollBar()->setValue(200);
    ASSERT_EQ(sheet->barTitle(), title);
    for (const bool dark : {false, true}) {
        sheet->setPalette(testing_support::screenshotPalette(dark, QColor(0xf2, 0xf2, 0xf7)));
        QCoreApplication::processEvents();
        const auto *label = sheet->findChild<QLabel *>(u"detailBarTitle"_s);
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().endsWith(u'\u2026')) << qPrintable(label->text());
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  sheet->palette().color(QPalette::WindowText));
        // Where the text is drawn, in the sheet's coordinates.
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(textWidth, label->contentsRect().width());
        const int centre = label->mapTo(sheet.get(), label->rect().center()).x();
        const auto *close = sheet->findChild<QToolButton *>(u"detailClose"_s);
        const auto *share = sheet->findChild<QToolButton *>(u"detailShare"_s);
        const auto *edit = sheet->findChild<QToolButton *>(u"detailEdit"_s);
        ASSERT_TRUE(close && share && edit && share->isVisible());
        // The glyphs are drawn again in the palette's text colour.
        for (const QToolButton *button : {close, share, edit}) {
            EXPECT_EQ(solidColor(button->icon().pixmap(button->iconSize())),
                      sheet->palette().color(QPalette::WindowText).rgb())
                << button->objectName().toStdString();
        }
        EXPECT_NEAR(centre, sheet->width() / 2, 1);
        EXPECT_GT(centre - textWidth / 2, close->mapTo(sheet.get(), close->rect().topRight()).x());
        EXPECT_LT(centre + textWidth / 2, share->mapTo(sheet.get(), QPoint(0, 0)).x());
        EXPECT_TRUE(testing_support::saveScreenshot(sheet->grab().toImage(),
                                                    dark ? u"detail-sheet-long-title-dark.png"_s
                                                         : u"detail-sheet-long-title-light.png"_s));
    }
}

// The sheet with the real viewer and editor: a reply writes the user's answer into the
// chosen copy's file alone and the sheet shows it; deleting the last copy closes the sheet.
TEST_F(EventDetailSheetTest, RepliesAndDeletesThroughTheViewerAndEditor)
{
    const auto sheet = openWithTheRealDialogs(event(utc(3, 10, 14), u"Planning"_s));
    ASSERT_TRUE(sheet->model().info());
    const EventDetailInfo::Invitation invitation = sheet->model().info()->invitations.at(0);
    const QString replied = sheet->model().copies().at(invitation.copy).eventIdentifier();
    const auto read = [this](const QString &file) {
        QFile item(m_db.root() + u'/' + file);
        return item.open(QIODevice::ReadOnly) ? item.readAll() : QByteArray();
    };
    QMap<QString, QByteArray> before;
    for (const QString &copy : {u"icloud/work/planning.ics"_s, u"google/primary/planning.ics"_s,
                                u"local/cal/planning.ics"_s}) {
        before.insert(copy, read(copy));
    }

    sheet->findChild<QPushButton *>(u"detailReply"_s)->click();
    auto *viewer = sheet->findChild<QDialog *>(u"eventViewer"_s);
    ASSERT_TRUE(viewer);
    viewer->findChild<QPushButton *>(u"viewerAccept"_s)->click();
    QCoreApplication::processEvents();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QByteArray now = read(it.key());
        if (it.key() != replied) {
            EXPECT_EQ(now, it.value()) << qPrintable(it.key());
            continue;
        }
        EXPECT_TRUE(now.contains("PARTSTAT=ACCEPTED")) << now.constData();
        // The rest of the event reads back as before.
        caldb::Event copy = *m_store->ek().event(replied);
        EXPECT_EQ(copy.title(), u"Planning"_s);
        EXPECT_EQ(copy.attendees().size(),
                  sheet->model().copies().at(invitation.copy).attendees().size());
    }
    EXPECT_EQ(sheet->model().focusID(), replied);
    EXPECT_EQ(sheet->model().info()->invitations.at(0).reply, Reply::accepted);
    EXPECT_TRUE(sheet->isVisible());

    // The local copy is the only one left after the two mirrored copies go; deleting it in the
    // editor closes the sheet.
    for (const QString &copy : {u"icloud/work/planning.ics"_s, u"google/primary/planning.ics"_s})
        ASSERT_TRUE(QFile::remove(m_db.root() + u'/' + copy));
    changed();
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet->model().copies().size(), 1);
    EXPECT_TRUE(sheet->isVisible());
    sheet->findChild<QToolButton *>(u"detailEdit"_s)->click();
    auto *editor = sheet->findChild<QDialog *>(u"eventEditor"_s);
    ASSERT_TRUE(editor);
    editor->findChild<QPushButton *>(u"editorDelete"_s)->click();
    QCoreApplication::processEvents();
    auto *confirm = editor->findChild<QWidget *>(u"deleteConfirmation"_s);
    ASSERT_TRUE(confirm);
    confirm->findChild<QPushButton *>(u"confirmDelete"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(m_db.root() + u"/local/cal/planning.ics"_s));
    EXPECT_TRUE(sheet->model().copies().isEmpty());
    EXPECT_FALSE(sheet->isVisible());
}

// A series on both calendars of a mirror pair. The second copy is edited for one occurrence
// in the real editor: the file gets an override, and the sheet shows that copy's new title,
// while the pair stays one event.
TEST_F(EventDetailSheetTest, AnOccurrenceRetitledOnTheSecondCopyShowsItsNewTitle)
{
    const QByteArray pickup = testing_support::calendarText(
        "BEGIN:VEVENT\nUID:pickup\nSUMMARY:School pickup\nDTSTART:20260309T190000Z\n"
        "DTEND:20260309T193000Z\nRRULE:FREQ=DAILY;COUNT=5\nEND:VEVENT");
    add("icloud/home/pickup.ics", pickup);
    add("google/team/pickup.ics", pickup);
    changed();
    const auto sheet = openWithTheRealDialogs(event(utc(3, 10, 19), u"School pickup"_s));
    ASSERT_EQ(sheet->model().copies().size(), 2);
    const QString second = sheet->model().copies().at(1).eventIdentifier();

    sheet->edit(1);
    auto *editor = sheet->findChild<QDialog *>(u"eventEditor"_s);
    ASSERT_TRUE(editor);
    editor->findChild<QLineEdit *>(u"editorTitle"_s)->setText(u"Pickup by Grandma"_s);
    editor->findChild<QPushButton *>(u"editorSave"_s)->click();
    QCoreApplication::processEvents();
    auto *span = editor->findChild<QWidget *>(u"spanChoice"_s);
    ASSERT_TRUE(span);
    span->findChild<QPushButton *>(u"spanThisEvent"_s)->click();
    QCoreApplication::processEvents();

    QFile file(m_db.path(second));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("RECURRENCE-ID"));
    EXPECT_EQ(sheet->model().focusID(), second);
    ASSERT_EQ(sheet->model().copies().size(), 2);
    EXPECT_EQ(sheet->model().copies().first().eventIdentifier(), second);
    EXPECT_TRUE(sheet->model().copies().first().isDetached());
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Pickup by Grandma"_s);
    // The database's own news of the write changes nothing of that.
    changed();
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Pickup by Grandma"_s);
}

// Saving an occurrence for all future events in the real editor splits the series: the sheet
// follows the new series' event that the editor reports, before and after the database's news,
// whether the editor was opened from the sheet or from the viewer.
class SheetFollowsSplitTest : public EventDetailSheetTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(SheetFollowsSplitTest, TheSheetFollowsTheSeriesSplitOffInTheEditor)
{
    const bool throughViewer = GetParam();
    const auto sheet = openWithTheRealDialogs(event(utc(3, 12, 13), u"Standup"_s));
    ASSERT_EQ(sheet->model().copies().size(), 1);
    const QString old = sheet->model().copies().first().eventIdentifier();

    QWidget *editorParent = sheet.get();
    if (throughViewer) {
        sheet->reply(0);
        auto *viewer = sheet->findChild<QDialog *>(u"eventViewer"_s);
        ASSERT_TRUE(viewer);
        viewer->findChild<QPushButton *>(u"viewerEdit"_s)->click();
        editorParent = viewer;
    } else {
        sheet->edit(0);
    }
    auto *editor = editorParent->findChild<QDialog *>(u"eventEditor"_s);
    ASSERT_TRUE(editor);
    editor->findChild<QLineEdit *>(u"editorTitle"_s)->setText(u"Retro"_s);
    editor->findChild<QPushButton *>(u"editorSave"_s)->click();
    QCoreApplication::processEvents();
    auto *span = editor->findChild<QWidget *>(u"spanChoice"_s);
    ASSERT_TRUE(span);
    span->findChild<QPushButton *>(u"spanFutureEvents"_s)->click();
    QCoreApplication::processEvents();

    ASSERT_EQ(sheet->model().copies().size(), 1);
    const caldb::Event &shownNow = sheet->model().copies().first();
    EXPECT_NE(shownNow.eventIdentifier(), old);
    EXPECT_EQ(sheet->model().focusID(), shownNow.eventIdentifier());
    EXPECT_EQ(shownNow.startDate(), utc(3, 12, 13));
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Retro"_s);
    EXPECT_TRUE(sheet->isVisible());
    changed();
    ASSERT_EQ(sheet->model().copies().size(), 1);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"detailTitle"_s)->text(), u"Retro"_s);
}

INSTANTIATE_TEST_SUITE_P(From, SheetFollowsSplitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &row) {
                             return row.param ? std::string("Viewer") : std::string("Sheet");
                         });

// A short event leaves most of the sheet empty: the header keeps its natural height rather
// than filling the page, and the window is named after the event before any scrolling.
TEST_F(EventDetailSheetTest, AShortEventsHeaderKeepsItsHeightAndTheWindowItsTitle)
{
    const auto sheet = open(event(utc(3, 13, 16), u"Lunch"_s));
    EXPECT_EQ(sheet->windowTitle(), u"Lunch"_s);
    EXPECT_TRUE(sheet->barTitle().isEmpty());
    for (const bool dark : {false, true}) {
        sheet->setPalette(testing_support::screenshotPalette(dark, QColor(0xf2, 0xf2, 0xf7)));
        QCoreApplication::processEvents();
        const auto *header = sheet->findChild<QWidget *>(u"detailHeader"_s);
        ASSERT_TRUE(header);
        EXPECT_LE(header->height(), header->sizeHint().height());
        EXPECT_LT(header->height(), sheet->height() / 4);
        EXPECT_TRUE(testing_support::saveScreenshot(sheet->grab().toImage(),
                                                    dark ? u"detail-sheet-short-dark.png"_s
                                                         : u"detail-sheet-short-light.png"_s));
    }
}

// Tab walks the bar as it stands, Close, Share and Edit, before the details below it, down
// to the notes at the bottom, also once the details are built again for a new palette. What
// it reaches is named: the sheet after the event, the scrolling details, the notes.
TEST_F(EventDetailSheetTest, TabWalksTheBarBeforeTheDetailsAndReachesNamedParts)
{
    QAccessible::setActive(true);
    add("icloud/home/offsite.ics",
        testing_support::calendarText("BEGIN:VEVENT\nUID:offsite\nSUMMARY:Offsite\n"
                                      "DTSTART:20260313T090000Z\nDTEND:20260313T170000Z\n"
                                      "URL:https://example.com/offsite\n"
                                      "DESCRIPTION:Bring the slides\nEND:VEVENT"));
    changed();
    const auto sheet = open(event(utc(3, 13, 9), u"Offsite"_s));
    const QStringList order{u"detailClose"_s, u"detailShare"_s, u"detailEdit"_s,
                            u"detailList"_s,  u"detailLink"_s,  u"detailNotes"_s};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        sheet->setPalette(testing_support::screenshotPalette(dark));
        QCoreApplication::processEvents();
        QStringList chain;
        for (QWidget *widget = sheet->nextInFocusChain(); widget != sheet.get();
             widget = widget->nextInFocusChain()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
                chain.append(widget->objectName());
        }
        EXPECT_EQ(chain, order);
    }

    struct Named {
        QWidget *widget;
        QAccessible::Role role;
        QString name;
    };
    for (const Named &part :
         {Named{sheet.get(), QAccessible::Dialog, u"Offsite"_s},
          Named{sheet->findChild<EventDetailList *>(), QAccessible::Client, u"Event Details"_s},
          Named{sheet->findChild<QWidget *>(u"detailNotes"_s), QAccessible::StaticText, u"Notes"_s},
          Named{sheet->findChild<QWidget *>(u"detailLink"_s), QAccessible::Link,
                u"https://example.com/offsite"_s}}) {
        ASSERT_TRUE(part.widget) << qPrintable(part.name);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(part.widget);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), part.role) << qPrintable(part.name);
        EXPECT_EQ(read->text(QAccessible::Name), part.name);
    }
}

// An invitation on an account that does not list the user's addresses cannot be answered:
// the reply button is off and a note names the file. Once the file lists them, it works.
TEST_F(EventDetailSheetTest, WithoutTheUsersAddressesTheReplyIsOffAndSaysWhy)
{
    addInvitationWithoutTheUsersAddresses();
    changed();
    {
        const auto sheet = open(event(utc(3, 13, 20), u"Board"_s));
        auto *reply = sheet->findChild<QPushButton *>(u"detailReply"_s);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->isEnabled());
        const auto *note = sheet->findChild<QLabel *>(u"detailReplyNote"_s);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), u"To reply, list your addresses in "_s
                                    + m_db.path(u"fastmail/.addresses"_s) + u", one per line."_s);
        reply->click();
        EXPECT_TRUE(m_presented.isEmpty());
        // The short list leaves its spare room below, not inside the people's box.
        const auto *people = sheet->findChild<QListView *>(u"detailPeople"_s);
        ASSERT_TRUE(people);
        EXPECT_LE(people->parentWidget()->height(), people->height() + 12);
        // What Tab reaches below the bar carries a name for screen readers, the list of
        // people its header's.
        const QList<QWidget *> reachedByTab{sheet->findChild<EventDetailList *>(),
                                            sheet->findChild<QListView *>(u"detailPeople"_s)};
        for (QWidget *reached : reachedByTab) {
            QAccessibleInterface *named = QAccessible::queryAccessibleInterface(reached);
            ASSERT_TRUE(named);
            EXPECT_FALSE(named->text(QAccessible::Name).isEmpty()) << named->role();
        }
        EXPECT_EQ(people->accessibleName(),
                  sheet->findChild<QLabel *>(u"detailPeopleHeader"_s)->text());
        EXPECT_TRUE(testing_support::saveScreenshot(sheet->grab().toImage(),
                                                    u"detail-sheet-no-addresses.png"_s));
    }

    m_db.writeFile(u"fastmail/.addresses"_s, "me@example.com\n");
    changed();
    const auto sheet = open(event(utc(3, 13, 20), u"Board"_s));
    auto *reply = sheet->findChild<QPushButton *>(u"detailReply"_s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isEnabled());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"detailReplyNote"_s));
    reply->click();
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_EQ(m_presented[0].kind, u"show"_s);
}

// A reply the store would refuse, because the user's own attendee line holds a parameter that
// cannot be read, is off before the click and says why, on the button and below it; the
// same invitation with a readable line is answered.
TEST_F(EventDetailSheetTest, AReplyTheStoreWouldRefuseIsOffAndSaysWhy)
{
    const auto invitation = [](const char *uid, const char *title, const char *ownParameters) {
        return testing_support::calendarText(
            QByteArray("BEGIN:VEVENT\nUID:") + uid + "\nSUMMARY:" + title
            + "\nDTSTART:20260313T200000Z\nDTEND:20260313T210000Z\n"
              "ORGANIZER:mailto:boss@example.com\nATTENDEE;"
            + ownParameters + "PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT");
    };
    add("local/cal/board.ics", invitation("board", "Board", "VALUE=URI;"));
    add("local/cal/retro.ics", invitation("retro", "Retro", ""));
    changed();
    {
        const auto sheet = open(event(utc(3, 13, 20), u"Board"_s));
        auto *reply = sheet->findChild<QPushButton *>(u"detailReply"_s);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->isEnabled());
        const auto *note = sheet->findChild<QLabel *>(u"detailReplyNote"_s);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), u"Your reply cannot be saved, because it would rewrite a line of "
                                u"the file \u201C"_s
                                    + m_db.path(u"local/cal/board.ics"_s)
                                    + u"\u201D that cannot be read."_s);
        EXPECT_EQ(reply->toolTip(), note->text());
        testing_support::clickAt(*reply);
        EXPECT_TRUE(m_presented.isEmpty());
        EXPECT_TRUE(testing_support::saveScreenshot(sheet->grab().toImage(),
                                                    u"detail-sheet-reply-refused.png"_s));
    }

    const auto sheet = open(event(utc(3, 13, 20), u"Retro"_s));
    auto *reply = sheet->findChild<QPushButton *>(u"detailReply"_s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isEnabled());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"detailReplyNote"_s));
    testing_support::clickAt(*reply);
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_EQ(m_presented[0].kind, u"show"_s);
}

} // namespace
