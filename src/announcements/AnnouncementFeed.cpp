#include "announcements/AnnouncementFeed.h"

#include <string_view>

#ifndef CORVANE_ANNOUNCEMENT_FEED_URL
#error "CORVANE_ANNOUNCEMENT_FEED_URL must be defined by the build"
#endif

namespace corvane {

const std::optional<Url>& announcementFeedURL() {
    // The build checks the address's form, so a failed parse here is a broken build, not a runtime case.
    static const std::optional<Url> url =
        std::string_view(CORVANE_ANNOUNCEMENT_FEED_URL).empty()
            ? std::nullopt
            : std::optional<Url>(Url::parse(CORVANE_ANNOUNCEMENT_FEED_URL).value());
    return url;
}

const log::Logger& announcementsLogger() {
    static const log::Logger logger{"Announcements"};
    return logger;
}

} // namespace corvane
