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
    runtime::Task<MountResult> mount(Url url, std::optional<std::string> leftoverFolder) override;
    runtime::Task<void> openInFinder(std::string path) override;

    // The workspace's unmount and eject, on the main thread; false when it failed.
    runtime::Task<bool> unmountAndEject(Url volumeURL);

  private:
    platform::Platform& platform_;
};

} // namespace corvane
