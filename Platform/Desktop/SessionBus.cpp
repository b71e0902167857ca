#include "SessionBus.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

constexpr const char *kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// Where systemd's user bus listens: in the session's runtime folder, or in the folder that
// pam_systemd would have made for it.
QString userBusPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                               ? runtime
                               : QStringLiteral("/run/user/%1").arg(::getuid());
    return QDir(folder).filePath(QStringLiteral("bus"));
}

// libdbus takes the user bus only when it is a socket of the user's own.
bool isOwnSocket(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

// D-Bus addresses let letters, digits and "-_/.*" stand as they are; every other byte of the
// path is written "%XX".
QString unixAddress(const QString &path)
{
    const QByteArray value = QFile::encodeName(path).toPercentEncoding("/*", "~");
    return QStringLiteral("unix:path=") + QString::fromLatin1(value);
}

} // namespace

std::optional<QString> sessionBusAddress()
{
    const QString named = qEnvironmentVariable(kAddressVariable);
    if (!named.isEmpty())
        return named;
    const QString userBus = userBusPath();
    if (isOwnSocket(userBus))
        return unixAddress(userBus);
    return std::nullopt;
}

void pinSessionBus()
{
    if (!qEnvironmentVariableIsEmpty(kAddressVariable))
        return;
    ::setenv(kAddressVariable, unixAddress(userBusPath()).toLatin1().constData(), 1);
}

} // namespace desktop
