#pragma once

// A stand-in for dbus-launch, the program GLib and libdbus run to start a session bus for the
// X display when the environment names none. Put first on PATH, it shows whether a test's
// code tried to launch a bus: it leaves a mark beside itself and never finishes, as a launch
// that hangs would.

#include <QDir>
#include <QFile>
#include <QString>

namespace testing_support {

// Writes the stand-in into `folder` and returns the path of the mark it leaves when run
// (empty when it could not be written).
[[nodiscard]] inline QString writeDbusLaunchStandIn(const QString &folder)
{
    QFile script(QDir(folder).filePath(QStringLiteral("dbus-launch")));
    if (!script.open(QIODevice::WriteOnly)
        || script.write("#!/bin/sh\n: > \"$0-ran\"\nexec sleep 30\n") < 0
        || !script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return script.fileName() + QStringLiteral("-ran");
}

} // namespace testing_support
