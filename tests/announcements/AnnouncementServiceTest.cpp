// The service's rules on the manual scheduler, with a fake feed whose answers take virtual time.
#include "announcements/AnnouncementService.h"
#include "announcements/InternetDateTime.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "runtime/ManualScheduler.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"
#include "support/RuntimeTesting.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runNow;
using runtime::Duration;
using Severity = Announcement::Severity;

namespace {

// Wall time that the manual scheduler starts at, so expiresAt values written relative to it
// compare against the virtual clock.
const runtime::WallTime kStart = parseInternetDateTime("2025-06-01T12:00:00Z").value();

// Only the id and severity vary; the message is fixed and every optional field is left empty.
Announcement notice(std::string id, Severity severity = Severity::info) {
    return Announcement{std::move(id), "Maintenance tonight", severity, {}, {}, {}, {}};
}

// A feed that answers with whatever `feed` holds when the answer is due, `latency` after the request,
// whether or not the asking task has been cancelled in the meantime (like a network request).
class FakeFetcher final : public AnnouncementFetching {
  public:
    // The start time is captured so that recorded request times read as offsets from the beginning
    // of the test.
    explicit FakeFetcher(runtime::ManualScheduler& scheduler)
        : scheduler_(scheduler), start_(scheduler.now()) {}

    std::optional<Announcement> feed;
    Duration latency{0};
    std::optional<std::string> failure; // when set, the fetch breaks its promise and throws this
    std::vector<Duration> requests;     // when each fetch began, from the start of the test
    std::vector<std::string> executors; // where each fetch ran

    // The time and executor are recorded before any waiting, so a fetch counts as requested even
    // if it later throws or answers late.
    runtime::Task<std::optional<Announcement>> fetch() override {
        requests.push_back(scheduler_.now() - start_);
        executors.push_back(runtime::currentExecutor().name());
        // With latency, the fetch suspends and its resumption is scheduled on the main executor at
        // now + latency, so the answer comes only when the scheduler is advanced that far. feed is
        // read after the wait, so changing it during the latency changes the answer.
        if (latency > 0s) {
            auto answerLater = [this](runtime::Resumer<> resumer) {
                scheduler_.clock().scheduleAt(scheduler_.now() + latency, scheduler_.mainExecutor(),
                                              [resumer] { resumer.resume(); });
            };
            co_await runtime::withResumer(std::move(answerLater));
        }
        if (failure)
            throw std::runtime_error(*failure);
        co_return feed;
    }

  private:
    runtime::ManualScheduler& scheduler_;
    runtime::Instant start_;
};

// One service with its fake feed, defaults and bundle, and counts of its change notifications.
struct Harness {
    // Starting the virtual clock at kStart makes "now" the same instant the notices' expiry times
    // are measured from.
    runtime::ManualScheduler scheduler{kStart};
    runtime::Instant start = scheduler.now();
    // The service shares this fetcher, while the test keeps its own handle to set feed, latency
    // and failure.
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>(scheduler);
    platform::InMemoryUserDefaults defaults;
    platform::StaticBundle bundle{{{"CFBundleShortVersionString", "1.5"}}};
    // Held in a unique_ptr so that tests can destroy the service while its tasks are still
    // pending.
    std::unique_ptr<AnnouncementService> service =
        std::make_unique<AnnouncementService>(scheduler, fetcher, defaults, bundle);
    int visibleChanges = 0;
    int refreshingChanges = 0;
    int pollTaskChanges = 0;

    Harness() {
        QObject::connect(service.get(), &AnnouncementService::visibleChanged, [this] { ++visibleChanges; });
        QObject::connect(service.get(), &AnnouncementService::isRefreshingChanged,
                         [this] { ++refreshingChanges; });
        QObject::connect(service.get(), &AnnouncementService::pollTaskChanged, [this] { ++pollTaskChanges; });
    }

