// tapctl: creates and removes the service's TAP adapters.
//   tapctl create --hwid tap0901   prints the new adapter's id "{GUID}" as its only line
//   tapctl delete {GUID}           removes that adapter
//   tapctl list                    "{GUID}<tab>interface" per adapter
// An adapter is a persistent Linux TAP device whose interface alias is its id. Needs
// CAP_NET_ADMIN in the network namespace it runs in.
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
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

class Netlink {
public:
    Netlink() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Netlink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Sets the alias of interface `index`; 0 or an errno value.
    int setAlias(int index, const std::string& alias)
    {
        std::vector<char> buf(NLMSG_SPACE(sizeof(ifinfomsg)) + RTA_SPACE(alias.size() + 1), 0);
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
        rta->rta_len = RTA_LENGTH(alias.size() + 1);
        std::memcpy(RTA_DATA(rta), alias.c_str(), alias.size() + 1);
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

    // Every interface as (name, alias).
    bool links(std::vector<std::pair<std::string, std::string>>& out)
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
                std::string name, alias;
                for (auto* rta = IFLA_RTA(ifi); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
                    if (rta->rta_type == IFLA_IFNAME)
                        name = static_cast<const char*>(RTA_DATA(rta));
                    else if (rta->rta_type == IFLA_IFALIAS)
                        alias.assign(static_cast<const char*>(RTA_DATA(rta)), strnlen(static_cast<const char*>(RTA_DATA(rta)), RTA_PAYLOAD(rta)));
                }
                out.emplace_back(name, alias);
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

int create(const std::string& hwid)
{
    if (hwid != kHardwareId) {
        std::fprintf(stderr, "Creating adapter failed: unsupported hardware id \"%s\" (only %s)\n", hwid.c_str(), kHardwareId);
        return 1;
    }
    char name[IFNAMSIZ] = "otap%d";
    const int fd = openTap(name);
    if (fd < 0) {
        std::fprintf(stderr, "Creating adapter failed: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string guid = newGuid();
    Netlink nl;
    int e = guid.empty() ? EIO : !nl.ok() ? errno : 0;
    if (e == 0 && ::ioctl(fd, TUNSETPERSIST, 1) < 0)
        e = errno;
    if (e == 0)
        e = nl.setAlias(int(if_nametoindex(name)), guid);
    if (e != 0) {
        ::ioctl(fd, TUNSETPERSIST, 0);
        ::close(fd);
        std::fprintf(stderr, "Creating adapter failed: %s\n", std::strerror(e));
        return 1;
    }
    ::close(fd);
    std::printf("%s\n", guid.c_str());
    return 0;
}

int remove(const std::string& guid)
{
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "Deleting adapter %s failed: %s\n", guid.c_str(), why);
        return 1;
    };
    if (!isGuid(guid))
        return fail("not an adapter id");
    Netlink nl;
    std::vector<std::pair<std::string, std::string>> all;
    if (!nl.ok() || !nl.links(all))
        return fail(std::strerror(errno ? errno : EIO));
    for (const auto& [ifname, alias] : all) {
        if (upper(alias) != upper(guid))
            continue;
        char name[IFNAMSIZ] = {};
        std::strncpy(name, ifname.c_str(), IFNAMSIZ - 1);
        const int fd = openTap(name); // refuses a device that is not a TAP device
        if (fd < 0)
            return fail(std::strerror(errno));
        const int r = ::ioctl(fd, TUNSETPERSIST, 0);
        const int e = errno;
        ::close(fd);
        return r < 0 ? fail(std::strerror(e)) : 0;
    }
    return fail("no such adapter");
}

int list()
{
    Netlink nl;
    std::vector<std::pair<std::string, std::string>> all;
    if (!nl.ok() || !nl.links(all)) {
        std::fprintf(stderr, "Listing adapters failed: %s\n", std::strerror(errno ? errno : EIO));
        return 1;
    }
    for (const auto& [name, alias] : all)
        if (isGuid(alias))
            std::printf("%s\t%s\n", alias.c_str(), name.c_str());
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: tapctl create --hwid %s | tapctl delete {GUID} | tapctl list\n", kHardwareId);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "create" && a[1] == "--hwid")
        return create(a[2]);
    if (a.size() == 2 && a[0] == "delete")
        return remove(a[1]);
    if (a.size() == 1 && a[0] == "list")
        return list();
    return usage();
}
