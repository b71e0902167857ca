#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>

namespace testing_support {

// The lines our logging categories leave while it lives, each "<category>: <text>", with the
// filter rules it is made with; lines come from the parsing threads too.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(const QString &rules)
    {
        {
            const std::lock_guard lock(s_mutex);
            s_lines.clear();
        }
        m_previous = qInstallMessageHandler(&capture);
        QLoggingCategory::setFilterRules(rules);
    }
    ~ScopedLogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
    }
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    [[nodiscard]] static QStringList lines()
    {
        const std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        const QString category = QString::fromLatin1(context.category);
        if (!category.startsWith(QLatin1String("quillmere.")))
            return;
        const std::lock_guard lock(s_mutex);
        s_lines.append(category + QLatin1String(": ") + text);
    }

    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testing_support
