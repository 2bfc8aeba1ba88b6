#include "model/JsonText.h"

#include "platform/ClassicNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace corvane::jsontext {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr std::int64_t kReferenceUnixSeconds = 978'307'200;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A JSON number as digits × 10^exponent, held exactly.
struct Decimal {
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty for zero
    std::int64_t exponent = 0;
};

// Accepts an optional sign, digits with at most one point, and an optional exponent; leftover
// characters or no digit at all give nullopt. Example: "-012.50e1" skips the leading zero,
// collects "1250" with two fraction digits and exponent 1, giving exponent -1; dropping the
// trailing zero leaves negative, "125", exponent 0, i.e. -125.
std::optional<Decimal> parseDecimal(std::string_view text) {
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        d.negative = text[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    bool inFraction = false;
    std::int64_t fractionDigits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Leading zeros are skipped, but a zero after the point still counts as a fraction
            // digit: "0.05" keeps digits "5" with two fraction digits, i.e. 5 × 10^-2.
            if (!(d.digits.empty() && c == '0'))
                d.digits += c;
            if (inFraction)
                ++fractionDigits;
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        bool anyExponentDigit = false;
        // Held well inside the 64-bit range: anything this far out is out of every range used here.
        constexpr std::int64_t kExponentLimit = 1'000'000'000'000;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            anyExponentDigit = true;
            // Clamping at the limit keeps exponent * 10 from overflowing, however many exponent
            // digits follow.
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        }
        if (!anyExponentDigit)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // Fraction digits move into the exponent: "1.25" becomes 125 × 10^-2.
    d.exponent = exponent - fractionDigits;
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    // Every spelling of zero ends with empty digits and exponent 0; only the sign flag can still
    // differ.
    if (d.digits.empty())
        d.exponent = 0;
    return d;
}

// overflow means the value does not fit in int64. exact turns false whenever digits were rounded
// away; since digits carry no trailing zeros, a dropped part is never all zeros.
struct Scaled {
    bool overflow = false;
    bool exact = true;
    std::int64_t value = 0;
};

// The decimal times 10^scale as a 64-bit integer, rounded to the nearest (ties to even).
Scaled scaledInteger(const Decimal& d, std::int64_t scale) {
    Scaled result;
    if (d.digits.empty())
        return result;
    // shift places the decimal point relative to the end of digits. Example: "125" with exponent
    // -2 at scale 0 gives shift -2, so one integer digit and two dropped.
    const std::int64_t shift = d.exponent + scale;
    const auto size = static_cast<std::int64_t>(d.digits.size());
    // Digits of the integer part, then the zeros that follow them.
    std::int64_t integerDigits = shift >= 0 ? size : std::max<std::int64_t>(size + shift, 0);
    std::int64_t trailingZeros = shift >= 0 ? shift : 0;
    // A uint64 has at most 20 decimal digits, so a longer integer part overflows without being
    // built.
    if (integerDigits + trailingZeros > 20) {
        result.overflow = true;
        return result;
    }
    std::uint64_t magnitude = 0;
    // Builds the magnitude unsigned and flags overflow at the first multiply or add that wraps.
    auto append = [&](int digit) {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned>(digit), &magnitude))
            result.overflow = true;
    };
    for (std::int64_t i = 0; i < integerDigits && !result.overflow; ++i)
        append(d.digits[static_cast<std::size_t>(i)] - '0');
    for (std::int64_t i = 0; i < trailingZeros && !result.overflow; ++i)
        append(0);
    if (result.overflow)
        return result;
    if (shift < 0) {
        result.exact = false;
        // The first dropped digit; an implicit zero when the fraction starts with zeros.
        const std::int64_t dropped = -shift;
        bool roundUp = false;
        // When more digits are dropped than exist, the first dropped digit is an implicit zero and
        // the value rounds down. Example: 0.005 at scale 0 gives 0.
        if (dropped <= size) {
            char first = d.digits[static_cast<std::size_t>(integerDigits)];
            bool restNonZero = integerDigits + 1 < size; // digits carry no trailing zeros
            // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 gives 3
            // because digits after the 5 are nonzero.
            roundUp = first > '5' || (first == '5' && (restNonZero || (magnitude & 1u)));
        }
        if (roundUp && __builtin_add_overflow(magnitude, 1u, &magnitude)) {
            result.overflow = true;
            return result;
        }
    }
    constexpr std::uint64_t kMaxPositive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative magnitude may reach 2^63, one past the positive limit; that case becomes
    // INT64_MIN directly, since negating it as int64 would overflow.
    if (d.negative) {
        if (magnitude > kMaxPositive + 1) {
            result.overflow = true;
            return result;
        }
        result.value = magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > kMaxPositive) {
            result.overflow = true;
            return result;
        }
        result.value = static_cast<std::int64_t>(magnitude);
    }
    return result;
}

