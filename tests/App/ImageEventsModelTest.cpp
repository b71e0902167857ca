#include "ImageEventsModel.h"
#include "CraftedPictures.h"
#include "LoopbackModelServer.h"
#include "SystemLanguageModel.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using Phase = ImageEventsModel::Phase;
using Picture = ImageEventsModel::Picture;
using Availability = AppleIntelligence::Status::Availability;

// The tests compare the whole message, so a change to the model's wording has to be made here too.
const QString kNoText = QStringLiteral("Quillmere couldn't find any text in this image.");
const QString kUnreadable = QStringLiteral("The picture couldn't be read.");

// A page whose text the stand-in recognizer knows by the bitmap's identity.
QImage page(int shade)
{
    // Wider than high, so a bitmap that had been turned would show as 30 by 40. The dropped-file
    // test relies on that.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(shade, shade, shade));
    return image;
}

// A JPEG of `image` whose EXIF data says how to turn it upright, as cameras write them.
QByteArray jpegTurnedBy(quint8 orientationCode, const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // Big-endian TIFF header, one IFD entry: Orientation (0x0112), SHORT, count 1.
    const QByteArray exif =
        QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25)
        + char(orientationCode) + QByteArray(6, '\0');
    // The segment length is big-endian and counts its own two bytes but not the marker. The EXIF
    // block is 25 + 1 + 6 = 32 bytes, so the length is 34, written as 0x00 0x22.
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
    // The EXIF segment goes straight after the two-byte start-of-image marker, ahead of whatever
    // segments the encoder wrote.
    return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

// No end and no zone are set, and the start lies after the clock that Finder reports (January 10,
// 2026).
EventDraft fairDraft()
{
    EventDraft draft;
    draft.title = QStringLiteral("Spring Fair");
    draft.startDate = QStringLiteral("2026-03-07");
    draft.startTime = QStringLiteral("19:00");
    return draft;
}

// Stand-ins for the recognizer and the model, shared with the worker threads.
struct Finder {
    // Guards the plain fields below. The tests write them without the lock only while no search
    // runs; during a search they go through asked() and release().
    std::mutex mutex;
    // The _any variant is needed because its wait accepts a stop token, so that a cancelled
    // request wakes up without release().
    std::condition_variable_any answered;
    QHash<qint64, TextRecognizer::Result> pages; // by bitmap cache key
    AppleIntelligence::Status status{Availability::available, {}};
    // Answers in the order searches ask; the last one repeats.
    QList<OnDeviceModel::Result> answers{OnDeviceModel::Result{}};
    bool holdAnswers = false;
    // An answer held back and then stopped returns this instead of a cancellation: the error
    // of an aborted request.
    bool failWhenStopped = false;
    // Each request is added when it arrives, before it waits, so its size also tells how many
    // requests are under way or done.
    QStringList askedTexts;
    // Atomic because the recognizer counts before it takes the lock and the tests read the number
    // without it.
    std::atomic<int> readPages{0};

    // The flag changes under the lock so that a worker between its check and its sleep can't miss
    // it. The notification comes after unlocking, so a woken worker needn't wait for this thread.
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            holdAnswers = false;
        }
        answered.notify_all();
    }

    // Can be polled while an answer is held back, because the waiting worker gives up the mutex.
    int asked()
    {
        const std::lock_guard lock(mutex);
        return int(askedTexts.size());
    }

    // Each function that touches the finder holds its own shared pointer, so the finder outlives
    // the model and the fixture for as long as a worker may still call in.
    static ImageEventsModel::Services services(const std::shared_ptr<Finder> &finder)
    {
        ImageEventsModel::Services services;
        services.recognize = [finder](const QImage &image, int, const QStringList &) {
            ++finder->readPages;
            const std::lock_guard lock(finder->mutex);
            // Copies of a QImage share the cache key, so the page is found as long as the model
            // passes the bitmap on unchanged. An unknown bitmap reads as a default result with
            // empty text.
            return finder->pages.value(image.cacheKey());
        };
        services.status = [finder] {
            const std::lock_guard lock(finder->mutex);
            return finder->status;
        };
        services.events = [finder](const QString &text, const QString &, std::stop_token stop) {
            std::unique_lock lock(finder->mutex);
            // Taken before the append, so the first request gets index 0. The numbering runs on
            // over all searches of a test.
            const qsizetype index = finder->askedTexts.size();
            finder->askedTexts.append(text);
            // Ends on release() or on a stop request. The stop is checked afterwards, so a request
            // cancelled in the same moment as the release still answers as cancelled or failed.
            finder->answered.wait(lock, stop, [&] { return !finder->holdAnswers; });
            if (stop.stop_requested()) {
                OnDeviceModel::Result result;
                if (finder->failWhenStopped)
                    result.error = OnDeviceModel::Error{};
                else
                    result.cancelled = true;
                return result;
            }
            // With two answers the third request has index 2 and gets min(2, 1) = 1, the last one.
            // The list must not be empty, or the index would be -1.
            return finder->answers.at(std::min(index, finder->answers.size() - 1));
        };
        services.readSettings = [] {};
        // A fixed clock and zone keep the results the same on every day and every machine.
        services.now = [] { return QDateTime(QDate(2026, 1, 10), QTime(9, 0)); };
        services.zone = [] { return QTimeZone("America/New_York"); };
        services.languages = [] { return QStringList{QStringLiteral("eng")}; };
        return services;
    }
};

