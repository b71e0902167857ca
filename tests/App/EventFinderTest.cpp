/*
 * Checks the way from recognized text to calendar event drafts: the prompt, the choice of server
 * address, the request, the reading of the model's JSON answer and the sentences shown for errors.
 * Tests that need a server use a fixture that owns a stub HTTP server and points the static model
 * configuration at it. Such a test queues replies for the chat path, runs a search on a worker
 * thread, then looks at the drafts or error and at the requests the stub logged. The configuration
 * outlives a single test, so background work is waited out before it changes and before the stub
 * is destroyed.
 */
#include "EventFinder.h"

#include "LanguageModelSession.h"
#include "LoopbackModelServer.h"
#include "ModelEndpoint.h"
#include "SharedSettings.h"
#include "SystemLanguageModel.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fm = FoundationModels;
using namespace std::chrono_literals;

namespace {

// Replies are queued and logged requests are looked up under this same path, so both sides of a
// test must use it.
const QString kChat = QStringLiteral("/v1/chat/completions");

// Builds one event as raw JSON text, with each property the schema requires. Several are empty and
// location is a single space, so that tests can tell empty from blank. The title is pasted in
// unescaped, and members goes right before the closing brace, so it has to start with its own
// comma, as in ,"extra":1.
QByteArray event(const QByteArray &title, const QByteArray &members = {})
{
    QByteArray json = R"({"title":")" + title
                      + R"(","startDate":"2026-12-20","startTime":"18:00",)"
                        R"("endDate":"","endTime":"","timeZone":"","location":" ","notes":"")";
    return json + members + '}';
}

// Joins the entries with commas without looking at them, which lets a test pass in a broken event
// or a bare string. An empty list gives {"events":[]}, a valid answer with no events.
QByteArray eventList(const QList<QByteArray> &events)
{
    QByteArray json = R"({"events":[)";
    for (qsizetype i = 0; i < events.size(); ++i)
        json += (i > 0 ? "," : "") + events[i];
    return json + "]}";
}

// Kinds that carry no further detail keep an empty domain and code 0. Those defaults take part
// when a whole error is compared with the one a search returned.
OnDeviceModel::Error failure(OnDeviceModel::Error::Kind kind, const QString &domain = {},
                             qint64 code = 0)
{
    return {kind, domain, code};
}

// ---- The instructions

TEST(EventPromptTest, InstructionsReadExactlyForAPinnedInstantAndZone)
{
    // Starts with the full stop that ends the sentence naming the time zone, because the
    // instructions are put together as opening, day and zone, then rules.
    const QString rules = QStringLiteral(
        ".\n\n"
        "- One entry per event. A schedule with several dated sessions has one entry per "
        "session. Only list events the text describes; if there are none, return an empty "
        "list.\n"
        "- title: short, the way a person would write it in their calendar, in normal "
        "capitalization rather than ALL CAPS.\n"
        "- startDate: yyyy-MM-dd. When the text gives no year, use the next such date on or "
        "after today. Work out words like \"tomorrow\" or \"next Friday\" from today's date.\n"
        "- startTime and endTime: HH:mm, 24-hour. Leave startTime empty when the text gives no "
        "time (an all-day event), and endTime empty when it gives no end.\n"
        "- endDate: only when the event ends on a later day than it starts.\n"
        "- timeZone: when the text gives the times in a named zone (\"ET\", \"PST\", \"CET\", "
        "\"London time\"), that zone's IANA identifier, like America/New_York for ET; startTime "
        "and endTime stay as written in that zone. Otherwise empty.\n"
        "- location: the venue or address, or the link to join a video call.\n"
        "- notes: useful details that aren't already in the title, time or location, in a few "
        "words (what to bring, a confirmation number); otherwise empty.");
    const QString opening = QStringLiteral(
        "You read text recognized from a photo or screenshot (an invitation, flyer, ticket, "
        "booking, email, message or schedule) and list the calendar events in it.\nToday is ");
    // Pins the UTF-8 sizes of the expected texts themselves. A slip while editing the literals
    // stops the test here, before the long comparisons below.
    ASSERT_EQ(rules.toUtf8().size(), 1103);
    ASSERT_EQ(opening.toUtf8().size(), 165);

    // An instant that falls on different days in the two zones: 22:50 UTC is 17:50 on Thursday the
    // 17th in New York (UTC-5), but 07:50 on Friday the 18th in Tokyo (UTC+9).
    const QDateTime now(QDate(2026, 12, 17), QTime(22, 50), Qt::UTC);
    EXPECT_EQ(EventPrompt::instructions(now, QTimeZone("America/New_York")),
              opening
                  + "Thursday, 12/17/2026 (2026-12-17). The user's time zone is "
                    "America/New_York"
                  + rules);
    // The day is the zone's, in the date and in its key alike.
    EXPECT_EQ(EventPrompt::instructions(now, QTimeZone("Asia/Tokyo")),
              opening + "Friday, 12/18/2026 (2026-12-18). The user's time zone is Asia/Tokyo"
                  + rules);
}

