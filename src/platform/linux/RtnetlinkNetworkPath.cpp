#include "platform/linux/RtnetlinkNetworkPath.h"

#include "platform/linux/CancellableWorker.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <compare>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace corvane::platform {

namespace {

// One next hop of a route: the link it leaves through and its gateway (none: all zero).
struct NextHop {
    int link = 0;
    std::array<unsigned char, 16> gateway{};
    auto operator<=>(const NextHop&) const = default;
};

// What the kernel matches a replace against. Only default routes are kept, so destination and prefix
// length are the same for all of them and left out.
struct RouteKey {
    unsigned char family = 0;
    std::uint32_t table = 0;
    unsigned char tos = 0;
    std::uint32_t priority = 0;
    auto operator<=>(const RouteKey&) const = default;
};

// A default route as the kernel announces it. An IPv4 route is one entry with all its next hops; an
// IPv6 multipath route is a group of routes of one next hop each, which the kernel adds to and deletes
// from one at a time, so it is kept as one entry per next hop. Unreachable and other rejecting defaults
// are kept too: a replace may swap them for a usable route and back.
struct Route {
    RouteKey key;
    unsigned char type = 0;
    std::vector<NextHop> nextHops;
    auto operator<=>(const Route&) const = default;
};

void readGateway(const rtattr* attribute, NextHop& hop) {
    const auto* data = static_cast<const unsigned char*>(RTA_DATA(attribute));
    std::size_t length = RTA_PAYLOAD(attribute);
    if (attribute->rta_type == RTA_VIA) {
        // A gateway of the other family: rtvia's family, then the address.
        if (length <= sizeof(__kernel_sa_family_t))
            return;
        data += sizeof(__kernel_sa_family_t);
        length -= sizeof(__kernel_sa_family_t);
    }
    std::memcpy(hop.gateway.data(), data, std::min(length, hop.gateway.size()));
}

std::vector<NextHop> readMultipath(const rtattr* attribute) {
    std::vector<NextHop> hops;
    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
    int remaining = static_cast<int>(RTA_PAYLOAD(attribute));
    while (RTNH_OK(hop, remaining)) {
        NextHop next;
        next.link = hop->rtnh_ifindex;
        int length = static_cast<int>(hop->rtnh_len - sizeof(rtnexthop));
        for (const rtattr* nested = RTNH_DATA(hop); RTA_OK(nested, length); nested = RTA_NEXT(nested, length))
            if (nested->rta_type == RTA_GATEWAY || nested->rta_type == RTA_VIA)
                readGateway(nested, next);
        hops.push_back(next);
        remaining -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len));
        hop = RTNH_NEXT(hop);
    }
    return hops;
}

// The entries a route message is about; none when it is no default route of a table that can carry
// traffic.
std::vector<Route> readDefaultRoute(const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return {};
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if ((message->rtm_family != AF_INET && message->rtm_family != AF_INET6) || message->rtm_dst_len != 0 ||
        (message->rtm_flags & RTM_F_CLONED))
        return {};
    Route route;
    route.key.family = message->rtm_family;
    route.key.table = message->rtm_table;
    route.key.tos = message->rtm_tos;
    route.type = message->rtm_type;
    NextHop single;
    bool hasSingle = false;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
        case RTA_TABLE:
            if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                std::memcpy(&route.key.table, RTA_DATA(attribute), sizeof(std::uint32_t));
            break;
        case RTA_PRIORITY:
            if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                std::memcpy(&route.key.priority, RTA_DATA(attribute), sizeof(std::uint32_t));
            break;
        case RTA_OIF:
            if (RTA_PAYLOAD(attribute) >= sizeof(int)) {
                std::memcpy(&single.link, RTA_DATA(attribute), sizeof(int));
                hasSingle = true;
            }
            break;
        case RTA_GATEWAY:
        case RTA_VIA:
            readGateway(attribute, single);
            hasSingle = true;
            break;
        case RTA_MULTIPATH:
            route.nextHops = readMultipath(attribute);
            break;
        default:
            break;
        }
    }
    // The local table holds the machine's own addresses, never a way out. Every other table counts,
    // those that policy rules pick too: which traffic a rule sends to its table (by mark, user, source)
    // is not followed here, and a host whose only default sits in such a table (a VPN's, a second
    // uplink's) would otherwise wait out the whole path time-out at every start. Erring this way costs
    // little: a satisfied path only lets the reachability probe go ahead, and that still has to
    // connect.
    if (route.key.table == RT_TABLE_LOCAL)
        return {};
    if (route.nextHops.empty() && hasSingle)
        route.nextHops.push_back(single);
    if (route.key.family != AF_INET6 || route.nextHops.size() < 2)
        return {route};
    std::vector<Route> siblings;
    for (const NextHop& hop : route.nextHops)
        siblings.push_back(Route{route.key, route.type, {hop}});
    return siblings;
}

