#pragma once

#include "platform/BuildBundle.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"
#include "platform/linux/DefaultsSoftwareUpdater.h"
#include "platform/linux/DesktopUnavailable.h"
#include "platform/linux/LogindPowerEvents.h"
#include "platform/linux/PlistFileUserDefaults.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/PosixTcpProbe.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtScreen.h"
#include "platform/linux/RtnetlinkNetworkPath.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/gio/GioNetFs.h"
#include "platform/linux/gio/GioWorkspace.h"
#include "platform/linux/gio/GvfsDaemonWatch.h"
#include "platform/linux/gio/GvfsFileSystem.h"
#include "platform/linux/gio/GvfsForceUnmounter.h"
#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"
#include "runtime/Spawn.h"

#include <QDBusConnection>

#include <filesystem>
#include <optional>

namespace corvane::platform {

// Every port on the Linux backend: SMB shares through GIO/GVfs, passwords in the Secret Service,
// preferences in a property-list file. Build it on the main thread once the Qt application exists
// (GIO's signals then arrive on Qt's event loop) and the scheduler's main executor is installed;
// destroy it there too. The password dialog and the alerts are the app's own (Qt Quick and Qt Widgets
// ones in the app, scripted ones in tests).
class LinuxPlatform {
  public:
    struct Options {
        std::filesystem::path preferencesFile = PlistFileUserDefaults::standardPath(build::kBundleIdentifier);
        GioNetFs::Bounds mountBounds{};
        GvfsForceUnmounter::Bounds unmountBounds{};
        runtime::Duration listingBound = GvfsFileSystem::kListingBound;
        GvfsDaemonWatch::Bounds daemonBounds{};
        // Where logind and the screen saver are reached; the standard system and session buses when
        // not given.
        std::optional<QDBusConnection> systemBus;
        std::optional<QDBusConnection> sessionBus;
    };

    LinuxPlatform(runtime::Scheduler& scheduler, PasswordDialog& passwordDialog, Alerts& alerts,
                  Options options)
        : volumes(scheduler), daemonWatch(scheduler, volumes, options.daemonBounds),
          workspace(scheduler, volumes), fileSystem(scheduler, volumes, options.listingBound),
          netFs(scheduler, passwordDialog, options.mountBounds),
          forceUnmounter(scheduler, volumes, workspace, options.unmountBounds),
          keychain(scheduler.mainExecutor()), defaults(options.preferencesFile, scheduler.clock()),
          powerEvents(scheduler.mainExecutor(),
                      options.systemBus ? *options.systemBus : QDBusConnection::systemBus(),
                      options.sessionBus ? *options.sessionBus : QDBusConnection::sessionBus(),
                      [this](const Workspace::Notification& notification) { workspace.post(notification); }),
          platform{.scheduler = scheduler,
                   .workspace = workspace,
                   .volumes = volumes,
                   .fileSystem = fileSystem,
                   .netFs = netFs,
                   .keychain = keychain,
                   .launcher = launcher,
                   .defaults = defaults,
                   .bundle = bundle,
                   .application = application,
                   .updater = updater,
                   .forceUnmounter = forceUnmounter,
                   .scriptRunner = scriptRunner,
                   .screen = screen,
                   .fileEvents = fileEvents,
                   .mouseMonitors = mouseMonitors,
                   .networkPath = networkPath,
                   .tcpProbe = tcpProbe,
                   .alerts = alerts,
                   .words = linuxDesktopWords} {}
    LinuxPlatform(runtime::Scheduler& scheduler, PasswordDialog& passwordDialog, Alerts& alerts)
        : LinuxPlatform(scheduler, passwordDialog, alerts, Options{}) {}
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    GvfsVolumes volumes;
    // Starts GVfs's daemon again when it dies, which takes every share's folder with it.
    GvfsDaemonWatch daemonWatch;
    GioWorkspace workspace;
    GvfsFileSystem fileSystem;
    GioNetFs netFs;
    GvfsForceUnmounter forceUnmounter;
    SecretServiceKeychain keychain;
    PosixProcessLauncher launcher;
    PlistFileUserDefaults defaults;
    // Will-power-off and screens-did-sleep, handed to the workspace's observers.
    LogindPowerEvents powerEvents;
    StaticBundle bundle = buildBundle();
    // No Linux desktop takes these scripts or keeps icon positions this way: the desktop ports degrade
    // quietly.
    UnavailableScriptRunner scriptRunner;
    QtScreen screen;
    UnavailableFileEvents fileEvents;
    UnavailableMouseMonitors mouseMonitors;
    QtApplication application;
    // No in-app updates on Linux: the package manager updates the app, and a user's check is answered
    // with a notice that says so.
    DefaultsSoftwareUpdater updater{defaults, [this](const std::string& message) { tellUser(message); }};
    RtnetlinkNetworkPath networkPath;
    PosixTcpProbe tcpProbe;
    // What the rest of the system is handed.
    Platform platform;

  private:
    // An alert with the message and the system's one button; nothing waits for its answer.
    void tellUser(const std::string& message) {
        runtime::spawn(platform.scheduler.mainExecutor(), showNotice(&platform.alerts, message));
    }
    static runtime::Task<void> showNotice(Alerts* alerts, std::string message) {
        Alert notice;
        notice.messageText = std::move(message);
        notice.style = Alert::Style::informational;
        co_await alerts->runModal(std::move(notice));
    }
};

} // namespace corvane::platform
