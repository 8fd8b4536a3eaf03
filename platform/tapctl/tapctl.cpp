// tapctl: creates and removes the service's TAP adapters.
//   tapctl create --hwid tap0901 [--owner UID --limit N]
//                                  prints the new adapter's id "{GUID}" as its only line; with
//                                  an owner, the device is that user's, and refused when the
//                                  user holds N adapters already
//   tapctl delete {GUID} [--owner UID]
//                                  removes that adapter (with an owner: only one of theirs)
//   tapctl list [--owner UID]      "{GUID}<tab>interface" per adapter (of that owner)
// An adapter is a persistent Linux TAP device; its id is kept where only root may read it
// (adapter_ids.h). Adapters of earlier versions, whose id was their interface alias, are moved
// there. Needs CAP_NET_ADMIN in the network namespace it runs in.
#include "adapter_ids.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <linux/if_link.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kHardwareId = "tap0901";

std::string newGuid()
{
    unsigned char b[16];
    if (::getrandom(b, sizeof b, 0) != sizeof b)
        return {};
    b[6] = (b[6] & 0x0F) | 0x40; // version 4
    b[8] = (b[8] & 0x3F) | 0x80;
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

bool isGuid(const std::string& s)
{
    if (s.size() != 38 || s.front() != '{' || s.back() != '}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Link {
    int index = 0;
    std::string name;
    std::string alias;
    std::string id; // the adapter's id, when it is one
    std::optional<uid_t> owner; // a tun/tap device's owner, when it has one
};

// The owner in the tun device's link data (IFLA_LINKINFO / IFLA_INFO_DATA / IFLA_TUN_OWNER).
std::optional<uid_t> tunOwner(rtattr* linkInfo)
{
    int len = int(RTA_PAYLOAD(linkInfo));
    for (auto* info = static_cast<rtattr*>(RTA_DATA(linkInfo)); RTA_OK(info, len); info = RTA_NEXT(info, len)) {
        if (info->rta_type != IFLA_INFO_DATA)
            continue;
        int dataLen = int(RTA_PAYLOAD(info));
        for (auto* d = static_cast<rtattr*>(RTA_DATA(info)); RTA_OK(d, dataLen); d = RTA_NEXT(d, dataLen))
            if (d->rta_type == IFLA_TUN_OWNER && RTA_PAYLOAD(d) >= sizeof(uint32_t)) {
                uint32_t uid = 0;
                std::memcpy(&uid, RTA_DATA(d), sizeof uid);
                return uid_t(uid);
            }
    }
    return std::nullopt;
}

class Netlink {
public:
    Netlink() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Netlink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Sets (or, empty, removes) the alias of interface `index`; 0 or an errno value.
    int setAlias(int index, const std::string& alias)
    {
        const size_t payload = alias.empty() ? 0 : alias.size() + 1; // empty: the alias is removed
        std::vector<char> buf(NLMSG_SPACE(sizeof(ifinfomsg)) + RTA_SPACE(payload), 0);
        auto* nh = reinterpret_cast<nlmsghdr*>(buf.data());
        nh->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        nh->nlmsg_type = RTM_NEWLINK;
        nh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        nh->nlmsg_seq = ++m_seq;
        auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(nh));
        ifi->ifi_family = AF_UNSPEC;
        ifi->ifi_index = index;
        auto* rta = reinterpret_cast<rtattr*>(buf.data() + NLMSG_ALIGN(nh->nlmsg_len));
        rta->rta_type = IFLA_IFALIAS;
        rta->rta_len = RTA_LENGTH(payload);
        std::memcpy(RTA_DATA(rta), alias.c_str(), payload);
        nh->nlmsg_len = NLMSG_ALIGN(nh->nlmsg_len) + RTA_ALIGN(rta->rta_len);
        if (::send(m_fd, buf.data(), nh->nlmsg_len, 0) < 0)
            return errno;
        char reply[8192];
        const ssize_t n = ::recv(m_fd, reply, sizeof reply, 0);
        if (n < 0)
            return errno;
        auto* r = reinterpret_cast<nlmsghdr*>(reply);
        if (NLMSG_OK(r, size_t(n)) && r->nlmsg_type == NLMSG_ERROR)
            return -static_cast<nlmsgerr*>(NLMSG_DATA(r))->error;
        return 0;
    }

    // Every interface.
    bool links(std::vector<Link>& out)
    {
        struct {
            nlmsghdr nh;
            ifinfomsg ifi;
        } req{};
        req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        req.nh.nlmsg_type = RTM_GETLINK;
        req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.nh.nlmsg_seq = ++m_seq;
        req.ifi.ifi_family = AF_UNSPEC;
        if (::send(m_fd, &req, req.nh.nlmsg_len, 0) < 0)
            return false;
        std::vector<char> buf(65536);
        for (;;) {
            ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                return false;
            for (auto* nh = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(nh, size_t(n)); nh = NLMSG_NEXT(nh, n)) {
                if (nh->nlmsg_type == NLMSG_DONE)
                    return true;
                if (nh->nlmsg_type == NLMSG_ERROR)
                    return false;
                if (nh->nlmsg_type != RTM_NEWLINK)
                    continue;
                auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(nh));
                int len = int(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifi)));
                Link link;
                link.index = ifi->ifi_index;
                for (auto* rta = IFLA_RTA(ifi); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
                    if (rta->rta_type == IFLA_IFNAME)
                        link.name = static_cast<const char*>(RTA_DATA(rta));
                    else if (rta->rta_type == IFLA_IFALIAS)
                        link.alias.assign(static_cast<const char*>(RTA_DATA(rta)), strnlen(static_cast<const char*>(RTA_DATA(rta)), RTA_PAYLOAD(rta)));
                    else if (rta->rta_type == IFLA_LINKINFO)
                        link.owner = tunOwner(rta);
                }
                out.push_back(std::move(link));
            }
        }
    }