// ---- Where the server is

TEST(ModelEndpointTest, AcceptsOnlyAddressesOfThisComputer)
{
    using Kind = fm::ModelEndpoint::Kind;
    // The address, port and base path are compared for loopback rows alone, so the other rows
    // leave them at their defaults.
    struct Case {
        const char *name;
        QString text;
        Kind kind;
        QString address = {};
        quint16 port = 0;
        QString basePath = {};
    };
    const QList<Case> cases = {
        {"loopback", "http://127.0.0.1:8080", Kind::loopback, "127.0.0.1", 8080},
        {"other loopback address", " http://127.9.8.7:1234/ ", Kind::loopback, "127.9.8.7", 1234},
        {"localhost", "http://LOCALHOST:11434", Kind::loopback, "127.0.0.1", 11434},
        {"IPv6 loopback", "http://[::1]:8080", Kind::loopback, "::1", 8080},
        {"default port and base path", "http://127.0.0.1/llm/", Kind::loopback, "127.0.0.1", 80,
         "/llm"},
        {"unix socket", "unix:/run/user/1000/llama.sock", Kind::unixSocket},
        {"relative unix socket", "unix:llama.sock", Kind::refused},
        {"remote host", "http://192.168.1.20:8080", Kind::refused},
        {"host name", "http://models.example.org:8080", Kind::refused},
        {"name ending like localhost", "http://localhost.example.org", Kind::refused},
        {"https", "https://127.0.0.1:8080", Kind::refused},
        {"credentials", "http://me:pw@127.0.0.1:8080", Kind::refused},
        {"garbage", "not a server", Kind::refused},
        {"empty", "", Kind::none},
        {"blank", "   ", Kind::none},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const fm::ModelEndpoint endpoint = fm::ModelEndpoint::parse(row.text);
        EXPECT_EQ(endpoint.kind, row.kind);
        if (row.kind == Kind::loopback) {
            EXPECT_EQ(endpoint.address.toString(), row.address);
            EXPECT_EQ(endpoint.port, row.port);
            EXPECT_EQ(endpoint.basePath, row.basePath);
        }
    }
    // What follows "unix:" is taken as the path itself, leading slash included; the table above
    // shows that a path without that slash is refused.
    EXPECT_EQ(fm::ModelEndpoint::parse("unix:/run/llama.sock").socketPath, "/run/llama.sock");
}

// ---- Sentences

TEST(OnDeviceModelTest, DescribesEveryKindOfError)
{
    using Kind = OnDeviceModel::Error::Kind;
    struct Case {
        const char *name;
        OnDeviceModel::Error error;
        QString sentence;
    };
    // For errors of kind other, the name shown is the last non-empty part of the domain between
    // dots: "FoundationModels.GenerationError" gives GenerationError, and "..QAbstractSocket.."
    // gives QAbstractSocket. An empty domain has no such part, so the space before the code
    // remains, as in "( 7)".
    const QList<Case> cases = {
        {"overflow", failure(Kind::exceededContextWindowSize),
         "There's too much text for the on-device model."},
        {"loading", failure(Kind::assetsUnavailable),
         "The on-device model is still getting ready on this computer."},
        {"rate limited", failure(Kind::rateLimited),
         "The on-device model is busy. Try again in a moment."},
        {"concurrent", failure(Kind::concurrentRequests),
         "The on-device model is busy. Try again in a moment."},
        {"domain without dots", failure(Kind::other, "HTTP", 4),
         "The on-device model couldn't find the events (HTTP 4)."},
        {"dotted domain", failure(Kind::other, "FoundationModels.GenerationError", 3),
         "The on-device model couldn't find the events (GenerationError 3)."},
        {"empty parts", failure(Kind::other, "..QAbstractSocket..", 0),
         "The on-device model couldn't find the events (QAbstractSocket 0)."},
        {"empty domain", failure(Kind::other, "", 7),
         "The on-device model couldn't find the events ( 7)."},
        {"negative code", failure(Kind::other, "NSURLErrorDomain", -1004),
         "The on-device model couldn't find the events (NSURLErrorDomain -1004)."},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OnDeviceModel::describe(row.error), row.sentence);
    }
}

