#pragma once

#include "services/Feature.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class DesktopPositions;
class NetworkReadiness;
class Prompts;

// Mounting the tracked shares at login: one task per share that is down, each staggered, retried and
// confirmed by seeing the share. Owns the running login mounts, at most one per path.
//
// Uses: the mount engine (to claim a path and give it back), NetworkReadiness (the network wait before
// the first attempt), Prompts (the interactive mount of a share that needs a password) and
// DesktopPositions (the icon restore of a mounted share); from the coordinator, the password mark, the
// settings and the task scope.
class LoginMounts final : public Feature<LoginMounts> {
  public:
    LoginMounts(AppServices& services, std::shared_ptr<MountManager> mountManager, NetworkReadiness& network,
                Prompts& prompts, DesktopPositions& positions)
        : Feature(services), mountManager_(std::move(mountManager)), network_(network), prompts_(prompts),
          positions_(positions) {}

    // Starts one login mount per tracked share that is down (not excluded, with a remount URL), in list
    // order, each n × stagger after its network wait, when mounting at login is on. At most one login
    // mount runs per path.
    void start();
    // One share's login mount: claims the path from the engine, waits for the network and its turn
    // (index × stagger), then makes up to `attempts` silent attempts, each followed by a window in which
    // the share is looked for; a needed password goes to the interactive mount. At the end the path goes
    // back to the engine and a mounted share gets its Finder window and icon restore.
    runtime::Task<void> mountWithRetry(MountedVolume volume, int index);
    // Whether an SMB share is mounted at the path, or the share of the URL is mounted anywhere.
    bool isAlreadyMounted(const std::string& localPath, const Url& remountURL) const;

    // The running login mounts, by path.
    const std::map<std::string, runtime::TaskHandle<>>& tasks() const { return tasks_; }
    // Files a running task as the path's login mount, as start() does with the tasks it starts.
    void adopt(const std::string& localPath, runtime::TaskHandle<> task) {
        tasks_[localPath] = std::move(task);
    }
    // Cancels and forgets the path's login mount; whether there was one. Whoever cancels gives the path
    // back to the engine.
    bool cancel(const std::string& localPath);
    // Cancels and forgets every login mount; the paths they had (power-off).
    std::vector<std::string> cancelAll();
    // Cancels every login mount and leaves each to forget itself (an orderly teardown).
    void cancelTasks();

    static constexpr runtime::Duration stagger = std::chrono::seconds(5);
    static constexpr int attempts = 4;
    static constexpr runtime::Duration window = std::chrono::seconds(60);
    static constexpr runtime::Duration poll = std::chrono::seconds(2);

  private:
    // The mounted share that isAlreadyMounted finds: the share of the URL wherever it is, else whatever
    // SMB share is mounted at the path.
    std::optional<MountedVolume> mountedShare(const std::string& localPath, const Url& remountURL) const;
    runtime::Task<void> finish(std::string localPath, Url remountURL);
    // Forgets the path's task (without cancelling it).
    void remove(const std::string& localPath) { tasks_.erase(localPath); }

    std::shared_ptr<MountManager> mountManager_;
    NetworkReadiness& network_;
    Prompts& prompts_;
    DesktopPositions& positions_;
    std::map<std::string, runtime::TaskHandle<>> tasks_;
};

} // namespace corvane
