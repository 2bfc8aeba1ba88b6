#pragma once

#include "model/MountedVolume.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "platform/ScriptRunner.h"
#include "runtime/Task.h"
#include "runtime/Time.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The desktop subsystem's only contact with Finder: reading every desktop icon's position, reading
// Finder's "Sort By" setting, and moving one icon with verification. Stateless; every call asks Finder
// (or reads its preferences file) anew. Logs on the "DesktopPosition" category.
namespace corvane::DSStoreService {

// A desktop icon's position in Finder's desktop coordinates (whole points).
struct IconPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const IconPoint&) const = default;
};

struct DesktopSnapshot {
    // Every listed item with a name and a position of two integers, by name. Of two items with one
    // name, the one Finder listed later is kept here.
    std::map<std::string, IconPoint> positions;
    // The desktop window's bounds when the snapshot was taken.
    DesktopPosition::ScreenBounds screenBounds;
    // Names that Finder listed for more than one item. Such a name does not say which icon is meant:
    // Finder moves the first item of the name while `positions` holds the last.
    std::set<std::string> ambiguousNames;

    // The position of the one item of that name; none when there is no such item or there are several.
    std::optional<IconPoint> positionOf(const std::string& name) const;

    bool operator==(const DesktopSnapshot&) const = default;
};

// The longest a script may hold its caller before it counts as failed.
inline constexpr runtime::Duration kScriptBound = std::chrono::seconds(5);
// Finder's preferences file is far smaller; anything larger is not read.
inline constexpr std::size_t kPreferencesFileLimit = 1024 * 1024;

// The script that reads the names and positions of all desktop items and the desktop window's bounds.
extern const std::string_view kReadScript;

// ---- read side

// Asks Finder for a snapshot of the desktop; blocks the calling (main) thread for at most kScriptBound.
std::optional<DesktopSnapshot> readSnapshot(const platform::Platform& platform);
// Finder's reply turned into a snapshot; none when the reply does not have the expected shape.
std::optional<DesktopSnapshot> parseSnapshot(const platform::ScriptDescriptor& reply);
// The saved form of the icon named `name`; none when Finder cannot be read, or when no item or more
// than one item has that name.
std::optional<DesktopPosition> readPosition(const platform::Platform& platform, const std::string& name);
// Whether Finder arranges the desktop icons by itself ("Sort By" other than none), from its
// preferences file in the user's home folder. A file that cannot be read or parsed, or that the parser
// cannot be given safely (see platform/PropertyListBounds.h), reads as no arrangement.
bool isDesktopArrangementActive(const platform::Platform& platform);

// ---- write side

// The point a saved position is written to on the current screen: rescaled when the screen's size
// differs from the saved bounds by more than 2 points on an axis, and clamped to Finder's 32-bit
// coordinates. None when a coordinate is not a finite number.
std::optional<IconPoint> scaledPoint(const DesktopPosition& position,
                                     const std::optional<platform::ScreenFrame>& currentFrame);
// `name` as the body of an AppleScript string literal.
std::string escapedName(std::string_view name);
// The script that moves the item called `name` to `target` without waiting for Finder's answer.
std::string writeScript(std::string_view name, IconPoint target);
// Sends Finder the write for `name` at the position's target on the current screen, as background
// work at utility priority. True when the script could be built and was run (not that the icon moved).
runtime::Task<bool> writePosition(platform::Platform platform, std::string name, DesktopPosition position);
// Runs a script as it is, ignoring its answer; false when it cannot be built.
runtime::Task<bool> runAppleScript(platform::ScriptRunner& runner, std::string source);
// How a verified write ended.
enum class WriteOutcome {
    // The icon lies within 5 points of the target.
    verified,
    // Every attempt was written, and the desktop put the icon somewhere else each time (a desktop that
    // snaps icons to a grid, say): it stands as near the position as this desktop lets it.
    placedElsewhere,
    // Nothing was written, or the icon went away meanwhile.
    notWritten,
};
// Waits for the icon to be listed, writes it and reads it back until it lies within 5 points of the
// target. On the main thread; every wait is on the injected clock.
runtime::Task<WriteOutcome> writePositionWithRetry(platform::Platform platform, std::string name,
                                                   DesktopPosition position);

} // namespace corvane::DSStoreService
