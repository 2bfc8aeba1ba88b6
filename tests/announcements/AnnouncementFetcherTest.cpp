// The real fetcher against a small HTTP server on loopback, on the app's Qt main loop.
#include "announcements/AnnouncementFetcher.h"
#include "announcements/AnnouncementService.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "runtime/ManualScheduler.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/Wait.h"
#include "runtime/qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using log::Level;

namespace {

// Answers every request with one fixed response, or keeps it waiting.
class TinyHttpServer {
  public:
    // The one answer used for every request, read each time a request head completes, so a test
    // can change it between fetches. With status 204, no body and no Content-Type are sent
    // whatever `body` holds.
    struct Response {
        int status = 200;
        QByteArray body;
        bool silent = false;     // accept the connection and the request, then say nothing until send()
        bool lengthKnown = true; // false: no Content-Length, the body comes in chunks of 64 KiB
    };

    Response response;
    // Each head is stored without its closing blank line. Tests clear this before each fetch and
    // count it to show that a fetch made exactly one request.
    std::vector<QByteArray> requests; // each request's head, as received

    // Port 0 lets the system pick a free loopback port, which url() reads back. One newConnection
    // signal can stand for several connections, so the loop drains all of them.
    TinyHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    // The default path is the one the request-line checks below expect.
    std::string url(const char* path = "/announcements/production.json") const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    // Writes raw bytes to the connection that is being kept waiting.
    void send(const QByteArray& bytes) {
        // ASSERT_TRUE only returns from this function on failure. held_ is null until a silent
        // response has kept a socket, and becomes null again once that socket is deleted.
        ASSERT_TRUE(held_);
        held_->write(bytes);
        held_->flush();
    }

  private:
    // Each chunk is its size in hex, CRLF, the data and CRLF; a zero-size chunk ends the body. For
    // example, 262145 bytes become four chunks of 10000 (hex) and one chunk of size 1, then
    // "0\r\n\r\n".
    static QByteArray chunked(const QByteArray& body) {
        QByteArray out;
        for (qsizetype at = 0; at < body.size(); at += 65536) {
            QByteArray chunk = body.mid(at, 65536);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        return out + "0\r\n\r\n";
    }

    // The buffer is shared with the readyRead handler so that it lives as long as the connection.
    // Passing the socket as the context object ends the handler when the socket is deleted.
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Bytes are gathered until the blank line that ends the head. A GET request carries no
            // body, so nothing after the head is expected.
            qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            requests.push_back(buffer->left(end));
            buffer->clear();
            // A silent answer keeps the socket in held_ and writes nothing, so the time-out tests
            // decide through send() when, and whether, the fetcher hears anything.
            if (response.silent) {
                held_ = socket;
                return;
            }
            // The reason phrase is the same "Status" for every code, so only the number varies
            // between cases.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            QByteArray body = response.status == 204 ? QByteArray() : response.body;
            if (response.status != 204) {
                head += "Content-Type: application/json\r\n";
                // A known length is declared as the exact byte count of the body. Otherwise the
                // body is sent chunked, so the receiver cannot know its size in advance.
                if (response.lengthKnown) {
                    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                } else {
                    head += "Transfer-Encoding: chunked\r\n";
                    body = chunked(body);
                }
            }
            // Each connection serves one request. disconnectFromHost waits until the pending bytes
            // have been written before it closes the socket, so the whole answer is delivered.
            head += "Connection: close\r\n\r\n";
            socket->write(head + body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QPointer<QTcpSocket> held_;
};

// Level and text of one captured line. operator<< lets gtest print a readable line when a
// comparison of log vectors fails.
struct LogLine {
    Level level;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const LogLine& line) {
        return out << log::levelName(line.level) << ": " << line.text;
    }
};

// A valid notice padded with spaces to `size` bytes.
QByteArray noticeOfSize(qsizetype size) {
    // JSON allows whitespace after the value, so the padded body still decodes to the same notice.
    // Sizes given here are all larger than this base text.
    QByteArray body = R"({"id":"n1","message":"m","severity":"info"})";
    body += QByteArray(size - body.size(), ' ');
    return body;
}

// Keeps only the "Announcements" lines and drops their category, so lines from other parts of the
// app cannot disturb the comparisons.
std::vector<LogLine> announcementLogs(const log::CaptureSink& capture) {
    std::vector<LogLine> lines;
    for (const auto& line : capture.lines())
        if (line.category == "Announcements")
            lines.push_back({line.level, line.text});
    return lines;
}

// On the app's runtime: the threaded scheduler with the Qt event loop as its main executor.
class AnnouncementFetcherTest : public ::testing::Test {
  protected:
    // QCoreApplication keeps a reference to argc, so argc is declared first and lives as long as
    // the application object.
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    runtime::ThreadedScheduler scheduler;
    // Members are destroyed in reverse order, so the server, capture, network and executor all go
    // before the application object.
    runtime::QtMainExecutor main{scheduler, &app};
    QNetworkAccessManager network;
    log::ScopedCapture capture;
    TinyHttpServer server;

