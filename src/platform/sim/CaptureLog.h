#pragma once

#include "base/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::log {

// Records every message with its arguments visible, for tests to assert on exact lines.
class CaptureSink final : public Sink {
  public:
    struct Line {
        Level level;
        std::string category;
        std::string text;     // private arguments visible
        std::string redacted; // as a persistent log would have it
    };

    void write(const Record& record) override;

    std::vector<Line> lines() const;
    // The texts logged on `category`, in order.
    std::vector<std::string> texts(std::string_view category) const;
    bool contains(std::string_view category, Level level, std::string_view text) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Installs a capture as the process's sink for the lifetime of this object.
class ScopedCapture {
  public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CaptureSink& operator*() const { return *capture_; }
    CaptureSink* operator->() const { return capture_.get(); }

  private:
    std::shared_ptr<CaptureSink> capture_;
    std::shared_ptr<Sink> previous_;
};

} // namespace corvane::log
