/*
 * Follows an event from calendar items on disk to its detail record: the fixture's store reads the
 * items, and the model gathers the event's copies, combines them into one record and writes a file
 * for sharing. Several cases then change an item, let the store take in the change and refresh the
 * model, comparing copies, record, file and signals. That order matters, because a refresh works
 * from what the store has taken in. The last cases build Google Calendar links straight from a
 * list of copies and open a link through handlers passed in, without a model.
 */
#include "EventDetailModel.h"

#include "DetailFixture.h"
#include "EventCopies.h"
#include "GoogleCalendarLink.h"
#include "ShareFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using detail_fixture::utc;

namespace {

// The copies' identifiers, sorted: which copy a merge shows first is not the point here.
QStringList identifiers(const QList<caldb::Event> &events)
{
    QStringList result;
    for (const caldb::Event &event : events)
        result.append(event.eventIdentifier());
    result.sort();
    return result;
}

// Returns a pointer into `info.calendars`, or null when no row has that group. It holds only while
// that record is alive and unchanged, so look the row up again after a refresh.
const EventDetailInfo::CalendarItem *row(const EventDetailInfo &info, const QString &group)
{
    for (const auto &item : info.calendars) {
        if (item.group == group)
            return &item;
    }
    return nullptr;
}

// Full decoding resolves percent escapes, so the value can be compared with the plain result of
// GoogleCalendarLink::eid. A link without an `eid` gives an empty string.
QString eidOf(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("eid"), QUrl::FullyDecoded);
}

class EventDetailModelTest : public detail_fixture::DetailFixture {
protected:
    EventDetailModelTest()
    {
        m_store = makeStore();
        EXPECT_TRUE(m_shareRoot.isValid());
        // Leaves the root to its owner alone, with read, write and search rights, so that the
        // permission and owner checks below start from a known state.
        QFile::setPermissions(m_shareRoot.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner);
    }

    // A loaded model of the display event titled `title` on the day of `instant`.
    std::unique_ptr<EventDetailModel> open(const QDateTime &instant, const QString &title)
    {
        auto model = std::make_unique<EventDetailModel>(m_share);
        const std::optional<CalEvent> event = shown(*m_store, instant, title);
        // An ASSERT cannot be used in a function that returns a value. A missing event is
        // therefore recorded as a failure and the model comes back unloaded, which is why callers
        // check the copies or the record before reading them.
        EXPECT_TRUE(event) << qPrintable(title);
        if (event)
            model->load(*event, *m_store);
        return model;
    }

    // Takes in the database's change as the application does.
    void changed()
    {
        // The database takes in the changed files first, and then the store drops what it built
        // from the old ones. In the other order the store could fill itself again with old data. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(store_testing::tookInChanges(m_store->ek()));
        m_store->invalidate();
    }

    std::unique_ptr<CalendarStore> m_store;
    QTemporaryDir m_shareRoot;
    // The initialiser reads `m_shareRoot`, so this member must stay declared after it. Members are
    // destroyed in reverse order, so the directory also outlives the share folder.
    ShareFolder m_share{m_shareRoot.filePath(QStringLiteral("share"))};
};