    AnnouncementFetcherTest() {
        // Installing the Qt executor as the scheduler's main executor means work sent to main runs
        // inside app.exec().
        scheduler.setMainExecutor(main);
        // Loopback must not go through a proxy the environment may name.
        network.setProxy(QNetworkProxy::NoProxy);
    }

    // Each URL passed in is expected to parse; the parsed value is unwrapped with value().
    AnnouncementFetcher fetcherFor(const std::string& url) {
        return AnnouncementFetcher(Url::parse(url).value(), network);
    }

    // Runs `task` on `executor` while the Qt event loop runs, until it ends.
    std::optional<Announcement> run(runtime::Executor& executor,
                                    runtime::Task<std::optional<Announcement>> task) {
        // An empty result cannot tell a fetch that returned nothing from one that never ended; the
        // return value of exec() makes that distinction.
        std::optional<Announcement> result;
        // The task and the result pointer are passed as coroutine parameters rather than captures.
        // Parameters are copied into the coroutine frame, while a lambda's captures would not
        // outlive the temporary lambda.
        spawn(executor,
              [](runtime::Task<std::optional<Announcement>> task,
                 std::optional<Announcement>* result) -> runtime::Task<void> {
                  *result = co_await std::move(task);
                  // quit is queued to the application object so it runs on the Qt loop even when
                  // the task ended on a background executor. exec() then returns 0.
                  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
              }(std::move(task), &result));
        // After 10 seconds of real time, exit(1) makes exec() return 1, which fails the
        // expectation below instead of leaving the test hanging.
        QTimer hang;
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hang.start(10000);
        EXPECT_EQ(app.exec(), 0) << "the fetch did not end";
        return result;
    }
    std::optional<Announcement> fetch(AnnouncementFetcher& fetcher) { return run(main, fetcher.fetch()); }

