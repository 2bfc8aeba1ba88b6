/*
 * Mirrors three software-update settings as Qt properties over a platform::SoftwareUpdater. The
 * constructor starts the updater and reads the settings once. After that, each setter updates its
 * field, emits the matching signal only when the value changed, and then writes the stored value
 * to the updater. checkForUpdates passes straight through.
 */
#include "services/UpdaterController.h"

#include <cmath>

namespace corvane {

// startUpdater runs before the three reads, so the values copied into the fields are the ones the
// started updater reports.
UpdaterController::UpdaterController(platform::SoftwareUpdater& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    controller_.startUpdater();
    // The only time values flow from the framework into the properties.
    automaticallyChecksForUpdates_ = controller_.automaticallyChecksForUpdates();
    automaticallyDownloadsUpdates_ = controller_.automaticallyDownloadsUpdates();
    updateCheckInterval_ = controller_.updateCheckInterval();
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool value) {
    // The comparison has to happen before the field is overwritten, or the signal would never
    // fire.
    const bool changed = value != automaticallyChecksForUpdates_;
    automaticallyChecksForUpdates_ = value;
    if (changed)
        Q_EMIT automaticallyChecksForUpdatesChanged();
    // Written through even when equal: the framework may have changed it by itself meanwhile.
    controller_.setAutomaticallyChecksForUpdates(automaticallyChecksForUpdates_);
}

void UpdaterController::setAutomaticallyDownloadsUpdates(bool value) {
    const bool changed = value != automaticallyDownloadsUpdates_;
    automaticallyDownloadsUpdates_ = value;
    if (changed)
        Q_EMIT automaticallyDownloadsUpdatesChanged();
    controller_.setAutomaticallyDownloadsUpdates(automaticallyDownloadsUpdates_);
}

// NaN, infinities, zero and negatives return at once: no field change, no signal, no write. For
// example, -1 leaves a stored 86400 untouched.
void UpdaterController::setUpdateCheckInterval(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    // Exact double comparison: 3600.0 after 3600.0 emits nothing but is still written through.
    const bool changed = seconds != updateCheckInterval_;
    updateCheckInterval_ = seconds;
    if (changed)
        Q_EMIT updateCheckIntervalChanged();
    controller_.setUpdateCheckInterval(updateCheckInterval_);
}

void UpdaterController::checkForUpdates() {
    controller_.checkForUpdates();
}

} // namespace corvane
