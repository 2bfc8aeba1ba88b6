#pragma once

#include "platform/LoginItems.h"

namespace corvane::platform {

// The simulated machine's login items: a status that registration switches, calls counted, and either
// direction made to fail on demand.
class SimLoginItems final : public LoginItems {
  public:
    explicit SimLoginItems(LoginItemStatus status = LoginItemStatus::notRegistered) : status_(status) {}

    LoginItemStatus mainAppStatus() const override { return status_; }

    LoginItemResult registerMainApp() override {
        ++registerCalls;
        if (registrationFails)
            return LoginItemResult::failure("registration refused (simulated)");
        status_ = LoginItemStatus::enabled;
        return LoginItemResult::success();
    }

    LoginItemResult unregisterMainApp() override {
        ++unregisterCalls;
        if (unregistrationFails)
            return LoginItemResult::failure("unregistration refused (simulated)");
        status_ = LoginItemStatus::notRegistered;
        return LoginItemResult::success();
    }

    bool registrationFails = false;
    bool unregistrationFails = false;
    int registerCalls = 0;
    int unregisterCalls = 0;

  private:
    LoginItemStatus status_;
};

} // namespace corvane::platform
