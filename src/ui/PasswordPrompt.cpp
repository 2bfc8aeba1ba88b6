/*
 * Holds at most one open password request with its reply callback. Each open-state change emits
 * changed for the QML bindings. take closes the request and hands over the reply; accept and
 * cancel then call it. dismiss closes it without answering.
 */
#include "ui/PasswordPrompt.h"

namespace corvane::ui {

void PasswordPrompt::ask(const platform::PasswordRequest& request, Reply reply) {
    // The earlier reply is answered with nullopt after open_ is cleared, so changed fires once
    // here and once more below.
    if (auto earlier = take())
        earlier(std::nullopt);
    open_ = Open{request, std::move(reply)};
    Q_EMIT changed();
}

// An id that does not match the open request is ignored. A matching one drops the reply uncalled.
void PasswordPrompt::dismiss(std::uint64_t requestId) {
    if (!open_ || open_->request.id != requestId)
        return;
    open_.reset();
    Q_EMIT changed();
}

QString PasswordPrompt::server() const {
    return open_ ? QString::fromStdString(open_->request.server) : QString();
}
QString PasswordPrompt::share() const {
    return open_ ? QString::fromStdString(open_->request.share) : QString();
}
QString PasswordPrompt::user() const {
    return open_ ? QString::fromStdString(open_->request.user) : QString();
}
QString PasswordPrompt::domain() const {
    return open_ ? QString::fromStdString(open_->request.domain) : QString();
}

// Returns an empty Reply when nothing is open, which makes accept and cancel no-ops. open_ is
// cleared before the reply is ever called.
PasswordPrompt::Reply PasswordPrompt::take() {
    if (!open_)
        return {};
    Reply reply = std::move(open_->reply);
    open_.reset();
    Q_EMIT changed();
    return reply;
}

void PasswordPrompt::accept(const QString& user, const QString& domain, const QString& password,
                            bool remember, bool guest) {
    Reply reply = take();
    if (!reply)
        return;
    platform::PasswordAnswer answer;
    answer.guest = guest;
    // A guest answer leaves user, domain and password empty and remember at its default, whatever
    // the dialog passed.
    if (!guest) {
        answer.user = user.toStdString();
        answer.domain = domain.toStdString();
        answer.password = password.toStdString();
        answer.remember = remember;
    }
    reply(std::move(answer));
}

// Answers the open request with nullopt; does nothing when none is open.
void PasswordPrompt::cancel() {
    if (Reply reply = take())
        reply(std::nullopt);
}

} // namespace corvane::ui