TEST_F(EventDetailModelTest, FindsEveryCopyOfAMergedEventAndCombinesMirrors)
{
    const auto model = open(utc(3, 10, 14), QStringLiteral("Planning"));
    EXPECT_TRUE(model->isLoaded());
    // The copies stay separate here, one each for Google, iCloud and the local calendar; combining
    // mirrors only reduces the calendar rows of the record.
    EXPECT_EQ(model->copies().size(), 3);
    EXPECT_EQ(model->focusID(), model->copies().first().eventIdentifier());
    ASSERT_TRUE(model->info());
    const EventDetailInfo &info = *model->info();
    ASSERT_EQ(info.calendars.size(), 2); // the mirrored pair is one row, the local one another
    const EventDetailInfo::CalendarItem *mirrored = row(info, "icloud/work");
    ASSERT_TRUE(mirrored);
    EXPECT_TRUE(mirrored->allowsEdits); // the writable Google copy is promoted
    // `copy` is an index into copies(), so a row leads back to the event that stands for it. For
    // the mirrored pair that is the Google copy, although the row's group is named after the
    // iCloud calendar.
    EXPECT_EQ(model->copies()[mirrored->copy].calendar()->calendarIdentifier, "google/primary");
    EXPECT_EQ(info.invitations.size(), 2);
    EXPECT_EQ(info.alerts, QStringList({"15 minutes before"}));
    EXPECT_EQ(info.attendees.size(), 7); // the Google copy's, the organizer left out
    EXPECT_EQ(info.attendees.first().name, "Me");
    EXPECT_EQ(info.attendees.last().name, "Big Room");
    EXPECT_TRUE(info.onGoogle);
    ASSERT_TRUE(info.locationURL);
    EXPECT_EQ(QUrlQuery(*info.locationURL).queryItemValue("ll", QUrl::FullyDecoded), "40.0,-74.0");
    ASSERT_TRUE(model->shareFile());
    EXPECT_TRUE(QFile::exists(*model->shareFile()));
    EXPECT_TRUE(model->shareFile()->startsWith(m_shareRoot.path()));
}

TEST_F(EventDetailModelTest, FindsAnOccurrenceAndADetachedOneOfASeries)
{
    const auto plain = open(utc(3, 12, 13), QStringLiteral("Standup"));
    ASSERT_EQ(plain->copies().size(), 1);
    EXPECT_EQ(plain->copies().first().startDate(), utc(3, 12, 13));
    ASSERT_TRUE(plain->info());
    EXPECT_EQ(plain->info()->share.occurrence, utc(3, 12, 13));
    EXPECT_EQ(plain->info()->recurrence, "Every day, 5 times");
    EXPECT_FALSE(plain->info()->onGoogle);

    const auto detached = open(utc(3, 11, 13, 30), QStringLiteral("Standup"));
    ASSERT_EQ(detached->copies().size(), 1);
    EXPECT_TRUE(detached->copies().first().isDetached());
    EXPECT_EQ(detached->copies().first().startDate(), utc(3, 11, 13, 30));
    ASSERT_TRUE(detached->info());
    // The occurrence was moved to 13:30, but the share record keeps its original place in the
    // series, 13:00. For the plain occurrence above, the two times are the same.
    EXPECT_EQ(detached->info()->share.occurrence, utc(3, 11, 13));
}

TEST_F(EventDetailModelTest, RefreshDropsDeletedCopiesUntilNoneIsLeft)
{
    const auto model = open(utc(3, 10, 14), QStringLiteral("Planning"));
    ASSERT_EQ(model->copies().size(), 3);
    // The spies are attached after the load, so they count only the signals sent by the refresh.
    QSignalSpy copies(model.get(), &EventDetailModel::copiesChanged);
    QSignalSpy infos(model.get(), &EventDetailModel::infoChanged);
    QSignalSpy files(model.get(), &EventDetailModel::shareFileChanged);

    ASSERT_TRUE(QFile::remove(m_db.path(QStringLiteral("google/primary/planning.ics"))));
    changed();
    model->refresh();
    EXPECT_EQ(copies.size(), 1);
    EXPECT_EQ(infos.size(), 1);
    EXPECT_EQ(files.size(), 0); // the first copy, and so the share record, is unchanged
    EXPECT_EQ(identifiers(model->copies()),
              QStringList({"icloud/work/planning.ics", "local/cal/planning.ics"}));
    ASSERT_TRUE(model->info());
    ASSERT_TRUE(row(*model->info(), "icloud/work"));
    // With the Google copy gone the row remains but now stands for the iCloud copy, which cannot
    // be edited. The attendees come from another copy too, so their number falls from 7 to 6.
    EXPECT_FALSE(row(*model->info(), "icloud/work")->allowsEdits);
    EXPECT_EQ(model->info()->attendees.size(), 6);

    ASSERT_TRUE(QFile::remove(m_db.path(QStringLiteral("icloud/work/planning.ics"))));
    ASSERT_TRUE(QFile::remove(m_db.path(QStringLiteral("local/cal/planning.ics"))));
    changed();
    model->refresh();
    EXPECT_TRUE(model->copies().isEmpty());
    EXPECT_FALSE(model->info());
    EXPECT_FALSE(model->shareFile());
    // Losing the last copy empties the record but does not undo the load. That keeps an event that
    // was deleted apart from a model that was never given one.
    EXPECT_TRUE(model->isLoaded());
}

