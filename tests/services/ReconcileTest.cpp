/*
 * Tests the coordinator's reconcile pass and its Save Password flow against the simulated machine,
 * alert queue and manual-clock scheduler that CoordinatorWorld bundles. Each test builds a world,
 * connects or tracks shares, drives reconcile or promptToSavePassword through world.run or
 * world.start, then advances the clock and checks settings, shown alerts, engine state and the
 * machine's mount and unmount calls. The reconciles helper counts passes indirectly, from keychain
 * lookups minus new-volume alerts. The Save Password tests share a fixture that leaves a tracked,
 * mounted share without a saved password, starts the engine and runs one reconcile so the share is
 * already marked.
 */
#include "support/CoordinatorWorld.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using platform::kAlertFirstButtonReturn;
using platform::kAlertSecondButtonReturn;
using Panel = sim::SimMachine::PanelAnswer;

// Mount paths the simulated machine gives the shares named Media and Docs; tests compare localPath
// and pendingVolumePrompts against them.
const std::string kMedia = "/Volumes/Media";
const std::string kDocs = "/Volumes/Docs";

// Every reconcile looks up the saved password of each tracked share with a usable URL: with one such
// share tracked, the number of lookups counts the reconciles.
// Each reconcile asks the keychain once about the one tracked share; each new-volume alert asks once
// more, just before it comes up.
std::size_t reconciles(const CoordinatorWorld& world) {
    // New-volume alerts are found by their "Monitor “" message prefix and subtracted, since each
    // also costs a lookup: 3 lookups with 1 such alert count as 2 reconciles.
    std::size_t newVolumeAlerts = 0;
    for (const auto& shown : world.sim.alerts.shown())
        newVolumeAlerts += shown.alert.messageText.starts_with("Monitor “") ? 1 : 0;
    return world.machine.keychainQueries().size() - newVolumeAlerts;
}

// With no settings loaded, neither the direct reconcile nor ten minutes of a 60 s loop lists
// untracked volumes, shows an alert or asks the keychain.
TEST(ReconcileTest, WithoutSettingsNothingChangesAndTheLoopOnlySleeps) {
    CoordinatorWorld world;
    world.connect({"Media"});
    world.run(world.services->reconcile());
    world.services->startPeriodicReconcile(60s);
    world.scheduler.advance(10min);
    EXPECT_TRUE(world.services->untrackedVolumes().empty());
    EXPECT_TRUE(world.sim.alerts.shown().empty());
    EXPECT_EQ(reconciles(world), 0u);
}

TEST(ReconcileTest, AReconcileSyncsTheTrackedListAndTheDerivedState) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    // Holding prompts keeps the reconcile from showing the Docs alert, so the lookup count stays a
    // pure count of reconciles.
    world.services->setHoldsVolumePrompts(true);
    world.connect({"Docs"});
    world.machine.dropShare(kMedia);
    // Lets the connect and drop events settle before the reconcile reads the machine's state.
    world.scheduler.runUntilIdle();

    world.run(world.services->reconcile());
    // The dropped Media record is the first and only tracked entry, now marked unmounted.
    EXPECT_FALSE(world.settings->trackedVolumes()[0].isMounted);
    ASSERT_EQ(world.services->untrackedVolumes().size(), 1u);
    EXPECT_EQ(world.services->untrackedVolumes()[0].localPath, kDocs);
    EXPECT_EQ(reconciles(world), 1u);
}

TEST(ReconcileTest, ThePeriodicLoopReconcilesEveryIntervalFixedAtItsStart) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    // The loop reads its interval once, here the effective 60 s, so the later setting of 15 leaves
    // it at 60.
    world.services->startPeriodicReconcile(world.settings->effectivePingInterval());
    world.settings->setPingInterval(15); // reaches the loop only at the next launch
    // Nothing at 59 s, one at 60 s, two at 120 s: the loop sleeps a full interval before its first
    // reconcile.
    world.scheduler.advance(59s);
    EXPECT_EQ(reconciles(world), 0u);
    world.scheduler.advance(1s);
    EXPECT_EQ(reconciles(world), 1u);
    world.scheduler.advance(60s);
    EXPECT_EQ(reconciles(world), 2u);
}

