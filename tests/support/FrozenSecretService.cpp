// glib's headers come before anything Qt's keywords could clash with.
#include <libsecret/secret.h>

#include "FrozenSecretService.h"

#include <QByteArray>
#include <QFile>

#include <csignal>

std::optional<pid_t> secretServicePid()
{
    bool valid = false;
    const int pid = qEnvironmentVariableIntValue("QUILLMERE_TEST_SECRET_SERVICE_PID", &valid);
    if (!valid || pid <= 0)
        return std::nullopt;
    // Never stop a process that is not the keyring daemon (the kernel keeps 15 bytes of names).
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("gnome-keyring"))
        return std::nullopt;
    return pid_t(pid);
}

void forgetSecretServiceConnection()
{
    secret_service_disconnect();
}

FrozenSecretService::FrozenSecretService(pid_t daemon)
    : m_daemon(daemon)
    , m_frozen(::kill(daemon, SIGSTOP) == 0)
{}

FrozenSecretService::~FrozenSecretService()
{
    if (m_frozen)
        ::kill(m_daemon, SIGCONT);
}
