#include "Discovery.h"

#include "FileNames.h"
#include "SafeRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caldb::Discovery {

namespace {

constexpr std::string_view kItemSuffix(".ics");
constexpr QLatin1StringView kMailto("mailto:");

// The default database: one account on this computer with one calendar.
constexpr QLatin1StringView kDefaultAccountFolder("local");
constexpr QLatin1StringView kDefaultCalendarFolder("calendar");
constexpr QLatin1StringView kDefaultCalendarTitle("Calendar");
// The name of the root's own account when the root has none (it is "/").
constexpr QLatin1StringView kRootAccountFallbackName("calendars");

bool hasAccess(const QString &path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// A folder we can list and enter.
bool isListable(const QString &path)
{
    return hasAccess(path, R_OK | X_OK);
}

// A folder whose entries we can create, rename and remove.
bool isModifiable(const QString &path)
{
    return hasAccess(path, R_OK | W_OK | X_OK);
}

bool isHiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

// Sorts file names by the bytes the file system holds, so the order never depends on the
// locale or on how names map to UTF-16.
void sortByBytes(QStringList &names)
{
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (const QString &name : std::as_const(names))
        keyed.emplace_back(QFile::encodeName(name), name);
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = keyed[static_cast<std::size_t>(i)].second;
}

// The UTF-8 text of a metadata file; nothing when it is missing, not a regular file, larger
// than a metadata file can be, or unreadable.
std::optional<QString> metadataText(const QString &path)
{
    const safe::FileContents file = safe::readRegularFile(path, safe::kMaxMetadataBytes);
    if (file.status != safe::ReadStatus::Read)
        return std::nullopt;
    return QString::fromUtf8(file.bytes);
}

// The trimmed contents of a one-value metadata file; nothing when it is unreadable or blank.
std::optional<QString> readMetadata(const QString &path)
{
    const QString value = metadataText(path).value_or(QString()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

SourceType sourceTypeFromText(const std::optional<QString> &text)
{
    const QString type = text.value_or(QString()).toLower();
    if (type == QLatin1StringView("local"))
        return SourceType::Local;
    if (type == QLatin1StringView("exchange"))
        return SourceType::Exchange;
    if (type == QLatin1StringView("subscribed"))
        return SourceType::Subscribed;
    if (type == QLatin1StringView("birthdays"))
        return SourceType::Birthdays;
    // "caldav", absent and unknown texts alike: vdirsyncer's folders are CalDAV accounts.
    return SourceType::CalDAV;
}

CalendarType calendarTypeFollowing(SourceType source)
{
    switch (source) {
    case SourceType::Local:
        return CalendarType::Local;
    case SourceType::Exchange:
        return CalendarType::Exchange;
    case SourceType::Subscribed:
        return CalendarType::Subscription;
    case SourceType::Birthdays:
        return CalendarType::Birthday;
    case SourceType::CalDAV:
    case SourceType::MobileMe:
        break;
    }
    return CalendarType::CalDAV;
}

CalendarType calendarType(const std::optional<QString> &text, SourceType source)
{
    const QString type = text.value_or(QString()).toLower();
    if (type == QLatin1StringView("subscription"))
        return CalendarType::Subscription;
    if (type == QLatin1StringView("birthday"))
        return CalendarType::Birthday;
    return calendarTypeFollowing(source);
}

QStringList ownAddresses(const QString &path)
{
    QStringList addresses;
    const QString text = metadataText(path).value_or(QString());
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        QString address = line.trimmed().toString().toLower();
        if (address.startsWith(kMailto))
            address = address.mid(kMailto.size()).trimmed();
        if (!address.isEmpty() && !addresses.contains(address))
            addresses.append(address);
    }
    return addresses;
}

// The sub-folders of `parent` that we list: not hidden, symbolic links followed, and none
// that leads back to `parent` or to one of `ancestors` (a link to the root would otherwise
// show the accounts again as calendars). Byte order of the names.
QStringList subFolders(const QString &parent, const QStringList &ancestors)
{
    const QDir dir(parent);
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeIf([&](const QString &name) {
        if (isHiddenName(name))
            return true;
        const QString target = QFileInfo(dir.filePath(name)).canonicalFilePath();
        return target.isEmpty() || ancestors.contains(target);
    });
    sortByBytes(names);
    return names;
}

SourcePtr readSource(const QString &folder, const QString &identifier, const QString &name)
{
    auto source = std::make_shared<Source>();
    source->sourceIdentifier = identifier;
    source->title = readMetadata(folder + QLatin1StringView("/.displayname")).value_or(name);
    source->sourceType = sourceTypeFromText(readMetadata(folder + QLatin1StringView("/.type")));
    source->ownAddresses = ownAddresses(folder + QLatin1StringView("/.addresses"));
    source->folderPath = folder;
    return source;
}

CalendarPtr readCalendar(const QString &folder, const QString &name, const SourcePtr &source,
                         bool rootModifiable)
{
    auto calendar = std::make_shared<Calendar>();
    calendar->calendarIdentifier = source->sourceIdentifier + QLatin1Char('/') + name;
    calendar->title = readMetadata(folder + QLatin1StringView("/displayname")).value_or(name);
    if (const auto color = readMetadata(folder + QLatin1StringView("/color")))
        calendar->color = parseColor(*color);
    calendar->type =
        calendarType(readMetadata(folder + QLatin1StringView("/type")), source->sourceType);
    const bool fedFromElsewhere =
        calendar->type == CalendarType::Subscription || calendar->type == CalendarType::Birthday;
    const bool markedReadOnly = QFileInfo::exists(folder + QLatin1StringView("/readonly"));
    calendar->allowsContentModifications =
        rootModifiable && isModifiable(folder) && !fedFromElsewhere && !markedReadOnly;
    calendar->source = source;
    calendar->folderPath = folder;
    return calendar;
}

enum class EntryKind {
    File,       // a regular file, or a link to one
    Unreadable, // something else that is no folder: a dangling link, a pipe, a device
    Ignored,    // a folder, or an entry gone since the listing
};

EntryKind entryKind(const QByteArray &folder, std::string_view name, unsigned char type)
{
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Ignored;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Unreadable;
    }
    QByteArray path = folder;
    path.append('/').append(name.data(), static_cast<qsizetype>(name.size()));
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode))
            return EntryKind::File;
        return S_ISDIR(info.st_mode) ? EntryKind::Ignored : EntryKind::Unreadable;
    }
    // A link whose target is missing is still there; an entry gone since is not.
    return ::lstat(path.constData(), &info) == 0 ? EntryKind::Unreadable : EntryKind::Ignored;
}

