#include "announcements/InternetDateTime.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace corvane {

namespace {

using namespace std::chrono;

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    // Exactly `count` decimal digits.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            char c = peek();
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return true;
    }
    bool literal(char c) {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    bool oneOf(char a, char b) { return literal(a) || literal(b); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<runtime::WallTime> parseInternetDateTime(std::string_view text) {
    Reader in(text);
    int y, mo, d, h, mi, s;
    if (!in.digits(4, y) || !in.literal('-') || !in.digits(2, mo) || !in.literal('-') || !in.digits(2, d))
        return std::nullopt;
    if (!in.oneOf('T', 't'))
        return std::nullopt;
    if (!in.digits(2, h) || !in.literal(':') || !in.digits(2, mi) || !in.literal(':') || !in.digits(2, s))
        return std::nullopt;

    nanoseconds fraction{0};
    if (in.literal('.')) {
        int digitCount = 0;
        std::int64_t scale = 100'000'000;
        while (in.peek() >= '0' && in.peek() <= '9') {
            int digit = 0;
            in.digits(1, digit);
            fraction += nanoseconds(digit * scale); // digits beyond nanoseconds are dropped
            scale /= 10;
            ++digitCount;
        }
        if (digitCount == 0)
            return std::nullopt;
    }

    minutes offset{0};
    if (!in.oneOf('Z', 'z')) {
        char sign = in.peek();
        if (sign != '+' && sign != '-')
            return std::nullopt;
        in.literal(sign);
        int oh, om;
        if (!in.digits(2, oh) || !in.literal(':') || !in.digits(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = hours(oh) + minutes(om);
        if (sign == '-')
            offset = -offset;
    }
    if (!in.atEnd())
        return std::nullopt;

    // A leap second (60) has no representation on the system clock; it is refused like any other
    // out-of-range field.
    year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;

    sys_seconds instant = sys_days(date) + hours(h) + minutes(mi) + seconds(s) - offset;
    // The wall clock counts nanoseconds, which reach only the years 1677 to 2262. Feeds write far-off
    // dates such as 9999-12-31 to mean "never"; beyond the range the instant is pinned to its end,
    // which keeps its meaning for every comparison with the present.
    const sys_seconds latest = time_point_cast<seconds>(runtime::WallTime::max()) - seconds(1);
    const sys_seconds earliest = time_point_cast<seconds>(runtime::WallTime::min()) + seconds(1);
    if (instant > latest)
        return runtime::WallTime::max();
    if (instant < earliest)
        return runtime::WallTime::min();
    return time_point_cast<runtime::WallTime::duration>(instant) + fraction;
}

std::string formatInternetDateTime(runtime::WallTime time) {
    // Whole seconds and a fraction in [0 s, 1 s), split on the clock's own count: going back from the
    // seconds to nanoseconds would leave the clock's range below its earliest instant.
    constexpr std::int64_t nanosPerSecond = 1'000'000'000;
    const std::int64_t count = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    std::int64_t wholeSeconds = count / nanosPerSecond;
    nanoseconds fraction(count % nanosPerSecond);
    if (fraction < 0ns) {
        fraction += seconds(1);
        --wholeSeconds;
    }
    sys_seconds whole{seconds(wholeSeconds)};
    auto day = floor<days>(whole);
    year_month_day date(day);
    hh_mm_ss clock(whole - day);

    char buffer[64];
    int n =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
    std::string text(buffer, static_cast<std::size_t>(n));
    if (fraction.count() != 0) {
        std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(fraction.count()));
        std::string digits(buffer);
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text + "Z";
}

} // namespace corvane
