// quillmere-db: writes a demo calendar database and reads any calendar database the way the
// application does, for scripts, bug reports and benchmarks.

#include "CalendarDatabase/CivilTime.h"
#include "CalendarDatabase/DatabaseIndex.h"
#include "CalendarDatabase/Discovery.h"
#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/ProcessHeap.h"
#include "DemoDatabase.h"
#include "DemoWeather.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
// Kept apart from kFailure so that a script can tell a mistyped command from a database that
// cannot be used.
constexpr int kUsageError = 2;

// Shown on standard output for --help and on standard error after a usage error. The commands
// spell their option names and limits separately, so a change there needs one here too.
constexpr char kUsage[] =
    "Usage:\n"
    "  quillmere-db generate [--scale N] [--anchor YYYY-MM-DD] DIR\n"
    "      Writes a demo calendar database into DIR, which must be missing or empty.\n"
    "      Scale 1 (the default) is about 2,000 item files, spread over a year either\n"
    "      side of the anchor (default: this week's Monday). The same scale and anchor\n"
    "      always give the same files.\n"
    "  quillmere-db list [--db DIR] FROM TO\n"
    "      Prints the occurrences in [FROM, TO), one a line, tab-separated: start, end\n"
    "      (UTC), all-day or timed, calendar, event identifier, title. FROM and TO are\n"
    "      days (YYYY-MM-DD, local midnight) or ISO 8601 date-times.\n"
    "  quillmere-db stats [--db DIR] [--year YYYY]\n"
    "      Prints how the database's folders are laid out, then the numbers of accounts,\n"
    "      calendars, items, occurrences in the year (default: this year) and item files\n"
    "      that could not be read.\n"
    "  quillmere-db demo-weather [--today YYYY-MM-DD]\n"
    "      Stores a sample weather place and forecast where the application reads them\n"
    "      (the shared preference weatherPlace and the user default weatherForecast), with\n"
    "      days from a week before to nine days after --today (default: today).\n"
    "  quillmere-db --help\n"
    "\n"
    "--db defaults to the application's calendar database ($XDG_DATA_HOME/quillmere/calendars).\n"
    "Exit status: 0 on success, 1 when the database cannot be read or written or the\n"
    "weather cannot be stored, 2 for bad arguments.\n";

// Writes by length, not up to a NUL. The result of fwrite is not looked at here: a failed write
// sets the stream's error flag, which finish() tests for list and stats.
void print(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
}

// Returns the exit status so that a command can report and leave in one statement.
int usageError(const QString &message)
{
    print(stderr, "quillmere-db: " + message.toLocal8Bit() + "\n\n" + kUsage);
    return kUsageError;
}

// For errors that are not about the command line, so the usage text is left out.
int failure(const QString &message)
{
    print(stderr, "quillmere-db: " + message.toLocal8Bit() + '\n');
    return kFailure;
}

// The options and operands of one command.
struct Arguments {
    // Keys keep their leading dashes, as in the `known` list.
    QHash<QString, QString> options; // "--scale" → "4"
    QStringList operands;
};

// Accepts "--name value" and "--name=value" for the names in `known`; "--" ends options.
std::optional<Arguments> parseArguments(const QStringList &words, const QStringList &known,
                                        QString *error)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Operands and options may be mixed: "2025-03-01 --db X 2025-04-01" gives two operands and
        // one option. A lone "-" counts as an operand.
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            arguments.operands.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" splits the word, so "--db=/a=b" gives the value "/a=b".
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? word : word.left(equals);
        if (!known.contains(name)) {
            *error = QStringLiteral("unknown option %1").arg(name);
            return std::nullopt;
        }
        // A repeated option is an error, in either spelling, so neither value silently wins.
        if (arguments.options.contains(name)) {
            *error = QStringLiteral("%1 given twice").arg(name);
            return std::nullopt;
        }
        if (equals >= 0) {
            // "--db=" is accepted here and stores an empty value; judging values is left to the
            // commands.
            arguments.options.insert(name, word.mid(equals + 1));
        } else if (i + 1 < words.size()) {
            // The next word is taken as the value even when it begins with a dash, and ++i keeps
            // the loop from reading it again. "--scale -4" therefore reaches parseNumber(), which
            // turns it down as out of range.
            arguments.options.insert(name, words.at(++i));
        } else {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        }
    }
    return arguments;
}