// Only binary values tagged kNumberText count as number text; any other binary is not a number
// here.
std::optional<std::string_view> numberTextOf(const Json& value) {
    if (!value.is_binary())
        return std::nullopt;
    const auto& binary = value.get_binary();
    if (!binary.has_subtype() || binary.subtype() != kNumberText)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size());
}

std::optional<Decimal> decimalOf(const Json& value) {
    // Integers are turned back into decimal text so every number kind reaches callers in the same
    // Decimal form.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        auto v = value.get<std::int64_t>();
        auto text = std::to_string(v);
        return parseDecimal(text);
    }
    if (value.is_number_unsigned())
        return parseDecimal(std::to_string(value.get<std::uint64_t>()));
    if (auto text = numberTextOf(value))
        return parseDecimal(*text);
    return std::nullopt;
}

// Builds the document like nlohmann's own DOM parser, but keeps the text of non-integer numbers.
class DomBuilder {
  public:
    // depthLimit is how many containers may be open at once; opening one more stops the parse with
    // a depth error.
    DomBuilder(Json& root, std::size_t depthLimit) : root_(root), depthLimit_(depthLimit) {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value) != nullptr; }
    // The parsed double is discarded; the number's own text is kept as binary bytes so it can
    // later be read without rounding.
    bool number_float(Json::number_float_t, const Json::string_t& text) {
        Json::binary_t::container_type bytes(text.begin(), text.end());
        return add(Json::binary(std::move(bytes), kNumberText)) != nullptr;
    }
    bool string(Json::string_t& value) { return add(std::move(value)) != nullptr; }
    bool binary(Json::binary_t& value) { return add(Json(std::move(value))) != nullptr; }
    bool start_object(std::size_t) {
        if (tooDeep())
            return false;
        // The pointer add returns stays valid while the container is open, because later values
        // are added only inside it.
        stack_.push_back(add(Json::object()));
        return true;
    }
    bool key(Json::string_t& name) {
        // The key waits here until its value arrives; add then stores the value through
        // parent[key_].
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (tooDeep())
            return false;
        stack_.push_back(add(Json::array()));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    // The position only: nlohmann's message quotes the text read, which may be private.
    bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
        position_ = position;
        // An out_of_range error from the reader is reported as a number out of range, and any
        // other error as a syntax error.
        outOfRange_ = dynamic_cast<const Json::out_of_range*>(&error) != nullptr;
        return false;
    }

    std::string errorText() const {
        if (tooDeep_)
            return "nested more than " + std::to_string(depthLimit_) + " levels deep";
        return std::string(outOfRange_ ? "number out of range" : "syntax error") + " at byte " +
               std::to_string(position_);
    }

  private:
    // Refusing the container that opens one level too many stops the reader there.
    bool tooDeep() {
        // Example: with depthLimit 2, two nested containers open and a third, started while two
        // are on the stack, is refused.
        tooDeep_ = stack_.size() >= depthLimit_;
        return tooDeep_;
    }

    // Containers on the stack never move while they are open: only the innermost one grows.
    Json* add(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_]; // a repeated key: the last one counts
        slot = std::move(value);
        return &slot;
    }

    Json& root_;
    std::size_t depthLimit_;
    bool tooDeep_ = false;
    std::vector<Json*> stack_;
    std::string key_;
    std::size_t position_ = 0;
    bool outOfRange_ = false;
};

} // namespace

// Writes the comma between members. None is written right after a key, since key wrote it, nor
// before a container's first value, while count is still 0.
void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!levels_.empty()) {
        if (levels_.back().count++ > 0)
            out_ += ',';
    }
}

void Writer::beginObject() {
    beforeValue();
    out_ += '{';
    // Each open container gets its own level, and its count starts at 0 so the first member gets
    // no comma.
    levels_.push_back({true, 0});
}

void Writer::endObject() {
    // Needs a matching beginObject: it pops the innermost level unchecked.
    levels_.pop_back();
    out_ += '}';
}

void Writer::beginArray() {
    beforeValue();
    out_ += '[';
    levels_.push_back({false, 0});
}

void Writer::endArray() {
    levels_.pop_back();
    out_ += ']';
}