TEST(EventFinderEngineTest, ShareWritesTheEngineOnce)
{
    // Declared before the defaults whose file lies in it, so the directory is removed after they
    // are gone.
    QTemporaryDir dir;
    ScopedStandardUserDefaults defaults(dir.filePath("defaults.ini"));
    const ScopedMainBundle bundle({}); // no access group: shared items live in the defaults

    EventFinder::Engine::share();
    // The change count after the first share is the yardstick: a second share must leave it as it
    // is, so sharing an engine that is already stored may not count as another write.
    const quint64 written = defaults.defaults().changeCount();
    EXPECT_GT(written, 0u);
    EXPECT_EQ(SharedPrefs::string("eventFinderEngine"), "apple");
    EventFinder::Engine::share();
    EXPECT_EQ(defaults.defaults().changeCount(), written);
}

// ---- Against the stub server

class ModelServerTest : public ::testing::Test {
protected:
    // The stub is built in the initializer list, so its endpoint exists by the time the body
    // configures the model with it. A derived fixture picks another transport through the
    // argument.
    explicit ModelServerTest(
        LoopbackModelServer::Transport transport = LoopbackModelServer::Transport::tcp)
        : m_server(transport)
    {
        use(m_server.endpoint());
    }
    // A destructor's body runs before the members are destroyed, so background work that may still
    // talk to the stub ends while m_server exists.
    ~ModelServerTest() override { fm::SystemLanguageModel::waitForBackgroundWork(); }

    // Switches the model to another endpoint. Waiting first keeps a check begun under the old
    // settings from running across the change. Without a model name, requests name the first model
    // the server lists.
    static void use(const QString &endpoint, const std::optional<QString> &model = {})
    {
        fm::SystemLanguageModel::waitForBackgroundWork();
        fm::SystemLanguageModel::configure({endpoint, model});
    }

    // Runs a search on a worker thread, as the finder does.
    static OnDeviceModel::Result search(const QString &text, std::stop_token stop = {})
    {
        // The worker writes to this local by reference; join() makes the write complete and
        // visible before the value is returned.
        OnDeviceModel::Result result;
        std::thread worker([&] { result = OnDeviceModel::events(text, instructions(), stop); });
        worker.join();
        return result;
    }

    // The date-time has no explicit zone, so it is local to the machine, and the day it falls on
    // in New York can differ between machines. Tests should compare with this function's result,
    // not with a fixed text.
    static QString instructions()
    {
        return EventPrompt::instructions(QDateTime(QDate(2026, 12, 17), QTime(9, 0)),
                                         QTimeZone("America/New_York"));
    }

    // GoogleTest builds a new fixture for each test, so every test starts with an empty reply
    // queue and request log.
    LoopbackModelServer m_server;
};

TEST_F(ModelServerTest, ReadsTheModelsAnswerIntoDrafts)
{
    using Framing = LoopbackModelServer::Reply::Framing;
    // The three ways to mark the end of a reply body (a length, chunks, or closing the connection)
    // must lead to the same drafts.
    for (const Framing framing : {Framing::contentLength, Framing::chunked, Framing::untilClose}) {
        SCOPED_TRACE(static_cast<int>(framing));
        // The first event carries a property the schema doesn't have. Reading ignores it, although
        // the schema sent to the server forbids additional properties.
        LoopbackModelServer::Reply reply = LoopbackModelServer::chatReply(
            eventList({event("Fall Festival", R"(,"extra":1)"), event("Dentist")}));
        reply.framing = framing;
        m_server.enqueue(kChat, reply);

        const OnDeviceModel::Result result = search("Fall Festival on Sunday at 6pm");
        ASSERT_FALSE(result.error);
        ASSERT_EQ(result.drafts.size(), 2);
        // Empty strings become absent values, here the end date, end time, zone and notes. The
        // location holds one space and stays as it is, since reading doesn't trim.
        const EventDraft expected{"Fall Festival", "2026-12-20", "18:00", std::nullopt,
                                  std::nullopt,    std::nullopt, " ",     std::nullopt};
        EXPECT_EQ(result.drafts[0], expected);
        EXPECT_EQ(result.drafts[1].title, "Dentist");
    }
}

