#include "UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

constexpr qsizetype kSignatureBytes = 64;

// A version number that is all of the text ("1.4", "2.0.1"), not a prefix of it ("1.4beta").
std::optional<QVersionNumber> wholeVersion(const QString &text)
{
    qsizetype suffixIndex = 0;
    QVersionNumber version = QVersionNumber::fromString(text, &suffixIndex);
    if (version.isNull() || suffixIndex != text.size())
        return std::nullopt;
    return version;
}

std::optional<qint64> positiveLength(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Above 2^53 a double no longer holds every whole number.
    if (!(number >= 1 && number <= 9007199254740992.0) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QByteArray> signatureBytes(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<UpdateItem> UpdateFeed::parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue versionValue = object.value(QLatin1String("version"));
    const QJsonValue urlValue = object.value(QLatin1String("url"));
    if (!versionValue.isString() || !urlValue.isString())
        return std::nullopt;
    const auto version = wholeVersion(versionValue.toString());
    const QUrl url(urlValue.toString(), QUrl::StrictMode);
    const auto length = positiveLength(object.value(QLatin1String("length")));
    const auto signature = signatureBytes(object.value(QLatin1String("signature")));
    if (!version || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !length || !signature)
        return std::nullopt;

    const QJsonValue build = object.value(QLatin1String("build"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if ((!build.isUndefined() && !build.isString()) || (!notes.isUndefined() && !notes.isString()))
        return std::nullopt;

    return UpdateItem{*version,   versionValue.toString(), build.toString(), url, *length,
                      *signature, notes.toString()};
}

bool UpdateFeed::isNewer(const UpdateItem &item, const QString &currentVersion)
{
    const auto current = wholeVersion(currentVersion);
    // With no running version to compare against nothing is offered: offering would repeat
    // at every check, also after installing.
    // Trailing zeros say nothing: 1.10 and 1.10.0 are one version.
    return current && QVersionNumber::compare(item.version.normalized(), current->normalized()) > 0;
}