// Both bounds are allowed values. Empty text, trailing characters ("4x") and numbers too large for
// an int make toInt() report failure, so they give no value, just like a number out of range.
std::optional<int> parseNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<QDate> parseDay(const QString &text)
{
    static constexpr qsizetype kDayLength = 10; // YYYY-MM-DD
    // The exact length keeps a date-time such as "2025-03-01T09:00" from passing as a day with its
    // time ignored; parseInstant() depends on that to tell the two forms apart.
    if (text.size() != kDayLength)
        return std::nullopt;
    // Days that do not exist, such as 2025-02-30, come back invalid.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

// A day is its local midnight; anything else must be an ISO 8601 date-time.
std::optional<QDateTime> parseInstant(const QString &text)
{
    // Days are tried first. The QDateTime built here has no explicit zone, so it means midnight in
    // the system's local time.
    if (const std::optional<QDate> day = parseDay(text))
        return QDateTime(*day, QTime(0, 0));
    if (!text.contains(QLatin1Char('T')))
        return std::nullopt;
    // A text ending in "Z" or an offset keeps that meaning; without either it is read as local
    // time.
    const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

// The root, or why it cannot be read.
std::optional<QString> unreadableRoot(const QString &root)
{
    switch (caldb::Discovery::authorizationStatus(root)) {
    case caldb::AuthorizationStatus::FullAccess:
        // No value means that the root is readable; a value is the message to hand to failure().
        return std::nullopt;
    case caldb::AuthorizationStatus::NotDetermined:
        return QStringLiteral("there is no calendar database at %1").arg(root);
    default:
        return QStringLiteral("cannot read the calendar database at %1").arg(root);
    }
}

// Does not look at the folder itself: callers pass the result to unreadableRoot() before opening a
// store on it.
QString databaseRoot(const Arguments &arguments)
{
    return arguments.options.value(QStringLiteral("--db"), caldb::Discovery::defaultRoot());
}

// Checks every argument before demo::generate() runs, so a usage error leaves the target folder
// untouched.
int generateCommand(const QStringList &words)
{
    QString error;
    const auto arguments =
        parseArguments(words, {QStringLiteral("--scale"), QStringLiteral("--anchor")}, &error);
    if (!arguments)
        return usageError(error);
    if (arguments->operands.size() != 1)
        return usageError(QStringLiteral("generate needs exactly one folder"));

    demo::Options options;
    // The defaults go in first and are replaced only by options that were given.
    options.anchor = demo::defaultAnchor(QDate::currentDate());
    if (const auto scale = arguments->options.find(QStringLiteral("--scale"));
        scale != arguments->options.cend()) {
        const std::optional<int> value = parseNumber(*scale, 1, demo::kMaxScale);
        if (!value)
            return usageError(
                QStringLiteral("--scale must be a number from 1 to %1").arg(demo::kMaxScale));
        options.scale = *value;
    }
    if (const auto anchor = arguments->options.find(QStringLiteral("--anchor"));
        anchor != arguments->options.cend()) {
        const std::optional<QDate> day = parseDay(*anchor);
        // The order of the tests matters: `day` may be read only once it is known to hold a value.
        if (!day || day->year() < demo::kMinAnchorYear || day->year() > demo::kMaxAnchorYear)
            return usageError(QStringLiteral("--anchor must be a day as YYYY-MM-DD, in the "
                                             "years %1 to %2")
                                  .arg(demo::kMinAnchorYear)
                                  .arg(demo::kMaxAnchorYear));
        options.anchor = *day;
    }

    const QString root = arguments->operands.first();
    const demo::Result result = demo::generate(root, options);
    if (!result.ok)
        return failure(result.error);
    print(stdout, QStringLiteral("wrote %1 item files to %2 (scale %3, anchor %4)\n")
                      .arg(result.itemFiles)
                      .arg(root)
                      .arg(options.scale)
                      .arg(options.anchor.toString(Qt::ISODate))
                      .toLocal8Bit());
    return kSuccess;
}

// Ends the process at once, without freeing the parsed database: tearing down tens of
// thousands of parsed files would take longer than listing them. Output that could not be
// written is a failure.
[[noreturn]] void finish(int status)
{
    // Output may still sit in the buffer, so a full disk can show up only at the flush. ferror()
    // also catches a write that failed earlier, when the flush itself succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print(stderr, "quillmere-db: cannot write the output\n");
        status = kFailure;
    }
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and need not flush any stream, which is why both
    // streams are flushed above.
    std::_Exit(status);
}

// An instant as Qt::ISODate writes it in UTC ("2026-03-01T14:00:00Z"), worked out from its
// milliseconds: a listing can hold tens of thousands of them.
QByteArray utcText(qint64 msecs)
{
    // Rounds down, not towards zero, which matters before 1970: -1 ms becomes second -1, written
    // 1969-12-31T23:59:59Z, where plain division would give 1970-01-01T00:00:00Z.
    const caldb::civil::DateTime t =
        caldb::civil::fromWallSeconds(caldb::civil::floorDiv(msecs, 1000));
    // Years outside the range of the civil functions take the slower way through Qt, which also
    // keeps the four-digit format below to the years it is meant for.
    if (t.date.year < caldb::civil::kMinYear || t.date.year > caldb::civil::kMaxYear)
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate).toUtf8();
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.date.year,
                      t.date.month, t.date.day, t.hour, t.minute, t.second);
    return QByteArray(text, length);
}

