// The whole background system on the simulated machine over simulated hours. The seed chooses what
// happens: servers go away (their listings and unmounts may hang meanwhile) and come back, the user
// unmounts (the volume may be busy, linger or refuse even a forced unmount) and mounts, a share is
// mounted a second time at another path, passwords are forgotten and keychain answers change, the
// catalog cannot be read for a while, mounts get slow, the network goes or only the probe host stops
// answering, the preferences cannot be written, the machine announces power-offs (some followed by the
// app's termination), Finder is relaunched, and the app crashes and is started again over the same
// preferences and machine. The invariants are checked every ten simulated seconds, not only at the end.
//
// CORVANE_SIM_SEEDS=n runs n seeds from CORVANE_SIM_FIRST (default 1) instead of the fixed set;
// CORVANE_SIM_HOURS=h makes each run h simulated hours long.
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct ShareSpec {
    std::string host;
    std::string name;
    std::string url() const { return "smb://alice@" + host + "/" + name; }
};

const std::vector<ShareSpec> kShares = {
    {"nas", "Media"}, {"nas", "Docs"}, {"files", "Projects"}, {"files", "Archive"}, {"backup", "Vault"},
};
const std::vector<std::string> kHosts = {"nas", "files", "backup"};

// How long a share the user wants may stay down while everything it needs is there (its server, the
// network, the catalog, its saved password, no power-off under way). The longest roads: a share left
// mounted on a server that was away, found dead by two keep-alive passes (2 x (60 s + a bounded
// listing)), its bounded unmount (10 s, then a forced one of at most 30 s), the engine's countdown and a
// mount of up to 10 s; an attempt under way when the server returns (10 s of mount, 60 s of polls, 15 s of
// retry delay, the next mount); a start after a crash whose probe host does not answer (120 s of path
// wait at most, a 60 s probe phase, the stagger and a first attempt). 12 minutes cover the longest of
// them with the watchdog's 60 s period on top.
constexpr runtime::Duration kRemountBound = 12min;
// Mount calls for one share within any ten minutes: the engine's series (one every 76 s on a dead
// server), the watchdog's fresh series, login mounts and the user's own clicks stay well below this.
constexpr std::size_t kMaxMountsPerTenMinutes = 20;
constexpr runtime::Duration kLook = 10s;

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    return std::atoi(value);
}

class Simulation {
  public:
    explicit Simulation(std::uint64_t seed) : random_(seed) {
        for (const auto& host : kHosts)
            if (host != "nas") {
                machine_.addServer(host);
                machine_.savePassword(host, "alice");
            }
        for (const auto& share : kShares)
            if (share.host != "nas")
                machine_.addShare(share.host, share.name);
        world_.useSettings();
        world_.settings->setMountAtLoginEnabled(true);
        for (const auto& share : kShares) {
            const std::string path = machine_.connectNow(share.url());
            pathOf_[share.url()] = path;
            world_.settings->track(test::sampleVolume(path, share.name, share.url()));
            trackedURLs_.insert(share.url());
        }
        scheduler_.runUntilIdle();
        start_ = scheduler_.now();
        world_.startUp();
        remember();
    }

    void run(runtime::Duration length) {
        const runtime::Instant end = scheduler_.now() + length;
        while (scheduler_.now() < end && !terminated_) {
            const runtime::Instant next = scheduler_.now() + span(20s, 6min);
            while (scheduler_.now() < next) {
                scheduler_.advance(kLook);
                endWhatIsOver();
                look();
            }
            act();
        }
        if (terminated_) {
            // The process goes on for a moment after termination began: it must start no mount.
            for (int i = 0; i < 6; ++i) {
                scheduler_.advance(kLook);
                look();
            }
            return;
        }
        // Everything comes back and stays; every share the user wants is mounted within the bound.
        for (const auto& host : kHosts)
            serverBack(host);
        serverReturns_.clear();
        world_.sim.network.setPathStatus(platform::PathStatus::satisfied);
        world_.sim.network.probeAnswer = sim::SimNetwork::ProbeAnswer::ready;
        machine_.setCatalogAvailable(true);
        world_.sim.defaults.setWritesFail(false);
        const runtime::Instant settled = scheduler_.now() + kRemountBound + kLook;
        while (scheduler_.now() < settled) {
            scheduler_.advance(kLook);
            look();
        }
    }

