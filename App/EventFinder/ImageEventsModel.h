#pragma once

// The state behind the event finder's sheet. It takes pictures (a photo, the pages of a scan,
// a pasted or dropped image) or a text, reads the pictures' text, asks the language model on
// this computer for the events in it and publishes them as suggestions, one search at a time.
// A new search cancels the one before it, and a cancelled search publishes nothing.
//
// Main thread only. Reading and the model's request run on worker threads; every field is
// written here, on the main thread, and each change is signalled only when the value changed.

#include "EventFinder.h"
#include "EventSuggestion.h"
#include "TextRecognizer.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QImageIOHandler>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

class QMimeData;

class ImageEventsModel : public QObject {
    Q_OBJECT

public:
    // A picture and how it must be turned to stand upright (its EXIF orientation).
    struct Picture {
        QImage bitmap;
        QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;

        // The picture in a file, not yet turned; a null bitmap when it cannot be read. Only a
        // regular file of at most kMaxPictureBytes is read, and opening it never waits (a FIFO
        // would wait for a writer forever). Slow for large photos: call it off the main thread.
        [[nodiscard]] static Picture fromFile(const QString &path);
        // The picture in encoded bytes (a PNG, a JPEG, …). Very large photos are scaled down
        // while they are decoded; a picture that would still not fit in memory is not read.
        [[nodiscard]] static Picture fromData(const QByteArray &bytes);
        // The EXIF orientation code (1 to 8) of `orientation`.
        [[nodiscard]] int orientationCode() const;

        // The same picture: the same bitmap (not merely equal pixels), the same orientation.
        friend bool operator==(const Picture &a, const Picture &b)
        {
            return a.bitmap.cacheKey() == b.bitmap.cacheKey() && a.orientation == b.orientation;
        }
    };

    struct Phase {
        enum class Kind { failed, choose, reading, finding, done };
        Kind kind = Kind::choose;
        QString message; // what failed, for `failed`

        [[nodiscard]] static Phase failedWith(const QString &message)
        {
            return {Kind::failed, message};
        }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // What a search calls on its worker thread. Tests put stand-ins here.
    struct Services {
        std::function<TextRecognizer::Result(const QImage &, int, const QStringList &)> recognize =
            &TextRecognizer::text;
        std::function<AppleIntelligence::Status()> status = &AppleIntelligence::checkedStatus;
        std::function<OnDeviceModel::Result(const QString &, const QString &, std::stop_token)>
            events = &OnDeviceModel::events;
        // Called on the main thread when a search starts.
        std::function<void()> readSettings = &AppleIntelligence::readSettings;
        std::function<QDateTime()> now = &QDateTime::currentDateTime;
        std::function<QTimeZone()> zone = &QTimeZone::systemTimeZone;
        std::function<QStringList()> languages = &TextRecognizer::languages;
    };

    // The largest picture file or pasted picture that is read: far beyond any photo a camera or
    // a screenshot makes.
    static constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;

    // Whether a file's name says it is a picture this computer can read.
    [[nodiscard]] static bool isPictureFile(const QUrl &url);

    explicit ImageEventsModel(QObject *parent = nullptr);
    explicit ImageEventsModel(Services services, QObject *parent = nullptr);
    // Cancels the running search.
    ~ImageEventsModel() override;

    [[nodiscard]] const Phase &phase() const { return m_phase; }
    // The first picture being read, kept for showing.
    [[nodiscard]] const std::optional<Picture> &image() const { return m_image; }
    // The text searched: the pictures' text, or the text given.
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const QList<EventSuggestion> &suggestions() const { return m_suggestions; }
    [[nodiscard]] std::optional<EventFinder::Source> source() const { return m_source; }
    // Which suggestions the user added, by suggestion id: the calendar event's identifier.
    [[nodiscard]] const QHash<QUuid, QString> &added() const { return m_added; }
    // Whether a search is running.
    [[nodiscard]] bool isWorking() const { return m_work.has_value(); }

    // The sheet records here what it added, edited or removed.
    void setAdded(const QHash<QUuid, QString> &added);
    // Replaces the suggestion with the same id, when there is one: the sheet records here
    // what the user saved in the event editor.
    void setSuggestion(const EventSuggestion &suggestion);

    // Reads the pictures (the first is kept as `image`) and searches their text. An empty
    // list does nothing.
    void use(const QList<Picture> &pictures);
    // Reads the picture in the file at `path` on a worker, then its text. A file that holds no
    // picture this computer can read ends the search with a failure that says so.
    void usePictureFile(const QString &path);
    // Searches `text` as it is. An empty text does nothing.
    void use(const QString &text);
    // Searches the kept text again, or, when there is none, reads every kept picture again.
    void retry();
    // A paste or a drop: its picture (image data, else the first local picture file), else its
    // text. Something that holds neither does nothing, and says nothing; a picture that cannot
    // be read ends on a failure.
    void load(const QMimeData &data);

Q_SIGNALS:
    void phaseChanged();
    void imageChanged();
    void textChanged();
    void suggestionsChanged();
    void sourceChanged();
    void addedChanged();
    void workChanged();

private:
    // What the worker thread hands back.
    struct Outcome {
        std::optional<QString> failure;
        bool cancelled = false;
    };

    void run(const QList<Picture> &pictures, bool readFirst);
    // Cancels the running search and clears its results; returns the new search's number.
    quint64 beginSearch();
    // A search that first decodes its one picture with `decode`, on a worker.
    void useDecoded(std::function<Picture()> decode);
    void finishDecoding(quint64 search, const Picture &picture);
    // A picture that cannot be read: the search fails at once, and says so.
    void failUnreadable();
    void forgetPictureAndText();
    void startReading(quint64 search, const QList<Picture> &pictures);
    void finishReading(quint64 search, const TextRecognizer::Result &result, bool cancelled);
    void startFinding(quint64 search);
    void finishFinding(quint64 search, const QList<EventSuggestion> &found, const Outcome &outcome);
    // Runs `step` on the main thread from the event loop, never inside the current call.
    void later(std::function<void()> step);
    // Whether `search` is still the current one; a newer search or destruction ends it.
    [[nodiscard]] bool isCurrent(quint64 search) const;
    void endSearch(quint64 search);
    void fail(quint64 search, const QString &message);

    void setPhase(const Phase &phase);
    void setImage(const std::optional<Picture> &image);
    void setText(const QString &text);
    void setSuggestions(const QList<EventSuggestion> &suggestions);
    void setSource(std::optional<EventFinder::Source> source);
    void setWork(std::optional<quint64> work);

    Services m_services;
    Phase m_phase;
    std::optional<Picture> m_image;
    QList<Picture> m_pictures; // every page of the pictures being read, for retry()
    QString m_text;
    QList<EventSuggestion> m_suggestions;
    std::optional<EventFinder::Source> m_source;
    QHash<QUuid, QString> m_added;
    std::optional<quint64> m_work; // the running search's number
    quint64 m_lastSearch = 0;
    std::stop_source m_stop;
};
