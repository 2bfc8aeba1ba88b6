/*
 * Checks that mounts started through the password-prompting path run one after another: each
 * caller's mount call begins only once the previous caller's mount has returned, whether it
 * mounted, failed or was cancelled. ChainWorld spawns each request as a task on the scheduler's
 * main executor. Each task records its share, result and finish time, and mountStarts reads the
 * simulated machine's mount-call times. The tests advance the virtual clock and compare the two
 * timelines.
 */
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Panel = sim::SimMachine::PanelAnswer;

// One finished request: the share it asked for, the result the prompt service returned, and the
// virtual time since t0 at which that result arrived.
struct Outcome {
    std::string share;
    MountResult result;
    runtime::Duration at;
};

struct ChainWorld : CoordinatorWorld {
    std::vector<Outcome> outcomes;

    // Static coroutine that takes the world by pointer, so the task records into the world that
    // spawned it; the world must outlive the task, which each test does by keeping it alive until
    // the clock has run. The parse result is dereferenced without a check, so each share name must
    // form a valid URL.
    static runtime::Task<void> mountAndRecord(ChainWorld* world, std::string share) {
        auto url = *Url::parse("smb://alice@nas/" + share);
        MountResult result =
            co_await world->services->prompts().mountWithPasswordPrompt(url, "/Volumes/" + share);
        // Runs only after the co_await resumes, so outcomes are in finish order and `at` is the
        // finish time, not the request time.
        world->outcomes.push_back({share, result, world->since(world->t0)});
    }

    // Requests are spawned in call order; the returned handle lets a test cancel one while it
    // waits.
    runtime::TaskHandle<> request(const std::string& share) {
        return runtime::spawn(scheduler.mainExecutor(), mountAndRecord(this, share));
    }

    // Start times of the mount calls the simulated machine saw, relative to t0; a request
    // cancelled before its turn adds no entry.
    std::vector<runtime::Duration> mountStarts() const {
        std::vector<runtime::Duration> starts;
        for (const auto& call : machine.mountCalls())
            starts.push_back(call.at - t0);
        return starts;
    }
};

TEST(InteractiveMountTest, EachMountStartsWhenTheOneBeforeReturned) {
    // Each simulated mount takes 1 s, plus 5 s while its password panel is open.
    struct Case {
        const char* name;
        bool firstAsksForPassword;
        runtime::Duration secondStarts;
    };
    // Slow first: a 1 s mount plus a 5 s panel ends Media at 6 s, so Docs starts then; quick
    // first: the saved password lets Media finish at 1 s.
    for (const Case& c : {Case{"slow first", true, 6s}, Case{"quick first", false, 1s}}) {
        SCOPED_TRACE(c.name);
        ChainWorld world;
        if (c.firstAsksForPassword)
            world.machine.forgetPassword("nas", "alice");
        world.request("Media");
        world.request("Docs");
        world.scheduler.advance(1min);

        EXPECT_EQ(world.mountStarts(), (std::vector<runtime::Duration>{0s, c.secondStarts}));
        ASSERT_EQ(world.outcomes.size(), 2u);
        EXPECT_EQ(world.outcomes[0].share, "Media");
        EXPECT_EQ(world.outcomes[0].result, MountResult::mounted());
        // The first caller's finish time equals the second's start, so the hand-off leaves no gap.
        EXPECT_EQ(world.outcomes[0].at, c.secondStarts);
        EXPECT_EQ(world.outcomes[1].result, MountResult::mounted());
    }
}

TEST(InteractiveMountTest, AFailedOrCancelledLinkLetsTheNextStartAtOnce) {
    struct Case {
        const char* name;
        const char* firstShare;
        bool userCancelsPanel;
        MountResult firstResult;
        runtime::Duration secondStarts;
    };
    // A missing share fails when its 1 s mount call returns, so Docs starts at 1 s; a cancelled
    // panel ends the first link at 1 s plus 5 s, so Docs starts at 6 s.
    for (const Case& c : {Case{"no such share", "Missing", false,
                               MountResult::failed(platform::MountStatus::noSuchShare), 1s},
                          Case{"panel cancelled", "Media", true, MountResult::cancelled(), 6s}}) {
        SCOPED_TRACE(c.name);
        ChainWorld world;
        if (c.userCancelsPanel) {
            world.machine.forgetPassword("nas", "alice");
            // The single queued answer cancels the first panel.
            world.machine.panelAnswers = {Panel::cancel};
        }
        world.request(c.firstShare);
        world.request("Docs");
        world.scheduler.advance(1min);

        EXPECT_EQ(world.mountStarts(), (std::vector<runtime::Duration>{0s, c.secondStarts}));
        ASSERT_EQ(world.outcomes.size(), 2u);
        EXPECT_EQ(world.outcomes[0].result, c.firstResult);
    }
}

// Docs is cancelled while queued: it still returns only when its turn comes, and it makes no mount
// call of its own.
TEST(InteractiveMountTest, ACallerCancelledBeforeItsTurnGetsCancelledAndNoPanel) {
    ChainWorld world;
    world.machine.forgetPassword("nas", "alice");
    world.machine.panelAnswers = {Panel::enterOnce, Panel::enterOnce};
    world.request("Media");               // panel open from 1 s to 6 s
    auto waiting = world.request("Docs"); // queued behind it
    world.request("Photos");              // queued behind that
    world.scheduler.advance(3s);
    // At 3 s Media's panel is still open, so Docs has not reached the machine yet.
    waiting.cancel();
    world.scheduler.advance(1min);

    ASSERT_EQ(world.outcomes.size(), 3u);
    EXPECT_EQ(world.outcomes[0].share, "Media");
    EXPECT_EQ(world.outcomes[1].share, "Docs");
    EXPECT_EQ(world.outcomes[1].result, MountResult::cancelled());
    EXPECT_EQ(world.outcomes[1].at, 6s); // it still waited for its turn
    // The cancelled link takes no time: the third mount starts as the first returns.
    EXPECT_EQ(world.mountStarts(), (std::vector<runtime::Duration>{0s, 6s}));
    // Panels for Media and Photos only; Docs never reached the machine.
    EXPECT_EQ(world.machine.panelsShown(), 2);
    EXPECT_EQ(world.outcomes[2].result, MountResult::mounted());
}

TEST(InteractiveMountTest, AMountAfterTheChainHasEndedStartsAtOnceAndChainsTheNext) {
    // A finished chain holds nothing up; the mounts that come after it chain among themselves again.
    ChainWorld world;
    world.machine.forgetPassword("nas", "alice");
    world.machine.panelAnswers = {Panel::enterOnce, Panel::enterOnce, Panel::enterOnce};
    world.request("Media"); // panel open from 1 s, mounted at 6 s
    world.scheduler.advance(1min);
    world.request("Docs"); // asks again: the first answer was not saved
    world.request("Photos");
    world.scheduler.advance(1min);

    // Media runs from 0 s to 6 s; Docs starts at once at 60 s and takes 1 s plus a 5 s panel, so
    // Photos starts at 66 s.
    EXPECT_EQ(world.mountStarts(), (std::vector<runtime::Duration>{0s, 60s, 66s}));
    ASSERT_EQ(world.outcomes.size(), 3u);
    EXPECT_EQ(world.outcomes[1].share, "Docs");
    EXPECT_EQ(world.outcomes[1].at, 66s);
    EXPECT_EQ(world.outcomes[2].result, MountResult::mounted());
    EXPECT_EQ(world.machine.panelsShown(), 3);
}

} // namespace
} // namespace corvane::test
