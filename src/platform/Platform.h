#pragma once

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/Keychain.h"
#include "platform/NetFs.h"
#include "platform/ProcessLauncher.h"
#include "platform/SoftwareUpdater.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeCatalog.h"
#include "platform/Workspace.h"
#include "runtime/Scheduler.h"

#include <string>
#include <vector>

namespace corvane::platform {

// The program that forces a volume off when a normal unmount failed: its path and the arguments that
// come before the mount path.
struct ForceUnmountCommand {
    std::string executable;
    std::vector<std::string> leadingArguments;

    static ForceUnmountCommand diskutil() { return {"/usr/sbin/diskutil", {"unmount", "force"}}; }
    // Linux: a forced, lazy unmount (detaches even when the server no longer answers).
    static ForceUnmountCommand umount() { return {"/usr/bin/umount", {"-f", "-l"}}; }
};

// Every port of the system, built once by the composition root (the app, or a test fixture on the
// simulated machine) and handed down. Nothing below the root knows which backend it is.
struct Platform {
    runtime::Scheduler& scheduler;
    Workspace& workspace;
    VolumeCatalog& volumes;
    FileSystem& fileSystem;
    NetFs& netFs;
    Keychain& keychain;
    ProcessLauncher& launcher;
    UserDefaults& defaults;
    Bundle& bundle;
    Application& application;
    SoftwareUpdater& updater;
    ForceUnmountCommand forceUnmount;
    Alerts& alerts;
};

} // namespace corvane::platform
