/*
 * Asks the on-device model to list the events in a text as JSON and turns the answer into drafts.
 * OnDeviceModel::events() sends the text with a fixed schema through LanguageModelSession and
 * gives the content to resultFrom(), or shortens the text and asks again when the model reports
 * too much of it. kEventProperties ties both directions together: the schema is written from it,
 * and draftFrom() reads the answer back by position in it. Availability takes a separate path,
 * from SystemLanguageModel through statusFrom() to a sentence the user can read.
 */
#include "EventFinder.h"

#include "SharedSettings.h"
#include "Text/ProlepticCalendar.h"

#include "LanguageModelSession.h"
#include "SystemLanguageModel.h"
#include "Text/Graphemes.h"
#include "Text/IcuText.h"
#include "Text/JsonWriter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>
#include <variant>

using IcuText::fromIcu;
using IcuText::toIcu;

namespace fm = FoundationModels;

namespace {

// ---- The schema of the answer

constexpr int kMaxEvents = 12;
constexpr int kMaxResponseTokens = 4096;
constexpr int kFirstLimit = 5000;
// The limit is compared with this before it is halved, so the smallest text sent is shorter than
// this: 5000, 2500 and 1250 are all above 1000 and get halved, and 625 is the last try. That makes
// four requests at most.
constexpr int kSmallestHalvedLimit = 1000;
const QString kSchemaName = QStringLiteral("OnDeviceEventList");
const QString kPromptPrefix = QStringLiteral("Text from the image:\n\n");

struct Property {
    const char *name;
    const char *description;
};

// In the order the model writes them and the draft reads them.
constexpr std::array<Property, 8> kEventProperties{{
    {"title", "Short title, like 'Fall Festival' or 'Dentist', in normal capitalization"},
    {"startDate", "Start date as yyyy-MM-dd"},
    {"startTime", "Start time as HH:mm, 24-hour, or empty for an all-day event"},
    {"endDate", "End date as yyyy-MM-dd if it ends on a later day, else empty"},
    {"endTime", "End time as HH:mm, 24-hour, or empty if none is given"},
    {"timeZone",
     "IANA identifier of the zone the text gives the times in (America/New_York for ET), "
     "else empty"},
    {"location", "Venue, address or video call link, or empty"},
    {"notes", "Other useful details in a few words, or empty"},
}};
// Checks the shape only: 2026-13-45 matches, so the reader of a draft still has to check month and
// day. The end date has no such pattern because it may be empty.
const QString kStartDatePattern = QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$");

// Every property is required, even those that may be blank. The model says "nothing" with an empty
// string, and draftFrom() treats an absent member as a failure.
QByteArray eventSchema()
{
    Json::ObjectWriter properties;
    QStringList required;
    for (const Property &property : kEventProperties) {
        Json::ObjectWriter schema;
        schema.text("type", QStringLiteral("string"))
            .text("description", QString::fromUtf8(property.description));
        // Both sides are character pointers, so == would compare addresses and not the names.
        if (qstrcmp(property.name, "startDate") == 0)
            schema.text("pattern", kStartDatePattern);
        properties.raw(property.name, *schema.finish());
        required.append(QString::fromLatin1(property.name));
    }
    return *Json::ObjectWriter()
                .text("type", QStringLiteral("object"))
                .raw("properties", *properties.finish())
                .raw("required", Json::textArray(required))
                .boolean("additionalProperties", false)
                .finish();
}

// The array sits inside an object because resultFrom() looks for it under "events" at the top
// level. maxItems asks the model to stop at 12, but resultFrom() enforces the limit again by
// itself.
QByteArray listSchema()
{
    const QByteArray events =
        *Json::ObjectWriter()
             .text("type", QStringLiteral("array"))
             .text("description",
                   QStringLiteral("The events in the text, in order. Empty if there are none."))
             .integer("maxItems", kMaxEvents)
             .raw("items", eventSchema())
             .finish();
    return *Json::ObjectWriter()
                .text("type", QStringLiteral("object"))
                .raw("properties", *Json::ObjectWriter().raw("events", events).finish())
                .raw("required", Json::textArray({QStringLiteral("events")}))
                .boolean("additionalProperties", false)
                .finish();
}

// A local static is initialized once even when several threads arrive together, so a search on a
// worker thread and a prewarm can both ask for it.
const QByteArray &schema()
{
    static const QByteArray written = listSchema();
    return written;
}

// ---- Reading the answer

OnDeviceModel::Error generationError(qint64 code)
{
    // The domain has no dots, so code() shows it whole, followed by the number.
    return {OnDeviceModel::Error::Kind::other, QStringLiteral("GenerationError"), code};
}

// Turns the schema's way of saying "not given", an empty string, into the draft's. A text of
// blanks is not empty and passes through as it is.
std::optional<QString> present(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The draft an event object holds; the code of the failure when a property is missing or not
// text.
std::variant<EventDraft, OnDeviceModel::Error> draftFrom(const QJsonValue &value)
{
    // A value that is not an object becomes an empty one here, so it fails at the first property
    // as missing.
    const QJsonObject event = value.toObject();
    std::array<QString, kEventProperties.size()> texts;
    for (size_t i = 0; i < kEventProperties.size(); ++i) {
        // An absent member reads as undefined, so the one test below catches absent members as
        // well as null and numbers.
        const QJsonValue property = event.value(QLatin1String(kEventProperties[i].name));
        if (!property.isString())
            return generationError(fm::GenerationErrorCode::missingProperty);
        texts[i] = property.toString();
    }
    // The indexes are positions in kEventProperties, from 0 for the title to 7 for the notes.
    // Every member is text, so reordering the table without changing this would mix up the fields
    // and still compile. Title and start date may be empty here; EventSuggestion::make() drops
    // such a draft.
    return EventDraft{texts[0],          texts[1],          present(texts[2]), present(texts[3]),
                      present(texts[4]), present(texts[5]), present(texts[6]), present(texts[7])};
}

// One malformed event fails the whole answer, and the drafts read before it are dropped. Events
// past the twelfth are not looked at, so they cannot fail it.
OnDeviceModel::Result resultFrom(const QByteArray &content)
{
    OnDeviceModel::Result result;
    const QJsonDocument document = QJsonDocument::fromJson(content);
    const QJsonValue events = document.object().value(u"events");
    // For content that does not parse, or that has an array at the top, the lookup above gives
    // undefined and ends here. An empty list passes: no drafts and no error means that the text
    // holds no events.
    if (!document.isObject() || !events.isArray()) {
        result.error = generationError(fm::GenerationErrorCode::notSchemaObject);
        return result;
    }
    for (const QJsonValue &event : events.toArray()) {
        if (result.drafts.size() == kMaxEvents)
            break;
        std::variant<EventDraft, OnDeviceModel::Error> draft = draftFrom(event);
        if (auto *failure = std::get_if<OnDeviceModel::Error>(&draft)) {
            return OnDeviceModel::Result{{}, *failure, false};
        }
        result.drafts.append(std::get<EventDraft>(std::move(draft)));
    }
    return result;
}

// Domain and code are kept only for other errors, since describe() has a fixed sentence for the
// rest.
OnDeviceModel::Error errorFrom(const fm::GenerationError &error)
{
    using Kind = OnDeviceModel::Error::Kind;
    switch (error.kind) {
    case fm::GenerationError::Kind::exceededContextWindowSize:
        return {Kind::exceededContextWindowSize, {}, 0};
    case fm::GenerationError::Kind::assetsUnavailable:
        return {Kind::assetsUnavailable, {}, 0};
    case fm::GenerationError::Kind::rateLimited:
        return {Kind::rateLimited, {}, 0};
    case fm::GenerationError::Kind::other:
        break;
    }
    return {Kind::other, error.domain, error.code};
}

// ---- The instructions

// The weekday in full, the year and the two-digit month and day, in the order and with the
// separators of the POSIX English locale ("EEEE, MM/dd/y").
const icu::UnicodeString &datePattern()
{
    static const icu::UnicodeString pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The skeleton below names only the fields wanted; the generator supplies their order and
        // separators. The generator may be null after a failure, so it is used only once the
        // status has been checked.
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icu::Locale("en_US_POSIX"), status));
        icu::UnicodeString best;
        if (U_SUCCESS(status))
            best = generator->getBestPattern(icu::UnicodeString(u"EEEEyMMdd"), status);
        return U_SUCCESS(status) && !best.isEmpty() ? best : icu::UnicodeString(u"EEEE, MM/dd/y");
    }();
    return pattern;
}