// What a folder directly in the root is (see Discovery.h).
enum class FolderRole {
    Account,  // it has sub-folders, or cannot be listed
    Calendar, // it holds items or calendar metadata, and no sub-folders
    Either,   // nothing tells: it follows the other folders of the root
};

bool isCalendarMetadataName(std::string_view name)
{
    return name == "displayname" || name == "color";
}

// The real path of `path`, or empty when it leads nowhere.
QByteArray realPath(const QByteArray &path)
{
    const std::unique_ptr<char, void (*)(void *)> resolved(::realpath(path.constData(), nullptr),
                                                           ::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

// One pass over the folder's entries that stops at the first sub-folder. Links are followed,
// except those that lead back to the folder or to the root (a loop, not a calendar).
FolderRole roleOf(const QString &folder, const QByteArray &realRoot)
{
    const QByteArray folderName = encodeFileName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folderName.constData()), ::closedir);
    if (!dir)
        return FolderRole::Account;
    bool holdsCalendarData = false;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.starts_with('.'))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            QByteArray path = folderName;
            path.append('/').append(name.data(), static_cast<qsizetype>(name.size()));
            struct stat info {};
            isFolder = ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
            if (isFolder && entry->d_type == DT_LNK) {
                const QByteArray target = realPath(path);
                isFolder =
                    !target.isEmpty() && target != realRoot && target != realPath(folderName);
            }
        }
        if (isFolder)
            return FolderRole::Account;
        holdsCalendarData =
            holdsCalendarData || name.ends_with(kItemSuffix) || isCalendarMetadataName(name);
    }
    return holdsCalendarData ? FolderRole::Calendar : FolderRole::Either;
}

// An account with its calendars.
struct Account {
    SourcePtr source;
    QList<CalendarPtr> calendars;
};

