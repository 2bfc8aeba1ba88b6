#include "services/Prompts.h"

#include "desktop/DSStoreService.h"
#include "engine/MountPrimitives.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"

#include <algorithm>

namespace corvane {

namespace {

using namespace std::chrono_literals;

platform::Alert newVolumeAlert(const MountedVolume& volume) {
    return {.messageText = "Monitor “" + volume.displayName + "”?",
            .informativeText = "Corvane found a new SMB volume mounted at " + volume.localPath +
                               ". Should Corvane keep it mounted and watch its connection?",
            .buttons = {"Monitor", "Not Now"},
            .style = platform::Alert::Style::informational};
}

platform::Alert savePasswordAlert(const std::string& name, const platform::DesktopWords& words) {
    return {.messageText = "Save the password for “" + name + "”?",
            .informativeText =
                "The password for “" + name + "” isn't saved in your " + std::string(words.keychain) +
                ", so Corvane can't reconnect it after a restart or a dropped connection.\n\nClick Save "
                "Password: Corvane briefly disconnects the share and " +
                std::string(words.system) + " asks for its password. Turn on “" +
                std::string(words.rememberOption) + "” there. Close any open files on the share first.",
            .buttons = {"Save Password…", "Later"},
            .style = platform::Alert::Style::warning};
}

platform::Alert inUseAlert(const std::string& name) {
    // No buttons and no style of its own: the single default button, the default look.
    platform::Alert alert;
    alert.messageText = "“" + name + "” is in use";
    alert.informativeText = "Corvane couldn't disconnect the share, probably because files on it are open. "
                            "Close them and choose Save Password again.";
    return alert;
}

} // namespace

// ---- new-volume alerts

void Prompts::promptForNewVolumes(const std::vector<MountedVolume>& volumes) {
    // Not remembered: the next sync reports them again, and releasing the hold reconciles.
    if (holdsVolumePrompts_)
        return;
    for (const auto& volume : volumes) {
        // One volume never gets two alerts. The list may be older than the last answer (start-up
        // awaits its clean-ups between computing it and getting here): what counts is now.
        if (pendingVolumePrompts_.contains(volume.localPath) ||
            (settings() && !settings()->isNewVolume(volume)))
            continue;
        pendingVolumePrompts_.insert(volume.localPath);
        runtime::spawn(services_.tasks(), mainExecutor(),
                       runtime::withWeak(weakSelf(), &Prompts::promptForNewVolume, volume));
    }
}

runtime::Task<void> Prompts::promptForNewVolume(MountedVolume volume) {
    // Asked once before the alert as well: a keychain that answers asynchronously (as the Secret Service
    // does) has its answer by the time the user has, so that a share without a saved password gets its
    // Save Password alert rather than a guess.
    std::optional<platform::KeychainQuery> query;
    if (volume.remountURL)
        query = keychainQuery(*volume.remountURL);
    if (query)
        platform_.keychain.copyMatching(*query);
    platform_.application.activate();
    const int response = co_await platform_.alerts.runModal(newVolumeAlert(volume));

    if (SettingsStore* settings = this->settings()) {
        if (response == platform::kAlertFirstButtonReturn) {
            settings->track(volume);
            // Only "not found" means that no password is saved; any other answer counts as saved.
            if (query && platform_.keychain.copyMatching(*query) == platform::errSecItemNotFound) {
                services_.editVolumesWithoutSavedPassword(
                    [&](PathSet& paths) { paths.insert(volume.localPath); });
                co_await promptToSavePassword(volume.localPath);
            }
        } else {
            settings->decline(volume);
        }
    }
    // Only now: the volume stays pending until its Save Password flow, if any, has ended.
    clearPendingPrompt(volume);
}

void Prompts::clearPendingPrompt(const MountedVolume& volume) {
    pendingVolumePrompts_.erase(volume.localPath);
}

// ---- Save Password

runtime::Task<void> Prompts::promptToSavePassword(std::string localPath) {
    if (!settings())
        co_return;
    const MountedVolume* entry = settings()->trackedVolume(localPath);
    if (!entry || !entry->remountURL)
        co_return;
    const MountedVolume volume = *entry;
    const Url url = *volume.remountURL;

    platform_.application.activate();
    if (co_await platform_.alerts.runModal(savePasswordAlert(volume.displayName, platform_.words)) !=
        platform::kAlertFirstButtonReturn)
        co_return;
    // Tracking is read after the alert too: a volume the user removed while it was open is left alone.
    if (!settings() || !settings()->trackedVolume(localPath))
        co_return;

    // From here the engine leaves the path's unmounts and the watchdog to this flow.
    co_await mountManager_->beginLoginMount(localPath);

    // The alert may have been open for minutes: whether the share is mounted is read now, not from the
    // record taken before it (a share that dropped meanwhile would be reported as in use).
    const auto scan = VolumeMonitor::mountedSMBVolumes(platform_.volumes);
    const bool mounted = std::any_of(scan.begin(), scan.end(),
                                     [&](const MountedVolume& v) { return v.localPath == localPath; });
    if (mounted) {
        if (auto position = DSStoreService::readPosition(platform_, volume.displayName);
            position && settings())
            settings()->setDesktopPosition(*position, localPath);
        co_await mountManager_->suppress(localPath);
        if (!co_await platform_.workspace.unmountAndEject(Url::fileURL(localPath, true))) {
            co_await mountManager_->unsuppress(localPath);
            co_await mountManager_->endLoginMount(localPath);
            co_await platform_.alerts.runModal(inUseAlert(volume.displayName));
            co_return;
        }
        // The suppression stays: the unmount notification of the eject uses it up in the engine.
        auto& clock = platform_.scheduler.clock();
        const runtime::Instant deadline = clock.now() + 10s;
        while (clock.now() < deadline) {
            const auto now = VolumeMonitor::mountedSMBVolumes(platform_.volumes);
            const bool stillListed = std::any_of(now.begin(), now.end(), [&](const MountedVolume& v) {
                return v.remountURL && *v.remountURL == url;
            });
            if (!stillListed)
                break;
            co_await runtime::sleepFor(250ms);
        }
    }

    const MountResult result = co_await mountWithPasswordPrompt(url, localPath);
    co_await mountManager_->endLoginMount(localPath);
    if (result.kind() != MountResult::Kind::mounted)
        services_.markNeedsPassword(localPath);

    co_await runtime::sleepFor(300ms);
    co_await services_.reconcile();
}

// ---- the hold on new-volume alerts

void Prompts::setHoldsVolumePrompts(bool value) {
    if (holdsVolumePrompts_ == value)
        return;
    holdsVolumePrompts_ = value;
    Q_EMIT services_.holdsVolumePromptsChanged();
    // The prompts held back were not remembered: a reconcile finds the new volumes again and asks.
    if (!value)
        runtime::spawnMember(services_.tasks(), mainExecutor(), services_.shared_from_this(),
                             &AppServices::reconcile);
}

} // namespace corvane
