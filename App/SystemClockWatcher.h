#pragma once

// Tells when the system time zone or the calendar day changes. The zone is set by replacing
// /etc/localtime (a link) or by the TZ variable, neither of which announces itself: the file
// and its folder are watched, and the zone is looked at again at every minute tick. The day
// changes at the next local midnight, where a timer waits; the minute tick looks too, so a
// machine that slept through midnight still notices. Confined to the thread that made it.

#include <QDate>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class SystemClockWatcher : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // `now` gives the current instant (tests inject their own); null means the system clock.
    // `zoneFile` is the file that names the system zone.
    explicit SystemClockWatcher(Clock now = {}, QString zoneFile = defaultZoneFile(),
                                QObject *parent = nullptr);

    [[nodiscard]] static QString defaultZoneFile();

    // What identifies the zone in effect: the TZ variable and the system zone's identifier.
    [[nodiscard]] static QString currentZoneSignature();

    // Looks at the zone again; emits timeZoneChanged() when it differs from the last seen.
    void checkTimeZone();
    // Looks at the date again; emits dayChanged() when it differs from the last seen, and
    // waits for the next midnight again.
    void checkDay();

Q_SIGNALS:
    void timeZoneChanged();
    void dayChanged();

private:
    void armMidnightTimer();
    void watchZoneFile();
    void minuteTick();

    Clock m_now;
    QString m_zoneFile;
    QString m_zoneSignature;
    QDate m_day;
    QFileSystemWatcher m_fileWatcher;
    QTimer m_midnightTimer;
    QTimer m_minuteTimer;
};
