// Real-world and hostile iCalendar files (khal's test data and libical's, with its fuzzer
// reproducers): every one loads, or is skipped, without a crash or hang and without a change
// to its bytes; files loaded on several threads at once read the same as one by one; and the
// occurrence counts that libical's recur.txt expects hold.

#include "Corpus.h"
#include "CalendarDatabase/ItemFile.h"
#include "TempDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using caldb::Event;
using caldb::ItemFile;
using caldb::ItemFilePtr;

// Files of the libical folder that hold events a calendar shows. The other files there are
// libical's broken examples, tasks, journals, free/busy data, or fuzzer output.
const QStringList kReadableLibicalFiles = {
    "2.ics",
    "2445.ics",
    "2446.ics",
    "6.ics",
    "7.ics",
    "8.ics",
    "calendar.ics",
    "classify.ics",
    "incoming.ics",
    "large.ics",
    "overlaps.ics",
    "process-calendar.ics",
    "process-incoming.ics",
    "recur-errors.ics",
    "recur.txt",
    "restriction.ics",
    "smallcluster.ics",
    "spanlist.ics",
};

// Fuzzer output may or may not hold a readable event; it only has to be survived.
bool isFuzzerOutput(const QString &name)
{
    return name.startsWith(QLatin1String("fuzz")) || name.startsWith(QLatin1String("poc-"))
           || name.startsWith(QLatin1String("timefuzz"))
           || name.startsWith(QLatin1String("timezonefuzz"));
}

caldb::CalendarPtr corpusCalendar()
{
    auto source = std::make_shared<caldb::Source>();
    source->sourceIdentifier = QStringLiteral("corpus");
    auto calendar = std::make_shared<caldb::Calendar>();
    calendar->calendarIdentifier = QStringLiteral("corpus/files");
    calendar->source = source;
    return calendar;
}

