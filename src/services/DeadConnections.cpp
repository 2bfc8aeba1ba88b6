#include "services/DeadConnections.h"

#include "runtime/Cancellation.h"
#include "runtime/Spawn.h"
#include "services/PowerAndWatchdog.h"
#include "services/ScopeExit.h"

#include <exception>

namespace corvane {

namespace {

// The workspace's unmount, as a task of its own that may outlive the wait for it. A refusal of any
// kind counts as a failed unmount.
runtime::Task<bool> unmountAndEject(platform::Workspace* workspace, Url url) {
    try {
        co_return co_await workspace->unmountAndEject(std::move(url));
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

runtime::Task<void> DeadConnections::handleDeadConnection(std::string localPath) {
    if (power_.isPoweringOff())
        co_return;
    // Keep-alive reports a dead share again every few passes; one handler per path is enough, and a
    // second one would only wait on the same stuck unmount.
    if (inHand_.contains(localPath))
        co_return;
    inHand_.insert(localPath);
    // However the handling ends: a mark left behind would switch this path's handling off for good.
    const services_detail::AtScopeExit release([this, localPath] { inHand_.erase(localPath); });
    logger().log("keep-alive: dead connection at %s, forcing unmount to trigger remount", localPath);
    // No suppression: the engine is meant to see this unmount as a dropped share and remount it. An
    // unmount of a share whose server is gone may never answer, so its wait is bounded.
    auto unmount =
        runtime::spawn(mainExecutor(), unmountAndEject(&platform_.workspace, Url::fileURL(localPath, true)));
    const bool finished = co_await unmount.joinWithin(deadConnectionUnmountLimit);
    // A quit does not force anything off.
    if (runtime::isCancelled())
        co_return;
    if (!finished || !co_await unmount.value())
        co_await services_.forceUnmount(localPath);
}

} // namespace corvane
