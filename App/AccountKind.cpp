/*
 * Sorts calendar sources into account kinds and turns a store's calendars into ordered groups with
 * names. accountGroups files each calendar under a text key, then has sourceGroup ask `of` for the
 * kind of each account; only a CalDAV source goes on to the tests on titles and events. The
 * verdict of the event sampling arrives as a plain bool, so classifying a source never queries the
 * store. rank decides the order of the groups and label their wording, while rawValue and
 * fromRawValue carry a kind to text and back. No state is kept between calls.
 */
#include "AccountKind.h"

#include "CalendarDatabase/EventStore.h"
#include "GoogleIdentifiers.h"
#include "Text/TextCompare.h"

#include <QHash>
#include <QUrlQuery>

#include <algorithm>

namespace AccountKinds {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView kGoogleSyncPage("https://calendar.google.com/calendar/syncselect");

// These two bare keys cannot clash with an account's key, which carries the prefix below: an
// account whose identifier is "other" is filed under "source:other".
constexpr QLatin1StringView kSubscribedKey("subscribed");
constexpr QLatin1StringView kOtherKey("other");
constexpr QLatin1StringView kSourceKeyPrefix("source:");

// Words in an account's name that already say its kind, so the section title need not.
QStringList nameWords(AccountKind kind)
{
    // sectionTitle compares these with the output of lowerCaseWords, so each must be lower case
    // and free of punctuation to match at all.
    switch (kind) {
    case AccountKind::iCloud:
        return {u"icloud"_s};
    case AccountKind::google:
        return {u"google"_s, u"gmail"_s, u"googlemail"_s};
    case AccountKind::exchange:
        return {u"exchange"_s};
    case AccountKind::calDAV:
        return {u"caldav"_s};
    case AccountKind::subscribed:
        return {u"subscribed"_s};
    case AccountKind::birthdays:
        return {u"birthdays"_s};
    case AccountKind::local:
        // One text with its spaces, which no single word equals: a local account with
        // another name is always told apart by the label.
        return {label(AccountKind::local).toLower()};
    case AccountKind::other:
        break;
    }
    return {};
}

// The name in lower case cut at everything that is neither a letter nor a number.
QStringList lowerCaseWords(const QString &name)
{
    QStringList words;
    QString word;
    // Going by code point instead of by QChar tests a letter stored as a surrogate pair as one
    // character. "My iCloud-2" gives "my", "icloud" and "2".
    for (const char32_t codePoint : name.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint)) {
            word += QString::fromUcs4(&codePoint, 1);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // The loop files a word only when a separator follows it, so a word that runs to the end of
    // the name is added here.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// The first match wins. A title containing "icloud" beats a positive sniff, and the calendar
// titles are consulted only when neither the account's title nor the sniff has settled the kind.
AccountKind calDAVKind(const caldb::Source &source, const QStringList &calendarTitles,
                       bool sniffedGoogle)
{
    const QString title = source.title.toLower();
    if (title.contains("icloud"_L1))
        return AccountKind::iCloud;
    if (title.contains("gmail"_L1) || title.contains("google"_L1) || sniffedGoogle)
        return AccountKind::google;
    // One matching calendar title is enough; with no titles the result is false and the account
    // stays calDAV.
    const bool titledLikeGoogle = std::any_of(calendarTitles.cbegin(), calendarTitles.cend(),
                                              GoogleIdentifiers::isGoogleCalendarTitle);
    return titledLikeGoogle ? AccountKind::google : AccountKind::calDAV;
}

bool titleBefore(const caldb::CalendarPtr &a, const caldb::CalendarPtr &b)
{
    return textcompare::localizedStandardCompare(a->title, b->title) < 0;
}

// Names count only within one rank: a Google account named "Zoo" (rank 1) precedes an Exchange
// account named "Alpha" (rank 2).
bool sectionBefore(const AccountGroup &a, const AccountGroup &b)
{
    const int rankA = rank(a.kind);
    const int rankB = rank(b.kind);
    if (rankA != rankB)
        return rankA < rankB;
    return textcompare::localizedStandardCompare(a.name, b.name) < 0;
}

// Calendars filed under one group key, with the account behind a source key.
struct Bucket {
    QList<caldb::CalendarPtr> calendars;
    // Null for the "subscribed" and "other" buckets. Under a source key it is set, which
    // sourceGroup relies on when it dereferences it.
    caldb::SourcePtr source;
};

// The subscription test comes first, so a subscribed calendar without a source still lands in
// "subscribed" and not in "other".
QString groupKey(const caldb::Calendar &calendar)
{
    const caldb::SourcePtr &source = calendar.source;
    if (calendar.type == caldb::CalendarType::Subscription
        || (source && source->sourceType == caldb::SourceType::Subscribed))
        return kSubscribedKey;
    // The null test must stay ahead of the source type test, and it also guards the dereference in
    // the last line.
    if (calendar.type == caldb::CalendarType::Birthday || !source
        || source->sourceType == caldb::SourceType::Birthdays)
        return kOtherKey;
    return kSourceKeyPrefix + source->sourceIdentifier;
}

AccountGroup sourceGroup(const QString &key, const Bucket &bucket, const QStringList &titles,
                         bool sniffedGoogle)
{
    AccountGroup group;
    group.id = key;
    group.calendars = bucket.calendars;
    const AccountKind kind = of(*bucket.source, titles, sniffedGoogle);
    group.kind = kind;
    // A local account shows the fixed label whatever its own title is. sectionTitle returns a name
    // equal to the label unchanged, so the header does not repeat it.
    if (kind == AccountKind::local) {
        group.name = label(AccountKind::local);
        return group;
    }
    group.name = bucket.source->title;
    // The name is passed on as the account; if it is no e-mail address, googleSyncURL gives the
    // plain page, so every Google group gets a link.
    if (kind == AccountKind::google)
        group.googleSyncURL = googleSyncURL(group.name);
    return group;
}

} // namespace

// The titles and the sniffed answer matter for CalDAV alone; the other source types settle the
// kind by themselves.
AccountKind of(const caldb::Source &source, const QStringList &calendarTitles, bool sniffedGoogle)
{
    switch (source.sourceType) {
    case caldb::SourceType::Local:
        return AccountKind::local;
    case caldb::SourceType::Exchange:
        return AccountKind::exchange;
    case caldb::SourceType::MobileMe:
        return AccountKind::iCloud;
    case caldb::SourceType::Subscribed:
        return AccountKind::subscribed;
    case caldb::SourceType::Birthdays:
        return AccountKind::birthdays;
    case caldb::SourceType::CalDAV:
        return calDAVKind(source, calendarTitles, sniffedGoogle);
    }
    // A source type that no case names ends up here.
    return AccountKind::other;
}

bool sniffGoogle(const caldb::EventStore &store, const caldb::SourcePtr &source,
                 const QDateTime &now)
{
    if (!source || source->sourceType != caldb::SourceType::CalDAV)
        return false;
    QList<caldb::CalendarPtr> calendars = store.calendars(source);
    // Events on calendars of other types would distort the share counted below, so those calendars
    // are dropped before the query.
    calendars.removeIf([](const caldb::CalendarPtr &calendar) {
        return calendar->type != caldb::CalendarType::CalDAV;
    });
    if (calendars.isEmpty())
        return false;

    const QList<caldb::Event> events = store.events(now.addSecs(-kSniffWindowSeconds),
                                                    now.addSecs(kSniffWindowSeconds), calendars);
    // The sample is the head of the list in the order the store returns it. The minimum keeps the
    // end iterator inside a list shorter than kSniffSampleSize.
    const qsizetype sampled = std::min<qsizetype>(events.size(), kSniffSampleSize);
    const auto googleLike =
        std::count_if(events.cbegin(), events.cbegin() + sampled, [](const caldb::Event &event) {
            return GoogleIdentifiers::isGoogleEventUID(event.calendarItemExternalIdentifier());
        });
    // Doubling the count tests for half in whole numbers: of 7 events 4 pass (8 >= 7) and 3 fail
    // (6 < 7). Of 4 events, 2 are half but still fail the minimum of 3.
    return googleLike >= kSniffMinimumMatches && 2 * googleLike >= sampled;
}

QList<AccountGroup>
accountGroups(const caldb::EventStore &store,
              const std::function<bool(const caldb::SourcePtr &)> &looksLikeGoogle)
{
    // QHash has no dependable iteration order, so the keys are listed separately; with the stable
    // sort at the end, groups equal in rank and name stay in this order.
    QStringList keys; // in the order met
    QHash<QString, Bucket> buckets;
    QHash<QString, QStringList> titlesBySource; // every calendar of an account, by source id
    for (const caldb::CalendarPtr &calendar : store.calendars()) {
        // Recorded whatever key the calendar gets: a subscription calendar held by a CalDAV
        // account is listed under "subscribed", yet its title still helps decide that account's
        // kind.
        if (calendar->source)
            titlesBySource[calendar->source->sourceIdentifier].append(calendar->title);
        const QString key = groupKey(*calendar);
        auto bucket = buckets.find(key);
        if (bucket == buckets.end()) {
            keys.append(key);
            bucket = buckets.insert(key, {});
        }
        bucket->calendars.append(calendar);
        // Calendars under one source key share an identifier, so writing the source again for each
        // does no harm. groupKey uses the prefix only when there is a source, so it is not null.
        if (key.startsWith(kSourceKeyPrefix))
            bucket->source = calendar->source;
    }

    QList<AccountGroup> groups;
    groups.reserve(keys.size());
    for (const QString &key : keys) {
        Bucket bucket = buckets.value(key);
        std::stable_sort(bucket.calendars.begin(), bucket.calendars.end(), titleBefore);
        if (key == kSubscribedKey) {
            groups.append({key, label(AccountKind::subscribed), AccountKind::subscribed,
                           bucket.calendars, std::nullopt});
        } else if (key == kOtherKey) {
            // Without a kind this group ranks 99, behind accounts of kind AccountKind::other,
            // which rank 4.
            groups.append(
                {key, label(AccountKind::other), std::nullopt, bucket.calendars, std::nullopt});
        } else {
            // An empty function is allowed and counts as "no". It is asked for sources of every
            // type, though `of` uses the answer only for CalDAV.
            const bool sniffed = looksLikeGoogle && looksLikeGoogle(bucket.source);
            groups.append(sourceGroup(
                key, bucket, titlesBySource.value(bucket.source->sourceIdentifier), sniffed));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), sectionBefore);
    return groups;
}

QString sectionTitle(const QString &name, std::optional<AccountKind> kind)
{
    if (!kind || *kind == AccountKind::other)
        return name;
    const QString kindLabel = label(*kind);
    if (name.isEmpty())
        return kindLabel;
    if (name == kindLabel)
        return name;
    // An address skips the word test, since a mail host such as "gmail" would otherwise pass for
    // naming the kind; the label is appended to it.
    if (!isEmailAddress(name)) {
        const QStringList words = nameWords(*kind);
        const QStringList nameWordList = lowerCaseWords(name);
        // Words must match whole: "My iCloud" already says iCloud, while "Exchanges" does not say
        // Exchange and gets the label.
        const bool saysKind =
            std::any_of(nameWordList.cbegin(), nameWordList.cend(),
                        [&words](const QString &word) { return words.contains(word); });
        if (saysKind)
            return name;
    }
    return name + u" \u00B7 "_s + kindLabel;
}

QUrl googleSyncURL(const std::optional<QString> &account)
{
    QUrl url(kGoogleSyncPage);
    if (!account)
        return url;
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype last = account->size();
    // The bounds test precedes at(). For a blank name `first` reaches `last`, the second loop does
    // nothing, and the empty slice is turned down by isEmailAddress.
    while (first < last && isBlank(account->at(first)))
        ++first;
    while (last > first && isBlank(account->at(last - 1)))
        --last;
    const QString trimmed = account->sliced(first, last - first);
    if (!isEmailAddress(trimmed))
        return url;
    // A query value's "+" reads as a space to Google, which would then pick another (or no)
    // signed-in account for "first+calendar@example.com": encode it, as every other reserved
    // character is.
    url.setQuery(u"authuser="_s + QString::fromLatin1(QUrl::toPercentEncoding(trimmed, "@")),
                 QUrl::StrictMode);
    return url;
}

bool isEmailAddress(QStringView text)
{
    // Two segments mean exactly one at sign: text without any gives one segment, text with two
    // gives three.
    const QList<QStringView> segments = text.split(u'@');
    return segments.size() == 2 && !segments.first().isEmpty() && segments.last().contains(u'.')
           && !text.contains(u' ');
}

int rank(std::optional<AccountKind> kind)
{
    if (!kind)
        return kNoKindRank;
    // The numbers matter only relative to each other and must stay below kNoKindRank. They do not
    // follow the order of the enum's declaration.
    switch (*kind) {
    case AccountKind::iCloud:
        return 0;
    case AccountKind::google:
        return 1;
    case AccountKind::exchange:
        return 2;
    case AccountKind::calDAV:
        return 3;
    case AccountKind::other:
        return 4;
    case AccountKind::local:
        return 5;
    case AccountKind::subscribed:
        return 6;
    case AccountKind::birthdays:
        return 7;
    }
    return kNoKindRank;
}

// sectionTitle compares names with this text exactly, and accountGroups names the subscribed,
// other and local groups with it.
QString label(AccountKind kind)
{
    switch (kind) {
    case AccountKind::iCloud:
        return u"iCloud"_s;
    case AccountKind::google:
        return u"Google"_s;
    case AccountKind::exchange:
        return u"Exchange"_s;
    case AccountKind::calDAV:
        return u"CalDAV"_s;
    case AccountKind::subscribed:
        return u"Subscribed"_s;
    case AccountKind::birthdays:
        return u"Birthdays"_s;
    case AccountKind::local:
        // The database's own local account carries this title too.
        return caldb::kLocalAccountName;
    case AccountKind::other:
        return u"Other"_s;
    }
    return {};
}

// Kept apart from label so that the displayed wording can change without altering these texts;
// fromRawValue has no table of its own and compares against them.
QString rawValue(AccountKind kind)
{
    switch (kind) {
    case AccountKind::iCloud:
        return u"iCloud"_s;
    case AccountKind::google:
        return u"google"_s;
    case AccountKind::exchange:
        return u"exchange"_s;
    case AccountKind::calDAV:
        return u"calDAV"_s;
    case AccountKind::subscribed:
        return u"subscribed"_s;
    case AccountKind::birthdays:
        return u"birthdays"_s;
    case AccountKind::local:
        return u"local"_s;
    case AccountKind::other:
        return u"other"_s;
    }
    return {};
}

std::optional<AccountKind> fromRawValue(QStringView text)
{
    // A new kind has to be added here by hand, or its raw value would read back as nothing.
    constexpr AccountKind kAll[] = {
        AccountKind::iCloud,     AccountKind::google,    AccountKind::exchange, AccountKind::calDAV,
        AccountKind::subscribed, AccountKind::birthdays, AccountKind::local,    AccountKind::other};
    for (const AccountKind kind : kAll) {
        // The comparison is case-sensitive: "google" is found, "Google" is not.
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace AccountKinds
