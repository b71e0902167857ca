// A stand-in for the update plug-in whose root object cannot answer checkForUpdates(): it has
// a method of that name that takes an argument, and one of a longer name.

#include <QObject>
#include <QtPlugin>

class SilentBridge : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.quillmere.CorvaneBridge/1")

public:
    Q_INVOKABLE void checkForUpdates(bool quietly) { m_quietly = quietly; }
    Q_INVOKABLE void checkForUpdatesNow() {}

private:
    bool m_quietly = false;
};

#include "SilentBridge.moc"