    // One whole refresh, for a feed that answers at once.
    void refresh() { runNow(scheduler, service->refresh()); }
    Duration elapsed() const { return scheduler.now() - start; }
    std::optional<std::string> dismissedID() const {
        return defaults.stringForKey(AnnouncementService::dismissedAnnouncementIDKey);
    }
};

// Turns a braced list into a vector so it can be compared with the recorded request times.
std::vector<Duration> times(std::initializer_list<Duration> list) {
    return list;
}

TEST(AnnouncementServiceVisibility, ShowsAnActiveNoticeUnlessDismissedAndNeverHidesACriticalOne) {
    // expiresAt = kStart + after; at 0s the notice expires at the very instant of the refresh and
    // is hidden, while at 1s it is still shown.
    auto expiring = [](Duration after) {
        Announcement a = notice("n1");
        a.expiresAt = kStart + after;
        return a;
    };
    auto versioned = [](std::optional<std::string> min, std::optional<std::string> max) {
        Announcement a = notice("n1");
        a.minAppVersion = std::move(min);
        a.maxAppVersion = std::move(max);
        return a;
    };
    Announcement expiredCritical = notice("n1", Severity::critical);
    expiredCritical.expiresAt = kStart;

    struct Case {
        const char* name;
        std::optional<Announcement> feed;
        std::optional<std::string> dismissed;
        bool shown;
    };
    // A maximum of "1.5.0" admits app 1.5, so a trailing zero does not make the version larger. A
    // dismissal hides only the same id, and never a critical notice. Expiry hides even a critical
    // one.
    const Case cases[] = {
        {"nothing on the feed", std::nullopt, std::nullopt, false},
        {"an info notice", notice("n1"), std::nullopt, true},
        {"a warning", notice("n1", Severity::warning), std::nullopt, true},
        {"expiring right now", expiring(0s), std::nullopt, false},
        {"expiring in a second", expiring(1s), std::nullopt, true},
        {"app 1.5 inside 1.5 to 1.5", versioned("1.5", "1.5.0"), std::nullopt, true},
        {"app 1.5 below minimum 1.6", versioned("1.6", std::nullopt), std::nullopt, false},
        {"app 1.5 above maximum 1.4.9", versioned(std::nullopt, "1.4.9"), std::nullopt, false},
        {"info dismissed", notice("n1"), "n1", false},
        {"warning dismissed", notice("n1", Severity::warning), "n1", false},
        {"another notice dismissed", notice("n1"), "n0", true},
        {"critical dismissed", notice("n1", Severity::critical), "n1", true},
        {"critical but expired", expiredCritical, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fetcher->feed = c.feed;
        if (c.dismissed)
            h.defaults.set(AnnouncementService::dismissedAnnouncementIDKey, *c.dismissed);
        h.refresh();
        EXPECT_EQ(h.service->visible(), c.shown ? c.feed : std::nullopt);
        // Starting from nothing shown, one notification exactly when a notice appears.
        EXPECT_EQ(h.visibleChanges, c.shown ? 1 : 0);
        EXPECT_FALSE(h.service->isRefreshing());
        // The decision reads the dismissed identifier but never writes it.
        EXPECT_EQ(h.dismissedID(), c.dismissed); // deciding never writes the identifier
    }
}

TEST(AnnouncementServiceVisibility, ReadsTheAppVersionAtEveryRefresh) {
    Harness h;
    h.fetcher->feed = notice("n1");
    h.fetcher->feed->minAppVersion = "2.0";
    h.refresh();
    EXPECT_FALSE(h.service->visible());

    // Changing the bundle between refreshes is seen at the next refresh.
    h.bundle.set("CFBundleShortVersionString", "2.0");
    h.refresh();
    EXPECT_TRUE(h.service->visible());

    // Without a version the app counts as "0": below any positive minimum, within any maximum.
    h.bundle.set("CFBundleShortVersionString", std::nullopt);
    h.refresh();
    EXPECT_FALSE(h.service->visible());
    h.fetcher->feed->minAppVersion.reset();
    h.fetcher->feed->maxAppVersion = "0.1";
    h.refresh();
    EXPECT_TRUE(h.service->visible());
}

TEST(AnnouncementServiceVisibility, EveryRefreshReplacesTheNoticeAndOnlyAChangeNotifies) {
    Harness h;
    Announcement full = notice("n1", Severity::warning);
    full.maxAppVersion = "3";
    full.expiresAt = kStart + 24h;
    full.link = Url::parse("https://corvane.example.com/news");
    h.fetcher->feed = full;
    h.refresh();
    ASSERT_EQ(h.service->visible(), full);
    EXPECT_EQ(h.visibleChanges, 1);
    // Each refresh notifies twice on the refreshing flag, so two refreshes make 4.
    EXPECT_EQ(h.refreshingChanges, 2); // on, then off

    // The map leaves out absent fields such as minAppVersion. expiresAt becomes a QDateTime:
    // kStart plus 24h is 2025-06-02T12:00:00Z.
    QVariantMap shown = h.service->visibleValue().toMap();
    EXPECT_EQ(shown.value("id").toString(), "n1");
    EXPECT_EQ(shown.value("message").toString(), "Maintenance tonight");
    EXPECT_EQ(shown.value("severity").toString(), "warning");
    EXPECT_EQ(shown.value("maxAppVersion").toString(), "3");
    EXPECT_FALSE(shown.contains("minAppVersion"));
    EXPECT_EQ(shown.value("expiresAt").toDateTime(),
              QDateTime::fromString("2025-06-02T12:00:00Z", Qt::ISODate));
    EXPECT_EQ(shown.value("link").toUrl(), QUrl("https://corvane.example.com/news"));
    EXPECT_EQ(h.service->property("visible"), h.service->visibleValue());

    // An equal notice notifies nothing on visible, though the refreshing flag still turns on and
    // off.
    h.refresh(); // the same notice again
    EXPECT_EQ(h.visibleChanges, 1);
    EXPECT_EQ(h.refreshingChanges, 4);

    h.fetcher->feed->message = "Maintenance postponed";
    h.refresh();
    EXPECT_EQ(h.service->visible(), h.fetcher->feed);
    EXPECT_EQ(h.visibleChanges, 2);

    h.fetcher->feed.reset(); // a failed fetch or an answer without a notice takes the banner away
    h.refresh();
    EXPECT_FALSE(h.service->visible());
    EXPECT_FALSE(h.service->visibleValue().isValid());
    EXPECT_EQ(h.visibleChanges, 3);
    h.refresh();
    EXPECT_EQ(h.visibleChanges, 3);
}

TEST(AnnouncementServiceDismissal, HidesTheNoticeUntilANewIdentifierComes) {
    Harness h;
    h.fetcher->feed = notice("n1");
    h.refresh();
    ASSERT_TRUE(h.service->visible());

    // dismiss hides the notice at once, notifying, and stores its id.
    h.service->dismiss();
    EXPECT_FALSE(h.service->visible());
    EXPECT_EQ(h.dismissedID(), "n1");
    EXPECT_EQ(h.visibleChanges, 2);

    h.refresh(); // the feed still carries n1
    EXPECT_FALSE(h.service->visible());
    EXPECT_EQ(h.visibleChanges, 2);

    h.fetcher->feed = notice("n2");
    h.refresh();
    EXPECT_EQ(h.service->visible(), notice("n2"));
    h.service->dismiss();
    EXPECT_EQ(h.dismissedID(), "n2");

    // Only the last dismissal is remembered: n1 shows again when it comes back.
    h.fetcher->feed = notice("n1");
    h.refresh();
    EXPECT_EQ(h.service->visible(), notice("n1"));

    h.service->dismiss();
    h.service->dismiss(); // nothing visible: nothing happens
    EXPECT_EQ(h.dismissedID(), "n1");
    // Six notifications: n1 shown, dismissed, n2 shown, dismissed, n1 shown, dismissed; the second
    // dismiss adds none.
    EXPECT_EQ(h.visibleChanges, 6);
}

TEST(AnnouncementServiceDismissal, ACriticalNoticeIgnoresDismissal) {
    Harness h;
    // An earlier stored id, which dismissing a critical notice must leave untouched.
    h.defaults.set(AnnouncementService::dismissedAnnouncementIDKey, std::string("older"));
    h.fetcher->feed = notice("c1", Severity::critical);
    h.refresh();
    ASSERT_TRUE(h.service->visible());

    h.service->dismiss();
    EXPECT_EQ(h.service->visible(), notice("c1", Severity::critical));
    EXPECT_EQ(h.dismissedID(), "older");
    EXPECT_EQ(h.visibleChanges, 1);
}

TEST(AnnouncementServiceRefresh, ARefreshDuringARunningOneReturnsAtOnceWithoutARequest) {
    Harness h;
    // A 2s answer keeps the first refresh running while the later calls arrive.
    h.fetcher->latency = 2s;
    h.fetcher->feed = notice("n1");
    // requestRefresh starts a refresh without waiting for it.
    h.service->requestRefresh();
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(h.service->isRefreshing());
    EXPECT_EQ(h.refreshingChanges, 1);

    h.service->requestRefresh(); // the popover opens meanwhile
    // Both the extra request and an awaited refresh return at once and make no second fetch.
    runNow(h.scheduler, h.service->refresh());
    EXPECT_EQ(h.fetcher->requests, times({0s}));
    EXPECT_TRUE(h.service->isRefreshing());
    EXPECT_FALSE(h.service->visible());

    h.scheduler.advance(2s);
    EXPECT_FALSE(h.service->isRefreshing());
    EXPECT_EQ(h.refreshingChanges, 2);
    EXPECT_EQ(h.service->visible(), notice("n1"));

    // Once the first refresh has ended, a new request does fetch again, at 2s.
    h.service->requestRefresh();
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.fetcher->requests, times({0s, 2s}));
}

TEST(AnnouncementServiceRefresh, RunsOnTheMainExecutorAndReturnsToTheCaller) {
    Harness h;
    h.fetcher->feed = notice("n1");
    std::vector<std::string> caller;
    // The caller begins on a background executor; the fetch runs on "main", and the caller resumes
    // back on "background".
    auto refreshFromBackground = [](AnnouncementService* service,
                                    std::vector<std::string>* caller) -> runtime::Task<void> {
        caller->push_back(runtime::currentExecutor().name());
        co_await service->refresh();
        caller->push_back(runtime::currentExecutor().name());
    };
    runtime::spawn(h.scheduler.backgroundExecutor(runtime::Priority::utility),
                   refreshFromBackground(h.service.get(), &caller));
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.fetcher->executors, (std::vector<std::string>{"main"}));
    EXPECT_EQ(caller, (std::vector<std::string>{"background", "background"}));
    EXPECT_EQ(h.service->visible(), notice("n1"));
}

