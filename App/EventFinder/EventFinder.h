#pragma once

// Finding the events in a text with the language model that runs on this computer: whether
// it can be used now, the instructions every request carries, the request itself with its
// retries on too much text, and the sentences shown when it fails. The model is a model
// server on a loopback address or a Unix socket of this machine, so nothing leaves it.

#include "EventSuggestion.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <stop_token>

namespace EventFinder {

// The engine that found a set of suggestions.
enum class Source { apple };

// A failed search; the message is a whole sentence, shown as it stands.
struct Failure {
    QString message;
    friend bool operator==(const Failure &, const Failure &) = default;
};

namespace Engine {
// Records the engine in the preferences shared with the widgets; once per launch.
void share();
} // namespace Engine

} // namespace EventFinder

namespace AppleIntelligence {

struct Status {
    enum class Availability { available, turnedOff, notRunning, gettingReady, unavailable };
    Availability availability = Availability::unavailable;
    QString message; // the sentence that says why; empty when available

    [[nodiscard]] bool isAvailable() const { return availability == Availability::available; }
    friend bool operator==(const Status &, const Status &) = default;
};

// The last known status, without waiting, from any thread: painting reads it. A stale value
// (older than 30 seconds, or never checked) starts one check in the background; until the first
// check ends, a server that is set reads as unavailable. The first call on the main thread reads
// the settings (readSettings()) unless they were read before.
[[nodiscard]] Status status();
// Asks the model server now and keeps the answer for status(). Blocks for at most a few
// seconds: never call it on the main thread. A search on a worker thread that finds status()
// not checked yet can ask this instead of failing.
[[nodiscard]] Status checkedStatus();
// Reads the model server's address and model from the user defaults ("eventFinderModelServer",
// "eventFinderModel") and uses them from now on. Main thread only.
void readSettings();

} // namespace AppleIntelligence

namespace EventPrompt {
// The instructions of every request, for the instant `now` in the user's zone.
[[nodiscard]] QString instructions(const QDateTime &now, const QTimeZone &zone);
} // namespace EventPrompt

namespace OnDeviceModel {

struct Error {
    enum class Kind {
        exceededContextWindowSize,
        assetsUnavailable,
        rateLimited,
        concurrentRequests,
        other
    };
    Kind kind = Kind::other;
    QString domain; // for other errors: where it came from, for the code in the sentence
    qint64 code = 0;
    friend bool operator==(const Error &, const Error &) = default;
};

struct Result {
    QList<EventDraft> drafts;   // in the model's order, at most 12
    std::optional<Error> error; // set when the request failed
    bool cancelled = false;     // the stop was requested; drafts and error are empty
};

// The user message: "Text from the image:" and an empty line, then the first `limit`
// user-perceived characters of `text`.
[[nodiscard]] QString prompt(const QString &text, int limit);
// The JSON schema the answer follows, members in the order the model writes them.
[[nodiscard]] QByteArray schema();
// The events in `text`. Sends the first 5000 characters and, while the model says that is too
// much text, half as many again, down to 625. Blocks until the model answers, fails or `stop` is
// requested (which aborts the request at once): call it away from the main thread.
[[nodiscard]] Result events(const QString &text, const QString &instructions,
                            std::stop_token stop = {});
// The sentence shown for a failed request.
[[nodiscard]] QString describe(const Error &error);
// An error's code in that sentence: the last dotted part of the domain, a blank, the number.
[[nodiscard]] QString code(const Error &error);
// Readies the model for a search soon, in the background; nothing unless it is available.
void prewarm();

} // namespace OnDeviceModel
