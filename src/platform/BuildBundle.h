#pragma once

#include "platform/BuildInfo.h"
#include "platform/Bundle.h"

namespace corvane::platform {

// The app's bundle information as the build fixed it: the one production Bundle.
inline StaticBundle buildBundle() {
    return StaticBundle({
        {"CFBundleIdentifier", std::string(build::kBundleIdentifier)},
        {"CFBundleName", std::string(build::kBundleName)},
        {"CFBundleShortVersionString", std::string(build::kShortVersion)},
        {"CFBundleVersion", std::string(build::kBuildVersion)},
    });
}

} // namespace corvane::platform
