#include "SharedKeychain.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "Keychain/Keychain.h"

namespace SharedKeychain {
namespace {

bool writeKeychain(const Keychain::Item &item, const QByteArray &bytes)
{
    const Keychain::Status updated = Keychain::update(item, bytes);
    if (updated != Keychain::Status::ItemNotFound)
        return updated == Keychain::Status::Success;
    return Keychain::add(item, bytes) == Keychain::Status::Success;
}

bool deleteKeychain(const Keychain::Item &item)
{
    const Keychain::Status removed = Keychain::remove(item);
    return removed == Keychain::Status::Success || removed == Keychain::Status::ItemNotFound;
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
    const std::optional<QString> group = accessGroup();
    if (!group)
        return {true, UserDefaults::standard().data(fallbackKey(service, account))};
    const Keychain::Lookup found = Keychain::copyData({service, account, *group});
    if (found.status != Keychain::Status::Success)
        return {found.status != Keychain::Status::NotAvailable, std::nullopt};
    return {true, found.data};
}

std::optional<QByteArray> data(const QString &service, const QString &account)
{
    return find(service, account).data;
}

bool set(const std::optional<QByteArray> &data, const QString &service, const QString &account)
{
    const std::optional<QString> group = accessGroup();
    if (!group) {
        UserDefaults &defaults = UserDefaults::standard();
        if (data)
            defaults.setData(fallbackKey(service, account), *data);
        else
            defaults.remove(fallbackKey(service, account));
        return true;
    }
    const Keychain::Item item{service, account, *group};
    return data ? writeKeychain(item, *data) : deleteKeychain(item);
}

} // namespace SharedKeychain
