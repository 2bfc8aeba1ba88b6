#pragma once

#include "platform/Url.h"
#include "runtime/Time.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct DesktopPosition {
    struct ScreenBounds {
        double minX = 0;
        double minY = 0;
        double width = 0;
        double height = 0;
    };

    double x = 0;
    double y = 0;
    std::optional<ScreenBounds> screenBounds;
};

// One SMB share as the app knows it; `localPath` is its identity everywhere.
struct MountedVolume {
    QUuid id;
    std::string localPath;
    std::optional<Url> remountURL;
    std::string displayName;
    bool isMounted = false;
    std::optional<runtime::WallTime> lastPingedAt;
    std::int64_t remountCount = 0;
    std::optional<DesktopPosition> desktopPosition;
    std::optional<bool> isExcluded;
};

} // namespace corvane
