/*
 * Starts a TCP connect to an IPv4 address and port and reports the outcome through the callback.
 * The socket is made non-blocking on the caller's thread. A connect still pending is handed to a
 * CancellableWorker thread, which polls the socket beside the worker's wake descriptor and then
 * reads SO_ERROR. Cancelling wakes that poll, and the socket is then closed with no report.
 */
#include "platform/linux/PosixTcpProbe.h"

#include "platform/linux/CancellableWorker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane::platform {

namespace {

class PosixTcpConnection final : public TcpConnection {
  public:
    void start(const std::string& address, std::uint16_t port, std::function<void(ConnectionState)> onState) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
            return onState(ConnectionState::failed);
        // Made on the caller's thread, so the socket belongs to the caller's network namespace.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return onState(ConnectionState::failed);
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
        // A non-blocking connect returns EINPROGRESS while the handshake is pending; any other
        // error fails at once.
        if (result != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return onState(ConnectionState::failed);
        }
        bool started = worker_.start(
            [fd, connected = result == 0, onState = std::move(onState)](CancellableWorker::Shared& shared) {
                ConnectionState outcome = ConnectionState::ready;
                if (!connected) {
                    // Entry 0 turns writable when the connect finishes, entry 1 readable on
                    // cancel; the infinite timeout means an unanswered attempt ends only by
                    // cancel.
                    std::array<pollfd, 2> fds{pollfd{fd, POLLOUT, 0}, pollfd{shared.wakeFd, POLLIN, 0}};
                    int polled;
                    do
                        polled = ::poll(fds.data(), fds.size(), -1);
                    while (polled < 0 && errno == EINTR);
                    // The wake descriptor is checked even when the socket is also ready, so a
                    // cancel wins over a late outcome.
                    if (polled < 0 || fds[1].revents) {
                        ::close(fd);
                        return;
                    }
                    int error = 0;
                    socklen_t length = sizeof error;
                    // SO_ERROR holds the deferred connect result; zero means connected.
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                        outcome = ConnectionState::failed;
                }
                CancellableWorker::deliver(shared, [&] { onState(outcome); });
                ::close(fd);
            });
        if (!started) {
            ::close(fd);
            onState(ConnectionState::failed);
        }
    }

    void cancel() override { worker_.cancel(); }

  private:
    CancellableWorker worker_;
};

} // namespace

// onState may already have run, with `failed`, before this returns.
std::shared_ptr<TcpConnection> PosixTcpProbe::start(std::string ipv4Address, std::uint16_t port,
                                                    std::function<void(ConnectionState)> onState) {
    auto connection = std::make_shared<PosixTcpConnection>();
    connection->start(ipv4Address, port, std::move(onState));
    return connection;
}

} // namespace corvane::platform