private:
    int m_fd;
    unsigned m_seq = 0;
};

// Opens the TAP device `name` (empty: a new one); the descriptor, or -1 with errno.
int openTap(char (&name)[IFNAMSIZ])
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    std::memcpy(name, ifr.ifr_name, IFNAMSIZ);
    return fd;
}

// The adapters (TAP devices with an id) of `owner`, or of anyone without one. An id still
// held as an interface alias is moved to the root-only folder and the alias cleared.
std::vector<Link> adapters(Netlink& nl, std::optional<uid_t> owner, bool& ok)
{
    std::vector<Link> all, out;
    ok = nl.ok() && nl.links(all);
    if (!ok)
        return out;
    for (Link& l : all)
        if (isGuid(l.alias) && tapids::record(upper(l.alias), {l.index, l.name}) == 0 && nl.setAlias(l.index, "") == 0)
            l.alias.clear();
    for (const auto& [id, entry] : tapids::read()) {
        bool found = false;
        for (Link& l : all)
            if (l.index == entry.index && l.name == entry.name) {
                l.id = id;
                found = true;
            }
        if (!found)
            tapids::drop(id); // its interface is gone from this namespace
    }
    for (Link& l : all)
        if (!l.id.empty() && (!owner || l.owner == owner))
            out.push_back(std::move(l));
    return out;
}

// The user an adapter belongs to may attach to it and write frames of her own making; they
// must not reach the host's stack with addresses she could not send from otherwise. Strict
// reverse-path filtering (RFC 3704) drops every IPv4 packet whose source the host would not
// route back through the adapter: while it is idle, all of them; while her openvpn serves it,
// all but the tunnel's. IPv6 has no such filter, so it is off on the adapter. 0, an errno
// value, or -1 (said on stderr): the kernel applies the larger of the adapter's and "all"'s
// rp_filter, so a loose setting for all interfaces (2) would leave the adapter unguarded.
int guardAdapter(const char* name)
{
    auto setTo = [](const std::string& path, const char* value) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const bool ok = ::write(fd, value, std::strlen(value)) == ssize_t(std::strlen(value));
        const int e = errno;
        ::close(fd);
        return ok ? 0 : e;
    };
    const std::string ipv4 = std::string("/proc/sys/net/ipv4/conf/") + name + "/rp_filter";
    if (const int e = setTo(ipv4, "1\n"))
        return e;
    char all = 0;
    const int fd = ::open("/proc/sys/net/ipv4/conf/all/rp_filter", O_RDONLY | O_CLOEXEC);
    const bool got = fd >= 0 && ::read(fd, &all, 1) == 1;
    if (fd >= 0)
        ::close(fd);
    if (!got || (all != '0' && all != '1')) {
        std::fprintf(stderr, "Creating adapter failed: reverse-path filtering is loose for all interfaces "
                             "(net.ipv4.conf.all.rp_filter is not 0 or 1)\n");
        return -1;
    }
    // Without IPv6 in the kernel there is nothing to turn off.
    const int e = setTo(std::string("/proc/sys/net/ipv6/conf/") + name + "/disable_ipv6", "1\n");
    return e == ENOENT ? 0 : e;
}

