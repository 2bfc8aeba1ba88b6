#pragma once

// The JSON text of the model's records, below the record types: a compact writer with the escaping the
// stored form uses, and a reader over nlohmann-json that keeps the text of every non-integer number, so
// that numbers are read back exactly (points in time to the nanosecond, floating-point values correctly
// rounded, integers to the last digit).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::jsontext {

// Compact JSON: no spaces or line breaks, a backslash before every forward slash in strings, strings
// otherwise escaped as nlohmann-json does (quotes, backslashes and control characters; other characters
// as UTF-8, invalid UTF-8 replaced by U+FFFD). Keys are written in the order given.
class Writer {
  public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool value);
    void integer(std::int64_t value);
    // The shortest text that reads back as the same value; false (and nothing written) when the value is
    // not finite.
    bool number(double value);
    // Text that already has the form of a JSON number.
    void numberText(std::string_view text);

    std::string take() { return std::move(out_); }

  private:
    void beforeValue();
    void appendString(std::string_view text);
    struct Level {
        bool isObject;
        std::size_t count;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// Seconds since 2001-01-01 00:00:00 UTC as exact decimal text from nanoseconds since the Unix epoch:
// "819158400.5", "-0.25", "0".
std::string referenceSecondsText(std::int64_t unixNanoseconds);

using Json = nlohmann::json;

// A parsed document in which a number with a fraction or an exponent (or an integer too large for 64
// bits) is kept as its text: a binary value of subtype kNumberText, which JSON text itself can never
// produce. Integers that fit in 64 bits are nlohmann's exact integers.
inline constexpr std::uint8_t kNumberText = 0x4e;

// None when the text is not one whole JSON document; `error` then says where. A NUL byte anywhere makes
// the text unreadable: a reader that stops at it would take what comes before for the whole document.
// So does a number beyond the range of doubles, even one that nobody reads, and arrays and objects
// nested more than `depthLimit` deep (the outermost one is the first level). Never throws.
std::optional<Json> parse(std::string_view text, std::string* error = nullptr,
                          std::size_t depthLimit = std::numeric_limits<std::size_t>::max());

bool isNumber(const Json& value);
// The value as the nearest double; none when it is not a number or lies outside the double range.
std::optional<double> toDouble(const Json& value);
// The value as a 64-bit integer; none when it is not a number, has a fractional part or does not fit.
std::optional<std::int64_t> toInt64(const Json& value);
// Nanoseconds since the Unix epoch from seconds since 2001-01-01 00:00:00 UTC, rounded to the nearest
// nanosecond (ties to even) and held at the ends of the 64-bit range; none when it is not a number.
std::optional<std::int64_t> referenceSecondsToUnixNanoseconds(const Json& value);

// A present, non-null value under `key`: a missing key and null read alike.
const Json* member(const Json& object, std::string_view key);

// `text` in double quotes, as failure reasons name keys.
std::string inQuotes(std::string_view text);

// Reads the members of a parsed object into a record and keeps the reason of the first failure. The
// reasons it writes name keys, never values, so that they can be logged whatever a document holds.
class FieldReader {
  public:
    const std::string& error() const { return error_; }

    // Records `reason` and returns false, so that a reading step can end with `return fail(...)`.
    bool fail(std::string reason);

    // A required string; missing, null or another type fails.
    bool string(const Json& object, std::string_view key, std::string& out);
    // An optional string: missing or null leaves `out` absent; another type fails.
    bool optionalString(const Json& object, std::string_view key, std::optional<std::string>& out);
    // A required Boolean.
    bool boolean(const Json& object, std::string_view key, bool& out);
    // An optional Boolean: missing or null leaves `out` absent.
    bool optionalBoolean(const Json& object, std::string_view key, std::optional<bool>& out);
    // A required number as the nearest double; one beyond the range of doubles fails.
    bool number(const Json& object, std::string_view key, double& out);
    // A required whole number that fits in 64 bits ("7.0" and "1e2" are whole).
    bool integer(const Json& object, std::string_view key, std::int64_t& out);
    // An optional object: `out` points at it, or is nullptr when the key is missing or null.
    bool optionalObject(const Json& object, std::string_view key, const Json*& out);

    // Fails for a text with a NUL character: a C call that takes it would act on the part before it.
    bool withoutNul(std::string_view key, std::string_view text);

  private:
    bool missing(std::string_view key);
    bool expected(std::string_view what, std::string_view key);

    std::string error_;
};

} // namespace corvane::jsontext
