#include "announcements/AnnouncementService.h"

#include "announcements/AnnouncementFeed.h"
#include "runtime/Wait.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <string_view>

namespace corvane {

AnnouncementService::AnnouncementService(runtime::Scheduler& scheduler,
                                         std::shared_ptr<AnnouncementFetching> fetcher,
                                         platform::UserDefaults& defaults, const platform::Bundle& bundle,
                                         QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)), defaults_(defaults), scheduler_(scheduler),
      bundle_(bundle) {}

QVariant AnnouncementService::visibleValue() const {
    if (!visible_)
        return {};
    const Announcement& notice = *visible_;
    QVariantMap map;
    map["id"] = QString::fromStdString(notice.id);
    map["message"] = QString::fromStdString(notice.message);
    map["severity"] = QString::fromUtf8(toString(notice.severity).data(),
                                        static_cast<qsizetype>(toString(notice.severity).size()));
    if (notice.minAppVersion)
        map["minAppVersion"] = QString::fromStdString(*notice.minAppVersion);
    if (notice.maxAppVersion)
        map["maxAppVersion"] = QString::fromStdString(*notice.maxAppVersion);
    if (notice.expiresAt) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(notice.expiresAt->time_since_epoch());
        map["expiresAt"] = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    }
    if (notice.link)
        map["link"] = QUrl(QString::fromStdString(notice.link->absoluteString()));
    return map;
}

void AnnouncementService::startPolling(runtime::Duration interval) {
    if (pollTask_)
        pollTask_.cancel();
    setPollTask(runtime::spawn(scheduler_.mainExecutor(), pollLoop(QPointer(this), interval)));
}

runtime::Task<void> AnnouncementService::pollLoop(QPointer<AnnouncementService> service,
                                                  runtime::Duration interval) {
    for (;;) {
        if (runtime::isCancelled())
            co_return;
        co_await refreshIfAlive(service);
        // Measured from the end of the refresh, so a slow feed never gets requests back to back.
        // A sleep cut short by cancellation ends the loop at the test above.
        auto& clock = runtime::currentScheduler().clock();
        co_await runtime::sleepUntil(clock.now() + interval);
    }
}

runtime::Task<void> AnnouncementService::refresh() {
    // Like every main-thread operation, a caller elsewhere is brought over and returns afterwards.
    co_await runtime::hopTo(scheduler_.mainExecutor());
    if (isRefreshing_)
        co_return;
    setIsRefreshing(true);
    QPointer<AnnouncementService> self(this);
    std::shared_ptr<AnnouncementFetching> fetcher = fetcher_;
    std::optional<Announcement> fetched;
    // A fetch promises to fail only by yielding nothing. One that throws all the same is a failed fetch
    // here, so that the refreshing flag cannot stay set and keep every later refresh away; the error
    // still goes to the caller.
    std::exception_ptr failure;
    try {
        fetched = co_await fetcher->fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have been destroyed while the request was under way.
    if (self) {
        setVisible(noticeToShow(std::move(fetched)));
        setIsRefreshing(false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

runtime::Task<void> AnnouncementService::refreshIfAlive(QPointer<AnnouncementService> service) {
    // The poll loop and a view's request wait for no one who would see an error: it is logged here,
    // and the loop goes on to its next refresh.
    try {
        if (service)
            co_await service->refresh();
    } catch (const std::exception& error) {
        announcementsLogger().error("Refresh failed: %{public}s", std::string_view(error.what()));
    } catch (...) {
        announcementsLogger().error("Refresh failed: %{public}s", std::string_view("unknown error"));
    }
}

void AnnouncementService::requestRefresh() {
    runtime::spawn(scheduler_.mainExecutor(), refreshIfAlive(QPointer(this)));
}

std::optional<Announcement> AnnouncementService::noticeToShow(std::optional<Announcement> fetched) const {
    if (!fetched)
        return std::nullopt;
    // Read at every refresh: the version is the running app's, not the one at construction.
    if (!fetched->isActive(appVersion(bundle_), scheduler_.clock().wallNow()))
        return std::nullopt;
    if (fetched->severity == Announcement::Severity::critical)
        return fetched;
    auto dismissed = defaults_.stringForKey(dismissedAnnouncementIDKey);
    if (!dismissed || *dismissed != fetched->id)
        return fetched;
    return std::nullopt;
}

void AnnouncementService::dismiss() {
    if (!visible_)
        return;
    if (visible_->severity == Announcement::Severity::critical)
        return;
    defaults_.set(dismissedAnnouncementIDKey, visible_->id);
    setVisible(std::nullopt);
}

void AnnouncementService::setVisible(std::optional<Announcement> value) {
    if (visible_ == value)
        return;
    visible_ = std::move(value);
    Q_EMIT visibleChanged();
}

void AnnouncementService::setIsRefreshing(bool value) {
    if (isRefreshing_ == value)
        return;
    isRefreshing_ = value;
    Q_EMIT isRefreshingChanged();
}

void AnnouncementService::setPollTask(runtime::TaskHandle<> value) {
    if (pollTask_ == value)
        return;
    pollTask_ = std::move(value);
    Q_EMIT pollTaskChanged();
}

} // namespace corvane
