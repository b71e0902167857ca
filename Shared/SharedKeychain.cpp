#include "SharedKeychain.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "Keychain/Keychain.h"

namespace SharedKeychain {
namespace {

using Keychain::Status;

Status writeKeychain(const Keychain::Item &item, const QByteArray &bytes)
{
    const Status updated = Keychain::update(item, bytes);
    return updated == Status::ItemNotFound ? Keychain::add(item, bytes) : updated;
}

Status deleteKeychain(const Keychain::Item &item)
{
    const Status removed = Keychain::remove(item);
    return removed == Status::ItemNotFound ? Status::Success : removed;
}

// The service answered and turned the write down, as against not answering at all.
bool refused(Status status)
{
    return status != Status::Success && status != Status::NotAvailable;
}

void logRefusal(const Keychain::Item &item, const char *verb, Status status)
{
    qCWarning(Keychain::lcKeychain).noquote()
        << QStringLiteral("the Secret Service refused to %1 %2 %3 (status %4); the user defaults "
                          "keep it instead")
               .arg(QLatin1String(verb), item.service, item.account)
               .arg(static_cast<int>(status));
}

// The item's bytes in the user defaults; nothing is an empty text, which no read takes for
// bytes, so that it hides an older copy in the keychain.
void keepInDefaults(const QString &key, const std::optional<QByteArray> &data)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (data)
        defaults.setData(key, *data);
    else
        defaults.setString(key, QString());
}

} // namespace

QString settingsService()
{
    return QString::fromLatin1(kProductIdentifier) + QStringLiteral(".settings");
}

QString prefsService()
{
    return QString::fromLatin1(kProductIdentifier) + QStringLiteral(".prefs");
}

std::optional<QString> accessGroup()
{
    const std::optional<QString> group =
        Bundle::main().string(QString::fromLatin1(BundleKey::kKeychainGroup));
    if (!group || group->isEmpty() || group->startsWith(u"$("))
        return std::nullopt;
    return group;
}

QString fallbackKey(const QString &service, const QString &account)
{
    return QStringLiteral("SharedKeychain.") + service + u'.' + account;
}

Found find(const QString &service, const QString &account)
{
    const UserDefaults &defaults = UserDefaults::standard();
    const QString key = fallbackKey(service, account);
    const std::optional<QString> group = accessGroup();
    // What the user defaults hold is newer than any copy in the keychain.
    if (!group || defaults.contains(key))
        return {true, defaults.data(key)};
    const Keychain::Lookup found = Keychain::copyData({service, account, *group});
    if (found.status != Status::Success)
        return {found.status != Status::NotAvailable, std::nullopt};
    return {true, found.data};
}

std::optional<QByteArray> data(const QString &service, const QString &account)
{
    return find(service, account).data;
}

bool set(const std::optional<QByteArray> &data, const QString &service, const QString &account)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = fallbackKey(service, account);
    const std::optional<QString> group = accessGroup();
    if (!group) {
        if (data)
            defaults.setData(key, *data);
        else
            defaults.remove(key);
        return true;
    }
    const Keychain::Item item{service, account, *group};
    const Status status = data ? writeKeychain(item, *data) : deleteKeychain(item);
    if (status == Status::Success) {
        if (defaults.contains(key))
            defaults.remove(key);
        return true;
    }
    const bool wasRefused = refused(status);
    // Unanswered, the write changes nothing, but a newer value in the user defaults is replaced.
    if (!wasRefused && !defaults.contains(key))
        return false;
    if (wasRefused)
        logRefusal(item, data ? "store" : "delete", status);
    keepInDefaults(key, data);
    return true;
}

} // namespace SharedKeychain
