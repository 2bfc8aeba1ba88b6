// The whole background system on the Linux backend, in real time, against a real loopback Samba server:
// a tracked share mounted through GVfs is pinged; its server stops answering; keep-alive reports the dead
// connection, the share is forced off, the engine counts down and remounts it once the server answers
// again; an orderly teardown then leaves nothing running.
#include "platform/linux/gio/GioSupport.h"

#include "gvfs/RigPlatform.h"

#include "app/LaunchTask.h"
#include "engine/MountPrimitives.h"
#include "model/SettingsStore.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/SimLoginItems.h"
#include "runtime/Wait.h"
#include "services/AppServices.h"
#include "support/FakeFetcher.h"

#include <algorithm>
#include <cstdio>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runOnMain;
using corvane::test::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

// What an actor answers, tested on the main thread.
template <class T> runtime::Task<bool> satisfies(runtime::Task<T> query, std::function<bool(const T&)> test) {
    const T value = co_await std::move(query);
    co_return test(value);
}

// Asks `probe` every 20 ms until it holds or `limit` passes; the event loop turns meanwhile.
runtime::Task<bool> pollUntil(std::function<runtime::Task<bool>()> probe, runtime::Duration limit) {
    auto& clock = runtime::currentScheduler().clock();
    const runtime::Instant deadline = clock.now() + limit;
    for (;;) {
        if (co_await probe())
            co_return true;
        if (clock.now() >= deadline)
            co_return false;
        co_await runtime::sleepFor(20ms);
    }
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class GvfsEndToEnd : public test::RigPlatformTest {
  protected:
    // Short enough for the whole story to fit well under two minutes.
    static constexpr double kPingInterval = 2; // seconds
    static constexpr auto kStepLimit = 30s;

    platform::SimLoginItems loginItems;
    std::unique_ptr<SettingsStore> settings;
    std::shared_ptr<AppServices> services;

    void SetUp() override { SetUpOnACleanRig(10s); }
    void TearDown() override {
        continueServer();
        // A test that ended early leaves the system running: it stops as the app stops it. Work that
        // still holds the coordinator then may use the platform at any time, so the platform and the
        // settings are left to the process's end rather than destroyed under it.
        if (services) {
            runOnMain(main, test::finished(app::stopServices(services)), kStepLimit);
            std::weak_ptr<AppServices> coordinator = services;
            services.reset();
            if (!waitUntil([&] { return coordinator.expired(); }, kStepLimit)) {
                ADD_FAILURE() << "the coordinator is still held after the teardown";
                (void)settings.release();
                (void)linux.release();
                return;
            }
        }
        settings.reset();
        linux.reset();
    }

    bool eventually(std::function<runtime::Task<bool>()> probe, runtime::Duration limit = kStepLimit) {
        const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(limit) + 5s;
        return runOnMain(main, pollUntil(std::move(probe), limit), patience).value_or(false);
    }
    // The monitor's record of the share.
    bool record(const std::string& path, std::function<bool(const std::optional<MountedVolume>&)> test) {
        auto monitor = services->monitor();
        return eventually([monitor, path, test] {
            return satisfies<std::optional<MountedVolume>>(monitor->trackedVolume(path), test);
        });
    }
    bool engine(std::function<bool(const MountManager::Snapshot&)> test,
                runtime::Duration limit = kStepLimit) {
        auto manager = services->mountManager();
        return eventually(
            [manager, test] { return satisfies<MountManager::Snapshot>(manager->snapshot(), test); }, limit);
    }
    bool shareListed(const std::string& path) { return linux->volumes.shareAt(path).has_value(); }
    // The user tracks the one share mounted, at `path`; pings come every two seconds.
    void trackTheShare(const std::string& path) {
        settings = std::make_unique<SettingsStore>(linux->defaults, loginItems, linux->bundle);
        settings->setPingInterval(kPingInterval);
        auto volumes = VolumeMonitor::mountedSMBVolumes(linux->volumes);
        ASSERT_EQ(volumes.size(), 1u);
        ASSERT_EQ(volumes[0].localPath, path);
        settings->track(volumes[0]);
    }
};

TEST_F(GvfsEndToEnd, ADeadShareIsForcedOffAndRemountedOnceItsServerAnswersAgain) {
    log::ScopedCapture capture;
    const std::string path = rig.sharePath;
    const std::string deadReport =
        "keep-alive: dead connection at " + path + ", forcing unmount to trigger remount";
    auto reports = [&] {
        auto texts = capture->texts("AppServices");
        return std::count(texts.begin(), texts.end(), deadReport);
    };

    // The user mounted the share through GVfs, with its password remembered in the keyring, and
    // tracks it; pings come every two seconds.
    ASSERT_TRUE(rig.savePassword(rig.port));
    auto mounted = runOnMain(main, mountShare(linux->fileSystem, linux->netFs, *Url::parse(rig.url),
                                              std::string(rig.dir + "/home"), false));
    ASSERT_EQ(mounted, std::optional(MountResult::mounted()));
    ASSERT_TRUE(waitUntil([&] { return shareListed(path); }));
    ASSERT_NO_FATAL_FAILURE(trackTheShare(path));

    // The background system starts as the app starts it.
    services = AppServices::create(linux->platform, std::make_shared<test::InstantFetcher>());
    const auto t0 = Clock::now();
    auto startup = runtime::spawn(main, services->start(*settings));
    ASSERT_TRUE(waitUntil([&] { return startup.done(); }, kStepLimit));
    ASSERT_TRUE(record(path, [](const auto& v) { return v && v->lastPingedAt; })) << "never pinged";
    const double firstPing = secondsSince(t0);

    // The server stops answering: two failed pings make keep-alive report the dead connection.
    rig.signalServer(SIGSTOP);
    const auto stopped = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return reports() > 0; }, kStepLimit)) << "no dead-connection report";
    const double reported = secondsSince(stopped);
    // The second failure comes one interval after the first ended, and the first ended after the stop.
    EXPECT_GE(reported, kPingInterval);

    // The share is forced off while its server is still stopped; the engine counts down, then its queue
    // takes the share.
    ASSERT_TRUE(waitUntil([&] { return !shareListed(path); }, kStepLimit)) << "the share stayed mounted";
    const double forcedOff = secondsSince(stopped);
    EXPECT_FALSE(linux->fileSystem.fileExists(path));
    // Its backend has ended: from now on only the engine's attempt knocks on the stopped server.
    const int knocking = rig.waitingConnections();
    ASSERT_TRUE(engine([&](const auto& s) {
        return s.countingDown.contains(path) || s.processing == path ||
               std::find(s.queued.begin(), s.queued.end(), path) != s.queued.end();
    })) << "no remount under way";
    ASSERT_TRUE(engine([&](const auto& s) { return s.processing == path; }))
        << "the queue never took the share";
    ASSERT_TRUE(waitUntil([&] { return rig.waitingConnections() > knocking; }, kStepLimit))
        << "the attempt never reached the server";
    ASSERT_TRUE(record(path, [](const auto& v) { return v && v->remountCount == 0; }));
    const double queued = secondsSince(stopped);

    // The server answers again while the queue's attempt waits on it: the share comes back, counted once.
    rig.signalServer(SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return shareListed(path); }, kStepLimit)) << "the share did not come back";
    const double remounted = secondsSince(stopped);
    ASSERT_TRUE(record(path, [](const auto& v) { return v && v->isMounted && v->remountCount == 1; }));
    const auto remountedAt = runtime::WallTime::clock::now();
    // The attempt ends once it sees the share; nothing more is pending. Its mount call may still be
    // waiting for its bound (a silent mount's 15 s and the 3 s probe) on a slow machine, hence twice the
    // step limit. Should it not end, the failure tells what the engine still holds and everything the
    // system logged (a second dead-connection report, say).
    std::optional<MountManager::Snapshot> last;
    ASSERT_TRUE(engine(
        [&](const auto& s) {
            last = s;
            return !s.processing && s.queued.empty() && s.countingDown.empty() && s.mountRetryCounts.empty();
        },
        2 * kStepLimit))
        << [&] {
               std::string told = "the engine is still busy with the share";
               if (last)
                   told += std::string(": processing ") + (last->processing ? "yes" : "no") + ", queued " +
                           std::to_string(last->queued.size()) + ", counting down " +
                           std::to_string(last->countingDown.size()) + ", mount retries " +
                           std::to_string(last->mountRetryCounts.size());
               for (const auto& line : capture->lines())
                   told += "\n  [" + line.category + "] " + line.text;
               return told;
           }();
    // The tracked list catches up, and keep-alive pings the share again.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& tracked = settings->trackedVolumes();
            return tracked.size() == 1 && tracked[0].isMounted && tracked[0].remountCount == 1;
        },
        kStepLimit));
    ASSERT_TRUE(
        record(path, [&](const auto& v) { return v && v->lastPingedAt && *v->lastPingedAt > remountedAt; }));
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(services->volumesNeedingPassword().empty());
    EXPECT_TRUE(dialog.requests().empty());
    EXPECT_TRUE(alerts.shown().empty());

    // Orderly teardown, as the app quits: every loop ends, the coordinator is released, and no task
    // waits on the clock any more.
    ASSERT_TRUE(runOnMain(main, test::finished(app::stopServices(services)), kStepLimit));
    EXPECT_FALSE(runOnMain(main, services->keepAlive()->isRunning()).value_or(true));
    std::weak_ptr<AppServices> coordinator = services;
    std::weak_ptr<VolumeMonitor> monitor = services->monitor();
    std::weak_ptr<KeepAliveService> keepAlive = services->keepAlive();
    std::weak_ptr<MountManager> manager = services->mountManager();
    services.reset();
    EXPECT_TRUE(waitUntil(
        [&] {
            return coordinator.expired() && monitor.expired() && keepAlive.expired() && manager.expired() &&
                   scheduler.pendingTimerCount() == 0;
        },
        kStepLimit))
        << "still held: coordinator " << !coordinator.expired() << ", monitor " << !monitor.expired()
        << ", keep-alive " << !keepAlive.expired() << ", engine " << !manager.expired() << "; timers "
        << scheduler.pendingTimerCount();
    EXPECT_TRUE(startup.done());

    const std::string password = rig.password();
    for (const auto& line : capture->lines())
        EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;

    std::printf("timings (s): first ping %.2f after start; after the stop: dead-connection report %.2f, "
                "forced off %.2f, queue attempt %.2f, mounted again %.2f; whole story %.2f\n",
                firstPing, reported, forcedOff, queued, remounted, secondsSince(t0));
}

