#include "ImageEventsModel.h"

#include "CalendarDatabase/SafeRead.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kNoText = QStringLiteral("Quillmere couldn't find any text in this image.");
const QString kUnreadable = QStringLiteral("The picture couldn't be read.");

// Photos above this many pixels are scaled down while they are read: recognition needs no
// more, and a photo of a hundred megapixels would otherwise not be read at all.
constexpr qint64 kMaxPicturePixels = 24'000'000;

} // namespace

ImageEventsModel::Picture ImageEventsModel::Picture::fromFile(const QString &path)
{
    const caldb::safe::FileContents file = caldb::safe::readRegularFile(path, kMaxPictureBytes);
    if (file.status != caldb::safe::ReadStatus::Read)
        return {};
    return fromData(file.bytes);
}

ImageEventsModel::Picture ImageEventsModel::Picture::fromData(const QByteArray &bytes)
{
    if (bytes.size() > kMaxPictureBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxPicturePixels) {
        const double scale = std::sqrt(double(kMaxPicturePixels) / double(pixels));
        const QSize scaled(int(std::floor(size.width() * scale)),
                           int(std::floor(size.height() * scale)));
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    // Formats that cannot decode to a smaller size decode whole first: one that would not fit
    // in memory is refused by the reader's allocation limit before anything is allocated.
    Picture picture;
    picture.bitmap = reader.read();
    picture.orientation = reader.transformation();
    return picture;
}

int ImageEventsModel::Picture::orientationCode() const
{
    switch (int(orientation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

ImageEventsModel::ImageEventsModel(QObject *parent)
    : ImageEventsModel(Services{}, parent)
{}

ImageEventsModel::ImageEventsModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

ImageEventsModel::~ImageEventsModel()
{
    m_stop.request_stop();
}

void ImageEventsModel::setAdded(const QHash<QUuid, QString> &added)
{
    if (m_added == added)
        return;
    m_added = added;
    Q_EMIT addedChanged();
}

void ImageEventsModel::setSuggestion(const EventSuggestion &suggestion)
{
    QList<EventSuggestion> suggestions = m_suggestions;
    for (EventSuggestion &kept : suggestions) {
        if (kept.id == suggestion.id)
            kept = suggestion;
    }
    setSuggestions(suggestions);
}

void ImageEventsModel::use(const QList<Picture> &pictures)
{
    if (pictures.isEmpty())
        return;
    setImage(pictures.first());
    m_pictures = pictures;
    setText({});
    run(pictures, true);
}

void ImageEventsModel::use(const QString &text)
{
    if (text.isEmpty())
        return;
    setImage(std::nullopt);
    m_pictures.clear();
    setText(text);
    run({}, false);
}

void ImageEventsModel::retry()
{
    // The kept text as stored: a text of blanks is searched again, not read again. Reading
    // again reads every page, not only the first.
    run(m_pictures, m_text.isEmpty());
}

bool ImageEventsModel::isPictureFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QByteArray suffix = QFileInfo(url.toLocalFile()).suffix().toLower().toLatin1();
    return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix);
}

void ImageEventsModel::load(const QMimeData &data)
{
    if (data.hasImage()) {
        // Another program's picture comes encoded: it is decoded on a worker. One made in this
        // program is a bitmap already.
        const QStringList formats = data.formats();
        const auto encoded = std::find_if(formats.cbegin(), formats.cend(), [](const QString &f) {
            return f.startsWith(QLatin1StringView("image/"));
        });
        if (encoded != formats.cend())
            return useDecoded([bytes = data.data(*encoded)] { return Picture::fromData(bytes); });
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (image.isNull())
            return failUnreadable();
        return use(QList<Picture>{Picture{image}});
    }
    // Decided by the name: looking into the file here could block, and a file that holds no
    // picture fails with a word when it is read.
    const QList<QUrl> urls = data.urls();
    const auto file = std::find_if(urls.cbegin(), urls.cend(), &isPictureFile);
    if (file != urls.cend())
        return usePictureFile(file->toLocalFile());
    if (data.hasText())
        use(data.text());
}

void ImageEventsModel::usePictureFile(const QString &path)
{
    useDecoded([path] { return Picture::fromFile(path); });
}

void ImageEventsModel::forgetPictureAndText()
{
    setImage(std::nullopt);
    m_pictures.clear();
    setText({});
}

void ImageEventsModel::failUnreadable()
{
    forgetPictureAndText();
    fail(beginSearch(), kUnreadable);
}

void ImageEventsModel::useDecoded(std::function<Picture()> decode)
{
    forgetPictureAndText();
    const quint64 search = beginSearch();
    setPhase({Phase::Kind::reading, {}});
    // Decoding a large photo takes a while: it happens on a worker, and the picture comes back
    // here to be read.
    auto decoded = QtConcurrent::run(std::move(decode));
    decoded.then(this, [this, search](const Picture &picture) {
        later([this, search, picture] { finishDecoding(search, picture); });
    });
}

void ImageEventsModel::finishDecoding(quint64 search, const Picture &picture)
{
    if (!isCurrent(search))
        return;
    if (picture.bitmap.isNull())
        return fail(search, kUnreadable);
    setImage(picture);
    m_pictures = {picture};
    startReading(search, m_pictures);
}

void ImageEventsModel::run(const QList<Picture> &pictures, bool readFirst)
{
    const quint64 search = beginSearch();
    if (readFirst)
        startReading(search, pictures);
    else
        startFinding(search);
}

quint64 ImageEventsModel::beginSearch()
{
    m_stop.request_stop();
    m_stop = std::stop_source();
    setSuggestions({});
    setAdded({});
    setSource(std::nullopt);
    // The model server's address as the settings give it now.
    m_services.readSettings();
    const quint64 search = ++m_lastSearch;
    setWork(search);
    return search;
}

void ImageEventsModel::later(std::function<void()> step)
{
    // A worker that ends before its continuation is attached has the continuation called at
    // once, inside the call that started it; going through the event loop keeps every search
    // stepping from one phase to the next the same way, whatever the worker's speed.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

bool ImageEventsModel::isCurrent(quint64 search) const
{
    return m_work == search && !m_stop.stop_requested();
}

void ImageEventsModel::startReading(quint64 search, const QList<Picture> &pictures)
{
    setPhase({Phase::Kind::reading, {}});
    const QStringList languages = m_services.languages();
    auto reading = QtConcurrent::run([recognize = m_services.recognize, pictures, languages,
                                      stop = m_stop.get_token()] {
        // Pages are read one after another; a picture without a bitmap is skipped.
        QStringList pages;
        for (const Picture &picture : pictures) {
            if (stop.stop_requested())
                break;
            if (picture.bitmap.isNull())
                continue;
            TextRecognizer::Result page =
                recognize(picture.bitmap, picture.orientationCode(), languages);
            if (page.failure)
                return std::pair{std::move(page), false};
            // A page without text adds no empty lines of its own, so a scan with no text at
            // all leaves no text, and trying again reads the picture again.
            if (!page.text.isEmpty())
                pages.append(page.text);
        }
        return std::pair{TextRecognizer::Result{pages.join(QStringLiteral("\n\n")), std::nullopt},
                         stop.stop_requested()};
    });
    reading.then(this, [this, search](const std::pair<TextRecognizer::Result, bool> &read) {
        later([this, search, read] { finishReading(search, read.first, read.second); });
    });
}

void ImageEventsModel::finishReading(quint64 search, const TextRecognizer::Result &result,
                                     bool cancelled)
{
    if (cancelled || !isCurrent(search))
        return;
    if (result.failure)
        return fail(search, *result.failure);
    setText(result.text);
    if (result.text.trimmed().isEmpty())
        return fail(search, kNoText);
    startFinding(search);
}

void ImageEventsModel::startFinding(quint64 search)
{
    setPhase({Phase::Kind::finding, {}});
    const QString text = m_text;
    const QDateTime now = m_services.now();
    const QTimeZone zone = m_services.zone();
    auto finding =
        QtConcurrent::run([services = m_services, text, now, zone, stop = m_stop.get_token()] {
            Outcome outcome;
            const AppleIntelligence::Status status = services.status();
            if (!status.isAvailable()) {
                outcome.failure = status.message;
                return std::pair{QList<EventSuggestion>{}, outcome};
            }
            const QString instructions = EventPrompt::instructions(now, zone);
            const OnDeviceModel::Result answer = services.events(text, instructions, stop);
            if (answer.cancelled || stop.stop_requested()) {
                outcome.cancelled = true;
                return std::pair{QList<EventSuggestion>{}, outcome};
            }
            if (answer.error) {
                outcome.failure = OnDeviceModel::describe(*answer.error);
                return std::pair{QList<EventSuggestion>{}, outcome};
            }
            return std::pair{EventSuggestion::suggestions(answer.drafts, now, zone, text), outcome};
        });
    finding.then(this, [this, search](const std::pair<QList<EventSuggestion>, Outcome> &found) {
        later([this, search, found] { finishFinding(search, found.first, found.second); });
    });
}

void ImageEventsModel::finishFinding(quint64 search, const QList<EventSuggestion> &found,
                                     const Outcome &outcome)
{
    // A search that a newer one replaced publishes nothing, not even its failure.
    if (outcome.cancelled || !isCurrent(search))
        return;
    if (outcome.failure)
        return fail(search, *outcome.failure);
    setSuggestions(found);
    setSource(EventFinder::Source::apple);
    setPhase({Phase::Kind::done, {}});
    endSearch(search);
}

void ImageEventsModel::fail(quint64 search, const QString &message)
{
    setPhase(Phase::failedWith(message));
    endSearch(search);
}

void ImageEventsModel::endSearch(quint64 search)
{
    if (m_work == search)
        setWork(std::nullopt);
}

void ImageEventsModel::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ImageEventsModel::setImage(const std::optional<Picture> &image)
{
    if (m_image == image)
        return;
    m_image = image;
    Q_EMIT imageChanged();
}

void ImageEventsModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void ImageEventsModel::setSuggestions(const QList<EventSuggestion> &suggestions)
{
    if (m_suggestions == suggestions)
        return;
    m_suggestions = suggestions;
    Q_EMIT suggestionsChanged();
}

void ImageEventsModel::setSource(std::optional<EventFinder::Source> source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

void ImageEventsModel::setWork(std::optional<quint64> work)
{
    if (m_work == work)
        return;
    m_work = work;
    Q_EMIT workChanged();
}
