/*
 * Formats log records and hands them to one process-wide sink that setSink can replace. Each
 * message is formatted twice, once with non-public arguments masked and once with all of them
 * shown, and the sink picks which to print. dispatch copies the current sink under the mutex and
 * writes outside it. StderrSink prints one timestamped line per record and escapes control
 * characters so that text from outside cannot break or spoof lines.
 */
#include "base/Log.h"

#include "base/Utf8.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace corvane::log {

namespace {
std::mutex sinkMutex;
std::shared_ptr<Sink>& currentSink() {
    // Until setSink is called, records go to standard error.
    static std::shared_ptr<Sink> sink = std::make_shared<StderrSink>();
    return sink;
}
} // namespace

std::string_view levelName(Level level) {
    switch (level) {
    case Level::debug:
        return "debug";
    case Level::defaultLevel:
        return "default";
    case Level::error:
        return "error";
    }
    return "default";
}

std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(sinkMutex);
    // The caller gets back the sink that was in place.
    std::swap(currentSink(), sink);
    return sink;
}

// Each parsed conversion consumes the next argument in order, and "%%" yields a single "%". A "%"
// that does not parse is copied as it stands. With text "%d of %d" and only the value 3, the
// second conversion prints "<missing>". When reveal is false, any non-public conversion prints
// "<private>" in place of its value.
std::string format(std::string_view text, std::span<const detail::Arg> args, bool reveal) {
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        detail::Conversion conversion{};
        bool isPercent = false;
        if (!detail::parseConversion(text, i, conversion, isPercent)) {
            out += text[i];
            continue;
        }
        // conversion.end is one past the conversion; the loop's ++i then lands on it.
        i = conversion.end - 1;
        if (isPercent) {
            out += '%';
            continue;
        }
        if (n >= args.size()) {
            out += "<missing>";
            continue;
        }
        const detail::Arg& arg = args[n++];
        if (!conversion.isPublic && !reveal) {
            out += "<private>";
            continue;
        }
        if (auto* s = std::get_if<std::string_view>(&arg))
            out += *s;
        else if (auto* b = std::get_if<bool>(&arg))
            out += *b ? "true" : "false";
        else
            out += std::to_string(std::get<std::int64_t>(arg));
    }
    return out;
}

void detail::dispatch(Level level, std::string_view subsystem, std::string_view category,
                      std::string_view text, std::span<const Arg> args) {
    Record record{level, subsystem, category, format(text, args, false), format(text, args, true)};
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(sinkMutex);
        // The shared_ptr copy keeps the sink alive even if setSink swaps it out during the write,
        // and the lock is not held while the sink writes.
        sink = currentSink();
    }
    if (sink)
        sink->write(record);
}

void detail::invalidFormat(const char*) {}

namespace {

void appendHex(std::string& out, const char* prefix, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += prefix;
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

} // namespace

std::string escapedForLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text, i);
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A byte that starts no valid sequence is shown as its hex value, for example 0xff becomes
        // \xff.
        if (length == 0) {
            appendHex(out, "\\x", c);
            ++i;
            continue;
        }
        if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // C1 controls, which some terminals obey like escape sequences.
            appendHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other C0 controls and DEL become \xNN, for example ESC becomes \x1b.
            if (c < 0x20 || c == 0x7f)
                appendHex(out, "\\x", c);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

void StderrSink::write(const Record& record) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The remainder gives the milliseconds within the current second, printed as three digits
    // after the seconds.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s.%03lld ", stamp, static_cast<long long>(ms));
    // One record, one line: text from outside (a feed, a share's name) must not start lines of its own
    // or send escape sequences to a terminal.
    std::string line = prefix;
    line += levelName(record.level);
    line += " [";
    line += escapedForLine(record.category);
    line += "] ";
    line += escapedForLine(showPrivate_ ? record.revealed : record.message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace corvane::log
