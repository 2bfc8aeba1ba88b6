#pragma once

#include "platform/SoftwareUpdater.h"

#include <QObject>

namespace corvane {

// The app's bridge to the software-update framework: starts its updater once and mirrors three of its
// settings for the Updates tab. Every write goes straight back into the framework; a change the
// framework makes by itself later is not copied back. Main thread only.
class UpdaterController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(double updateCheckInterval READ updateCheckInterval WRITE setUpdateCheckInterval NOTIFY
                   updateCheckIntervalChanged)

  public:
    // Starts the framework's updater and reads its three settings.
    explicit UpdaterController(platform::SoftwareUpdater& controller, QObject* parent = nullptr);

    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    void setAutomaticallyChecksForUpdates(bool value);
    bool automaticallyDownloadsUpdates() const { return automaticallyDownloadsUpdates_; }
    void setAutomaticallyDownloadsUpdates(bool value);
    double updateCheckInterval() const { return updateCheckInterval_; }
    // Seconds. An interval that is not a finite positive number is refused: neither stored nor written,
    // so the framework is never asked to check at no spacing.
    void setUpdateCheckInterval(double seconds);

    // The "Check for Updates…" action: a user-initiated check.
    Q_INVOKABLE void checkForUpdates();

  Q_SIGNALS:
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();
    void updateCheckIntervalChanged();

  private:
    platform::SoftwareUpdater& controller_;
    bool automaticallyChecksForUpdates_ = false;
    bool automaticallyDownloadsUpdates_ = false;
    double updateCheckInterval_ = 0;
};

} // namespace corvane
