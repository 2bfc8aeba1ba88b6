#pragma once

#include "platform/FileEvents.h"
#include "platform/MouseMonitors.h"
#include "platform/ScriptRunner.h"

namespace corvane::platform {

// No Linux desktop takes the app's scripts or keeps icon positions in the form the app reads and
// writes, so desktop icon positions are not kept here. These adapters answer the way the platform
// does when a service cannot be had, so that every capture and restore ends quietly.

// No script object can ever be built: every read yields no snapshot, every write reports false.
class UnavailableScriptRunner final : public ScriptRunner {
  public:
    ScriptOutcome execute(const std::string& source, runtime::Duration bound) override;
    bool canBuildScripts() const override { return false; }
};

// The stream of desktop file events cannot be created (the changes it watches for are the desktop
// layout files of another system).
class UnavailableFileEvents final : public FileEvents {
  public:
    std::shared_ptr<FileEventStream> startStream(std::vector<std::string> folders, runtime::Duration latency,
                                                 Handler handler) override;
};

// Global mouse monitors cannot be installed (an ordinary client cannot observe input outside its own
// windows on every desktop, and the drags they report would save positions that are not kept here).
class UnavailableMouseMonitors final : public MouseMonitors {
  public:
    bool addGlobalMonitor(Event event, Handler handler) override;
};

} // namespace corvane::platform