// The interval is counted from the end of each refresh: with a 2s answer the requests fall at 0,
// 3602, 7204 and 10806 seconds (3 × 3602).
TEST(AnnouncementServicePolling, RefreshesAtOnceThenOneIntervalAfterEachRefreshEnded) {
    Harness h;
    h.fetcher->latency = 2s;
    h.fetcher->feed = notice("n1");
    // An empty task handle before polling starts, which tests false.
    EXPECT_FALSE(h.service->pollTask());
    h.service->startPolling(3600s);
    EXPECT_TRUE(h.service->pollTask());
    EXPECT_EQ(h.pollTaskChanges, 1);
    EXPECT_TRUE(h.fetcher->requests.empty()); // the loop runs on the main executor, not inline

    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.fetcher->requests, times({0s}));
    h.scheduler.advance(2s);
    EXPECT_EQ(h.service->visible(), notice("n1"));

    // One millisecond before the second poll is due, there is still only one request.
    h.scheduler.advanceTo(h.start + 3602s - 1ms);
    EXPECT_EQ(h.fetcher->requests, times({0s}));
    h.scheduler.advance(1ms);
    EXPECT_EQ(h.fetcher->requests, times({0s, 3602s}));
    h.scheduler.advanceTo(h.start + 3 * 3602s);
    EXPECT_EQ(h.fetcher->requests, times({0s, 3602s, 7204s, 10806s}));
    EXPECT_FALSE(h.service->pollTask().done());
}

