#pragma once

#include "desktop/DSStoreService.h"
#include "platform/sim/SimPlatform.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// The simulated machine with its Finder desktop, for tests of the desktop icon positions. Every script
// the code sends must be one the desktop understands.
struct DesktopWorld {
    sim::SimPlatform sim;
    runtime::ManualScheduler& scheduler = sim.scheduler;
    sim::SimMachine& machine = sim.machine;
    sim::SimDesktop& desktop = sim.desktop;
    platform::Platform& platform = sim.platform;

    ~DesktopWorld() { EXPECT_EQ(desktop.rejectedScripts(), std::vector<std::string>{}); }

    template <class T> T run(runtime::Task<T> task) { return runNow(scheduler, std::move(task)); }

    // A task started on the main executor: its result, once it has one, and the time it finished.
    template <class T> struct Started {
        std::optional<T> result;
        runtime::Instant finishedAt{};
    };
    template <class T> std::shared_ptr<Started<T>> start(runtime::Task<T> task) {
        auto started = std::make_shared<Started<T>>();
        runtime::spawn(scheduler.mainExecutor(),
                       [](runtime::Task<T> task, std::shared_ptr<Started<T>> out,
                          runtime::ManualScheduler* scheduler) -> runtime::Task<void> {
                           T value = co_await std::move(task);
                           out->finishedAt = scheduler->now();
                           out->result.emplace(std::move(value));
                       }(std::move(task), started, &scheduler));
        return started;
    }

    std::vector<std::string> log() const { return sim.log->texts("DesktopPosition"); }
    // The lines of the desktop's category with their levels.
    std::vector<std::pair<log::Level, std::string>> lines() const {
        std::vector<std::pair<log::Level, std::string>> out;
        for (const auto& line : sim.log->lines())
            if (line.category == "DesktopPosition")
                out.emplace_back(line.level, line.text);
        return out;
    }
    bool logged(log::Level level, const std::string& text) const {
        return sim.log->contains("DesktopPosition", level, text);
    }
};

} // namespace corvane::test
