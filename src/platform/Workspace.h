#pragma once

#include "platform/Url.h"
#include "runtime/Task.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

// The desktop workspace: its notifications, unmounting volumes and opening URLs. Observers are added on
// the main thread. unmountAndEject is called on any thread and suspends its caller, never blocking it;
// openURL is called on the main thread and returns without waiting for the handler.
class Workspace {
  public:
    enum class NotificationName {
        didMount,
        willUnmount,
        didUnmount,
        didLaunchApplication,
        willPowerOff,
        screensDidSleep
    };

    struct Notification {
        NotificationName name;
        // The user information value under the volume-URL key, when there is one that is a URL.
        std::optional<Url> volumeURL;
        // For did-launch-application: the launched application's bundle identifier.
        std::optional<std::string> applicationBundleIdentifier;
    };
    using Observer = std::function<void(const Notification&)>;

    virtual ~Workspace() = default;

    // Adds an observer for one notification; observers run on the main executor and stay for the life
    // of the process.
    virtual void addObserver(NotificationName name, Observer observer) = 0;
    // Unmounts and ejects the volume at a file URL; false when that fails.
    virtual runtime::Task<bool> unmountAndEject(Url volumeURL) = 0;
    // Opens a URL with its default handler (a folder in the file manager); false when that fails.
    virtual bool openURL(const Url& url) = 0;
};

} // namespace corvane::platform
