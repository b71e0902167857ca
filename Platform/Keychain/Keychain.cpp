// glib's headers use names that Qt's keywords would clash with: they come first. The search
// by D-Bus paths, which tells locked items apart, is in the part of libsecret's API that
// must be acknowledged as open to change (unchanged since libsecret 0.7).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "Keychain.h"

#include <memory>
#include <utility>

namespace Keychain {
namespace {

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

struct ServiceDeleter {
    void operator()(SecretService *service) const { g_object_unref(service); }
};
using ServicePtr = std::unique_ptr<SecretService, ServiceDeleter>;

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

// The item's name as UTF-8, kept alive for the duration of one call.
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
    // No bus, or nothing on it that owns the Secret Service's name.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR
        || error->domain == G_SPAWN_ERROR)
        return Status::NotAvailable;
    return Status::Failed;
}

// Text that a browser of the keyring (Seahorse) can show; other bytes are kept as bytes.
const char *contentTypeOf(const QByteArray &data)
{
    const bool text =
        !data.contains('\0') && g_utf8_validate(data.constData(), data.size(), nullptr);
    return text ? "text/plain" : "application/octet-stream";
}

Status store(const Item &item, const QByteArray &data)
{
    const Attributes attributes(item);
    const QByteArray label = QStringLiteral("%1 (%2)").arg(item.service, item.account).toUtf8();
    const ValuePtr value(secret_value_new(data.constData(), data.size(), contentTypeOf(data)));
    ErrorSlot error;
    ++g_writes;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), nullptr, error.out(),
        "service", attributes.service.constData(), "account", attributes.account.constData(),
        "accessGroup", attributes.accessGroup.constData(), nullptr);
    const ErrorPtr failure = error.take();
    if (failure)
        return statusOf(failure.get());
    return stored ? Status::Success : Status::Failed;
}

// Whether the item exists and can be used without unlocking anything. libsecret's password
// calls would ask the user to unlock a locked collection, and answer "not found" when that
// fails; a search by D-Bus paths tells locked items apart and never prompts.
Status availability(const Item &item)
{
    ErrorSlot error;
    const ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    if (!service)
        return Status::NotAvailable;
    const Attributes attributes(item);
    const HashTablePtr query(secret_attributes_build(schema(), "service",
                                                     attributes.service.constData(), "account",
                                                     attributes.account.constData(), "accessGroup",
                                                     attributes.accessGroup.constData(), nullptr));
    gchar **unlockedPaths = nullptr;
    gchar **lockedPaths = nullptr;
    secret_service_search_for_dbus_paths_sync(service.get(), schema(), query.get(), nullptr,
                                              &unlockedPaths, &lockedPaths, error.out());
    const PathListPtr unlocked(unlockedPaths);
    const PathListPtr locked(lockedPaths);
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    // A locked copy could not be read, replaced or deleted without unlocking it.
    if (locked && *locked)
        return Status::InteractionNotAllowed;
    return unlocked && *unlocked ? Status::Success : Status::ItemNotFound;
}

} // namespace

Lookup copyData(const Item &item)
{
    if (const Status available = availability(item); available != Status::Success)
        return {available, {}};
    const Attributes attributes(item);
    ErrorSlot error;
    const ValuePtr value(secret_password_lookup_binary_sync(
        schema(), nullptr, error.out(), "service", attributes.service.constData(), "account",
        attributes.account.constData(), "accessGroup", attributes.accessGroup.constData(),
        nullptr));
    if (const ErrorPtr failure = error.take())
        return {statusOf(failure.get()), {}};
    if (!value)
        return {Status::ItemNotFound, {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return {Status::Success, QByteArray(bytes, qsizetype(length))};
}

Status update(const Item &item, const QByteArray &data)
{
    // The Secret Service stores by replacing, so "update" is a check for the item first.
    if (const Status available = availability(item); available != Status::Success)
        return available;
    return store(item, data);
}

Status add(const Item &item, const QByteArray &data)
{
    return store(item, data);
}

Status remove(const Item &item)
{
    if (const Status available = availability(item); available != Status::Success)
        return available;
    const Attributes attributes(item);
    ErrorSlot error;
    ++g_writes;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, error.out(), "service", attributes.service.constData(), "account",
        attributes.account.constData(), "accessGroup", attributes.accessGroup.constData(), nullptr);
    if (const ErrorPtr failure = error.take())
        return statusOf(failure.get());
    return removed ? Status::Success : Status::ItemNotFound;
}

quint64 writeCount()
{
    return g_writes;
}

} // namespace Keychain
