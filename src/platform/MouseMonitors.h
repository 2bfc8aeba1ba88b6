#pragma once

#include <functional>

namespace corvane::platform {

// Global monitors of the mouse: they see events sent to other applications (a drag on the desktop).
// Installed on the main thread; installing never blocks.
class MouseMonitors {
  public:
    enum class Event { leftMouseDragged, leftMouseUp };
    using Handler = std::function<void()>;

    virtual ~MouseMonitors() = default;

    // Installs a monitor for one kind of event; `handler` runs once per event, on any thread. The
    // monitor stays for the life of the process. False when monitors cannot be installed here.
    virtual bool addGlobalMonitor(Event event, Handler handler) = 0;
};

} // namespace corvane::platform
