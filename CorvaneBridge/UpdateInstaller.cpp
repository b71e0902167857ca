/*
 * Finds out whether the running program is a single file that the user may replace, and puts an
 * update in place in one of two ways. With such a file, replaceAtomically() copies the update over
 * it; otherwise handOff() moves the update into a folder under a free name. Failures are reported
 * through the return value, and neither way verifies the update, which has to happen before.
 */
#include "UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Mode 0755, set explicitly so that the result does not depend on the permissions of the
// downloaded file.
constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::ExeOther;

// Write access to the folder matters because replaceAtomically() creates its temporary file there
// and renames it.
bool isUserWritableFolder(const QString &path)
{
    const QFileInfo folder(path);
    return folder.isDir() && folder.isWritable();
}

// Number 2 turns "Quillmere-1.4.0.AppImage" into "Quillmere-1.4.0 (2).AppImage": only the part
// after the last dot counts as the suffix.
QString candidateName(const QString &fileName, int number)
{
    if (number == 1)
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString numbered = QStringLiteral("%1 (%2)").arg(info.completeBaseName()).arg(number);
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
}

} // namespace

QString UpdateInstaller::selfContainedInstallation()
{
    const QString path = qEnvironmentVariable("APPIMAGE");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    const QFileInfo file(path);
    // isFile() follows links, so a link to a regular file needs the separate test.
    if (!file.isFile() || file.isSymLink() || !file.isWritable()
        || !isUserWritableFolder(file.absolutePath()))
        return {};
    return file.absoluteFilePath();
}

bool UpdateInstaller::replaceAtomically(const QString &verifiedFile, const QString &target)
{
    QFile source(verifiedFile);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes a temporary file next to the target and renames it over the target
    // on commit; until then, and on any failure, the target stays as it was.
    QSaveFile replacement(target);
    // With the fallback, a folder that refuses the temporary file would lead to writing straight
    // into the target, and a failure halfway would leave a broken program.
    replacement.setDirectWriteFallback(false);
    if (!replacement.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        // An empty chunk before the end means a failed read, and a short write would truncate the
        // program; both give up before the rename.
        if (chunk.isEmpty() || replacement.write(chunk) != chunk.size()) {
            replacement.cancelWriting();
            return false;
        }
    }
    // The permissions are set before commit(), so the new file is already executable when it takes
    // the target's name.
    if (source.error() != QFileDevice::NoError || !replacement.setPermissions(kExecutable)) {
        replacement.cancelWriting();
        return false;
    }
    return replacement.commit();
}

std::optional<QString> UpdateInstaller::handOff(const QString &verifiedFile, const QString &folder,
                                                const QString &fileName)
{
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QDir destination(folder);
    constexpr int kMaxTries = 100;
    for (int number = 1; number <= kMaxTries; ++number) {
        const QString path = destination.absoluteFilePath(candidateName(fileName, number));
        // exists() follows links and is false for a dangling one, whose name is taken all the
        // same.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // QFile::rename never replaces an existing file, and copies across file systems.
        if (QFile::rename(verifiedFile, path))
            return path;
    }
    return std::nullopt;
}
