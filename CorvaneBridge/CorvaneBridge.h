#pragma once

// The update plug-in's root object. The application creates it once, by loading the plug-in,
// which starts the updater at once; the application's "Check for Updates…" command then
// invokes checkForUpdates() by name. Nothing else passes between the two.
//
// The updater reads the feed address and public key from the information dictionary the
// build fixed, keeps its schedule in the user defaults, and shows its own dialogs.

#include <QObject>
#include <QtPlugin>

#include <memory>

class DialogUpdatePresenter;
class SelfUpdater;

class CorvaneBridge : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.quillmere.CorvaneBridge/1" FILE "CorvaneBridge.json")

public:
    CorvaneBridge();
    ~CorvaneBridge() override;

    // A check the user asked for; the updater shows its progress and outcome itself.
    Q_INVOKABLE void checkForUpdates();

private:
    std::unique_ptr<DialogUpdatePresenter> m_presenter;
    std::unique_ptr<SelfUpdater> m_updater;
};