// A text field on one line of a listing: line breaks and tabs (which part the fields) as
// spaces, and every other control character escaped ("\x1b"), so that no field moves the
// terminal's cursor or changes its colours.
QString oneLine(QString text)
{
    // Done before the loop, which would otherwise turn the pair into two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    QString line;
    line.reserve(text.size());
    // "A", tab, "B" becomes "A B", while an escape character becomes the four visible characters
    // \x1b. Delete and the control characters from U+0080 to U+009F are in the same category and
    // are escaped too.
    for (const QChar character : std::as_const(text)) {
        if (character == u'\n' || character == u'\r' || character == u'\t')
            line += u' ';
        else if (character.category() == QChar::Other_Control)
            line += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += character;
    }
    return line;
}

// An event without a calendar gives an empty string, so its field in the listing stays blank.
QString calendarId(const caldb::Event &event)
{
    return event.calendar() ? event.calendar()->calendarIdentifier : QString();
}

// One listed occurrence with its sort key worked out once: converting a date-time to UTC
// costs a zone lookup, too much to repeat in every comparison.
struct ListedOccurrence {
    // Both times are milliseconds since the epoch in UTC, so events from different zones compare
    // directly.
    qint64 start = 0;
    qint64 end = 0;
    QString calendar;
    // Borrowed from the list passed to listing(), which must outlive the row.
    const caldb::Event *event = nullptr;

    [[nodiscard]] auto key() const
    {
        // std::tie holds references, so a comparison copies no strings, but a key must not outlive
        // its row or event. Of two events with the same start the one ending first comes first,
        // then calendar and identifier decide.
        return std::tie(start, end, calendar, event->eventIdentifier());
    }
};

QByteArray listing(const QList<caldb::Event> &events)
{
    std::vector<ListedOccurrence> rows;
    rows.reserve(static_cast<std::size_t>(events.size()));
    for (const caldb::Event &event : events)
        rows.push_back({event.startDate().toMSecsSinceEpoch(), event.endDate().toMSecsSinceEpoch(),
                        calendarId(event), &event});
    // Sorting makes the output independent of the order in which the store returns events. Rows
    // whose four key fields are all equal may come out in either order.
    std::sort(rows.begin(), rows.end(), [](const ListedOccurrence &a, const ListedOccurrence &b) {
        return a.key() < b.key();
    });

    QByteArray out;
    // Only a first guess at the size: longer output makes the array grow.
    out.reserve(static_cast<qsizetype>(rows.size()) * 160); // a typical line's length
    for (const ListedOccurrence &row : rows) {
        const caldb::Event &event = *row.event;
        out += utcText(row.start) + '\t' + utcText(row.end) + '\t';
        out += event.isAllDay() ? "all-day\t" : "timed\t";
        // This column holds the calendar's identifier, not its title. Each text field passes
        // through oneLine(), so a line has exactly five tabs and scripts can split on them.
        out += oneLine(row.calendar).toUtf8() + '\t' + oneLine(event.eventIdentifier()).toUtf8()
               + '\t';
        out += oneLine(event.title()).toUtf8() + '\n';
    }
    return out;
}

