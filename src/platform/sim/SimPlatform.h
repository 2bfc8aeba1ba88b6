#pragma once

#include "platform/Platform.h"
#include "platform/ProgramForceUnmounter.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "runtime/ManualScheduler.h"

namespace corvane::sim {

// The whole simulated world: virtual time, the simulated machine with its Finder desktop, in-memory
// preferences, a bundle, and a capture of the log. Every behaviour test of the engine and the coordinator
// starts from one.
struct SimPlatform {
    runtime::ManualScheduler scheduler;
    SimMachine machine{scheduler};
    SimDesktop desktop{scheduler, machine};
    platform::InMemoryUserDefaults defaults;
    platform::StaticBundle bundle{
        {{"CFBundleName", "Corvane"}, {"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}}};
    SimApplication application;
    SimSoftwareUpdater updater;
    SimNetwork network{scheduler};
    SimAlerts alerts;
    // The simulated desktop is Finder's; a test of another desktop's texts assigns its words.
    platform::DesktopWords words = platform::finderDesktopWords;
    log::ScopedCapture log;
    platform::ProgramForceUnmounter forceUnmounter{
        machine, SimMachine::kForceUnmountProgram, {"unmount", "force"}};
    platform::Platform platform{.scheduler = scheduler,
                                .workspace = machine,
                                .volumes = machine,
                                .fileSystem = machine,
                                .netFs = machine,
                                .keychain = machine,
                                .launcher = machine,
                                .defaults = defaults,
                                .bundle = bundle,
                                .application = application,
                                .updater = updater,
                                .forceUnmounter = forceUnmounter,
                                .scriptRunner = desktop,
                                .screen = desktop,
                                .fileEvents = desktop,
                                .mouseMonitors = desktop,
                                .networkPath = network,
                                .tcpProbe = network,
                                .alerts = alerts,
                                .words = words};
};

} // namespace corvane::sim