class ImageEventsModelTest : public ::testing::Test {
protected:
    // Must be declared before the model, whose initializer already uses it.
    std::shared_ptr<Finder> finder = std::make_shared<Finder>();
    ImageEventsModel model{Finder::services(finder)};
    QList<Phase::Kind> phases;

    void SetUp() override
    {
        // Notes the phase at each signal, so a test can check the path a search took and not just
        // where it ended.
        QObject::connect(&model, &ImageEventsModel::phaseChanged, &model,
                         [this] { phases.append(model.phase().kind); });
    }

    // Lets go of a worker that a test left waiting, also when an assertion ended that test early.
    void TearDown() override { finder->release(); }

    // Waits with the event loop running, which lets queued results reach the model. Returns false
    // after ten seconds, so callers assert on it.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !model.isWorking(); }, 10'000);
    }

    Picture pictureReading(const QString &text)
    {
        // The shade grows by 20 with each page known so far: 0, 20, 40 and so on. A test can have
        // 13 such pages (the last at 240) before the colour leaves its range.
        const Picture picture{page(int(finder->pages.size()) * 20)};
        finder->pages.insert(picture.bitmap.cacheKey(), {text, std::nullopt});
        return picture;
    }

    void answerWith(const QList<EventDraft> &drafts) { finder->answers = {{drafts, {}, false}}; }
};

TEST_F(ImageEventsModelTest, EmptyInputStartsNothing)
{
    // Even a short-lived start would emit this signal, which the phase read afterwards could miss.
    QSignalSpy anyChange(&model, &ImageEventsModel::workChanged);
    model.use(QList<Picture>{});
    model.use(QString());
    EXPECT_EQ(model.phase().kind, Phase::Kind::choose);
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(anyChange.count(), 0);
}

TEST_F(ImageEventsModelTest, TextIsSearchedAsGivenEvenWhenBlank)
{
    answerWith({fairDraft()});
    // Text given directly is searched even when blank, whereas blank text read from a picture
    // fails without a request. No reading phase appears, since there is no picture.
    model.use(QStringLiteral("  \n "));
    ASSERT_TRUE(settle());
    EXPECT_EQ(finder->askedTexts, QStringList{QStringLiteral("  \n ")});
    EXPECT_EQ(phases, (QList{Phase::Kind::finding, Phase::Kind::done}));
    EXPECT_FALSE(model.image().has_value());
    ASSERT_EQ(model.suggestions().size(), 1);
    EXPECT_EQ(model.suggestions().first().title, QStringLiteral("Spring Fair"));
    EXPECT_EQ(model.source(), EventFinder::Source::apple);
}

TEST_F(ImageEventsModelTest, PagesAreReadInOrderAndJoinedByAnEmptyLine)
{
    const Picture first = pictureReading(QStringLiteral("SPRING FAIR"));
    // The page without text must leave no gap: the joined text has one empty line between the two
    // others, not two.
    const Picture blank = pictureReading(QString());
    const Picture second = pictureReading(QStringLiteral("March 7"));
    model.use(QList{first, blank, second});
    ASSERT_TRUE(settle());
    EXPECT_EQ(phases, (QList{Phase::Kind::reading, Phase::Kind::finding, Phase::Kind::done}));
    EXPECT_EQ(model.text(), QStringLiteral("SPRING FAIR\n\nMarch 7"));
    EXPECT_EQ(finder->askedTexts, QStringList{model.text()});
    EXPECT_EQ(model.image(), first);
}