// Arguments are checked first, then the root, and only then is a store opened, so each mistake
// gets its own message and exit status.
int listCommand(const QStringList &words)
{
    QString error;
    const auto arguments = parseArguments(words, {QStringLiteral("--db")}, &error);
    if (!arguments)
        return usageError(error);
    if (arguments->operands.size() != 2)
        return usageError(QStringLiteral("list needs FROM and TO"));
    const std::optional<QDateTime> from = parseInstant(arguments->operands.at(0));
    const std::optional<QDateTime> to = parseInstant(arguments->operands.at(1));
    if (!from || !to)
        return usageError(QStringLiteral("FROM and TO must be YYYY-MM-DD or ISO 8601 "
                                         "date-times"));
    // The comparison is between instants, so the two ends may be written in different zones. Equal
    // ends are refused as well, because the range leaves out its end and would be empty.
    if (*from >= *to)
        return usageError(QStringLiteral("FROM must come before TO"));

    const QString root = databaseRoot(*arguments);
    if (const std::optional<QString> problem = unreadableRoot(root))
        return failure(*problem);

    const std::unique_ptr<caldb::EventStore> store = caldb::EventStore::unwatched(root);
    const QList<caldb::Event> events = store->events(*from, *to);
    print(stdout, listing(events));
    // Has to come before finish(), which ends the process without waiting for work still under
    // way.
    store->waitForBackgroundWrites(); // the start-up index, so that the next run is faster
    // Does not return, so the function needs no return statement here and the store's destructor
    // never runs.
    finish(kSuccess);
}

// How the root holds its calendars: account folders, calendar folders of one account named
// after the root (the plain tree vdirsyncer writes), or both.
QString layoutText(const caldb::Discovery::Layout &layout)
{
    // Stays empty when the root is not an account itself; only the plain and mixed texts use it.
    const QString rootAccount =
        layout.rootAccount ? layout.rootAccount->sourceIdentifier : QString();
    // Without a default label, compilers can warn when a new shape is not handled. Accounts leaves
    // the switch for the return at the end.
    switch (layout.shape()) {
    case caldb::Discovery::TreeShape::Accounts:
        break;
    case caldb::Discovery::TreeShape::Plain:
        return QStringLiteral("plain (one account named %1)").arg(rootAccount);
    case caldb::Discovery::TreeShape::Mixed: {
        // The sources include the root's own account, which is not a folder beside itself: three
        // sources give "beside 2 account folders".
        const qsizetype accountFolders = layout.sources.size() - 1;
        return QStringLiteral("mixed (calendar folders of the account named %1 beside %2 %3)")
            .arg(rootAccount)
            .arg(accountFolders)
            .arg(accountFolders == 1 ? QStringLiteral("account folder")
                                     : QStringLiteral("account folders"));
    }
    }
    return QStringLiteral("accounts");
}

