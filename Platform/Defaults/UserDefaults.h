#pragma once

// The user's settings: an INI file read and written through QSettings, under a launch-argument
// domain. "-key value" pairs on the command line override keys for that run only: they win
// over the file in every read and are never written back. Writes and removals go to the file,
// and a key written or removed is no longer overridden: from then on it reads as written for
// the rest of the run.
//
// Values are stored as text (lists as QSettings lists, data as QSettings byte arrays), so
// the file stays readable and hand-editable. A value that does not read as the asked type
// (a hand-edited "maybe" read as a flag, "abc" read as a number) reads as absent, and the
// caller's default applies. Confined to the main thread, like the settings it holds.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

class UserDefaults {
public:
    // The settings file in the usual place ($XDG_CONFIG_HOME/quillmere/quillmere.ini) under
    // the launch arguments of this process (QCoreApplication::arguments()).
    UserDefaults();
    // A settings file at `filePath` under the launch arguments given as QCoreApplication
    // gives them: the program first, then the arguments. Tests use a private file.
    explicit UserDefaults(const QString &filePath, const QStringList &arguments = {});
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The process's defaults: the one installed by setStandard(), else the usual file under
    // the process's launch arguments, created on first use.
    [[nodiscard]] static UserDefaults &standard();
    // Installs `defaults` (not owned; nullptr restores the usual one) and returns what was
    // installed before. ScopedStandardUserDefaults is the safer way for tests.
    static UserDefaults *setStandard(UserDefaults *defaults);

    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    // YES/NO, true/false and 1/0, in any case.
    [[nodiscard]] std::optional<bool> boolValue(const QString &key) const;
    // A whole decimal number, optionally signed.
    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    // A finite decimal number.
    [[nodiscard]] std::optional<double> doubleValue(const QString &key) const;
    // A stored list; a lone text is a list of one. A launch argument is a list of one.
    [[nodiscard]] std::optional<QStringList> stringList(const QString &key) const;
    // Stored bytes; a launch argument gives bytes only in the form "<hex digits>".
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

    // How many writes and removals this object has made; lets an observer (or a test) see
    // whether something was written at all.
    [[nodiscard]] quint64 changeCount() const { return m_changeCount; }
    [[nodiscard]] QString fileName() const;

    // The "-key value" pairs of an argument list whose first element is the program. A
    // token that begins with a single "-" names a key and the next token is its value; other
    // tokens ("--long-option", a link, a trailing key without a value) are skipped.
    [[nodiscard]] static QHash<QString, QString> parseLaunchArguments(const QStringList &arguments);
    // The tokens of the same list that are neither a pair nor a "--long-option": what the
    // program was asked to open (links given by the desktop).
    [[nodiscard]] static QStringList otherArguments(const QStringList &arguments);

private:
    [[nodiscard]] QVariant stored(const QString &key) const;
    [[nodiscard]] std::optional<QString> text(const QString &key) const;
    void write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_launchArguments;
    quint64 m_changeCount = 0;
};

// Installs a private UserDefaults as the standard one for the lifetime of this object, and
// restores the previous one afterwards.
class ScopedStandardUserDefaults {
public:
    explicit ScopedStandardUserDefaults(const QString &filePath, const QStringList &arguments = {});
    ~ScopedStandardUserDefaults();
    ScopedStandardUserDefaults(const ScopedStandardUserDefaults &) = delete;
    ScopedStandardUserDefaults &operator=(const ScopedStandardUserDefaults &) = delete;

    [[nodiscard]] UserDefaults &defaults() { return m_defaults; }

private:
    UserDefaults m_defaults;
    UserDefaults *m_previous;
};
