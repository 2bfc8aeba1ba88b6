#pragma once

#include "engine/MountSystem.h"
#include "platform/Url.h"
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
#include <vector>

namespace corvane {

// The automatic-remount engine: listens to the monitor's unmount events, gives each dropped managed
// share a countdown, feeds expired countdowns into one serial queue, and lets a single queue task run
// the remount attempts one after another. Hold it in a shared_ptr: its tasks keep it alive.
class MountManager final : public runtime::Actor, public std::enable_shared_from_this<MountManager> {
  public:
    struct Timing {
        runtime::Duration remountDelay = std::chrono::seconds(5);
        runtime::Duration watchdogDelay = std::chrono::seconds(1);
        runtime::Duration staleCleanupGrace = std::chrono::milliseconds(500);
        runtime::Duration staleCleanupRetryDelay = std::chrono::seconds(10);
        runtime::Duration mountPollInterval = std::chrono::seconds(2);
        runtime::Duration mountTimeout = std::chrono::seconds(60);
        runtime::Duration mountRetryDelay = std::chrono::seconds(15);
    };
    struct PendingRemount {
        std::string path;
        Url url;
    };
    using PasswordNeededCallback = std::function<void(const std::string& path)>;

    static constexpr int maxStaleCleanupRetries = 5;
    static constexpr int maxMountRetries = 10;

    MountManager(runtime::Scheduler& scheduler, std::shared_ptr<MountEventSource> monitor,
                 std::shared_ptr<MountSystem> system, Timing timing);

    // Starts the unmount listener for the life of the process; nothing once shutdown has suspended it.
    runtime::Task<void> start();
    runtime::Task<void> setEnabled(bool enabled);
    runtime::Task<void> setOpenFinderWindow(bool open);
    // Countdowns and queue entries of paths that leave the set stay.
    runtime::Task<void> setManagedPaths(std::set<std::string> paths);
    runtime::Task<void> setOnPasswordNeeded(PasswordNeededCallback callback);
    runtime::Task<void> suppress(std::string path);
    runtime::Task<void> unsuppress(std::string path);
    runtime::Task<void> beginLoginMount(std::string path);
    runtime::Task<void> endLoginMount(std::string path);
    runtime::Task<void> clearPasswordNeeded(std::string path);

    // Restarts the remount of a tracked share that is still down, with fresh retry budgets.
    runtime::Task<void> watchdogCheck(std::string path, Url url);
    runtime::Task<void> suspendForShutdown();
    runtime::Task<void> resumeAfterShutdown();
    // Drops everything pending for a path; an attempt under way for it ends at its next check without
    // scheduling another.
    runtime::Task<void> forget(std::string path);

    // The manager's state, for tests and diagnostics.
    struct Snapshot {
        std::set<std::string> countingDown;
        std::vector<std::string> queued;
        std::optional<std::string> processing;
        bool queueRunning = false;
        std::map<std::string, int> staleCleanupRetryCounts;
        std::map<std::string, int> mountRetryCounts;
        std::set<std::string> passwordNeededPaths;
        std::set<std::string> suppressedPaths;
        std::set<std::string> loginMountingPaths;
        bool isShuttingDown = false;
    };
    runtime::Task<Snapshot> snapshot();

  private:
    // The unmount listener's loop.
    runtime::Task<void> observeUnmounts();
    // (Re)starts the countdown of a path. On the manager only.
    void scheduleRemount(std::string path, Url url, std::optional<runtime::Duration> delay);
    runtime::Task<void> enqueue(std::string path, Url url);
    void startQueueTask();
    runtime::Task<void> processQueue();
    // One remount attempt; only the queue task calls it.
    runtime::Task<void> performRemount(std::string path, Url url);

    runtime::Scheduler& scheduler_;
    std::shared_ptr<MountEventSource> monitor_;
    std::shared_ptr<MountSystem> system_;
    Timing timing_;
    std::map<std::string, runtime::TaskHandle<>> remountTasksByPath_;
    bool isEnabled_ = true;
    bool openFinderWindow_ = false;
    std::set<std::string> managedPaths_;
    std::set<std::string> suppressedPaths_;
    std::set<std::string> loginMountingPaths_;
    std::vector<PendingRemount> pendingRemounts_;
    std::optional<runtime::TaskHandle<>> queueProcessorTask_;
    std::optional<std::string> currentlyProcessingPath_;
    // The attempt under way was forgotten (forget) since it began.
    bool processingForgotten_ = false;
    std::map<std::string, int> staleCleanupRetryCounts_;
    std::map<std::string, int> mountRetryCounts_;
    std::set<std::string> passwordNeededPaths_;
    PasswordNeededCallback onPasswordNeeded_;
    bool isShuttingDown_ = false;
};

} // namespace corvane