int statsCommand(const QStringList &words)
{
    QString error;
    const auto arguments =
        parseArguments(words, {QStringLiteral("--db"), QStringLiteral("--year")}, &error);
    if (!arguments)
        return usageError(error);
    if (!arguments->operands.isEmpty())
        return usageError(QStringLiteral("stats takes no operands"));
    int year = QDate::currentDate().year();
    if (const auto given = arguments->options.find(QStringLiteral("--year"));
        given != arguments->options.cend()) {
        // The upper limit is 9998 because the count below ends at 1 January of year + 1, which so
        // stays within four digits. The lower limit leaves out year 0, which QDate does not have.
        const std::optional<int> value = parseNumber(*given, 1, 9998);
        if (!value)
            return usageError(QStringLiteral("--year must be a year such as 2025"));
        year = *value;
    }

    const QString root = databaseRoot(*arguments);
    if (const std::optional<QString> problem = unreadableRoot(root))
        return failure(*problem);

    const std::unique_ptr<caldb::EventStore> store = caldb::EventStore::unwatched(root);
    // Covers local midnight on 1 January up to the same moment a year later: for 2025, from
    // 2025-01-01 to 2026-01-01.
    const qsizetype occurrences = store
                                      ->events(QDateTime(QDate(year, 1, 1), QTime(0, 0)),
                                               QDateTime(QDate(year + 1, 1, 1), QTime(0, 0)))
                                      .size();
    const caldb::EventStore::Statistics statistics = store->statistics();
    // One "name value" pair a line, for scripts. The layout comes from a separate scan of the
    // root; the other figures come from the store.
    print(stdout, QStringLiteral("layout %1\naccounts %2\ncalendars %3\nitems %4\n"
                                 "occurrences %5\nskipped %6\n")
                      .arg(layoutText(caldb::Discovery::scan(root)))
                      .arg(statistics.accounts)
                      .arg(statistics.calendars)
                      .arg(statistics.items)
                      .arg(occurrences)
                      .arg(statistics.skippedFiles)
                      .toUtf8());
    store->waitForBackgroundWrites();
    finish(kSuccess);
}

// Opens no calendar database, so it returns normally and does not go through finish().
int demoWeatherCommand(const QStringList &words)
{
    QString error;
    const auto arguments = parseArguments(words, {QStringLiteral("--today")}, &error);
    if (!arguments)
        return usageError(error);
    if (!arguments->operands.isEmpty())
        return usageError(QStringLiteral("demo-weather takes no operands"));
    // The local day, used unless --today replaces it; storing happens only after the option has
    // been accepted.
    QDate today = QDate::currentDate();
    if (const auto given = arguments->options.find(QStringLiteral("--today"));
        given != arguments->options.cend()) {
        const std::optional<QDate> day = parseDay(*given);
        if (!day)
            return usageError(QStringLiteral("--today must be a day as YYYY-MM-DD"));
        today = *day;
    }
    const demo::SampleWeather weather = demo::sampleWeather(today);
    if (!demo::storeWeather(weather))
        return failure(QStringLiteral("could not store the sample weather (the place needs a "
                                      "Secret Service when the build names a keychain group)"));
    // first() and last() need a list that is not empty, which sampleWeather() guarantees, and its
    // oldest-first order makes them the two ends: --today 2025-03-10 prints 2025-03-03 to
    // 2025-03-19.
    print(stdout, QStringLiteral("stored weather for %1 from %2 to %3\n")
                      .arg(weather.place.name, weather.forecast.days.first().day,
                           weather.forecast.days.last().day)
                      .toUtf8());
    return kSuccess;
}

// Looks at every word, whatever its place, so "list --db --help" prints the help and does not take
// "--help" as a folder.
bool asksForHelp(const QStringList &words)
{
    return words.contains(QLatin1String("--help")) || words.contains(QLatin1String("-h"));
}

} // namespace

// Turns the arguments into words, answers a request for help, then passes the rest to one command.
// generate and demo-weather return their status through here; list and stats do so only on an
// error, and otherwise end the process in finish().
int main(int argc, char **argv)
{
    // As the application starts.
    caldb::ProcessHeap::startTuned(
        argv, QFile::encodeName(caldb::DatabaseIndex::defaultFolder()).toStdString());
    // No application object: nothing here needs an event loop, and the tool starts faster
    // without one. The locale is taken from the environment as the application's is.
    std::setlocale(LC_ALL, "");
    // Starts after the program's own name, so the first word is the command.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    // Comes before the command is looked at, so help works with no command, a known one or an
    // unknown one.
    if (asksForHelp(words)) {
        print(stdout, kUsage);
        return kSuccess;
    }
    if (words.isEmpty())
        return usageError(QStringLiteral("no command given"));

    // Removes the command from the list, leaving only its own options and operands for
    // parseArguments().
    const QString command = words.takeFirst();
    if (command == QLatin1String("generate"))
        return generateCommand(words);
    if (command == QLatin1String("list"))
        return listCommand(words);
    if (command == QLatin1String("stats"))
        return statsCommand(words);
    if (command == QLatin1String("demo-weather"))
        return demoWeatherCommand(words);
    return usageError(QStringLiteral("unknown command %1").arg(command));
}