// A fetch must not throw; one that does anyway is logged and counts as a failed fetch, and neither the
// loop nor the refreshing flag may stay stuck behind it.
TEST(AnnouncementServicePolling, AFetchThatThrowsIsLoggedAndTheNextRefreshComesAtItsTime) {
    log::ScopedCapture capture;
    Harness h;
    h.fetcher->latency = 2s;
    h.fetcher->feed = notice("n1");
    // The first answer comes at 2s, so the next request is at 102s. It throws at 104s, and the
    // request after that is due at 204s.
    h.service->startPolling(100s);
    h.scheduler.runUntilIdle();
    h.scheduler.advance(2s);
    ASSERT_EQ(h.service->visible(), notice("n1"));

    h.fetcher->failure = "the feed broke";
    h.scheduler.advanceTo(h.start + 104s);
    EXPECT_EQ(h.fetcher->requests, times({0s, 102s}));
    EXPECT_FALSE(h.service->isRefreshing());
    EXPECT_FALSE(h.service->visible()); // like any failed fetch, it takes the banner away
    // Logged once, at error level, under the Announcements category.
    EXPECT_EQ(capture->texts("Announcements"), (std::vector<std::string>{"Refresh failed: the feed broke"}));
    EXPECT_TRUE(capture->contains("Announcements", log::Level::error, "Refresh failed: the feed broke"));
    EXPECT_FALSE(h.service->pollTask().done());

    h.fetcher->failure.reset();
    h.scheduler.advanceTo(h.start + 206s);
    EXPECT_EQ(h.fetcher->requests, times({0s, 102s, 204s}));
    EXPECT_EQ(h.service->visible(), notice("n1"));
}