TEST_F(ModelServerTest, RefusesAnswersThatDoNotFollowTheSchema)
{
    struct Case {
        const char *name;
        QByteArray content;
        qint64 code;
    };
    // Renaming the key leaves the event without "notes". An absent property is an error, unlike an
    // empty one, which is read as no value.
    QByteArray missing = event("A");
    missing.replace(R"("notes":"")", R"("note":"")");
    QByteArray number = event("A");
    number.replace(R"("startTime":"18:00")", R"("startTime":1800)");
    // Code 3 means that no event list could be read from the content; code 4 means that the list
    // was there but an entry in it didn't fit.
    const QList<Case> cases = {
        {"missing property", eventList({event("Fine"), missing}), 4},
        {"property not text", eventList({number}), 4},
        {"event not an object", eventList({"\"A\""}), 4},
        {"no event list", R"({"items":[]})", 3},
        {"not JSON", "Sure! Here are the events:", 3},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        m_server.enqueue(kChat, LoopbackModelServer::chatReply(row.content));
        const OnDeviceModel::Result result = search("text");
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error, (OnDeviceModel::Error{OnDeviceModel::Error::Kind::other,
                                                       "GenerationError", row.code}));
        // One bad entry rejects the whole answer: in the first row the valid event "Fine" isn't
        // kept either.
        EXPECT_TRUE(result.drafts.isEmpty());
    }
    // A well-formed reply with no choices has no content to read at all, and has a code of its
    // own, 1.
    m_server.enqueue(kChat, {200, R"({"choices":[]})"});
    EXPECT_EQ(OnDeviceModel::describe(*search("text").error),
              "The on-device model couldn't find the events (GenerationError 1).");
}

TEST_F(ModelServerTest, KeepsTwelveEvents)
{
    QList<QByteArray> events;
    // One more than the schema's maxItems of 12. The limit has to hold on reading too, because a
    // server may answer with more than the schema allows; the first twelve are kept in order and
    // "Session 13" is dropped.
    for (int i = 1; i <= 13; ++i)
        events.append(event("Session " + QByteArray::number(i)));
    m_server.enqueue(kChat, LoopbackModelServer::chatReply(eventList(events)));

    const OnDeviceModel::Result result = search("schedule");
    ASSERT_EQ(result.drafts.size(), 12);
    EXPECT_EQ(result.drafts.last().title, "Session 12");
}

TEST_F(ModelServerTest, HalvesTheTextOnEachContextOverflowThenGivesUp)
{
    // One overflow reply for each expected attempt: the first request and three retries.
    for (int i = 0; i < 4; ++i) {
        m_server.enqueue(kChat, LoopbackModelServer::errorReply(
                                    400, "exceed_context_size_error",
                                    "the request (9000 tokens) exceeds the available context "
                                    "size (4096 tokens)"));
    }
    const QString text = QString(12000, u'x');
    const OnDeviceModel::Result result = search(text);

    const QList<LoopbackModelServer::Request> sent = m_server.requests(kChat);
    ASSERT_EQ(sent.size(), 4);
    // The text of 12000 characters is first cut to 5000, then halved after each overflow: 2500,
    // 1250, 625. When the request with 625 overflows as well, the search gives up and reports the
    // overflow.
    const QList<qsizetype> lengths = {5000, 2500, 1250, 625};
    // Message 0 holds the instructions, message 1 the text. Each attempt sends the start of the
    // original text, so halving drops the end.
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QJsonArray messages = sent[i].json().value("messages").toArray();
        EXPECT_EQ(messages.at(1).toObject().value("content").toString(),
                  "Text from the image:\n\n" + text.left(lengths[i]));
    }
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, OnDeviceModel::Error::Kind::exceededContextWindowSize);
    EXPECT_EQ(OnDeviceModel::describe(*result.error),
              "There's too much text for the on-device model.");
}

