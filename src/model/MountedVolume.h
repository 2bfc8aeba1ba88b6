#pragma once

#include "platform/Url.h"
#include "runtime/Time.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct DesktopPosition {
    struct ScreenBounds {
        double minX = 0;
        double minY = 0;
        double width = 0;
        double height = 0;

        // Numeric: 0 and -0 are equal, a NaN is equal to nothing.
        bool operator==(const ScreenBounds&) const = default;
    };

    double x = 0;
    double y = 0;
    std::optional<ScreenBounds> screenBounds;

    // x, y, then the bounds; a position without bounds is not equal to one with.
    bool operator==(const DesktopPosition&) const = default;
};

// One SMB share as the app knows it; `localPath` is its identity everywhere.
struct MountedVolume {
    QUuid id;
    std::string localPath;
    std::optional<Url> remountURL;
    std::string displayName;
    bool isMounted = false;
    std::optional<runtime::WallTime> lastPingedAt;
    std::int64_t remountCount = 0;
    std::optional<DesktopPosition> desktopPosition;
    std::optional<bool> isExcluded;

    // The status line at wall time `now`: "Disconnected", "Waiting for first ping…", "Pinged 12s ago" or
    // "Pinged 3m ago". A ping time in the future counts as just now ("Pinged 0s ago").
    std::string statusText(runtime::WallTime now) const;

    // The remount URL's absolute string, else the local path: how a declined volume is remembered.
    std::string volumeKey() const;

    // Field by field in declaration order; an absent optional equals only an absent one.
    bool operator==(const MountedVolume&) const = default;
};

// Agree with equality: 0 and -0 hash alike.
std::size_t hashValue(const DesktopPosition::ScreenBounds& bounds) noexcept;
std::size_t hashValue(const DesktopPosition& position) noexcept;
std::size_t hashValue(const MountedVolume& volume) noexcept;

// The stored JSON form: compact, "\/" for every forward slash, absent optionals left out (never null),
// the UUID in upper case, points in time as seconds since 2001-01-01 00:00:00 UTC with their fraction
// (to the nanosecond, so a record reads back equal). None when a position or bound is not finite.
std::optional<std::string> encodeJson(const MountedVolume& volume);
std::optional<std::string> encodeJsonArray(std::span<const MountedVolume> volumes);

// None when a required key is missing or null, a value has the wrong JSON type, "remountCount" has a
// fractional part or does not fit in 64 bits, "id" is not a UUID, "localPath" or "remountURL" holds a NUL
// character, or the URL parser rejects "remountURL"; `error` then says which (key names and positions
// only, never values). Unknown keys are ignored.
std::optional<MountedVolume> decodeMountedVolume(std::string_view json, std::string* error = nullptr);
// A JSON array of records; one record that cannot be decoded fails the whole array.
std::optional<std::vector<MountedVolume>> decodeMountedVolumes(std::string_view json,
                                                               std::string* error = nullptr);

} // namespace corvane

template <> struct std::hash<corvane::DesktopPosition::ScreenBounds> {
    std::size_t operator()(const corvane::DesktopPosition::ScreenBounds& b) const noexcept {
        return corvane::hashValue(b);
    }
};

template <> struct std::hash<corvane::DesktopPosition> {
    std::size_t operator()(const corvane::DesktopPosition& p) const noexcept { return corvane::hashValue(p); }
};

template <> struct std::hash<corvane::MountedVolume> {
    std::size_t operator()(const corvane::MountedVolume& v) const noexcept { return corvane::hashValue(v); }
};