// What the kernel told us so far: the links, the default routes, and which dumps are still owed. The
// kernel does not announce everything it changes: it drops the IPv4 routes through a link that goes
// down or loses its last address without a word, and a replace names only the new route. Where the
// announcements cannot say exactly what went, the routes are read again.
class RoutingState {
  public:
    struct Dump {
        std::uint16_t type;
        std::uint32_t sequence;
    };

    // The dump to ask for now, if one is owed and none is under way. The part of the state it reads
    // is forgotten at once: changes announced from here on apply on top of what the dump brings, so the
    // state is whole once it has ended.
    std::optional<Dump> nextDump() {
        if (dumpUnderWay_)
            return std::nullopt;
        std::uint16_t type = 0;
        if (linksOwed_) {
            linksOwed_ = false;
            links_.clear();
            type = RTM_GETLINK;
        } else if (routesOwed_) {
            routesOwed_ = false;
            routes_.clear();
            type = RTM_GETROUTE;
        } else {
            return std::nullopt;
        }
        dumpUnderWay_ = ++lastSequence_;
        return Dump{type, *dumpUnderWay_};
    }

    // The socket overran and the kernel dropped messages: everything is read again, links first.
    void overrun() {
        linksOwed_ = true;
        routesOwed_ = true;
    }

    // Whether the state reflects every dump asked for.
    bool settled() const { return !dumpUnderWay_ && !linksOwed_ && !routesOwed_; }

    void apply(const nlmsghdr* header) {
        switch (header->nlmsg_type) {
        case NLMSG_DONE:
        case NLMSG_ERROR:
            if (dumpUnderWay_ && header->nlmsg_seq == *dumpUnderWay_)
                dumpUnderWay_.reset();
            break;
        case RTM_NEWLINK:
        case RTM_DELLINK:
            applyLink(header);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            applyRoute(header);
            break;
        case RTM_DELADDR:
            applyAddressGone(header);
            break;
        default:
            break;
        }
    }

    PathStatus status() const {
        for (const Route& route : routes_)
            if (route.type == RTN_UNICAST &&
                std::any_of(route.nextHops.begin(), route.nextHops.end(),
                            [this](const NextHop& hop) { return usable(hop.link); }))
                return PathStatus::satisfied;
        return PathStatus::unsatisfied;
    }

  private:
    bool usable(int link) const {
        auto it = links_.find(link);
        return it != links_.end() && (it->second & IFF_UP) && (it->second & IFF_RUNNING);
    }

    bool holdsRouteThrough(int link) const {
        return std::any_of(routes_.begin(), routes_.end(), [link](const Route& route) {
            return std::any_of(route.nextHops.begin(), route.nextHops.end(),
                               [link](const NextHop& hop) { return hop.link == link; });
        });
    }

