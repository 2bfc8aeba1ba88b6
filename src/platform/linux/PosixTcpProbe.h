#pragma once

#include "platform/TcpProbe.h"

namespace corvane::platform {

// TCP probes with plain sockets: a non-blocking connect watched with poll on a thread of its own, the
// outcome read from SO_ERROR. An error the kernel reports at once (refused, no route) is `failed`; an
// attempt nobody answers reports nothing until it is cancelled.
class PosixTcpProbe final : public TcpProbe {
  public:
    std::shared_ptr<TcpConnection> start(std::string ipv4Address, std::uint16_t port,
                                         std::function<void(ConnectionState)> onState) override;
};

} // namespace corvane::platform
