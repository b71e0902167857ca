/*
 * Builds chat requests as JSON, sends them through the local HTTP client and turns the reply into
 * content, an error or a cancellation. respond() runs on the calling thread: it reads the
 * configuration, asks for the model name, sends the body and hands the reply to resultFrom(),
 * which sorts out transport failures, then HTTP statuses, then the JSON. prewarm() sends a
 * shortened request in the background and drops the answer. Both take the system message from
 * systemText(), so the warmed-up prompt is the start of the later one. The only mutable state
 * shared between calls here is the flag that limits warm-ups to one at a time.
 */
#include "LanguageModelSession.h"

#include "LocalHttpClient.h"
#include "ModelLog.h"

#include "Text/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace FoundationModels {

namespace {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kTooManyRequests = 429;
constexpr int kServiceUnavailable = 503;
// Bounds the whole warm-up exchange. Without it, a server that accepts the request but does not
// answer would keep g_warming set, and later warm-ups would be skipped.
constexpr auto kPrewarmTimeout = std::chrono::minutes(2);

const QString kChatPath = QStringLiteral("/v1/chat/completions");
const QString kSchemaPreamble = QStringLiteral("Answer with JSON that follows this schema:\n");
// llama-server's error type for a prompt over the context, and the message older builds gave.
const QString kContextErrorType = QStringLiteral("exceed_context_size_error");
const QString kContextErrorMessage =
    QStringLiteral("the request exceeds the available context size");

// True from the call that starts a warm-up until its background task ends; atomic because those
// are different threads.
std::atomic<bool> g_warming = false;

QByteArray message(const char *role, const QString &content)
{
    return *Json::ObjectWriter()
                .text("role", QString::fromLatin1(role))
                .text("content", content)
                .finish();
}

// For the kinds that say everything by themselves: domain stays empty and code 0. otherError()
// serves the rest.
GenerationError error(GenerationError::Kind kind)
{
    return GenerationError{kind, {}, 0};
}

GenerationError otherError(const QString &domain, qint64 code)
{
    return GenerationError{GenerationError::Kind::other, domain, code};
}

GenerationError generationError(qint64 code)
{
    return otherError(QStringLiteral("GenerationError"), code);
}

// A body that is not JSON, or lacks "error", gives empty strings at each step and so counts as no
// overflow. Either the type or the message is enough.
bool isContextOverflow(const QByteArray &body)
{
    const QJsonObject failure = QJsonDocument::fromJson(body).object().value(u"error").toObject();
    return failure.value(u"type").toString() == kContextErrorType
           || failure.value(u"message")
                  .toString()
                  .contains(kContextErrorMessage, Qt::CaseInsensitive);
}

// Status 400 is split by its body: a context overflow has its own kind, and any other bad request
// joins the unlisted statuses. A 500, for example, becomes kind other, domain "HTTP", code 500.
GenerationError statusError(const HttpReply &reply)
{
    switch (reply.status) {
    case kBadRequest:
        if (isContextOverflow(reply.body))
            return error(GenerationError::Kind::exceededContextWindowSize);
        break;
    case kServiceUnavailable:
        return error(GenerationError::Kind::assetsUnavailable);
    case kTooManyRequests:
        return error(GenerationError::Kind::rateLimited);
    default:
        break;
    }
    return otherError(QStringLiteral("HTTP"), reply.status);
}

// Logs the kind, domain and code, not the prompt or the reply's text, then wraps the error in a
// result with empty content.
GenerationResult failed(GenerationError failure)
{
    qCDebug(lcModel) << "generation failed:" << static_cast<int>(failure.kind) << failure.domain
                     << failure.code;
    return GenerationResult{{}, std::move(failure), false};
}

// The outcome is checked before the status, since status and body are filled in only for an
// answered exchange.
GenerationResult resultFrom(const HttpReply &reply)
{
    switch (reply.outcome) {
    // A cancellation carries no error, so the caller recognises it by the flag alone.
    case HttpReply::Outcome::cancelled:
        return GenerationResult{{}, std::nullopt, true};
    // The socket's own domain and number are passed on, so the caller can tell a refused
    // connection from a timeout.
    case HttpReply::Outcome::unreachable:
    case HttpReply::Outcome::failed:
        return failed(otherError(reply.errorDomain, reply.errorCode));
    case HttpReply::Outcome::tooLarge:
        return failed(generationError(GenerationErrorCode::replyTooLarge));
    case HttpReply::Outcome::malformed:
        return failed(generationError(GenerationErrorCode::unreadableReply));
    case HttpReply::Outcome::answered:
        break;
    }
    if (reply.status != kOk)
        return failed(statusError(reply));
    // Reads choices[0].message.content. A missing member, a wrong type or an empty array yields an
    // undefined value that the next step accepts, so one test at the end covers them all.
    const QJsonValue content = QJsonDocument::fromJson(reply.body)
                                   .object()
                                   .value(u"choices")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(u"message")
                                   .toObject()
                                   .value(u"content");
    if (!content.isString())
        return failed(generationError(GenerationErrorCode::unreadableReply));
    // The text is handed on as received; whether it fits the schema is not checked here.
    return GenerationResult{content.toString().toUtf8(), std::nullopt, false};
}

ModelEndpoint configuredEndpoint(const ModelConfiguration &configuration)
{
    return ModelEndpoint::parse(configuration.endpoint);
}

} // namespace

