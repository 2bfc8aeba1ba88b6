#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::log {

inline constexpr std::string_view kSubsystem = "com.corvane.Corvane";

enum class Level { debug, defaultLevel, error };
std::string_view levelName(Level level);

// One message, formatted twice: `message` with private arguments as "<private>" (what persistent logs
// get) and `revealed` with every argument visible (what tests assert on).
struct Record {
    Level level;
    std::string_view subsystem;
    std::string_view category;
    std::string message;
    std::string revealed;
};

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

// The process-wide destination of log messages (the only global of the system). By default, lines on
// standard error. Returns the sink it replaces.
std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink);

// Lines on standard error, one line per record. Private arguments are redacted unless `showPrivate`
// (the user's own choice, to tell which share a line is about).
class StderrSink final : public Sink {
  public:
    explicit StderrSink(bool showPrivate = false) : showPrivate_(showPrivate) {}
    void write(const Record& record) override;

  private:
    bool showPrivate_;
};

// `text` fit for one line of a plain-text log: a backslash, line breaks, tabs and other control
// characters (C0, DEL, C1) and bytes that are not UTF-8 are written as escapes ("\\", "\n", "\x1b",
// "\u009b", "\xe9"); everything else is kept.
std::string escapedForLine(std::string_view text);

namespace detail {

enum class Kind { string, integer, boolean };
using Arg = std::variant<std::string_view, std::int64_t, bool>;

template <class T> consteval Kind kindOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return Kind::boolean;
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return Kind::integer;
    else {
        static_assert(std::is_convertible_v<const U&, std::string_view>,
                      "log arguments are strings, integers or Booleans");
        return Kind::string;
    }
}

template <class T> Arg toArg(const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return value;
    else if constexpr (std::is_enum_v<U>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_integral_v<U>)
        return static_cast<std::int64_t>(value);
    else
        return std::string_view(value);
}

// One conversion of a format string. Recognised: %s %@ %d %ld %lld, with an optional {public},
// {private} or {bool} marker, and %%.
struct Conversion {
    Kind kind;
    bool isPublic;
    std::size_t begin; // offset of '%'
    std::size_t end;   // one past the conversion character
};

// Parses the conversion starting at text[i] == '%'. Returns false on an unknown conversion.
constexpr bool parseConversion(std::string_view text, std::size_t i, Conversion& conversion,
                               bool& isPercent) {
    std::size_t j = i + 1;
    isPercent = false;
    if (j < text.size() && text[j] == '%') {
        isPercent = true;
        conversion.end = j + 1;
        return true;
    }
    std::string_view marker;
    if (j < text.size() && text[j] == '{') {
        std::size_t close = text.find('}', j);
        if (close == std::string_view::npos)
            return false;
        marker = text.substr(j + 1, close - j - 1);
        j = close + 1;
    }
    while (j < text.size() && text[j] == 'l')
        ++j;
    if (j >= text.size())
        return false;
    char letter = text[j];
    conversion.begin = i;
    conversion.end = j + 1;
    if (letter == 's' || letter == '@') {
        if (marker == "bool")
            return false;
        conversion.kind = Kind::string;
        conversion.isPublic = marker == "public";
    } else if (letter == 'd') {
        conversion.kind = marker == "bool" ? Kind::boolean : Kind::integer;
        conversion.isPublic = marker != "private";
    } else {
        return false;
    }
    return marker.empty() || marker == "public" || marker == "private" || marker == "bool";
}

void invalidFormat(const char*); // not constexpr: calling it at compile time is the error

template <class... Args> class FormatString {
  public:
    template <class S>
    requires std::convertible_to<const S&, std::string_view>
    consteval FormatString(const S& text) : text_(text) {
        constexpr Kind kinds[] = {kindOf<Args>()..., Kind::string};
        std::size_t n = 0;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] != '%')
                continue;
            Conversion conversion{};
            bool isPercent = false;
            if (!parseConversion(text_, i, conversion, isPercent))
                invalidFormat("unknown conversion in log format");
            i = conversion.end - 1;
            if (isPercent)
                continue;
            if (n >= sizeof...(Args))
                invalidFormat("log format has more conversions than arguments");
            if (kinds[n] != conversion.kind)
                invalidFormat("log argument does not match its conversion");
            ++n;
        }
        if (n != sizeof...(Args))
            invalidFormat("log format has fewer conversions than arguments");
    }
    std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

void dispatch(Level level, std::string_view subsystem, std::string_view category, std::string_view format,
              std::span<const Arg> args);
} // namespace detail

// Renders an os_log-style format with its arguments. `reveal` shows private arguments.
std::string format(std::string_view format, std::span<const detail::Arg> args, bool reveal);

// A log handle for one category of the app's subsystem. The format strings are os_log's: %s and %@
// are private unless marked {public}; %d and %ld are public; %{bool}d prints true or false. The
// arguments are checked against the format when the program is compiled.
class Logger {
  public:
    explicit Logger(std::string category, std::string subsystem = std::string(kSubsystem))
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    template <class... A>
    void debug(detail::FormatString<std::type_identity_t<A>...> f, const A&... args) const {
        write(Level::debug, f.text(), args...);
    }
    // The "default" level.
    template <class... A>
    void log(detail::FormatString<std::type_identity_t<A>...> f, const A&... args) const {
        write(Level::defaultLevel, f.text(), args...);
    }
    template <class... A>
    void error(detail::FormatString<std::type_identity_t<A>...> f, const A&... args) const {
        write(Level::error, f.text(), args...);
    }

    const std::string& category() const { return category_; }

  private:
    template <class... A> void write(Level level, std::string_view format, const A&... args) const {
        if constexpr (sizeof...(A) == 0) {
            detail::dispatch(level, subsystem_, category_, format, {});
        } else {
            const detail::Arg converted[] = {detail::toArg(args)...};
            detail::dispatch(level, subsystem_, category_, format, converted);
        }
    }
    std::string subsystem_;
    std::string category_;
};

} // namespace corvane::log
