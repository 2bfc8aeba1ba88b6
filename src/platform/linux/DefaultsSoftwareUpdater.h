#pragma once

#include "platform/SoftwareUpdater.h"
#include "platform/UserDefaults.h"

#include <functional>
#include <string>

namespace corvane::platform {

// Linux has no in-app update framework: the system's package manager updates the app. This adapter
// keeps the three update settings in the preferences under keys of its own, so the Updates tab works
// and remembers them, and answers a user's check by telling them where updates come from.
class DefaultsSoftwareUpdater final : public SoftwareUpdater {
  public:
    static constexpr const char* kChecksKey = "corvane.updates.automaticallyChecks";
    static constexpr const char* kDownloadsKey = "corvane.updates.automaticallyDownloads";
    static constexpr const char* kIntervalKey = "corvane.updates.checkInterval";
    static constexpr double kDefaultInterval = 86400;
    static constexpr const char* kPackageManagerNotice =
        "Corvane is updated by your system's package manager. Use it to check for a new version.";

    // `tellUser` shows a message to the user (an alert); none until the composition root has one.
    explicit DefaultsSoftwareUpdater(UserDefaults& defaults,
                                     std::function<void(const std::string&)> tellUser = {})
        : defaults_(defaults), tellUser_(std::move(tellUser)) {}

    void startUpdater() override {}

    bool automaticallyChecksForUpdates() const override {
        return defaults_.object(kChecksKey) ? defaults_.boolForKey(kChecksKey) : true;
    }
    void setAutomaticallyChecksForUpdates(bool value) override { defaults_.set(kChecksKey, value); }
    bool automaticallyDownloadsUpdates() const override { return defaults_.boolForKey(kDownloadsKey); }
    void setAutomaticallyDownloadsUpdates(bool value) override { defaults_.set(kDownloadsKey, value); }
    double updateCheckInterval() const override {
        double stored = defaults_.doubleForKey(kIntervalKey);
        return stored > 0 ? stored : kDefaultInterval;
    }
    void setUpdateCheckInterval(double seconds) override { defaults_.set(kIntervalKey, seconds); }

    void checkForUpdates() override {
        if (tellUser_)
            tellUser_(kPackageManagerNotice);
    }

    void setTellUser(std::function<void(const std::string&)> tellUser) { tellUser_ = std::move(tellUser); }

  private:
    UserDefaults& defaults_;
    std::function<void(const std::string&)> tellUser_;
};

} // namespace corvane::platform
