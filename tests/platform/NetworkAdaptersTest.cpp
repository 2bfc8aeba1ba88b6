#include "platform/linux/PosixTcpProbe.h"
#include "platform/linux/RtnetlinkNetworkPath.h"
#include "support/NetNamespace.h"
#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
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

// Runs `ip` with the words of `command` from the calling thread's network namespace; true when it worked.
bool ip(const std::string& command) {
    std::vector<std::string> arguments{"ip"};
    std::istringstream words(command);
    for (std::string word; words >> word;)
        arguments.push_back(word);
    return runProgram(arguments);
}

// Two veth pairs with an address of each family on the near ends, everything up (the carriers come a
// moment later), and the loopback link up.
const char* const twoLinks[] = {
    "link add veth0 type veth peer name veth1",
    "link add veth2 type veth peer name veth3",
    "addr add 10.99.0.1/24 dev veth0",
    "addr add 10.98.0.1/24 dev veth2",
    "addr add fd00::1/64 dev veth0 nodad",
    "addr add fd01::1/64 dev veth2 nodad",
    "link set lo up",
    "link set veth1 up",
    "link set veth3 up",
    "link set veth0 up",
    "link set veth2 up",
};

// One `ip` command and the status it leaves. A step that leaves the status as it was cannot be waited
// for (nothing is reported), so each case ends with a change that only comes when every step before it
// was read right.
struct PathStep {
    const char* command;
    PathStatus after;
};
struct PathCase {
    const char* name;
    std::vector<PathStep> steps;
};
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}
constexpr auto S = PathStatus::satisfied;
constexpr auto U = PathStatus::unsatisfied;

class RtnetlinkPathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(RtnetlinkPathCases, ReportsEachChangeOnce) {
    const PathCase& c = GetParam();
    Reports<PathStatus> updates;
    std::vector<PathStatus> expected{U};
    bool ran = inFreshNetworkNamespace([&] {
        for (const char* command : twoLinks)
            ASSERT_TRUE(ip(command)) << "ip " << command << " (iproute2) failed";
        RtnetlinkNetworkPath network;
        auto monitor = network.start([&](PathStatus s) { updates.add(s); });
        EXPECT_TRUE(updates.waitForLatest(U));
        for (const PathStep& step : c.steps) {
            EXPECT_TRUE(ip(step.command)) << "ip " << step.command << " failed";
            if (step.after == expected.back())
                continue;
            expected.push_back(step.after);
            EXPECT_TRUE(updates.waitForLatest(step.after)) << "after ip " << step.command;
        }
        monitor->cancel();
    });
    if (!ran)
        GTEST_SKIP() << "a network namespace needs root";
    EXPECT_EQ(updates.values(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    RtnetlinkNetworkPathTest, RtnetlinkPathCases,
    ::testing::Values(
        // The kernel announces a replace as one more new route, and a replace of an IPv4 route by
        // another gateway without withdrawing the one it replaced.
        PathCase{"ReplacedDefaultIsGoneOnceDeleted",
                 {{"route add default via 10.99.0.2 dev veth0", S},
                  {"route replace default via 10.99.0.3 dev veth0", S},
                  {"route replace default via 10.99.0.3 dev veth0", S},
                  {"route del default", U}}},
        PathCase{"ReplacedIpv6DefaultIsGoneOnceDeleted",
                 {{"-6 route add default via fd00::2 dev veth0", S},
                  {"-6 route replace default via fd00::2 dev veth0", S},
                  {"-6 route replace default via fd00::2 dev veth0", S},
                  {"-6 route del default", U}}},
        // Of two defaults that differ only in their next hop, a replace takes the first one.
        PathCase{"ReplaceTakesTheFirstOfTwoAppendedDefaults",
                 {{"route add default via 10.99.0.2 dev veth0", S},
                  {"route append default via 10.98.0.2 dev veth2", S},
                  {"route replace default via 10.98.0.3 dev veth2", S},
                  {"route del default via 10.98.0.3 dev veth2", S},
                  {"link set veth3 down", U},
                  {"link set veth3 up", S},
                  {"route del default via 10.98.0.2 dev veth2", U}}},
        PathCase{
            "UnreachableDefaultReplacesTheRoute",
            {{"route add default via 10.99.0.2 dev veth0", S}, {"route replace unreachable default", U}}},
        // The kernel drops the IPv4 routes through a link that goes down without a word. The loopback
        // link carries the default, as it is running as soon as it is up; another default stands in
        // while it is down, so that taking that one away shows whether the first came back.
        PathCase{"LinkGoingDownTakesItsRoutes",
                 {{"route add default dev lo", S},
                  {"link set lo down", U},
                  {"route add default via 10.98.0.2 dev veth2 metric 50", S},
                  {"link set lo up", S},
                  {"route del default via 10.98.0.2 dev veth2 metric 50", U}}},
        // So it does with those through a link whose last IPv4 address goes.
        PathCase{"LastAddressGoingTakesTheRoutesThroughItsLink",
                 {{"route add default via 10.99.0.2 dev veth0", S}, {"addr flush dev veth0", U}}},
        PathCase{"MultipathDefaultCountsWhileAnyNextHopIsUsable",
                 {{"route add default nexthop via 10.99.0.2 dev veth0 nexthop via 10.98.0.2 dev veth2", S},
                  {"link set veth1 down", S},
                  {"link set veth3 down", U},
                  {"link set veth3 up", S},
                  {"route del default", U}}},
        PathCase{"Ipv6MultipathDefaultLosesOneNextHopAtATime",
                 {{"-6 route add default nexthop via fd00::2 dev veth0 nexthop via fd01::2 dev veth2", S},
                  {"-6 route del default via fd00::2 dev veth0", S},
                  {"link set veth3 down", U},
                  {"link set veth3 up", S},
                  {"-6 route del default", U}}},
        PathCase{"DefaultOfAnotherTableCounts",
                 {{"route add default via 10.99.0.2 dev veth0 table 100", S},
                  {"route del default table 100", U}}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A netlink socket that reads nothing while the test floods it.
struct RouteListener {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    RouteListener() {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_ROUTE;
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~RouteListener() { ::close(fd); }
    int receiveBuffer() const {
        int size = 0;
        socklen_t length = sizeof size;
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
        return size;
    }
    // Reads everything queued: whether the kernel dropped messages, and whether a default route came.
    std::pair<bool, bool> drain() const {
        bool overrun = false;
        bool sawDefault = false;
        std::vector<char> buffer(65536);
        for (;;) {
            ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (received < 0 && errno == ENOBUFS) {
                overrun = true;
                continue;
            }
            if (received <= 0)
                return {overrun, sawDefault};
            int remaining = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining))
                if (header->nlmsg_type == RTM_NEWROUTE &&
                    static_cast<const rtmsg*>(NLMSG_DATA(header))->rtm_dst_len == 0)
                    sawDefault = true;
        }
    }
};

TEST(RtnetlinkNetworkPathTest, ReadsTheRoutesAgainAfterTheKernelDroppedItsMessages) {
    Reports<PathStatus> updates;
    std::string skipReason;
    test::TempFolder folder;
    bool ran = inFreshNetworkNamespace([&] {
        for (const char* command : twoLinks)
            ASSERT_TRUE(ip(command)) << "ip " << command << " (iproute2) failed";
        // The first update holds the monitor's thread until the socket has overflowed behind it.
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool first = true;
        RtnetlinkNetworkPath network;
        auto monitor = network.start([&, released](PathStatus s) {
            updates.add(s);
            if (std::exchange(first, false)) {
                entered.set_value();
                released.wait();
            }
        });
        ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

        // The kernel charges each notice to the receive buffer at well over 128 bytes: this many fill it
        // several times over.
        RouteListener witness;
        const int routes = witness.receiveBuffer() / 128 + 64;
        const std::string batch = folder.path() / "routes";
        {
            std::ofstream out(batch);
            for (int i = 0; i < routes; ++i)
                out << "route add 10.200." << i / 256 << '.' << i % 256 << "/32 dev veth0\n";
        }
        EXPECT_TRUE(ip("-batch " + batch));
        EXPECT_TRUE(ip("route add default via 10.99.0.2 dev veth0"));
        // The monitor's socket had at least as much queued as the witness, with the same room.
        auto [overrun, sawDefault] = witness.drain();
        release.set_value();
        if (!overrun || sawDefault) {
            skipReason = "the kernel kept every message for a socket that read nothing";
        } else {
            EXPECT_TRUE(updates.waitForLatest(S));
        }
        monitor->cancel();
    });
    if (!ran)
        GTEST_SKIP() << "a network namespace needs root";
    if (!skipReason.empty())
        GTEST_SKIP() << skipReason;
    EXPECT_EQ(updates.values(), (std::vector<PathStatus>{U, S}));
}

} // namespace
} // namespace corvane::platform
