#include "desktop/DSStoreService.h"
#include "desktop/DesktopLog.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane::DSStoreService {

using namespace std::chrono_literals;

namespace {

constexpr double kRescaleThreshold = 2; // points of size difference that are taken as the same screen
constexpr std::int64_t kTolerance = 5;  // points per axis within which a written icon counts as placed
constexpr int kPresenceChecks = 12;
constexpr int kWriteAttempts = 5;

// Finder's coordinates are 32-bit: a farther value is taken as the nearest one Finder can hold.
std::optional<std::int64_t> toCoordinate(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    // The conversion drops the fraction (toward zero).
    return static_cast<std::int64_t>(clamped);
}

std::string decimal(std::int64_t value) {
    // Plain digits whatever the locale: no grouping, a minus sign when negative.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

} // namespace

std::optional<IconPoint> scaledPoint(const DesktopPosition& position,
                                     const std::optional<platform::ScreenFrame>& currentFrame) {
    // Rescale only onto a screen whose size really differs from a known, non-empty saved one.
    const auto& saved = position.screenBounds;
    bool rescale = saved && saved->width > 0 && saved->height > 0 && currentFrame &&
                   (std::abs(currentFrame->width - saved->width) > kRescaleThreshold ||
                    std::abs(currentFrame->height - saved->height) > kRescaleThreshold);
    std::optional<std::int64_t> x;
    std::optional<std::int64_t> y;
    if (rescale) {
        // About the current frame's origin on both sides, rounded to the nearest point.
        double minX = currentFrame->x;
        double minY = currentFrame->y;
        x = toCoordinate((position.x - minX) * (currentFrame->width / saved->width) + minX + 0.5);
        y = toCoordinate((position.y - minY) * (currentFrame->height / saved->height) + minY + 0.5);
    } else {
        // As saved, with the fractions dropped.
        x = toCoordinate(position.x);
        y = toCoordinate(position.y);
    }
    if (!x || !y)
        return std::nullopt;
    return IconPoint{*x, *y};
}

std::string escapedName(std::string_view name) {
    // Backslashes first, so that the ones put before quotes are not doubled again.
    std::string doubled;
    for (char c : name) {
        if (c == '\\')
            doubled += '\\';
        doubled += c;
    }
    std::string escaped;
    for (char c : doubled) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string writeScript(std::string_view name, IconPoint target) {
    return "ignoring application responses\n"
           "    tell application \"Finder\"\n"
           "        set desktop position of item \"" +
           escapedName(name) + "\" of desktop to {" + decimal(target.x) + ", " + decimal(target.y) +
           "}\n"
           "    end tell\n"
           "end ignoring";
}

// The runner is a port of the platform bundle, which outlives every task: taken by reference on purpose.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
runtime::Task<bool> runAppleScript(platform::ScriptRunner& runner, std::string source) {
    // The answer and any error are of no use: the script does not wait for Finder.
    auto outcome = runner.execute(source, kScriptBound);
    co_return !std::holds_alternative<platform::ScriptNotBuilt>(outcome);
}

runtime::Task<bool> writePosition(platform::Platform platform, std::string name, DesktopPosition position) {
    // The target on the current main screen.
    auto target = scaledPoint(position, platform.screen.mainScreenFrame());
    if (!target) {
        detail::logger().log("writePosition: '%s' has no finite target position — not written", name);
        co_return false;
    }
    // The script, with the name escaped for its string literal.
    std::string script = writeScript(name, *target);
    // Run off the main thread; an issued write always runs, whatever happens to the caller.
    co_return co_await runtime::runInBackground(runtime::Priority::utility,
                                                runAppleScript(platform.scriptRunner, std::move(script)));
}

runtime::Task<WriteOutcome> writePositionWithRetry(platform::Platform platform, std::string name,
                                                   DesktopPosition position) {
    const auto& logger = detail::logger();

    // Wait for the icon: a freshly mounted share's icon shows up with a delay.
    bool present = false;
    for (int check = 1; check <= kPresenceChecks && !present; ++check) {
        auto snapshot = readSnapshot(platform);
        if (snapshot && !snapshot->positions.empty() && snapshot->positions.contains(name)) {
            // Finder would move the first item of the name and the check would read the last:
            // such a name is not written at all.
            if (snapshot->ambiguousNames.contains(name)) {
                logger.log("writePositionWithRetry: '%s' names more than one desktop item — not written",
                           name);
                co_return WriteOutcome::notWritten;
            }
            present = true;
        } else {
            co_await runtime::sleepFor(500ms);
        }
    }
    if (!present) {
        logger.log("writePositionWithRetry: icon '%s' never appeared", name);
        co_return WriteOutcome::notWritten;
    }

    // Let Finder finish placing it.
    co_await runtime::sleepFor(1s);

    // The reference for every verification below.
    auto target = scaledPoint(position, platform.screen.mainScreenFrame());
    if (!target) {
        logger.log("writePositionWithRetry: '%s' has no finite target position — not written", name);
        co_return WriteOutcome::notWritten;
    }

    // Write, then read back.
    for (std::int64_t attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        co_await writePosition(platform, name, position);
        co_await runtime::sleepFor(500ms);
        auto snapshot = readSnapshot(platform);
        if (!snapshot || !snapshot->positions.contains(name)) {
            logger.log("writePositionWithRetry: '%s' icon vanished during verify attempt %ld", name, attempt);
            co_return WriteOutcome::notWritten;
        }
        if (snapshot->ambiguousNames.contains(name)) {
            logger.log("writePositionWithRetry: '%s' names more than one desktop item — not verified", name);
            co_return WriteOutcome::notWritten;
        }
        IconPoint actual = snapshot->positions.at(name);
        if (std::abs(actual.x - target->x) <= kTolerance && std::abs(actual.y - target->y) <= kTolerance) {
            logger.debug("writePositionWithRetry: '%s' verified at (%ld, %ld) on attempt %ld", name, actual.x,
                         actual.y, attempt);
            co_return WriteOutcome::verified;
        }
        logger.debug(
            "writePositionWithRetry: '%s' mismatch attempt %ld — target (%ld, %ld) vs actual (%ld, %ld)",
            name, attempt, target->x, target->y, actual.x, actual.y);
        if (attempt < kWriteAttempts)
            co_await runtime::sleepFor(1s);
    }

    // Every attempt read back somewhere else: the icon stays where Finder put it.
    logger.log("writePositionWithRetry: '%s' failed verification after 5 attempts", name);
    co_return WriteOutcome::placedElsewhere;
}

} // namespace corvane::DSStoreService
