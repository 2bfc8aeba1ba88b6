#pragma once

#include "platform/NetworkPath.h"
#include "platform/TcpProbe.h"
#include "runtime/Scheduler.h"
#include "runtime/Time.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvane::sim {

// The simulated machine's network: a path status that every live monitor hears about, and a probe
// host that accepts, refuses or ignores connections after a latency. Updates are delivered on the main
// executor at virtual times; a monitor or connection that was cancelled hears nothing more.
class SimNetwork final : public platform::NetworkPath, public platform::TcpProbe {
  public:
    enum class ProbeAnswer { ready, refused, silent };

    explicit SimNetwork(runtime::Scheduler& scheduler) : scheduler_(scheduler) {}

    // Changes the path; every live monitor gets the new status.
    void setPathStatus(platform::PathStatus status);

    ProbeAnswer probeAnswer = ProbeAnswer::ready;
    runtime::Duration probeLatency{0};

    // ---- observations
    int monitorsStarted() const { return monitorsStarted_; }
    int monitorsCancelled() const { return monitorsCancelled_; }
    // When each probe started, and where it went.
    struct Probe {
        runtime::Instant at;
        std::string address;
        std::uint16_t port;
    };
    const std::vector<Probe>& probes() const { return probes_; }
    int probesCancelled() const { return probesCancelled_; }

    // ---- ports
    std::shared_ptr<platform::PathMonitor> start(std::function<void(platform::PathStatus)> onUpdate) override;
    std::shared_ptr<platform::TcpConnection>
    start(std::string ipv4Address, std::uint16_t port,
          std::function<void(platform::ConnectionState)> onState) override;

  private:
    class Monitor;
    class Connection;

    runtime::Scheduler& scheduler_;
    platform::PathStatus status_ = platform::PathStatus::satisfied;
    std::vector<std::weak_ptr<Monitor>> monitors_;
    int monitorsStarted_ = 0;
    int monitorsCancelled_ = 0;
    std::vector<Probe> probes_;
    int probesCancelled_ = 0;
};

} // namespace corvane::sim
