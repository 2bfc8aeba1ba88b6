#pragma once

// The Linux platform on the rig's private desktop session: a threaded scheduler whose main executor is
// Qt's event loop, a scripted password dialog and alerts, and short bounds, so that a hung server costs
// a test seconds, not minutes.
#include "gvfs/GvfsRig.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/ScriptedPasswordDialog.h"
#include "platform/sim/SimAlerts.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/qt/QtMainExecutor.h"

#include <memory>

namespace corvane::test {

class RigPlatformTest : public ::testing::Test {
  protected:
    runtime::ThreadedScheduler scheduler;
    runtime::QtMainExecutor main{scheduler, QCoreApplication::instance()};
    sim::ScriptedPasswordDialog dialog{main};
    sim::SimAlerts alerts;
    Rig rig;
    std::unique_ptr<platform::LinuxPlatform> linux;

    // A test's set-up: skips where the rig cannot run; otherwise puts the rig back as it was set up
    // (the program's tests share it) and builds the platform.
    void SetUpOnACleanRig(runtime::Duration silentMountBound) {
        if (rigSkipReason())
            GTEST_SKIP() << *rigSkipReason();
        const std::string left = rig.clean();
        ASSERT_TRUE(left.empty()) << left;
        SetUpPlatform(silentMountBound);
    }
    // Skips where the rig cannot run; otherwise builds the platform, a silent mount ending as
    // cancelled after `silentMountBound`.
    void SetUpPlatform(runtime::Duration silentMountBound) {
        if (rigSkipReason())
            GTEST_SKIP() << *rigSkipReason();
        scheduler.setMainExecutor(main);
        platform::LinuxPlatform::Options options;
        options.preferencesFile = rig.dir + "/home/preferences.plist";
        options.mountBounds = {silentMountBound, std::chrono::seconds(20), std::chrono::seconds(2)};
        options.unmountBounds = {std::chrono::seconds(2), std::chrono::seconds(3)};
        options.listingBound = std::chrono::seconds(2);
        options.daemonBounds.foldersReturn = std::chrono::seconds(5);
        options.daemonBounds.restartGap = std::chrono::seconds(1);
        linux = std::make_unique<platform::LinuxPlatform>(scheduler, dialog, alerts, options);
    }
    // Lets a stopped server and keyring go on, so that nothing of the test waits on them.
    void continueServer() {
        if (rigSkipReason())
            return;
        rig.signalServer(SIGCONT);
        rig.signalKeyring(SIGCONT);
    }
};

} // namespace corvane::test