TEST_F(GvfsEndToEnd, AGuestShareComesBackSilentlyAfterItsBackendEndsAndAfterItsServerRestarts) {
    log::ScopedCapture capture;
    const std::string path = rig.pubPath;
    // The user connected anonymously, as a file manager does for "Connect anonymously", and tracks the
    // share.
    ASSERT_EQ(runOnMain(main, linux->launcher.launchAndWait("/usr/bin/gio", {"mount", "-a", rig.pubUrl})),
              std::optional<std::optional<int>>(0));
    ASSERT_TRUE(waitUntil([&] { return shareListed(path); }));
    ASSERT_NO_FATAL_FAILURE(trackTheShare(path));
    services = AppServices::create(linux->platform, std::make_shared<test::InstantFetcher>());
    auto startup = runtime::spawn(main, services->start(*settings));
    ASSERT_TRUE(waitUntil([&] { return startup.done(); }, kStepLimit));
    ASSERT_TRUE(record(path, [](const auto& v) { return v && v->lastPingedAt; })) << "never pinged";

    struct Case {
        const char* what;
        std::function<bool()> end;
    };
    const Case cases[] = {{"its backend ended", [&] { return rig.endBackendServing(path); }},
                          {"its server restarted", [&] { return rig.restartServerServing(path); }}};
    // The countdown, then one silent attempt (bounded by 10 s here), and a moment for GVfs to report it.
    const double patience = 5 + 10 + 2;
    int remounts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture->clear();
        const auto ended = Clock::now();
        ASSERT_TRUE(c.end());
        ASSERT_TRUE(waitUntil([&] { return !shareListed(path); }, kStepLimit)) << "the share stayed listed";
        ASSERT_TRUE(waitUntil([&] { return shareListed(path); }, kStepLimit))
            << "the share did not come back";
        EXPECT_LE(secondsSince(ended), patience);
        ++remounts;
        ASSERT_TRUE(
            record(path, [&](const auto& v) { return v && v->isMounted && v->remountCount == remounts; }));
        ASSERT_TRUE(engine([&](const auto& s) {
            return !s.processing && s.queued.empty() && s.countingDown.empty() && s.mountRetryCounts.empty();
        }));
        // One attempt, silent, and it mounted.
        const auto attempts = capture->texts("Mount");
        EXPECT_EQ(attempts, std::vector<std::string>{"mount 127.0.0.1 (allowUI: false, onto leftover folder: "
                                                     "false): status 0, mounted"});
        EXPECT_TRUE(services->volumesNeedingPassword().empty());
    }
    EXPECT_TRUE(dialog.requests().empty()) << "a password request reached the dialog";
    EXPECT_TRUE(alerts.shown().empty());
}

} // namespace

int main(int argc, char** argv) {
    return corvane::test::rigTestMain(argc, argv, CORVANE_SMB_RIG);
}