namespace LanguageModelSession {

QString systemText(const GenerationRequest &request)
{
    return request.instructions + QStringLiteral("\n\n") + kSchemaPreamble
           + QString::fromUtf8(request.schema);
}

// The schema travels twice: as text in the system message for the model to read, and in
// response_format for the server to enforce. It is already JSON, so raw() embeds it as an object
// where text() would make it a quoted string.
QByteArray requestBody(const GenerationRequest &request, const std::optional<QString> &model)
{
    const QByteArray jsonSchema = *Json::ObjectWriter()
                                       .text("name", request.schemaName)
                                       .boolean("strict", true)
                                       .raw("schema", request.schema)
                                       .finish();
    const QByteArray responseFormat = *Json::ObjectWriter()
                                           .text("type", QStringLiteral("json_schema"))
                                           .raw("json_schema", jsonSchema)
                                           .finish();
    Json::ObjectWriter body;
    // Without a model name the member is left out rather than sent empty.
    if (model)
        body.text("model", *model);
    body.raw("messages",
             Json::array({message("system", systemText(request)), message("user", request.prompt)}))
        .integer("temperature", 0)
        .integer("seed", kSeed)
        .boolean("stream", false)
        .integer("max_tokens", request.maxTokens)
        .raw("response_format", responseFormat);
    return *body.finish();
}

GenerationResult respond(const GenerationRequest &request, std::stop_token stop)
{
    // Read once, so the address and the model name below come from the same settings even if these
    // change meanwhile.
    const ModelConfiguration configuration = SystemLanguageModel::configuration();
    const ModelEndpoint endpoint = configuredEndpoint(configuration);
    if (!endpoint.isUsable())
        return failed(generationError(GenerationErrorCode::notConfigured));
    const std::optional<QString> model = SystemLanguageModel::modelName(configuration, stop);
    // Looking up the model name may end because of the stop; checking here avoids opening a
    // connection for a request nobody waits for.
    if (stop.stop_requested())
        return GenerationResult{{}, std::nullopt, true};
    // No deadline of its own: a long text on a slow computer may take minutes, and the caller
    // stops the request when the user moves on.
    return resultFrom(sendHttpRequest(endpoint, {"POST", kChatPath, requestBody(request, model)},
                                      HttpLimits{}, std::move(stop)));
}

void prewarm(const GenerationRequest &request)
{
    // exchange() sets the flag and returns its old value in one step, so of two simultaneous
    // callers just one sees false and goes on.
    if (g_warming.exchange(true))
        return;
    // The request is captured by value because the task can outlive the caller's object.
    SystemLanguageModel::runInBackground([request](std::stop_token stop) {
        const ModelConfiguration configuration = SystemLanguageModel::configuration();
        const ModelEndpoint endpoint = configuredEndpoint(configuration);
        if (endpoint.isUsable()) {
            Json::ObjectWriter body;
            if (const std::optional<QString> model =
                    SystemLanguageModel::modelName(configuration, stop))
                body.text("model", *model);
            // The same system message as in requestBody(), without the user's prompt: this is the
            // part a later request can find in the server's cache. One token is enough, since the
            // answer is not used.
            body.raw("messages", Json::array({message("system", systemText(request))}))
                .integer("temperature", 0)
                .integer("seed", kSeed)
                .boolean("stream", false)
                .integer("max_tokens", 1);
            HttpLimits limits;
            limits.totalTimeout = kPrewarmTimeout;
            const HttpReply reply =
                sendHttpRequest(endpoint, {"POST", kChatPath, *body.finish()}, limits, stop);
            qCDebug(lcModel) << "prewarmed:" << reply.status << reply.reason;
        }
        // Outside the test above, so that an unusable address also frees the flag for the next
        // call.
        g_warming = false;
    });
}

} // namespace LanguageModelSession

} // namespace FoundationModels
