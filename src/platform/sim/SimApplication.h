#pragma once

#include "platform/Application.h"

#include <functional>
#include <vector>

namespace corvane::sim {

// The simulated app: records what is asked of it, and lets a test announce termination.
class SimApplication final : public platform::Application {
  public:
    void setActivationPolicyAccessory() override { ++accessoryPolicyCalls; }
    void activate() override { ++activations; }
    void addWillTerminateObserver(std::function<void()> observer) override {
        willTerminateObservers.push_back(std::move(observer));
    }

    // The app is about to quit: every observer runs, in registration order.
    void postWillTerminate() {
        for (auto& observer : willTerminateObservers)
            observer();
    }

    int accessoryPolicyCalls = 0;
    int activations = 0;
    std::vector<std::function<void()>> willTerminateObservers;
};

} // namespace corvane::sim