QStringList corpusFiles(const QString &folder)
{
    QStringList paths;
    const QDir dir(testing_support::corpusPath(folder));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

const QDateTime kFrom(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kTo(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);

// What a file reads as, in short: its events and their occurrences in the years most of the
// examples are set in.
QString summaryOf(const ItemFilePtr &file)
{
    if (!file)
        return QStringLiteral("unreadable");
    QList<Event> events;
    file->appendOccurrences(QDateTime(QDate(1996, 1, 1), QTime(0, 0), Qt::UTC),
                            QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), events);
    QStringList lines = file->eventIdentifiers();
    for (const Event &event : events) {
        lines.append(event.eventIdentifier() + QLatin1Char(' ')
                     + event.startDate().toString(Qt::ISODate) + QLatin1Char(' ')
                     + event.endDate().toString(Qt::ISODate) + QLatin1Char(' ') + event.title());
    }
    std::sort(lines.begin() + file->eventIdentifiers().size(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

// Reads the file with every query the cache makes and checks what must hold whatever the
// input: occurrences lie within the file's bounds and can be found again by their date.
void exercise(const ItemFilePtr &file)
{
    QList<Event> events;
    file->appendOccurrences(kFrom, kTo, events);
    for (const Event &event : events) {
        EXPECT_LE(event.startDate(), event.endDate());
        EXPECT_GE(event.startDate().toSecsSinceEpoch(), file->earliestStart());
        EXPECT_LE(event.endDate().toSecsSinceEpoch(), file->latestEnd());
    }
    for (const QString &identifier : file->eventIdentifiers())
        EXPECT_TRUE(file->event(identifier)) << identifier.toStdString();
    if (!events.isEmpty()) {
        const Event &last = events.last();
        EXPECT_TRUE(file->occurrence(last.eventIdentifier(), last.occurrenceDate()))
            << last.eventIdentifier().toStdString();
    }
}

TEST(Corpus, EveryFileLoadsOrIsSkippedWithoutChange)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const testing_support::ScopedTimeZone zone("America/New_York");
    const caldb::CalendarPtr calendar = corpusCalendar();
    QStringList unreadable;
    int files = 0;
    for (const QString &folder : {QStringLiteral("khal-ics"), QStringLiteral("libical")}) {
        for (const QString &path : corpusFiles(folder)) {
            SCOPED_TRACE(path.toStdString());
            ++files;
            const QByteArray before = digestOf(path);
            const QDateTime modified = QFileInfo(path).lastModified();
            const ItemFilePtr file = ItemFile::load(path, calendar);
            if (file)
                exercise(file);
            else
                unreadable.append(folder + QLatin1Char('/') + QFileInfo(path).fileName());
            EXPECT_EQ(digestOf(path), before);
            EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        }
    }
    ASSERT_GT(files, 120) << "the corpus is missing";

    // Every khal file is a readable event but the licence.
    const QStringList khalUnreadable = unreadable.filter(QRegularExpression("^khal-ics/"));
    EXPECT_EQ(khalUnreadable, QStringList(QStringLiteral("khal-ics/LICENSE")));
    // In libical's folder the files with events load, its broken examples do not.
    for (const QString &entry : unreadable) {
        const QString name = QFileInfo(entry).fileName();
        EXPECT_FALSE(kReadableLibicalFiles.contains(name)) << name.toStdString();
    }
    const qsizetype brokenExamples =
        std::count_if(unreadable.begin(), unreadable.end(), [](const QString &entry) {
            return entry.startsWith(QLatin1String("libical/"))
                   && !isFuzzerOutput(QFileInfo(entry).fileName());
        });
    // 0.ics (no start), 1.ics (DTSTAR), 1-1.ics, 3.ics (a task), 4.ics (a journal), 5.ics
    // (free/busy), caltime.ics and get_char_test.ics (zones only), crash.ics, issue250.ics …
    // issue253.ics, issue339.ics (a vCard), malloc.ics, stresstest.ics, zday.ics, the licence
    // and the rule table.
    EXPECT_EQ(brokenExamples, 19) << unreadable.join(QLatin1Char(' ')).toStdString();
}

TEST(Corpus, LoadsOnSeveralThreadsAsOnOne)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const testing_support::ScopedTimeZone zone("America/New_York");
    const caldb::CalendarPtr calendar = corpusCalendar();
    // Fuzzer output is left to the test above: libical takes seconds over some of it, and it
    // holds hardly an event to compare.
    QStringList paths =
        corpusFiles(QStringLiteral("khal-ics")) + corpusFiles(QStringLiteral("libical"));
    paths.removeIf([](const QString &path) { return isFuzzerOutput(QFileInfo(path).fileName()); });
    QStringList alone;
    for (const QString &path : paths)
        alone.append(summaryOf(ItemFile::load(path, calendar)));

    // The threads share the files out and read them at the same time; many carry the same
    // zones, which they then share.
    constexpr int kThreads = 4;
    std::vector<QString> together(std::size_t(paths.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (qsizetype i = t; i < paths.size(); i += kThreads)
                together[std::size_t(i)] = summaryOf(ItemFile::load(paths[i], calendar));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(together[std::size_t(i)], alone[i]) << paths[i].toStdString();
}

TEST(Corpus, RecurTxtCountsHold)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const testing_support::ScopedTimeZone zone("America/New_York");
    QFile file(testing_support::corpusPath(QStringLiteral("libical/recur.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpression block(QStringLiteral("BEGIN:VEVENT.*?END:VEVENT"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression expectation(QStringLiteral("^X-EXPECT-NUMEVENTS:\\s*(\\d+)"),
                                         QRegularExpression::MultilineOption);
    // RFC 5545 lists this example with 25 occurrences, its start (a Tuesday) among them, as
    // the calendar reads it; libical's file counts 24, leaving the start out.
    const QString rfcExample =
        QStringLiteral("FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;BYDAY=MO,WE,FR;WKST=SU");
    const caldb::CalendarPtr calendar = corpusCalendar();
    int checked = 0;
    for (const QRegularExpressionMatch &match : block.globalMatch(text)) {
        const QString event = match.captured(0);
        const QRegularExpressionMatch expected = expectation.match(event);
        if (!expected.hasMatch())
            continue; // the block meant to choke a parser carries no count of its own
        SCOPED_TRACE(event.toStdString());
        const ItemFilePtr parsed =
            ItemFile::parse(event.toUtf8(), QStringLiteral("/corpus/recur.ics"), calendar);
        ASSERT_TRUE(parsed);
        QList<Event> occurrences;
        parsed->appendOccurrences(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC),
                                  QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC), occurrences);
        const QString unfolded = QString(event).remove(QRegularExpression("\r?\n[ \t]"));
        const int count = unfolded.contains(rfcExample) ? 25 : expected.captured(1).toInt();
        EXPECT_EQ(occurrences.size(), count);
        ++checked;
    }
    EXPECT_EQ(checked, 57);
}

} // namespace