TEST(AnnouncementServiceRefresh, AFetchThatThrowsEndsTheRefreshAndReachesTheCaller) {
    log::ScopedCapture capture;
    Harness h;
    h.fetcher->failure = "the feed broke";
    // An awaited refresh passes the exception on to its caller, yet still turns the refreshing
    // flag off, giving two changes.
    EXPECT_THROW(h.refresh(), std::runtime_error);
    EXPECT_FALSE(h.service->isRefreshing());
    EXPECT_EQ(h.refreshingChanges, 2);

    // Started by a view that does not wait for it: the error is logged, not lost.
    h.service->requestRefresh();
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.service->isRefreshing());
    EXPECT_EQ(capture->texts("Announcements"), (std::vector<std::string>{"Refresh failed: the feed broke"}));

    h.fetcher->failure.reset();
    h.fetcher->feed = notice("n1");
    h.refresh();
    EXPECT_EQ(h.service->visible(), notice("n1"));
    // Three requests: the throwing refresh, the one started by requestRefresh, and this last one.
    EXPECT_EQ(h.fetcher->requests.size(), 3u);
}

// The second start at 50s cancels the first loop, and the new loop refreshes at once and then
// every 100s: 50, 150 and 250 seconds.
TEST(AnnouncementServicePolling, StartingAgainCancelsTheFirstLoopAndLeavesOne) {
    Harness h;
    h.service->startPolling(100s);
    h.scheduler.runUntilIdle();
    auto first = h.service->pollTask();

    h.scheduler.advance(50s);
    h.service->startPolling(100s);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(h.service->pollTask() == first);
    EXPECT_EQ(h.pollTaskChanges, 2);
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(first.done());

    h.scheduler.advanceTo(h.start + 300s);
    EXPECT_EQ(h.fetcher->requests, times({0s, 50s, 150s, 250s}));
    EXPECT_FALSE(h.service->pollTask().isCancelled());
}

// The first fetch runs from 0 to 10s. The loop started at 5s finds it running, returns at once,
// and waits from 5s, so its requests fall at 105s and, with 10s answers, 215s and 325s.
TEST(AnnouncementServicePolling, StartingAgainDuringARefreshLetsThatRefreshFinish) {
    Harness h;
    h.fetcher->latency = 10s;
    h.fetcher->feed = notice("n1");
    h.service->startPolling(100s);
    h.scheduler.runUntilIdle();
    h.scheduler.advance(5s);

    // The new loop's first refresh finds the old one still running and returns at once.
    h.service->startPolling(100s);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.fetcher->requests, times({0s}));

    h.scheduler.advance(5s);
    EXPECT_EQ(h.service->visible(), notice("n1"));
    EXPECT_FALSE(h.service->isRefreshing());

    h.scheduler.advanceTo(h.start + 400s);
    EXPECT_EQ(h.fetcher->requests, times({0s, 105s, 215s, 325s}));
}

// The notice expires at 30s but is only hidden by the refresh at 60s; the change count of two
// covers showing it and hiding it.
TEST(AnnouncementServicePolling, ANoticeThatExpiresWhileShownStaysUntilTheNextRefresh) {
    Harness h;
    h.fetcher->feed = notice("n1");
    h.fetcher->feed->expiresAt = kStart + 30s;
    h.service->startPolling(60s);
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(h.service->visible());

    h.scheduler.advance(59s);
    EXPECT_TRUE(h.service->visible());
    h.scheduler.advance(1s);
    EXPECT_FALSE(h.service->visible());
    EXPECT_EQ(h.visibleChanges, 2);
}

// After the service is destroyed, the loop makes no request in 500s, yet its task is not done.
TEST(AnnouncementServicePolling, TheLoopDoesNotKeepTheServiceAlive) {
    Harness h;
    h.fetcher->feed = notice("n1");
    h.service->startPolling(100s);
    h.scheduler.runUntilIdle();
    auto loop = h.service->pollTask();

    h.service.reset();
    h.scheduler.advance(500s);
    EXPECT_EQ(h.fetcher->requests, times({0s}));
    // Nothing cancels it: it goes on waiting, without refreshing.
    EXPECT_FALSE(loop.done());
}

// The fetch resumes at 10s with no service left, and afterwards the scheduler holds no pending
// jobs.
TEST(AnnouncementServiceRefresh, AServiceDestroyedDuringAFetchIsLeftAlone) {
    Harness h;
    h.fetcher->latency = 10s;
    h.fetcher->feed = notice("n1");
    h.service->requestRefresh();
    h.scheduler.runUntilIdle();
    ASSERT_EQ(h.fetcher->requests.size(), 1u);

    h.service.reset();
    h.scheduler.advance(10s);
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
}

} // namespace