    std::vector<LogLine> logs() const { return announcementLogs(*capture); }
};

// The same fetcher serves every case in turn, and each case must cost exactly one request.
TEST_F(AnnouncementFetcherTest, MapsEveryAnswerOfTheServerAndAsksExactlyOnce) {
    const std::string url = server.url();
    const std::string nonOk = " from " + url + " — treating as no active announcement";
    // The decoded form of the first case's body: severity warning, minAppVersion "1.0", and the
    // remaining fields empty.
    const Announcement expected{"n1", "Maintenance tonight", Announcement::Severity::warning, "1.0", {}, {},
                                {}};
    struct Case {
        const char* name;
        TinyHttpServer::Response response;
        std::optional<Announcement> notice;
        std::vector<LogLine> logs;
    };
    // An empty 200 body means no notice and logs nothing. A body of two braces fails decoding
    // because "id" is missing. Severity is matched case-sensitively, so "Critical" is rejected.
    // 204, 404 and 500 are each logged at the default level as a non-200 response.
    const std::vector<Case> cases = {
        {"200 with a notice",
         {200, R"({"id":"n1","message":"Maintenance tonight","severity":"warning","minAppVersion":"1.0"})"},
         expected,
         {}},
        {"200 with an empty body", {200, ""}, std::nullopt, {}},
        {"200 with two braces",
         {200, "{}"},
         std::nullopt,
         {{Level::error, "Failed to decode announcement JSON: No value for required key \"id\""}}},
        {"200 with a capitalised severity",
         {200, R"({"id":"n1","message":"m","severity":"Critical"})"},
         std::nullopt,
         {{Level::error, "Failed to decode announcement JSON: Unknown severity \"Critical\""}}},
        {"204", {204, ""}, std::nullopt, {{Level::defaultLevel, "Non-200 response (204)" + nonOk}}},
        {"404 with a page",
         {404, "<h1>Not Found</h1>"},
         std::nullopt,
         {{Level::defaultLevel, "Non-200 response (404)" + nonOk}}},
        {"500", {500, "oops"}, std::nullopt, {{Level::defaultLevel, "Non-200 response (500)" + nonOk}}},
    };
    auto fetcher = fetcherFor(url);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The response is set and the requests and captured lines are cleared, so each case sees
        // only its own fetch.
        server.response = c.response;
        server.requests.clear();
        capture->clear();

        EXPECT_EQ(fetch(fetcher), c.notice);
        EXPECT_EQ(logs(), c.logs);
        // ASSERT rather than EXPECT, so that front() below is never read from an empty vector.
        ASSERT_EQ(server.requests.size(), 1u);
        QByteArray head = server.requests.front();
        EXPECT_TRUE(head.startsWith("GET /announcements/production.json HTTP/1.1\r\n")) << head.toStdString();
        // The head is lowercased before the search because HTTP header names are case-insensitive.
        EXPECT_TRUE(head.toLower().contains("\r\naccept: application/json")) << head.toStdString();
    }
}

// Qt reports many statuses (and a redirect it cannot follow) as errors of the transfer as well; each is
// still the server's answer and is logged as one.
TEST_F(AnnouncementFetcherTest, EveryStatusTheServerAnswersIsANon200Response) {
    const std::string url = server.url();
    auto fetcher = fetcherFor(url);
    // Covers 2xx codes other than 200 and 204, redirects, client and server errors, and the
    // unassigned 499 and 599.
    for (int status : {201, 202, 205, 206, 300, 301, 302, 303, 304, 307, 308, 400, 401, 402,
                       403, 404, 405, 406, 407, 408, 409, 410, 411, 413, 415, 418, 421, 422,
                       426, 429, 451, 499, 500, 501, 502, 503, 504, 505, 511, 599}) {
        SCOPED_TRACE(status);
        server.response = {status, "{}"}; // a redirect without a Location: nowhere to go
        capture->clear();

        EXPECT_EQ(fetch(fetcher), std::nullopt);
        EXPECT_EQ(logs(), (std::vector<LogLine>{{Level::defaultLevel,
                                                 "Non-200 response (" + std::to_string(status) + ") from " +
                                                     url + " — treating as no active announcement"}}));
    }
}

// The body is read as it arrives and given up at the first byte over the limit, whether the server
// declares its length or sends it in chunks; each refusal is one failed fetch.
TEST_F(AnnouncementFetcherTest, RefusesABodyOverTheLimitAndANoticeNestedTooDeep) {
    const std::string url = server.url();
    const std::vector<LogLine> tooLarge = {
        {Level::error, "Fetch failed for " + url + ": The response is larger than 262144 bytes."}};
    const Announcement notice{"n1", "m", Announcement::Severity::info, {}, {}, {}, {}};
    // Pins the limit, so the 262144 in the expected message stays in step with the constant.
    ASSERT_EQ(AnnouncementFetcher::bodyLimit, 262144);
    // The object is level 1, so 64 nested arrays put the innermost one at level 65, one past the
    // 64 levels the message names.
    QByteArray tooDeep = R"({"id":"n1","message":"m","severity":"info","extra":)" + QByteArray(64, '[') +
                         QByteArray(64, ']') + "}";
    struct Case {
        const char* name;
        TinyHttpServer::Response response;
        std::optional<Announcement> notice;
        std::vector<LogLine> logs;
    };
    // Bodies of exactly the limit decode, whether declared or chunked; one byte more fails either
    // way. Five million brackets fail on size before any parsing. A 1 MB page under 404 is
    // reported as too large rather than as a non-200 response.
    const std::vector<Case> cases = {
        {"the limit exactly, length declared",
         {200, noticeOfSize(AnnouncementFetcher::bodyLimit)},
         notice,
         {}},
        {"the limit exactly, in chunks",
         {200, noticeOfSize(AnnouncementFetcher::bodyLimit), false, false},
         notice,
         {}},
        {"one byte over, length declared",
         {200, noticeOfSize(AnnouncementFetcher::bodyLimit + 1)},
         {},
         tooLarge},
        {"one byte over, in chunks",
         {200, noticeOfSize(AnnouncementFetcher::bodyLimit + 1), false, false},
         {},
         tooLarge},
        {"five million open brackets", {200, QByteArray(5000000, '['), false, false}, {}, tooLarge},
        {"a page over the limit with another status", {404, QByteArray(1000000, 'x')}, {}, tooLarge},
        {"a notice with a value nested one level too deep",
         {200, tooDeep},
         {},
         {{Level::error, "Failed to decode announcement JSON: The data is not valid JSON: nested more than "
                         "64 levels deep"}}},
    };
    auto fetcher = fetcherFor(url);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.response = c.response;
        server.requests.clear();
        capture->clear();

        EXPECT_EQ(fetch(fetcher), c.notice);
        EXPECT_EQ(logs(), c.logs);
        // EXPECT is enough here, since the requests are only counted and never read.
        EXPECT_EQ(server.requests.size(), 1u);
    }
}

