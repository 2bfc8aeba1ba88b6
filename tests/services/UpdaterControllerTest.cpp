/*
 * Checks that UpdaterController starts the updater once and copies its three settings at
 * construction. From then on, every setter writes through to the updater while the change signals
 * fire only when the copied value actually changes. Invalid intervals are refused outright.
 * DefaultsSoftwareUpdater stores the same settings in user defaults, so a later instance reads
 * them back, and its update check hands the package-manager notice to its callback.
 */
#include "services/UpdaterController.h"
#include "platform/linux/DefaultsSoftwareUpdater.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "platform/sim/SimSoftwareUpdater.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(UpdaterControllerTest, StartsTheUpdaterAndMirrorsItsSettingsOnce) {
    sim::SimSoftwareUpdater framework;
    framework.checksAutomatically = false;
    framework.downloadsAutomatically = true;
    // Values that differ from the defaults, so copying them can be seen on the controller.
    framework.checkInterval = 3600;
    UpdaterController controller(framework);

    EXPECT_EQ(framework.startCalls, 1);
    EXPECT_FALSE(controller.automaticallyChecksForUpdates());
    EXPECT_TRUE(controller.automaticallyDownloadsUpdates());
    EXPECT_EQ(controller.updateCheckInterval(), 3600);
    // Copying at construction only reads; it writes nothing back.
    EXPECT_EQ(framework.settingWrites, 0);

    // A change the framework makes later is not copied back.
    framework.checkInterval = 7200;
    EXPECT_EQ(controller.updateCheckInterval(), 3600);
}

TEST(UpdaterControllerTest, EveryWriteGoesThroughButOnlyChangesNotify) {
    sim::SimSoftwareUpdater framework;
    UpdaterController controller(framework);
    QSignalSpy checks(&controller, &UpdaterController::automaticallyChecksForUpdatesChanged);
    QSignalSpy downloads(&controller, &UpdaterController::automaticallyDownloadsUpdatesChanged);
    QSignalSpy interval(&controller, &UpdaterController::updateCheckIntervalChanged);

    // The framework changed its own setting meanwhile: writing the mirrored value puts it back.
    framework.checksAutomatically = false;
    // The value already matches the copy, so no signal fires, but the write still resets the
    // updater's own changed value.
    controller.setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(checks.count(), 0);
    EXPECT_TRUE(framework.checksAutomatically);

    controller.setAutomaticallyDownloadsUpdates(true);
    controller.setUpdateCheckInterval(604800);
    // The repeat writes the updater again without a second signal; the four writes are checks,
    // downloads and the interval twice.
    controller.setUpdateCheckInterval(604800);
    EXPECT_EQ(downloads.count(), 1);
    EXPECT_EQ(interval.count(), 1);
    EXPECT_TRUE(framework.downloadsAutomatically);
    EXPECT_EQ(framework.checkInterval, 604800);
    EXPECT_EQ(framework.settingWrites, 4);
}

TEST(UpdaterControllerTest, AnIntervalThatIsNotAFinitePositiveNumberIsRefused) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -3600.0}) {
        SCOPED_TRACE(bad);
        sim::SimSoftwareUpdater framework;
        UpdaterController controller(framework);
        QSignalSpy interval(&controller, &UpdaterController::updateCheckIntervalChanged);
        controller.setUpdateCheckInterval(bad);
        // The default of 86400 s is kept and the updater is not touched.
        EXPECT_EQ(controller.updateCheckInterval(), 86400);
        EXPECT_EQ(framework.checkInterval, 86400);
        EXPECT_EQ(framework.settingWrites, 0);
        EXPECT_EQ(interval.count(), 0);
    }
}

TEST(UpdaterControllerTest, CheckForUpdatesIsOneUserCheckPerCall) {
    sim::SimSoftwareUpdater framework;
    UpdaterController controller(framework);
    controller.checkForUpdates();
    // Calling it through the meta-object must count exactly like a direct call.
    QMetaObject::invokeMethod(&controller, "checkForUpdates");
    EXPECT_EQ(framework.userChecks, 2);
}

TEST(DefaultsSoftwareUpdaterTest, KeepsTheSettingsInThePreferencesAndPointsToThePackageManager) {
    platform::InMemoryUserDefaults defaults;
    std::vector<std::string> told;
    platform::DefaultsSoftwareUpdater updater(defaults,
                                              [&](const std::string& text) { told.push_back(text); });
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    EXPECT_EQ(updater.updateCheckInterval(), 86400);

    {
        UpdaterController controller(updater);
        controller.setAutomaticallyChecksForUpdates(false);
        controller.setAutomaticallyDownloadsUpdates(true);
        controller.setUpdateCheckInterval(3600);
    }
    // The next launch reads them back.
    platform::DefaultsSoftwareUpdater next(defaults);
    UpdaterController controller(next);
    EXPECT_FALSE(controller.automaticallyChecksForUpdates());
    EXPECT_TRUE(controller.automaticallyDownloadsUpdates());
    EXPECT_EQ(controller.updateCheckInterval(), 3600);

    updater.checkForUpdates();
    // Its check just passes the package-manager notice to the callback.
    EXPECT_EQ(told, (std::vector<std::string>{platform::DefaultsSoftwareUpdater::kPackageManagerNotice}));
}

} // namespace
} // namespace corvane
