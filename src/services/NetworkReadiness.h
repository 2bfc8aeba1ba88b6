#pragma once

#include "services/Feature.h"

#include <chrono>
#include <cstdint>

namespace corvane::platform {
class NetworkPath;
class TcpProbe;
} // namespace corvane::platform

namespace corvane {

// Whether the machine is ready for a mount: it has a usable network path and a host on the internet
// answers. Holds no state: only the waits and their constants.
//
// Uses: the platform's network path and TCP probe, and the clock. Calls no other feature and nothing of
// the coordinator's.
class NetworkReadiness final : public Feature<NetworkReadiness> {
  public:
    NetworkReadiness(AppServices& services, platform::NetworkPath& networkPath, platform::TcpProbe& tcpProbe)
        : Feature(services), networkPath_(networkPath), tcpProbe_(tcpProbe) {}

    // Waits (bounded) until the machine has a usable network path and then until a host on the internet
    // accepts a connection. Never fails and reports nothing: it only delays the caller.
    runtime::Task<void> waitForNetwork();
    // One TCP handshake with the probe host; false when refused, failed or not answered within 5 s.
    runtime::Task<bool> canReachInternet();

    static constexpr runtime::Duration pathWaitTimeout = std::chrono::seconds(120);
    static constexpr runtime::Duration probePhase = std::chrono::seconds(60);
    static constexpr runtime::Duration probePause = std::chrono::seconds(2);
    static constexpr runtime::Duration probeTimeout = std::chrono::seconds(5);
    static const char* const internetProbeAddress;
    static constexpr std::uint16_t internetProbePort = 443;

  private:
    platform::NetworkPath& networkPath_;
    platform::TcpProbe& tcpProbe_;
};

} // namespace corvane
