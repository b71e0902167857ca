/*
 * Paints small posters, has them read by the text recognizer and compares the result with the
 * painted lines. The tests cover turned and mirrored pictures, empty ones, transparent paper,
 * extra threads, output on standard error, and language data that is missing or doesn't load. For
 * the last, a helper points TESSDATA_PREFIX at a temporary folder of links and empty files, so no
 * test changes the installed data. That variable belongs to the whole process, so such a folder
 * must be gone before anything else is to read with the installed data.
 */
#include "TextRecognizer.h"

#include "Defaults/UserDefaults.h"
#include "ScopedEnvironment.h"
#include "TextRecognition.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTransform>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <thread>

#include <unistd.h>

// Texts in failure messages as text, not as bytes.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The default poster's lines; joined with line feeds they are also the text expected back.
const QStringList kPosterLines = {"Spring Fair", "March 7, 7pm", "Town Hall"};

// A small poster of large, clear lines, upright.
QImage poster(const QStringList &lines = kPosterLines, QImage::Format format = QImage::Format_RGB32,
              const QColor &paper = Qt::white)
{
    constexpr int kLineHeight = 64;
    // Leaves 40 pixels above and below the lines: three lines give 3 * 64 + 80 = 272 pixels, and
    // no lines give a blank sheet 80 pixels high.
    QImage image(520, kLineHeight * int(lines.size()) + 80, format);
    // A new QImage's pixels are uninitialized, so the paper has to be filled before anything is
    // drawn.
    image.fill(paper);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < lines.size(); ++row)
        painter.drawText(QRect(40, 40 + row * kLineHeight, 460, kLineHeight), Qt::AlignVCenter,
                         lines[row]);
    return image;
}

// How a camera stores an upright picture for each EXIF orientation code, so that turning it as
// the code says stands it up again. Each is a pixel mapping of its own, written from the
// code's meaning rather than from the code under test.
struct StoredOrientation {
    const char *name;
    int code;
    QTransform fromUpright;
};

// QImage::transformed() shifts its result into view, so the mirroring matrices need no offsets.
// For code 6 the upright 520 by 272 poster is turned a quarter to the left and stored as 272 by
// 520; a quarter turn to the right stands it up again.
const StoredOrientation kOrientations[] = {
    {"1 upright", 1, QTransform()},
    {"2 mirrored left to right", 2, QTransform(-1, 0, 0, 1, 0, 0)},
    {"3 upside down", 3, QTransform().rotate(180)},
    {"4 mirrored top to bottom", 4, QTransform(1, 0, 0, -1, 0, 0)},
    {"5 transposed", 5, QTransform(0, 1, 1, 0, 0, 0)},
    {"6 lying on its left side", 6, QTransform().rotate(-90)},
    {"7 transversed", 7, QTransform(0, -1, -1, 0, 0, 0)},
    {"8 lying on its right side", 8, QTransform().rotate(90)},
};

// A data folder holding `files`: a name ending in "->" and a path links to that path (real
// language data without copying it); any other name is an empty file.
class LanguageDataFolder {
public:
    // An entry such as "eng.traineddata -> /path/eng.traineddata" splits into two parts and
    // becomes a link; one without the arrow has a single part and becomes an empty file, which is
    // present but can't be loaded.
    explicit LanguageDataFolder(const QStringList &files)
    {
        for (const QString &file : files) {
            const QStringList parts = file.split(QStringLiteral(" -> "));
            const QString path = m_folder.filePath(parts.first());
            if (parts.size() == 2)
                EXPECT_TRUE(QFile::link(parts.last(), path)) << path.toStdString();
            else
                EXPECT_TRUE(QFile(path).open(QIODevice::WriteOnly)) << path.toStdString();
        }
        m_environment.set("TESSDATA_PREFIX", QFile::encodeName(m_folder.path()));
    }

private:
    QTemporaryDir m_folder;
    // Declared after the folder, so it is destroyed first, while the folder still exists.
    testing_support::ScopedEnvironment m_environment;
};

