// The event detail's list, built and painted for the first time into a sheet-sized image:
// - an event on 4 calendars with 50 attendees, notes and alerts (opening the sheet);
// - an invitation of 2,000 attendees unfolded with "Show all"; reports how many widgets the
//   list holds afterwards (the people are one view, however many there are).

#include "EventDetailList.h"

#include <QImage>
#include <QPushButton>

#include <benchmark/benchmark.h>

namespace {

constexpr QSize kSheetSize(420, 800);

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
        item.id = item.group = QStringLiteral("cal%1").arg(i);
        item.title = QStringLiteral("Calendar %1").arg(i);
        item.account = QStringLiteral("Account %1").arg(i);
        item.rgb = RGB::fallback();
        item.allowsEdits = i % 2 == 0;
        item.copy = i;
        info.calendars.append(item);
        info.invitations.append(
            {i, item.title, i == 0 ? Reply::accepted : Reply::tentative, item.group});
    }
    EventDetailInfo::Person organizer;
    organizer.id = organizer.name = QStringLiteral("Boss");
    info.organizer = organizer;
    for (int i = 0; i < attendees; ++i) {
        EventDetailInfo::Person person;
        person.id = person.name = QStringLiteral("Person %1").arg(i);
        person.email = QStringLiteral("person%1@example.com").arg(i);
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
    list.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_OpenFourCopiesFiftyAttendees(benchmark::State &state)
{
    const EventDetailInfo info = record(50, 4);
    for (auto _ : state) {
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
        state.PauseTiming();
        EventDetailList list;
        list.resize(kSheetSize);
        list.setInfo(info);
        auto *toggle = list.findChild<QPushButton *>(QStringLiteral("detailShowAllPeople"));
        state.ResumeTiming();
        toggle->click();
        paint(list);
        widgets = list.findChildren<QWidget *>().size();
    }
    state.counters["widgets"] = double(widgets);
}
BENCHMARK(BM_ShowAllOfTwoThousandInvitees)->Unit(benchmark::kMillisecond);

} // namespace
