/*
 * Tests parseInternetDateTime and formatInternetDateTime, which turn date-time text with a zone
 * into a WallTime and back. The helper `utc` builds expected instants from calendar fields. The
 * tests cover forms that parse, forms that must be refused, and round trips from writing to
 * reading, including the earliest and latest instants the clock holds.
 */
#include "announcements/InternetDateTime.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace corvane;
using namespace std::chrono;
using runtime::WallTime;

namespace {

WallTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    // Builds the instant from a calendar date at midnight UTC plus the time of day, with no zone
    // involved.
    return WallTime(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s));
}

TEST(InternetDateTime, ReadsTheInstantOfEveryAcceptedForm) {
    struct Case {
        const char* text;
        WallTime instant;
    };
    // An offset is subtracted to reach UTC: 06:30 at -05:30 is 12:00Z, and 00:30 on 1 January at
    // +01:00 falls back to 23:30 on 31 December 2024. Lowercase t and z are accepted. Fraction
    // digits past nanoseconds are dropped, so .123456789123 gives 123456789 ns.
    const Case cases[] = {
        {"2025-06-01T12:00:00Z", utc(2025, 6, 1, 12)},
        {"2025-06-01T14:00:00+02:00", utc(2025, 6, 1, 12)},
        {"2025-06-01T06:30:00-05:30", utc(2025, 6, 1, 12)},
        {"2025-01-01T00:30:00+01:00", utc(2024, 12, 31, 23, 30)},
        {"2025-06-01t12:00:00z", utc(2025, 6, 1, 12)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"2025-06-01T12:00:00.5Z", utc(2025, 6, 1, 12) + milliseconds(500)},
        {"2025-06-01T12:00:00.123456789123+00:00", utc(2025, 6, 1, 12) + nanoseconds(123456789)},
        {"1970-01-01T00:00:00Z", WallTime{}},
        // Beyond what the clock can count: pinned to its ends, so "never expires" stays in the future.
        {"9999-12-31T23:59:59Z", WallTime::max()},
        {"0001-01-01T00:00:00Z", WallTime::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseInternetDateTime(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.instant);
    }
}

TEST(InternetDateTime, RejectsAnythingElse) {
    // Everything must match exactly, with no extra characters before or after. Calendar and clock
    // ranges are enforced, including leap years, month lengths and the hour of an offset.
    const char* rejected[] = {
        "",
        "2025-06-01",
        "2025-06-01T12:00:00",       // no zone designator
        "2025-06-01T12:00Z",         // no seconds
        "2025-06-01 12:00:00Z",      // space instead of T
        "2025-06-01T12:00:00+0200",  // offset without colon
        "2025-06-01T12:00:00+02",    // offset without minutes
        "2025-06-01T12:00:00.Z",     // fraction without digits
        "2025-6-01T12:00:00Z",       // one-digit month
        "2025-13-01T12:00:00Z",      // month 13
        "2025-02-29T12:00:00Z",      // not a leap year
        "2025-04-31T12:00:00Z",      // April has 30 days
        "2025-06-01T24:00:00Z",      // hour 24
        "2025-06-01T12:60:00Z",      // minute 60
        "2025-06-01T23:59:60Z",      // leap second
        "2025-06-01T12:00:00+24:00", // offset hour 24
        "2025-06-01T12:00:00Z ",     // trailing space
        " 2025-06-01T12:00:00Z",     // leading space
        "2025-06-01T12:00:00ZZ",
        "+2025-06-01T12:00:00Z",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseInternetDateTime(text).has_value());
    }
}

TEST(InternetDateTime, WritesUtcAndReadsBackTheSameInstant) {
    // Writing always uses UTC with Z, and leaves out a fraction that is zero.
    EXPECT_EQ(formatInternetDateTime(utc(2025, 6, 1, 12)), "2025-06-01T12:00:00Z");
    EXPECT_EQ(formatInternetDateTime(utc(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59Z");
    // Trailing zeros are trimmed from the fraction: 250 ms is written as .25.
    EXPECT_EQ(formatInternetDateTime(utc(2025, 6, 1, 12) + milliseconds(250)), "2025-06-01T12:00:00.25Z");
    // Round trips cover a single nanosecond, an instant before 1970 and a date in 2262 near the
    // clock's end.
    for (WallTime t : {utc(2025, 6, 1, 12) + nanoseconds(1), utc(1969, 7, 20, 20, 17, 40), utc(2262, 1, 1)}) {
        auto text = formatInternetDateTime(t);
        SCOPED_TRACE(text);
        EXPECT_EQ(parseInternetDateTime(text), t);
    }
}

TEST(InternetDateTime, WritesEveryInstantOfTheClockAndReadsItBack) {
    struct Case {
        const char* name;
        WallTime time;
        const char* text;
    };
    // The ends, in 1677 and 2262, are the instants a signed 64-bit count of nanoseconds from 1970
    // can reach. Before the epoch, the second is rounded down and the fraction counts forward from
    // it, so 1 ns before 1970 is written as 23:59:59.999999999, never as a negative fraction.
    const Case cases[] = {
        {"the earliest instant", WallTime::min(), "1677-09-21T00:12:43.145224192Z"},
        {"the latest instant", WallTime::max(), "2262-04-11T23:47:16.854775807Z"},
        {"the epoch", WallTime{}, "1970-01-01T00:00:00Z"},
        {"a nanosecond before the epoch", WallTime{} - nanoseconds(1), "1969-12-31T23:59:59.999999999Z"},
        {"a second and a half before the epoch", WallTime{} - milliseconds(1500), "1969-12-31T23:59:58.5Z"},
        {"a whole day before the epoch", WallTime{} - hours(24), "1969-12-31T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatInternetDateTime(c.time), c.text);
        EXPECT_EQ(parseInternetDateTime(c.text), c.time);
    }
}

} // namespace
