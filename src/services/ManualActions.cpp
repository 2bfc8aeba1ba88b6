#include "runtime/Wait.h"
#include "services/AppServices.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"
#include "services/PowerAndWatchdog.h"
#include "services/Prompts.h"
#include "services/ScopeExit.h"

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

void AppServices::manualMount(std::string localPath, Url remountURL) {
    loginMounts_->cancel(localPath);
    power_->forgetUserUnmount(localPath);
    runtime::spawnMember(*tasks_, platform_.scheduler.mainExecutor(), shared_from_this(),
                         &AppServices::runManualMount, localPath, std::move(remountURL));
}

runtime::Task<void> AppServices::runManualMount(std::string localPath, Url remountURL) {
    co_await mountManager_->endLoginMount(localPath);
    co_await mountManager_->forget(localPath);
    const MountResult result = co_await prompts_->mountWithPasswordPrompt(remountURL, localPath);
    switch (result.kind()) {
    case MountResult::Kind::mounted:
        if (settings_ && settings_->openFinderWindowOnMount())
            platform_.workspace.openURL(Url::fileURL(localPath, true));
        break;
    case MountResult::Kind::needsPassword:
    case MountResult::Kind::cancelled:
        // A dismissed password panel leaves the share needing a password, like a refused one.
        markNeedsPassword(localPath);
        break;
    case MountResult::Kind::failed:
        break;
    }
}

runtime::Task<void> AppServices::manualUnmount(std::string localPath) {
    positions_->beginUserUnmount(localPath);
    const services_detail::AtScopeExit endCapture(
        [positions = positions_.get(), localPath] { positions->endUserUnmount(localPath); });

    // The user wants it left unmounted from the click on: the watchdog is not to bring it back, also
    // while an unmount on a server that no longer answers takes its time and the share drops meanwhile.
    power_->noteUserUnmount(localPath);
    // So that the coming unmount is not remounted. A share that has just dropped may have a countdown
    // or a queued remount already (its row still read mounted): the user's unmount ends those too. If
    // no unmount follows, the suppression lasts only until the share is mounted again.
    co_await mountManager_->suppress(localPath);
    co_await mountManager_->forget(localPath);
    bool unmounted = co_await platform_.workspace.unmountAndEject(Url::fileURL(localPath, true));
    if (!unmounted) {
        co_await forceUnmount(localPath);
        unmounted = isMountedAt(localPath) == false;
        if (!unmounted)
            co_await unsuppressIfStillMounted(localPath);
    }
    if (unmounted) {
        power_->noteUserUnmount(localPath);
        // Whatever the engine started for the path while the unmount took its time ends as well.
        co_await mountManager_->forget(localPath);
    } else {
        power_->forgetUserUnmount(localPath);
    }

    co_await runtime::sleepFor(300ms);
    co_await reconcile();
}

runtime::Task<void> AppServices::forceUnmount(std::string localPath) {
    // The forced unmount itself runs as a task of its own, which may outlive the wait for it. Neither is
    // linked to the caller: a cancelled caller still waits, as the join does not end on cancellation.
    auto run = runtime::spawn(platform_.scheduler.backgroundExecutor(runtime::Priority::userInitiated),
                              platform_.forceUnmounter.forceUnmount(localPath));
    if (!co_await run.joinWithin(forceUnmountTimeLimit))
        logger_.log("forceUnmount: %s did not finish within %{public}d s, no longer waiting for it",
                    localPath, static_cast<int>(forceUnmountTimeLimit / 1s));
}

runtime::Task<void> AppServices::removeVolume(std::string localPath) {
    if (settings_)
        settings_->remove(localPath);
    editVolumesNeedingPassword([&](PathSet& paths) { paths.erase(localPath); });
    editVolumesWithoutSavedPassword([&](PathSet& paths) { paths.erase(localPath); });
    // A running login mount would go on mounting a share the user no longer tracks.
    const bool hadLoginMount = loginMounts_->cancel(localPath);
    power_->forgetUserUnmount(localPath);
    co_await monitor_->removeVolume(localPath);
    co_await mountManager_->forget(localPath);
    if (hadLoginMount)
        co_await mountManager_->endLoginMount(localPath);
}

void AppServices::trackVolume(const MountedVolume& volume) {
    if (settings_)
        settings_->track(volume);
    editUntrackedVolumes([&](std::vector<MountedVolume>& volumes) {
        std::erase_if(volumes, [&](const MountedVolume& v) { return v.localPath == volume.localPath; });
    });
}

std::optional<bool> AppServices::isMountedAt(const std::string& localPath) const {
    auto urls = platform_.volumes.mountedVolumeURLs();
    if (!urls)
        return std::nullopt;
    return std::any_of(urls->begin(), urls->end(), [&](const Url& url) { return url.path() == localPath; });
}

runtime::Task<void> AppServices::unsuppressIfStillMounted(std::string localPath) {
    // When the catalog cannot be read the suppression stays: dropping it for a share that did go would
    // let the engine remount what the app just unmounted.
    if (isMountedAt(localPath) == true)
        co_await mountManager_->unsuppress(localPath);
}

} // namespace corvane
