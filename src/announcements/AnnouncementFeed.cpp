#include "announcements/AnnouncementFeed.h"

#ifndef CORVANE_ANNOUNCEMENT_FEED_URL
#error "CORVANE_ANNOUNCEMENT_FEED_URL must be defined by the build"
#endif

namespace corvane {

const Url& announcementFeedURL() {
    // The build checks the address's form, so a failed parse here is a broken build, not a runtime case.
    static const Url url = Url::parse(CORVANE_ANNOUNCEMENT_FEED_URL).value();
    return url;
}

const log::Logger& announcementsLogger() {
    static const log::Logger logger{"Announcements"};
    return logger;
}

} // namespace corvane
