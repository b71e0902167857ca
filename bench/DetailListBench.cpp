// The event detail's list, built and painted for the first time into a sheet-sized image:
// - an event on 4 calendars with 50 attendees, notes and alerts (opening the sheet);
// - an invitation of 2,000 attendees unfolded with "Show all"; reports how many widgets the
//   list holds afterwards (the people are one view, however many there are);
// - the whole sheet on a database that holds such an event in 4 calendars: its copies found,
//   the record built, the share file written, the sheet shown and painted.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "EventCopies.h"
#include "EventDetailList.h"
#include "EventDetailModel.h"
#include "EventDetailSheet.h"
#include "ShareFolder.h"
#include "WarmStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Both list benchmarks size the list to this and paint into an image of the same size, so the cost
// covers what one sheet-sized view shows. The benchmark of the whole sheet sets its own 420 by
// 640.
constexpr QSize kSheetSize(420, 800);

// Fills the record by hand, without a store, so that the list benchmarks measure only the widgets.
// The same arguments give the same record on each run.
EventDetailInfo record(int attendees, int calendars)
{
    EventDetailInfo info;
    info.title = QStringLiteral("Quarterly planning");
    info.location = QStringLiteral("Room 4, Main Street 1");
    info.dateLine = QStringLiteral("Tuesday, March 10, 2026");
    info.timeLine = QStringLiteral("from 10:00 to 11:00");
    info.recurrence = QStringLiteral("Every week");
    for (int i = 0; i < calendars; ++i) {
        EventDetailInfo::CalendarItem item;
        // Each calendar is a group of its own, and its invitation below carries the same group and
        // index, which ties the two together.
        item.id = item.group = QStringLiteral("cal%1").arg(i);
        item.title = QStringLiteral("Calendar %1").arg(i);
        item.account = QStringLiteral("Account %1").arg(i);
        item.rgb = RGB::fallback();
        item.allowsEdits = i % 2 == 0;
        item.copy = i;
        info.calendars.append(item);
        info.invitations.append(
            {i, item.title, i == 0 ? Reply::accepted : Reply::tentative, item.group, {}});
    }
    EventDetailInfo::Person organizer;
    organizer.id = organizer.name = QStringLiteral("Boss");
    info.organizer = organizer;
    for (int i = 0; i < attendees; ++i) {
        EventDetailInfo::Person person;
        person.id = person.name = QStringLiteral("Person %1").arg(i);
        person.email = QStringLiteral("person%1@example.com").arg(i);
        // Cycles through the first five reply values, so 50 attendees give ten of each; person 7
        // gets value 2.
        person.reply = static_cast<Reply>(i % 5);
        info.attendees.append(person);
    }
    info.alerts = {QStringLiteral("15 minutes before"), QStringLiteral("1 day before")};
    info.notes =
        QStringLiteral("Agenda: https://example.com/agenda\nCall +1 555 0100.\n").repeated(10);
    return info;
}