TEST_F(ImageEventsModelTest, PicturesWithoutTextFailWithTheNoTextSentence)
{
    struct Case {
        const char *name;
        QList<Picture> pictures;
        QString keptText;
    };
    // In both cases no request is made. Blank recognized text is still kept as it was read, while
    // a picture without a bitmap leaves the text empty.
    const QList<Case> cases{
        {"no bitmap", {Picture{}}, QString()},
        {"only blanks", {pictureReading(QStringLiteral(" \n\t"))}, QStringLiteral(" \n\t")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.use(c.pictures);
        ASSERT_TRUE(settle());
        EXPECT_EQ(model.phase(), Phase::failedWith(kNoText));
        EXPECT_EQ(model.text(), c.keptText);
        EXPECT_EQ(finder->asked(), 0);
    }
}

TEST_F(ImageEventsModelTest, FailuresShowTheirSentence)
{
    const Picture unreadable{page(7)};
    finder->pages.insert(unreadable.bitmap.cacheKey(),
                         {QString(), QStringLiteral("Text recognition isn't installed.")});
    model.use(QList{unreadable});
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.phase(),
              Phase::failedWith(QStringLiteral("Text recognition isn't installed.")));

    // An unavailable model ends the search before any request, so asked() stays at 0.
    finder->status = {Availability::notRunning, QStringLiteral("The model isn't running.")};
    model.use(QStringLiteral("Dentist Tuesday 3pm"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.phase(), Phase::failedWith(QStringLiteral("The model isn't running.")));
    EXPECT_EQ(finder->asked(), 0);

    finder->status = {Availability::available, {}};
    OnDeviceModel::Error busy;
    busy.kind = OnDeviceModel::Error::Kind::rateLimited;
    finder->answers = {{{}, busy, false}};
    // Retry takes up the text that the unavailable model never saw. This is the first request to
    // arrive, so it gets the first answer, the error.
    model.retry();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.phase(), Phase::failedWith(OnDeviceModel::describe(busy)));
    EXPECT_EQ(model.text(), QStringLiteral("Dentist Tuesday 3pm"));
}

TEST_F(ImageEventsModelTest, RetrySearchesTheKeptTextOrReadsTheKeptPictureAgain)
{
    // After a failed request the text is searched again without reading the picture.
    finder->answers = {{{}, OnDeviceModel::Error{}, false}, {{fairDraft()}, {}, false}};
    model.use(QList{pictureReading(QStringLiteral("Spring Fair, March 7"))});
    ASSERT_TRUE(settle());
    ASSERT_EQ(model.phase().kind, Phase::Kind::failed);
    model.retry();
    ASSERT_TRUE(settle());
    // One page read for two requests: the retry reused the recognized text.
    EXPECT_EQ(finder->readPages, 1);
    EXPECT_EQ(finder->asked(), 2);
    EXPECT_EQ(model.phase().kind, Phase::Kind::done);

    // After finding no text in a three-page scan every page is read again.
    const Picture first = pictureReading(QString());
    const Picture last = pictureReading(QString());
    model.use(QList{first, pictureReading(QString()), last});
    ASSERT_TRUE(settle());
    ASSERT_EQ(model.phase(), Phase::failedWith(kNoText));
    // The text changes under the same cache keys, so only a retry that recognizes the pages again
    // can see it. The middle page stays empty.
    finder->pages[first.bitmap.cacheKey()].text = QStringLiteral("Spring Fair");
    finder->pages[last.bitmap.cacheKey()].text = QStringLiteral("March 7");
    model.retry();
    ASSERT_TRUE(settle());
    // One page from the first search, three from the scan and three more from its retry.
    EXPECT_EQ(finder->readPages, 7);
    EXPECT_EQ(model.text(), QStringLiteral("Spring Fair\n\nMarch 7"));
    EXPECT_EQ(model.image(), first);
    EXPECT_EQ(model.phase().kind, Phase::Kind::done);
}

TEST_F(ImageEventsModelTest, RetryWithNothingKeptFailsWithTheNoTextSentence)
{
    // Neither text nor a picture is there, so retry has nothing to search or read and must still
    // end in a phase the user can see.
    model.retry();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.phase(), Phase::failedWith(kNoText));
}

