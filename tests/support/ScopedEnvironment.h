/*
 * Changes environment variables of the process and notes each one's earlier state, which the
 * destructor puts back.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <optional>

namespace testing_support {

// Environment variables set for a scope, and restored (or removed again) after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    void set(const char *name, const QByteArray &value)
    {
        save(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char *name)
    {
        // Only the first change records a state: after setting one name to "1" and then "2", the
        // value from before both is what returns.
        if (m_saved.contains(name))
            return;
        m_saved[name] =
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    // No value means the variable was unset, unlike one set to empty text.
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace testing_support