void paint(EventDetailList &list)
{
    QImage image(kSheetSize, QImage::Format_ARGB32_Premultiplied);
    // Rendering paints synchronously, without a window or the event loop, so the whole paint falls
    // within the caller's timing.
    list.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_OpenFourCopiesFiftyAttendees(benchmark::State &state)
{
    const EventDetailInfo info = record(50, 4);
    for (auto _ : state) {
        // A fresh list in each iteration keeps this a first paint; a reused one would already hold
        // its rows. The record is built once, outside the loop.
        EventDetailList list;
        list.resize(kSheetSize);
        list.setInfo(info);
        paint(list);
    }
}
BENCHMARK(BM_OpenFourCopiesFiftyAttendees)->Unit(benchmark::kMillisecond);

void BM_ShowAllOfTwoThousandInvitees(benchmark::State &state)
{
    const EventDetailInfo info = record(2000, 1);
    qsizetype widgets = 0;
    for (auto _ : state) {
        // Building and filling the folded list is left out of the time, so the clock starts at the
        // click that unfolds it.
        state.PauseTiming();
        EventDetailList list;
        list.resize(kSheetSize);
        list.setInfo(info);
        // Looked up by object name once the record is set, since the list is filled from it.
        auto *toggle = list.findChild<QPushButton *>(QStringLiteral("detailShowAllPeople"));
        state.ResumeTiming();
        toggle->click();
        paint(list);
        // The search is recursive, so nested widgets count as well as direct children.
        widgets = list.findChildren<QWidget *>().size();
    }
    state.counters["widgets"] = double(widgets);
}
BENCHMARK(BM_ShowAllOfTwoThousandInvitees)->Unit(benchmark::kMillisecond);

// A database whose four calendars, in four accounts, each hold a copy of one meeting with 50
// attendees, and a store over it with private settings.
struct SheetDatabase {
    // Members are made in this order and destroyed in reverse: the settings folder must exist
    // before the defaults that live in it, and the store goes before the defaults and the database
    // folder it uses.
    QTemporaryDir root;
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.ini"))};
    ScopedMainBundle bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
    QTemporaryDir shareRoot;
    std::unique_ptr<ShareFolder> share;
    std::unique_ptr<CalendarStore> store;
    std::optional<CalEvent> event;

    SheetDatabase()
    {
        // All four files get this same text, UID included, which is what makes them copies of one
        // meeting.
        QByteArray item = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"
                          "BEGIN:VEVENT\r\nUID:planning-bench\r\nSUMMARY:Quarterly planning\r\n"
                          "DTSTART:20260310T140000Z\r\nDTEND:20260310T150000Z\r\n"
                          "LOCATION:Room 4\\, Main Street 1\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n"
                          "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n";
        for (int i = 0; i < 50; ++i) {
            static const char *const kStatus[] = {"ACCEPTED", "TENTATIVE", "DECLINED",
                                                  "NEEDS-ACTION", "DELEGATED"};
            item += QStringLiteral("ATTENDEE;CN=Person %1;PARTSTAT=%2:mailto:person%1@example.com"
                                   "\r\n")
                        .arg(i)
                        .arg(QLatin1String(kStatus[i % 5]))
                        .toUtf8();
        }
        // The QByteArray at the front makes the + signs join bytes; two bare literals cannot be
        // added.
        item += QByteArray("DESCRIPTION:Agenda: https://example.com/agenda\\nCall +1 555 0100.\r\n")
                + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        for (int i = 0; i < 4; ++i) {
            const QString folder = root.filePath(QStringLiteral("account%1/calendar").arg(i));
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(QStringLiteral("planning.ics")));
            if (file.open(QIODevice::WriteOnly))
                file.write(item);
        }
        QFile::setPermissions(shareRoot.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ExeOwner);
        share = std::make_unique<ShareFolder>(shareRoot.filePath(QStringLiteral("share")));

        // Loaded only after the four files are written, so that the load finds them.
        store = bench::loadedStore(root.path(), defaults.defaults());
        // The first of the ten weekly occurrences starts at 14:00 UTC on this day.
        const QDateTime day(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
        for (const CalEvent &shown : store->events(day.toLocalTime())) {
            // Without a matching title the event stays empty, and the benchmark skips instead of
            // running.
            if (shown.title == QStringLiteral("Quarterly planning"))
                event = shown;
        }
    }
};

void BM_SheetFirstPaintFourCopiesFiftyAttendees(benchmark::State &state)
{
    SheetDatabase database;
    // The empty event is tested first, because the copies are looked up by dereferencing it. Any
    // count but four would time a different sheet than the name promises.
    if (!database.event || copies(*database.store, *database.event).size() != 4) {
        state.SkipWithError("the event's four copies were not found");
        return;
    }
    EventDetailSheet::Services services;
    // A plain pointer: the database keeps ownership and, declared outside the loop, outlives every
    // sheet.
    services.shareFolder = database.share.get();
    qsizetype attendees = 0;
    for (auto _ : state) {
        // Nothing is paused here, so building, showing, painting and destroying the sheet all
        // count.
        EventDetailSheet sheet(*database.store, *database.event, nullptr, services);
        sheet.resize(420, 640);
        sheet.show();
        QImage image(sheet.size(), QImage::Format_ARGB32_Premultiplied);
        sheet.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // Reported as a check on what was painted: 50 when the record was built, 0 when the model
        // has none.
        attendees = sheet.model().info() ? sheet.model().info()->attendees.size() : 0;
    }
    state.counters["attendees"] = double(attendees);
}
BENCHMARK(BM_SheetFirstPaintFourCopiesFiftyAttendees)->Unit(benchmark::kMillisecond);

} // namespace
