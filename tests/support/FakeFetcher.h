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
};

} // namespace corvane::test
