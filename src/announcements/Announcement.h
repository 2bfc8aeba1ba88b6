#pragma once

#include "platform/Bundle.h"
#include "platform/Url.h"
#include "runtime/Time.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One notice published on the announcement feed. Decoded once and never changed afterwards.
struct Announcement {
    enum class Severity { info, warning, critical };

    std::string id;
    std::string message;
    Severity severity = Severity::info;
    std::optional<std::string> minAppVersion; // inclusive; dotted numbers
    std::optional<std::string> maxAppVersion; // inclusive; dotted numbers
    std::optional<runtime::WallTime> expiresAt;
    std::optional<Url> link;

    // The service notifies the views only when the visible notice changes, so every field counts.
    friend bool operator==(const Announcement&, const Announcement&) = default;

    // Whether the notice applies to the running app at `now`: not expired (an expiry at exactly `now`
    // has passed) and `appVersion` within the inclusive version limits.
    bool isActive(std::string_view appVersion, runtime::WallTime now) const;

    // How deep arrays and objects may nest in the feed's document, the notice's own object included:
    // a deeper one is refused as it is read, before it can take up memory or stack.
    static constexpr std::size_t nestingLimit = 64;

    struct Decoding;
    // Reads the feed's document: one JSON object. Any malformed required or optional value makes the
    // whole document undecodable; unknown keys are ignored, and a null optional value is absent.
    static Decoding decode(std::string_view json);
    // The same JSON form, absent fields left out.
    std::string encode() const;
};

struct Announcement::Decoding {
    std::optional<Announcement> announcement;
    std::string error; // why decoding failed; empty on success
};

std::string_view toString(Announcement::Severity severity);
// Only the exact, case-sensitive words.
std::optional<Announcement::Severity> severityFromString(std::string_view text);

// Compares dotted version strings piece by piece as signed 64-bit numbers: -1, 0 or +1 as `a` is lower
// than, equal to or higher than `b`. Empty pieces are dropped, a missing piece counts as 0, and so
// does a piece that is not a plain decimal number ("0-beta", "1b", " 2", a value beyond 64 bits).
int compareVersion(std::string_view a, std::string_view b);

// The app's short version string, or "0" when the bundle has none.
std::string appVersion(const platform::Bundle& bundle);

} // namespace corvane