TEST(ReconcileTest, ReleasingTheHoldStartsExactlyOneReconcileAndThenTheAlerts) {
    struct Case {
        bool from;
        bool to;
        std::size_t reconciles;
    };
    // Each case switches the hold from one state to another; only releasing it (true to false)
    // starts a reconcile, and that reconcile shows the one alert for Docs.
    for (const Case& c :
         {Case{true, false, 1}, Case{false, false, 0}, Case{false, true, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        CoordinatorWorld world;
        world.trackConnected({"Media"});
        world.services->setHoldsVolumePrompts(true);
        world.connect({"Docs"});
        // This reconcile under the hold neither shows nor records Docs, so only a later reconcile
        // can bring its alert up.
        world.run(world.services->reconcile());
        EXPECT_TRUE(world.sim.alerts.shown().empty()); // held back, and not remembered
        EXPECT_TRUE(world.services->prompts().pendingVolumePrompts().empty());

        // Setting the starting state and running to idle first keeps its own effects out of the
        // counts; with from false this call already releases the hold, and that reconcile lands in
        // before.
        world.services->setHoldsVolumePrompts(c.from);
        world.scheduler.runUntilIdle();
        const std::size_t before = reconciles(world);
        const std::size_t alertsBefore = world.sim.alerts.shown().size();
        world.services->setHoldsVolumePrompts(c.to);
        // One minute covers a triggered reconcile and its alert, so both deltas equal
        // c.reconciles.
        world.scheduler.advance(1min);
        EXPECT_EQ(reconciles(world) - before, c.reconciles);
        EXPECT_EQ(world.sim.alerts.shown().size() - alertsBefore, c.reconciles);
        if (c.reconciles == 1) {
            EXPECT_EQ(world.alertsShown(), std::vector<std::string>{"Monitor “Docs”?"});
        }
    }
}

// The second reconcile finds Media already pending and neither shows nor queues another alert; the
// app is activated once, for the first.
TEST(ReconcileTest, TwoReconcilesThatSeeTheSameNewVolumeShowOneAlert) {
    CoordinatorWorld world;
    world.useSettings();
    world.connect({"Media"});
    world.run(world.services->reconcile());
    world.run(world.services->reconcile());

    ASSERT_EQ(world.sim.alerts.shown().size(), 1u);
    EXPECT_EQ(world.sim.alerts.queued(), 0u);
    const platform::Alert& alert = world.sim.alerts.shown()[0].alert;
    EXPECT_EQ(alert.messageText, "Monitor “Media”?");
    EXPECT_EQ(alert.informativeText,
              "Corvane found a new SMB volume mounted at /Volumes/Media. Should Corvane "
              "keep it mounted and watch its connection?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Monitor", "Not Now"}));
    EXPECT_EQ(alert.style, platform::Alert::Style::informational);
    EXPECT_EQ(world.sim.application.activations, 1);
    // The path stays pending while its alert is open, which is what stops the duplicate.
    EXPECT_EQ(world.services->prompts().pendingVolumePrompts(), PathSet{kMedia});

    // Monitor: tracked; alice's password is saved, so nothing more is asked.
    world.sim.alerts.answer(kAlertFirstButtonReturn);
    // After Monitor the volume is tracked and no longer pending, so a third reconcile shows
    // nothing new.
    world.scheduler.runUntilIdle();
    ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
    EXPECT_EQ(world.settings->trackedVolumes()[0].localPath, kMedia);
    EXPECT_TRUE(world.services->prompts().pendingVolumePrompts().empty());
    world.run(world.services->reconcile());
    EXPECT_EQ(world.sim.alerts.shown().size(), 1u);
}

TEST(ReconcileTest, NewVolumesAreAskedAboutOneAlertAtATimeInOrder) {
    CoordinatorWorld world;
    world.useSettings();
    world.connect({"Media", "Docs"});
    // Both answers are Not Now, each given 3 s after its alert shows, so the second alert can only
    // appear at 3 s.
    world.sim.alerts.answers = {{kAlertSecondButtonReturn, 3s}, {kAlertSecondButtonReturn, 3s}};
    world.run(world.services->reconcile());
    // Ten seconds covers both 3 s answers.
    world.scheduler.advance(10s);

    const auto& shown = world.sim.alerts.shown();
    ASSERT_EQ(shown.size(), 2u);
    // The monitor lists the volumes by name: Docs first.
    EXPECT_EQ(world.alertsShown(), (std::vector<std::string>{"Monitor “Docs”?", "Monitor “Media”?"}));
    // The first alert shows at once and the second only when the first is answered.
    EXPECT_EQ(shown[0].shownAt - world.t0, 0s);
    EXPECT_EQ(shown[1].shownAt - world.t0, 3s);
}