TEST_F(ModelServerTest, AnOverflowInTheOlderWordingAlsoRetriesThenTheAnswerCounts)
{
    // The error type here is the general one for bad requests, so the overflow has to be
    // recognized by the message. The same type with the message "no" is a plain HTTP 400 in
    // MapsServerRefusals and isn't retried.
    m_server.enqueue(kChat, LoopbackModelServer::errorReply(
                                400, "invalid_request_error",
                                "the request exceeds the available context size, try increasing "
                                "it"));
    m_server.enqueue(kChat, LoopbackModelServer::chatReply(eventList({event("Concert")})));

    const OnDeviceModel::Result result = search(QString(6000, u'y'));
    // The first request overflowed and the second was answered. The earlier overflow leaves no
    // trace in the result once a retry succeeds.
    EXPECT_EQ(m_server.requests(kChat).size(), 2);
    ASSERT_EQ(result.drafts.size(), 1);
    EXPECT_EQ(result.drafts[0].title, "Concert");
}

TEST_F(ModelServerTest, MapsServerRefusals)
{
    using Kind = OnDeviceModel::Error::Kind;
    struct Case {
        const char *name;
        LoopbackModelServer::Reply reply;
        OnDeviceModel::Error error;
    };
    // One byte more than 1 MiB, all spaces. It goes out in chunks, so no length header announces
    // the size and the reader has to notice it while the body arrives.
    LoopbackModelServer::Reply huge{200, QByteArray(1024 * 1024 + 1, ' ')};
    huge.framing = LoopbackModelServer::Reply::Framing::chunked;
    // A chunk whose size, added to the body's, passes the largest size there is.
    LoopbackModelServer::Reply endlessChunk{200,
                                            "10\r\n{\"choices\": [   \r\n7fffffffffffffff\r\n"};
    // The body above already contains its own chunk size lines. The first chunk is hexadecimal 10,
    // 16 bytes, and the next claims 7fffffffffffffff, which is 2^63 - 1. Adding the 16 bytes
    // already read would overflow a signed 64-bit size, so the reader has to refuse it without
    // relying on that sum.
    endlessChunk.framing = LoopbackModelServer::Reply::Framing::chunkedAsGiven;
    // Only 503 and 429 get a kind of their own here. Other HTTP failures keep the status as the
    // code under the domain "HTTP", while an oversized body has code 2 under "GenerationError",
    // even though its status is 200.
    const QList<Case> cases = {
        {"loading", LoopbackModelServer::errorReply(503, "unavailable_error", "Loading model"),
         failure(Kind::assetsUnavailable)},
        {"rate limited", {429, "{}"}, failure(Kind::rateLimited)},
        {"other bad request", LoopbackModelServer::errorReply(400, "invalid_request_error", "no"),
         failure(Kind::other, "HTTP", 400)},
        {"server error", {500, "oops"}, failure(Kind::other, "HTTP", 500)},
        {"reply over the cap", huge, failure(Kind::other, "GenerationError", 2)},
        {"a chunk past the largest size", endlessChunk, failure(Kind::other, "GenerationError", 2)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The stub's log grows across the rows, so each row counts from where the last one ended.
        const qsizetype before = m_server.requests(kChat).size();
        m_server.enqueue(kChat, row.reply);
        const OnDeviceModel::Result result = search("text");
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error, row.error);
        EXPECT_EQ(m_server.requests(kChat).size(), before + 1); // no retry
    }
    EXPECT_EQ(OnDeviceModel::describe(failure(Kind::assetsUnavailable)),
              "The on-device model is still getting ready on this computer.");
}

TEST_F(ModelServerTest, AStopAbortsARequestThatNeverEnds)
{
    LoopbackModelServer::Reply endless;
    endless.neverFinish = true;
    m_server.enqueue(kChat, endless);

    std::stop_source stop;
    OnDeviceModel::Result result;
    // Doesn't use search(), which joins its worker before it returns and would leave no moment to
    // request the stop.
    std::thread worker(
        [&] { result = OnDeviceModel::events("text", instructions(), stop.get_token()); });
    // The request is on its way (the server holds it open) before the stop comes.
    while (m_server.requests(kChat).isEmpty())
        std::this_thread::sleep_for(5ms);
    stop.request_stop();
    worker.join();

    // Being stopped is an outcome of its own: neither an error to describe nor an answer that
    // happens to hold no events.
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.drafts.isEmpty());
    EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s)); // the connection was dropped
}

