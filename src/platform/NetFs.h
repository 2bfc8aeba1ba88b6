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

// Statuses of a network mount, in NetFS's code space (error numbers, and NetFS's own negative codes).
struct MountStatus {
    static constexpr std::int32_t mounted = 0;
    static constexpr std::int32_t alreadyMounted = 17;
    // Authentication is needed: the share refused the saved password, or none was saved.
    static constexpr std::int32_t permissionDenied = 13;
    static constexpr std::int32_t authenticationError = 80;
    // NetFS's own authentication codes; which trouble each one names is NetFS's business.
    static constexpr std::int32_t netFsAuthentication5045 = -5045;
    static constexpr std::int32_t netFsAuthentication5997 = -5997;
    static constexpr std::int32_t netFsAuthentication5999 = -5999;
    static constexpr std::int32_t operationCancelled = 89;
    static constexpr std::int32_t userCancelled = -128;
    // Some of the failures, with no meaning of their own to the caller.
    static constexpr std::int32_t noSuchShare = 2;
    static constexpr std::int32_t mountDirectoryUnusable = 20;
    static constexpr std::int32_t hostUnreachable = 65;
};

// What a network mount answers: its `MountStatus`, and the system's own words on what went wrong when
// it gives any (they may name the share, its server or its user).
struct MountReply {
    std::int32_t status = MountStatus::mounted;
    std::string message;

    friend bool operator==(const MountReply&, const MountReply&) = default;
};

// The network file-system mount: mounts a share URL, without credentials of its own (a saved password
// is used; with the "UIOption" "AllowUI" the system may ask the user for one).
class NetFs {
  public:
    virtual ~NetFs() = default;
    // Called on any thread; suspends its caller until the mount completes or fails, and never blocks it
    // (the GIO adapter runs GIO's calls on the main thread).
    virtual runtime::Task<MountReply> mountURL(Url url, std::optional<Url> mountDirectory,
                                               MountOptionDictionary openOptions,
                                               MountOptionDictionary mountOptions) = 0;
};

} // namespace corvane::platform
