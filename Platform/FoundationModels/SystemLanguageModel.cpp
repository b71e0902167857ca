/*
 * Keeps one answer for the whole process on whether the model server can be used, and refreshes it
 * with HTTP probes. configure() sets the address and drops the old answer. availability() returns
 * the kept answer at once and may start a probe on the background pool, while
 * checkedAvailability() probes on the calling thread. Both pass the result to keep(), which stores
 * it only if the configuration is still the one the probe began with. The mutex is released before
 * a request is sent, so readers don't wait for the network.
 */
#include "SystemLanguageModel.h"

#include "LocalHttpClient.h"
#include "ModelLog.h"

#include "Defaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>

Q_LOGGING_CATEGORY(lcModel, "quillmere.model", QtWarningMsg)

namespace FoundationModels {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFreshFor = std::chrono::seconds(30);
// Applies to each request, so probe(), which sends up to two, can take about 10 seconds.
constexpr auto kProbeTimeout = std::chrono::milliseconds(5000);
constexpr int kServiceUnavailable = 503;
constexpr int kOk = 200;
constexpr int kBackgroundThreads = 2;

// What the layer keeps between calls, guarded by one mutex; every read copies out.
struct State {
    std::mutex mutex;
    std::optional<ModelConfiguration> configuration;
    ModelEndpoint endpoint = ModelEndpoint::parse(QString::fromLatin1(kDefaultEndpoint));
    std::optional<Availability> checked; // the last check's answer for this configuration
    // Has a meaning only while `checked` is set.
    Clock::time_point checkedAt;
    QString firstModel;     // listed by the server at the last check
    quint64 generation = 0; // bumped by every new configuration; older checks are dropped
    // Cleared by the background task, not by configure(): after a change, the next background
    // check can start only once the running one has ended.
    bool checking = false;  // a background check is on its way
};

State &state()
{
    static State instance;
    return instance;
}

// The background threads, stopped and waited for when the process ends.
class Background {
public:
    Background() { m_pool.setMaxThreadCount(kBackgroundThreads); }
    ~Background()
    {
        // The stop must come before the wait: running requests then give up early instead of
        // holding up the exit until their deadlines.
        m_stop.request_stop();
        m_pool.waitForDone();
    }
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    void run(std::function<void(std::stop_token)> work)
    {
        m_pool.start([work = std::move(work), token = m_stop.get_token()] { work(token); });
    }
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
    std::stop_source m_stop;
};

Background &background()
{
    static Background instance;
    return instance;
}

// The answer that needs no server: only the address is looked at.
std::optional<Availability> fromAddress(const ModelEndpoint &endpoint)
{
    switch (endpoint.kind) {
    case ModelEndpoint::Kind::none:
        return Availability{Availability::Kind::turnedOff, {}};
    case ModelEndpoint::Kind::refused:
        return Availability{Availability::Kind::notLocal, {}};
    default:
        return std::nullopt;
    }
}

QString firstModelIn(const QByteArray &json)
{
    // Invalid JSON or a missing key yields an empty array here, so a bad body ends as an empty
    // name, not an error. Entries with an empty id are skipped.
    const QJsonArray models = QJsonDocument::fromJson(json).object().value(u"data").toArray();
    for (const QJsonValue &model : models) {
        const QString id = model.toObject().value(u"id").toString();
        if (!id.isEmpty())
            return id;
    }
    // Ollama's own listing, for servers that answer in its form.
    const QJsonArray named = QJsonDocument::fromJson(json).object().value(u"models").toArray();
    for (const QJsonValue &model : named) {
        const QString name = model.toObject().value(u"name").toString();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

HttpLimits probeLimits()
{
    HttpLimits limits;
    limits.totalTimeout = kProbeTimeout;
    return limits;
}

// Stores a check's answer unless the configuration changed meanwhile.
void keep(const SystemLanguageModel::Probe &probe, quint64 generation)
{
    State &kept = state();
    const std::scoped_lock lock(kept.mutex);
    // A probe started at generation 1 is dropped if configure() has since made it 2; otherwise the
    // old server's state would be shown for the new address.
    if (generation != kept.generation)
        return;
    kept.checked = probe.availability;
    kept.checkedAt = Clock::now();
    kept.firstModel = probe.firstModel;
}

} // namespace

namespace SystemLanguageModel {

void configure(const ModelConfiguration &configuration)
{
    State &kept = state();
    const std::scoped_lock lock(kept.mutex);
    // Setting the same configuration again keeps the answer and lets a running check count. The
    // first call gets past this even with the default values, because nothing is stored yet.
    if (kept.configuration == configuration)
        return;
    kept.configuration = configuration;
    kept.endpoint = ModelEndpoint::parse(configuration.endpoint);
    kept.checked.reset();
    kept.firstModel.clear();
    ++kept.generation;
    qCDebug(lcModel) << "model server" << configuration.endpoint << "model"
                     << configuration.model.value_or(QStringLiteral("(first listed)"));
}

bool isConfigured()
{
    State &kept = state();
    const std::scoped_lock lock(kept.mutex);
    return kept.configuration.has_value();
}

ModelConfiguration configuration()
{
    State &kept = state();
    const std::scoped_lock lock(kept.mutex);
    return kept.configuration.value_or(
        ModelConfiguration{QString::fromLatin1(kDefaultEndpoint), std::nullopt});
}

ModelConfiguration configurationFromDefaults()
{
    const UserDefaults &defaults = UserDefaults::standard();
    ModelConfiguration read;
    read.endpoint = defaults.string(QString::fromLatin1(kEndpointDefaultsKey))
                        .value_or(QString::fromLatin1(kDefaultEndpoint));
    const std::optional<QString> model = defaults.string(QString::fromLatin1(kModelDefaultsKey));
    // A blank model name counts as unset, so the first listed model is used.
    if (model && !model->trimmed().isEmpty())
        read.model = model->trimmed();
    return read;
}

Availability availability()
{
    State &kept = state();
    std::unique_lock lock(kept.mutex);
    if (std::optional<Availability> known = fromAddress(kept.endpoint))
        return *known;
    const Availability answer =
        kept.checked.value_or(Availability{Availability::Kind::notChecked, {}});
    // An answer 31 seconds old starts a check, one 29 seconds old doesn't. The caller gets the old
    // answer either way and sees the new one on a later call.
    const bool stale = !kept.checked || Clock::now() - kept.checkedAt > kFreshFor;
    if (!stale || kept.checking)
        return answer;

    // Set under the same lock as the test above, so of two threads that find the answer stale only
    // one starts a check.
    kept.checking = true;
    const ModelEndpoint endpoint = kept.endpoint;
    const quint64 generation = kept.generation;
    lock.unlock();
    runInBackground([endpoint, generation](std::stop_token stop) {
        const Probe found = probe(endpoint, stop);
        // A cancelled probe ends as noModel, which says nothing about the server, so it isn't
        // kept.
        if (!stop.stop_requested())
            keep(found, generation);
        State &shared = state();
        const std::scoped_lock done(shared.mutex);
        // Reset even when the result was dropped; left true, it would block later background
        // checks.
        shared.checking = false;
    });
    return answer;
}

Availability checkedAvailability()
{
    ModelEndpoint endpoint;
    quint64 generation = 0;
    {
        State &kept = state();
        const std::scoped_lock lock(kept.mutex);
        endpoint = kept.endpoint;
        generation = kept.generation;
    }
    if (std::optional<Availability> known = fromAddress(endpoint))
        return *known;
    // Probes whatever the age of the kept answer, and may run beside a background check; for the
    // same configuration, the one that finishes last is kept.
    const Probe found = probe(endpoint);
    keep(found, generation);
    return found.availability;
}

void waitForBackgroundWork()
{
    background().waitForDone();
}

Probe probe(const ModelEndpoint &endpoint, std::stop_token stop)
{
    if (std::optional<Availability> known = fromAddress(endpoint))
        return {*known, {}};

    // Only an unreachable server or a 503 decides the answer here. Other outcomes, a timeout after
    // connecting included, go on to the model list.
    const HttpReply health =
        sendHttpRequest(endpoint, {"GET", QStringLiteral("/health"), {}}, probeLimits(), stop);
    if (health.outcome == HttpReply::Outcome::unreachable) {
        qCDebug(lcModel) << "model server not reachable:" << health.reason;
        return {{Availability::Kind::notRunning, health.reason}, {}};
    }
    // A server without /health (Ollama answers 404) is asked for its models all the same.
    if (health.isAnswered() && health.status == kServiceUnavailable)
        return {{Availability::Kind::gettingReady, {}}, {}};

    const HttpReply models =
        sendHttpRequest(endpoint, {"GET", QStringLiteral("/v1/models"), {}}, probeLimits(), stop);
    if (models.outcome == HttpReply::Outcome::unreachable
        || models.outcome == HttpReply::Outcome::failed)
        return {{Availability::Kind::notRunning, models.reason}, {}};
    if (models.isAnswered() && models.status == kServiceUnavailable)
        return {{Availability::Kind::gettingReady, {}}, {}};
    // Another status, a malformed or oversized reply and a cancelled request all leave the name
    // empty and so give noModel.
    const QString first =
        models.isAnswered() && models.status == kOk ? firstModelIn(models.body) : QString();
    if (first.isEmpty())
        return {{Availability::Kind::noModel, {}}, {}};
    return {{Availability::Kind::available, {}}, first};
}

std::optional<QString> modelName(const ModelConfiguration &configuration, std::stop_token stop)
{
    if (configuration.model)
        return configuration.model;
    ModelEndpoint endpoint;
    {
        State &kept = state();
        const std::scoped_lock lock(kept.mutex);
        // The kept name belongs to the configuration in use, so a caller passing a different one
        // has its own server asked instead.
        if (!kept.firstModel.isEmpty() && kept.configuration == configuration)
            return kept.firstModel;
        endpoint = ModelEndpoint::parse(configuration.endpoint);
    }
    const HttpReply models = sendHttpRequest(endpoint, {"GET", QStringLiteral("/v1/models"), {}},
                                             probeLimits(), std::move(stop));
    const QString first =
        models.isAnswered() && models.status == kOk ? firstModelIn(models.body) : QString();
    // A refused or empty address also ends here, since sendHttpRequest() reports it as
    // unreachable. A name found this way is returned but not stored.
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

void runInBackground(std::function<void(std::stop_token)> work)
{
    background().run(std::move(work));
}

} // namespace SystemLanguageModel

} // namespace FoundationModels
