#include "platform/linux/RtnetlinkNetworkPath.h"

#include "platform/linux/CancellableWorker.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace corvane::platform {

namespace {

// What the kernel told us so far: which links are up and running, and through which links a default
// route of the main table leads.
struct RoutingState {
    std::map<int, bool> linkUsable;
    std::multiset<int> defaultRouteLinks;

    PathStatus status() const {
        for (int link : defaultRouteLinks)
            if (auto it = linkUsable.find(link); it != linkUsable.end() && it->second)
                return PathStatus::satisfied;
        return PathStatus::unsatisfied;
    }
};

bool sendDump(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(request.header.nlmsg_len);
}

void applyLink(RoutingState& state, const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    if (header->nlmsg_type == RTM_DELLINK)
        state.linkUsable.erase(info->ifi_index);
    else
        state.linkUsable[info->ifi_index] = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
}

void applyRoute(RoutingState& state, const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
        return;
    std::uint32_t table = route->rtm_table;
    std::optional<int> link;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            link = index;
        } else if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
        }
    }
    if (table != RT_TABLE_MAIN || !link)
        return;
    if (header->nlmsg_type == RTM_DELROUTE) {
        if (auto it = state.defaultRouteLinks.find(*link); it != state.defaultRouteLinks.end())
            state.defaultRouteLinks.erase(it);
    } else {
        state.defaultRouteLinks.insert(*link);
    }
}

// Reads what is waiting on the socket into `state`. Returns false when the socket failed; sets
// counts down `dumpsPending` at the end of each dump reply.
bool readMessages(int fd, RoutingState& state, std::uint32_t& dumpsPending) {
    std::array<char, 32768> buffer;
    for (;;) {
        ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS;
        if (received == 0)
            return false;
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            switch (header->nlmsg_type) {
            case NLMSG_DONE:
            case NLMSG_ERROR:
                if (header->nlmsg_seq != 0 && dumpsPending > 0)
                    --dumpsPending;
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
                applyLink(state, header);
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                applyRoute(state, header);
                break;
            default:
                break;
            }
        }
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
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            !sendDump(fd, RTM_GETLINK, AF_UNSPEC, 1)) {
            ::close(fd);
            return false;
        }
        bool started = worker_.start([fd, onUpdate = std::move(onUpdate)](CancellableWorker::Shared& shared) {
            RoutingState state;
            // The route dump is asked for once the link dump has ended: one dump at a time per socket.
            std::uint32_t dumpsPending = 1;
            bool routesAsked = false;
            std::optional<PathStatus> reported;
            while (!shared.cancelled.load()) {
                std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{shared.wakeFd, POLLIN, 0}};
                if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                    break;
                if (fds[1].revents)
                    break;
                if (!fds[0].revents)
                    continue;
                if (!readMessages(fd, state, dumpsPending))
                    break;
                if (dumpsPending == 0 && !routesAsked) {
                    routesAsked = true;
                    dumpsPending = 1;
                    if (!sendDump(fd, RTM_GETROUTE, AF_UNSPEC, 2))
                        break;
                    continue;
                }
                if (dumpsPending > 0 || !routesAsked)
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
