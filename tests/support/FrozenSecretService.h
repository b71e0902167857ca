#pragma once

// For tests that run against the private Secret Service of with-secret-service.sh.

#include <sys/types.h>

#include <optional>

// The process of the session's gnome-keyring-daemon, as with-secret-service.sh names it;
// nothing outside that script, or when the id names some other program.
[[nodiscard]] std::optional<pid_t> secretServicePid();

// Drops libsecret's shared connection to the service, so that the next call opens a new one,
// as the first call of a process does.
void forgetSecretServiceConnection();

// Stops the daemon with SIGSTOP for the guard's lifetime, as a hung service is: it keeps its
// name on the bus and takes messages, but answers none. It is continued however the test
// ends (with-secret-service.sh also continues it should the test crash).
class FrozenSecretService {
public:
    explicit FrozenSecretService(pid_t daemon);
    ~FrozenSecretService();
    FrozenSecretService(const FrozenSecretService &) = delete;
    FrozenSecretService &operator=(const FrozenSecretService &) = delete;

    [[nodiscard]] bool isFrozen() const { return m_frozen; }

private:
    pid_t m_daemon;
    bool m_frozen;
};
