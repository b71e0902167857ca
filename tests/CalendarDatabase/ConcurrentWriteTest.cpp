// Two processes saving one event at once. The test program runs itself twice as the
// writers: the helper test below does the work of one writer and is skipped otherwise.

#include "CalendarDatabase/ItemFile.h"
#include "CalendarDatabase/ItemWriter.h"

#include "TempDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace caldb;
using testing_support::calendarText;
using testing_support::TempDatabase;

constexpr int kRounds = 300;
constexpr int kHelperTimeoutMs = 240'000;
constexpr const char *kPathVariable = "QUILLMERE_TEST_WRITER_ITEM";
constexpr const char *kFieldVariable = "QUILLMERE_TEST_WRITER_FIELD";
constexpr const char *kTagVariable = "QUILLMERE_TEST_WRITER_TAG";
constexpr const char *kLogVariable = "QUILLMERE_TEST_WRITER_LOG";

CalendarPtr calendarFor(const QString &itemPath)
{
    auto calendar = std::make_shared<Calendar>();
    calendar->calendarIdentifier = QStringLiteral("home/work");
    calendar->title = QStringLiteral("Work");
    calendar->allowsContentModifications = true;
    calendar->source = std::make_shared<Source>();
    calendar->folderPath = QFileInfo(itemPath).absolutePath();
    return calendar;
}

// One writer: each round reads the event as the store would, changes one field on top of
// what it read and saves. Each line of the log is "ok", the value written and the value it
// replaced, or "failed" and the error text, separated by tabs. When it alone writes its
// field, the field must still hold its last value at every read.
TEST(WriterProcess, SavesOneFieldRepeatedly)
{
    const QString path = qEnvironmentVariable(kPathVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "one half of TwoWriters, which runs it";
    const bool title = qEnvironmentVariable(kFieldVariable) != QLatin1String("location");
    const bool soleWriter = qEnvironmentVariable(kFieldVariable) != QLatin1String("shared");
    const QString tag = qEnvironmentVariable(kTagVariable);
    QFile log(qEnvironmentVariable(kLogVariable));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    const CalendarPtr calendar = calendarFor(path);

    QString last;
    for (int round = 0; round < kRounds; ++round) {
        const ItemFilePtr file = ItemFile::load(path, calendar);
        ASSERT_TRUE(file);
        std::optional<Event> event = file->event(file->eventIdentifiers().value(0));
        ASSERT_TRUE(event);
        const QString before = title ? event->title() : event->location();
        if (soleWriter && !last.isEmpty()) {
            ASSERT_EQ(before, last) << "round " << round << ": a saved change was undone";
        }
        const QString value = tag + QString::number(round);
        if (title)
            event->setTitle(value);
        else
            event->setLocation(value);
        const ItemWriter::Result result = ItemWriter::save(*event, Span::ThisEvent);
        const QString line = result.ok ? QStringLiteral("ok\t%1\t%2\n").arg(value, before)
                                       : QStringLiteral("failed\t%1\n").arg(result.error);
        log.write(line.toUtf8());
        if (result.ok)
            last = value;
    }
}

struct Saved {
    QString value;
    QString replaced;
};

struct WriterLog {
    QList<Saved> saved;
    QStringList errors;
};

class TwoWriters : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db.isValid());
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
        m_path = m_db.addItem(QStringLiteral("home"), QStringLiteral("work"),
                              QStringLiteral("shared.ics"), calendarText(R"(BEGIN:VEVENT
UID:shared
DTSTAMP:20200101T000000Z
DTSTART:20240501T130000Z
DTEND:20240501T140000Z
SUMMARY:start
LOCATION:start
END:VEVENT)"));
    }

    // Runs two writers at once, with their field ("title", "location" or "shared" for both
    // on the title) and tag, and returns what each logged.
    std::pair<WriterLog, WriterLog> runWriters(const char *firstField, const char *secondField)
    {
        QProcess first;
        QProcess second;
        start(first, firstField, "A", m_db.path(QStringLiteral("a.log")));
        start(second, secondField, "B", m_db.path(QStringLiteral("b.log")));
        for (QProcess *writer : {&first, &second}) {
            EXPECT_TRUE(writer->waitForFinished(kHelperTimeoutMs));
            EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
        }
        return {readLog(QStringLiteral("a.log")), readLog(QStringLiteral("b.log"))};
    }

    [[nodiscard]] std::optional<Event> storedEvent() const
    {
        const ItemFilePtr file = ItemFile::load(m_path, calendarFor(m_path));
        if (!file)
            return std::nullopt;
        return file->event(file->eventIdentifiers().value(0));
    }

    TempDatabase m_db;
    QString m_path;

private:
    void start(QProcess &process, const char *field, const char *tag, const QString &log) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kPathVariable), m_path);
        environment.insert(QLatin1String(kFieldVariable), QLatin1String(field));
        environment.insert(QLatin1String(kTagVariable), QLatin1String(tag));
        environment.insert(QLatin1String(kLogVariable), log);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=WriterProcess.SavesOneFieldRepeatedly")});
        ASSERT_TRUE(process.waitForStarted());
    }

    [[nodiscard]] WriterLog readLog(const QString &name) const
    {
        WriterLog log;
        for (const QByteArray &line : m_db.read(name).split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(u'\t');
            if (parts.value(0) == QLatin1String("ok"))
                log.saved.append({parts.value(1), parts.value(2)});
            else if (parts.value(0) == QLatin1String("failed"))
                log.errors.append(parts.value(1));
        }
        return log;
    }
};

TEST_F(TwoWriters, ChangesToDifferentFieldsAreAllKept)
{
    const auto [titles, locations] = runWriters("title", "location");
    // Each writer checked at every round that its field still held its last value.
    EXPECT_TRUE(titles.errors.isEmpty()) << titles.errors.value(0).toStdString();
    EXPECT_TRUE(locations.errors.isEmpty()) << locations.errors.value(0).toStdString();
    ASSERT_EQ(titles.saved.size(), kRounds);
    ASSERT_EQ(locations.saved.size(), kRounds);
    const std::optional<Event> event = storedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->title(), titles.saved.last().value);
    EXPECT_EQ(event->location(), locations.saved.last().value);
}

TEST_F(TwoWriters, ChangesToOneFieldFailClearlyAndNeverUndoEachOther)
{
    const auto [first, second] = runWriters("shared", "shared");
    // Every save that succeeded replaced the value the one before it wrote: no two saves
    // replaced the same value, and the chain from the first value reaches all of them.
    QHash<QString, QString> next;
    for (const WriterLog *log : {&first, &second}) {
        for (const Saved &saved : log->saved) {
            EXPECT_FALSE(next.contains(saved.replaced))
                << "two saves both replaced " << saved.replaced.toStdString();
            next.insert(saved.replaced, saved.value);
        }
        for (const QString &error : log->errors)
            EXPECT_TRUE(error.startsWith(QLatin1String("The event was changed elsewhere")))
                << error.toStdString();
    }
    EXPECT_EQ(first.saved.size() + first.errors.size(), kRounds);
    EXPECT_EQ(second.saved.size() + second.errors.size(), kRounds);
    QString value = QStringLiteral("start");
    qsizetype chained = 0;
    while (next.contains(value)) {
        value = next.value(value);
        ++chained;
    }
    EXPECT_EQ(chained, next.size());
    const std::optional<Event> event = storedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->title(), value);
}

} // namespace
