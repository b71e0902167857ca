#pragma once

// Reading the lines of text in a picture with Tesseract, the engine that stands in for the
// platform's text recognition here. Every call builds its own engine, so calls are blocking,
// share no state and may run on several threads at once. Recognition keeps to the calling
// thread: the engine's own worker threads are turned off, so one picture uses one core.

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vision {

enum class RecognitionError {
    missingLanguageData, // a language's .traineddata file is not in the data folder
    engineDidNotStart,   // the data is there, but the engine could not load it
    recognitionFailed,   // the engine started, but could not read the picture
};

struct RecognitionFailure {
    RecognitionError error = RecognitionError::recognitionFailed;
    QStringList languages; // the languages concerned (those missing, or all asked for)
};

struct RecognizedLines {
    QStringList lines; // in reading order, trimmed, none empty
    std::optional<RecognitionFailure> failure;
};

// The folder of Tesseract's language data: $TESSDATA_PREFIX when it names an existing folder,
// as Tesseract itself decides, else the folder Debian's packages install into.
[[nodiscard]] QString languageDataFolder();

// The recognition languages whose data is installed in languageDataFolder(), by Tesseract's
// names ("eng", "chi_sim"), sorted; the orientation-detection data "osd" is none.
[[nodiscard]] QStringList installedLanguages();

// The Debian package that installs a language's data ("chi_sim": "tesseract-ocr-chi-sim").
[[nodiscard]] QString languagePackage(const QString &language);

// The lines of text in `image`, read as it stands (not turned), in `languages` (Tesseract's
// names; empty reads as English). A null or blank picture gives no lines and no failure.
[[nodiscard]] RecognizedLines recognizeLines(const QImage &image, const QStringList &languages);

} // namespace Vision