TEST_F(ImageEventsModelTest, ANewerSearchWinsOverTheOneItCancelled)
{
    answerWith({fairDraft()});
    model.use(QStringLiteral("first"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(model.suggestions().size(), 1);
    // Marks the suggestion as added, so that the checks below can show that a new search drops the
    // marks together with the suggestions.
    model.setAdded({{model.suggestions().first().id, QStringLiteral("cal/event.ics")}});

    // The first search's request is aborted mid-way and answers with an error; the second
    // search's answer is what shows.
    finder->holdAnswers = true;
    finder->failWhenStopped = true;
    model.use(QStringLiteral("second"));
    // The first search was request one. Waiting for the second makes sure that it is under way
    // when the next call cancels it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finder->asked() == 2; }, 5'000));
    // The old results go as soon as a search starts, not when its answer comes in.
    EXPECT_TRUE(model.suggestions().isEmpty());
    EXPECT_TRUE(model.added().isEmpty());
    EXPECT_FALSE(model.source().has_value());

    model.use(QStringLiteral("third"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finder->asked() == 3; }, 5'000));
    finder->release();
    ASSERT_TRUE(settle());
    QTest::qWait(50); // the aborted search's answer, had it been published, would be in by now
    EXPECT_EQ(model.phase().kind, Phase::Kind::done);
    EXPECT_EQ(model.text(), QStringLiteral("third"));
    EXPECT_EQ(model.suggestions().size(), 1);
}

TEST_F(ImageEventsModelTest, FindingNothingIsDone)
{
    // An empty list of drafts is an answer like any other: the search is done and its source is
    // set, with nothing to show.
    answerWith({});
    model.use(QStringLiteral("Nothing to see"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.phase().kind, Phase::Kind::done);
    EXPECT_TRUE(model.suggestions().isEmpty());
    EXPECT_EQ(model.source(), EventFinder::Source::apple);
}

TEST_F(ImageEventsModelTest, APasteUsesItsPictureBeforeItsText)
{
    QMimeData both;
    // No text is registered for this bitmap, so it reads as empty. What counts is that it was read
    // and kept as the picture.
    both.setImageData(page(90));
    both.setText(QStringLiteral("pasted"));
    model.load(both);
    ASSERT_TRUE(settle());
    EXPECT_EQ(finder->readPages, 1);
    EXPECT_TRUE(model.image().has_value());

    QMimeData text;
    text.setText(QStringLiteral("Dentist Tuesday 3pm"));
    model.load(text);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.text(), QStringLiteral("Dentist Tuesday 3pm"));
    EXPECT_FALSE(model.image().has_value());

    const int searches = finder->asked();
    model.load(QMimeData());
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(finder->asked(), searches);
}

TEST_F(ImageEventsModelTest, ADroppedPictureFileIsReadWithItsOrientation)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("poster.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray jpeg = jpegTurnedBy(6, page(200));
    ASSERT_EQ(file.write(jpeg), jpeg.size());
    file.close();

    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(path)});
    // The drop carries its file URL as text as well. The page count at the end shows that the file
    // was taken as a picture.
    drop.setText(QUrl::fromLocalFile(path).toString());
    model.load(drop);
    // The file is read after load() has returned, so the picture turns up later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.image().has_value(); }, 5'000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.image()->orientationCode(), 6);
    // The bitmap keeps its stored size; the orientation travels beside it as a code and isn't
    // applied to the pixels.
    EXPECT_EQ(model.image()->bitmap.size(), QSize(40, 30));
    EXPECT_EQ(finder->readPages, 1);
}

// A dropped file that holds no picture this computer can read ends on the failure that says so.
// The drop returns at once, even for a FIFO that no one writes to, and nothing is recognized.
TEST_F(ImageEventsModelTest, ADroppedFileThatIsNoReadablePictureFailsWithItsSentence)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<crafted_pictures::Case> cases =
        crafted_pictures::make(folder.path(), ImageEventsModel::kMaxPictureBytes);
    // Keeps the loop from passing with too few cases, or none.
    ASSERT_EQ(cases.size(), 5);
    for (const auto &[name, path] : cases) {
        SCOPED_TRACE(name);
        // Leaves text behind, so the empty text checked below shows that the failed drop cleared
        // it.
        model.use(QStringLiteral("an earlier search"));
        ASSERT_TRUE(settle());
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(path)});
        {
            // The rescue must not have stepped in, either when load() returns or when the search
            // ends: neither the caller nor the worker may hang on the FIFO.
            const crafted_pictures::FifoRescue rescue(path);
            model.load(drop);
            EXPECT_FALSE(rescue.rescued());
            ASSERT_TRUE(settle());
            EXPECT_FALSE(rescue.rescued());
        }
        EXPECT_EQ(model.phase(), Phase::failedWith(kUnreadable));
        EXPECT_FALSE(model.image().has_value());
        EXPECT_TRUE(model.text().isEmpty());
        EXPECT_EQ(finder->readPages, 0);
    }
}

