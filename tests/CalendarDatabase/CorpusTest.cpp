// Real-world and hostile iCalendar files (khal's test data and libical's, with its fuzzer
// reproducers): every one loads, or is skipped, without a crash or hang and without a change
// to its bytes; files loaded on several threads at once read the same as one by one; the
// occurrence counts that libical's recur.txt expects hold; and a title save through the store
// changes only the lines it means to, or is refused for a reason that holds.

#include "Corpus.h"
#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/ItemFile.h"
#include "TempDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// --- Saving a new title ---------------------------------------------------------------------

// The content lines of `text`, unfolded, without their line endings.
QByteArrayList contentLines(const QByteArray &text)
{
    QByteArray unfolded = text;
    unfolded.replace("\r\n", "\n").replace("\n ", "").replace("\n\t", "");
    QByteArrayList lines = unfolded.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines a title save writes: the title, and the stamps of the component it changes.
bool isTitleSaveLine(const QByteArray &line)
{
    static const QRegularExpression names(QStringLiteral("^(SUMMARY|DTSTAMP|LAST-MODIFIED)[;:]"),
                                          QRegularExpression::CaseInsensitiveOption);
    return names.match(QString::fromUtf8(line)).hasMatch();
}

QByteArrayList withoutTitleSaveLines(QByteArrayList lines)
{
    lines.removeIf(isTitleSaveLine);
    return lines;
}

// Whether `part` appears in `whole` in order, with other lines in between.
bool isSubsequence(const QByteArrayList &part, const QByteArrayList &whole)
{
    qsizetype next = 0;
    for (const QByteArray &line : whole) {
        if (next < part.size() && line == part[next])
            ++next;
    }
    return next == part.size();
}

// An occurrence as the checks compare it: its event, start, end and title.
QString occurrenceText(const Event &event)
{
    return event.eventIdentifier() + QLatin1Char(' ') + event.startDate().toString(Qt::ISODate)
           + QLatin1Char(' ') + event.endDate().toString(Qt::ISODate) + QLatin1Char(' ')
           + event.title();
}

QStringList occurrenceTexts(const caldb::EventStore &store)
{
    QStringList texts;
    // From before the oldest example's start (a birthday in 1965) on.
    static const QDateTime from(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    for (const Event &event : store.events(from, kTo))
        texts.append(occurrenceText(event));
    return texts;
}

// The shortest name of a refusal's reason, from the start of its text.
QString reasonOf(const QString &error)
{
    static const std::pair<const char *, const char *> reasons[] = {
        {"is not a single calendar", "not one calendar"},
        {"cannot be read", "unreadable line"},
        {"without an identifier", "no UID"},
    };
    for (const auto &[text, reason] : reasons) {
        if (error.contains(QLatin1String(text)))
            return QLatin1String(reason);
    }
    return error;
}

// As the application saves a new title: the first event of each real file, read through the
// store. A save changes the title's lines alone, adding an override for one occurrence of a
// series, and the file then shows what it showed before but for that title; or it is refused
// with the file as it was. The refusals are the files that hold several calendars (libical's
// concatenated examples) and an event without a UID whose occurrence would need an override.
TEST(Corpus, TitleSaveChangesOnlyTheTitleOrIsRefusedForAReason)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const testing_support::ScopedTimeZone zone("America/New_York");
    std::map<QString, QString> refused; // file, reason
    int saved = 0;
    for (const QString &folder : {QStringLiteral("khal-ics"), QStringLiteral("libical")}) {
        for (const QString &source : corpusFiles(folder)) {
            const QString name = folder + QLatin1Char('/') + QFileInfo(source).fileName();
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray original = file.readAll();
            if (isFuzzerOutput(QFileInfo(source).fileName()) || !original.contains("BEGIN:VEVENT"))
                continue;
            SCOPED_TRACE(name.toStdString());
            testing_support::TempDatabase db;
            db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
            const QString path = db.addItem(QStringLiteral("home"), QStringLiteral("work"),
                                            QStringLiteral("item.ics"), original);
            const auto store = caldb::EventStore::unwatched(db.root());
            const ItemFilePtr item =
                ItemFile::load(path, store->calendar(QStringLiteral("home/work")));
            if (!item || item->eventIdentifiers().isEmpty())
                continue; // the calendar shows nothing to edit
            std::optional<Event> event = store->event(item->eventIdentifiers().first());
            ASSERT_TRUE(event);
            const QStringList before = occurrenceTexts(*store);
            const QString unedited = occurrenceText(*event);
            event->setTitle(QStringLiteral("Edited"));
            const QString edited = occurrenceText(*event);

            QString error;
            const bool ok = store->save(*event, caldb::Span::ThisEvent, &error);
            QFile written(path);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray after = written.readAll();
            if (!ok) {
                EXPECT_EQ(after, original);
                refused[name] = reasonOf(error);
                continue;
            }
            ++saved;
            const QByteArrayList oldLines = contentLines(original);
            const QByteArrayList newLines = contentLines(after);
            EXPECT_TRUE(isSubsequence(withoutTitleSaveLines(oldLines), newLines));
            if (!event->isSeries()) {
                EXPECT_EQ(withoutTitleSaveLines(newLines), withoutTitleSaveLines(oldLines));
            }
            EXPECT_FALSE(after.contains("X-LIC-ERROR") && !original.contains("X-LIC-ERROR"));

            // The same occurrences but for the one edited; those that start together may
            // swap places.
            store->refreshSourcesIfNecessary();
            QStringList expected = before;
            const qsizetype changed = expected.indexOf(unedited);
            ASSERT_GE(changed, 0);
            expected[changed] = edited;
            QStringList shown = occurrenceTexts(*store);
            std::sort(expected.begin(), expected.end());
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, expected);
        }
    }
    const std::map<QString, QString> expectedRefusals = {
        {"libical/2445.ics", "not one calendar"},
        {"libical/2446.ics", "not one calendar"},
        {"libical/calendar.ics", "not one calendar"},
        {"libical/classify.ics", "not one calendar"},
        {"libical/incoming.ics", "not one calendar"},
        {"libical/large.ics", "not one calendar"},
        {"libical/overlaps.ics", "not one calendar"},
        {"libical/process-calendar.ics", "not one calendar"},
        {"libical/process-incoming.ics", "not one calendar"},
        {"libical/recur-errors.ics", "no UID"},
        {"libical/recur.txt", "no UID"},
        {"libical/restriction.ics", "not one calendar"},
        {"libical/smallcluster.ics", "not one calendar"},
        {"libical/spanlist.ics", "not one calendar"},
    };
    EXPECT_EQ(refused, expectedRefusals);
    EXPECT_EQ(saved, 60);
}

} // namespace