TEST(ReconcileTest, NotNowDeclinesTheVolumeForGood) {
    CoordinatorWorld world;
    world.useSettings();
    world.connect({"Media"});
    world.sim.alerts.answers = {{kAlertSecondButtonReturn}};
    world.run(world.services->reconcile());

    EXPECT_TRUE(world.settings->trackedVolumes().empty());
    // The declined key is the share URL, not the mount path.
    EXPECT_EQ(world.settings->declinedVolumeKeys(), std::set<std::string>{"smb://alice@nas/Media"});
    EXPECT_TRUE(world.services->prompts().pendingVolumePrompts().empty());
    world.run(world.services->reconcile());
    world.services->startPeriodicReconcile(60s);
    world.scheduler.advance(5min);
    // Neither the later reconcile nor five minutes of the 60 s loop shows a second alert for the
    // declined share.
    EXPECT_EQ(world.sim.alerts.shown().size(), 1u);
}

TEST(ReconcileTest, MonitorAsksToSaveAPasswordOnlyWhenTheKeychainHasNone) {
    struct Case {
        const char* url;
        std::optional<std::int32_t> keychainStatus;
        bool asksToSave;
    };
    // The Save Password alert follows Monitor only for the last URL; a URL without a user name is
    // not looked up, the mixed-case guest user gets no alert either, and a status set through
    // setKeychainStatus counts as saved.
    const Case cases[] = {
        {"smb://alice@nas/Media", std::nullopt, false}, // saved
        {"smb://nas/Public", std::nullopt, false},      // no user name: no lookup
        {"smb://GuEsT@nas/Public", std::nullopt, false},
        {"smb://carol@nas/Media", -25308, false}, // another status counts as saved
        {"smb://bob@nas/Docs", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CoordinatorWorld world;
        // Public needs no password, so the URLs without a user name can mount.
        world.machine.addShare("nas", "Public", {.requiresPassword = false});
        if (c.keychainStatus)
            world.machine.setKeychainStatus("nas", "carol", *c.keychainStatus);
        world.useSettings();
        world.startMonitor();
        // connectNow returns the mount path; running to idle lets the started monitor see the
        // mount before the reconcile.
        const std::string path = world.machine.connectNow(c.url);
        world.scheduler.runUntilIdle();
        // The first button is Monitor.
        world.sim.alerts.answers = {{kAlertFirstButtonReturn}};
        world.run(world.services->reconcile());

        ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
        EXPECT_EQ(world.settings->trackedVolumes()[0].localPath, path);
        const auto& shown = world.sim.alerts.shown();
        // One alert for Monitor alone, two when Save Password follows.
        ASSERT_EQ(shown.size(), c.asksToSave ? 2u : 1u);
        if (!c.asksToSave) {
            EXPECT_TRUE(world.services->prompts().pendingVolumePrompts().empty());
            continue;
        }
        // Marked before the Save Password alert shows; the volume stays pending until that flow ends.
        EXPECT_EQ(shown[1].alert.messageText, "Save the password for “Docs”?");
        EXPECT_TRUE(world.services->volumesWithoutSavedPassword().contains(path));
        EXPECT_EQ(world.services->prompts().pendingVolumePrompts(), PathSet{path});
        // Later ends the flow without an eject, so the path leaves the pending set and nothing is
        // unmounted.
        world.sim.alerts.answer(kAlertSecondButtonReturn); // Later
        world.scheduler.advance(1min);
        EXPECT_TRUE(world.services->prompts().pendingVolumePrompts().empty());
        EXPECT_TRUE(world.machine.unmountRequests().empty());
    }
}

// A tracked, mounted share whose password is not in the keychain, with the engine running.
struct SavePasswordWorld : CoordinatorWorld {
    // Mount path of the tracked Media share, read back after tracking.
    std::string path;
    // Order matters: the share is tracked and mounted, its password forgotten, the engine started,
    // and only then the reconcile that marks the path as without a saved password.
    SavePasswordWorld() {
        trackConnected({"Media"});
        path = settings->trackedVolumes()[0].localPath;
        machine.forgetPassword("nas", "alice");
        startEngine();
        run(services->reconcile());
    }
};

TEST(ReconcileTest, SavePasswordDisconnectsTheShareAndMountsItWithThePanel) {
    SavePasswordWorld world;
    ASSERT_TRUE(world.services->volumesWithoutSavedPassword().contains(world.path));
    const std::size_t reconcilesBefore = reconciles(world);
    world.sim.alerts.answers = {{kAlertFirstButtonReturn, 2s}};
    // Taken before the prompt starts, so every later time is an offset from the prompt.
    const runtime::Instant t0 = world.scheduler.now();
    auto flow = world.start(world.services->prompts().promptToSavePassword(world.path));

    const platform::Alert& alert = world.sim.alerts.shown().at(0).alert;
    EXPECT_EQ(alert.messageText, "Save the password for “Media”?");
    EXPECT_EQ(
        alert.informativeText,
        "The password for “Media” isn't saved in your Keychain, so Corvane can't reconnect it after a "
        "restart or a dropped connection.\n\nClick Save Password: Corvane briefly disconnects the share "
        "and macOS asks for its password. Turn on “Remember this password in my keychain” there. Close "
        "any open files on the share first.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Save Password…", "Later"}));
    EXPECT_EQ(alert.style, platform::Alert::Style::warning);

    // Answered at 2 s: the engine leaves the path alone, and the eject is asked for.
    world.scheduler.advanceTo(t0 + 2s);
    auto state = world.engineState();
    // During the flow the path is in loginMountingPaths and suppressedPaths, so the engine neither
    // remounts it nor counts down on the coming unmount.
    EXPECT_EQ(state.loginMountingPaths, std::set<std::string>{world.path});
    EXPECT_EQ(state.suppressedPaths, std::set<std::string>{world.path});
    EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{world.path});

    // The eject takes 0.2 s; its unmount event uses up the suppression and starts no countdown. The
    // share is gone at the first look, so the interactive mount starts at once.
    world.scheduler.advanceTo(t0 + 2200ms);
    state = world.engineState();
    EXPECT_TRUE(state.suppressedPaths.empty());
    EXPECT_TRUE(state.countingDown.empty());
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    // 2 s answer plus 0.2 s eject gives 2.2 s; the share is already gone at the first check, so
    // there is no wait.
    EXPECT_EQ(world.machine.mountCalls()[0].at - t0, 2200ms);

    // 1 s of mount and 5 s of panel: mounted at 8.2 s, the password saved with it.
    world.scheduler.advanceTo(t0 + 8200ms);
    EXPECT_TRUE(world.machine.isMounted(world.path));
    EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
    // No reconcile has run by 8.2 s, so the mark is still set even though the panel saved the
    // password.
    EXPECT_EQ(reconciles(world), reconcilesBefore);
    EXPECT_TRUE(world.services->volumesWithoutSavedPassword().contains(world.path));

    // The reconcile 0.3 s later finds the password in the keychain.
    world.scheduler.advanceTo(t0 + 8500ms);
    // The flow ends only with the follow-up reconcile at 8.5 s, which clears the mark; one panel
    // was shown.
    EXPECT_TRUE(flow.done());
    EXPECT_FALSE(world.services->volumesWithoutSavedPassword().contains(world.path));
    EXPECT_FALSE(world.services->volumesNeedingPassword().contains(world.path));
    EXPECT_EQ(world.machine.panelsShown(), 1);
}

