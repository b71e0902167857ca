#pragma once

// Reads the text of one picture on this computer, one line of the result for each line of
// text found, in reading order. Blocking and free of shared state: call it away from the main
// thread; several calls may run at once, each reading on one core.

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace TextRecognizer {

struct Result {
    QString text; // the lines joined by "\n"; empty when there is no text
    // A sentence to show when recognition could not run; when language data is missing or
    // broken it names the package to install.
    std::optional<QString> failure;
};

// `orientation` is the EXIF orientation code (1 to 8) of `image`: how it must be turned to
// stand upright. Any other value reads as 1. `languages` are recognition languages as
// languages() gives them; empty means English.
[[nodiscard]] Result text(const QImage &image, int orientation, const QStringList &languages = {});

// The languages the user chose to read pictures in (the user default
// "textRecognitionLanguages"), keeping only installed ones; English when none is left. Reads
// the user defaults: main thread only.
[[nodiscard]] QStringList languages();
// The recognition languages installed on this computer, by their Tesseract names ("eng").
[[nodiscard]] QStringList installedLanguages();

} // namespace TextRecognizer