void Writer::key(std::string_view name) {
    // The key counts as the member, so the value written after it adds no second comma.
    if (levels_.back().count++ > 0)
        out_ += ',';
    appendString(name);
    out_ += ':';
    afterKey_ = true;
}

void Writer::string(std::string_view text) {
    beforeValue();
    appendString(text);
}

void Writer::appendString(std::string_view text) {
    // nlohmann escapes quotes, backslashes and control characters and mends invalid UTF-8; a forward
    // slash can then only stand for itself (no escape sequence and no UTF-8 byte contains one).
    std::string escaped = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    for (char c : escaped) {
        if (c == '/')
            out_ += '\\';
        out_ += c;
    }
}

void Writer::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

// NaN and infinities return false because JSON cannot hold them; to_chars writes the shortest text
// that reads back as the same double.
bool Writer::number(double value) {
    if (!std::isfinite(value))
        return false;
    if (value == 0 && std::signbit(value)) {
        numberText("-0.0"); // "-0" would read back as the integer 0
        return true;
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return false;
    numberText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    return true;
}

void Writer::numberText(std::string_view text) {
    beforeValue();
    out_ += text;
}

// Writes Unix nanoseconds as seconds since kReferenceUnixSeconds, with up to nine fraction digits
// and no trailing zeros. Example: 978307201500000000 gives seconds 1 and nanos 500000000, so
// "1.5".
std::string referenceSecondsText(std::int64_t unixNanoseconds) {
    // Whole seconds rounded down and a fraction in [0, 1), so that no step can overflow.
    std::int64_t seconds = unixNanoseconds / kNanosPerSecond;
    std::int64_t nanos = unixNanoseconds % kNanosPerSecond;
    if (nanos < 0) {
        nanos += kNanosPerSecond;
        seconds -= 1;
    }
    seconds -= kReferenceUnixSeconds;
    std::string text;
    // Example: 0.25 s before the reference floors to seconds -1 with nanos 750000000; this branch
    // writes "-0", and the fraction becomes 250000000, giving "-0.25".
    if (seconds < 0 && nanos > 0) {
        // -(|seconds| - 1) - (1 - fraction)
        text = "-";
        text += std::to_string(-(seconds + 1));
        nanos = kNanosPerSecond - nanos;
    } else {
        text = std::to_string(seconds);
    }
    if (nanos > 0) {
        std::string fraction = std::to_string(nanos);
        // Left-pads to nine digits before trimming: 5000000 ns becomes "005000000" and then
        // ".005".
        fraction.insert(0, 9 - fraction.size(), '0');
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.';
        text += fraction;
    }
    return text;
}

std::optional<Json> parse(std::string_view text, std::string* error, std::size_t depthLimit) {
    // nlohmann's reader takes a NUL for the end of the input and would quietly ignore the rest.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        if (error)
            *error = "NUL byte at byte " + std::to_string(nul);
        return std::nullopt;
    }
    Json root;
    DomBuilder builder(root, depthLimit);
    bool ok = false;
    std::string failure;
    try {
        // nlohmann's reader puts the locale's decimal point into the number texts it hands over.
        platform::ClassicNumbers classicNumbers;
        // With strict true, anything after the top-level value is an error; comments are not
        // accepted.
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
        if (!ok)
            failure = builder.errorText();
    } catch (const Json::exception& e) {
        // The builder turns every complaint of the reader into a result; this is only a safeguard
        // that keeps nlohmann's exceptions inside the reader.
        ok = false;
        failure = "unreadable document (error " + std::to_string(e.id) + ")";
    }
    if (!ok) {
        if (error)
            *error = std::move(failure);
        return std::nullopt;
    }
    return root;
}

// A Json holding a plain double does not count; only integers and kNumberText binaries do.
bool isNumber(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned() || numberTextOf(value).has_value();
}

std::optional<double> toDouble(const Json& value) {
    if (value.is_number_unsigned())
        return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return static_cast<double>(value.get<std::int64_t>());
    auto text = numberTextOf(value);
    if (!text)
        return std::nullopt;
    // from_chars reads the text exactly as JSON writes it, whatever the locale.
    std::string_view digits = *text;
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    double result = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    // On out of range, digit count plus exponent at most 0 means the value is below 1 in
    // magnitude, so it underflowed and reads as 0. Example: 1e-400 gives 1 - 400 = -399, so 0.
    // Otherwise it is too large and fails.
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is outside the range.
        auto decimal = parseDecimal(*text);
        if (!decimal || static_cast<std::int64_t>(decimal->digits.size()) + decimal->exponent > 0)
            return std::nullopt;
        result = 0;
    } else if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(result)) {
        return std::nullopt;
    }
    return negative ? -result : result;
}

