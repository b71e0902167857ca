#include "SharedSettings.h"

#include "SharedKeychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kAccount = QStringLiteral("shared");

// A compact JSON array of texts, escaped as JSON requires.
QByteArray jsonArray(const QStringList &texts)
{
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

// A missing or null member reads as the default; a member of another type spoils the record.
std::optional<QStringList> readTexts(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QStringList{};
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QList<QStringList>> readGroups(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QList<QStringList>{};
    if (!value.isArray())
        return std::nullopt;
    QList<QStringList> groups;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isArray())
            return std::nullopt;
        std::optional<QStringList> group = readTexts(element);
        if (!group)
            return std::nullopt;
        groups.append(std::move(*group));
    }
    return groups;
}

std::optional<bool> readFlag(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

} // namespace

QByteArray SharedSettings::toJson() const
{
    // Written by hand: QJsonDocument would sort the members, and the order is part of the form.
    QByteArray groups = "[";
    for (qsizetype i = 0; i < mirroredCalendarIDs.size(); ++i) {
        if (i > 0)
            groups += ',';
        groups += jsonArray(mirroredCalendarIDs[i]);
    }
    groups += ']';
    return "{\"hiddenCalendarIDs\":" + jsonArray(hiddenCalendarIDs) + ",\"showDeclined\":"
           + (showDeclined ? "true" : "false") + ",\"mirroredCalendarIDs\":" + groups + '}';
}

std::optional<SharedSettings> SharedSettings::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    std::optional<QStringList> hidden = readTexts(object.value(u"hiddenCalendarIDs"));
    const std::optional<bool> showDeclined = readFlag(object.value(u"showDeclined"));
    std::optional<QList<QStringList>> groups = readGroups(object.value(u"mirroredCalendarIDs"));
    if (!hidden || !showDeclined || !groups)
        return std::nullopt;
    return SharedSettings{std::move(*hidden), *showDeclined, std::move(*groups)};
}

std::optional<SharedSettings> SharedSettings::load()
{
    const std::optional<QByteArray> stored =
        SharedKeychain::data(SharedKeychain::settingsService(), kAccount);
    return stored ? fromJson(*stored) : std::nullopt;
}

bool SharedSettings::save(const SharedSettings &settings)
{
    return SharedKeychain::set(settings.toJson(), SharedKeychain::settingsService(), kAccount);
}

bool SharedSettings::saveIfChanged(const SharedSettings &settings)
{
    const SharedKeychain::Found stored =
        SharedKeychain::find(SharedKeychain::settingsService(), kAccount);
    // A keychain that did not answer the read would not answer the write either: asking it
    // again would only keep the caller waiting a second time.
    if (!stored.answered || (stored.data && fromJson(*stored.data) == settings))
        return false;
    save(settings);
    return true;
}

namespace SharedPrefs {
namespace {

std::optional<QString> textOf(const std::optional<QByteArray> &stored)
{
    if (!stored)
        return std::nullopt;
    return QString::fromUtf8(*stored);
}

} // namespace

std::optional<QString> string(const QString &key)
{
    return textOf(SharedKeychain::data(SharedKeychain::prefsService(), key));
}

void set(const std::optional<QString> &value, const QString &key)
{
    const SharedKeychain::Found current = SharedKeychain::find(SharedKeychain::prefsService(), key);
    // A keychain that did not answer the read would not answer the write either: asking it
    // again would only keep the caller waiting a second time.
    if (!current.answered || textOf(current.data) == value)
        return;
    SharedKeychain::set(value ? std::optional(value->toUtf8()) : std::nullopt,
                        SharedKeychain::prefsService(), key);
}

} // namespace SharedPrefs