TEST_F(ModelServerTest, SendsInstructionsSchemaAndTheTextCutAtWholeCharacters)
{
    m_server.enqueue(kChat, LoopbackModelServer::chatReply(eventList({})));
    // Each character is several code points: a letter with a combining accent, and a family
    // emoji joined by zero-width joiners.
    const QString accented = QStringLiteral("e\u0301");
    // Three emoji of two UTF-16 units each and two joiners: 8 units that count as one character.
    // With the accented letter's 2 units, each round of the loop adds 2 characters but 10 units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The single x shifts the pairs by one, so the cut at 5000 characters falls between an
    // accented letter and the family emoji after it. The full text has 1 + 2 * 2600 = 5201
    // characters, enough to be cut.
    QString text = QStringLiteral("x");
    for (int i = 0; i < 2600; ++i)
        text += accented + family;

    const OnDeviceModel::Result result = search(text);
    ASSERT_FALSE(result.error);
    // A list without events is a success with no drafts.
    EXPECT_TRUE(result.drafts.isEmpty());

    const QList<LoopbackModelServer::Request> sent = m_server.requests(kChat);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].headers.value("content-type"), "application/json");
    const QJsonObject body = sent[0].json();
    EXPECT_EQ(body.value("model").toString(), "stub-model"); // the server's first model
    // The default arguments here and in the next check are values that would fail, so a missing
    // "temperature" or "stream" can't pass as 0 or false.
    EXPECT_EQ(body.value("temperature").toDouble(-1), 0.0);
    EXPECT_EQ(body.value("stream").toBool(true), false);
    EXPECT_EQ(body.value("max_tokens").toInt(), 4096);
    EXPECT_TRUE(body.value("seed").isDouble());

    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    // The schema goes out twice: as text at the end of the system message, and as the response
    // format checked further down.
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
              instructions() + "\n\nAnswer with JSON that follows this schema:\n"
                  + QString::fromUtf8(OnDeviceModel::schema()));
    EXPECT_EQ(messages[1].toObject().value("role").toString(), "user");
    QString expectedText = QStringLiteral("x"); // 1 + 2 * 2499 + 1 = 5000 characters
    for (int i = 0; i < 2499; ++i)
        expectedText += accented + family;
    // The expected text measures 1 + 2499 * 10 + 2 = 24993 UTF-16 units, far beyond 5000, which
    // shows that the limit counts whole characters and not units.
    EXPECT_EQ(messages[1].toObject().value("content").toString(),
              "Text from the image:\n\n" + expectedText + accented);

    const QJsonObject format = body.value("response_format").toObject();
    EXPECT_EQ(format.value("type").toString(), "json_schema");
    EXPECT_EQ(format.value("json_schema").toObject().value("name").toString(), "OnDeviceEventList");
    EXPECT_TRUE(format.value("json_schema").toObject().value("strict").toBool());

    // Order matters to the model, so the request is checked as written.
    const QByteArray raw = sent[0].body;
    // QJsonObject sorts its keys, so a comparison of parsed objects would miss a change in
    // property order. The bytes of the body keep the order in which they were written.
    const QByteArray written = OnDeviceModel::schema();
    EXPECT_TRUE(raw.contains(R"("schema":)" + written));
    // The raw strings keep both backslashes of \\d as they stand in the JSON text; a JSON parser
    // then reads the pattern as \d. Any edit to a description, the order or the limit of 12 has to
    // be made here as well.
    EXPECT_EQ(written,
              R"({"type":"object","properties":{"events":{"type":"array","description":)"
              R"("The events in the text, in order. Empty if there are none.","maxItems":12,)"
              R"("items":{"type":"object","properties":{)"
              R"("title":{"type":"string","description":"Short title, like 'Fall Festival' or )"
              R"('Dentist', in normal capitalization"},)"
              R"("startDate":{"type":"string","description":"Start date as yyyy-MM-dd",)"
              R"("pattern":"^\\d{4}-\\d{2}-\\d{2}$"},)"
              R"("startTime":{"type":"string","description":"Start time as HH:mm, 24-hour, or )"
              R"(empty for an all-day event"},)"
              R"("endDate":{"type":"string","description":"End date as yyyy-MM-dd if it ends on )"
              R"(a later day, else empty"},)"
              R"("endTime":{"type":"string","description":"End time as HH:mm, 24-hour, or empty )"
              R"(if none is given"},)"
              R"("timeZone":{"type":"string","description":"IANA identifier of the zone the )"
              R"(text gives the times in (America/New_York for ET), else empty"},)"
              R"("location":{"type":"string","description":"Venue, address or video call link, )"
              R"(or empty"},)"
              R"("notes":{"type":"string","description":"Other useful details in a few words, )"
              R"(or empty"}},)"
              R"("required":["title","startDate","startTime","endDate","endTime","timeZone",)"
              R"("location","notes"],"additionalProperties":false}}},)"
              R"("required":["events"],"additionalProperties":false})");
}

