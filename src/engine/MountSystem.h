#pragma once

#include "engine/MountResult.h"
#include "model/MountedVolume.h"
#include "platform/Url.h"
#include "runtime/AsyncStream.h"
#include "runtime/Task.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace corvane {

// How the mount manager sees the volume monitor.
class MountEventSource {
  public:
    virtual ~MountEventSource() = default;
    // The URLs of unmounted volumes; read once, by one consumer, for the whole run.
    virtual runtime::AsyncStream<Url>& unmountEvents() = 0;
    virtual runtime::Task<std::optional<MountedVolume>> trackedVolume(std::string localPath) = 0;
    virtual runtime::Task<void> incrementRemountCount(std::string localPath) = 0;
};

// How the mount manager reaches the platform.
class MountSystem {
  public:
    virtual ~MountSystem() = default;
    // The remount URLs of the SMB volumes mounted now, from the volume table (read on any thread).
    virtual runtime::Task<std::unordered_set<Url>> mountedRemountURLs() = 0;
    virtual runtime::Task<bool> fileExists(std::string path) = 0;
    virtual runtime::Task<bool> isReusableLeftoverFolder(std::string path) = 0;
    // Unmounts what is left at a mount point, forcing it off when a normal unmount fails. Reports
    // nothing: the caller looks at the path again.
    virtual runtime::Task<void> cleanUpStaleMountPoint(std::string path) = 0;
    // A silent mount (no dialog ever), onto `leftoverFolder` when given: a folder that
    // isReusableLeftoverFolder has just found reusable. Never blocks the caller's thread.
    virtual runtime::Task<MountResult> mount(Url url, std::optional<std::string> leftoverFolder) = 0;
    virtual runtime::Task<void> openInFinder(std::string path) = 0;
};

} // namespace corvane
