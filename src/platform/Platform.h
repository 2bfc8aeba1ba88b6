#pragma once

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/FileEvents.h"
#include "platform/FileSystem.h"
#include "platform/ForceUnmounter.h"
#include "platform/Keychain.h"
#include "platform/MouseMonitors.h"
#include "platform/NetFs.h"
#include "platform/NetworkPath.h"
#include "platform/ProcessLauncher.h"
#include "platform/Screen.h"
#include "platform/ScriptRunner.h"
#include "platform/SoftwareUpdater.h"
#include "platform/TcpProbe.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeCatalog.h"
#include "platform/Workspace.h"
#include "runtime/Scheduler.h"

#include <string>
#include <vector>

namespace corvane::platform {

// The program that forces a volume off when a normal unmount failed: its path and the arguments that
// come before the mount path, which is always the last argument. The composition root that knows the
// backend fills it in; a program that reads options ends its leading arguments with its
// end-of-options marker, so that no path is ever read as an option.
struct ForceUnmountCommand {
    std::string executable;
    std::vector<std::string> leadingArguments;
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
    ScriptRunner& scriptRunner;
    Screen& screen;
    FileEvents& fileEvents;
    MouseMonitors& mouseMonitors;
    NetworkPath& networkPath;
    TcpProbe& tcpProbe;
    Alerts& alerts;
    // Where the platform forces an unmount itself, that operation takes the place of the program.
    ForceUnmounter* forceUnmounter = nullptr;
};

} // namespace corvane::platform
