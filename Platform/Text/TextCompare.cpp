/*
 * Folds texts to a comparable form and orders them by a locale's rules. fold() has a short path
 * for ASCII; other text passes through ICU in a fixed order of widths, case, accents and final
 * composition, the first three only when their option is set. A normalizer step that fails hands
 * its input on unchanged. localizedStandardCompare() asks a collator cached per thread and settles
 * ties, or the lack of a collator, by plain order, so only identical texts compare equal.
 */
#include "TextCompare.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace textcompare {

namespace {

// Accents are stripped only after base letters below this code point: Latin, Greek and
// Cyrillic (the Armenian block begins here). Other scripts write meaning with their marks.
constexpr UChar32 kEndOfAccentedScripts = 0x0530;

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// ASCII has no accents and no width forms, and its case folding is plain lower-casing.
QString foldAscii(QStringView text, const FoldOptions &options)
{
    QString result = text.toString();
    if (options.caseInsensitive) {
        for (QChar &c : result) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return result;
}

bool isMark(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Every character with a wide or narrow decomposition is the ideographic space or lies in
// the half-width and full-width forms block (Unicode 15).
bool mayHaveWidthForms(const icu::UnicodeString &text)
{
    // Looking at single units is enough: the characters sought each take one unit, and surrogates
    // (D800 to DFFF) lie outside the ranges tested.
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.charAt(i);
        if (unit == 0x3000 || (unit >= 0xFF00 && unit <= 0xFFEF))
            return true;
    }
    return false;
}

icu::UnicodeString narrowedWidths(const icu::UnicodeString &text)
{
    if (!mayHaveWidthForms(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result;
    icu::UnicodeString decomposition;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        // Replacing only these two decomposition types leaves other compatibility characters
        // alone, which a full NFKD pass would change too: U+FF21 becomes A, while superscript two
        // (U+00B2) stays.
        if ((type == U_DT_WIDE || type == U_DT_NARROW)
            && nfkd->getRawDecomposition(c, decomposition))
            result.append(decomposition);
        else
            result.append(c);
    }
    return result;
}

icu::UnicodeString withoutAccents(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result;
    // False at the start, so marks with no base before them are kept.
    bool afterAccentedScript = false;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // A mark leaves the flag as it is, so a whole run of marks shares the fate of its base: e
        // with two accents loses both, while the Japanese voicing mark U+3099 after U+304B stays
        // and is joined again by composed().
        if (isMark(c)) {
            if (!afterAccentedScript)
                result.append(c);
            continue;
        }
        afterAccentedScript = c < kEndOfAccentedScripts;
        result.append(c);
    }
    return result;
}

icu::UnicodeString composed(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

QString toQString(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

CollatorPtr openStandardCollator(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr collator(ucol_open(locale.name().toUtf8().constData(), &status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Secondary strength: accents count, case and width (tertiary differences) do not.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    // Digit runs compare by value, so "file 2" comes before "file 10".
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

// One collator per thread, made again only when the asked locale changes. Null when ICU
// cannot make one; callers then use the plain order.
const UCollator *standardCollator(const QLocale &locale)
{
    struct Cache {
        QLocale locale;
        CollatorPtr collator;
        bool made = false;
    };
    thread_local Cache cache;
    // The flag is needed because a fresh cache's default locale may equal the one asked for. It is
    // also set after a failed opening, so a null collator is kept until the locale changes. The
    // pointer returned stays owned by the cache and is valid until this thread asks for another
    // locale.
    if (!cache.made || cache.locale != locale) {
        cache.collator = openStandardCollator(locale);
        cache.locale = locale;
        cache.made = true;
    }
    return cache.collator.get();
}

int32_t icuLength(QStringView text)
{
    // ICU takes 32-bit lengths and reads -1 as "null-terminated", so a longer text is cut to the
    // maximum instead of wrapping round.
    return int32_t(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max()));
}

std::strong_ordering plainCompare(QStringView a, QStringView b)
{
    const int order = a.compare(b, Qt::CaseSensitive);
    if (order < 0)
        return std::strong_ordering::less;
    return order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

} // namespace

QString fold(QStringView text, FoldOptions options)
{
    if (isAscii(text))
        return foldAscii(text, options);
    icu::UnicodeString folded(text.utf16(), icuLength(text));
    if (options.widthInsensitive)
        folded = narrowedWidths(folded);
    // Full folding can lengthen the text: U+0130 becomes i plus the mark U+0307, which the accent
    // step then removes if it is on.
    if (options.caseInsensitive)
        folded.foldCase(U_FOLD_CASE_DEFAULT);
    if (options.diacriticInsensitive)
        folded = withoutAccents(folded);
    // Composing last gives é the same result whether it came as one code point or as e plus
    // U+0301, even with accents kept.
    return toQString(composed(folded));
}

bool isLetterMarkOrNumber(char32_t codePoint)
{
    if (codePoint < 0x80) {
        return (codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z')
               || (codePoint >= '0' && codePoint <= '9');
    }
    return (U_GET_GC_MASK(UChar32(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::strong_ordering localizedStandardCompare(QStringView a, QStringView b)
{
    return localizedStandardCompare(a, b, QLocale());
}

std::strong_ordering localizedStandardCompare(QStringView a, QStringView b, const QLocale &locale)
{
    if (const UCollator *collator = standardCollator(locale)) {
        switch (ucol_strcoll(collator, a.utf16(), icuLength(a), b.utf16(), icuLength(b))) {
        case UCOL_LESS:
            return std::strong_ordering::less;
        case UCOL_GREATER:
            return std::strong_ordering::greater;
        case UCOL_EQUAL:
            // Texts that differ only in case tie here; the plain order then puts "A" (65) before
            // "a" (97), which keeps sorting deterministic.
            break;
        }
    }
    return plainCompare(a, b);
}

} // namespace textcompare
