#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane::platform {

// The states of an outgoing TCP connection attempt.
enum class ConnectionState { setup, preparing, waiting, ready, failed, cancelled };

// One connection attempt. Cancelling is idempotent and closes the socket exactly once; once cancel()
// has returned no state update starts any more.
class TcpConnection {
  public:
    virtual ~TcpConnection() = default;
    virtual void cancel() = 0;
};

// Outgoing TCP connections used as a reachability test: only the handshake matters, no byte is sent.
// Started on any thread; starting never blocks (the attempt is watched on a thread of its own).
class TcpProbe {
  public:
    virtual ~TcpProbe() = default;
    // Starts a connection to an IPv4 address literal and port. `onState` gets each state change, on a
    // thread of the implementation's choosing; an attempt that neither connects nor fails reports
    // nothing (its caller bounds the wait).
    virtual std::shared_ptr<TcpConnection> start(std::string ipv4Address, std::uint16_t port,
                                                 std::function<void(ConnectionState)> onState) = 0;
};

} // namespace corvane::platform
