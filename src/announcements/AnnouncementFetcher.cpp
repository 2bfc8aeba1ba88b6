#include "announcements/AnnouncementFetcher.h"

#include "announcements/AnnouncementFeed.h"
#include "runtime/DelayedWork.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <string_view>

namespace corvane {

namespace {

// What came back for one request, read off the reply on the main thread.
struct Response {
    bool answered = false; // false: no response at all (transport failure)
    std::string failure;   // the transport error's description
    long status = -1;      // -1 when the response is not an HTTP response
    QByteArray body;
};

// Qt reports every status from 400 on as an error too, and so a redirect it cannot follow (no Location,
// or one it cannot use); those are the server's answer, not a failed transfer. The errors it derives
// from a status are the content and server errors, 400 and 418 as an invalid operation, and 407 as a
// proxy's demand, even when the origin server sent it.
bool isStatusError(QNetworkReply::NetworkError error, int status) {
    if (status >= 300 && status < 400)
        return error == QNetworkReply::ProtocolUnknownError;
    if (status < 400)
        return false;
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

Response responseOf(QNetworkReply& reply) {
    Response response;
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QNetworkReply::NetworkError error = reply.error();
    // A time-out or a broken connection after the status line leaves a valid status behind, but the
    // body is incomplete: that is a failed transfer as well.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error, status.toInt()))) {
        response.failure = reply.errorString().toStdString();
        return response;
    }
    response.answered = true;
    if (status.isValid())
        response.status = status.toInt();
    response.body = reply.readAll();
    return response;
}

// Gives up on a request that has received nothing for `limit`, as the platform's request time-out
// does: a feed that is slow but keeps sending is not cut off. Measured on the runtime's clock, so it
// counts while the machine sleeps and tests can drive it.
class InactivityTimeout : public std::enable_shared_from_this<InactivityTimeout> {
  public:
    InactivityTimeout(QNetworkReply* reply, runtime::Executor& executor, runtime::Duration limit)
        : reply_(reply), executor_(executor), limit_(limit) {}

    // Starts the wait again from now.
    void arm() {
        work_.cancel();
        work_ = runtime::DelayedWork::schedule(
            executor_, limit_,
            runtime::weakCallback(weak_from_this(), [](InactivityTimeout& self) { self.fire(); }));
    }
    void stop() { work_.cancel(); }
    bool fired() const { return fired_; }

  private:
    void fire() {
        fired_ = true;
        if (reply_)
            reply_->abort();
    }

    QPointer<QNetworkReply> reply_;
    runtime::Executor& executor_;
    runtime::Duration limit_;
    runtime::DelayedWork work_;
    bool fired_ = false;
};

std::optional<Announcement> interpret(const Url& url, const Response& response) {
    const auto& logger = announcementsLogger();
    if (!response.answered) {
        logger.error("Fetch failed for %{public}s: %{public}s", url.absoluteString(), response.failure);
        return std::nullopt;
    }
    if (response.status != 200) {
        // The feed says "no notice" this way, with 204 or 404.
        logger.log("Non-200 response (%{public}ld) from %{public}s — treating as no active announcement",
                   response.status, url.absoluteString());
        return std::nullopt;
    }
    if (response.body.isEmpty())
        return std::nullopt;
    auto decoding = Announcement::decode(std::string_view(response.body.constData(), response.body.size()));
    if (!decoding.announcement)
        logger.error("Failed to decode announcement JSON: %{public}s", decoding.error);
    return decoding.announcement;
}

} // namespace

AnnouncementFetcher::AnnouncementFetcher(Url url, QNetworkAccessManager& network, runtime::Duration timeout)
    : url_(std::move(url)), network_(network), timeout_(timeout) {}

runtime::Task<std::optional<Announcement>> AnnouncementFetcher::fetch() {
    // The access manager belongs to the Qt main thread.
    co_await runtime::hopTo(runtime::currentScheduler().mainExecutor());

    QNetworkRequest request(QUrl(QString::fromStdString(url_.absoluteString())));
    // With a cache on the access manager, the server's caching headers decide.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setRawHeader("Accept", "application/json");

    QNetworkReply* reply = network_.get(request);
    auto timeout = std::make_shared<InactivityTimeout>(reply, runtime::currentExecutor(), timeout_);
    timeout->arm();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [timeout] { timeout->arm(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [timeout] { timeout->arm(); });

    auto awaitReply = [reply, timeout](runtime::Resumer<Response> resumer) {
        auto deliver = [reply, timeout, resumer] {
            timeout->stop();
            Response response = responseOf(*reply);
            if (timeout->fired())
                response = Response{false, "The request timed out.", -1, {}};
            resumer.resume(std::move(response));
            reply->deleteLater();
        };
        if (reply->isFinished())
            deliver();
        else
            QObject::connect(reply, &QNetworkReply::finished, reply, deliver);
    };
    // A quit does not wait for the server: it aborts the request.
    auto abort = [guard = QPointer<QNetworkReply>(reply)] {
        if (guard)
            guard->abort();
    };
    Response response = co_await runtime::withResumerCancellable<Response>(std::move(awaitReply), abort);
    if (runtime::isCancelled())
        co_return std::nullopt;
    co_return interpret(url_, response);
}

} // namespace corvane