// Gives, for example, "Thursday, 03/05/2026" for 5 March 2026. The locale is fixed so that the
// weekday is English like the instructions around it, whatever language the user has set.
QString renderedDate(const QDateTime &now, const QTimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(datePattern(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return QLocale::c().toString(now.toTimeZone(zone), QStringLiteral("dddd, MM/dd/yyyy"));
    ProlepticCalendar::apply(format);
    // The format takes ownership of the zone, so nothing here deletes it.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
    icu::UnicodeString text;
    format.format(static_cast<UDate>(now.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

// The instant is moved into the zone before its date is taken: 23:30 UTC on 5 March 2026 is
// already 2026-03-06 in Paris.
QString dayKey(const QDateTime &now, const QTimeZone &zone)
{
    const QDate date = now.toTimeZone(zone).date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

const QString kInstructionsOpening = QStringLiteral(
    "You read text recognized from a photo or screenshot (an invitation, flyer, ticket, "
    "booking, email, message or schedule) and list the calendar events in it.\nToday is ");
// Begins with the full stop that ends the time zone sentence in instructions(). These rules repeat
// the formats given in kEventProperties, so a change to one belongs in the other too.
const QString kInstructionsRules = QStringLiteral(
    ".\n\n"
    "- One entry per event. A schedule with several dated sessions has one entry per session. "
    "Only list events the text describes; if there are none, return an empty list.\n"
    "- title: short, the way a person would write it in their calendar, in normal "
    "capitalization rather than ALL CAPS.\n"
    "- startDate: yyyy-MM-dd. When the text gives no year, use the next such date on or after "
    "today. Work out words like \"tomorrow\" or \"next Friday\" from today's date.\n"
    "- startTime and endTime: HH:mm, 24-hour. Leave startTime empty when the text gives no time "
    "(an all-day event), and endTime empty when it gives no end.\n"
    "- endDate: only when the event ends on a later day than it starts.\n"
    "- timeZone: when the text gives the times in a named zone (\"ET\", \"PST\", \"CET\", "
    "\"London time\"), that zone's IANA identifier, like America/New_York for ET; startTime and "
    "endTime stay as written in that zone. Otherwise empty.\n"
    "- location: the venue or address, or the link to join a video call.\n"
    "- notes: useful details that aren't already in the title, time or location, in a few "
    "words (what to bring, a confirmation number); otherwise empty.");

// ---- Availability

bool onMainThread()
{
    // Without an application object the answer is false, so a status() call that early leaves the
    // settings unread.
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// An address that is switched off and one on another computer both count as turned off; only the
// sentence tells them apart. A status not checked yet leaves the switch and gets the general
// sentence at the end.
AppleIntelligence::Status statusFrom(const fm::Availability &availability)
{
    using Kind = fm::Availability::Kind;
    using Availability = AppleIntelligence::Status::Availability;
    switch (availability.kind) {
    case Kind::available:
        return {Availability::available, {}};
    case Kind::turnedOff:
        return {Availability::turnedOff,
                QStringLiteral("The on-device model is turned off. To turn it on, set the address "
                               "of a model server on this computer in Settings.")};
    case Kind::notLocal:
        return {Availability::turnedOff,
                QStringLiteral("The on-device model's address isn't on this computer, so it's "
                               "turned off. Nothing is sent anywhere.")};
    case Kind::gettingReady:
        return {Availability::gettingReady,
                QStringLiteral("The on-device model is still getting ready on this computer.")};
    case Kind::notRunning:
        return {Availability::notRunning,
                QStringLiteral("The on-device model isn't running (") + availability.reason
                    + QStringLiteral("). Start a model server on this computer, such as "
                                     "llama-server, and try again.")};
    case Kind::noModel:
        return {Availability::unavailable,
                QStringLiteral("The model server on this computer has no model loaded.")};
    case Kind::notChecked:
        break;
    }
    return {Availability::unavailable,
            QStringLiteral("The on-device model isn't available right now.")};
}

// Searches and prewarm() both build their requests here, so the two carry the same schema and
// token limit.
fm::GenerationRequest request(const QString &instructions, const QString &prompt)
{
    return fm::GenerationRequest{instructions, prompt, kSchemaName, schema(), kMaxResponseTokens};
}

} // namespace

// ---- EventFinder

void EventFinder::Engine::share()
{
    // The value comes first and the key second; both are strings, so swapping them would still
    // compile.
    SharedPrefs::set(QStringLiteral("apple"), QStringLiteral("eventFinderEngine"));
}

// ---- AppleIntelligence

void AppleIntelligence::readSettings()
{
    fm::SystemLanguageModel::configure(fm::SystemLanguageModel::configurationFromDefaults());
}

AppleIntelligence::Status AppleIntelligence::status()
{
    // Settings are read on the main thread only. A worker thread that comes first gets the status
    // as it stands without them.
    if (!fm::SystemLanguageModel::isConfigured() && onMainThread())
        readSettings();
    return statusFrom(fm::SystemLanguageModel::availability());
}

AppleIntelligence::Status AppleIntelligence::checkedStatus()
{
    // Does not read the settings, so a worker thread depends on the main thread having done so
    // before.
    return statusFrom(fm::SystemLanguageModel::checkedAvailability());
}

// ---- EventPrompt

QString EventPrompt::instructions(const QDateTime &now, const QTimeZone &zone)
{
    // For 5 March 2026 in New York this reads "Today is Thursday, 03/05/2026 (2026-03-05). The
    // user's time zone is America/New_York." The weekday helps with words like "next Friday", and
    // the second form is the one the model has to answer in.
    return kInstructionsOpening + renderedDate(now, zone) + QStringLiteral(" (") + dayKey(now, zone)
           + QStringLiteral("). The user's time zone is ") + QString::fromUtf8(zone.id())
           + kInstructionsRules;
}

// ---- OnDeviceModel

QString OnDeviceModel::prompt(const QString &text, int limit)
{
    // The limit covers the text alone; the prefix comes on top of it.
    return kPromptPrefix + Graphemes::leading(text, limit);
}

QByteArray OnDeviceModel::schema()
{
    // The leading colons pick the file's own function. Without them the name would find this
    // function, which would call itself without end.
    return ::schema();
}

OnDeviceModel::Result OnDeviceModel::events(const QString &text, const QString &instructions,
                                            std::stop_token stop)
{
    int limit = kFirstLimit;
    for (;;) {
        const fm::GenerationResult answer =
            fm::LanguageModelSession::respond(request(instructions, prompt(text, limit)), stop);
        // Comes before the error check so that a request aborted by the stop counts as cancelled
        // and not as failed. An answer that arrives just as the stop is requested is dropped too.
        if (answer.cancelled || stop.stop_requested())
            return Result{{}, std::nullopt, true};
        // An answer that resultFrom() cannot read is returned as an error and not asked for again;
        // only too much text leads to another round.
        if (!answer.error)
            return resultFrom(answer.content);
        const bool overflow =
            answer.error->kind == fm::GenerationError::Kind::exceededContextWindowSize;
        if (!overflow || limit <= kSmallestHalvedLimit)
            return Result{{}, errorFrom(*answer.error), false};
        limit /= 2;
    }
}

QString OnDeviceModel::code(const Error &error)
{
    // A domain "a.b.Failed" with code 7 gives "Failed 7". An empty domain has no parts, and last()
    // must not be called on an empty list.
    const QStringList parts = error.domain.split(u'.', Qt::SkipEmptyParts);
    return (parts.isEmpty() ? QString() : parts.last()) + u' ' + QString::number(error.code);
}

QString OnDeviceModel::describe(const Error &error)
{
    switch (error.kind) {
    case Error::Kind::exceededContextWindowSize:
        return QStringLiteral("There's too much text for the on-device model.");
    case Error::Kind::assetsUnavailable:
        return QStringLiteral("The on-device model is still getting ready on this computer.");
    case Error::Kind::rateLimited:
    case Error::Kind::concurrentRequests:
        return QStringLiteral("The on-device model is busy. Try again in a moment.");
    case Error::Kind::other:
        break;
    }
    return QStringLiteral("The on-device model couldn't find the events (") + code(error)
           + QStringLiteral(").");
}

void OnDeviceModel::prewarm()
{
    // The status does not wait for a check, so while the first one is still running the model
    // counts as unavailable and is not readied.
    if (!AppleIntelligence::status().isAvailable())
        return;
    // The instructions hold the date but no clock time, so a search later the same day in the same
    // zone can send the identical text.
    const QString instructions =
        EventPrompt::instructions(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    fm::LanguageModelSession::prewarm(request(instructions, {}));
}