// On a Linux desktop the alert names the keyring and the app's own password dialog.
TEST(ReconcileTest, TheSavePasswordAlertSaysTheDesktopsOwnWords) {
    SavePasswordWorld world;
    // Swapping the word set changes only the platform terms in the informative text, not the title
    // or the rest.
    world.sim.words = platform::linuxDesktopWords;
    world.start(world.services->prompts().promptToSavePassword(world.path));
    ASSERT_EQ(world.sim.alerts.shown().size(), 1u);
    EXPECT_EQ(
        world.sim.alerts.shown().at(0).alert.informativeText,
        "The password for “Media” isn't saved in your login keyring, so Corvane can't reconnect it after "
        "a restart or a dropped connection.\n\nClick Save Password: Corvane briefly disconnects the "
        "share and the system asks for its password. Turn on “Remember this password” there. Close any "
        "open files on the share first.");
    // Answering Later and advancing lets the flow finish inside the test.
    world.sim.alerts.answer(kAlertSecondButtonReturn);
    world.scheduler.advance(1min);
}

TEST(ReconcileTest, SavePasswordForAVolumeRemovedWhileTheAlertWasOpenDoesNothing) {
    SavePasswordWorld world;
    // The volume is removed while the alert waits, so the Save Password answer finds it untracked.
    auto flow = world.start(world.services->prompts().promptToSavePassword(world.path));
    ASSERT_EQ(world.sim.alerts.shown().size(), 1u);
    world.start(world.services->removeVolume(world.path));
    // answer returns true only when an alert was waiting for it.
    ASSERT_TRUE(world.sim.alerts.answer(kAlertFirstButtonReturn));
    world.scheduler.advance(30s);

    EXPECT_TRUE(flow.done());
    EXPECT_TRUE(world.machine.isMounted(world.path));
    EXPECT_TRUE(world.machine.unmountRequests().empty());
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_EQ(world.machine.panelsShown(), 0);
    EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
    // No eject, mount or panel, and the engine's sets are left empty.
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
}

