#pragma once

#include "platform/Alerts.h"
#include "runtime/Resumer.h"
#include "runtime/Time.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace corvane::sim {

// The simulated user in front of the app's alerts: answers from a script, or whenever the test says,
// one alert at a time in the order they were asked for, with a record of every alert shown.
class SimAlerts final : public platform::Alerts {
  public:
    struct Answer {
        int response = platform::kAlertFirstButtonReturn;
        // How long the user looks at the alert before answering.
        runtime::Duration after{0};
    };
    // Answers for the next alerts, one each, in order. Once they are used up, an alert stays on screen
    // until `answer` is called.
    std::deque<Answer> answers;

    struct Shown {
        platform::Alert alert;
        runtime::Instant shownAt;
        std::optional<int> response;
        std::optional<runtime::Instant> answeredAt;
    };
    // Every alert that came on screen, in order.
    const std::vector<Shown>& shown() const { return shown_; }
    // The alert on screen, waiting for the user; none when there is none or its answer is scripted.
    const platform::Alert* waitingForAnswer() const;
    // Alerts asked for that wait for the one on screen.
    std::size_t queued() const { return turns_.size(); }

    // The user clicks the button with this response on the alert that waits for an answer; false when
    // none does.
    bool answer(int response);
    // Closes the alert on screen and every later one with `response` (for an orderly teardown).
    void closeAll(int response = platform::kAlertSecondButtonReturn);

    runtime::Task<int> runModal(platform::Alert alert) override;

  private:
    std::vector<Shown> shown_;
    bool onScreen_ = false;
    std::deque<runtime::Resumer<>> turns_;
    std::optional<runtime::Resumer<int>> open_;
    std::optional<int> closing_;
};

} // namespace corvane::sim
