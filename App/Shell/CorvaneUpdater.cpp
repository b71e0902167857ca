#include "CorvaneUpdater.h"

#include "Bundle/Bundle.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>

namespace {

constexpr char kCheckSignature[] = "checkForUpdates()";

bool hasText(const char *key)
{
    const auto value = Bundle::main().string(QString::fromLatin1(key));
    return value && !value->isEmpty();
}

// Whether `object` answers checkForUpdates() through its meta-object: an invokable method or
// slot without arguments. Checked once when the plug-in loads, so that a plug-in that would
// fail at the first click never offers the command.
bool answersCheckForUpdates(const QObject &object)
{
    const QMetaObject *meta = object.metaObject();
    const int index = meta->indexOfMethod(kCheckSignature);
    if (index < 0)
        return false;
    const QMetaMethod::MethodType type = meta->method(index).methodType();
    return type == QMetaMethod::Method || type == QMetaMethod::Slot;
}

} // namespace

CorvaneUpdater &CorvaneUpdater::shared()
{
    static const QPointer<CorvaneUpdater> instance =
        new CorvaneUpdater(applicationPluginsFolder(), qApp);
    Q_ASSERT(instance);
    return *instance;
}

QString CorvaneUpdater::applicationPluginsFolder()
{
    // applicationDirPath() is the folder of the running executable as the kernel names it
    // (/proc/self/exe), not the working folder.
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../lib/quillmere/plugins"));
}

CorvaneUpdater::CorvaneUpdater(const QString &pluginsFolder, QObject *parent)
    : QObject(parent)
{
    load(pluginsFolder);
    if (!m_bridge)
        return;
    m_action = new QAction(tr("Check for Updates…"), this);
    m_action->setObjectName(QStringLiteral("checkForUpdates"));
    m_action->setMenuRole(QAction::ApplicationSpecificRole);
    connect(m_action, &QAction::triggered, this, &CorvaneUpdater::checkForUpdates);
}

// The plug-in stays loaded and its root object alive for the rest of the process: the
// loader's destructor unloads nothing.
CorvaneUpdater::~CorvaneUpdater() = default;

void CorvaneUpdater::load(const QString &pluginsFolder)
{
    if (!hasText(BundleKey::kUpdateFeedURL) || !hasText(BundleKey::kUpdatePublicKey))
        return;
    if (!QDir::isAbsolutePath(pluginsFolder))
        return;
    const QFileInfo file(QDir(pluginsFolder).filePath(QString::fromLatin1(kPluginFileName)));
    // An absolute path to an existing file: QPluginLoader then loads exactly that file and
    // never searches the library paths or QT_PLUGIN_PATH.
    if (!file.isFile())
        return;
    m_loader.setFileName(file.absoluteFilePath());
    QObject *root = m_loader.instance();
    if (!root)
        return;
    if (!answersCheckForUpdates(*root)) {
        m_loader.unload();
        return;
    }
    m_bridge = root;
}

void CorvaneUpdater::addCommand(QMenu &menu, QAction *after) const
{
    if (!m_action)
        return;
    const QList<QAction *> actions = menu.actions();
    const qsizetype index = after ? actions.indexOf(after) : -1;
    if (index < 0 || index + 1 >= actions.size())
        menu.addAction(m_action);
    else
        menu.insertAction(actions.at(index + 1), m_action);
}

void CorvaneUpdater::checkForUpdates() const
{
    if (m_bridge)
        QMetaObject::invokeMethod(m_bridge.data(), "checkForUpdates", Qt::DirectConnection);
}
