/*
 * Converts file names between the bytes on disk and QString so that no byte is lost. Decoding
 * widens the leading ASCII run, then takes one valid UTF-8 sequence at a time and escapes a byte
 * that begins none; encoding walks the UTF-16 units and reverses both cases. The round trip rests
 * on validSequence() refusing encoded surrogates, since three such bytes would otherwise decode to
 * the same unit as an escaped byte.
 */
#include "FileNames.h"

namespace caldb {

namespace {

// Byte b (0x80 … 0xFF) outside a valid sequence becomes U+DC00 + b.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;
constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF) that begins at `at`, with its code point; 0 when there is none.
qsizetype validSequence(QByteArrayView bytes, qsizetype at, char32_t *codePoint)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    qsizetype length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // leads start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = at + 1; i < at + length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte does not rule out everything: E0 80 80 yields 0, below `smallest`, and ED A0
    // 80 yields the surrogate U+D800.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

void appendCodePoint(QString &text, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        text.append(QChar(QChar::highSurrogate(codePoint)));
        text.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        text.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

void appendUtf8(QByteArray &bytes, char32_t codePoint)
{
    const auto put = [&](char32_t value) { bytes.append(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

void appendFileName(QString &text, QByteArrayView bytes)
{
    // Names are nearly always ASCII; that part is widened in one go.
    qsizetype at = 0;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
        ++at;
    text.append(QLatin1StringView(bytes.data(), at));
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        char32_t codePoint = lead;
        qsizetype length = lead < 0x80 ? 1 : validSequence(bytes, at, &codePoint);
        if (length == 0) {
            // A lone byte 0xE9 becomes U+DCE9. Only this byte is consumed, so a valid sequence
            // right behind it is still recognised.
            codePoint = kEscapeBase + lead;
            length = 1;
        }
        appendCodePoint(text, codePoint);
        at += length;
    }
}

QString decodeFileName(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    appendFileName(text, bytes);
    return text;
}

QByteArray encodeFileName(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes.append(static_cast<char>(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
                   && text[i + 1].isLowSurrogate()) {
            // Pairs are tested before the escape range, because the low half of a real pair can
            // lie in it: U+10080 is D800 DC80. Skipping that half keeps it from being read as byte
            // 0x80.
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            bytes.append(static_cast<char>(unit - kEscapeBase));
        } else {
            // Any other unpaired surrogate has no UTF-8 form; Qt writes U+FFFD for it too.
            appendUtf8(bytes, QChar::isSurrogate(unit) ? kReplacement : char32_t(unit));
        }
    }
    return bytes;
}

bool hasEscapedBytes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // The same order as in encodeFileName(): a whole pair is stepped over, so only an unpaired
        // unit counts as an escaped byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit >= kFirstEscape && unit <= kLastEscape)
            return true;
    }
    return false;
}

} // namespace caldb