TEST_F(ModelServerTest, NamesTheConfiguredModel)
{
    use(m_server.endpoint(), QStringLiteral("llama3.2:3b"));
    m_server.enqueue(kChat, LoopbackModelServer::chatReply(eventList({})));
    ASSERT_FALSE(search("text").error);
    // value(0) gives a default request when the log is empty, so a missing request fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(m_server.requests(kChat).value(0).json().value("model").toString(), "llama3.2:3b");
    // With a name configured there is no need to ask the server which models it has.
    EXPECT_TRUE(m_server.requests("/v1/models").isEmpty());
}

TEST_F(ModelServerTest, StatusFollowsTheServer)
{
    using Availability = AppleIntelligence::Status::Availability;
    // checkedStatus() asks the server on each call, which is why the changed replies below show up
    // at once, with no wait in between.
    EXPECT_EQ(AppleIntelligence::checkedStatus(),
              (AppleIntelligence::Status{Availability::available, {}}));

    m_server.setStandingReply(
        "/health", LoopbackModelServer::errorReply(503, "unavailable_error", "Loading model"));
    EXPECT_EQ(AppleIntelligence::checkedStatus(),
              (AppleIntelligence::Status{
                  Availability::gettingReady,
                  "The on-device model is still getting ready on this computer."}));

    m_server.setStandingReply("/health", {404, "{}"}); // a server without /health
    // A 404 from /health doesn't count against the server; the list of models decides instead. An
    // empty list means unavailable, and the same 404 with models listed, further down, means
    // available.
    m_server.setStandingReply("/v1/models", LoopbackModelServer::modelsReply({}));
    EXPECT_EQ(
        AppleIntelligence::checkedStatus(),
        (AppleIntelligence::Status{Availability::unavailable,
                                   "The model server on this computer has no model loaded."}));

    m_server.setStandingReply("/v1/models", LoopbackModelServer::modelsReply({"a", "b"}));
    EXPECT_TRUE(AppleIntelligence::checkedStatus().isAvailable());
}

TEST_F(ModelServerTest, StatusAnswersAtOnceAndChecksInTheBackground)
{
    // A new address: nothing is known yet, so the first answer is "not checked" and a check starts.
    const AppleIntelligence::Status first = AppleIntelligence::status();
    EXPECT_EQ(first.availability, AppleIntelligence::Status::Availability::unavailable);
    EXPECT_EQ(first.message, "The on-device model isn't available right now.");
    // Lets the check started by the first call finish, so that the next call answers with its
    // outcome.
    fm::SystemLanguageModel::waitForBackgroundWork();
    EXPECT_TRUE(AppleIntelligence::status().isAvailable());
    // Fresh for a while: no second check.
    const qsizetype checks = m_server.requests("/health").size();
    EXPECT_TRUE(AppleIntelligence::status().isAvailable());
    fm::SystemLanguageModel::waitForBackgroundWork();
    EXPECT_EQ(m_server.requests("/health").size(), checks);
}

