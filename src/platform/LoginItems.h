#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// Where the login-item service stands on starting the app at login (ServiceManagement's main-app
// status on macOS).
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The outcome of asking the service to register or unregister: success, or a failure with the
// platform's reason.
class LoginItemResult {
  public:
    static LoginItemResult success() { return LoginItemResult(std::nullopt); }
    static LoginItemResult failure(std::string reason) { return LoginItemResult(std::move(reason)); }

    bool succeeded() const noexcept { return !failure_; }
    explicit operator bool() const noexcept { return succeeded(); }
    // Why it failed; empty after a success.
    std::string reason() const { return failure_.value_or(std::string()); }

  private:
    explicit LoginItemResult(std::optional<std::string> failure) : failure_(std::move(failure)) {}
    std::optional<std::string> failure_;
};

// The system's login items, for the app itself: whether it starts when the user logs in, and the
// switch. Registering when already registered (or unregistering when not) is not a failure. Called on
// the main thread; registering may write a small local file, nothing that waits on anyone else.
class LoginItems {
  public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus mainAppStatus() const = 0;
    virtual LoginItemResult registerMainApp() = 0;
    virtual LoginItemResult unregisterMainApp() = 0;
};

} // namespace corvane::platform