TEST_F(EventDetailModelTest, RefreshDropsAnOccurrenceRemovedFromItsSeries)
{
    const auto model = open(utc(3, 12, 13), QStringLiteral("Standup"));
    ASSERT_EQ(model->copies().size(), 1);
    QString error;
    // Removes a single occurrence, so the series itself stays in the database. The refresh must
    // look for this occurrence and not settle for finding its series.
    ASSERT_TRUE(m_store->ek().remove(model->copies().first(), caldb::Span::ThisEvent, &error))
        << qPrintable(error);
    changed();
    model->refresh();
    EXPECT_TRUE(model->copies().isEmpty());
    EXPECT_FALSE(model->info());

    // The series' other occurrences are still there.
    const auto next = open(utc(3, 13, 13), QStringLiteral("Standup"));
    EXPECT_EQ(next->copies().size(), 1);
}

TEST_F(EventDetailModelTest, RefreshFollowsTheFocusCopyWhenCopiesPartWays)
{
    const auto model = open(utc(3, 10, 14), QStringLiteral("Planning"));
    ASSERT_EQ(model->copies().size(), 3);
    // The focus copy decides who stays: a refresh keeps the copies that still match it and drops
    // the others.
    model->setFocusID(QStringLiteral("local/cal/planning.ics"));
    // The iCloud copy moves to another hour: it no longer duplicates the focus copy.
    QByteArray moved = detail_fixture::planning(false);
    // Moves 14:00–15:00 to 17:00–18:00 UTC. The replacements run one after the other, so the new
    // start must differ from the old end: with a shift of one hour, the start would become
    // T150000Z and be moved again by the second call.
    moved.replace("T140000Z", "T170000Z").replace("T150000Z", "T180000Z");
    m_db.writeFile(QStringLiteral("icloud/work/planning.ics"), moved);
    changed();
    model->refresh();
    EXPECT_EQ(identifiers(model->copies()),
              QStringList({"google/primary/planning.ics", "local/cal/planning.ics"}));

    // The user edits the Google copy and the sheet follows it: only it stays.
    model->setFocusID(QStringLiteral("google/primary/planning.ics"));
    QByteArray edited = detail_fixture::planning(true);
    edited.replace("T140000Z", "T160000Z").replace("T150000Z", "T170000Z");
    m_db.writeFile(QStringLiteral("google/primary/planning.ics"), edited);
    changed();
    model->refresh();
    // This time it is the focus copy that moves, to 16:00–17:00. The model goes with it, and the
    // local copy, left at the old hour, drops out.
    EXPECT_EQ(identifiers(model->copies()), QStringList({"google/primary/planning.ics"}));
}

