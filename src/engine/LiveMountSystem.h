#pragma once

#include "engine/MountSystem.h"
#include "platform/Platform.h"

namespace corvane {

// The mount system on the real platform ports.
class LiveMountSystem final : public MountSystem {
  public:
    explicit LiveMountSystem(platform::Platform& platform) : platform_(platform) {}

    runtime::Task<std::unordered_set<Url>> mountedRemountURLs() override;
    runtime::Task<bool> fileExists(std::string path) override;
    runtime::Task<bool> isReusableLeftoverFolder(std::string path) override;
    runtime::Task<void> cleanUpStaleMountPoint(std::string path) override;
    runtime::Task<MountResult> mount(Url url, std::optional<std::string> mountPath) override;
    runtime::Task<void> openInFinder(std::string path) override;

    // The workspace's unmount and eject, on the main thread; false when it failed.
    runtime::Task<bool> unmountAndEject(Url volumeURL);
    // Runs the forced-unmount program on the path and waits for it to exit; returns at once when it
    // cannot be launched, and launches nothing for a path that is not absolute. A platform that forces
    // unmounts itself does it instead of the program.
    runtime::Task<void> forceUnmount(std::string path);

  private:
    platform::Platform& platform_;
};

} // namespace corvane
