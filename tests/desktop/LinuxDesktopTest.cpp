/*
 * Checks that on Linux the desktop-position features switch off quietly. A Platform built from
 * simulated services, but with the unavailable script runner, file-event and mouse-monitor
 * implementations, must make every DSStoreService read and write report failure, log nothing and
 * never reach the simulated desktop. QtScreen must report the primary Qt screen only while a
 * QGuiApplication exists.
 */
#include "desktop/DSStoreService.h"
#include "platform/linux/DesktopUnavailable.h"
#include "platform/linux/QtScreen.h"
#include "platform/sim/SimPlatform.h"
#include "support/RuntimeTesting.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

TEST(LinuxDesktop, PositionsAreNotKeptAndNothingIsLogged) {
    sim::SimPlatform sim;
    platform::UnavailableScriptRunner runner;
    platform::UnavailableFileEvents fileEvents;
    platform::UnavailableMouseMonitors mouse;
    platform::QtScreen screen;
    // Everything comes from the simulation except the script runner, screen, file events and mouse
    // monitors, so each failure below must come from those Linux implementations.
    platform::Platform onLinux{.scheduler = sim.scheduler,
                               .workspace = sim.machine,
                               .volumes = sim.machine,
                               .fileSystem = sim.machine,
                               .netFs = sim.machine,
                               .keychain = sim.machine,
                               .launcher = sim.machine,
                               .defaults = sim.defaults,
                               .bundle = sim.bundle,
                               .application = sim.application,
                               .updater = sim.updater,
                               .forceUnmounter = sim.forceUnmounter,
                               .scriptRunner = runner,
                               .screen = screen,
                               .fileEvents = fileEvents,
                               .mouseMonitors = mouse,
                               .networkPath = sim.network,
                               .tcpProbe = sim.network,
                               .alerts = sim.alerts,
                               .words = platform::linuxDesktopWords};
    // The item exists, so false reads below come from the script runner that cannot build scripts,
    // not from an absent icon.
    sim.desktop.addItem("Share", 10, 10);

    EXPECT_TRUE(std::holds_alternative<platform::ScriptNotBuilt>(
        runner.execute(std::string(DSStoreService::kReadScript), 5s)));
    EXPECT_FALSE(DSStoreService::readSnapshot(onLinux));
    EXPECT_FALSE(DSStoreService::readPosition(onLinux, "Share"));
    EXPECT_FALSE(
        test::runNow(sim.scheduler, DSStoreService::runAppleScript(runner, "tell application \"Finder\"")));
    EXPECT_FALSE(test::runNow(sim.scheduler,
                              DSStoreService::writePosition(onLinux, "Share", DesktopPosition{1, 2, {}})));
    EXPECT_FALSE(DSStoreService::isDesktopArrangementActive(onLinux));
    // Together with the next check this shows the failures are silent: no log line, and no script
    // ever executed against the simulated desktop.
    EXPECT_EQ(sim.log->lines().size(), 0u);
    EXPECT_TRUE(sim.desktop.executions().empty());

    bool called = false;
    EXPECT_FALSE(fileEvents.startStream({"/home"}, 300ms, [&](const auto&) { called = true; }));
    EXPECT_FALSE(mouse.addGlobalMonitor(platform::MouseMonitors::Event::leftMouseUp, [&] { called = true; }));
    EXPECT_FALSE(called);
}

TEST(QtScreen, IsThePrimaryScreenOfTheGuiApplicationAndNoneWithoutOne) {
    platform::QtScreen screen;
    // Precondition: no application object may exist yet in this process, or the screenless case
    // cannot be observed.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(screen.mainScreenFrame(), std::nullopt);

    // Falls back to Qt's offscreen platform so a GUI application can be created without a display;
    // an explicitly chosen platform is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt requires argc and argv to stay valid for the application's lifetime, so both are declared
    // before app and outlive it.
    int argc = 1;
    char name[] = "desktop_linux_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    auto frame = screen.mainScreenFrame();
    ASSERT_TRUE(frame);
    QRect geometry = QGuiApplication::primaryScreen()->geometry();
    // The frame is the primary screen's geometry converted field by field to double, with no
    // scaling or offset.
    EXPECT_EQ(*frame, (platform::ScreenFrame{
                          static_cast<double>(geometry.x()), static_cast<double>(geometry.y()),
                          static_cast<double>(geometry.width()), static_cast<double>(geometry.height())}));
    EXPECT_GT(frame->width, 0);
}

} // namespace
