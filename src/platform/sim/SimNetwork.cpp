/*
 * Runs the simulated network's two ports: path monitors that hear status changes and TCP probes
 * that answer after a latency. Monitor and Connection each wrap a caller's callback behind a
 * cancelled flag, and on their first cancel they add one to the owning SimNetwork's counters.
 * Every delivery is posted to the main executor instead of running inline. The network keeps
 * monitors only weakly, and a scheduled probe answer holds its connection only weakly, so handles
 * the caller drops get no further updates.
 */
#include "platform/sim/SimNetwork.h"

#include "runtime/Clock.h"
#include "runtime/Executor.h"

namespace corvane::sim {

class SimNetwork::Monitor final : public platform::PathMonitor {
  public:
    Monitor(SimNetwork& network, std::function<void(platform::PathStatus)> onUpdate)
        : network_(network), onUpdate_(std::move(onUpdate)) {}

    void cancel() override {
        // A repeated cancel returns here, so monitorsCancelled counts each monitor at most once.
        if (cancelled_)
            return;
        cancelled_ = true;
        ++network_.monitorsCancelled_;
    }

    void deliver(platform::PathStatus status) {
        // The flag is read when the posted job runs, not when it was posted, so a cancel in
        // between still drops the update.
        if (!cancelled_)
            onUpdate_(status);
    }

  private:
    SimNetwork& network_;
    std::function<void(platform::PathStatus)> onUpdate_;
    bool cancelled_ = false;
};

class SimNetwork::Connection final : public platform::TcpConnection {
  public:
    Connection(SimNetwork& network, std::function<void(platform::ConnectionState)> onState)
        : network_(network), onState_(std::move(onState)) {}

    void cancel() override {
        if (cancelled_)
            return;
        cancelled_ = true;
        ++network_.probesCancelled_;
    }

    void deliver(platform::ConnectionState state) {
        if (!cancelled_)
            onState_(state);
    }

  private:
    SimNetwork& network_;
    std::function<void(platform::ConnectionState)> onState_;
    bool cancelled_ = false;
};

void SimNetwork::setPathStatus(platform::PathStatus status) {
    status_ = status;
    // Expired entries are skipped but stay in the vector; each posted job holds a strong
    // reference, so the monitor lives until its update has run.
    for (auto& weak : monitors_)
        if (auto monitor = weak.lock())
            scheduler_.mainExecutor().post([monitor, status] { monitor->deliver(status); });
}

std::shared_ptr<platform::PathMonitor> SimNetwork::start(std::function<void(platform::PathStatus)> onUpdate) {
    auto monitor = std::make_shared<Monitor>(*this, std::move(onUpdate));
    ++monitorsStarted_;
    // Stored weakly so that the registry alone never keeps a monitor alive.
    monitors_.push_back(monitor);
    // The current status comes promptly, as the first update.
    scheduler_.mainExecutor().post([monitor, status = status_] { monitor->deliver(status); });
    return monitor;
}

std::shared_ptr<platform::TcpConnection>
SimNetwork::start(std::string ipv4Address, std::uint16_t port,
                  std::function<void(platform::ConnectionState)> onState) {
    auto connection = std::make_shared<Connection>(*this, std::move(onState));
    // Every probe is recorded at its start time, silent ones included.
    probes_.push_back({scheduler_.clock().now(), std::move(ipv4Address), port});
    if (probeAnswer != ProbeAnswer::silent) {
        // A refused answer reaches the caller as ConnectionState::failed.
        auto state = probeAnswer == ProbeAnswer::ready ? platform::ConnectionState::ready
                                                       : platform::ConnectionState::failed;
        // Held weakly: an attempt nobody keeps is abandoned.
        std::weak_ptr<Connection> weak = connection;
        // With probeLatency 0 the timer is due at the current instant, yet it is still posted and
        // runs only when the scheduler next runs due jobs.
        scheduler_.clock().scheduleAt(scheduler_.clock().now() + probeLatency, scheduler_.mainExecutor(),
                                      [weak, state] {
                                          if (auto c = weak.lock())
                                              c->deliver(state);
                                      });
    }
    return connection;
}

} // namespace corvane::sim
