#pragma once

#include "services/Feature.h"

#include <chrono>
#include <string>

namespace corvane {

class PowerAndWatchdog;

// A share whose server stopped answering keep-alive is unmounted, so that the engine sees the drop and
// remounts it once the server is back. Owns the paths being handled now, at most one handler per path.
//
// Uses: PowerAndWatchdog (nothing is done while powering off); from the coordinator, the forced unmount,
// the logger and the platform's workspace.
class DeadConnections final : public Feature<DeadConnections> {
  public:
    DeadConnections(AppServices& services, PowerAndWatchdog& power) : Feature(services), power_(power) {}

    // Unmounts a share whose server stopped answering, so that the engine remounts it. A report for a
    // path already being handled is dropped; a normal unmount that does not finish within
    // deadConnectionUnmountLimit gives way to the forced one.
    runtime::Task<void> handleDeadConnection(std::string localPath);

    static constexpr runtime::Duration deadConnectionUnmountLimit = std::chrono::seconds(10);

  private:
    PowerAndWatchdog& power_;
    // Paths whose dead connection is being handled now.
    PathSet inHand_;
};

} // namespace corvane