    // The app's generations, to check after the world is gone.
    struct Generation {
        std::weak_ptr<AppServices> coordinator;
        std::weak_ptr<MountManager> engine;
        std::weak_ptr<VolumeMonitor> monitor;
        std::weak_ptr<KeepAliveService> keepAlive;
    };
    const std::vector<Generation>& generations() const { return generations_; }

  private:
    // ---- what the seed chooses

    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    runtime::Duration span(runtime::Duration low, runtime::Duration high) {
        return runtime::Duration(
            std::uniform_int_distribution<runtime::Duration::rep>(low.count(), high.count())(random_));
    }
    const ShareSpec& anyShare() { return kShares[pick(kShares.size())]; }
    const std::string& anyHost() { return kHosts[pick(kHosts.size())]; }

    // With CORVANE_SIM_TRACE set, what happens is told as it happens (to follow a seed that fails).
    void trace(const std::string& what) const {
        if (tracing_)
            std::fprintf(stderr, "%8.1f s  %s\n",
                         std::chrono::duration<double>(scheduler_.now() - start_).count(), what.c_str());
    }

    void act() {
        switch (pick(14)) {
        case 0:
        case 1:
            serverGoes(anyHost());
            break;
        case 2:
        case 3:
            userActs(anyShare());
            break;
        case 4:
            powerOff();
            break;
        case 5: // the network goes away for a while
            world_.sim.network.setPathStatus(platform::PathStatus::unsatisfied);
            for (const auto& host : kHosts)
                machine_.setReachable(host, false);
            networkReturns_ = scheduler_.now() + span(30s, 15min);
            trace("network goes");
            break;
        case 6: { // a second mount of a share at another path, beside the first
            const auto& share = anyShare();
            const std::string& path = pathOf_[share.url()];
            // Not while the catalog cannot be read: the clean-up that the mount sets off would find
            // nothing to clean, and only a later mount would set it off again.
            if (machine_.isMounted(path) && reachable(share.host) && !world_.services->isPoweringOff() &&
                !catalogReturns_) {
                machine_.connectAt(share.url(), path + "-1");
                trace("second mount of " + share.url());
            }
            break;
        }
        case 7: { // the saved password goes, or the keychain answers otherwise, for a while
            const auto& host = anyHost();
            if (chance(0.5))
                machine_.forgetPassword(host, "alice");
            else
                machine_.setKeychainStatus(host, "alice", -25308); // interaction not allowed
            passwordReturns_[host] = scheduler_.now() + span(1min, 40min);
            trace("password of " + host + " away");
            break;
        }
        case 8:
            machine_.setCatalogAvailable(false);
            catalogReturns_ = scheduler_.now() + span(5s, 90s);
            trace("catalog unreadable");
            break;
        case 9: // mounts get slow, or fast again
            machine_.timings.mount = span(1s, 10s);
            break;
        case 10: // the probe host stops answering while the link stays up
            world_.sim.network.probeAnswer =
                chance(0.5) ? sim::SimNetwork::ProbeAnswer::silent : sim::SimNetwork::ProbeAnswer::refused;
            probeReturns_ = scheduler_.now() + span(1min, 20min);
            trace("probe host silent");
            break;
        case 11:
            world_.sim.defaults.setWritesFail(true);
            writesReturn_ = scheduler_.now() + span(1min, 30min);
            trace("preferences cannot be written");
            break;
        case 12:
            if (chance(0.5))
                world_.sim.desktop.relaunchFinder();
            else
                machine_.sleepScreens();
            break;
        case 13:
            if (chance(0.4)) {
                trace("crash and relaunch");
                crashAndRelaunch();
            }
            break;
        }
    }

