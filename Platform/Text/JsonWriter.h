#pragma once

// Compact JSON written in the order the caller gives. QJsonDocument sorts an object's members,
// but some readers depend on the order: the widget extension decodes records member by member,
// and a language model writes an object's properties in the order its schema lists them.
// Member names are taken as they are (plain ASCII names, not escaped); values are escaped.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Json {

// The value as a quoted JSON string.
[[nodiscard]] QByteArray text(const QString &value);
// The shortest decimal form that reads back as the same number; nothing for NaN and infinities,
// which JSON cannot hold.
[[nodiscard]] std::optional<QByteArray> number(double value);
// An array of elements that are already JSON.
[[nodiscard]] QByteArray array(const QList<QByteArray> &elements);
// An array of JSON strings.
[[nodiscard]] QByteArray textArray(const QStringList &values);

// Appends "name":value pairs in call order.
class ObjectWriter {
public:
    ObjectWriter &text(const char *name, const QString &value);
    // A number JSON cannot hold spoils the object: finish() then gives nothing.
    ObjectWriter &number(const char *name, double value);
    ObjectWriter &integer(const char *name, qint64 value);
    ObjectWriter &boolean(const char *name, bool value);
    // `json` must already be JSON (an object, an array, a literal).
    ObjectWriter &raw(const char *name, const QByteArray &json);

    // The object; nothing when a value could not be written.
    [[nodiscard]] std::optional<QByteArray> finish() const;

private:
    QByteArray m_json = "{";
    bool m_ok = true;
};

} // namespace Json
