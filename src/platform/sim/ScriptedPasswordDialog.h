#pragma once

#include "platform/PasswordDialog.h"
#include "runtime/Executor.h"

#include <deque>
#include <optional>
#include <vector>

namespace corvane::sim {

// A password dialog that a test answers: with answers scripted in advance (each request takes the
// next one, replied as a job of its own on the given executor, as a dialog answers later), or by hand
// with `answer` while a request is open.
class ScriptedPasswordDialog final : public platform::PasswordDialog {
  public:
    explicit ScriptedPasswordDialog(runtime::Executor& main) : main_(main) {}

    // The next request is answered with this (none: Cancel).
    void script(std::optional<platform::PasswordAnswer> answer) { scripted_.push_back(std::move(answer)); }
    // Answers the open request, if any.
    bool answer(std::optional<platform::PasswordAnswer> reply) {
        if (!open_)
            return false;
        auto pending = std::move(*open_);
        open_.reset();
        pending.reply(std::move(reply));
        return true;
    }

    const std::vector<platform::PasswordRequest>& requests() const { return requests_; }
    const std::vector<std::uint64_t>& dismissed() const { return dismissed_; }
    bool isOpen() const { return open_.has_value(); }

    void ask(const platform::PasswordRequest& request, Reply reply) override {
        requests_.push_back(request);
        if (scripted_.empty()) {
            open_ = Open{request.id, std::move(reply)};
            return;
        }
        auto next = std::move(scripted_.front());
        scripted_.pop_front();
        main_.post([reply = std::move(reply), next]() mutable { reply(std::move(next)); });
    }
    void dismiss(std::uint64_t requestId) override {
        dismissed_.push_back(requestId);
        if (open_ && open_->id == requestId)
            open_.reset();
    }

  private:
    struct Open {
        std::uint64_t id;
        Reply reply;
    };
    runtime::Executor& main_;
    std::deque<std::optional<platform::PasswordAnswer>> scripted_;
    std::optional<Open> open_;
    std::vector<platform::PasswordRequest> requests_;
    std::vector<std::uint64_t> dismissed_;
};

} // namespace corvane::sim
