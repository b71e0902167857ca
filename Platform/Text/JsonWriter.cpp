/*
 * Builds compact JSON as bytes by plain concatenation, which is what keeps members in call order.
 * The free functions turn single values into JSON fragments. ObjectWriter's typed methods hand
 * such fragments to raw(), the one place that extends the buffer, and return the writer so that
 * calls chain. finish() closes a copy and leaves the buffer open.
 */
#include "JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace Json {

QByteArray text(const QString &value)
{
    // QJsonDocument knows JSON's escapes; it only writes whole documents, so the brackets of a
    // one-element array are cut off again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The text a gives ["a"], five bytes; the middle three are kept.
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QByteArray> number(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray array(const QList<QByteArray> &elements)
{
    QByteArray json = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            json += ',';
        json += elements[i];
    }
    return json + ']';
}

QByteArray textArray(const QStringList &values)
{
    return QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact);
}

ObjectWriter &ObjectWriter::text(const char *name, const QString &value)
{
    return raw(name, Json::text(value));
}

ObjectWriter &ObjectWriter::number(const char *name, double value)
{
    const std::optional<QByteArray> written = Json::number(value);
    if (!written) {
        // The buffer stays untouched, but the flag is never set back, so later good members cannot
        // rescue the object.
        m_ok = false;
        return *this;
    }
    return raw(name, *written);
}

ObjectWriter &ObjectWriter::integer(const char *name, qint64 value)
{
    return raw(name, QByteArray::number(value));
}

ObjectWriter &ObjectWriter::boolean(const char *name, bool value)
{
    return raw(name, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

ObjectWriter &ObjectWriter::raw(const char *name, const QByteArray &json)
{
    // The buffer starts as "{", so a size above 1 means a member precedes this one and a comma is
    // due.
    m_json += (m_json.size() > 1 ? ",\"" : "\"") + QByteArray(name) + "\":" + json;
    return *this;
}

std::optional<QByteArray> ObjectWriter::finish() const
{
    if (!m_ok)
        return std::nullopt;
    return m_json + '}';
}

} // namespace Json
