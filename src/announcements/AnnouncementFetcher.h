#pragma once

#include "announcements/AnnouncementFetching.h"
#include "platform/Url.h"
#include "runtime/Time.h"

#include <chrono>
#include <cstdint>

class QNetworkAccessManager;

namespace corvane {

// Fetches the feed's one notice with a single HTTP GET: no retries, 200 with a body decodes it, any
// other status or an empty body means "no notice", and a transport failure is logged and gives none.
// Whatever the server sends, a fetch ends within `timeLimit` and holds at most `bodyLimit` bytes of it:
// a larger or slower answer is given up as a failed transfer.
class AnnouncementFetcher final : public AnnouncementFetching {
  public:
    // As long as the feed may stay silent before the request is given up, measured on the runtime's
    // clock from the request and again from each arrival of data.
    static constexpr runtime::Duration defaultTimeout = std::chrono::seconds(8);
    // The whole fetch, however steadily data keeps coming, measured on the runtime's clock.
    static constexpr runtime::Duration timeLimit = std::chrono::seconds(30);
    // The most of a body that is read; the feed holds one short notice.
    static constexpr std::int64_t bodyLimit = 256 * 1024;

    // `network` is the app's shared access manager; it lives on the Qt main thread, which the
    // scheduler's main executor runs on, and must outlive every fetch.
    AnnouncementFetcher(Url url, QNetworkAccessManager& network, runtime::Duration timeout = defaultTimeout);

    const Url& url() const { return url_; }

    // Runs on the main executor of the calling task's scheduler; the caller continues on its own.
    runtime::Task<std::optional<Announcement>> fetch() override;

  private:
    Url url_;
    QNetworkAccessManager& network_;
    runtime::Duration timeout_;
};

} // namespace corvane
