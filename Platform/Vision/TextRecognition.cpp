#include "TextRecognition.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vision {

namespace {

// Off by default; QT_LOGGING_RULES="quillmere.vision.warning=true" shows why a reading failed.
Q_LOGGING_CATEGORY(lcVision, "quillmere.vision", QtCriticalMsg)

// Where Debian's tesseract-ocr-* packages put their data.
constexpr auto kDebianLanguageDataFolder = "/usr/share/tesseract-ocr/5/tessdata";
constexpr auto kLanguageDataSuffix = ".traineddata";
// Data for finding a page's orientation and script, not a language to read in.
constexpr auto kOrientationData = "osd";

struct EngineEnd {
    void operator()(tesseract::TessBaseAPI *engine) const
    {
        engine->End();
        delete engine;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineEnd>;
using LineIterator = std::unique_ptr<tesseract::ResultIterator>;
// Tesseract hands out its texts as new[]-allocated arrays.
using EngineText = std::unique_ptr<char[]>;

// Tesseract and Leptonica write progress and warnings to the terminal by default; both
// settings are global to the process, so they are made once, before any engine exists.
void silenceEngineOutput()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        const Engine engine(new tesseract::TessBaseAPI);
        engine->SetVariable("debug_file", "/dev/null");
    });
}

// Tesseract's network layers open OpenMP teams of several threads each. A nesting limit of
// zero makes every such team one thread, the calling one (what OMP_THREAD_LIMIT=1 does, which
// cannot be set once the runtime has started), so a picture never takes more than one core.
void keepRecognitionOnThisThread()
{
#ifdef _OPENMP
    omp_set_max_active_levels(0);
#endif
}

bool isLanguageName(const QString &language)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]+$"));
    return name.match(language).hasMatch();
}

QString languageDataFile(const QString &folder, const QString &language)
{
    return QDir(folder).filePath(language + QLatin1String(kLanguageDataSuffix));
}

QStringList missingLanguages(const QString &folder, const QStringList &languages)
{
    QStringList missing;
    for (const QString &language : languages) {
        if (!isLanguageName(language) || !QFileInfo(languageDataFile(folder, language)).isFile())
            missing.append(language);
    }
    return missing;
}

// Tesseract reads grey levels; transparent parts count as white paper, as a viewer shows them.
QImage greyOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flattened(image.size(), QImage::Format_RGB32);
    flattened.setDevicePixelRatio(image.devicePixelRatio());
    flattened.fill(Qt::white);
    QPainter painter(&flattened);
    painter.drawImage(0, 0, image);
    painter.end();
    return flattened.convertToFormat(QImage::Format_Grayscale8);
}

// Tesseract goes on without an extra language whose data does not load; the user asked for it,
// so that is a failure here too.
QStringList languagesNotLoaded(const tesseract::TessBaseAPI &engine, const QStringList &wanted)
{
    std::vector<std::string> loaded;
    engine.GetLoadedLanguagesAsVector(&loaded);
    QStringList notLoaded;
    for (const QString &language : wanted) {
        if (std::find(loaded.begin(), loaded.end(), language.toStdString()) == loaded.end())
            notLoaded.append(language);
    }
    return notLoaded;
}

QStringList linesOf(tesseract::TessBaseAPI &engine)
{
    QStringList lines;
    const LineIterator line(engine.GetIterator());
    if (!line)
        return lines;
    do {
        const EngineText text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
        const QString trimmed = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    } while (line->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

RecognizedLines failure(RecognitionError error, const QStringList &languages)
{
    return {.lines = {}, .failure = RecognitionFailure{.error = error, .languages = languages}};
}

} // namespace

QString languageDataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty() && QFileInfo(prefix).isDir())
        return prefix;
    return QString::fromLatin1(kDebianLanguageDataFolder);
}

QStringList installedLanguages()
{
    const QString suffix = QLatin1String(kLanguageDataSuffix);
    const QStringList files =
        QDir(languageDataFolder())
            .entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Readable, QDir::Name);
    QStringList languages;
    for (const QString &file : files) {
        const QString language = file.chopped(suffix.size());
        if (language != QLatin1String(kOrientationData) && isLanguageName(language))
            languages.append(language);
    }
    return languages;
}

QString languagePackage(const QString &language)
{
    return QStringLiteral("tesseract-ocr-")
           + language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

RecognizedLines recognizeLines(const QImage &image, const QStringList &languages)
{
    QStringList wanted = languages.isEmpty() ? QStringList{QStringLiteral("eng")} : languages;
    wanted.removeDuplicates();
    const QString folder = languageDataFolder();
    if (const QStringList missing = missingLanguages(folder, wanted); !missing.isEmpty()) {
        qCWarning(lcVision) << "no language data in" << folder << "for" << missing;
        return failure(RecognitionError::missingLanguageData, missing);
    }
    if (image.isNull())
        return {};

    silenceEngineOutput();
    keepRecognitionOnThisThread();
    const Engine engine(new tesseract::TessBaseAPI);
    const bool started =
        engine->Init(QFile::encodeName(folder).constData(),
                     wanted.join(QLatin1Char('+')).toLatin1().constData(), tesseract::OEM_DEFAULT)
        == 0;
    const QStringList notLoaded = started ? languagesNotLoaded(*engine, wanted) : wanted;
    if (!notLoaded.isEmpty()) {
        qCWarning(lcVision) << "the engine could not load" << notLoaded << "from" << folder;
        return failure(RecognitionError::engineDidNotStart, notLoaded);
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);

    const QImage grey = greyOnWhite(image);
    engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                     static_cast<int>(grey.bytesPerLine()));
    if (engine->Recognize(nullptr) != 0) {
        qCWarning(lcVision) << "recognition failed on a picture of" << grey.size();
        return failure(RecognitionError::recognitionFailed, wanted);
    }
    return {.lines = linesOf(*engine), .failure = std::nullopt};
}

} // namespace Vision
