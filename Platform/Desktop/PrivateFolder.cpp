#include "PrivateFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

QString privateRoot()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("quillmere"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("quillmere"));
}

// lstat, so a link planted in the folder's place is seen as a link and never followed.
bool isOwnPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnPrivateFolder(native);
}

bool isPrivateFolder(const QString &path)
{
    return isOwnPrivateFolder(QFile::encodeName(path));
}

std::optional<QString> privateFolder(const QString &name)
{
    const QString root = privateRoot();
    // The cache folder itself may be missing on a fresh account.
    QDir().mkpath(QFileInfo(root).absolutePath());
    if (!ensurePrivateFolder(root))
        return std::nullopt;
    const QString folder = QDir(root).filePath(name);
    if (!ensurePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

} // namespace desktop