// The calendar folders of an account folder, in byte order of their names.
QList<CalendarPtr> accountCalendars(const SourcePtr &source, const QString &canonicalRoot,
                                    bool rootModifiable)
{
    QList<CalendarPtr> calendars;
    const QString &folder = source->folderPath;
    if (!isListable(folder))
        return calendars;
    const QString canonicalAccount = QFileInfo(folder).canonicalFilePath();
    for (const QString &name : subFolders(folder, {canonicalRoot, canonicalAccount})) {
        calendars.append(
            readCalendar(folder + QLatin1Char('/') + name, name, source, rootModifiable));
    }
    return calendars;
}

struct FirstLevelFolder {
    QString name;
    QString path;
    FolderRole role = FolderRole::Either;
};

// Settles the folders that could be either: calendars beside calendars, accounts otherwise.
void settleRoles(std::vector<FirstLevelFolder> &folders)
{
    const auto has = [&folders](FolderRole role) {
        return std::any_of(folders.cbegin(), folders.cend(),
                           [role](const FirstLevelFolder &folder) { return folder.role == role; });
    };
    const FolderRole undecided = has(FolderRole::Calendar) && !has(FolderRole::Account)
                                     ? FolderRole::Calendar
                                     : FolderRole::Account;
    for (FirstLevelFolder &folder : folders) {
        if (folder.role == FolderRole::Either)
            folder.role = undecided;
    }
}

// The name of the root folder, which names the root's own account.
QString rootName(const QString &root)
{
    const QString name = QFileInfo(root).fileName();
    return name.isEmpty() ? QString(kRootAccountFallbackName) : name;
}

// The title of the root's own account without a `.displayname`: the root folder's name
// without its leading dots, capitalised, so that vdirsyncer's "~/.calendars" reads "Calendars".
QString rootTitle(const QString &root)
{
    const QString name = rootName(root);
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == u'.')
        ++dots;
    const QString title = name.sliced(dots);
    if (title.isEmpty())
        return name;
    const qsizetype first = title.front().isHighSurrogate() && title.size() > 1 ? 2 : 1;
    return title.first(first).toUpper() + title.sliced(first);
}

// The identifier of the root's own account: the root folder's name, unless an account folder
// is called so; then the name after a ".", which no account folder can bear.
QString rootAccountIdentifier(const QString &root, const std::vector<FirstLevelFolder> &folders)
{
    const QString name = rootName(root);
    const bool taken =
        std::any_of(folders.cbegin(), folders.cend(), [&name](const FirstLevelFolder &folder) {
            return folder.role == FolderRole::Account && folder.name == name;
        });
    return taken ? QLatin1Char('.') + name : name;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool writeMetadata(const QString &path, QLatin1StringView value)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value.data(), value.size()) == value.size()
           && file.commit();
}

} // namespace

QString defaultRoot()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules say a relative value is to be ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QLatin1StringView("/.local/share");
    return QDir::cleanPath(dataHome + QLatin1StringView("/quillmere/calendars"));
}

AuthorizationStatus authorizationStatus(const QString &root)
{
    const QFileInfo info(root);
    if (!info.exists())
        return AuthorizationStatus::NotDetermined;
    if (!info.isDir() || !isListable(root))
        return AuthorizationStatus::Denied;
    return AuthorizationStatus::FullAccess;
}

bool createDefaultDatabase(const QString &root)
{
    const QFileInfo info(root);
    if (info.exists())
        return info.isDir();
    const QString account = root + QLatin1Char('/') + kDefaultAccountFolder;
    const QString calendar = account + QLatin1Char('/') + kDefaultCalendarFolder;
    return QDir().mkpath(calendar)
           && writeMetadata(account + QLatin1StringView("/.type"), QLatin1StringView("local"))
           && writeMetadata(account + QLatin1StringView("/.displayname"), kLocalAccountName)
           && writeMetadata(calendar + QLatin1StringView("/displayname"), kDefaultCalendarTitle);
}

TreeShape Layout::shape() const
{
    if (!rootAccount)
        return TreeShape::Accounts;
    return sources.size() == 1 ? TreeShape::Plain : TreeShape::Mixed;
}

