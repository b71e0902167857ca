// glib's headers come before anything Qt's keywords could clash with.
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
    return count > 0 && lockedCount == gint(count);
}
