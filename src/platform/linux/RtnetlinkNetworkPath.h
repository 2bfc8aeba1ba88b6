#pragma once

#include "platform/NetworkPath.h"

namespace corvane::platform {

// The network path from the kernel's routing tables over rtnetlink: satisfied while a default route of
// any table but the local one leads through a link that is up and running (for a multipath route,
// through any of its next hops). Each monitor opens its own netlink socket in the network namespace of
// the thread that starts it, reads a full dump of links and routes (reported as the first update), then
// follows the kernel's change events on a thread of its own, reading the routes again where the kernel
// changed them without saying so, and everything again when the socket overran.
class RtnetlinkNetworkPath final : public NetworkPath {
  public:
    std::shared_ptr<PathMonitor> start(std::function<void(PathStatus)> onUpdate) override;
};

} // namespace corvane::platform