TEST_F(AnnouncementFetcherTest, LogsARefusedConnectionAsAFailedFetch) {
    // Listening and then closing frees a port that nothing is listening on, so the connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    std::string url =
        "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/announcements/production.json";
    closed.close();
    auto fetcher = fetcherFor(url);

    EXPECT_EQ(fetch(fetcher), std::nullopt);
    EXPECT_EQ(logs(),
              (std::vector<LogLine>{{Level::error, "Fetch failed for " + url + ": Connection refused"}}));
}

TEST_F(AnnouncementFetcherTest, CountsAResponseThatIsNotHttpAsStatusMinusOne) {
    // A data URL yields an answer with no HTTP status at all, which the fetcher reports as -1.
    const std::string url = "data:application/json,%7B%7D";
    auto fetcher = fetcherFor(url);

    EXPECT_EQ(fetch(fetcher), std::nullopt);
    EXPECT_EQ(logs(),
              (std::vector<LogLine>{{Level::defaultLevel, "Non-200 response (-1) from " + url +
                                                              " — treating as no active announcement"}}));
}

TEST_F(AnnouncementFetcherTest, ACallerOnAnotherExecutorGetsTheNoticeBack) {
    server.response = {200, R"({"id":"n1","message":"m","severity":"info"})"};
    auto fetcher = fetcherFor(server.url());
    bool resumedOffMain = false;
    // The fetcher and the main thread are passed as parameters so they live in the coroutine
    // frame. After the co_await, the check records whether the caller continued on a thread other
    // than the test's Qt thread.
    auto caller = [](AnnouncementFetcher* fetcher, QThread* mainThread,
                     bool* offMain) -> runtime::Task<std::optional<Announcement>> {
        auto notice = co_await fetcher->fetch();
        *offMain = QThread::currentThread() != mainThread;
        co_return notice;
    };
    // The caller runs on a background utility executor, while run() still drives the Qt loop until
    // the posted quit arrives.
    auto result = run(scheduler.backgroundExecutor(runtime::Priority::utility),
                      caller(&fetcher, QThread::currentThread(), &resumedOffMain));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->id, "n1");
    EXPECT_TRUE(resumedOffMain);
    EXPECT_EQ(server.requests.size(), 1u);
}

// The time-out on the manual clock: the network runs on the Qt event loop, the fetch on the manual
// scheduler's main executor, both on the test thread.
class AnnouncementFetcherTimeout : public ::testing::Test {
  protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    runtime::ManualScheduler scheduler;
    // Taken at construction, before anything is scheduled; every deadline below is written
    // relative to it.
    runtime::Instant start = scheduler.now();
    QNetworkAccessManager network;
    log::ScopedCapture capture;
    TinyHttpServer server;
    // Declared after server and network because it is built from both, and members are initialised
    // in declaration order.
    AnnouncementFetcher fetcher{Url::parse(server.url()).value(), network}; // the production time-out
    // The outer optional is set once the fetch has ended; an inner nullopt means the fetch gave no
    // notice.
    std::optional<std::optional<Announcement>> result;                      // set once the fetch has ended

    AnnouncementFetcherTimeout() {
        network.setProxy(QNetworkProxy::NoProxy);
        // A silent server receives the request and answers nothing until the test calls send().
        server.response.silent = true;
    }

