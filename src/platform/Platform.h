#pragma once

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/DesktopWords.h"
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

namespace corvane::platform {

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
    ForceUnmounter& forceUnmounter;
    ScriptRunner& scriptRunner;
    Screen& screen;
    FileEvents& fileEvents;
    MouseMonitors& mouseMonitors;
    NetworkPath& networkPath;
    TcpProbe& tcpProbe;
    Alerts& alerts;
    const DesktopWords& words;
};

} // namespace corvane::platform