int create(const std::string& hwid, std::optional<uid_t> owner, unsigned limit)
{
    if (hwid != kHardwareId) {
        std::fprintf(stderr, "Creating adapter failed: unsupported hardware id \"%s\" (only %s)\n", hwid.c_str(), kHardwareId);
        return 1;
    }
    Netlink nl;
    if (owner) {
        bool ok = false;
        const size_t held = adapters(nl, owner, ok).size();
        if (!ok || held >= limit) {
            std::fprintf(stderr, "Creating adapter failed: %s\n",
                         ok ? "the user holds as many adapters as allowed" : std::strerror(errno ? errno : EIO));
            return 1;
        }
    }
    char name[IFNAMSIZ] = "otap%d";
    const int fd = openTap(name);
    if (fd < 0) {
        std::fprintf(stderr, "Creating adapter failed: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string guid = newGuid();
    int e = guid.empty() ? EIO : !nl.ok() ? errno : 0;
    // The user's own device: other users can neither attach to it nor remove it.
    if (e == 0 && owner && ::ioctl(fd, TUNSETOWNER, static_cast<unsigned long>(*owner)) < 0)
        e = errno;
    if (e == 0 && owner)
        e = guardAdapter(name);
    if (e == 0 && ::ioctl(fd, TUNSETPERSIST, 1) < 0)
        e = errno;
    if (e == 0)
        e = tapids::record(guid, {int(if_nametoindex(name)), name});
    if (e != 0) {
        ::ioctl(fd, TUNSETPERSIST, 0);
        ::close(fd);
        if (e > 0)
            std::fprintf(stderr, "Creating adapter failed: %s\n", std::strerror(e));
        return 1;
    }
    ::close(fd);
    std::printf("%s\n", guid.c_str());
    return 0;
}

int remove(const std::string& guid, std::optional<uid_t> owner)
{
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "Deleting adapter %s failed: %s\n", guid.c_str(), why);
        return 1;
    };
    if (!isGuid(guid))
        return fail("not an adapter id");
    Netlink nl;
    bool ok = false;
    const std::vector<Link> all = adapters(nl, std::nullopt, ok);
    if (!ok)
        return fail(std::strerror(errno ? errno : EIO));
    for (const Link& link : all) {
        if (upper(link.id) != upper(guid))
            continue;
        if (owner && link.owner != owner)
            return fail("not an adapter of this user");
        char name[IFNAMSIZ] = {};
        std::strncpy(name, link.name.c_str(), IFNAMSIZ - 1);
        const int fd = openTap(name); // refuses a device that is not a TAP device
        if (fd < 0)
            return fail(std::strerror(errno));
        const int r = ::ioctl(fd, TUNSETPERSIST, 0);
        const int e = errno;
        ::close(fd);
        if (r < 0)
            return fail(std::strerror(e));
        tapids::drop(link.id);
        return 0;
    }
    return fail("no such adapter");
}

int list(std::optional<uid_t> owner)
{
    Netlink nl;
    bool ok = false;
    const std::vector<Link> found = adapters(nl, owner, ok);
    if (!ok) {
        std::fprintf(stderr, "Listing adapters failed: %s\n", std::strerror(errno ? errno : EIO));
        return 1;
    }
    for (const Link& l : found)
        std::printf("%s\t%s\n", l.id.c_str(), l.name.c_str());
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: tapctl create --hwid %s [--owner UID --limit N] | tapctl delete {GUID} [--owner UID] | "
                 "tapctl list [--owner UID]\n",
                 kHardwareId);
    return 2;
}

// A decimal number below 2^32 - 1 (the kernel's "no owner").
std::optional<unsigned long> number(const std::string& s)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long v = std::stoul(s);
    return v < 0xFFFFFFFFul ? std::optional<unsigned long>(v) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    // "--owner UID" (and "--limit N") at the end of any command.
    std::optional<uid_t> owner;
    std::optional<unsigned long> limit;
    while (a.size() >= 3 && (a[a.size() - 2] == "--owner" || a[a.size() - 2] == "--limit")) {
        const auto v = number(a.back());
        if (!v)
            return usage();
        if (a[a.size() - 2] == "--owner")
            owner = uid_t(*v);
        else
            limit = *v;
        a.resize(a.size() - 2);
    }
    if (limit && !owner)
        return usage();
    if (a.size() == 3 && a[0] == "create" && a[1] == "--hwid")
        return create(a[2], owner, limit ? unsigned(*limit) : 0xFFFFFFFFu);
    if (a.size() == 2 && a[0] == "delete")
        return remove(a[1], owner);
    if (a.size() == 1 && a[0] == "list" && !limit)
        return list(owner);
    return usage();
}
