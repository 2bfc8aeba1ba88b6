/*
 * Holds log records in memory under one mutex, so tests can read them back, filter them by
 * category or look for one exact line. ScopedCapture puts a capture in as the sink for a scope and
 * gives back the earlier sink when it ends.
 */
#include "platform/sim/CaptureLog.h"

namespace corvane::log {

void CaptureSink::write(const Record& record) {
    std::lock_guard lock(mutex_);
    // Filled by Line's field order: record.revealed becomes text and record.message becomes
    // redacted.
    lines_.push_back({record.level, std::string(record.category), record.revealed, record.message});
}

std::vector<CaptureSink::Line> CaptureSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> CaptureSink::texts(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_)
        if (line.category == category)
            out.push_back(line.text);
    return out;
}

// Matches the revealed text exactly, not the redacted one.
bool CaptureSink::contains(std::string_view category, Level level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.category == category && line.level == level && line.text == text)
            return true;
    return false;
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

// capture_ is declared before previous_, so it is built before setSink receives it.
ScopedCapture::ScopedCapture() : capture_(std::make_shared<CaptureSink>()), previous_(setSink(capture_)) {}

ScopedCapture::~ScopedCapture() {
    setSink(previous_);
}

} // namespace corvane::log
