#pragma once

// Reading what the calendar database wrote with libical alone, as other programs read it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <libical/ical.h>

#include <memory>

namespace testing_support {

struct ComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's calendar; null when it is missing or does not parse.
inline ComponentPtr parseFile(const QString &path)
{
    const QByteArray text = readBytes(path);
    return ComponentPtr(text.isEmpty() ? nullptr : icalparser_parse_string(text.constData()));
}

} // namespace testing_support