// Call it before a LanguageDataFolder sets TESSDATA_PREFIX, so that the link leads to the
// installed file and not back into the temporary folder. Both uses below do: the path is worked
// out before the constructor's body runs.
QString installedEnglish()
{
    return QDir(Vision::languageDataFolder()).filePath(QStringLiteral("eng.traineddata"));
}

// Linux lists each thread of the process as a directory here, so their number is the thread count.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

TEST(TextRecognizerTest, ReadsTheLinesInOrderInEveryOrientationSeveralAtOnce)
{
    const QImage upright = poster();
    // All eight at once, each on a thread of its own, as finder searches may overlap.
    const QList<TextRecognizer::Result> results = QtConcurrent::blockingMapped(
        QList<StoredOrientation>(std::begin(kOrientations), std::end(kOrientations)),
        [&upright](const StoredOrientation &stored) {
            return TextRecognizer::text(upright.transformed(stored.fromUpright), stored.code);
        });

    ASSERT_EQ(results.size(), std::size(kOrientations));
    for (size_t index = 0; index < std::size(kOrientations); ++index) {
        SCOPED_TRACE(kOrientations[index].name);
        EXPECT_FALSE(results[index].failure.has_value());
        EXPECT_EQ(results[index].text, kPosterLines.join('\n'));
    }
}

TEST(TextRecognizerTest, NothingToReadIsTheEmptyTextNotAFailure)
{
    // The blank sheet is 520 by 80 pixels of white; the other two have no room for text. Each must
    // give an empty text and no failure, so callers can tell "nothing found" from "could not
    // read".
    const struct {
        const char *name;
        QImage image;
    } cases[] = {
        {"blank paper", poster({})},
        {"no picture at all", QImage()},
        {"a single pixel", QImage(1, 1, QImage::Format_RGB32)},
    };
    for (const auto &nothing : cases) {
        SCOPED_TRACE(nothing.name);
        const TextRecognizer::Result result = TextRecognizer::text(nothing.image, 1);
        EXPECT_FALSE(result.failure.has_value());
        EXPECT_EQ(result.text, QString());
    }
}

TEST(TextRecognizerTest, TransparentPaperReadsAsWhite)
{
    // Black text on transparent paper: dropping the alpha would make it black on black.
    const QImage image = poster(kPosterLines, QImage::Format_ARGB32, Qt::transparent);
    EXPECT_EQ(TextRecognizer::text(image, 1).text, kPosterLines.join('\n'));
}

TEST(TextRecognizerTest, RecognitionKeepsToTheCallingThread)
{
    // Tesseract's OpenMP teams would start threads for each thread that recognizes, and keep
    // them while it lives; on a new thread, none may appear.
    int before = 0;
    int during = 0;
    TextRecognizer::Result result;
    std::thread worker([&] {
        // Both counts are taken on the worker itself, so it is included in each. The second has to
        // come before the thread ends, since threads kept for it could be gone after join().
        before = threadCount();
        result = TextRecognizer::text(poster(), 1);
        during = threadCount();
    });
    worker.join();
    EXPECT_EQ(result.text, kPosterLines.join('\n'));
    EXPECT_EQ(during, before);
}