    void applyLink(const nlmsghdr* header) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        auto it = links_.find(info->ifi_index);
        const bool wasUp = it != links_.end() && (it->second & IFF_UP);
        bool down = false;
        if (header->nlmsg_type == RTM_DELLINK) {
            if (it != links_.end())
                links_.erase(it);
            down = true;
        } else {
            links_[info->ifi_index] = info->ifi_flags;
            down = wasUp && !(info->ifi_flags & IFF_UP);
        }
        if (down && holdsRouteThrough(info->ifi_index))
            routesOwed_ = true;
    }

    void applyAddressGone(const nlmsghdr* header) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        // The kernel also drops the IPv4 routes whose preferred source was the address, through any
        // link: read them all again.
        const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
        if (address->ifa_family == AF_INET && std::any_of(routes_.begin(), routes_.end(), [](const Route& r) {
                return r.key.family == AF_INET;
            }))
            routesOwed_ = true;
    }

    void applyRoute(const nlmsghdr* header) {
        std::vector<Route> entries = readDefaultRoute(header);
        if (entries.empty())
            return;
        if (header->nlmsg_type == RTM_DELROUTE) {
            for (const Route& entry : entries)
                routes_.erase(entry);
            return;
        }
        if (header->nlmsg_flags & NLM_F_REPLACE) {
            // The kernel replaced the first route of the same key: when there are several, which one
            // that was is the kernel's order, not ours.
            const RouteKey key = entries.front().key;
            auto first = routes_.lower_bound(Route{key, 0, {}});
            auto last = first;
            while (last != routes_.end() && last->key == key)
                ++last;
            if (first != last && std::next(first) == last)
                routes_.erase(first);
            else if (first != last)
                routesOwed_ = true;
        }
        routes_.insert(entries.begin(), entries.end());
    }

    std::map<int, unsigned> links_;
    std::set<Route> routes_;
    bool linksOwed_ = true;
    bool routesOwed_ = true;
    std::optional<std::uint32_t> dumpUnderWay_;
    std::uint32_t lastSequence_ = 0;
};

bool sendDump(int fd, RoutingState::Dump dump) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = dump.type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = dump.sequence;
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(request.header.nlmsg_len);
}

// Reads what is waiting on the socket into `state`. Returns false when the socket failed.
bool readMessages(int fd, RoutingState& state) {
    std::array<char, 32768> buffer;
    for (;;) {
        ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0 && errno == ENOBUFS) {
            // The kernel dropped messages it had for us; what is still queued is read on.
            state.overrun();
            continue;
        }
        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (received == 0)
            return false;
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining))
            state.apply(header);
    }
}

class RtnetlinkMonitor final : public PathMonitor {
  public:
    bool start(std::function<void(PathStatus)> onUpdate) {
        // Opened on the caller's thread, so the socket belongs to the caller's network namespace.
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0)
            return false;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        RoutingState state;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            !sendDump(fd, *state.nextDump())) {
            ::close(fd);
            return false;
        }
        bool started = worker_.start(
            [fd, state, onUpdate = std::move(onUpdate)](CancellableWorker::Shared& shared) mutable {
                std::optional<PathStatus> reported;
                while (!shared.cancelled.load()) {
                    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{shared.wakeFd, POLLIN, 0}};
                    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                        break;
                    if (fds[1].revents)
                        break;
                    if (!fds[0].revents)
                        continue;
                    if (!readMessages(fd, state))
                        break;
                    // One dump at a time per socket: links, then routes, each once the one before has ended.
                    if (auto dump = state.nextDump()) {
                        if (!sendDump(fd, *dump))
                            break;
                        continue;
                    }
                    if (!state.settled())
                        continue;
                    PathStatus status = state.status();
                    if (reported == status)
                        continue;
                    reported = status;
                    CancellableWorker::deliver(shared, [&] { onUpdate(status); });
                }
                ::close(fd);
            });
        if (!started)
            ::close(fd);
        return started;
    }

    void cancel() override { worker_.cancel(); }

  private:
    CancellableWorker worker_;
};

// A monitor that could not start: a machine whose routing cannot be read has no usable path.
class DeadMonitor final : public PathMonitor {
  public:
    void cancel() override {}
};

} // namespace

std::shared_ptr<PathMonitor> RtnetlinkNetworkPath::start(std::function<void(PathStatus)> onUpdate) {
    auto monitor = std::make_shared<RtnetlinkMonitor>();
    if (monitor->start(onUpdate))
        return monitor;
    if (onUpdate)
        onUpdate(PathStatus::unsatisfied);
    return std::make_shared<DeadMonitor>();
}

} // namespace corvane::platform
