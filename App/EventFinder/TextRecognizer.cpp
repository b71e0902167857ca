#include "TextRecognizer.h"

#include "Defaults/UserDefaults.h"
#include "TextRecognition.h"

#include <QLocale>
#include <QTransform>

#include <cmath>

namespace {

// Larger pictures are scaled down to this many pixels before recognition. The most common
// camera size, 12 megapixels, is read as it is, in well under a second on one core; a
// 48-megapixel photo costs about the same once scaled. text_recognition_bench reads the small
// print of a poster photographed whole down to 2 megapixels and loses it at 1, so the limit
// leaves text of a size well below that print readable.
constexpr qint64 kMaxRecognitionPixels = 12'000'000;
// Tesseract refuses a picture with a side longer than this.
constexpr int kMaxRecognitionSide = 32767;

QImage scaledForRecognition(const QImage &image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    const int longestSide = std::max(image.width(), image.height());
    const double factor = std::min({1.0, std::sqrt(double(kMaxRecognitionPixels) / double(pixels)),
                                    double(kMaxRecognitionSide) / longestSide});
    if (factor >= 1.0)
        return image;
    const QSize size(std::max(1, int(image.width() * factor)),
                     std::max(1, int(image.height() * factor)));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// How to turn a picture so that it stands upright, for each EXIF orientation code: the
// codes mean what QImageIOHandler's transformations for them mean, a mirror (left to right)
// or flip (top to bottom) first, then a quarter turn clockwise where the code has one.
struct Turn {
    bool mirror = false;
    bool flip = false;
    int clockwiseDegrees = 0;
};

Turn turnFor(int orientation)
{
    switch (orientation) {
    case 2:
        return {.mirror = true};
    case 3:
        return {.clockwiseDegrees = 180};
    case 4:
        return {.flip = true};
    case 5:
        return {.flip = true, .clockwiseDegrees = 90};
    case 6:
        return {.clockwiseDegrees = 90};
    case 7:
        return {.mirror = true, .clockwiseDegrees = 90};
    case 8:
        return {.clockwiseDegrees = 270};
    default:
        return {};
    }
}

QImage upright(const QImage &image, int orientation)
{
    const Turn turn = turnFor(orientation);
    QImage turned = (turn.mirror || turn.flip) ? image.mirrored(turn.mirror, turn.flip) : image;
    if (turn.clockwiseDegrees != 0)
        turned = turned.transformed(QTransform().rotate(turn.clockwiseDegrees));
    return turned;
}

QString failureSentence(const Vision::RecognitionFailure &failure)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QStringList packages;
    for (const QString &language : failure.languages)
        packages.append(QStringLiteral("“%1”").arg(Vision::languagePackage(language)));
    const QString packageList = english.createSeparatedList(packages);
    const bool several = packages.size() > 1;

    switch (failure.error) {
    case Vision::RecognitionError::missingLanguageData:
        return QStringLiteral("The language data for reading text in pictures is missing. "
                              "Install the %1 %2 and try again.")
            .arg(several ? QStringLiteral("packages") : QStringLiteral("package"), packageList);
    case Vision::RecognitionError::engineDidNotStart:
        return QStringLiteral("Quillmere couldn't load the language data for reading text in "
                              "pictures. Reinstall the %1 %2 and try again.")
            .arg(several ? QStringLiteral("packages") : QStringLiteral("package"), packageList);
    case Vision::RecognitionError::recognitionFailed:
        break;
    }
    return QStringLiteral("Quillmere couldn't read the text in this picture.");
}

} // namespace

TextRecognizer::Result TextRecognizer::text(const QImage &image, int orientation,
                                            const QStringList &languages)
{
    const QImage prepared =
        image.isNull() ? image : upright(scaledForRecognition(image), orientation);
    const Vision::RecognizedLines recognized = Vision::recognizeLines(prepared, languages);
    if (recognized.failure)
        return {.text = {}, .failure = failureSentence(*recognized.failure)};
    return {.text = recognized.lines.join(QLatin1Char('\n')), .failure = std::nullopt};
}

QStringList TextRecognizer::languages()
{
    const QStringList chosen = UserDefaults::standard()
                                   .stringList(QStringLiteral("textRecognitionLanguages"))
                                   .value_or(QStringList{});
    const QStringList installed = installedLanguages();
    QStringList usable;
    for (const QString &language : chosen) {
        if (installed.contains(language) && !usable.contains(language))
            usable.append(language);
    }
    return usable.isEmpty() ? QStringList{QStringLiteral("eng")} : usable;
}

QStringList TextRecognizer::installedLanguages()
{
    return Vision::installedLanguages();
}
