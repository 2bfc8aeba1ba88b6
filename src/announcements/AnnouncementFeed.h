#pragma once

#include "base/Log.h"
#include "platform/Url.h"

#include <optional>

namespace corvane {

// Where the maker publishes notices: an HTTPS address fixed when the app is built (the CMake setting
// CORVANE_ANNOUNCEMENT_FEED_URL), or none when the build names no feed. Built once and shared.
const std::optional<Url>& announcementFeedURL();

// The "Announcements" log category of the feed and the service.
const log::Logger& announcementsLogger();

} // namespace corvane