Layout scan(const QString &root)
{
    if (authorizationStatus(root) != AuthorizationStatus::FullAccess)
        return {};
    const QString absoluteRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString canonicalRoot = QFileInfo(absoluteRoot).canonicalFilePath();
    const QByteArray realRoot = realPath(encodeFileName(absoluteRoot));
    const bool rootModifiable = isModifiable(absoluteRoot);

    std::vector<FirstLevelFolder> folders;
    for (const QString &name : subFolders(absoluteRoot, {canonicalRoot})) {
        const QString path = absoluteRoot + QLatin1Char('/') + name;
        folders.push_back({name, path, roleOf(path, realRoot)});
    }
    settleRoles(folders);

    // The account folders keep the byte order of their names; the root's own account takes
    // its place among them by its identifier's bytes.
    std::vector<Account> accounts;
    Account own;
    for (const FirstLevelFolder &folder : folders) {
        if (folder.role == FolderRole::Calendar) {
            if (!own.source) {
                own.source = readSource(absoluteRoot, rootAccountIdentifier(absoluteRoot, folders),
                                        rootTitle(absoluteRoot));
            }
            own.calendars.append(
                readCalendar(folder.path, folder.name, own.source, rootModifiable));
            continue;
        }
        const SourcePtr source = readSource(folder.path, folder.name, folder.name);
        accounts.push_back({source, accountCalendars(source, canonicalRoot, rootModifiable)});
    }
    Layout layout;
    layout.rootAccount = own.source;
    if (own.source) {
        const QByteArray key = QFile::encodeName(own.source->sourceIdentifier);
        const auto place =
            std::upper_bound(accounts.begin(), accounts.end(), key,
                             [](const QByteArray &ownKey, const Account &other) {
                                 return ownKey < QFile::encodeName(other.source->sourceIdentifier);
                             });
        accounts.insert(place, std::move(own));
    }
    for (const Account &account : accounts) {
        layout.sources.append(account.source);
        layout.calendars.append(account.calendars);
    }
    return layout;
}

std::optional<QColor> parseColor(QStringView text)
{
    const QStringView color = text.trimmed();
    if (!color.startsWith(QLatin1Char('#')) || (color.size() != 7 && color.size() != 9))
        return std::nullopt;
    int channels[4] = {0, 0, 0, 255};
    for (qsizetype i = 1; i < color.size(); i += 2) {
        const int high = hexDigit(color[i]);
        const int low = hexDigit(color[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i / 2] = high * 16 + low;
    }
    return QColor(channels[0], channels[1], channels[2], channels[3]);
}

ItemListing listItems(const QString &calendarFolder)
{
    // A calendar can hold tens of thousands of items, so the folder is read directly: the
    // entry's type from the directory spares a stat per file, except for links (followed)
    // and file systems that do not report types. The names share one buffer until sorted.
    ItemListing listing;
    const QByteArray folder = encodeFileName(calendarFolder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return listing;
    std::string names;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // offset and length in `names`
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.starts_with('.') || !name.ends_with(kItemSuffix))
            continue;
        switch (entryKind(folder, name, entry->d_type)) {
        case EntryKind::File:
            spans.emplace_back(names.size(), name.size());
            names.append(name);
            break;
        case EntryKind::Unreadable:
            ++listing.unreadable;
            break;
        case EntryKind::Ignored:
            break;
        }
    }
    const auto view = [&names](const std::pair<std::size_t, std::size_t> &span) {
        return std::string_view(names).substr(span.first, span.second);
    };
    std::sort(spans.begin(), spans.end(),
              [&view](const auto &a, const auto &b) { return view(a) < view(b); });

    const QString prefix = calendarFolder + QLatin1Char('/');
    listing.paths.reserve(static_cast<qsizetype>(spans.size()));
    listing.names.reserve(names.size());
    listing.nameEnds.reserve(spans.size());
    for (const auto &span : spans) {
        QString path;
        path.reserve(prefix.size() + static_cast<qsizetype>(span.second));
        path.append(prefix);
        appendFileName(path, QByteArrayView(view(span)));
        listing.paths.append(std::move(path));
        listing.names.append(view(span));
        listing.nameEnds.push_back(listing.names.size());
    }
    return listing;
}

QStringList itemFiles(const QString &calendarFolder)
{
    QStringList names = listItems(calendarFolder).paths;
    const qsizetype prefixLength = calendarFolder.size() + 1;
    for (QString &name : names)
        name.remove(0, prefixLength);
    return names;
}

} // namespace caldb::Discovery
