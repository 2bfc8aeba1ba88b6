#pragma once

#include <functional>

namespace corvane::platform {

// The running application as the desktop sees it: whether it shows in the dock or task bar, bringing it
// to the front, and the notice that it is about to quit. Called on the main thread; never blocks.
class Application {
  public:
    virtual ~Application() = default;

    // No dock icon and no task-bar entry: the app lives in the menu bar (tray) only.
    virtual void setActivationPolicyAccessory() = 0;
    // Brings the app's windows to the front, ahead of other apps.
    virtual void activate() = 0;
    // Runs `observer` on the main thread when the app is about to terminate; stays for the life of the
    // process.
    virtual void addWillTerminateObserver(std::function<void()> observer) = 0;
};

} // namespace corvane::platform
