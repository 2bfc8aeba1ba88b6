// The whole background system on the simulated machine over simulated hours: servers go away and come
// back, the user unmounts and mounts, the machine announces power-offs (some followed by the app's
// termination), the network goes and returns, Finder is relaunched. Each run follows from its seed.
//
// CORVANE_SIM_SEEDS=n runs seeds 1..n instead of the fixed set; CORVANE_SIM_HOURS=h makes each run
// h simulated hours long.
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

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

// How long after the last disturbance every share the user wants mounted must be mounted again. The
// longest road: a resume after a cancelled power-off (180 s), the watchdog's first pass (60 s) and its
// 1 s countdown; or a remount attempt already under way on a dead server (1 s mount + 60 s of polls),
// its 15 s retry delay and the next mount with its first 2 s poll; or a share left mounted on a server
// that was away, found dead by two keep-alive passes (2 x (60 s + 2 s listing)), its bounded unmount
// (10 s, then a forced one of at most 30 s) and the engine's 5 s countdown. The sum of the two longest,
// 241 s + 169 s, stays below 7 minutes; 9 minutes leave room for the 60 s watchdog period on top.
constexpr runtime::Duration kRemountBound = 9min;

std::optional<std::string> urlMountedAt(sim::SimMachine& machine, const std::string& path) {
    auto url = machine.volumeURLForRemounting(Url::fileURL(path, true));
    if (!url)
        return std::nullopt;
    return url->absoluteString();
}

std::map<std::string, int> mountsByURL(sim::SimMachine& machine) {
    std::map<std::string, int> counts;
    for (const auto& path : machine.mountedPaths())
        if (auto url = urlMountedAt(machine, path))
            ++counts[*url];
    return counts;
}

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    return std::atoi(value);
}

