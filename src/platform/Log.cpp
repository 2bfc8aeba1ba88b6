/*
 * Formats log messages with printf-like conversions and hands each record to one replaceable sink,
 * which writes to stderr by default. dispatch formats every message twice, once with non-public
 * arguments masked and once with them shown. It then writes outside the lock, so another thread
 * may swap the sink while a record is being written.
 */
#include "platform/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace corvane::log {

namespace {
std::mutex sinkMutex;
// A function-local static, so the default sink exists on first use whatever the order of static
// initialisation.
std::shared_ptr<Sink>& currentSink() {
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
    // After the swap, `sink` holds the previous sink, which goes back to the caller so it can be
    // restored later.
    std::swap(currentSink(), sink);
    return sink;
}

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
        // A '%' that does not start a valid conversion is copied as a plain character.
        if (!detail::parseConversion(text, i, conversion, isPercent)) {
            out += text[i];
            continue;
        }
        // conversion.end is one past the conversion's last character, so the loop's ++i resumes
        // right after it.
        i = conversion.end - 1;
        if (isPercent) {
            out += '%';
            continue;
        }
        // When there are more conversions than arguments, each extra one prints "<missing>"
        // instead of reading past the span.
        if (n >= args.size()) {
            out += "<missing>";
            continue;
        }
        const detail::Arg& arg = args[n++];
        // The argument is consumed even when masked, so later conversions stay matched to their
        // own arguments.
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
        sink = currentSink();
    }
    if (sink)
        sink->write(record);
}

void detail::invalidFormat(const char*) {}

void StderrSink::write(const Record& record) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second: 5123 ms since the epoch gives 123.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03lld %.*s [%.*s] %s\n", stamp, static_cast<long long>(ms),
                 static_cast<int>(levelName(record.level).size()), levelName(record.level).data(),
                 static_cast<int>(record.category.size()), record.category.data(), record.message.c_str());
}

} // namespace corvane::log