    void serverGoes(const std::string& host) {
        trace("server " + host + " goes");
        machine_.setReachable(host, false, /*listingsHang*/ chance(0.3));
        serverReturns_[host] = scheduler_.now() + span(1min, 30min);
        const bool unmountsHang = chance(0.3);
        const bool drop = chance(0.5);
        for (const auto& share : kShares) {
            if (share.host != host)
                continue;
            const std::string& path = pathOf_[share.url()];
            if (unmountsHang) {
                machine_.setUnmountHangs(path, true);
                hungPaths_.insert(path);
            }
            if (drop && machine_.isMounted(path))
                machine_.dropShare(path);
        }
    }

    void serverBack(const std::string& host) {
        trace("server " + host + " back");
        machine_.setReachable(host, true);
        for (const auto& share : kShares) {
            const std::string& path = pathOf_[share.url()];
            if (share.host == host && hungPaths_.erase(path) > 0)
                machine_.setUnmountHangs(path, false);
        }
        if (hungPaths_.empty())
            machine_.releaseHungUnmounts();
    }

    void userActs(const ShareSpec& share) {
        const std::string& path = pathOf_[share.url()];
        auto& services = *world_.services;
        if (services.power().userUnmountedPaths().contains(path) ||
            services.volumesNeedingPassword().contains(path)) {
            // A mount from the popover: its panel may come up, and the user saves the password there.
            if (!machine_.isMounted(path)) {
                ++allowedPanels_;
                userUnmounted_.erase(path);
                trace("user mounts " + path);
                services.manualMount(path, *Url::parse(share.url()));
            }
            return;
        }
        if (!machine_.isMounted(path))
            return;
        lastUserActAt_ = scheduler_.now();
        // An unmount from the popover: the volume may linger, be busy, or refuse even a forced unmount.
        clearUnmountQuirks();
        if (chance(0.3)) {
            machine_.setUnmountLingers(path, span(1s, 90s));
        } else if (chance(0.3)) {
            machine_.setBusy(path, true);
            machine_.setForceUnmountFails(path, chance(0.3));
        }
        quirkyPath_ = path;
        trace("user unmounts " + path);
        runtime::spawn(scheduler_.mainExecutor(), services.manualUnmount(path));
    }

    void clearUnmountQuirks() {
        if (!quirkyPath_)
            return;
        machine_.setUnmountLingers(*quirkyPath_, 0s);
        machine_.setBusy(*quirkyPath_, false);
        machine_.setForceUnmountFails(*quirkyPath_, false);
        quirkyPath_.reset();
    }

    void powerOff() {
        trace("power-off notice");
        machine_.announcePowerOff();
        if (chance(0.08)) {
            scheduler_.advance(span(0s, 30s));
            look();
            trace("terminate");
            world_.sim.application.postWillTerminate();
            terminated_ = true;
            mountCallsAtTermination_ = machine_.mountCalls().size();
        }
    }

    // The app ends without its quit steps, as in a crash, and is started again over the same
    // preferences and machine: mounting at login and the clean-ups run as after a restart.
    void crashAndRelaunch() {
        world_.relaunch();
        remember();
        // The new app knows nothing of the old one's unmounts: mounting at login brings them back.
        userUnmounted_.clear();
        allowedPanels_ += kShares.size();
        // The old app's last mounts are its own business; what the new one does is looked at afresh.
        callsSeen_ = machine_.mountCalls().size();
        doubledAtLastLook_.clear();
        wantedSince_.clear();
    }

    void remember() {
        auto& services = *world_.services;
        generations_.push_back(
            {world_.services, services.mountManager(), services.monitor(), services.keepAlive()});
    }

    void endWhatIsOver() {
        const runtime::Instant now = scheduler_.now();
        for (auto it = serverReturns_.begin(); it != serverReturns_.end();) {
            if (it->second <= now) {
                serverBack(it->first);
                it = serverReturns_.erase(it);
            } else {
                ++it;
            }
        }
        if (networkReturns_ && *networkReturns_ <= now) {
            world_.sim.network.setPathStatus(platform::PathStatus::satisfied);
            for (const auto& host : kHosts)
                if (!serverReturns_.contains(host))
                    machine_.setReachable(host, true);
            networkReturns_.reset();
        }
        for (auto it = passwordReturns_.begin(); it != passwordReturns_.end();) {
            if (it->second <= now) {
                machine_.savePassword(it->first, "alice");
                machine_.clearKeychainStatus(it->first, "alice");
                it = passwordReturns_.erase(it);
            } else {
                ++it;
            }
        }
        if (catalogReturns_ && *catalogReturns_ <= now) {
            machine_.setCatalogAvailable(true);
            catalogReturns_.reset();
        }
        if (probeReturns_ && *probeReturns_ <= now) {
            world_.sim.network.probeAnswer = sim::SimNetwork::ProbeAnswer::ready;
            probeReturns_.reset();
        }
        if (writesReturn_ && *writesReturn_ <= now) {
            world_.sim.defaults.setWritesFail(false);
            writesReturn_.reset();
        }
        if (quirkyPath_ && now - lastUserActAt_ > 3min)
            clearUnmountQuirks();
    }

