/*
 * Builds a database of plain files in a temporary folder, laid out as account/calendar/item, with
 * small text files holding the names, types and colours. Callers give paths relative to that
 * folder; path() resolves them and writeText does the writing. Apart from that, calendarText wraps
 * a body as iCalendar text, and ScopedTimeZone switches the time zone of the whole process for a
 * scope.
 */
#include "TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace testing_support {

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    // Opening a file does not create its folders, so an item can be added without its account or
    // calendar being added first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

} // namespace

TempDatabase::TempDatabase() = default;

TempDatabase::~TempDatabase()
{
    // Without a valid temporary folder there is nothing of ours to remove.
    if (!m_dir.isValid())
        return;
    std::error_code ignored;
    // The error_code form reports a failed removal there instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
}

// An empty argument leaves its file out altogether, so tests can cover absent metadata. The names
// start with a dot here, while addCalendar's do not.
void TempDatabase::addAccount(const QString &account, const QString &type,
                              const QString &displayName, const QString &addresses)
{
    QDir().mkpath(path(account));
    if (!type.isEmpty())
        writeText(path(account + QStringLiteral("/.type")), type.toUtf8());
    if (!displayName.isEmpty())
        writeText(path(account + QStringLiteral("/.displayname")), displayName.toUtf8());
    if (!addresses.isEmpty())
        writeText(path(account + QStringLiteral("/.addresses")), addresses.toUtf8());
}

void TempDatabase::addCalendar(const QString &account, const QString &calendar,
                               const QString &displayName, const QString &color)
{
    const QString folder = account + QLatin1Char('/') + calendar;
    QDir().mkpath(path(folder));
    if (!displayName.isEmpty())
        writeText(path(folder + QStringLiteral("/displayname")), displayName.toUtf8());
    if (!color.isEmpty())
        writeText(path(folder + QStringLiteral("/color")), color.toUtf8());
}

QString TempDatabase::addItem(const QString &account, const QString &calendar, const QString &file,
                              const QByteArray &text)
{
    return writeFile(account + QLatin1Char('/') + calendar + QLatin1Char('/') + file, text);
}

QString TempDatabase::writeFile(const QString &relativePath, const QByteArray &text)
{
    const QString absolute = path(relativePath);
    writeText(absolute, text);
    return absolute;
}

QString TempDatabase::path(const QString &relativePath) const
{
    return m_dir.filePath(relativePath);
}

// A file that is missing or cannot be opened reads as empty, just like an empty one.
QByteArray TempDatabase::read(const QString &relativePath) const
{
    QFile file(path(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lets tests write the body with plain line feeds and indentation: each line is trimmed and ended
// with CRLF, as iCalendar asks.
QByteArray calendarText(const QByteArray &body)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere Tests//EN\r\n";
    for (const QByteArray &line : body.trimmed().split('\n'))
        text += line.trimmed() + "\r\n";
    text += "END:VCALENDAR\r\n";
    return text;
}

ScopedTimeZone::ScopedTimeZone(const char *zone)
{
    // Kept apart from the value, because qgetenv alone returns empty text for an unset variable
    // too.
    m_hadPrevious = qEnvironmentVariableIsSet("TZ");
    m_previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the changed TZ.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_hadPrevious)
        qputenv("TZ", m_previous);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace testing_support