TEST(ReconcileTest, ARefusedEjectShowsTheInUseAlertAndLeavesEverythingAsItWas) {
    SavePasswordWorld world;
    // A busy share makes the eject fail, so the flow shows the in-use alert instead of mounting.
    world.machine.setBusy(world.path, true);
    const std::size_t reconcilesBefore = reconciles(world);
    world.sim.alerts.answers = {{kAlertFirstButtonReturn}};
    world.start(world.services->prompts().promptToSavePassword(world.path));
    world.scheduler.advance(1s);

    ASSERT_EQ(world.sim.alerts.shown().size(), 2u);
    const platform::Alert& inUse = world.sim.alerts.shown()[1].alert;
    EXPECT_EQ(inUse.messageText, "“Media” is in use");
    EXPECT_EQ(inUse.informativeText,
              "Corvane couldn't disconnect the share, probably because files on it are "
              "open. Close them and choose Save Password again.");
    EXPECT_TRUE(inUse.buttons.empty());
    EXPECT_EQ(inUse.style, platform::Alert::Style::warning); // no style set: the default
    // The in-use alert has no buttons and comes up without a second activation.
    EXPECT_EQ(world.sim.application.activations, 1);         // not activated again

    auto state = world.engineState();
    EXPECT_TRUE(state.loginMountingPaths.empty());
    EXPECT_TRUE(state.suppressedPaths.empty());
    // The engine's sets are cleared again and the share stays mounted with no mount attempted.
    EXPECT_TRUE(world.machine.isMounted(world.path));
    EXPECT_TRUE(world.machine.mountCalls().empty());
    // Dismissing the in-use alert ends the flow; no reconcile follows it.
    world.sim.alerts.answer(kAlertFirstButtonReturn);
    world.scheduler.advance(1min);
    EXPECT_EQ(reconciles(world), reconcilesBefore);
}

TEST(ReconcileTest, AShareThatDroppedWhileTheAlertWasOpenIsMountedWithoutAnEject) {
    SavePasswordWorld world;
    // Without automatic remount the drop is left alone, as a share the engine gave up on would be.
    world.run(world.services->mountManager()->setEnabled(false));
    world.start(world.services->prompts().promptToSavePassword(world.path));
    ASSERT_NE(world.sim.alerts.waitingForAnswer(), nullptr);
    // The record still says mounted; the share drops while the user reads the alert.
    world.machine.dropShare(world.path);
    // The drop happens and settles with the alert still open, so the flow's first look finds the
    // share gone.
    world.scheduler.advance(30s);
    world.sim.alerts.answer(kAlertFirstButtonReturn);
    world.scheduler.advance(1min);

    // No eject was asked for, no in-use alert shown, one mount made, and the mark cleared once the
    // share is back.
    EXPECT_TRUE(world.machine.unmountRequests().empty());
    EXPECT_EQ(world.alertsShown(), std::vector<std::string>{"Save the password for “Media”?"});
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_TRUE(world.machine.isMounted(world.path));
    EXPECT_FALSE(world.services->volumesWithoutSavedPassword().contains(world.path));
}