TEST(ModelStatusTest, WithoutARunningServer)
{
    using Availability = AppleIntelligence::Status::Availability;
    // Port 0 lets the system pick a free port. Closing the listener after its number is read
    // leaves an address where a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused =
        QStringLiteral("http://127.0.0.1:") + QString::number(closed.serverPort());
    closed.close();

    struct Case {
        const char *name;
        QString endpoint;
        AppleIntelligence::Status status;
    };
    // An empty address and a remote one both count as turned off but differ in the message. When
    // an address on this computer doesn't answer, the reason stands in parentheses: a refused
    // connection, or the path of the missing socket.
    const QList<Case> cases = {
        {"turned off",
         "",
         {Availability::turnedOff, "The on-device model is turned off. To turn it on, set the "
                                   "address of a model server on this computer in Settings."}},
        {"remote",
         "http://10.0.0.2:8080",
         {Availability::turnedOff, "The on-device model's address isn't on this computer, so "
                                   "it's turned off. Nothing is sent anywhere."}},
        {"refused",
         refused,
         {Availability::notRunning,
          "The on-device model isn't running (connection refused). Start a model server on this "
          "computer, such as llama-server, and try again."}},
        {"no socket",
         "unix:/nonexistent/quillmere-test.sock",
         {Availability::notRunning,
          "The on-device model isn't running (no server at /nonexistent/quillmere-test.sock). "
          "Start a model server on this computer, such as llama-server, and try again."}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        fm::SystemLanguageModel::waitForBackgroundWork();
        fm::SystemLanguageModel::configure({row.endpoint, std::nullopt});
        // The order matters: the checked call settles the status, and status() then repeats it
        // without waiting. Asked first for a new address, status() could answer that nothing is
        // known yet.
        EXPECT_EQ(AppleIntelligence::checkedStatus(), row.status);
        EXPECT_EQ(AppleIntelligence::status(), row.status);
    }
    // Leaves no background work running into the next test.
    fm::SystemLanguageModel::waitForBackgroundWork();
}

TEST_F(ModelServerTest, PrewarmSendsTheInstructionsOnlyWhenAvailable)
{
    use(QString()); // turned off
    OnDeviceModel::prewarm();
    fm::SystemLanguageModel::waitForBackgroundWork();
    // Looks at the requests to any path, so even a health check would fail here.
    EXPECT_TRUE(m_server.requests().isEmpty());

    use(m_server.endpoint());
    // Makes sure that the server counts as available first, so a missing request below points to
    // prewarm() itself.
    ASSERT_TRUE(AppleIntelligence::checkedStatus().isAvailable());
    OnDeviceModel::prewarm();
    fm::SystemLanguageModel::waitForBackgroundWork();
    // Limited to the chat path, because the status check above sends requests of its own.
    const QList<LoopbackModelServer::Request> sent = m_server.requests(kChat);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent[0].json();
    // Prewarming wants the instructions processed, not an answer, so it allows a single token and
    // sends no user message.
    EXPECT_EQ(body.value("max_tokens").toInt(), 1);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    // Only the fixed opening is compared, since the instructions go on with the current day and
    // the user's zone.
    EXPECT_TRUE(messages[0].toObject().value("content").toString().startsWith(
        "You read text recognized from a photo"));
}

// Repeats the fixture over a Unix socket; the base class takes care of configuring and waiting.
class UnixSocketModelServerTest : public ModelServerTest {
protected:
    UnixSocketModelServerTest()
        : ModelServerTest(LoopbackModelServer::Transport::unixSocket)
    {}
};

TEST_F(UnixSocketModelServerTest, AnswersOverAUnixSocket)
{
    // The slash matters, as a relative socket path would be refused as an endpoint.
    ASSERT_TRUE(m_server.endpoint().startsWith("unix:/"));
    EXPECT_TRUE(AppleIntelligence::checkedStatus().isAvailable());
    m_server.enqueue(kChat, LoopbackModelServer::chatReply(eventList({event("Dentist")})));
    const OnDeviceModel::Result result = search("Dentist Tuesday");
    ASSERT_EQ(result.drafts.size(), 1);
    EXPECT_EQ(result.drafts[0].title, "Dentist");
    // A socket path has no host name, but HTTP/1.1 requires a Host header, so "localhost" is sent.
    EXPECT_EQ(m_server.requests(kChat).value(0).headers.value("host"), "localhost");
}

} // namespace
