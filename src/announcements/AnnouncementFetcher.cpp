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

#include <chrono>
#include <memory>
#include <string>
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

// `body` is what the guard read off the reply.
Response responseOf(QNetworkReply& reply, QByteArray body) {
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
    response.body = std::move(body);
    return response;
}

// Keeps one request within its bounds: it gives up on a request that has received nothing for the
// inactivity limit, as the platform's request time-out does, on one that is still under way at the
// time limit, and on a body larger than the body limit, which it reads as it arrives so that no more
// than that is ever held. Times are measured on the runtime's clock, so they count while the machine
// sleeps and tests can drive them. The first reason to give up is the one reported.
class TransferGuard : public std::enable_shared_from_this<TransferGuard> {
  public:
    TransferGuard(QNetworkReply* reply, runtime::Executor& executor, runtime::Duration inactivityLimit)
        : reply_(reply), executor_(executor), inactivityLimit_(inactivityLimit) {}

    void start() {
        rearm();
        deadline_ = runtime::DelayedWork::schedule(
            executor_, AnnouncementFetcher::timeLimit,
            runtime::weakCallback(weak_from_this(), [](TransferGuard& self) {
                self.giveUp("The request took longer than " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               AnnouncementFetcher::timeLimit)
                                               .count()) +
                            " seconds.");
            }));
    }

    // The response's head has come: a declared length over the limit is refused before any of the body.
    void headReceived() {
        rearm();
        QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > AnnouncementFetcher::bodyLimit)
            giveUpAsTooLarge();
    }

    // Takes what has arrived of the body.
    void dataReceived() {
        rearm();
        collect();
    }

    // The reply has finished: takes the rest of the body and stops the clocks.
    void finish() {
        collect();
        inactivity_.cancel();
        deadline_.cancel();
    }

    // Why the request was given up; empty when it was not.
    const std::string& refusal() const { return refusal_; }
    QByteArray takeBody() { return std::move(body_); }

  private:
    void rearm() {
        if (!refusal_.empty())
            return;
        inactivity_.cancel();
        inactivity_ = runtime::DelayedWork::schedule(
            executor_, inactivityLimit_, runtime::weakCallback(weak_from_this(), [](TransferGuard& self) {
                self.giveUp("The request timed out.");
            }));
    }

    void collect() {
        if (!refusal_.empty() || !reply_)
            return;
        const qint64 room = AnnouncementFetcher::bodyLimit - body_.size();
        // One byte past the limit is enough to know that the body does not fit.
        body_ += reply_->read(room + 1);
        if (body_.size() > AnnouncementFetcher::bodyLimit)
            giveUpAsTooLarge();
    }

    void giveUpAsTooLarge() {
        giveUp("The response is larger than " + std::to_string(AnnouncementFetcher::bodyLimit) + " bytes.");
    }

    void giveUp(std::string reason) {
        if (!refusal_.empty())
            return;
        refusal_ = std::move(reason);
        body_.clear();
        inactivity_.cancel();
        deadline_.cancel();
        if (reply_ && reply_->isRunning())
            reply_->abort();
    }

    QPointer<QNetworkReply> reply_;
    runtime::Executor& executor_;
    runtime::Duration inactivityLimit_;
    runtime::DelayedWork inactivity_;
    runtime::DelayedWork deadline_;
    QByteArray body_;
    std::string refusal_;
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
    // What arrives faster than it is taken waits in the socket rather than in memory.
    reply->setReadBufferSize(bodyLimit);
    auto guard = std::make_shared<TransferGuard>(reply, runtime::currentExecutor(), timeout_);
    guard->start();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard] { guard->headReceived(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard] { guard->dataReceived(); });

    auto awaitReply = [reply, guard](runtime::Resumer<Response> resumer) {
        auto deliver = [reply, guard, resumer] {
            guard->finish();
            Response response = guard->refusal().empty() ? responseOf(*reply, guard->takeBody())
                                                         : Response{false, guard->refusal(), -1, {}};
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
