#pragma once

#include "platform/Url.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// The mounted volumes and their resource values. Every read can fail; a failed read gives nothing.
// Read on any thread (the engine's actors read it on their own executors); never blocks: it reads the
// system's table, never a volume itself. An adapter whose table changes on the main thread hands out
// copies taken under a lock.
class VolumeCatalog {
  public:
    virtual ~VolumeCatalog() = default;
    // The file URLs of the mounted volumes; none when the list cannot be had.
    virtual std::optional<std::vector<Url>> mountedVolumeURLs() const = 0;
    // The file-system type name of the volume at a URL ("smbfs" for an SMB share).
    virtual std::optional<std::string> volumeTypeName(const Url& volumeURL) const = 0;
    virtual std::optional<std::string> volumeName(const Url& volumeURL) const = 0;
    // The URL with which the volume can be mounted again.
    virtual std::optional<Url> volumeURLForRemounting(const Url& volumeURL) const = 0;
};

// The type name of SMB volumes.
inline constexpr const char* kSMBVolumeTypeName = "smbfs";

} // namespace corvane::platform