TEST_F(EventDetailModelTest, ShareFileIsRewrittenOnlyWhenItsContentChanges)
{
    const auto model = open(utc(3, 13, 16), QStringLiteral("Lunch"));
    ASSERT_TRUE(model->shareFile());
    const QString first = *model->shareFile();
    EXPECT_TRUE(first.endsWith(QStringLiteral("/Lunch.ics")));
    // Marks the file: a rewrite would replace the mark.
    {
        // The inner block closes the file, and so writes the mark out, before the refresh runs.
        // Opening it write-only also empties it, so the mark is then the whole content.
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mark");
    }
    // Nothing in the database has changed here, so the share content is the same and the file must
    // be left alone.
    model->refresh();
    QFile unchanged(first);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), "mark");

    // Only the title changes, but the file is named after it, so the new content goes to a new
    // path and the old file has to be removed.
    m_db.writeFile(
        QStringLiteral("icloud/home/lunch.ics"),
        store_testing::item("lunch", "Long lunch", "20260313T160000Z", "20260313T170000Z"));
    changed();
    QSignalSpy files(model.get(), &EventDetailModel::shareFileChanged);
    model->refresh();
    EXPECT_EQ(files.size(), 1);
    ASSERT_TRUE(model->shareFile());
    EXPECT_TRUE(model->shareFile()->endsWith(QStringLiteral("/Long lunch.ics")));
    EXPECT_FALSE(QFile::exists(first)); // one file at a time
    EXPECT_EQ(QFileInfo(*model->shareFile()).dir().entryList(QDir::Files).size(), 1);
}

TEST_F(EventDetailModelTest, ShareFolderIsPrivateRemovedWithTheModelAndNeverALink)
{
    QString folder;
    {
        const auto model = open(utc(3, 13, 16), QStringLiteral("Lunch"));
        ASSERT_TRUE(model->shareFile());
        // Copied out of the model because it is needed after the inner block has destroyed the
        // model.
        folder = QFileInfo(*model->shareFile()).absolutePath();
        const QFileInfo instance(QFileInfo(folder).absolutePath());
        // In Qt's permission flags each hexadecimal digit is one class of user, and the last two
        // are group and others. A mask of 0x0077 therefore covers read, write and execute for
        // both.
        EXPECT_EQ(instance.permissions() & 0x0077, 0); // nobody but the owner
        EXPECT_EQ(instance.ownerId(), QFileInfo(m_shareRoot.path()).ownerId());
    }
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A root someone replaced by a link is refused: nothing is shared as a file.
    QTemporaryDir elsewhere;
    const QString planted = m_shareRoot.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), planted));
    ShareFolder linked(planted);
    EventDetailModel model(linked);
    const std::optional<CalEvent> lunch = shown(*m_store, utc(3, 13, 16), QStringLiteral("Lunch"));
    ASSERT_TRUE(lunch);
    model.load(*lunch, *m_store);
    // A refused folder costs only the file: the record is still built and can be shown.
    ASSERT_TRUE(model.info());
    EXPECT_FALSE(model.shareFile());
    // The link's target must still be empty, which shows that nothing was written through the link
    // before it was refused.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(EventDetailModelTest, RefreshRegroupsUnderTheStoresCurrentMirrors)
{
    // With no mirrors known, each of the three copies gets its own row. Once the groups are set,
    // the Google and iCloud copies fall into one, which leaves two rows. No file changes, so a
    // refresh alone has to pick this up.
    m_store->setMirrors(CalendarMirrors());
    const auto model = open(utc(3, 10, 14), QStringLiteral("Planning"));
    ASSERT_TRUE(model->info());
    EXPECT_EQ(model->info()->calendars.size(), 3);
    m_store->setMirrors(mirrors()); // a rescan found the groups
    model->refresh();
    ASSERT_TRUE(model->info());
    EXPECT_EQ(model->info()->calendars.size(), 2);
}

TEST_F(EventDetailModelTest, InvitationSkippedOnTheGroupTheUserOrganizes)
{
    // Without mirrors the two copies stay in separate groups, so one can lose its invitation while
    // the other, on "Team", keeps its own.
    m_store->setMirrors(CalendarMirrors());
    const auto model = open(utc(3, 12, 18), QStringLiteral("Review"));
    ASSERT_EQ(model->copies().size(), 2);
    ASSERT_TRUE(model->info());
    ASSERT_EQ(model->info()->invitations.size(), 1);
    EXPECT_EQ(model->info()->invitations.first().calendar, "Team");
    EXPECT_EQ(model->info()->invitations.first().reply, Reply::tentative);
}

