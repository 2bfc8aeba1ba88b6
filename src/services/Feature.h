#pragma once

#include "services/AppServices.h"

#include <memory>

namespace corvane {

// What every feature of the coordinator has: the coordinator it belongs to, and the platform. A feature
// is a member object of the one AppServices, created and destroyed with it; it is not shared on its own.
// A task or a callback of a feature holds it through `self()` or `weakSelf()`, pointers to the feature
// that share the coordinator's ownership: a task started with spawnMember(executor, self(), &F::op) keeps
// the coordinator (and so the feature) alive exactly as long as it runs (see src/runtime/README.md).
// Main thread only.
template <class Derived> class Feature {
  public:
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    // The feature as a task or a callback holds it: sharing the coordinator's ownership.
    std::shared_ptr<Derived> self() const {
        return std::shared_ptr<Derived>(services_.shared_from_this(), &derived());
    }
    // Empty once the coordinator is going.
    std::weak_ptr<Derived> weakSelf() const {
        if (auto owner = services_.weak_from_this().lock())
            return std::shared_ptr<Derived>(std::move(owner), &derived());
        return {};
    }

  protected:
    explicit Feature(AppServices& services) : services_(services), platform_(services.platform()) {}
    ~Feature() = default;

    runtime::Executor& mainExecutor() const { return platform_.scheduler.mainExecutor(); }
    const log::Logger& logger() const { return services_.logger(); }
    SettingsStore* settings() const { return services_.settings(); }

    AppServices& services_;
    platform::Platform& platform_;

  private:
    Derived& derived() const { return static_cast<Derived&>(const_cast<Feature&>(*this)); }
};

} // namespace corvane
