#pragma once

// A calendar folder tree in a temporary directory, filled from inline iCalendar text.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class TempDatabase {
public:
    TempDatabase();
    // Removes the tree by its bytes: Qt cannot name, so cannot remove, entries whose names are
    // not in the locale's encoding.
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }

    // Makes `<root>/<account>` with the given metadata (empty values write nothing).
    void addAccount(const QString &account, const QString &type = {},
                    const QString &displayName = {}, const QString &addresses = {});
    // Makes `<root>/<account>/<calendar>` (and the account folder when missing).
    void addCalendar(const QString &account, const QString &calendar,
                     const QString &displayName = {}, const QString &color = {});
    // Writes `<root>/<account>/<calendar>/<file>`; returns its absolute path.
    QString addItem(const QString &account, const QString &calendar, const QString &file,
                    const QByteArray &text);
    // Writes any file below the root; returns its absolute path.
    QString writeFile(const QString &relativePath, const QByteArray &text);

    [[nodiscard]] QString path(const QString &relativePath) const;
    [[nodiscard]] QByteArray read(const QString &relativePath) const;

private:
    QTemporaryDir m_dir;
};

// Wraps VEVENT lines (CRLF added) in a VCALENDAR.
QByteArray calendarText(const QByteArray &body);

// Pins the process's time zone (TZ) for a scope and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Pins the default locale (QLocale::setDefault) for a scope and restores it afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name)
        : m_previous(QLocale())
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    QLocale m_previous;
};

} // namespace testing_support