TEST(ReconcileTest, LaterChangesNothingAndACancelledPanelMarksTheShare) {
    struct Case {
        const char* name;
        int answer;
        Panel panel;
        bool mountTried;
        bool marked;
    };
    // Later never reaches the panel, though it is set to save; a cancelled panel or a password
    // typed once leaves the mark, and only a saved one clears it.
    for (const Case& c :
         {Case{"Later", kAlertSecondButtonReturn, Panel::enterAndSave, false, true},
          Case{"panel cancelled", kAlertFirstButtonReturn, Panel::cancel, true, true},
          Case{"password typed once", kAlertFirstButtonReturn, Panel::enterOnce, true, true},
          Case{"password saved", kAlertFirstButtonReturn, Panel::enterAndSave, true, false}}) {
        SCOPED_TRACE(c.name);
        SavePasswordWorld world;
        // Sets how the simulated password panel answers the interactive mount.
        world.machine.panelAnswer = c.panel;
        world.sim.alerts.answers = {{c.answer}};
        world.start(world.services->prompts().promptToSavePassword(world.path));
        world.scheduler.advance(1min);

        EXPECT_EQ(world.machine.mountCalls().size(), c.mountTried ? 1u : 0u);
        EXPECT_EQ(world.machine.unmountRequests().size(), c.mountTried ? 1u : 0u);
        EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
        // Saved by the panel, or still missing (typed once: the next check finds no saved password).
        EXPECT_EQ(world.services->volumesWithoutSavedPassword().contains(world.path), c.marked);
        // Only a cancelled panel leaves the share needing a password.
        const bool needsPassword = c.panel == Panel::cancel;
        EXPECT_EQ(world.services->volumesNeedingPassword().contains(world.path), needsPassword);
    }
}

TEST(ReconcileTest, ALingeringUnmountIsWaitedForAtMostTenSecondsInQuarterSecondSteps) {
    struct Case {
        runtime::Duration lingers;
        runtime::Duration mountStarts; // after the answer
    };
    // The eject returns after 0.2 s; the share is looked for right then and every 0.25 s after.
    for (const Case& c : {Case{900ms, 1200ms}, Case{30s, 10200ms}}) {
        SCOPED_TRACE(c.lingers.count());
        SavePasswordWorld world;
        world.machine.setUnmountLingers(world.path, c.lingers);
        world.sim.alerts.answers = {{kAlertFirstButtonReturn}};
        const runtime::Instant t0 = world.scheduler.now();
        world.start(world.services->prompts().promptToSavePassword(world.path));
        // One millisecond early there is still no mount, which pins the start time exactly.
        world.scheduler.advanceTo(t0 + c.mountStarts - 1ms);
        EXPECT_TRUE(world.machine.mountCalls().empty());
        world.scheduler.advanceTo(t0 + c.mountStarts);
        ASSERT_EQ(world.machine.mountCalls().size(), 1u);
        world.scheduler.advance(1min);
    }
}

TEST(ReconcileTest, SavePasswordForAnUnknownOrURLlessShareShowsNothing) {
    CoordinatorWorld world;
    // With no settings loaded the prompt returns at once.
    world.run(world.services->prompts().promptToSavePassword(kMedia)); // no settings
    world.useSettings();
    // Docs is tracked through sampleVolume without a URL argument; Media is not tracked at all.
    world.settings->setTrackedVolumes({sampleVolume(kDocs, "Docs")});
    world.run(world.services->prompts().promptToSavePassword(kMedia));
    world.run(world.services->prompts().promptToSavePassword(kDocs));
    EXPECT_TRUE(world.sim.alerts.shown().empty());
    // No alert means the app is never brought forward either.
    EXPECT_EQ(world.sim.application.activations, 0);
}

} // namespace
} // namespace corvane::test