    // Spawning only queues the task on the manual main executor; runUntilIdle starts it. The
    // request itself then travels only while Qt events are processed.
    void startFetch() {
        spawn(scheduler.mainExecutor(),
              [](AnnouncementFetcher* fetcher, std::optional<std::optional<Announcement>>* out)
                  -> runtime::Task<void> { *out = co_await fetcher->fetch(); }(&fetcher, &result));
        scheduler.runUntilIdle();
    }

    // Lets loopback I/O and the jobs due now run until `done` holds; virtual time stands still.
    bool settle(const std::function<bool()>& done) {
        // Five seconds of real time bound the loop; on expiry it returns false, so ASSERT_TRUE
        // fails instead of spinning forever.
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            if (guard.hasExpired(5000))
                return false;
            // Up to 10 ms of Qt events deliver socket I/O, then runUntilIdle runs the jobs due at
            // the current virtual time. Neither step moves virtual time.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            scheduler.runUntilIdle();
        }
        return true;
    }

    std::vector<LogLine> timedOut() const {
        return {{Level::error, "Fetch failed for " + server.url() + ": The request timed out."}};
    }
    std::vector<LogLine> logs() const { return announcementLogs(*capture); }
};

// Once the request has arrived, the only job due is the silence deadline at start + 8s. At 8s
// minus 1ms nothing has ended; the last millisecond makes the fetch fail.
TEST_F(AnnouncementFetcherTimeout, GivesUpEightSecondsAfterTheRequestWhenTheServerSaysNothing) {
    startFetch();
    ASSERT_TRUE(settle([&] { return server.requests.size() == 1; }));
    // No virtual time has passed yet, because settle never advances the clock.
    EXPECT_EQ(scheduler.nextDue(), start + 8s);

    scheduler.advance(8s - 1ms);
    QCoreApplication::processEvents();
    scheduler.runUntilIdle();
    EXPECT_FALSE(result.has_value());

    scheduler.advance(1ms);
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(logs(), timedOut());
    EXPECT_EQ(server.requests.size(), 1u);
}

// The head arrives at 5s, moving the deadline to 13s; part of the body arrives at 10s, moving it
// to 18s. Eight seconds without data after that ends the fetch.
TEST_F(AnnouncementFetcherTimeout, EachArrivalOfDataStartsTheEightSecondsAgain) {
    startFetch();
    ASSERT_TRUE(settle([&] { return server.requests.size() == 1; }));
    scheduler.advance(5s);
    server.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n");
    ASSERT_TRUE(settle([&] { return scheduler.nextDue() == start + 13s; }));
    scheduler.advance(5s);
    server.send(R"({"id":"n1",)");
    ASSERT_TRUE(settle([&] { return scheduler.nextDue() == start + 18s; }));

    scheduler.advance(8s - 1ms);
    QCoreApplication::processEvents();
    scheduler.runUntilIdle();
    EXPECT_FALSE(result.has_value());

    scheduler.advance(1ms);
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt); // half a body is a failed transfer, not a document to decode
    EXPECT_EQ(logs(), timedOut());
}

// However steadily a slow body keeps coming, the fetch ends at the time limit.
TEST_F(AnnouncementFetcherTimeout, GivesUpThirtySecondsAfterTheRequestHoweverSteadilyDataComes) {
    startFetch();
    ASSERT_TRUE(settle([&] { return server.requests.size() == 1; }));
    EXPECT_EQ(AnnouncementFetcher::timeLimit, 30s);
    scheduler.advance(5s);
    server.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n");
    ASSERT_TRUE(settle([&] { return scheduler.nextDue() == start + 13s; }));
    // A byte every five seconds: each one starts the eight seconds of silence again.
    for (auto at : {10s, 15s, 20s, 25s}) {
        scheduler.advance(5s);
        server.send(" ");
        // For example, at = 25s gives min(33s, 30s) = 30s, because the silence deadline never
        // passes the time limit.
        auto rearmed = std::min(start + at + 8s, start + 30s);
        ASSERT_TRUE(settle([&] { return scheduler.nextDue() == rearmed; })) << at.count();
    }

    scheduler.advance(5s - 1ms);
    QCoreApplication::processEvents();
    scheduler.runUntilIdle();
    EXPECT_FALSE(result.has_value());

    scheduler.advance(1ms);
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(logs(),
              (std::vector<LogLine>{{Level::error, "Fetch failed for " + server.url() +
                                                       ": The request took longer than 30 seconds."}}));
    EXPECT_EQ(server.requests.size(), 1u);
}

