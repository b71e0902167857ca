/*
 * Turns the bytes of an update feed into an UpdateItem, rebuilds the text that the item's
 * signature covers, and decides whether an item is newer than the running version. parse() passes
 * the fields through small helpers that give nothing for a malformed value, and one bad field
 * rejects the whole feed. The signature is only decoded here, so a caller has to verify it over
 * signedText() before relying on the item. No state is kept between calls.
 */
#include "UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kSignatureBytes = 64;
constexpr qsizetype kDigestBytes = 32;

// A version number that is all of the text ("1.4", "2.0.1"), not a prefix of it ("1.4beta").
std::optional<QVersionNumber> wholeVersion(const QString &text)
{
    // fromString() reads as far as it can and reports where it stopped: for "1.4beta" that is
    // index 3 of 7, so the text is refused. Empty text gives a null version.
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
    // The range is tested before the cast, so the conversion to qint64 cannot overflow. The
    // negated form also turns away a NaN, and 1.5 fails the floor test.
    if (!(number >= 1 && number <= double(UpdateFeed::kMaxDownloadBytes))
        || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QByteArray> signatureBytes(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Without the abort flag the decoder skips invalid characters, and damaged text could still
    // come out as 64 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QByteArray> digestBytes(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Two digits make one byte, hence 64 characters. Upper case is accepted, but signedText()
    // writes the digest in lower case, so that is the form that must have been signed.
    const bool hex =
        text.size() == 2 * kDigestBytes && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
    if (!hex)
        return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

// A build that cannot break the signed text's lines.
bool isPlainLine(const QString &text)
{
    // A build of "212\nlength 5" would add a line to the signed text that reads like another
    // field. The notes need no such test because they come last there.
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    });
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
    const auto sha256 = digestBytes(object.value(QLatin1String("sha256")));
    const auto signature = signatureBytes(object.value(QLatin1String("signature")));
    if (!version || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !length || !sha256 || !signature)
        return std::nullopt;

    const QJsonValue build = object.value(QLatin1String("build"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    // A missing field is undefined and reads as empty text below. A JSON null is neither undefined
    // nor a string, so it rejects the feed.
    if ((!build.isUndefined() && !build.isString()) || (!notes.isUndefined() && !notes.isString())
        || !isPlainLine(build.toString()))
        return std::nullopt;

    // The values follow the declaration order of UpdateItem. Neighbours of the same type, such as
    // digest and signature, would compile just as well when swapped.
    return UpdateItem{*version,   versionValue.toString(), build.toString(), url, *length, *sha256,
                      *signature, notes.toString()};
}

QByteArray UpdateFeed::signedText(const UpdateItem &item)
{
    // This must match the signer's text byte for byte, so it uses the version as written: 1.10 and
    // 1.10.0 sign differently although they compare as equal.
    return "Quillmere update feed 1\nversion " + item.versionText.toUtf8() + "\nbuild "
           + item.build.toUtf8() + "\nlength " + QByteArray::number(item.length) + "\nsha256 "
           + item.sha256.toHex() + "\nnotes\n" + item.notes.toUtf8();
}

bool UpdateFeed::isNewer(const UpdateItem &item, const QString &currentVersion)
{
    // Segments compare as numbers, so 1.10 is newer than 1.9.
    const auto current = wholeVersion(currentVersion);
    // With no running version to compare against nothing is offered: offering would repeat
    // at every check, also after installing.
    // Trailing zeros say nothing: 1.10 and 1.10.0 are one version.
    return current && QVersionNumber::compare(item.version.normalized(), current->normalized()) > 0;
}
