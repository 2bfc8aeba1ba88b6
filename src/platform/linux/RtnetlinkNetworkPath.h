#pragma once

#include "platform/NetworkPath.h"

namespace corvane::platform {

// The network path from the kernel's routing tables over rtnetlink: satisfied while a default route
// leads through a link that is up and running. Each monitor opens its own netlink socket in the network
// namespace of the thread that starts it, reads a full dump of links and routes (reported as the first
// update), then follows the kernel's change events on a thread of its own.
class RtnetlinkNetworkPath final : public NetworkPath {
  public:
    std::shared_ptr<PathMonitor> start(std::function<void(PathStatus)> onUpdate) override;
};

} // namespace corvane::platform