// A head that declares more than the limit ends the fetch at once, without waiting for the body.
TEST_F(AnnouncementFetcherTimeout, RefusesADeclaredLengthOverTheLimitBeforeAnyOfTheBody) {
    startFetch();
    ASSERT_TRUE(settle([&] { return server.requests.size() == 1; }));
    // A declared length of 1073741824 bytes is refused from the head alone. scheduler.now() still
    // equal to start shows that no virtual time, and so no wait, was involved.
    server.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n");

    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(scheduler.now(), start);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(logs(),
              (std::vector<LogLine>{{Level::error, "Fetch failed for " + server.url() +
                                                       ": The response is larger than 262144 bytes."}}));
}

// The feed's whole road on the manual clock: the loopback server, the real fetcher and the service's
// poll loop.
class AnnouncementFeedPolling : public AnnouncementFetcherTimeout {
  protected:
    platform::InMemoryUserDefaults defaults;
    platform::StaticBundle bundle{{{"CFBundleShortVersionString", "1.5"}}};
    // The service has its own fetcher on the same manual scheduler and the same loopback server;
    // the bundle reports app version 1.5.
    AnnouncementService service{
        scheduler, std::make_shared<AnnouncementFetcher>(Url::parse(server.url()).value(), network), defaults,
        bundle};

    // The base fixture made the server silent; polling needs real answers, so this constructor
    // undoes that.
    AnnouncementFeedPolling() { server.response.silent = false; }

    // A refresh counts as done once the nth request has reached the server and the service no
    // longer reports refreshing.
    bool refreshed(std::size_t requests) {
        return settle([&] { return server.requests.size() == requests && !service.isRefreshing(); });
    }
};

TEST_F(AnnouncementFeedPolling, ANumberBeyondDoublesAnywhereShowsNothingAndPollingGoesOn) {
    const QByteArray notice = R"({"id":"n1","message":"Update now","severity":"critical")";
    // 1e400 is beyond the range of a double, so the whole document fails to decode even though the
    // notice's own fields are valid.
    server.response.body = notice + R"(,"extra":1e400})";
    service.startPolling(3600s);

    ASSERT_TRUE(refreshed(1)) << "the first refresh never ended";
    EXPECT_FALSE(service.visible());
    auto lines = logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::error);
    // rfind from position 0 acts as a prefix check, so the byte offset at the end of the message
    // is not pinned.
    EXPECT_EQ(
        lines[0].text.rfind("Failed to decode announcement JSON: The data is not valid JSON: number out "
                            "of range at byte ",
                            0),
        0u)
        << lines[0].text;
    EXPECT_FALSE(service.pollTask().done());

    server.response.body = notice + "}";
    // The first refresh ended without any virtual time passing, so the next poll falls due at
    // exactly start + 3600s.
    scheduler.advance(3600s - 1ms);
    QCoreApplication::processEvents();
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests.size(), 1u);
    scheduler.advance(1ms);
    ASSERT_TRUE(refreshed(2)) << "the next refresh never ended";
    ASSERT_TRUE(service.visible());
    EXPECT_EQ(service.visible()->id, "n1");
}

// A refused answer is one failed refresh: nothing is shown, and the next poll comes at its time.
TEST_F(AnnouncementFeedPolling, AnAnswerOverTheLimitShowsNothingAndPollingGoesOn) {
    // Sent chunked, so the overflow is found while the body is being read rather than from a
    // declared length.
    server.response.body = noticeOfSize(AnnouncementFetcher::bodyLimit + 1);
    server.response.lengthKnown = false;
    service.startPolling(3600s);

    ASSERT_TRUE(refreshed(1)) << "the first refresh never ended";
    EXPECT_FALSE(service.visible());
    EXPECT_EQ(logs(),
              (std::vector<LogLine>{{Level::error, "Fetch failed for " + server.url() +
                                                       ": The response is larger than 262144 bytes."}}));
    EXPECT_FALSE(service.pollTask().done());

    // A 100-byte notice fits, so the next poll shows it.
    server.response.body = noticeOfSize(100);
    scheduler.advance(3600s);
    ASSERT_TRUE(refreshed(2)) << "the next refresh never ended";
    ASSERT_TRUE(service.visible());
    EXPECT_EQ(service.visible()->id, "n1");
}

} // namespace
