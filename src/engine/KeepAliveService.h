#pragma once

#include "engine/VolumeMonitor.h"
#include "platform/FileSystem.h"
#include "runtime/Actor.h"
#include "runtime/Spawn.h"
#include "runtime/Time.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvane {

// Keeps idle SMB connections alive and detects dead ones: every ping interval it lists the root folder
// of each mounted managed share; two failed listings in a row report the share through
// `onConnectionLost`. Hold it in a shared_ptr.
class KeepAliveService final : public runtime::Actor, public std::enable_shared_from_this<KeepAliveService> {
  public:
    using ConnectionLostCallback = std::function<void(const std::string& path)>;

    static constexpr int failureThreshold = 2;
    // The longest a ping waits for its listing (shorter when the ping interval is).
    static constexpr runtime::Duration maxListingWait = std::chrono::seconds(10);

    KeepAliveService(runtime::Scheduler& scheduler, std::shared_ptr<VolumeMonitor> monitor,
                     platform::FileSystem& fileSystem);

    // Cancels the running loop and starts a new one; its first pass runs at once.
    runtime::Task<void> start(runtime::Duration interval);
    // Cancels the loop (a pass under way finishes, but records no failures) and forgets all counts.
    runtime::Task<void> stop();
    runtime::Task<void> setManagedPaths(std::set<std::string> paths);
    runtime::Task<void> setOnConnectionLost(ConnectionLostCallback callback);

    // For tests and diagnostics.
    runtime::Task<std::map<std::string, int>> failureCounts();
    runtime::Task<bool> isRunning();

  private:
    runtime::Task<void> pingAll();
    runtime::Task<void> ping(MountedVolume volume);

    runtime::Scheduler& scheduler_;
    std::shared_ptr<VolumeMonitor> monitor_;
    platform::FileSystem& fileSystem_;
    std::optional<runtime::TaskHandle<>> pingTask_;
    std::set<std::string> managedPaths_;
    std::map<std::string, int> consecutiveFailures_;
    ConnectionLostCallback onConnectionLost_;
    // Paths whose listing has not answered yet; they are not listed again meanwhile.
    std::set<std::string> outstandingListings_;
    runtime::Duration listingWait_ = maxListingWait;
};

} // namespace corvane
