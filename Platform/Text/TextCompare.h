#pragma once

// Text folding and comparison for matching and for sorting names shown to the user, done with
// ICU so that every script, accent and width form is treated the same way wherever the
// application compares texts.
//
// Collators are costly to create: each thread keeps one per locale and makes a new one only
// when the default locale changes. All functions may be called from any thread.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <compare>

namespace textcompare {

// Which differences folding removes.
struct FoldOptions {
    bool caseInsensitive = true;      // full Unicode case folding ("Straße" -> "strasse")
    bool diacriticInsensitive = true; // accents of Latin, Greek and Cyrillic letters fall away
    bool widthInsensitive = true;     // full- and half-width forms become their ordinary forms
};

// The text with the chosen differences removed, in Unicode normal form C, so canonically
// equivalent texts fold alike. Accents are removed only from Latin, Greek and Cyrillic
// letters: in other scripts the marks carry meaning (a Devanagari vowel sign, a Thai tone)
// and stay. Letters without a decomposition (ø, ł) stay as they are.
[[nodiscard]] QString fold(QStringView text, FoldOptions options = {});

// Whether a code point is a letter, a mark or a number (general categories L*, M*, N*) of
// any script.
[[nodiscard]] bool isLetterMarkOrNumber(char32_t codePoint);

// The order in which names are listed for the user in the default locale (QLocale()): runs
// of digits compare by their numeric value ("Room 9" before "Room 10"), case and width do not
// matter, accents do. Texts the collator finds equal but that differ fall back to the plain
// order of their UTF-16 code units, so only identical texts compare equal and sorts are
// total and repeatable.
[[nodiscard]] std::strong_ordering localizedStandardCompare(QStringView a, QStringView b);
// The same in a given locale.
[[nodiscard]] std::strong_ordering localizedStandardCompare(QStringView a, QStringView b,
                                                            const QLocale &locale);

} // namespace textcompare