std::optional<std::int64_t> toInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    auto decimal = decimalOf(value);
    if (!decimal)
        return std::nullopt;
    // Scale 0 with exactness required: "12.0" reads as 12, while 12.5 is refused rather than
    // rounded.
    Scaled scaled = scaledInteger(*decimal, 0);
    if (scaled.overflow || !scaled.exact)
        return std::nullopt;
    return scaled.value;
}

// Scales reference seconds to nanoseconds at scale 9 with ties to even, then adds the reference
// offset. Example: 1.5 gives 1500000000 + 978307200000000000. A non-number gives nullopt; a value
// too large in either direction saturates to the int64 limit of its sign rather than failing.
std::optional<std::int64_t> referenceSecondsToUnixNanoseconds(const Json& value) {
    auto decimal = decimalOf(value);
    if (!decimal)
        return std::nullopt;
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    Scaled scaled = scaledInteger(*decimal, 9);
    if (scaled.overflow)
        return decimal->negative ? kMin : kMax;
    std::int64_t unix = 0;
    if (__builtin_add_overflow(scaled.value, kReferenceUnixSeconds * kNanosPerSecond, &unix))
        return decimal->negative ? kMin : kMax;
    return unix;
}

// A key that holds null reads the same as an absent key.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string inQuotes(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

// Later failures leave error_ unchanged but still return false.
bool FieldReader::fail(std::string reason) {
    if (error_.empty())
        error_ = std::move(reason);
    return false;
}

bool FieldReader::missing(std::string_view key) {
    return fail("No value for required key " + inQuotes(key));
}

bool FieldReader::expected(std::string_view what, std::string_view key) {
    return fail("Expected " + std::string(what) + " for key " + inQuotes(key));
}

bool FieldReader::string(const Json& object, std::string_view key, std::string& out) {
    const Json* value = member(object, key);
    if (!value)
        return missing(key);
    if (!value->is_string())
        return expected("a string", key);
    out = value->get<std::string>();
    return true;
}

// out is reset first, so an absent or null key leaves it empty rather than holding an earlier
// value.
bool FieldReader::optionalString(const Json& object, std::string_view key, std::optional<std::string>& out) {
    out.reset();
    const Json* value = member(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return expected("a string", key);
    out = value->get<std::string>();
    return true;
}

bool FieldReader::boolean(const Json& object, std::string_view key, bool& out) {
    const Json* value = member(object, key);
    if (!value)
        return missing(key);
    if (!value->is_boolean())
        return expected("a Boolean", key);
    out = value->get<bool>();
    return true;
}

bool FieldReader::optionalBoolean(const Json& object, std::string_view key, std::optional<bool>& out) {
    out.reset();
    const Json* value = member(object, key);
    if (!value)
        return true;
    if (!value->is_boolean())
        return expected("a Boolean", key);
    out = value->get<bool>();
    return true;
}

bool FieldReader::number(const Json& object, std::string_view key, double& out) {
    const Json* value = member(object, key);
    if (!value)
        return missing(key);
    if (!isNumber(*value))
        return expected("a number", key);
    // Number text too large for a double passes isNumber but fails here.
    auto d = toDouble(*value);
    if (!d)
        return fail("Number out of range for key " + inQuotes(key));
    out = *d;
    return true;
}

bool FieldReader::integer(const Json& object, std::string_view key, std::int64_t& out) {
    const Json* value = member(object, key);
    if (!value)
        return missing(key);
    if (!isNumber(*value))
        return expected("a number", key);
    // Fractional values such as 2.5 and values beyond the int64 range both fail here with the same
    // message.
    auto i = toInt64(*value);
    if (!i)
        return expected("a whole number of 64 bits", key);
    out = *i;
    return true;
}

bool FieldReader::optionalObject(const Json& object, std::string_view key, const Json*& out) {
    out = member(object, key);
    // A non-object value also clears out, so the caller never gets a pointer to a value of another
    // type.
    if (out && !out->is_object()) {
        out = nullptr;
        return expected("an object", key);
    }
    return true;
}

// Reports through fail, so like the other checks it keeps only the first error.
bool FieldReader::withoutNul(std::string_view key, std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return fail("NUL character in the value for key " + inQuotes(key));
    return true;
}

} // namespace corvane::jsontext
