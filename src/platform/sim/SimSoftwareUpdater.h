/*
 * Answers the updater port from three plain fields and counts each call made to it, so a test can
 * set the starting settings and then check what was asked.
 */
#pragma once

#include "platform/SoftwareUpdater.h"

#include <vector>

namespace corvane::sim {

// A stand-in for the update framework: it holds the three settings and counts what is asked of it.
class SimSoftwareUpdater final : public platform::SoftwareUpdater {
  public:
    void startUpdater() override { ++startCalls; }

    bool automaticallyChecksForUpdates() const override { return checksAutomatically; }
    void setAutomaticallyChecksForUpdates(bool value) override {
        // Each setter counts a write even when the value is unchanged, so settingWrites shows how
        // often each setter was called, not how many settings differ.
        checksAutomatically = value;
        ++settingWrites;
    }
    bool automaticallyDownloadsUpdates() const override { return downloadsAutomatically; }
    void setAutomaticallyDownloadsUpdates(bool value) override {
        downloadsAutomatically = value;
        ++settingWrites;
    }
    double updateCheckInterval() const override { return checkInterval; }
    void setUpdateCheckInterval(double seconds) override {
        checkInterval = seconds;
        ++settingWrites;
    }
    void checkForUpdates() override { ++userChecks; }

    bool checksAutomatically = true;
    bool downloadsAutomatically = false;
    // 86400 seconds is one day.
    double checkInterval = 86400;
    int startCalls = 0;
    int settingWrites = 0;
    int userChecks = 0;
};

} // namespace corvane::sim
