// A stand-in for the update plug-in that answers checkForUpdates() and counts the calls, so
// the tests can see that the application's command reached it.

#include <QObject>
#include <QtPlugin>

class AnsweringBridge : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.quillmere.CorvaneBridge/1")
    Q_PROPERTY(int checkCount READ checkCount)

public:
    Q_INVOKABLE void checkForUpdates() { ++m_checkCount; }
    [[nodiscard]] int checkCount() const { return m_checkCount; }

private:
    int m_checkCount = 0;
};

#include "AnsweringBridge.moc"
