// glib's headers use names that Qt's keywords would clash with: they come first. The search
// by D-Bus paths, which tells locked items apart, is in the part of libsecret's API that
// must be acknowledged as open to change (unchanged since libsecret 0.7).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "Keychain.h"

#include "Desktop/SessionBus.h"

#include <QLoggingCategory>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace Keychain {

// Info lines are off by default (QT_LOGGING_RULES="quillmere.keychain=true" turns them on).
Q_LOGGING_CATEGORY(lcKeychain, "quillmere.keychain", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// The end of kTimeout kept for a step given up to acknowledge its cancellation. GDBus answers
// a cancelled message at once, without asking the service; this only bounds a step that would
// not, within the timeout.
constexpr std::chrono::milliseconds kCancelGrace{250};

struct ErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ValueDeleter {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct PathListDeleter {
    void operator()(gchar **paths) const { g_strfreev(paths); }
};
using PathListPtr = std::unique_ptr<gchar *, PathListDeleter>;

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;
using ServicePtr = ObjectPtr<SecretService>;

// A source attached to a context: detached and released together.
struct SourceDeleter {
    void operator()(GSource *source) const
    {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using SourcePtr = std::unique_ptr<GSource, SourceDeleter>;

// Collects a GError that a call may set, and frees it on every path.
class ErrorSlot {
public:
    GError **out() { return &m_raw; }
    [[nodiscard]] ErrorPtr take() { return ErrorPtr(std::exchange(m_raw, nullptr)); }
    ~ErrorSlot()
    {
        if (m_raw)
            g_error_free(m_raw);
    }
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;

private:
    GError *m_raw = nullptr;
};

quint64 g_writes = 0;

const SecretSchema *schema()
{
    static const SecretSchema itemSchema = {
        "app.quillmere.Keychain.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &itemSchema;
}

// The item's name as UTF-8, kept alive while a step is started (libsecret copies it).
struct Attributes {
    explicit Attributes(const Item &item)
        : service(item.service.toUtf8())
        , account(item.account.toUtf8())
        , accessGroup(item.accessGroup.toUtf8())
    {}
    QByteArray service;
    QByteArray account;
    QByteArray accessGroup;
};

// D-Bus errors by which a running service turned a request down, rather than the bus telling
// that nothing answers. gnome-keyring answers a store into a default collection that does not
// exist (and that no prompt could create) with "unknown method".
bool answeredByService(int code)
{
    switch (code) {
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_NOT_SUPPORTED:
        return true;
    default:
        return false;
    }
}

Status statusOf(const GError *error)
{
    if (!error)
        return Status::Success;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return Status::InteractionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return Status::ItemNotFound;
        default:
            return Status::Failed;
        }
    }
    if (error->domain == G_DBUS_ERROR)
        return answeredByService(error->code) ? Status::Failed : Status::NotAvailable;
    // No bus, or no answer in time.
    if (error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR)
        return Status::NotAvailable;
    return Status::Failed;
}

// What one asynchronous libsecret step hands its callback. The step owns a share until its
// callback has run, so that a step given up at the deadline and finished later writes here,
// and never into a caller that has returned.
struct Answer {
    ObjectPtr<GAsyncResult> result;
};
using SharedAnswer = std::shared_ptr<Answer>;

void receiveAnswer(GObject * /*source*/, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<SharedAnswer> answer(static_cast<SharedAnswer *>(data));
    (*answer)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

// The main context on which every call waits for the service. It lives as long as the
// process, so that whatever arrives for a step given up earlier (its cancellation, a late
// answer, the service's signals to libsecret's shared proxy) is dispatched during a later call
// rather than left in a context nobody runs.
GMainContext *keychainContext()
{
    static GMainContext *const context = g_main_context_new();
    return context;
}

// The context belongs to one thread at a time, for the length of a call; a call from another
// thread than the main one waits its turn.
std::mutex g_contextMutex;

// One public call's exchange with the service: one deadline for all its steps, and the
// keychain's context made the thread's default meanwhile, so that libsecret and GDBus deliver
// their answers there and the caller's own event loop runs nothing in between.
class Conversation {
public:
    Conversation()
        : m_lock(g_contextMutex)
        , m_end(Clock::now() + kTimeout)
        , m_hasBus(desktop::sessionBusAddress().has_value())
        , m_cancellable(g_cancellable_new())
    {
        g_main_context_push_thread_default(keychainContext());
    }
    ~Conversation() { g_main_context_pop_thread_default(keychainContext()); }
    Conversation(const Conversation &) = delete;
    Conversation &operator=(const Conversation &) = delete;

    // Starts one step with start(cancellable, callback, userData) and waits for its answer
    // until the deadline. Nothing once the deadline has passed: the step is cancelled, and a
    // later step of the same call is not even sent, since the service did not answer. Nothing
    // either when the session has no bus: GDBus would autolaunch one.
    template <typename Start> [[nodiscard]] SharedAnswer ask(const Start &start)
    {
        if (m_gaveUp || !m_hasBus)
            return nullptr;
        const auto answer = std::make_shared<Answer>();
        start(m_cancellable.get(), &receiveAnswer,
              std::make_unique<SharedAnswer>(answer).release());
        if (awaitAnswer(*answer, m_end - kCancelGrace))
            return answer;
        m_gaveUp = true;
        qCInfo(lcKeychain)
            << "the Secret Service did not answer within"
            << std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout).count()
            << "ms; the call was given up";
        g_cancellable_cancel(m_cancellable.get());
        // Mostly the cancellation comes back here and now; if not, a later call dispatches it.
        static_cast<void>(awaitAnswer(*answer, m_end));
        return nullptr;
    }

private:
    // Runs the context until the answer has come or `until` has passed.
    [[nodiscard]] static bool awaitAnswer(const Answer &answer, Clock::time_point until)
    {
        GMainContext *const context = keychainContext();
        while (!answer.result) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            // Wakes the blocking iteration at the deadline when nothing else does.
            const SourcePtr alarm(g_timeout_source_new(guint(left.count())));
            g_source_set_callback(
                alarm.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
                nullptr);
            g_source_attach(alarm.get(), context);
            g_main_context_iteration(context, TRUE);
        }
        return true;
    }

    std::lock_guard<std::mutex> m_lock;
    const Clock::time_point m_end;
    const bool m_hasBus;
    const ObjectPtr<GCancellable> m_cancellable;
    bool m_gaveUp = false;
};

// Text that a browser of the keyring (Seahorse) can show; other bytes are kept as bytes.
const char *contentTypeOf(const QByteArray &data)
{
    const bool text =
        !data.contains('\0') && g_utf8_validate(data.constData(), data.size(), nullptr);
    return text ? "text/plain" : "application/octet-stream";
}

Status store(Conversation &conversation, const Item &item, const QByteArray &data)
{
    const Attributes attributes(item);
    const QByteArray label = QStringLiteral("%1 (%2)").arg(item.service, item.account).toUtf8();
    const ValuePtr value(secret_value_new(data.constData(), data.size(), contentTypeOf(data)));
    const SharedAnswer answer =
        conversation.ask([&](GCancellable *cancellable, GAsyncReadyCallback done, gpointer to) {
            ++g_writes;
            secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                         value.get(), cancellable, done, to, "service",
                                         attributes.service.constData(), "account",
                                         attributes.account.constData(), "accessGroup",
                                         attributes.accessGroup.constData(), nullptr);
        });
    if (!answer)
        return Status::NotAvailable;
    ErrorSlot error;
    const gboolean stored = secret_password_store_finish(answer->result.get(), error.out());
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    return stored ? Status::Success : Status::Failed;
}

struct Connection {
    Status status = Status::NotAvailable;
    ServicePtr service;
};

// libsecret's shared proxy of the service, made on first use.
Connection connect(Conversation &conversation)
{
    const SharedAnswer answer =
        conversation.ask([](GCancellable *cancellable, GAsyncReadyCallback done, gpointer to) {
            secret_service_get(SECRET_SERVICE_NONE, cancellable, done, to);
        });
    if (!answer)
        return {};
    ErrorSlot error;
    ServicePtr service(secret_service_get_finish(answer->result.get(), error.out()));
    if (const ErrorPtr failure = error.take())
        return {statusOf(failure.get()), nullptr};
    if (!service)
        return {};
    return {Status::Success, std::move(service)};
}

// Whether the item exists and can be used without unlocking anything. libsecret's password
// calls would ask the user to unlock a locked collection, and answer "not found" when that
// fails; a search by D-Bus paths tells locked items apart and never prompts.
Status availability(Conversation &conversation, const Item &item)
{
    const Connection connection = connect(conversation);
    if (connection.status != Status::Success)
        return connection.status;
    SecretService *const service = connection.service.get();
    const Attributes attributes(item);
    const HashTablePtr query(secret_attributes_build(schema(), "service",
                                                     attributes.service.constData(), "account",
                                                     attributes.account.constData(), "accessGroup",
                                                     attributes.accessGroup.constData(), nullptr));
    const SharedAnswer answer = conversation.ask([&](GCancellable *cancellable,
                                                     GAsyncReadyCallback done, gpointer to) {
        secret_service_search_for_dbus_paths(service, schema(), query.get(), cancellable, done, to);
    });
    if (!answer)
        return Status::NotAvailable;
    gchar **unlockedPaths = nullptr;
    gchar **lockedPaths = nullptr;
    ErrorSlot error;
    secret_service_search_for_dbus_paths_finish(service, answer->result.get(), &unlockedPaths,
                                                &lockedPaths, error.out());
    const PathListPtr unlocked(unlockedPaths);
    const PathListPtr locked(lockedPaths);
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    // A locked copy could not be read, replaced or deleted without unlocking it.
    if (locked && *locked)
        return Status::InteractionNotAllowed;
    return unlocked && *unlocked ? Status::Success : Status::ItemNotFound;
}

Lookup lookup(Conversation &conversation, const Item &item)
{
    const Attributes attributes(item);
    const SharedAnswer answer =
        conversation.ask([&](GCancellable *cancellable, GAsyncReadyCallback done, gpointer to) {
            secret_password_lookup(schema(), cancellable, done, to, "service",
                                   attributes.service.constData(), "account",
                                   attributes.account.constData(), "accessGroup",
                                   attributes.accessGroup.constData(), nullptr);
        });
    if (!answer)
        return {Status::NotAvailable, {}};
    ErrorSlot error;
    const ValuePtr value(secret_password_lookup_binary_finish(answer->result.get(), error.out()));
    if (const ErrorPtr failure = error.take())
        return {statusOf(failure.get()), {}};
    if (!value)
        return {Status::ItemNotFound, {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return {Status::Success, QByteArray(bytes, qsizetype(length))};
}

Status clear(Conversation &conversation, const Item &item)
{
    const Attributes attributes(item);
    const SharedAnswer answer =
        conversation.ask([&](GCancellable *cancellable, GAsyncReadyCallback done, gpointer to) {
            ++g_writes;
            secret_password_clear(schema(), cancellable, done, to, "service",
                                  attributes.service.constData(), "account",
                                  attributes.account.constData(), "accessGroup",
                                  attributes.accessGroup.constData(), nullptr);
        });
    if (!answer)
        return Status::NotAvailable;
    ErrorSlot error;
    const gboolean removed = secret_password_clear_finish(answer->result.get(), error.out());
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    return removed ? Status::Success : Status::ItemNotFound;
}

} // namespace

Lookup copyData(const Item &item)
{
    Conversation conversation;
    if (const Status available = availability(conversation, item); available != Status::Success)
        return {available, {}};
    return lookup(conversation, item);
}

Status update(const Item &item, const QByteArray &data)
{
    Conversation conversation;
    // The Secret Service stores by replacing, so "update" is a check for the item first.
    if (const Status available = availability(conversation, item); available != Status::Success)
        return available;
    return store(conversation, item, data);
}

Status add(const Item &item, const QByteArray &data)
{
    Conversation conversation;
    return store(conversation, item, data);
}

Status remove(const Item &item)
{
    Conversation conversation;
    if (const Status available = availability(conversation, item); available != Status::Success)
        return available;
    return clear(conversation, item);
}

quint64 writeCount()
{
    return g_writes;
}

} // namespace Keychain
