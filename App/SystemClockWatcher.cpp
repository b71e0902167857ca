#include "SystemClockWatcher.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace {

constexpr int kMinuteMs = 60 * 1000;

} // namespace

SystemClockWatcher::SystemClockWatcher(Clock now, QString zoneFile, QObject *parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_zoneFile(std::move(zoneFile))
    , m_zoneSignature(currentZoneSignature())
    , m_day(m_now().toLocalTime().date())
{
    m_midnightTimer.setSingleShot(true);
    m_midnightTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_midnightTimer, &QTimer::timeout, this, &SystemClockWatcher::checkDay);
    armMidnightTimer();

    m_minuteTimer.setInterval(kMinuteMs);
    connect(&m_minuteTimer, &QTimer::timeout, this, &SystemClockWatcher::minuteTick);
    m_minuteTimer.start();

    // The file is replaced rather than written, which ends a watch on it; the folder's watch
    // sees the replacement and the file is watched again.
    connect(&m_fileWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        watchZoneFile();
        checkTimeZone();
    });
    connect(&m_fileWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchZoneFile();
        checkTimeZone();
    });
    watchZoneFile();
}

QString SystemClockWatcher::defaultZoneFile()
{
    return QStringLiteral("/etc/localtime");
}

QString SystemClockWatcher::currentZoneSignature()
{
    // The C library keeps the zone it read; it must look again, or local times keep the old
    // offset after the change.
    tzset();
    return QString::fromLocal8Bit(qgetenv("TZ")) + QLatin1Char('\n')
           + QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

void SystemClockWatcher::checkTimeZone()
{
    QString signature = currentZoneSignature();
    if (signature == m_zoneSignature)
        return;
    m_zoneSignature = std::move(signature);
    // The day may begin at another instant now.
    m_day = m_now().toLocalTime().date();
    armMidnightTimer();
    Q_EMIT timeZoneChanged();
}

void SystemClockWatcher::checkDay()
{
    const QDate today = m_now().toLocalTime().date();
    armMidnightTimer();
    if (today == m_day)
        return;
    m_day = today;
    Q_EMIT dayChanged();
}

void SystemClockWatcher::armMidnightTimer()
{
    const QDateTime now = m_now();
    const QDateTime midnight = now.toLocalTime().date().addDays(1).startOfDay();
    // A little past midnight, so that the date has surely turned when the timer fires.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(midnight) + 50, 50, 24LL * 3600 * 1000);
    m_midnightTimer.start(std::chrono::milliseconds(wait));
}

void SystemClockWatcher::watchZoneFile()
{
    const QFileInfo info(m_zoneFile);
    if (info.exists() && !m_fileWatcher.files().contains(m_zoneFile))
        m_fileWatcher.addPath(m_zoneFile);
    const QString folder = info.absolutePath();
    if (QFileInfo::exists(folder) && !m_fileWatcher.directories().contains(folder))
        m_fileWatcher.addPath(folder);
}

void SystemClockWatcher::minuteTick()
{
    checkTimeZone();
    checkDay();
}