    bool reachable(const std::string& host) const {
        return !serverReturns_.contains(host) && !networkReturns_;
    }
    bool passwordSaved(const std::string& host) const { return !passwordReturns_.contains(host); }

    // ---- the invariants, at every look

    std::map<std::string, int> mountsByURL() const {
        std::map<std::string, int> counts;
        for (const auto& path : machine_.mountedPaths())
            if (auto url = machine_.volumeURLForRemounting(Url::fileURL(path, true)))
                ++counts[url->absoluteString()];
        return counts;
    }

    void look() {
        const runtime::Instant now = scheduler_.now();
        if (tracing_) {
            const auto lines = world_.sim.log->lines();
            for (; logSeen_ < lines.size(); ++logSeen_)
                trace("  [" + lines[logSeen_].category + "] " + lines[logSeen_].text);
        }
        const auto& services = *world_.services;
        const auto mounted = mountsByURL();

        // The tracked list changes only by the user's actions, and the user never tracks or removes.
        std::multiset<std::string> tracked;
        for (const auto& volume : world_.settings->trackedVolumes()) {
            tracked.insert(volume.remountURL ? volume.remountURL->absoluteString() : "(none)");
            EXPECT_FALSE(volume.isExcluded.value_or(false)) << volume.localPath << " became excluded";
        }
        EXPECT_EQ(tracked, std::multiset<std::string>(trackedURLs_.begin(), trackedURLs_.end()))
            << "the tracked list changed by itself";

        // A second mount of a share may exist for a moment; it must be gone by the next look.
        std::set<std::string> doubled;
        for (const auto& [url, count] : mounted)
            if (count > 1) {
                doubled.insert(url);
                EXPECT_FALSE(doubledAtLastLook_.contains(url) && !services.isPoweringOff())
                    << url << " stayed mounted twice";
            }
        doubledAtLastLook_ = doubled;

        // Mount calls since the last look: none after termination began, none of a share the user
        // unmounted (until the user mounts it), and no storm.
        const auto& calls = machine_.mountCalls();
        for (; callsSeen_ < calls.size(); ++callsSeen_) {
            const auto& call = calls[callsSeen_];
            if (terminated_) {
                EXPECT_LT(callsSeen_, mountCallsAtTermination_)
                    << "a mount of " << call.url << " after termination";
            }
            const std::string& path = pathOf_[call.url];
            EXPECT_FALSE(userUnmounted_.contains(path))
                << call.url << " mounted again after the user's unmount";
            auto& recent = recentCalls_[call.url];
            recent.push_back(call.at);
            std::erase_if(recent, [&](runtime::Instant at) { return call.at - at >= 10min; });
            EXPECT_LE(recent.size(), kMaxMountsPerTenMinutes) << call.url << " is mounted over and over";
        }
        // The user's unmounts that held, as the app tells them.
        for (const auto& path : services.power().userUnmountedPaths())
            if (!machine_.isMounted(path))
                userUnmounted_.insert(path);

        // Every share the user wants is mounted again within the bound once nothing keeps it away.
        for (const auto& share : kShares) {
            const std::string url = share.url();
            const std::string& path = pathOf_[url];
            const bool wanted = !terminated_ && !services.isPoweringOff() && reachable(share.host) &&
                                passwordSaved(share.host) && !catalogReturns_ &&
                                !services.power().userUnmountedPaths().contains(path) &&
                                !userUnmounted_.contains(path) &&
                                !services.volumesNeedingPassword().contains(path);
            if (!wanted || mounted.contains(url)) {
                wantedSince_.erase(url);
                continue;
            }
            const runtime::Instant since = wantedSince_.try_emplace(url, now).first->second;
            if (now - since > kRemountBound) {
                ADD_FAILURE() << url << " not mounted again within " << kRemountBound / 1min << " minutes";
                wantedSince_.erase(url);
            }
        }

        // Alerts ask about new volumes and passwords: every share is tracked from the start, and the only
        // panels are those of the user's own mounts and of the login mounts after a restart.
        EXPECT_TRUE(world_.alertsShown().empty()) << "an alert no one asked for";
        EXPECT_LE(static_cast<std::size_t>(machine_.panelsShown()), allowedPanels_)
            << "a stray password panel";
    }