TEST_F(EventDetailModelTest, RefreshBeforeLoadDoesNothing)
{
    EventDetailModel model(m_share);
    QSignalSpy infos(&model, &EventDetailModel::infoChanged);
    // The model has been given neither an event nor a store yet, so the call must return without
    // looking anything up or sending a signal.
    model.refresh();
    EXPECT_EQ(infos.size(), 0);
    EXPECT_FALSE(model.isLoaded());
    EXPECT_FALSE(model.shareFile());
}

TEST_F(EventDetailModelTest, GoogleLinks)
{
    // The Google copy's calendar is titled with the user's address: the event's own page.
    const std::optional<CalEvent> planning =
        shown(*m_store, utc(3, 10, 14), QStringLiteral("Planning"));
    ASSERT_TRUE(planning);
    const std::optional<QUrl> event = googleCalendarURL(*m_store, copies(*m_store, *planning));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->path(), "/calendar/event");
    EXPECT_EQ(eidOf(*event), GoogleCalendarLink::eid(u"planning", u"me@example.com"));

    // An occurrence of a series names its date; a Google UID gives a link from any calendar
    // whose owner the user is on the event.
    QByteArray series =
        store_testing::item("weekly@google.com", "Weekly", "20260309T150000Z", "20260309T160000Z");
    // The weekly rule gives March 9, 16 and 23. The case uses March 16, so a link that took the
    // date of the series' start would be noticed.
    series.replace("END:VEVENT", "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT");
    m_db.writeFile(QStringLiteral("google/team/weekly.ics"), series);
    changed();
    const std::optional<CalEvent> weekly =
        shown(*m_store, utc(3, 16, 15), QStringLiteral("Weekly"));
    ASSERT_TRUE(weekly);
    const QList<caldb::Event> weeklyCopies = copies(*m_store, *weekly);
    // "Team" is no address and the user is not on the event: no event link, the day page.
    const std::optional<QUrl> day = googleCalendarURL(*m_store, weeklyCopies);
    ASSERT_TRUE(day);
    // The day comes from the occurrence shown, and month and day are written without leading
    // zeros.
    EXPECT_EQ(day->path(), "/calendar/r/day/2026/3/16");

    QByteArray invited = series;
    // Starts from the recurring item, so the rule is kept and the attendee line is the only
    // difference from the step before.
    invited.replace("END:VEVENT", "ATTENDEE:mailto:me@example.com\r\nEND:VEVENT");
    m_db.writeFile(QStringLiteral("google/team/weekly.ics"), invited);
    changed();
    const std::optional<QUrl> occurrence =
        googleCalendarURL(*m_store, copies(*m_store, *shown(*m_store, utc(3, 16, 15), "Weekly")));
    ASSERT_TRUE(occurrence);
    // The event's part of the link is the UID without "@google.com", then an underscore and the
    // occurrence's start in UTC. The start of March 16, 15:00 gives `weekly_20260316T150000Z`.
    EXPECT_EQ(eidOf(*occurrence),
              GoogleCalendarLink::eid(u"weekly_20260316T150000Z", u"me@example.com"));

    // Nothing on Google: no link.
    EXPECT_FALSE(googleCalendarURL(
        *m_store, copies(*m_store, *shown(*m_store, utc(3, 13, 16), QStringLiteral("Lunch")))));
}

TEST(GoogleCalendarLinkOpenTest, TriesAnApplicationThenTheDefault)
{
    const QUrl url(QStringLiteral("https://calendar.google.com/calendar/r/day/2026/1/5"));
    QList<QUrl> inApplication;
    QList<QUrl> byDefault;
    for (const bool claimed : {true, false}) {
        inApplication.clear();
        byDefault.clear();
        GoogleCalendarLink::open(url, {[&](const QUrl &link) {
                                           inApplication.append(link);
                                           return claimed;
                                       },
                                       [&](const QUrl &link) { byDefault.append(link); }});
        EXPECT_EQ(inApplication, QList<QUrl>{url});
        EXPECT_EQ(byDefault, claimed ? QList<QUrl>() : QList<QUrl>{url});
    }
}

} // namespace
