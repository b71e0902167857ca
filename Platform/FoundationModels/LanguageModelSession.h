#pragma once

// One request to the model server's chat API: instructions, a prompt and the JSON schema the
// answer must follow, sent fresh each time (no history). Errors are mapped here to what the
// application tells apart: too much text, a model still loading, a busy server, and the rest
// with a domain and a number.

#include "SystemLanguageModel.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

namespace FoundationModels {

struct GenerationError {
    enum class Kind {
        exceededContextWindowSize, // the prompt does not fit the model's context
        assetsUnavailable,         // the server is still loading its model (503)
        rateLimited,               // the server turned the request away for now (429)
        other,
    };
    Kind kind = Kind::other;
    QString domain; // other: "HTTP", "QAbstractSocket", "QLocalSocket", "GenerationError"
    qint64 code = 0;
    friend bool operator==(const GenerationError &, const GenerationError &) = default;
};

// The numbers of the "GenerationError" domain: answers that cannot be used.
namespace GenerationErrorCode {
inline constexpr qint64 unreadableReply = 1; // not HTTP, or not a chat completion
inline constexpr qint64 replyTooLarge = 2;   // over the reply size cap
inline constexpr qint64 notSchemaObject = 3; // the content is not the object the schema asks for
inline constexpr qint64 missingProperty = 4; // a property is missing or of the wrong type
inline constexpr qint64 notConfigured = 5;   // no usable server address
} // namespace GenerationErrorCode

struct GenerationRequest {
    QString instructions;
    QString prompt;
    QString schemaName;
    QByteArray schema; // JSON Schema, written in the order the answer should follow
    int maxTokens = 4096;
};

struct GenerationResult {
    QByteArray content; // the model's answer, JSON text
    std::optional<GenerationError> error;
    bool cancelled = false;
};

namespace LanguageModelSession {

// The fixed seed of every request, so that the same text gives the same answer.
inline constexpr int kSeed = 1;

// The system message: the instructions, an empty line and the schema the answer follows.
[[nodiscard]] QString systemText(const GenerationRequest &request);
// The chat request's body, members in a fixed order.
[[nodiscard]] QByteArray requestBody(const GenerationRequest &request,
                                     const std::optional<QString> &model);

// Sends the request to the configured server and waits for the answer, an error or the stop
// (which aborts the request at once). Worker threads only.
[[nodiscard]] GenerationResult respond(const GenerationRequest &request, std::stop_token stop = {});

// Sends the system message alone, asking for one token, in the background, so that the server
// loads the model and keeps the instructions in its prompt cache. The answer is ignored; one at
// a time (a call while one runs does nothing).
void prewarm(const GenerationRequest &request);

} // namespace LanguageModelSession

} // namespace FoundationModels