void runSimulation(std::uint64_t seed, runtime::Duration length) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with this seed to reproduce)");
    std::mt19937_64 random(seed);
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto span = [&](runtime::Duration low, runtime::Duration high) {
        return runtime::Duration(
            std::uniform_int_distribution<runtime::Duration::rep>(low.count(), high.count())(random));
    };

    std::weak_ptr<AppServices> coordinator;
    {
        test::CoordinatorWorld world;
        auto& machine = world.machine;
        auto& scheduler = world.scheduler;
        for (const auto& host : kHosts)
            if (host != "nas") {
                machine.addServer(host);
                machine.savePassword(host, "alice");
            }
        for (const auto& share : kShares)
            if (share.host != "nas")
                machine.addShare(share.host, share.name);
        world.useSettings();
        world.settings->setMountAtLoginEnabled(true);
        std::map<std::string, std::string> pathOf; // url -> local path
        for (const auto& share : kShares) {
            const std::string path = machine.connectNow(share.url());
            pathOf[share.url()] = path;
            world.settings->track(test::sampleVolume(path, share.name, share.url()));
        }
        scheduler.runUntilIdle();
        world.startUp();
        coordinator = world.services;

        std::map<std::string, runtime::Instant> serverReturns;
        std::optional<runtime::Instant> networkReturns;
        bool terminated = false;
        std::map<std::string, int> doubledAtLastLook;

        auto checkAlways = [&] {
            EXPECT_EQ(world.settings->trackedVolumes().size(), kShares.size()) << "the tracked list shrank";
            // A second mount of a share may exist for a moment; it must be gone by the next look.
            std::map<std::string, int> doubled;
            for (const auto& [url, count] : mountsByURL(machine))
                if (count > 1) {
                    doubled[url] = count;
                    EXPECT_FALSE(doubledAtLastLook.contains(url)) << url << " stayed mounted twice";
                }
            doubledAtLastLook = doubled;
        };

        const runtime::Instant end = scheduler.now() + length;
        while (scheduler.now() < end && !terminated) {
            scheduler.advance(span(30s, 8min));
            for (auto it = serverReturns.begin(); it != serverReturns.end();)
                if (it->second <= scheduler.now()) {
                    machine.setReachable(it->first, true);
                    it = serverReturns.erase(it);
                } else {
                    ++it;
                }
            if (networkReturns && *networkReturns <= scheduler.now()) {
                world.sim.network.setPathStatus(platform::PathStatus::satisfied);
                for (const auto& host : kHosts)
                    if (!serverReturns.contains(host))
                        machine.setReachable(host, true);
                networkReturns.reset();
            }
            checkAlways();

            switch (pick(7)) {
            case 0: { // a server goes away; its shares drop at once or linger dead
                const auto& host = kHosts[pick(kHosts.size())];
                machine.setReachable(host, false);
                serverReturns[host] = scheduler.now() + span(1min, 30min);
                if (chance(0.5))
                    for (const auto& share : kShares)
                        if (share.host == host && machine.isMounted(pathOf[share.url()]))
                            machine.dropShare(pathOf[share.url()]);
                break;
            }
            case 1: { // the user unmounts or mounts a share
                const auto& share = kShares[pick(kShares.size())];
                const auto& path = pathOf[share.url()];
                if (world.services->userUnmountedPaths().contains(path))
                    world.services->manualMount(path, *Url::parse(share.url()));
                else if (machine.isMounted(path))
                    runtime::spawn(scheduler.mainExecutor(), world.services->manualUnmount(path));
                break;
            }
            case 2: // a power-off that does not happen, or one that does
                machine.announcePowerOff();
                if (chance(0.08)) {
                    scheduler.advance(span(0s, 30s));
                    world.sim.application.postWillTerminate();
                    terminated = true;
                }
                break;
            case 3: // the network goes away for a while
                world.sim.network.setPathStatus(platform::PathStatus::unsatisfied);
                for (const auto& host : kHosts)
                    machine.setReachable(host, false);
                networkReturns = scheduler.now() + span(30s, 15min);
                break;
            case 4:
                world.sim.desktop.relaunchFinder();
                break;
            default: // a quiet stretch
                break;
            }
        }

        // Everything comes back and stays.
        for (const auto& host : kHosts)
            machine.setReachable(host, true);
        world.sim.network.setPathStatus(platform::PathStatus::satisfied);
        scheduler.runUntilIdle();
        checkAlways();
        if (!terminated) {
            scheduler.advance(kRemountBound);
            for (const auto& volume : world.settings->trackedVolumes()) {
                if (volume.isExcluded.value_or(false) ||
                    world.services->userUnmountedPaths().contains(volume.localPath))
                    continue;
                EXPECT_TRUE(machine.isMounted(volume.localPath))
                    << volume.localPath << " not mounted again within the bound";
            }
            scheduler.advance(2min);
            checkAlways();
        }
        for (const auto& [url, count] : mountsByURL(machine))
            EXPECT_LE(count, 1) << url << " is mounted twice";
        // Every password was saved: no panel, and no alert (all shares were tracked from the start).
        EXPECT_EQ(machine.panelsShown(), 0);
        EXPECT_TRUE(world.alertsShown().empty());
    }
    // The world's teardown ended every task: nothing holds the coordinator any more.
    EXPECT_TRUE(coordinator.expired());
}

TEST(WholeSystemSimulation, SeededRunsKeepTheSharesTheUserWants) {
    const int seeds = envInt("CORVANE_SIM_SEEDS", 0);
    const runtime::Duration length = std::chrono::hours(envInt("CORVANE_SIM_HOURS", 3));
    std::vector<std::uint64_t> chosen = {1, 3, 5, 6, 8, 9, 10, 12};
    if (seeds > 0) {
        chosen.clear();
        for (int s = 1; s <= seeds; ++s)
            chosen.push_back(static_cast<std::uint64_t>(s));
    }
    for (auto seed : chosen)
        runSimulation(seed, length);
}

} // namespace
