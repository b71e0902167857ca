#pragma once

// The application's side of software updates. Updates are served by a separate plug-in,
// CorvaneBridge.so, which this class loads once, by absolute path, from the application's own
// plug-ins folder and nowhere else (not the working folder, not a folder named by the
// environment):
//
//     <folder of the executable>/../lib/quillmere/plugins/CorvaneBridge.so
//
// (/usr/bin/quillmere finds /usr/lib/quillmere/plugins; in the build tree an executable one
// folder below the build's root finds build/lib/quillmere/plugins, where the plug-in is
// built.) The plug-in is loaded only when the information dictionary names an update feed and
// a public key. Its root object is kept for the life of the process, and the command "Check
// for Updates…" exists while there is one. A plug-in that fails on the way (a missing or
// unloadable file, no root object, a root object that cannot answer checkForUpdates()) only
// leaves the command out, without a message. Confined to the main thread.

#include <QObject>
#include <QPluginLoader>
#include <QPointer>

class QAction;
class QMenu;

class CorvaneUpdater : public QObject {
    Q_OBJECT

public:
    static constexpr char kPluginFileName[] = "CorvaneBridge.so";

    // The one instance for the process, created (and the plug-in loaded) on first use, from
    // the application's plug-ins folder. Needs the QApplication, which owns it.
    [[nodiscard]] static CorvaneUpdater &shared();
    // The application's plug-ins folder, an absolute path (see above).
    [[nodiscard]] static QString applicationPluginsFolder();

    // An updater that loads CorvaneBridge.so from `pluginsFolder` (an absolute path) under
    // the conditions above. The application uses shared(); tests name a folder of their own.
    explicit CorvaneUpdater(const QString &pluginsFolder, QObject *parent = nullptr);
    ~CorvaneUpdater() override;

    // The plug-in's root object; nullptr when the plug-in is not available.
    [[nodiscard]] QObject *bridge() const { return m_bridge; }
    // "Check for Updates…", owned by the updater; nullptr when there is no plug-in. One action
    // serves every window's menu, and it does not depend on the focused window.
    [[nodiscard]] QAction *checkForUpdatesAction() const { return m_action; }
    // Puts "Check for Updates…" into `menu` (the application menu) right after `after` (its
    // About item), or at its end when `after` is not in the menu. Nothing without a plug-in.
    void addCommand(QMenu &menu, QAction *after = nullptr) const;

    // Asks the plug-in to check for updates now, as the user asked; nothing without one.
    void checkForUpdates() const;

private:
    void load(const QString &pluginsFolder);

    QPluginLoader m_loader;
    QPointer<QObject> m_bridge;
    QAction *m_action = nullptr;
};
