#pragma once

#include "runtime/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Reads an internet date-time ("2025-06-01T12:00:00Z", "2025-06-01T14:00:00+02:00"): a full date, "T",
// the time to the second, then "Z" or a numeric offset. Fractional seconds are accepted and kept: a
// feed that writes them still means a well-defined instant, and rejecting it would drop the whole
// notice. A date-time without a zone designator is rejected, since its instant would depend on the
// reader's time zone. Lower-case "t" and "z" are accepted as the format allows them.
std::optional<runtime::WallTime> parseInternetDateTime(std::string_view text);

// Writes `time` in UTC with "Z"; fractional seconds only when the instant has them.
std::string formatInternetDateTime(runtime::WallTime time);

} // namespace corvane
