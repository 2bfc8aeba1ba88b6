/*
 * Shows simulated alerts one at a time: runModal waits in turns_ while the slot is taken, records
 * the alert in shown_, answers from closing_, the script or an answer call, in that order, then
 * hands the slot on.
 */
#include "platform/sim/SimAlerts.h"

#include "runtime/Wait.h"

namespace corvane::sim {

const platform::Alert* SimAlerts::waitingForAnswer() const {
    return open_ ? &shown_.back().alert : nullptr;
}

bool SimAlerts::answer(int response) {
    if (!open_)
        return false;
    auto resumer = std::move(*open_);
    // Cleared before resuming, so an alert that the resumed code brings on screen can store its
    // own resumer in open_ without it being wiped afterwards.
    open_.reset();
    resumer.resume(response);
    return true;
}

void SimAlerts::closeAll(int response) {
    // Set before answering, so queued alerts that get the slot once this one closes take the
    // response at once instead of waiting.
    closing_ = response;
    answer(response);
}

runtime::Task<int> SimAlerts::runModal(platform::Alert alert) {
    if (onScreen_) {
        auto waitForTurn = [this](runtime::Resumer<> resumer) { turns_.push_back(std::move(resumer)); };
        co_await runtime::withResumer(std::move(waitForTurn));
    }
    // The slot is this alert's now: either it was free, or the alert before handed it over.
    onScreen_ = true;
    auto& clock = runtime::currentScheduler().clock();
    shown_.push_back({std::move(alert), clock.now(), std::nullopt, std::nullopt});
    const std::size_t index = shown_.size() - 1;

    int response = platform::kAlertSecondButtonReturn;
    if (closing_) {
        response = *closing_;
    } else if (!answers.empty()) {
        Answer scripted = answers.front();
        answers.pop_front();
        if (scripted.after > runtime::Duration::zero())
            co_await runtime::sleepFor(scripted.after);
        response = scripted.response;
    } else {
        auto waitForUser = [this](runtime::Resumer<int> resumer) { open_.emplace(std::move(resumer)); };
        response = co_await runtime::withResumer<int>(std::move(waitForUser));
    }
    shown_[index].response = response;
    shown_[index].answeredAt = clock.now();

    onScreen_ = false;
    if (!turns_.empty()) {
        auto next = std::move(turns_.front());
        turns_.pop_front();
        // The slot stays taken across the handoff, so an alert asked for meanwhile queues behind
        // the waiter instead of jumping ahead.
        onScreen_ = true;
        next.resume();
    }
    co_return response;
}

} // namespace corvane::sim