    std::mt19937_64 random_;
    bool tracing_ = std::getenv("CORVANE_SIM_TRACE") != nullptr;
    test::CoordinatorWorld world_;
    sim::SimMachine& machine_ = world_.machine;
    runtime::ManualScheduler& scheduler_ = world_.scheduler;

    runtime::Instant start_{};
    std::map<std::string, std::string> pathOf_; // url -> local path
    std::multiset<std::string> trackedURLs_;
    std::vector<Generation> generations_;

    std::map<std::string, runtime::Instant> serverReturns_;
    std::set<std::string> hungPaths_;
    std::optional<runtime::Instant> networkReturns_;
    std::map<std::string, runtime::Instant> passwordReturns_;
    std::optional<runtime::Instant> catalogReturns_;
    std::optional<runtime::Instant> probeReturns_;
    std::optional<runtime::Instant> writesReturn_;
    std::optional<std::string> quirkyPath_;
    runtime::Instant lastUserActAt_{};
    bool terminated_ = false;
    std::size_t mountCallsAtTermination_ = 0;
    int relaunches_ = 0;

    std::set<std::string> doubledAtLastLook_;
    std::set<std::string> userUnmounted_;
    std::size_t callsSeen_ = 0;
    std::size_t logSeen_ = 0;
    std::map<std::string, std::vector<runtime::Instant>> recentCalls_;
    std::map<std::string, runtime::Instant> wantedSince_;
    std::size_t allowedPanels_ = 0;
};

void runSimulation(std::uint64_t seed, runtime::Duration length) {
    SCOPED_TRACE("seed " + std::to_string(seed) + "; replay with CORVANE_SIM_FIRST=" + std::to_string(seed) +
                 " CORVANE_SIM_SEEDS=1 (CORVANE_SIM_TRACE=1 tells each step)");
    std::vector<Simulation::Generation> generations;
    {
        Simulation simulation(seed);
        simulation.run(length);
        generations = simulation.generations();
    }
    // The world's teardown ended every task: nothing holds any generation of the app or its engine.
    for (std::size_t i = 0; i < generations.size(); ++i) {
        SCOPED_TRACE("app started " + std::to_string(i + 1) + " of " + std::to_string(generations.size()));
        const auto& generation = generations[i];
        EXPECT_TRUE(generation.coordinator.expired()) << "a task still holds the coordinator";
        EXPECT_TRUE(generation.engine.expired()) << "a task still holds the engine";
        EXPECT_TRUE(generation.monitor.expired()) << "a task still holds the volume monitor";
        EXPECT_TRUE(generation.keepAlive.expired()) << "a task still holds keep-alive";
    }
}

TEST(WholeSystemSimulation, SeededRunsKeepTheSharesTheUserWants) {
    const int seeds = envInt("CORVANE_SIM_SEEDS", 0);
    const int first = envInt("CORVANE_SIM_FIRST", 1);
    const runtime::Duration length = std::chrono::hours(envInt("CORVANE_SIM_HOURS", 3));
    std::vector<std::uint64_t> chosen = {1, 2, 3, 4};
    if (seeds > 0) {
        chosen.clear();
        for (int s = first; s < first + seeds; ++s)
            chosen.push_back(static_cast<std::uint64_t>(s));
    }
    for (auto seed : chosen) {
        runSimulation(seed, length);
        if (HasFailure())
            break;
    }
}

} // namespace
