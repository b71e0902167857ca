/*
 * Pins how text is folded, how code points are classed, and how two strings are ordered. The
 * folding and ordering tests walk tables and put the current row's name in a trace, so a failure
 * points at its input. The ordering table is checked in both directions for each pair. The locale
 * test first passes locales explicitly, then changes the process-wide default and puts it back
 * before it checks the result.
 */
#include "Text/TextCompare.h"

#include "Printers.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <compare>

namespace {

// Turns an ordering into a word, so that a failed EXPECT_STREQ prints "less" against "greater"
// rather than an opaque value.
const char *orderName(std::strong_ordering order)
{
    if (order < 0)
        return "less";
    return order > 0 ? "greater" : "equal";
}

TEST(TextCompareTest, FoldRemovesCaseAccentsAndWidthOnly)
{
    struct Row {
        const char *name;
        const char *text;
        const char *folded;
        textcompare::FoldOptions options = {};
    };
    // Rows without options use the defaults, which fold case, accents and width together. İ folds
    // to i plus a combining dot, and removing accents then drops the dot. Ø and Ł have no
    // decomposition, so they only change case. ガ does decompose into カ and a voicing mark, yet
    // must stay whole: marks go from Latin, Greek and Cyrillic letters here, not from kana or
    // Devanagari.
    const Row rows[] = {
        {"ASCII capitals", "Team SYNC!", "team sync!"},
        {"Latin accents, precomposed", "Café Crème", "cafe creme"},
        {"Latin accents, combining", "Cafe\xcc\x81", "cafe"},
        {"full case folding", "Straße", "strasse"},
        {"dotted capital I", "\xc4\xb0stanbul", "istanbul"},
        {"Greek accents", "Ελλάδα", "ελλαδα"},
        {"Cyrillic accents", "Ёлка", "елка"},
        {"full-width letters and space", "Ｔｅａｍ\xe3\x80\x80Ｓｙｎｃ", "team sync"},
        {"half-width katakana", "ｶﾀｶﾅ", "カタカナ"},
        {"letters without a decomposition stay", "Øresund Łódź", "øresund łodz"},
        {"Devanagari keeps its marks", "हिंदी", "हिंदी"},
        {"Japanese voiced kana keep their mark", "ガ", "ガ"},
        {"emoji pass through", "🎉 Party", "🎉 party"},
        {"case only", "Café", "café", {true, false, false}},
        {"accents only", "Café", "Cafe", {false, true, false}},
        {"width only", "Ｃａｆé", "Cafe\xcc\x81", {false, false, true}},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The literals may spell é as one code point or as e plus U+0301; composing them first
        // makes the comparison independent of that spelling.
        const QString expected =
            QString::fromUtf8(row.folded).normalized(QString::NormalizationForm_C);
        EXPECT_EQ(textcompare::fold(QString::fromUtf8(row.text), row.options), expected);
    }
}

TEST(TextCompareTest, LetterMarkOrNumberCoversEveryScript)
{
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'a'));
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'7'));
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'é'));
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'\u0301')); // combining acute
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'\u00bd')); // ½, a number
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'愛'));
    // This value and U+1F389 below lie above U+FFFF, so they need a whole code point: a single
    // UTF-16 unit would hold just half of a surrogate pair.
    EXPECT_TRUE(textcompare::isLetterMarkOrNumber(U'\U0001D400')); // mathematical bold A
    EXPECT_FALSE(textcompare::isLetterMarkOrNumber(U' '));
    EXPECT_FALSE(textcompare::isLetterMarkOrNumber(U'!'));
    EXPECT_FALSE(textcompare::isLetterMarkOrNumber(U'–'));
    EXPECT_FALSE(textcompare::isLetterMarkOrNumber(U'\U0001F389')); // party popper
}

TEST(TextCompareTest, StandardCompareIsNumericCaseBlindAndTotal)
{
    struct Row {
        const char *name;
        const char *a;
        const char *b;
        std::strong_ordering expected;
    };
    // Plain code unit order would put "Banana" before "apple", since B is 0x42 and a is 0x61. An
    // accent weighs less than a later letter: "résumé" follows "resume" but precedes "resumf",
    // where e against f decides. In the tie-break, a (0x61) is above A (0x41), hence greater.
    const Row rows[] = {
        {"digits by value", "Room 9", "Room 10", std::strong_ordering::less},
        {"digits by value, reversed", "Room 10", "Room 9", std::strong_ordering::greater},
        {"case does not decide", "apple", "Banana", std::strong_ordering::less},
        {"accents count", "resume", "résumé", std::strong_ordering::less},
        {"accented before the next letter", "résumé", "resumf", std::strong_ordering::less},
        // The collator finds these equal; the plain order of code units breaks the tie.
        {"case-only difference falls back to plain order", "abc", "ABC",
         std::strong_ordering::greater},
        {"width-only difference falls back to plain order", "Ａ", "A",
         std::strong_ordering::greater},
        {"identical texts", "Standup", "Standup", std::strong_ordering::equal},
        {"empty first", "", "a", std::strong_ordering::less},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::strong_ordering order = textcompare::localizedStandardCompare(
            QString::fromUtf8(row.a), QString::fromUtf8(row.b));
        EXPECT_STREQ(orderName(order), orderName(row.expected));
        const std::strong_ordering reverse = textcompare::localizedStandardCompare(
            QString::fromUtf8(row.b), QString::fromUtf8(row.a));
        // Comparing 0 with an ordering flips it, so less becomes greater and equal stays equal.
        EXPECT_STREQ(orderName(reverse), orderName(0 <=> row.expected));
    }
}

TEST(TextCompareTest, StandardCompareFollowsTheLocale)
{
    // Swedish sorts ä after z; English sorts it with a.
    const QString aUmlaut = QStringLiteral("ä");
    const QString z = QStringLiteral("z");
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_TRUE(textcompare::localizedStandardCompare(aUmlaut, z, swedish) > 0);
    EXPECT_TRUE(textcompare::localizedStandardCompare(aUmlaut, z, english) < 0);
    // Switching back and forth makes a fresh collator each time, never a stale one.
    EXPECT_TRUE(textcompare::localizedStandardCompare(aUmlaut, z, swedish) > 0);

    const QLocale previous;
    QLocale::setDefault(swedish);
    // No locale is passed here, so the result depends on the default in force at the time of the
    // call.
    const bool afterZ = textcompare::localizedStandardCompare(aUmlaut, z) > 0;
    QLocale::setDefault(previous);
    EXPECT_TRUE(afterZ);
    EXPECT_TRUE(textcompare::localizedStandardCompare(aUmlaut, z) < 0);
}

} // namespace
