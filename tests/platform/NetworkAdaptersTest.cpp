#include "platform/linux/PosixTcpProbe.h"
#include "platform/linux/RtnetlinkNetworkPath.h"
#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using test::inFreshNetworkNamespace;
using test::runProgram;

// Collects what an adapter reports from its own thread, and waits (bounded) for it.
template <class T> class Reports {
  public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    // Waits until the latest report is `expected`; false when it does not come within 10 s.
    bool waitForLatest(T expected) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return !values_.empty() && values_.back() == expected; });
    }
    // True when anything is reported within `limit`.
    bool waitForAny(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !values_.empty(); });
    }
    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// A socket bound to a free loopback port; listening or not.
struct LoopbackSocket {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;

    explicit LoopbackSocket(std::optional<int> backlog) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        if (backlog)
            ::listen(fd, *backlog);
    }
    ~LoopbackSocket() { ::close(fd); }
};

int connectTo(std::uint16_t port, bool blocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(TcpProbeTest, AListenerIsReadyAndAClosedPortFailsAtOnce) {
    PosixTcpProbe probe;
    LoopbackSocket listener(8);
    LoopbackSocket closed(std::nullopt); // bound, so nobody else takes the port, but not listening
    struct Case {
        std::uint16_t port;
        ConnectionState expected;
    };
    for (const Case& c :
         {Case{listener.port, ConnectionState::ready}, Case{closed.port, ConnectionState::failed}}) {
        Reports<ConnectionState> states;
        auto connection = probe.start("127.0.0.1", c.port, [&](ConnectionState s) { states.add(s); });
        EXPECT_TRUE(states.waitForLatest(c.expected));
        connection->cancel();
        connection->cancel();
        EXPECT_EQ(states.values().size(), 1u);
    }
}

TEST(TcpProbeTest, AnUnansweredAttemptReportsNothingAndNothingAfterCancel) {
    // A listener whose queue is full drops further handshakes without an answer.
    LoopbackSocket listener(0);
    int accepted = connectTo(listener.port, /*blocking*/ true);
    int waiting = connectTo(listener.port, /*blocking*/ false);
    PosixTcpProbe probe;
    Reports<ConnectionState> states;
    auto connection = probe.start("127.0.0.1", listener.port, [&](ConnectionState s) { states.add(s); });
    EXPECT_FALSE(states.waitForAny(300ms));
    connection->cancel();
    connection.reset();
    EXPECT_TRUE(states.values().empty());
    ::close(waiting);
    ::close(accepted);
}

TEST(TcpProbeTest, AnEmptyNamespaceHasNoRouteAndFailsAtOnce) {
    Reports<ConnectionState> states;
    bool ran = inFreshNetworkNamespace([&] {
        PosixTcpProbe probe;
        auto connection = probe.start("192.0.2.1", 443, [&](ConnectionState s) { states.add(s); });
        states.waitForLatest(ConnectionState::failed);
        connection->cancel();
    });
    if (!ran)
        GTEST_SKIP() << "a network namespace needs root";
    EXPECT_EQ(states.values(), (std::vector<ConnectionState>{ConnectionState::failed}));
}

TEST(RtnetlinkNetworkPathTest, FollowsTheDefaultRouteAndItsLink) {
    Reports<PathStatus> updates;
    bool ipWorked = true;
    bool ran = inFreshNetworkNamespace([&] {
        RtnetlinkNetworkPath network;
        auto monitor = network.start([&](PathStatus s) { updates.add(s); });
        // The current status comes first, without any change.
        EXPECT_TRUE(updates.waitForLatest(PathStatus::unsatisfied));

        auto ip = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "ip");
            ipWorked = ipWorked && runProgram(arguments);
        };
        ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"});
        ip({"addr", "add", "10.99.0.1/24", "dev", "veth0"});
        ip({"link", "set", "veth1", "up"});
        ip({"link", "set", "veth0", "up"});
        ip({"route", "add", "default", "via", "10.99.0.2", "dev", "veth0"});
        EXPECT_TRUE(updates.waitForLatest(PathStatus::satisfied));
        ip({"route", "del", "default"});
        EXPECT_TRUE(updates.waitForLatest(PathStatus::unsatisfied));
        ip({"route", "add", "default", "via", "10.99.0.2", "dev", "veth0"});
        EXPECT_TRUE(updates.waitForLatest(PathStatus::satisfied));
        // The peer going down takes the carrier away: the route stays, the link is no longer running.
        ip({"link", "set", "veth1", "down"});
        EXPECT_TRUE(updates.waitForLatest(PathStatus::unsatisfied));

        monitor->cancel();
        const auto seen = updates.values().size();
        ip({"link", "set", "veth1", "up"});
        ip({"link", "add", "veth2", "type", "veth", "peer", "name", "veth3"});
        monitor.reset();
        EXPECT_EQ(updates.values().size(), seen);
    });
    if (!ran)
        GTEST_SKIP() << "a network namespace needs root";
    ASSERT_TRUE(ipWorked) << "the ip program (iproute2) failed";
    EXPECT_EQ(updates.values(), (std::vector<PathStatus>{PathStatus::unsatisfied, PathStatus::satisfied,
                                                         PathStatus::unsatisfied, PathStatus::satisfied,
                                                         PathStatus::unsatisfied}));
}

} // namespace
} // namespace corvane::platform
