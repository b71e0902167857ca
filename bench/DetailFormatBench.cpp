// The event detail's texts:
//   plain text from HTML notes: an invitation of the kind Google and Outlook send, at several
//   lengths up to and past 50 KB (the time must grow in step with the length), and notes
//   built to make a careless parser scan to the end again and again (anchors never closed,
//   "<" never closed, long runs of blanks);
//   the date lines, a recurrence sentence and an alarm line of one event, with the
//   formatters already made (the detail sheet builds these for every event it opens).
//
// Everything here runs on the calling thread; run under `taskset -c N` to pin it to a core.
// Texts past about 64 K characters take buffers that glibc maps fresh from the kernel on each
// call, and the page faults of a virtual machine can then dwarf the parsing; to see the
// parsing alone, run with
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456

#include "Detail/DetailFormat.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

// One block of an invitation: a greeting, a join link, a list of dial-in numbers, a notice in
// a table of spans, entities and line breaks; about 1.3 KB.
QString invitationBlock(int index)
{
    return QStringLiteral(
               "<div dir=\"ltr\"><p>Hi team,&nbsp;please join the review #%1.</p>"
               "<p><a href=\"https://meet.example.com/abc-defg-hij?authuser=0&amp;hs=%1\" "
               "target=\"_blank\" style=\"color:#1a73e8\">Join with Example Meet</a><br>"
               "meet.example.com/abc-defg-hij<br></p>"
               "<ul><li>Dial-in: <b>+1 555-0100</b>&nbsp;PIN: 123 456 789#</li>"
               "<li class=\"more\">More numbers: <a href=\"https://tel.example.com/?pin=1\">"
               "https://tel.example.com/?pin=1</a></li></ul>"
               "<table><tr><td><span style=\"font-size:11px\">Invitation from Example "
               "Calendar</span></td></tr></table>"
               "<div>You are receiving this email because you are an attendee of the event. "
               "To stop receiving future updates for this event, decline this event. "
               "Forwarding this invitation could allow any recipient to send a response to the "
               "organizer, be added to the guest list, invite others regardless of their own "
               "invitation status, or modify your RSVP. &lt;Learn more&gt; &quot;here&quot;."
               "</div><p>Agenda:<br>1. Status&nbsp;&amp;&nbsp;risks<br>2. Next steps"
               "&#39;s owners<br><br><br><br></p>   \r\n</div>\r\n")
        .arg(index);
}

QString invitation(qsizetype bytes)
{
    QString html;
    for (int index = 0; html.size() < bytes; ++index)
        html += invitationBlock(index);
    return html;
}

// Notes that punish a pattern which scans to the end from every candidate: opening anchors
// and tags that never close, and blanks that never reach a line end.
QString hostile(qsizetype bytes)
{
    QString html = QStringLiteral("<p>start</p>");
    const QString piece = QStringLiteral("<a href=\"https://x.example/\">open <li <br ")
                          + QString(16, u' ') + QStringLiteral("<b text &amp; ");
    while (html.size() < bytes)
        html += piece;
    return html;
}

void PlainNotesInvitation(benchmark::State &state)
{
    const QString html = invitation(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DetailFormat::plainNotes(html));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size() * 2));
}
BENCHMARK(PlainNotesInvitation)
    ->RangeMultiplier(2)
    ->Range(12 << 10, 100 << 10)
    ->Arg(50 << 10)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void PlainNotesHostile(benchmark::State &state)
{
    const QString html = hostile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DetailFormat::plainNotes(html));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(PlainNotesHostile)
    ->RangeMultiplier(2)
    ->Range(12 << 10, 100 << 10)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// The texts of one event as the detail sheet asks for them.
void WhenRecurrenceAlarm(benchmark::State &state)
{
    const QTimeZone zone("America/New_York");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), zone);
    const QDateTime end = start.addSecs(90 * 60);
    caldb::RecurrenceRule rule;
    rule.frequency = caldb::RecurrenceFrequency::Weekly;
    rule.interval = 2;
    rule.daysOfTheWeek = {{2, 0}, {4, 0}};
    rule.recurrenceEnd = caldb::RecurrenceEnd{QDateTime(QDate(2026, 6, 30), QTime(), zone), 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DetailFormat::when(start, end, false, zone, locale));
        benchmark::DoNotOptimize(DetailFormat::recurrence(rule, zone, locale));
        benchmark::DoNotOptimize(DetailFormat::alarm(-15 * 60, false, start, zone, locale));
    }
}
BENCHMARK(WhenRecurrenceAlarm)->Unit(benchmark::kMicrosecond);

} // namespace
