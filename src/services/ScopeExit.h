#pragma once

#include <utility>

namespace corvane::services_detail {

// Runs `action` when the scope ends, however it ends: normally, by an error, or with the frame of a
// task that is destroyed while it waits. For flags that must not stay raised after the work they mark.
template <class Action> class AtScopeExit {
  public:
    explicit AtScopeExit(Action action) : action_(std::move(action)) {}
    ~AtScopeExit() { action_(); }
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;

  private:
    Action action_;
};

} // namespace corvane::services_detail
