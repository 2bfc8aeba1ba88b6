#pragma once

#include "platform/FileEvents.h"
#include "platform/MouseMonitors.h"
#include "platform/Screen.h"
#include "platform/ScriptRunner.h"
#include "platform/sim/SimMachine.h"
#include "runtime/Scheduler.h"
#include "runtime/Time.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::sim {

// A simulated Finder desktop on a simulated machine, for every test of the desktop icon positions. It
// answers the two scripts the app sends (the read script only in its exact text, the write script only
// in its exact grammar) and records every other script as rejected; it keeps the desktop's items in
// Finder's order, the desktop window's bounds, the main screen, Finder's "Sort By" setting in its
// preferences file (a real property list in the machine's file system), the icons of mounted volumes,
// and the file events and mouse monitors of the desktop.
//
// A read the test makes hang answers the time-out error at once: virtual time cannot pass while the
// main thread is held, so the bound shows only in what the run was given (`Execution::bound`).
class SimDesktop final : public platform::ScriptRunner,
                         public platform::Screen,
                         public platform::FileEvents,
                         public platform::MouseMonitors {
  public:
    static constexpr const char* kFinderBundleIdentifier = "com.apple.finder";

    struct Item {
        std::string name;
        std::int32_t x = 0;
        std::int32_t y = 0;
        // The mount path of the volume whose icon this is.
        std::optional<std::string> volumePath;
    };

    struct WindowBounds {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 1440;
        std::int32_t bottom = 900;
    };

    // How Finder takes a position written to it.
    struct WriteBehaviour {
        // The icon moves this long after the script ran (0: at once).
        runtime::Duration applyDelay{0};
        // The icon lands on the nearest multiple of this on each axis (0: exactly where written).
        std::int32_t grid = 0;
        // The icon lands this far off the written point (after snapping).
        std::int32_t offsetX = 0;
        std::int32_t offsetY = 0;
        // The icon does not move at all.
        bool ignored = false;
    };

    enum class PlistFormat { xml, binary };

    struct Execution {
        enum class Kind { read, write, rejected };
        Kind kind;
        runtime::Instant at;
        runtime::Duration bound;
        // The executor the run was made on ("main", "background"); empty outside a task.
        std::string executor;
        std::string source;
        // For a write: the item name decoded from the script's string literal, and the target.
        std::string name;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    SimDesktop(runtime::Scheduler& scheduler, SimMachine& machine);

    // ---- scripting
    // Appends an item after the ones Finder lists already.
    void addItem(std::string name, std::int32_t x, std::int32_t y);
    // Every item of that name goes.
    void removeItems(const std::string& name);
    // The first item of that name moves (as when the user drags it).
    void moveItem(const std::string& name, std::int32_t x, std::int32_t y);
    // At `when`, the first item of that name moves by itself (Finder tidying up).
    void driftAt(runtime::Instant when, std::string name, std::int32_t x, std::int32_t y);
    void setWindowBounds(WindowBounds bounds) { window_ = bounds; }
    void setMainScreenFrame(std::optional<platform::ScreenFrame> frame) { screen_ = std::move(frame); }
    // Finder's "Sort By" setting, written into its preferences file as a property list in `format`;
    // none writes the file without the setting. Writes are ignored while it is other than "none".
    void setArrangeBy(std::optional<std::string> arrangeBy, PlistFormat format = PlistFormat::xml);
    static std::string preferencesPath();
    // Relaunches Finder: the did-launch-application notification is posted for it.
    void relaunchFinder();
    // A stream of file events sees a change of the file at `path` (when it lies under its folders).
    void touchFile(const std::string& path);
    // The user drags with the left button held, then lets go.
    void drag();
    void mouseUp();

    // The user refused the app permission to control Finder: every run reports an error.
    bool automationAllowed = true;
    // Reads never answer (the run's bound passes).
    bool readsHang = false;
    // No script object can be built.
    bool scriptsCannotBeBuilt = false;
    // Answers the read script with this instead of the desktop's state.
    std::optional<platform::ScriptDescriptor> readReply;
    WriteBehaviour writeBehaviour;
    // Mounted volumes get an icon this long after their mount, and lose it when they are unmounted.
    bool showsVolumeIcons = true;
    runtime::Duration volumeIconDelay = std::chrono::milliseconds(500);
    bool fileEventsAvailable = true;
    bool mouseMonitorsAvailable = true;

    // ---- observations
    const std::vector<Item>& items() const { return items_; }
    // The position of the first item of that name.
    std::optional<std::pair<std::int32_t, std::int32_t>> position(const std::string& name) const;
    const std::vector<Execution>& executions() const { return executions_; }
    std::size_t readCount() const;
    // The runs asked for while no script could be built (they end with ScriptNotBuilt, unrecorded above).
    std::size_t unbuiltRunCount() const { return unbuiltRuns_; }
    std::vector<Execution> writes() const;
    // Every script that was neither the read script nor a write script of the exact grammar; tests
    // expect none.
    std::vector<std::string> rejectedScripts() const;
    std::size_t fileEventStreams() const;
    std::size_t mouseMonitorCount() const { return mouseMonitors_.size(); }

    // ---- ScriptRunner
    platform::ScriptOutcome execute(const std::string& source, runtime::Duration bound) override;
    bool canBuildScripts() const override { return !scriptsCannotBeBuilt; }
    // ---- Screen
    std::optional<platform::ScreenFrame> mainScreenFrame() const override { return screen_; }
    // ---- FileEvents
    std::shared_ptr<platform::FileEventStream> startStream(std::vector<std::string> folders,
                                                           runtime::Duration latency,
                                                           FileEvents::Handler handler) override;
    // ---- MouseMonitors
    bool addGlobalMonitor(Event event, MouseMonitors::Handler handler) override;

  private:
    class Stream;

    platform::ScriptDescriptor reply() const;
    void applyWrite(const std::string& name, std::int32_t x, std::int32_t y);
    void volumeMounted(const std::string& path);
    void volumeUnmounted(const std::string& path);
    std::pair<std::int32_t, std::int32_t> freeSlot() const;
    bool arranging() const;

    runtime::Scheduler& scheduler_;
    SimMachine& machine_;
    std::vector<Item> items_;
    WindowBounds window_;
    std::optional<platform::ScreenFrame> screen_ = platform::ScreenFrame{0, 0, 1440, 900};
    std::optional<std::string> arrangeBy_;
    std::vector<Execution> executions_;
    std::size_t unbuiltRuns_ = 0;
    std::vector<std::weak_ptr<Stream>> streams_;
    std::vector<std::pair<Event, MouseMonitors::Handler>> mouseMonitors_;
    // Lets a delayed job find out whether this desktop is still there.
    std::shared_ptr<SimDesktop*> self_ = std::make_shared<SimDesktop*>(this);
};

// The write script's exact grammar, as the simulated desktop reads it: the item's name (the string
// literal decoded; only \\ and \" are escapes) and the two integers. None for any other text.
struct WriteScriptRequest {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
std::optional<WriteScriptRequest> parseWriteScript(std::string_view source);

} // namespace corvane::sim
