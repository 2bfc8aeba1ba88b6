#pragma once

#include "platform/Url.h"
#include "runtime/Task.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace corvane::platform {

// Option dictionaries of a network mount.
using MountOptionValue = std::variant<std::string, bool>;
using MountOptionDictionary = std::map<std::string, MountOptionValue>;

// The network file-system mount: mounts a share URL, without credentials of its own (a saved password
// is used; with the "UIOption" "AllowUI" the system may ask the user for one). The status is in NetFS's
// code space: 0 mounted, 17 already mounted, 13/80/-5045/-5997/-5999 authentication, 89/-128 cancelled.
class NetFs {
  public:
    virtual ~NetFs() = default;
    // Blocks in production until the mount completes or fails; await it from a background task.
    virtual runtime::Task<std::int32_t> mountURL(Url url, std::optional<Url> mountDirectory,
                                                 MountOptionDictionary openOptions,
                                                 MountOptionDictionary mountOptions) = 0;
};

} // namespace corvane::platform
