#pragma once

#include <functional>
#include <memory>

namespace corvane::platform {

// Whether the machine has a usable network path.
enum class PathStatus { satisfied, unsatisfied, requiresConnection };

// A running watch of the network path. Cancelling is idempotent; once cancel() has returned no update
// starts any more (one already running on another thread is waited for, unless cancel() is called from
// inside that update).
class PathMonitor {
  public:
    virtual ~PathMonitor() = default;
    virtual void cancel() = 0;
};

// Watches the network path over all interfaces. Started on any thread; starting never blocks (a watch
// reads the system's state on a thread of its own).
class NetworkPath {
  public:
    virtual ~NetworkPath() = default;
    // Starts a watch. `onUpdate` gets the current status promptly after the start, then each change, on
    // a thread of the implementation's choosing.
    virtual std::shared_ptr<PathMonitor> start(std::function<void(PathStatus)> onUpdate) = 0;
};

} // namespace corvane::platform
