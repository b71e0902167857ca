// glib's headers come before anything Qt's keywords could clash with. Aliases are read and set
// by D-Bus path, in the part of libsecret's API that must be acknowledged as open to change.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "SecretServiceLock.h"

bool lockAllSecretCollections()
{
    GError *error = nullptr;
    SecretService *service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    GList *collections = secret_service_get_collections(service);
    const guint count = g_list_length(collections);
    GList *locked = nullptr;
    const gint lockedCount =
        secret_service_lock_sync(service, collections, nullptr, &locked, &error);
    g_list_free_full(locked, g_object_unref);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    g_clear_error(&error);
    // With no collections the answer is false, so a test cannot pass with nothing locked. Of two
    // collections, both must be locked; one is not enough.
    return count > 0 && lockedCount == gint(count);
}

namespace {

constexpr char kDefaultAlias[] = "default";

SecretService *connectedService()
{
    return secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
}

} // namespace

ScopedNoDefaultCollection::ScopedNoDefaultCollection()
{
    SecretService *service = connectedService();
    if (!service)
        return;
    gchar *path =
        secret_service_read_alias_dbus_path_sync(service, kDefaultAlias, nullptr, nullptr);
    // A null path takes the alias away. The old path is kept only when that worked, so isActive()
    // also tells the destructor whether there is something to put back.
    if (path
        && secret_service_set_alias_to_dbus_path_sync(service, kDefaultAlias, nullptr, nullptr,
                                                      nullptr))
        m_collectionPath = path;
    // m_collectionPath holds its own copy of the text, so the original can go; g_free accepts
    // null.
    g_free(path);
    g_object_unref(service);
}

ScopedNoDefaultCollection::~ScopedNoDefaultCollection()
{
    if (!isActive())
        return;
    if (SecretService *service = connectedService()) {
        // A destructor has no way to report a failure, so the result is dropped on purpose.
        static_cast<void>(secret_service_set_alias_to_dbus_path_sync(
            service, kDefaultAlias, m_collectionPath.constData(), nullptr, nullptr));
        g_object_unref(service);
    }
}
