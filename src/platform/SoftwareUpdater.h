#pragma once

namespace corvane::platform {

// The software-update framework: finds, fetches and installs new versions of the app by itself, and
// keeps three settings of its own. Main thread only; never blocks (a check runs on by itself).
class SoftwareUpdater {
  public:
    virtual ~SoftwareUpdater() = default;

    // Starts the updater at once, with no delegates.
    virtual void startUpdater() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    // Seconds between automatic checks.
    virtual double updateCheckInterval() const = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;

    // Checks for updates now, as the user's own request (the framework shows what it finds).
    virtual void checkForUpdates() = 0;
};

} // namespace corvane::platform