// A pasted picture that cannot be decoded fails the same way: encoded bytes from another
// program (a picture that claims more pixels than fit in memory), or an empty bitmap.
TEST_F(ImageEventsModelTest, APastedPictureThatCannotBeDecodedFailsWithItsSentence)
{
    QMimeData encoded;
    encoded.setData(QStringLiteral("image/png"), crafted_pictures::pngClaiming(30'000));
    // QMimeData::hasImage() looks for this format, so an empty entry makes the paste count as a
    // picture while the bytes come from the PNG data.
    encoded.setData(QStringLiteral("application/x-qt-image"), {});
    QMimeData empty;
    empty.setImageData(QImage());
    for (const QMimeData *paste : {&encoded, &empty}) {
        ASSERT_TRUE(paste->hasImage());
        model.load(*paste);
        ASSERT_TRUE(settle());
        EXPECT_EQ(model.phase(), Phase::failedWith(kUnreadable));
        EXPECT_FALSE(model.image().has_value());
    }
    EXPECT_EQ(finder->readPages, 0);
}

// A picture with more pixels than recognition needs is scaled down while it is decoded.
TEST(ImageEventsPictureTest, ALargePictureIsScaledWhileItIsRead)
{
    // 30 million pixels, above the limit of 24 million checked below. At the ratio 1.2 the result
    // can be about 5,366 by 4,472 at most. One byte per pixel keeps the source at 30 MB.
    QImage large(6'000, 5'000, QImage::Format_Grayscale8);
    large.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&buffer, "PNG"));
    const QImage read = Picture::fromData(png).bitmap;
    ASSERT_FALSE(read.isNull());
    EXPECT_LE(qint64(read.width()) * read.height(), 24'000'000);
    EXPECT_NEAR(double(read.width()) / read.height(), 1.2, 0.01);
}

TEST(ImageEventsPictureTest, OrientationCodesFollowExif)
{
    using T = QImageIOHandler::Transformation;
    const QList<std::pair<QImageIOHandler::Transformations, int>> cases{
        {T::TransformationNone, 1},
        {T::TransformationMirror, 2},
        {T::TransformationRotate180, 3},
        {T::TransformationFlip, 4},
        {T::TransformationFlipAndRotate90, 5},
        {T::TransformationRotate90, 6},
        {T::TransformationMirrorAndRotate90, 7},
        {T::TransformationRotate270, 8},
    };
    // A null bitmap is enough, because the code depends on the orientation alone.
    for (const auto &[orientation, code] : cases)
        EXPECT_EQ((Picture{QImage(), orientation}.orientationCode()), code) << code;
}

TEST(ImageEventsModelLifetimeTest, ClosingTheSheetMidSearchIsQuiet)
{
    auto finder = std::make_shared<Finder>();
    finder->holdAnswers = true;
    {
        ImageEventsModel model(Finder::services(finder));
        model.use(QStringLiteral("Spring Fair"));
        // The request has to be waiting before the model goes. Nothing calls release() here, so
        // the stop request is what ends the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finder->asked() == 1; }, 5'000));
    }
    // The abandoned request was told to stop; its worker ends without a model to report to.
    QTest::qWait(50);
}

// The whole road: a stand-in recognizer, and the real requests to a stub model server.
class ImageEventsModelServerTest : public ImageEventsModelTest {
protected:
    LoopbackModelServer server;
    const QString chat = QStringLiteral("/v1/chat/completions");

    void SetUp() override
    {
        ImageEventsModelTest::SetUp();
        // The setting is static and outlasts a test, so each test points it at its own server.
        FoundationModels::SystemLanguageModel::configure({server.endpoint(), std::nullopt});
    }
    void TearDown() override
    {
        ImageEventsModelTest::TearDown();
        // Waits for requests still running before the server, a member of this fixture, is
        // destroyed.
        FoundationModels::SystemLanguageModel::waitForBackgroundWork();
    }

    // The real model behind the stand-in recognizer.
    static ImageEventsModel::Services servicesWithServer(const std::shared_ptr<Finder> &finder)
    {
        ImageEventsModel::Services services = Finder::services(finder);
        const ImageEventsModel::Services real;
        services.status = real.status;
        services.events = real.events;
        return services;
    }
    ImageEventsModel serverModel{servicesWithServer(finder)};

