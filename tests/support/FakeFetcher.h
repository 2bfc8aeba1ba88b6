#pragma once

#include "announcements/AnnouncementFetching.h"

#include <optional>

namespace corvane::test {

// A feed that answers at once with whatever `feed` holds, and counts the requests.
class InstantFetcher final : public AnnouncementFetching {
  public:
    std::optional<Announcement> feed;
    int fetches = 0;

    runtime::Task<std::optional<Announcement>> fetch() override {
        ++fetches;
        co_return feed;
    }

    // Serves an ordinary notice with a link, for the banner's "Learn more".
    void feedANoticeWithALink() {
        Announcement notice;
        notice.id = "n1";
        notice.severity = Announcement::Severity::info;
        notice.message = "Version 2 is out.";
        notice.link = Url::parse("https://example.com/news");
        feed = notice;
    }
};

} // namespace corvane::test
