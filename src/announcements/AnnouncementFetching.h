#pragma once

#include "announcements/Announcement.h"
#include "runtime/Task.h"

#include <optional>

namespace corvane {

// Where the announcement service gets notices from. A fetch never fails other than by yielding no
// notice: every problem is logged by the implementation and gives none.
class AnnouncementFetching {
  public:
    virtual ~AnnouncementFetching() = default;
    virtual runtime::Task<std::optional<Announcement>> fetch() = 0;
};

} // namespace corvane
