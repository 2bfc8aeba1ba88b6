#pragma once

#include "announcements/Announcement.h"
#include "announcements/AnnouncementFetching.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "runtime/Scheduler.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"
#include "runtime/Time.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

namespace corvane {

// Holds the one notice the views show. It polls the feed, keeps only a notice that is active for the
// running app, and hides a notice the user dismissed unless it is critical. It lives on the main
// executor of the scheduler it is given: its tasks run there, and refresh moves there by itself.
class AnnouncementService final : public QObject {
    Q_OBJECT
    // A map of the notice's fields for the views (id, message, severity, minAppVersion, maxAppVersion,
    // expiresAt, link; absent ones left out), or nothing.
    Q_PROPERTY(QVariant visible READ visibleValue NOTIFY visibleChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(corvane::runtime::TaskHandle<void> pollTask READ pollTask NOTIFY pollTaskChanged)

  public:
    // The identifier of the last notice the user dismissed; each dismissal replaces it.
    static constexpr const char* dismissedAnnouncementIDKey = "corvane.dismissedAnnouncementID";

    // `defaults` and `bundle` must outlive the service; the fetcher is shared so that a fetch under way
    // can finish even if the service goes first.
    AnnouncementService(runtime::Scheduler& scheduler, std::shared_ptr<AnnouncementFetching> fetcher,
                        platform::UserDefaults& defaults, const platform::Bundle& bundle,
                        QObject* parent = nullptr);

    const std::optional<Announcement>& visible() const { return visible_; }
    bool isRefreshing() const { return isRefreshing_; }
    // The running poll loop; empty before the first startPolling.
    const runtime::TaskHandle<>& pollTask() const { return pollTask_; }
    QVariant visibleValue() const;

    // Replaces any running poll loop with a new one: a refresh at once, then each next refresh one
    // `interval` after the previous one ended. The loop holds the service weakly.
    void startPolling(runtime::Duration interval);

    // Fetches and decides what to show. Returns at once, without fetching, while another refresh is
    // under way. Every completed refresh replaces `visible`, also with nothing. A fetch that throws
    // counts as a failed one (nothing to show, the refresh over) and its error is passed on.
    runtime::Task<void> refresh();

    // Starts a refresh on the main executor without waiting for it (a view that appears).
    Q_INVOKABLE void requestRefresh();

    // Hides the visible notice and remembers its identifier, so that it stays hidden while the feed
    // keeps it; a critical notice cannot be dismissed.
    Q_INVOKABLE void dismiss();

  Q_SIGNALS:
    void visibleChanged();
    void isRefreshingChanged();
    void pollTaskChanged();

  private:
    static runtime::Task<void> pollLoop(QPointer<AnnouncementService> service, runtime::Duration interval);
    // A refresh for callers that do not wait for it: its error is logged, never thrown.
    static runtime::Task<void> refreshIfAlive(QPointer<AnnouncementService> service);
    std::optional<Announcement> noticeToShow(std::optional<Announcement> fetched) const;

    // Assignments notify only on a real change: an equal notice, the same flag or the same task is no news.
    void setVisible(std::optional<Announcement> value);
    void setIsRefreshing(bool value);
    void setPollTask(runtime::TaskHandle<> value);

    std::optional<Announcement> visible_;
    std::shared_ptr<AnnouncementFetching> fetcher_;
    platform::UserDefaults& defaults_;
    runtime::TaskHandle<> pollTask_;
    bool isRefreshing_ = false;
    runtime::Scheduler& scheduler_;
    const platform::Bundle& bundle_;
};

} // namespace corvane
