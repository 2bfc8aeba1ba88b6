#pragma once

#include <optional>

namespace corvane::platform {

// A screen's frame in points: its origin (minimum x and y) and its size (never negative).
struct ScreenFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenFrame&) const = default;
};

// The screens of the desktop.
class Screen {
  public:
    virtual ~Screen() = default;
    // The main screen's frame; none when there is no main screen. Called on the main thread; never
    // blocks.
    virtual std::optional<ScreenFrame> mainScreenFrame() const = 0;
};

} // namespace corvane::platform
