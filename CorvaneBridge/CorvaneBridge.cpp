/*
 * Builds the self-updater from the bundle's information dictionary and forwards the application's
 * check command to it.
 */
#include "CorvaneBridge.h"

#include "DialogUpdatePresenter.h"
#include "SelfUpdater.h"
#include "UpdateInstaller.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"

namespace {

QString infoText(const char *key)
{
    return Bundle::main().string(QString::fromLatin1(key)).value_or(QString());
}

SelfUpdaterSettings settingsFromBundle()
{
    SelfUpdaterSettings settings;
    // A missing or malformed address fails the updater's HTTPS test, so no feed is fetched.
    settings.feedUrl = QUrl(infoText(BundleKey::kUpdateFeedURL), QUrl::StrictMode);
    settings.publicKey = infoText(BundleKey::kUpdatePublicKey);
    settings.currentVersion = infoText(BundleKey::kShortVersion);
    settings.selfContainedPath = UpdateInstaller::selfContainedInstallation();
    return settings;
}

} // namespace

// The updater keeps a reference to the presenter, so m_presenter is declared first and destroyed
// last.
CorvaneBridge::CorvaneBridge()
    : m_presenter(std::make_unique<DialogUpdatePresenter>())
    , m_updater(std::make_unique<SelfUpdater>(settingsFromBundle(), UserDefaults::standard(),
                                              *m_presenter))
{
    m_updater->start();
}

// Defaulted here because unique_ptr needs the complete types, which the header only
// forward-declares.
CorvaneBridge::~CorvaneBridge() = default;

void CorvaneBridge::checkForUpdates()
{
    m_updater->checkForUpdates();
}
