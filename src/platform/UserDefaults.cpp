/*
 * Implements the non-virtual half of UserDefaults on top of the subclass's object and storeObject.
 * `set` first runs unstorableReason and only then calls storeObject, so a subclass never sees text
 * it cannot keep exactly. The typed readers each fetch once through object and convert what they
 * find: strings become numbers through leadingNumber and Booleans through stringIsTrue, and
 * integerForKey falls back on doubleForKey. A missing or unconvertible value gives 0, false or
 * none, never an error.
 */
#include "platform/UserDefaults.h"

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/ClassicNumbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace corvane::platform {

namespace {

const log::Logger logger{"UserDefaults"};

// Why `text` is not a string the store can keep exactly; none when it is one.
std::optional<std::string> textProblem(std::string_view text) {
    // The NUL test comes first, so text that both holds a NUL and is not UTF-8 is reported for the
    // NUL.
    if (text.find('\0') != std::string_view::npos)
        return "holds a NUL character";
    if (!isValidUtf8(text))
        return "is not UTF-8";
    return std::nullopt;
}

// The leading decimal number of a string, as Foundation's doubleValue reads it.
double leadingNumber(const std::string& s) {
    // c_str ends in a terminator, so p[1] below can be read even at the last character.
    const char* begin = s.c_str();
    while (*begin && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    // strtod also reads hexadecimal, "inf" and "nan"; only plain decimals count here.
    const char* p = begin;
    // Only one sign followed by a digit, or by a dot and a digit, starts a number: " -.5" reads
    // -0.5, while "abc" and "." read 0.
    if (*p == '+' || *p == '-')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)) &&
        !(*p == '.' && std::isdigit(static_cast<unsigned char>(p[1]))))
        return 0;
    // Without this check strtod would read "0x1A" as 26; here it gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return 0;
    ClassicNumbers classicNumbers;
    // Parsing starts at `begin`, so the sign is kept, and it stops at the first character that is
    // not part of a number: "3.5kg" reads 3.5.
    return std::strtod(begin, nullptr);
}

bool stringIsTrue(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Zeros after the sign are skipped, so "-007" is true, "000" is false and "0t" is true.
    while (i < s.size() && s[i] == '0')
        ++i;
    if (i >= s.size())
        return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace

std::optional<std::string> UserDefaults::unstorableReason(std::string_view key, const DefaultsValue& value) {
    if (auto problem = textProblem(key))
        return "the key " + *problem;
    if (auto* s = std::get_if<std::string>(&value)) {
        if (auto problem = textProblem(*s))
            return "the string " + *problem;
    } else if (auto* strings = std::get_if<StringArray>(&value)) {
        // The reported index is 1-based.
        for (std::size_t i = 0; i < strings->size(); ++i)
            if (auto problem = textProblem((*strings)[i]))
                return "string " + std::to_string(i + 1) + " of the array " + *problem;
    }
    return std::nullopt;
}

bool UserDefaults::set(const std::string& key, DefaultsValue value) {
    if (auto reason = unstorableReason(key, value)) {
        logger.error("refusing to store a value under %{public}s: %{public}s; the stored value is unchanged",
                     log::escapedForLine(key), *reason);
        return false;
    }
    storeObject(key, std::move(value));
    return true;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return false;
    if (auto* b = std::get_if<bool>(&*value))
        return *b;
    if (auto* i = std::get_if<std::int64_t>(&*value))
        return *i != 0;
    if (auto* d = std::get_if<double>(&*value))
        return *d != 0;
    if (auto* s = std::get_if<std::string>(&*value))
        return stringIsTrue(*s);
    return false;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return 0;
    if (auto* b = std::get_if<bool>(&*value))
        return *b ? 1 : 0;
    if (auto* i = std::get_if<std::int64_t>(&*value))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&*value))
        return *d;
    if (auto* s = std::get_if<std::string>(&*value))
        return leadingNumber(*s);
    return 0;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = object(key);
    // A stored integer is returned as it is; going through double would round values above 2^53.
    if (value)
        if (auto* i = std::get_if<std::int64_t>(&*value))
            return *i;
    double d = doubleForKey(key);
    if (!std::isfinite(d))
        return 0;
    // 9.2233720368547758e18 is 2^63. At or beyond ±2^63 the result is clamped, because casting an
    // out-of-range double to int64 is undefined; NaN and infinities give 0 above.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value))
        return *s;
    if (auto* i = std::get_if<std::int64_t>(&*value))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&*value)) {
        std::ostringstream out;
        // With 17 significant digits the text reads back to the same double: 0.1 gives
        // "0.10000000000000001".
        out.precision(17);
        out << *d;
        return out.str();
    }
    if (auto* b = std::get_if<bool>(&*value))
        return *b ? "1" : "0";
    // Data and string arrays have no string reading.
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = object(key);
    if (value)
        if (auto* d = std::get_if<Data>(&*value))
            return *d;
    return std::nullopt;
}

std::optional<StringArray> UserDefaults::stringArrayForKey(const std::string& key) const {
    auto value = object(key);
    if (value)
        if (auto* a = std::get_if<StringArray>(&*value))
            return *a;
    return std::nullopt;
}

} // namespace corvane::platform