TEST(TextRecognizerTest, TheEngineWritesNothingToTheTerminal)
{
    // Tesseract reports progress and load errors on standard error unless told otherwise.
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    // Flushes what was buffered earlier, so that it doesn't end up in the captured file.
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    // From here until standard error is restored there is no assertion: an early return would
    // leave it redirected for the tests that follow.
    dup2(captured.handle(), STDERR_FILENO);
    const TextRecognizer::Result read = TextRecognizer::text(poster(), 1);
    // The lambda limits the folder's lifetime to this one call. Its English data is an empty file,
    // which provokes a load error.
    const TextRecognizer::Result broken = [] {
        const LanguageDataFolder folder({"eng.traineddata"});
        return TextRecognizer::text(poster(), 1);
    }();
    // Flushed before the switch back, so buffered output still lands in the file and is noticed.
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    close(savedError);

    EXPECT_EQ(read.text, kPosterLines.join('\n'));
    EXPECT_TRUE(broken.failure.has_value());
    QFile written(captured.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
}

TEST(TextRecognizerTest, MissingOrBrokenLanguageDataIsASentenceNamingThePackages)
{
    // Missing data takes an install sentence, data that doesn't load a reinstall one. Only the
    // packages at fault are named, in the order asked for: of deu, eng and chi_sim with English
    // present, deu and chi_sim remain, the latter written "chi-sim". An empty list of languages
    // stands for English.
    const struct {
        const char *name;
        QStringList folder;
        QStringList languages;
        QString failure;
    } cases[] = {
        {"no data at all, English by default",
         {},
         {},
         "The language data for reading text in pictures is missing. Install the package "
         "“tesseract-ocr-eng” and try again."},
        {"several languages missing",
         {"eng.traineddata -> " + installedEnglish()},
         {"deu", "eng", "chi_sim"},
         "The language data for reading text in pictures is missing. Install the packages "
         "“tesseract-ocr-deu” and “tesseract-ocr-chi-sim” and try again."},
        {"an extra language that does not load",
         {"eng.traineddata -> " + installedEnglish(), "fra.traineddata"},
         {"eng", "fra"},
         "Quillmere couldn't load the language data for reading text in pictures. Reinstall "
         "the package “tesseract-ocr-fra” and try again."},
        {"broken main language",
         {"eng.traineddata"},
         {"eng"},
         "Quillmere couldn't load the language data for reading text in pictures. Reinstall "
         "the package “tesseract-ocr-eng” and try again."},
    };
    for (const auto &broken : cases) {
        SCOPED_TRACE(broken.name);
        const LanguageDataFolder folder(broken.folder);
        const TextRecognizer::Result result = TextRecognizer::text(poster(), 1, broken.languages);
        EXPECT_EQ(result.failure, broken.failure);
        // No partial text either, even where English loads and only the extra language fails.
        EXPECT_EQ(result.text, QString());
    }
}

TEST(TextRecognizerTest, LanguagesAreTheChosenOnesThatAreInstalled)
{
    const LanguageDataFolder folder({"eng.traineddata -> " + installedEnglish(), "fra.traineddata",
                                     "osd.traineddata", "chi_sim.traineddata", "notes.txt"});
    // Goes by file name alone, as fra and chi_sim are empty files here. osd is left out although
    // it has the right ending, and so is notes.txt; the rest come sorted.
    EXPECT_EQ(TextRecognizer::installedLanguages(), QStringList({"chi_sim", "eng", "fra"}));

    // From deu, fra, eng, fra the missing deu and the repeated fra drop out, leaving fra, eng.
    // When nothing is left, as with deu and osd, English is used.
    const struct {
        const char *name;
        std::optional<QStringList> chosen;
        QStringList languages;
    } cases[] = {
        {"nothing chosen", std::nullopt, {"eng"}},
        {"installed ones in the chosen order, once each",
         QStringList{"deu", "fra", "eng", "fra"},
         {"fra", "eng"}},
        {"none installed", QStringList{"deu", "osd"}, {"eng"}},
    };
    for (const auto &choice : cases) {
        SCOPED_TRACE(choice.name);
        // A new settings file for each case, so that no choice carries over and "nothing chosen"
        // really finds no stored value.
        const QTemporaryDir settings;
        ScopedStandardUserDefaults defaults(settings.filePath(QStringLiteral("defaults.ini")));
        if (choice.chosen)
            defaults.defaults().setStringList(QStringLiteral("textRecognitionLanguages"),
                                              *choice.chosen);
        EXPECT_EQ(TextRecognizer::languages(), choice.languages);
    }
}
