/*
 * Turns unmount events of managed shares into serialized remount attempts. observeUnmounts filters
 * each event and hands it to scheduleRemount, which starts a per-path countdown. When a countdown
 * expires it calls enqueue, which appends one entry per path to pendingRemounts_ and starts the
 * single queue task if none is running. processQueue then runs performRemount for one entry at a
 * time. isShuttingDown_ halts every stage, processingForgotten_ ends a forgotten attempt early,
 * and the per-path retry counts bound retries until watchdogCheck resets them.
 */
#include "engine/MountManager.h"

#include "base/Log.h"
#include "runtime/Wait.h"

#include <algorithm>

namespace corvane {

namespace {
const log::Logger& logger() {
    static const log::Logger logger("MountManager");
    return logger;
}
} // namespace

MountManager::MountManager(runtime::Scheduler& scheduler, std::shared_ptr<MountEventSource> monitor,
                           std::shared_ptr<MountSystem> system, Timing timing)
    : Actor(scheduler, "MountManager"), scheduler_(scheduler), monitor_(std::move(monitor)),
      system_(std::move(system)), timing_(timing) {}

runtime::Task<void> MountManager::start() {
    co_await enter();
    // A start that comes after the shutdown began would listen on with nobody left to stop it.
    if (isShuttingDown_)
        co_return;
    // No handle is kept: the listener holds the manager alive and is never cancelled, so a
    // shutdown only makes it skip events.
    runtime::spawnMember(executor(), shared_from_this(), &MountManager::observeUnmounts);
}

runtime::Task<void> MountManager::setEnabled(bool enabled) {
    co_await enter();
    isEnabled_ = enabled;
}

runtime::Task<void> MountManager::setOpenFinderWindow(bool open) {
    co_await enter();
    openFinderWindow_ = open;
}

runtime::Task<void> MountManager::setManagedPaths(std::set<std::string> paths) {
    co_await enter();
    managedPaths_ = std::move(paths);
}

runtime::Task<void> MountManager::setOnPasswordNeeded(PasswordNeededCallback callback) {
    co_await enter();
    onPasswordNeeded_ = std::move(callback);
}

runtime::Task<void> MountManager::suppress(std::string path) {
    co_await enter();
    suppressedPaths_.insert(path);
}

runtime::Task<void> MountManager::unsuppress(std::string path) {
    co_await enter();
    suppressedPaths_.erase(path);
}

runtime::Task<void> MountManager::beginLoginMount(std::string path) {
    co_await enter();
    loginMountingPaths_.insert(path);
}

runtime::Task<void> MountManager::endLoginMount(std::string path) {
    co_await enter();
    loginMountingPaths_.erase(path);
}

runtime::Task<void> MountManager::clearPasswordNeeded(std::string path) {
    co_await enter();
    passwordNeededPaths_.erase(path);
}

runtime::Task<void> MountManager::observeUnmounts() {
    co_await enter();
    auto& events = monitor_->unmountEvents();
    // The loop ends only when the event source yields nothing.
    while (auto url = co_await events.next()) {
        const std::string path = url->path();
        if (isShuttingDown_) {
            // A suppression of the path stays for the next event.
            logger().debug("observeUnmounts: shutting down, ignoring unmount for %s", path);
            continue;
        }
        // Erasing consumes the suppression, so it skips exactly one unmount. It comes before the
        // enabled check, so it is consumed even while remounting is disabled.
        if (suppressedPaths_.erase(path) > 0) {
            logger().log("observeUnmounts: suppressed unmount for %s, skipping auto-remount", path);
            continue;
        }
        if (!isEnabled_) {
            logger().debug("observeUnmounts: auto-remount disabled, ignoring unmount for %s", path);
            continue;
        }
        if (loginMountingPaths_.count(path)) {
            logger().debug("observeUnmounts: %s owned by login-mount retry, ignoring unmount event", path);
            continue;
        }
        if (!managedPaths_.count(path)) {
            logger().log("observeUnmounts: %s not in managedPaths, ignoring unmount event", path);
            continue;
        }
        auto volume = co_await monitor_->trackedVolume(path);
        if (!volume || !volume->remountURL) {
            logger().log("observeUnmounts: no tracked volume/remountURL for %s, dropping unmount event",
                         path);
            continue;
        }
        // The record's remount URL, not the event's volume URL, is what gets mounted.
        scheduleRemount(path, *volume->remountURL, std::nullopt);
    }
}

// It starts at most one countdown per path: any running one is cancelled and its handle replaced.
// With no delay given it waits timing_.remountDelay (5 s by default).
void MountManager::scheduleRemount(std::string path, Url url, std::optional<runtime::Duration> delay) {
    if (isShuttingDown_)
        return;
    runtime::Duration wait = delay.value_or(timing_.remountDelay);
    if (auto running = remountTasksByPath_.find(path); running != remountTasksByPath_.end())
        running->second.cancel();
    // The lambda captures nothing and takes its inputs as parameters, so the coroutine frame holds
    // its own copies, including the shared_ptr that keeps the manager alive while it waits.
    auto countdown = [](std::shared_ptr<MountManager> self, std::string path, Url url,
                        runtime::Duration wait) -> runtime::Task<void> {
        co_await self->enter();
        co_await runtime::sleepFor(wait);
        // A cancelled countdown leaves the map alone, because its slot may already hold the
        // countdown that replaced it.
        if (runtime::isCancelled() || self->isShuttingDown_)
            co_return;
        // The entry is removed before queueing, so watchdogCheck and snapshot stop counting it as
        // a countdown.
        self->remountTasksByPath_.erase(path);
        co_await self->enqueue(path, url);
    };
    remountTasksByPath_.insert_or_assign(
        path, runtime::spawnMember(executor(), shared_from_this(), countdown, path, url, wait));
}

runtime::Task<void> MountManager::enqueue(std::string path, Url url) {
    co_await enter();
    if (isShuttingDown_)
        co_return;
    auto mounted = co_await system_->mountedRemountURLs();
    if (mounted.count(url))
        co_return; // back already, at this or another path
    // Each path has at most one queue entry, and the newest goes last: with queue [A, B],
    // enqueuing A gives [B, A].
    std::erase_if(pendingRemounts_, [&](const PendingRemount& entry) { return entry.path == path; });
    pendingRemounts_.push_back({path, url});
    if (!queueProcessorTask_)
        startQueueTask();
}

void MountManager::startQueueTask() {
    queueProcessorTask_ = runtime::spawnMember(executor(), shared_from_this(), &MountManager::processQueue);
}

runtime::Task<void> MountManager::processQueue() {
    co_await enter();
    // Cancellation and shutdown are checked only between attempts; an attempt already started runs
    // to its end.
    while (!pendingRemounts_.empty() && !runtime::isCancelled() && !isShuttingDown_) {
        PendingRemount entry = pendingRemounts_.front();
        pendingRemounts_.erase(pendingRemounts_.begin());
        currentlyProcessingPath_ = entry.path;
        // The forgotten flag is reset for each entry, so a forget aimed at one attempt never stops
        // the next.
        processingForgotten_ = false;
        co_await performRemount(entry.path, entry.url);
        currentlyProcessingPath_.reset();
    }
    // The field is cleared first so that startQueueTask below, or a later enqueue, can start a
    // fresh task.
    queueProcessorTask_.reset();
    // A queue task cancelled by a suspend winds down only after its attempt returns; entries queued
    // after a resume in the meantime started no task of their own, so they get one now.
    if (!pendingRemounts_.empty() && !isShuttingDown_)
        startQueueTask();
}

runtime::Task<void> MountManager::performRemount(std::string path, Url url) {
    co_await enter();
    if (isShuttingDown_)
        co_return;
    // Checked again because time has passed in the countdown and the queue.
    if ((co_await system_->mountedRemountURLs()).count(url))
        co_return;

    std::optional<std::string> leftoverFolder;
    // There are three cases. Nothing at the path means a plain mount. A reusable empty folder is
    // mounted onto. Anything else at the path is treated as a stale mount point and cleaned up
    // first.
    if (co_await system_->fileExists(path) && co_await system_->isReusableLeftoverFolder(path)) {
        logger().debug("leftover folder at %s, mounting onto it", path);
        leftoverFolder = path;
    } else if (co_await system_->fileExists(path)) {
        logger().debug("stale mount point at %s, cleaning up", path);
        co_await system_->cleanUpStaleMountPoint(path);
        // Gives the unmount time to take effect before checking the path again.
        co_await runtime::sleepFor(timing_.staleCleanupGrace);
        if (co_await system_->fileExists(path)) {
            // With a limit of 5, failures 1 to 4 retry after staleCleanupRetryDelay and the fifth
            // gives up. Only watchdogCheck or forget resets the count after that.
            int count = ++staleCleanupRetryCounts_[path];
            if (count >= maxStaleCleanupRetries) {
                logger().error("cleanup failed for %s after %ld attempts, giving up", path,
                               long(maxStaleCleanupRetries));
                staleCleanupRetryCounts_.erase(path);
                co_return;
            }
            logger().log("cleanup failed for %s (attempt %ld/%ld), retrying", path, long(count),
                         long(maxStaleCleanupRetries));
            if (!processingForgotten_)
                scheduleRemount(path, url, timing_.staleCleanupRetryDelay);
            // No mount is tried while the path is still occupied; the rescheduled countdown comes
            // back here.
            co_return;
        }
    }
    staleCleanupRetryCounts_.erase(path);
    // This is the last point before mounting where a suspend or forget prevents the mount.
    if (isShuttingDown_ || runtime::isCancelled() || processingForgotten_)
        co_return;

    logger().debug("remounting %s", path);
    // A task of its own, joined: cancelling the queue task (a suspend) never interrupts a mount under
    // way, whose share would otherwise appear with nobody looking after it.
    auto mounting = runtime::spawn(executor(), system_->mount(url, leftoverFolder));
    MountResult result = co_await mounting.value();

    if (processingForgotten_)
        co_return;
    // A missing password stops silent retries: the path stays marked, and watchdogCheck skips it
    // until clearPasswordNeeded.
    if (result == MountResult::needsPassword()) {
        logger().log("%s needs a password that isn't in the Keychain, stopping silent retries", path);
        mountRetryCounts_.erase(path);
        passwordNeededPaths_.insert(path);
        if (onPasswordNeeded_)
            onPasswordNeeded_(path);
        co_return;
    }
    if (openFinderWindow_)
        co_await system_->openInFinder(path);
    co_await monitor_->incrementRemountCount(path);

    // The attempt counts as done only when the URL appears among mounted volumes. With the
    // defaults that means a poll every 2 s for up to 60 s, about 30 polls.
    const runtime::Instant deadline = scheduler_.clock().now() + timing_.mountTimeout;
    while (scheduler_.clock().now() < deadline) {
        co_await runtime::sleepUntil(scheduler_.clock().now() + timing_.mountPollInterval);
        if ((co_await system_->mountedRemountURLs()).count(url)) {
            mountRetryCounts_.erase(path);
            co_return;
        }
        if (runtime::isCancelled() || isShuttingDown_ || processingForgotten_)
            break;
    }
    // Repeated after the loop to tell a break for cancellation, which records nothing, from a
    // plain timeout, which counts as a failed attempt.
    if (runtime::isCancelled() || isShuttingDown_ || processingForgotten_)
        co_return;

    // With a limit of 10, attempts 1 to 9 that time out are retried after mountRetryDelay, and the
    // tenth gives up.
    int count = ++mountRetryCounts_[path];
    if (count >= maxMountRetries) {
        logger().error("giving up on %s after %ld mount attempts", path, long(maxMountRetries));
        mountRetryCounts_.erase(path);
        co_return;
    }
    logger().log("mount attempt %ld/%ld for %s didn't complete in time, retrying", long(count),
                 long(maxMountRetries), path);
    scheduleRemount(path, url, timing_.mountRetryDelay);
}

// Any path already in the pipeline is skipped, whether it is queued, being processed or counting
// down, so the watchdog never starts a second remount for it. Only after those checks does it
// clear stale suppression and exhausted counters, giving the new attempt full retry budgets.
runtime::Task<void> MountManager::watchdogCheck(std::string path, Url url) {
    co_await enter();
    if (!isEnabled_ || isShuttingDown_ || !managedPaths_.count(path))
        co_return;
    if (passwordNeededPaths_.count(path)) {
        logger().debug("watchdog: %s needs a password, skipping", path);
        co_return;
    }
    if (loginMountingPaths_.count(path)) {
        logger().debug("watchdog: %s owned by login-mount retry, skipping", path);
        co_return;
    }
    if (std::any_of(pendingRemounts_.begin(), pendingRemounts_.end(),
                    [&](const PendingRemount& entry) { return entry.path == path; })) {
        logger().debug("watchdog: %s already queued, skipping", path);
        co_return;
    }
    if (currentlyProcessingPath_ == path) {
        logger().debug("watchdog: %s actively being processed, skipping", path);
        co_return;
    }
    if (remountTasksByPath_.count(path)) {
        logger().debug("watchdog: %s already has a pending countdown, skipping", path);
        co_return;
    }
    if (suppressedPaths_.erase(path) > 0)
        logger().log("watchdog: cleared stuck suppression flag for %s", path);
    if (staleCleanupRetryCounts_.erase(path) > 0)
        logger().debug("watchdog: reset exhausted stale-cleanup counter for %s", path);
    if (mountRetryCounts_.erase(path) > 0)
        logger().debug("watchdog: reset exhausted mount-retry counter for %s", path);
    logger().log("watchdog: retrying unmounted volume at %s", path);
    scheduleRemount(path, url, timing_.watchdogDelay);
}

// Cancelled countdowns and the cleared queue are lost. The queue task finishes its current
// attempt, and a mount already spawned runs to its end.
runtime::Task<void> MountManager::suspendForShutdown() {
    co_await enter();
    // A quit after a power-off notice suspends twice; the second finds nothing left to stop.
    const bool alreadySuspended = isShuttingDown_;
    isShuttingDown_ = true;
    for (auto& [path, task] : remountTasksByPath_)
        task.cancel();
    remountTasksByPath_.clear();
    pendingRemounts_.clear();
    // The field is cleared by the queue task itself when it ends.
    if (queueProcessorTask_)
        queueProcessorTask_->cancel();
    if (!alreadySuspended)
        logger().log("shutdown: remounting suspended");
}

// Countdowns and queue entries dropped by the suspend are not restored; the watchdog or new
// unmount events must bring those paths back.
runtime::Task<void> MountManager::resumeAfterShutdown() {
    co_await enter();
    if (!isShuttingDown_)
        co_return;
    isShuttingDown_ = false;
    logger().log("shutdown cancelled: remounting resumed");
    // An enqueue that was waiting when the suspend came appends its entry all the same, and the queue
    // task it starts ends at once; without a new task that entry would wait forever (and the watchdog
    // would pass its path over as queued).
    if (!pendingRemounts_.empty() && !queueProcessorTask_)
        startQueueTask();
}

// Password and retry state is cleared too, so a path tracked again later starts fresh.
runtime::Task<void> MountManager::forget(std::string path) {
    co_await enter();
    if (auto running = remountTasksByPath_.find(path); running != remountTasksByPath_.end()) {
        running->second.cancel();
        remountTasksByPath_.erase(running);
    }
    std::erase_if(pendingRemounts_, [&](const PendingRemount& entry) { return entry.path == path; });
    // An attempt under way cannot take back a mount it has started, but it schedules nothing more.
    if (currentlyProcessingPath_ == path)
        processingForgotten_ = true;
    staleCleanupRetryCounts_.erase(path);
    mountRetryCounts_.erase(path);
    passwordNeededPaths_.erase(path);
}

// Returns copies taken on the actor, so the result cannot change after it is returned.
runtime::Task<MountManager::Snapshot> MountManager::snapshot() {
    co_await enter();
    Snapshot s;
    for (const auto& [path, task] : remountTasksByPath_)
        s.countingDown.insert(path);
    for (const auto& entry : pendingRemounts_)
        s.queued.push_back(entry.path);
    s.processing = currentlyProcessingPath_;
    s.queueRunning = queueProcessorTask_.has_value();
    s.staleCleanupRetryCounts = staleCleanupRetryCounts_;
    s.mountRetryCounts = mountRetryCounts_;
    s.passwordNeededPaths = passwordNeededPaths_;
    s.suppressedPaths = suppressedPaths_;
    s.loginMountingPaths = loginMountingPaths_;
    s.isShuttingDown = isShuttingDown_;
    co_return s;
}

} // namespace corvane
