#pragma once

#include <chrono>
#include <cstdint>

namespace corvane::runtime {

// The continuous clock: monotonic, and it keeps counting while the machine sleeps
// (CLOCK_BOOTTIME). Every wait of the system is measured on it.
struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock, duration>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using Duration = std::chrono::nanoseconds;
using Instant = ContinuousClock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Preferences keep time spans as floating-point seconds.
constexpr Duration fromSeconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

} // namespace corvane::runtime