    // The title goes into the JSON unescaped, so it must not hold quotes or backslashes. The empty
    // end date and the "n/a" notes test how such fillers are cleaned up.
    static QByteArray fair(const QByteArray &title)
    {
        return R"({"events":[{"title":")" + title
               + R"(","startDate":"2026-03-07","startTime":"19:00","endDate":"",)"
                 R"("endTime":"21:00","timeZone":"","location":"Town Hall","notes":"n/a"}]})";
    }
    // The inherited settle() watches the other model, so this one needs its own wait.
    bool settleServerModel()
    {
        return QTest::qWaitFor([&] { return !serverModel.isWorking(); }, 10'000);
    }
};

TEST_F(ImageEventsModelServerTest, APosterBecomesSuggestions)
{
    server.enqueue(chat, LoopbackModelServer::chatReply(fair("SPRING FAIR")));
    serverModel.use(QList{pictureReading(QStringLiteral("SPRING FAIR\nSat March 7, 7-9pm"))});
    ASSERT_TRUE(settleServerModel());
    ASSERT_EQ(serverModel.phase().kind, Phase::Kind::done)
        << serverModel.phase().message.toStdString();
    ASSERT_EQ(serverModel.suggestions().size(), 1);
    const EventSuggestion &suggestion = serverModel.suggestions().first();
    // The capitals of the reply come out in title case, and the empty end date below becomes the
    // day of the start.
    EXPECT_EQ(suggestion.title, QStringLiteral("Spring Fair"));
    const QTimeZone newYork("America/New_York");
    EXPECT_EQ(suggestion.start, QDateTime(QDate(2026, 3, 7), QTime(19, 0), newYork));
    EXPECT_EQ(suggestion.end, QDateTime(QDate(2026, 3, 7), QTime(21, 0), newYork));
    EXPECT_EQ(suggestion.location, QStringLiteral("Town Hall"));
    EXPECT_FALSE(suggestion.notes.has_value());
    ASSERT_EQ(server.requests(chat).size(), 1);
    EXPECT_TRUE(server.requests(chat).first().body.contains("Sat March 7, 7-9pm"));
}

TEST_F(ImageEventsModelServerTest, TooMuchTextFailsWithItsSentence)
{
    // One error for each request expected: the finder asks four times before it gives up, as the
    // count at the end checks.
    for (int attempt = 0; attempt < 4; ++attempt)
        server.enqueue(
            chat, LoopbackModelServer::errorReply(400, QStringLiteral("exceed_context_size_error"),
                                                  QStringLiteral("too long")));
    serverModel.use(QString(12'000, QLatin1Char('x')));
    ASSERT_TRUE(settleServerModel());
    EXPECT_EQ(serverModel.phase(),
              Phase::failedWith(QStringLiteral("There's too much text for the on-device model.")));
    EXPECT_EQ(server.requests(chat).size(), 4);
}

TEST_F(ImageEventsModelServerTest, ANewSearchAbortsTheRequestOfTheOldOne)
{
    LoopbackModelServer::Reply endless;
    endless.neverFinish = true;
    server.enqueue(chat, endless);
    server.enqueue(chat, LoopbackModelServer::chatReply(fair("Book Club")));

    serverModel.use(QStringLiteral("SPRING FAIR"));
    // The first request must have arrived before the second search starts, so that it takes the
    // endless reply and leaves the other one for the new search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests(chat).size() == 1; }, 10'000));
    serverModel.use(QStringLiteral("Book Club, March 7"));
    ASSERT_TRUE(settleServerModel());
    // The old connection must really be closed. Merely ignoring its answer would leave the server
    // busy with it.
    EXPECT_TRUE(server.waitForClosedConnections(1, 5s));
    EXPECT_EQ(serverModel.phase().kind, Phase::Kind::done);
    ASSERT_EQ(serverModel.suggestions().size(), 1);
    EXPECT_EQ(serverModel.suggestions().first().title, QStringLiteral("Book Club"));
}

TEST_F(ImageEventsModelServerTest, NoServerFailsWithWhatToDo)
{
    // Replaces the address that SetUp configured. The server still runs, so the last check shows
    // that nothing was sent to it.
    FoundationModels::SystemLanguageModel::configure({QString(), std::nullopt});
    serverModel.use(QStringLiteral("SPRING FAIR"));
    ASSERT_TRUE(settleServerModel());
    EXPECT_EQ(serverModel.phase().kind, Phase::Kind::failed);
    EXPECT_TRUE(serverModel.phase().message.startsWith(
        QStringLiteral("The on-device model is turned off.")));
    EXPECT_TRUE(server.requests(chat).isEmpty());
}

} // namespace
