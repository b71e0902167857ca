/*
 * Looks a key up in a hash of command-line overrides first and in an INI-backed QSettings second,
 * then parses the text found into the asked type. The scalar reads share one lookup, text(), while
 * lists and bytes do their own because the file holds them as other variant types. An override
 * that fails to parse ends the read, and the stored value is not tried. Changes drop the override,
 * alter the file, sync it and raise the counter. Shared access goes through one global pointer
 * with a lazily built fallback, which a scoped object can replace for its lifetime.
 */
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

#include <cmath>

namespace {

// Not owned: an installed object must stay alive until another pointer, or nullptr, takes its
// place.
UserDefaults *g_installed = nullptr;

std::unique_ptr<QSettings> usualSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("quillmere"), QStringLiteral("quillmere"));
}

QStringList processArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
}

std::optional<bool> parseBool(const QString &text)
{
    const QString folded = text.trimmed().toLower();
    if (folded == u"yes" || folded == u"true" || folded == u"1")
        return true;
    if (folded == u"no" || folded == u"false" || folded == u"0")
        return false;
    return std::nullopt;
}

std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    // Base 10 is fixed, so "010" is 10 and "0x10" fails. A number outside the qint64 range also
    // clears ok.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> parseDouble(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// "<68656c6c6f>": the one way a command-line text names bytes.
std::optional<QByteArray> parseHexData(const QString &text)
{
    if (!text.startsWith(u'<') || !text.endsWith(u'>'))
        return std::nullopt;
    // Spaces may group the digits: "<68 65>" becomes "6865", two bytes. "<>" gives an empty array,
    // which is a value and not nullopt.
    const QString digits = text.mid(1, text.size() - 2).remove(u' ');
    if (digits.size() % 2 != 0)
        return std::nullopt;
    // fromHex() skips characters that are not hex digits instead of failing, so a mistyped one has
    // to be caught here.
    for (const QChar c : digits) {
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return std::nullopt;
    }
    return QByteArray::fromHex(digits.toLatin1());
}

} // namespace

UserDefaults::UserDefaults()
    : m_settings(usualSettings())
    , m_launchArguments(parseLaunchArguments(processArguments()))
{}

UserDefaults::UserDefaults(const QString &filePath, const QStringList &arguments)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
    , m_launchArguments(parseLaunchArguments(arguments))
{}

// Defined here because unique_ptr needs the complete QSettings type to delete it, and the header
// only declares the class.
UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    if (g_installed)
        return *g_installed;
    // Launch arguments are copied once, at the first call to get this far. If no QCoreApplication
    // exists by then, this instance has no overrides for the whole run.
    static UserDefaults usual;
    return usual;
}

UserDefaults *UserDefaults::setStandard(UserDefaults *defaults)
{
    UserDefaults *const previous = g_installed;
    g_installed = defaults;
    return previous;
}

namespace {

bool namesKey(const QString &token)
{
    // The size test protects token[1] and leaves a lone "-" as an ordinary token.
    return token.size() > 1 && token.startsWith(u'-') && token[1] != u'-';
}

bool isLongOption(const QString &token)
{
    return token.startsWith(QLatin1String("--"));
}

} // namespace

QHash<QString, QString> UserDefaults::parseLaunchArguments(const QStringList &arguments)
{
    QHash<QString, QString> pairs;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &token = arguments[i];
        if (!namesKey(token) || i + 1 >= arguments.size())
            continue;
        // The next token is the value whatever it looks like: "-offset -5" maps "offset" to "-5",
        // and the extra step keeps "-5" from being taken as a key. When a key is repeated, the
        // last value wins.
        pairs.insert(token.mid(1), arguments[i + 1]);
        ++i;
    }
    return pairs;
}

// Must step over pairs exactly as parseLaunchArguments() does, or a value would show up as
// something to open. For "app -lang de --verbose a.ics" the result is just "a.ics".
QStringList UserDefaults::otherArguments(const QStringList &arguments)
{
    QStringList others;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &token = arguments[i];
        if (namesKey(token))
            ++i; // its value, or nothing for a trailing key
        else if (!isLongOption(token))
            others.append(token);
    }
    return others;
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    // Tests presence only, so a key can be contained and still read as absent in a given type.
    return m_launchArguments.contains(key) || m_settings->contains(key);
}

QVariant UserDefaults::stored(const QString &key) const
{
    return m_settings->value(key);
}

// The value as one text, from the command line or the file; a stored list or bytes are not.
std::optional<QString> UserDefaults::text(const QString &key) const
{
    if (const auto argument = m_launchArguments.constFind(key);
        argument != m_launchArguments.cend())
        return *argument;
    const QVariant value = stored(key);
    // A missing key yields an invalid variant and leaves here too. So does an unquoted "a, b" in
    // the INI file, which QSettings reads as a list.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    return text(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const std::optional<QString> value = text(key);
    return value ? parseBool(*value) : std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const std::optional<QString> value = text(key);
    return value ? parseInteger(*value) : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const std::optional<QString> value = text(key);
    return value ? parseDouble(*value) : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    if (const auto argument = m_launchArguments.constFind(key);
        argument != m_launchArguments.cend())
        return QStringList{*argument};
    const QVariant value = stored(key);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    // QSettings writes a one-item list to an INI file as a plain value, so it comes back as a
    // string once reloaded.
    case QMetaType::QString:
        return QStringList{value.toString()};
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    if (const auto argument = m_launchArguments.constFind(key);
        argument != m_launchArguments.cend())
        return parseHexData(*argument);
    const QVariant value = stored(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::write(const QString &key, const QVariant &value)
{
    // Without this the old override would keep hiding the value just written.
    m_launchArguments.remove(key);
    m_settings->setValue(key, value);
    // Written through at once, so another process reading the file sees the change.
    m_settings->sync();
    ++m_changeCount;
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    write(key, value);
}

void UserDefaults::setBool(const QString &key, bool value)
{
    // Stored as text because QSettings can hand back the variant it was given, and text() accepts
    // only strings.
    write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    write(key, QString::number(value));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // The shortest form that reads back as the same double: 0.1 is stored as "0.1", without
    // trailing noise digits.
    write(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    write(key, value);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    write(key, value);
}

void UserDefaults::remove(const QString &key)
{
    m_launchArguments.remove(key);
    m_settings->remove(key);
    m_settings->sync();
    // Counted even when the key was not there.
    ++m_changeCount;
}

// m_defaults is declared before m_previous, so it is fully built by the time its address is
// installed.
ScopedStandardUserDefaults::ScopedStandardUserDefaults(const QString &filePath,
                                                       const QStringList &arguments)
    : m_defaults(filePath, arguments)
    , m_previous(UserDefaults::setStandard(&m_defaults))
{}

ScopedStandardUserDefaults::~ScopedStandardUserDefaults()
{
    // Runs before m_defaults is destroyed, so the global pointer does not dangle. Nested scopes
    // must end in reverse order for the right object to come back.
    UserDefaults::setStandard(m_previous);
}
