#include "option_values.h"

#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

QString shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

OptionValueReader::Refusal refusal(const QString& why, const char* kind, const QStringList& args, int line)
{
    return {why, {QString::fromLatin1(kind), args, line}};
}

// openvpn reads its numbers with atoi and positive_atoi (a negative one is 0).
int cAtoi(const std::string& text)
{
    return int(std::strtol(text.c_str(), nullptr, 10));
}
int positiveAtoi(const std::string& text)
{
    return std::max(cAtoi(text), 0);
}

bool oneOf(const std::string& word, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// At most `most` bytes of digits and separators, no run of more than `run` digits: the first
// test of ip_addr_dotted_quad_safe and mac_addr_safe.
bool digitRuns(const std::string& text, size_t most, bool (*digit)(char), char separator, int run)
{
    if (text.size() > most)
        return false;
    int digits = 0;
    for (char c : text) {
        if (digit(c)) {
            if (++digits > run)
                return false;
        } else if (c == separator) {
            digits = 0;
        } else {
            return false;
        }
    }
    return true;
}

bool decimal(char c)
{
    return c >= '0' && c <= '9';
}
bool hexadecimal(char c)
{
    return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ip_addr_dotted_quad_safe: runs of three digits at most between dots, and four numbers below
// 256 as sscanf reads them.
bool dottedQuad(const std::string& text)
{
    unsigned a, b, c, d;
    return digitRuns(text, 15, decimal, '.', 3) && std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4 &&
           a < 256 && b < 256 && c < 256 && d < 256;
}

// dns_addr_safe: 1 to 255 letters, digits, dashes and dots.
bool hostName(const std::string& text)
{
    return !text.empty() && text.size() <= 255 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
           });
}

bool ipv6Address(const std::string& text)
{
    in6_addr any{};
    return text.size() <= INET6_ADDRSTRLEN && ::inet_pton(AF_INET6, text.c_str(), &any) == 1;
}

// getaddr as client-nat calls it (get_addr_generic, resolving nothing): a "/bits" strtoul
// reads whole, 32 at most, after an address the C library's getaddrinfo reads as a numeric
// IPv4 one (inet_aton's forms among them).
bool natAddress(const std::string& text)
{
    std::string host = text;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        char* end = nullptr;
        const unsigned long bits = std::strtoul(text.c_str() + slash + 1, &end, 10);
        if (*end != '\0' || bits > 32)
            return false;
        host = text.substr(0, slash);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

// mac_addr_safe: runs of two hex digits at most between colons.
bool macAddress(const std::string& text)
{
    return digitRuns(text, 17, hexadecimal, ':', 2);
}

// "ADDRESS/BITS" as get_addr_generic reads an IPv6 one for ifconfig-ipv6: its bits as strtoul
// reads them whole (blanks, a sign and leading zeros before the digits; nothing: 0).
std::optional<int> ipv6Bits(const std::string& text)
{
    const size_t slash = text.find('/');
    int bits = 64; // what openvpn takes an address alone as
    if (slash != std::string::npos) {
        const char* b = text.c_str() + slash + 1;
        char* end = nullptr;
        const unsigned long read = std::strtoul(b, &end, 10);
        if (*end != '\0' || read > 128)
            return std::nullopt;
        bits = int(read);
    }
    if (!ipv6Address(text.substr(0, slash)))
        return std::nullopt;
    return bits;
}

// parse_hash_fingerprint_multiline, for a line's word and a block's body alike: each line,
// after its leading blanks, that is not empty nor a note ('#', ';') is `bytes` pairs of hex
// digits between colons.
bool fingerprints(const std::string& text, int bytes, std::string* bad)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t from = 0; from <= text.size();) {
        const size_t end = std::min(text.find('\n', from), text.size());
        std::string one = text.substr(from, end - from);
        from = end + 1;
        one.erase(0, std::min(one.size(), size_t(std::find_if(one.begin(), one.end(), [](char c) {
                                                      return !std::isspace(static_cast<unsigned char>(c));
                                                  }) - one.begin())));
        if (one.empty() || one[0] == '#' || one[0] == ';')
            continue;
        *bad = one;
        int read = 0;
        bool more = true; // a colon after the pair read last
        for (size_t at = 0; read < bytes && more; at += 3) {
            if (at + 1 >= one.size() || !hex(one[at]) || !hex(one[at + 1]) || (at + 2 < one.size() && one[at + 2] != ':'))
                return false;
            ++read;
            more = at + 2 < one.size();
        }
        if (read < bytes || more)
            return false;
    }
    return true;
}

// tls_version_parse with OpenSSL 3's highest version: 1 to 4 for TLS 1.0 to 1.3, 0 for none.
int tlsVersion(const std::string& text, const std::string* extra)
{
    static const char* const versions[] = {"1.0", "1.1", "1.2", "1.3"};
    for (int i = 0; i < 4; ++i)
        if (text == versions[i])
            return i + 1;
    if (extra && *extra == "or-highest")
        return 4;
    return 0;
}

// OpenSSL's algorithms as openvpn fetches them: the default provider, and the legacy one
// where her "providers" line loads it (openvpn loads it before it judges ciphers).
class Algorithms {
public:
    explicit Algorithms(bool legacy) : m_legacyNamed(legacy) {}
    ~Algorithms()
    {
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_context);
    }
    Algorithms(const Algorithms&) = delete;
    Algorithms& operator=(const Algorithms&) = delete;

    // cipher_valid and the modes openvpn runs a data channel with (CBC, OFB, CFB, GCM,
    // ChaCha20-Poly1305); `aead` tells which.
    bool cipher(const std::string& name, bool* aead = nullptr, std::string* canonical = nullptr, bool* cbc = nullptr) const
    {
        if (!context())
            return false;
        std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> c(EVP_CIPHER_fetch(context(), name.c_str(), nullptr),
                                                                 EVP_CIPHER_free);
        if (!c || EVP_CIPHER_get_key_length(c.get()) > 64 || EVP_CIPHER_get_block_size(c.get()) > 32)
            return false;
        const int mode = EVP_CIPHER_get_mode(c.get());
        const unsigned long flags = EVP_CIPHER_get_flags(c.get());
        const bool isAead = mode == EVP_CIPH_GCM_MODE || EVP_CIPHER_get_nid(c.get()) == NID_chacha20_poly1305;
        const bool plain = (mode == EVP_CIPH_CBC_MODE && !(flags & EVP_CIPH_FLAG_CTS)) || mode == EVP_CIPH_OFB_MODE ||
                           mode == EVP_CIPH_CFB_MODE;
        if (!isAead && (!plain || (flags & EVP_CIPH_FLAG_AEAD_CIPHER)))
            return false;
        if (aead)
            *aead = isAead;
        if (cbc)
            *cbc = mode == EVP_CIPH_CBC_MODE;
        if (canonical)
            *canonical = EVP_CIPHER_get0_name(c.get());
        return true;
    }
    // What openvpn hands its TLS context of her lines: the TLS 1.2 ciphers (named as IANA
    // does, with dashes, or as OpenSSL does), the TLS 1.3 ones and the groups.
    // `level`: the security level the context ends at (her list may set one, "@SECLEVEL=").
    bool tlsCiphers(const std::string* list, const std::string& profile, int* level = nullptr) const
    {
        return withContext([&](SSL_CTX* ctx) {
            // openvpn sets its profile first (tls_ctx_set_cert_profile); Suite B's ciphers stand
            // whatever the list says.
            SSL_CTX_set_security_level(ctx, profile == "insecure" ? 0 : profile == "preferred" ? 2 : profile == "suiteb" ? 3 : 1);
            if (profile == "suiteb")
                SSL_CTX_set_cipher_list(ctx, "SUITEB128");
            if (!list) {
                if (level)
                    *level = SSL_CTX_get_security_level(ctx);
                return true;
            }
            std::string openssl;
            STACK_OF(SSL_CIPHER)* all = SSL_CTX_get_ciphers(ctx);
            for (size_t at = 0; at <= list->size();) {
                const size_t colon = std::min(list->find(':', at), list->size());
                std::string name = list->substr(at, colon - at);
                at = colon + 1;
                // openvpn translates the dashed names of its table alone; a name written with
                // underscores reaches OpenSSL as it stands, which knows none such.
                std::string iana = name;
                std::replace(iana.begin(), iana.end(), '-', '_');
                for (int i = 0; all && name.find('_') == std::string::npos && i < sk_SSL_CIPHER_num(all); ++i) {
                    const SSL_CIPHER* c = sk_SSL_CIPHER_value(all, i);
                    if (const char* standard = SSL_CIPHER_standard_name(c); standard && iana == standard)
                        name = SSL_CIPHER_get_name(c);
                }
                openssl += (openssl.empty() ? "" : ":") + name;
            }
            if (openssl.size() >= 4095 || SSL_CTX_set_cipher_list(ctx, openssl.c_str()) != 1)
                return false;
            if (level)
                *level = SSL_CTX_get_security_level(ctx);
            return true;
        });
    }
    bool tls13Ciphers(std::string list) const
    {
        std::replace(list.begin(), list.end(), '-', '_');
        return list.size() < 4095 &&
               withContext([&](SSL_CTX* ctx) { return SSL_CTX_set_ciphersuites(ctx, list.c_str()) == 1; });
    }
    bool groups(const std::string& list) const
    {
        return withContext([&](SSL_CTX* ctx) { return SSL_CTX_set1_groups_list(ctx, list.c_str()) == 1; });
    }
    // What a data packet of `name` carries as openvpn counts it for a link MTU (cipher_kt_*):
    // its IV, its tag, and the block of its CBC form (OpenSSL counts one byte for a stream
    // mode's).
    struct Sizes {
        int iv = 0, tag = 0, block = 0;
        bool cbc = false, aead = false, stream = false; // stream: OFB or CFB
    };
    Sizes sizes(const std::string& name) const
    {
        Sizes out;
        std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> c(EVP_CIPHER_fetch(context(), name.c_str(), nullptr),
                                                                 EVP_CIPHER_free);
        if (!c)
            return out;
        const int mode = EVP_CIPHER_get_mode(c.get());
        out.aead = mode == EVP_CIPH_GCM_MODE || EVP_CIPHER_get_nid(c.get()) == NID_chacha20_poly1305;
        out.cbc = mode == EVP_CIPH_CBC_MODE && !out.aead;
        out.stream = (mode == EVP_CIPH_OFB_MODE || mode == EVP_CIPH_CFB_MODE) && !out.aead;
        out.iv = EVP_CIPHER_get_iv_length(c.get());
        out.tag = out.aead ? 16 : 0;
        out.block = EVP_CIPHER_get_block_size(c.get());
        const size_t dash = name.rfind('-');
        if (dash != std::string::npos) {
            const std::string cbcName = name.substr(0, dash) + "-CBC";
            std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cbc(
                EVP_CIPHER_fetch(context(), cbcName.c_str(), nullptr), EVP_CIPHER_free);
            if (cbc)
                out.block = EVP_CIPHER_get_block_size(cbc.get());
        }
        return out;
    }
    int digestSize(const std::string& name) const
    {
        std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> d(EVP_MD_fetch(context(), name.c_str(), nullptr), EVP_MD_free);
        return d ? EVP_MD_get_size(d.get()) : 0;
    }
    // md_kt_size's fetch, and openvpn's bound on an HMAC.
    bool digest(const std::string& name) const
    {
        if (!context())
            return false;
        std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> d(EVP_MD_fetch(context(), name.c_str(), nullptr), EVP_MD_free);
        return d && EVP_MD_get_size(d.get()) <= 64;
    }

private:
    template <typename F>
    bool withContext(F f) const
    {
        if (!context())
            return false;
        // With every ciphers' list to set, OpenSSL's whole, as a client's.
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new_ex(context(), nullptr, TLS_client_method()),
                                                             SSL_CTX_free);
        if (!ctx || SSL_CTX_set_cipher_list(ctx.get(), "ALL:COMPLEMENTOFALL") != 1)
            return false;
        return f(ctx.get());
    }

    // Made at the first question: most configurations name no cipher.
    OSSL_LIB_CTX* context() const
    {
        if (!m_made) {
            m_made = true;
            m_context = OSSL_LIB_CTX_new();
            if (m_context) {
                m_default = OSSL_PROVIDER_load(m_context, "default");
                if (m_legacyNamed)
                    m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
            }
        }
        return m_context;
    }

    bool m_legacyNamed = false;
    mutable bool m_made = false;
    mutable OSSL_LIB_CTX* m_context = nullptr;
    mutable OSSL_PROVIDER* m_default = nullptr;
    mutable OSSL_PROVIDER* m_legacy = nullptr;
};

// The names openvpn gives OpenSSL's AEAD ciphers in its list (translate_cipher_name_to_openvpn).
std::string openvpnCipherName(const std::string& openssl)
{
    static const std::pair<const char*, const char*> names[] = {{"id-aes128-GCM", "AES-128-GCM"},
                                                                {"id-aes192-GCM", "AES-192-GCM"},
                                                                {"id-aes256-GCM", "AES-256-GCM"},
                                                                {"ChaCha20-Poly1305", "CHACHA20-POLY1305"}};
    for (const auto& [from, to] : names)
        if (::strcasecmp(openssl.c_str(), from) == 0)
            return to;
    return openssl;
}

// openvpn's most data ciphers in one list, as it writes them back (MAX_NCP_CIPHERS_LENGTH).
constexpr size_t kMaxCipherList = 127;

} // namespace

std::optional<OptionValueReader::Refusal> OptionValueReader::read(const std::vector<std::string>& words, int line,
                                                                  bool inConnection, bool inlineBlock)
{
    if (words[0] == "dns")
        return m_dns.read(words, line);
    const size_t args = words.size() - 1;
    // A word openvpn's parser leaves out reads as empty here (its p[n] is NULL).
    std::vector<std::string> w = words;
    w.resize(std::max<size_t>(w.size(), 4));
    const std::string& n = w[0];
    const QString name = shown(n);
    const auto value = [&](const std::string& word) {
        return refusal(QStringLiteral("openvpn does not take %1 there").arg(shown(word)), reports::kRefusedValue,
                       {name, shown(word)}, line);
    };
    // [option, value, least, most]: the most empty where openvpn holds to no upper bound.
    const auto range = [&](const std::string& word, long low, std::optional<long> high) {
        return refusal(QStringLiteral("%1 is outside what openvpn takes for %2").arg(shown(word), name),
                       reports::kRefusedValueRange,
                       {name, shown(word), QString::number(low), high ? QString::number(*high) : QString()}, line);
    };
    const auto within = [](int v, long low, long high) { return v >= low && v <= high; };
    Entry& entry = inConnection ? m_block : m_top;
    if (inConnection && !m_inBlock)
        startBlock();

    if (n == "tun-mtu") {
        entry.tunMtu = positiveAtoi(w[1]);
        entry.tunMtuLine = line;
        return std::nullopt;
    }
    if (n == "link-mtu" || n == "udp-mtu") {
        // The tunnel's MTU is what the link's leaves of it after openvpn's overhead, which the
        // cipher, digest, keys and protocol make: not judged here.
        entry.linkMtuLine = line;
        entry.linkMtu = positiveAtoi(w[1]);
        return std::nullopt;
    }
    if (n == "tun-mtu-extra") {
        entry.tunMtuExtra = positiveAtoi(w[1]);
        entry.tunMtuExtraLine = line;
        return std::nullopt;
    }
    if (n == "tun-mtu-max" && !within(positiveAtoi(w[1]), 68, 65536))
        return range(w[1], 68, 65536);
    if (n == "fragment") {
        if (positiveAtoi(w[1]) < 68)
            return range(w[1], 68, std::nullopt);
        if (args == 2 && w[2] != "mtu")
            return value(w[2]);
        entry.fragmentLine = line;
        return std::nullopt;
    }
    if (n == "mssfix" && args == 2 && !oneOf(w[2], {"mtu", "fixed"}))
        return value(w[2]);
    if (n == "mtu-disc" && !oneOf(w[1], {"yes", "maybe", "no"}))
        return value(w[1]);
    if (n == "mtu-test") {
        entry.mtuTestLine = line;
        return std::nullopt;
    }
    if (n == "port" || n == "rport") {
        entry.connects.port = w[1];
        return std::nullopt;
    }
    if (n == "proto") {
        entry.tcp = w[1].rfind("tcp", 0) == 0;
        entry.connects.tcp = entry.tcp;
        return std::nullopt;
    }
    if (n == "remote") {
        entry.remotes.emplace_back(w[1], line);
        if (inConnection) {
            entry.connects.host = w[1];
            if (args >= 2)
                entry.connects.port = w[2];
            if (args >= 3)
                entry.connects.tcp = w[3].rfind("tcp", 0) == 0;
        }
        // A remote's own protocol stands for the top's in its entry.
        if (args < 3)
            entry.remotePlain = true;
        else
            (w[3].rfind("tcp", 0) == 0 ? entry.remoteTcp : entry.remoteUdp) = true;
        if (entry.firstRemote == 0)
            entry.firstRemote = args < 3 ? 3 : w[3].rfind("tcp", 0) == 0 ? 2 : 1;
        return std::nullopt;
    }
    if (n == "socket-flags") {
        for (size_t i = 1; i <= args; ++i)
            if (w[i] != "TCP_NODELAY")
                return value(w[i]);
        return std::nullopt;
    }
    if (n == "tls-timeout" && !within(positiveAtoi(w[1]), 1, 65536))
        return range(w[1], 1, 65536);
    if (n == "socks-proxy") {
        entry.socks = true;
        entry.socksLine = line;
    }
    if (n == "peer-id")
        m_peerId = true;
    if (n == "http-proxy") {
        if (args < 2)
            return refusal(QStringLiteral("http-proxy without its port"), reports::kRefusedWithout,
                           {name, QStringLiteral("port")}, line);
        entry.httpProxyLine = line;
        proxyOf(entry);
        return std::nullopt;
    }
    if (n == "shaper" && !within(cAtoi(w[1]), 100, 100000000))
        return range(w[1], 100, 100000000);
    if (n == "status-version" && !within(cAtoi(w[1]), 1, 3))
        return range(w[1], 1, 3);
    if (n == "remap-usr1" && !oneOf(w[1], {"SIGHUP", "SIGTERM"}))
        return value(w[1]);
    if ((n == "bcast-buffers" || n == "tcp-queue-limit") && cAtoi(w[1]) < 1)
        return range(w[1], 1, std::nullopt);
    if (n == "mode" && !oneOf(w[1], {"p2p", "server"})) // a server is refused for what it does
        return value(w[1]);
    if (n == "lladdr") {
        if (!macAddress(w[1]))
            return value(w[1]);
        m_lladdrLine = line;
        return std::nullopt;
    }
    if (n == "dev" || n == "dev-type") {
        (n == "dev" ? m_dev : m_devType) = w[1];
        return std::nullopt;
    }
    if (n == "ifconfig") {
        for (size_t i = 1; i <= 2; ++i)
            if (!dottedQuad(w[i]) && !(m_allowFqdn && hostName(w[i])))
                return value(w[i]);
        m_ifconfigLocal = w[1];
        m_ifconfigRemote = w[2];
        m_ifconfigLine = line;
        return std::nullopt;
    }
    if (n == "ifconfig-ipv6") {
        const std::optional<int> bits = ipv6Bits(w[1]);
        if (!bits || !ipv6Address(w[2]))
            return value(bits ? w[2] : w[1]);
        if (!within(*bits, 64, 124))
            return range(w[1], 64, 124);
        return std::nullopt;
    }
    if (n == "allow-pull-fqdn") {
        m_allowFqdn = true;
        return std::nullopt;
    }
    if (n == "route-gateway" && w[1] != "dhcp" && !dottedQuad(w[1]) && !(m_allowFqdn && hostName(w[1])) &&
        !oneOf(w[1], {"vpn_gateway", "net_gateway", "remote_host"}))
        return value(w[1]);
    if (n == "route-ipv6-gateway" && !ipv6Address(w[1]))
        return value(w[1]);
    if (n == "pull-filter" && !oneOf(w[1], {"accept", "ignore", "reject"}))
        return value(w[1]);
    if (n == "redirect-gateway" || n == "redirect-private") {
        for (size_t i = 1; i <= args; ++i)
            if (!oneOf(w[i], {"local", "autolocal", "def1", "bypass-dhcp", "bypass-dns", "block-local", "ipv6", "!ipv4"}))
                return value(w[i]);
        return std::nullopt;
    }
    if (n == "compat-mode") {
        unsigned major, minor, patch;
        if (std::sscanf(w[1].c_str(), "%u.%u.%u", &major, &minor, &patch) != 3)
            return value(w[1]);
        const unsigned version = major * 10000 + minor * 100 + patch;
        m_before25 = version != 0 && version < 20500;
        m_before24 = version != 0 && version < 20400;
        m_compatLine = line;
        return std::nullopt;
    }
    // Compression as each line leaves it: "allow-compression no" stops where compression is
    // on as it is read, and holds until "compress migrate" resets openvpn's flags.
    if (n == "allow-compression") {
        if (w[1] == "no") {
            if (m_compressing)
                return refusal(QStringLiteral("allow-compression no beside compression"), reports::kRefusedTogether,
                               {QStringLiteral("allow-compression no"), QStringLiteral("compression")}, line);
            m_compressionOff = line;
            return std::nullopt;
        }
        if (m_compressionOff || !oneOf(w[1], {"yes", "asym"}))
            return value(w[1]);
        return std::nullopt;
    }
    if (n == "comp-lzo") {
        if (args == 1 && !oneOf(w[1], {"yes", "no", "adaptive"}))
            return value(w[1]);
        m_compressing = args == 0 || w[1] != "no" ? line : 0;
        return std::nullopt;
    }
    if (n == "compress") {
        if (args == 1 && !oneOf(w[1], {"stub", "stub-v2", "migrate", "lzo", "lz4", "lz4-v2"}))
            return value(w[1]);
        m_compressing = args == 1 && oneOf(w[1], {"lzo", "lz4", "lz4-v2"}) ? line : 0;
        if (args == 1 && w[1] == "migrate")
            m_compressionOff = 0;
        return std::nullopt;
    }
    if (n == "key-derivation" && w[1] != "tls-ekm")
        return value(w[1]);
    if (n == "protocol-flags") {
        for (size_t i = 1; i <= args; ++i)
            if (!oneOf(w[i], {"cc-exit", "tls-ekm", "dyn-tls-crypt"}))
                return value(w[i]);
        return std::nullopt;
    }
    if (n == "replay-window") {
        if (args == 0) // openvpn's parser takes the line, and then asks for its window
            return range(std::string(), 0, 65536);
        if (!within(cAtoi(w[1]), 0, 65536))
            return range(w[1], 0, 65536);
        if (args == 2 && !within(cAtoi(w[2]), 0, 600))
            return range(w[2], 0, 600);
        m_replayWindow = cAtoi(w[1]);
        if (args == 2)
            m_replayTime = cAtoi(w[2]);
        m_replayLine = line;
        return std::nullopt;
    }
    if (n == "no-replay") {
        m_noReplayLine = line;
        return std::nullopt;
    }
    if (n == "tls-version-min") {
        const int v = tlsVersion(w[1], args == 2 ? &w[2] : nullptr);
        if (v == 0)
            return value(w[1]);
        m_tlsMin = v;
        m_tlsMinLine = line;
        return std::nullopt;
    }
    if (n == "tls-version-max") {
        const int v = tlsVersion(w[1], nullptr);
        if (v == 0)
            return value(w[1]);
        m_tlsMax = v;
        return std::nullopt;
    }
    if (n == "verify-x509-name" && args == 2 && !oneOf(w[2], {"subject", "name", "name-prefix"}))
        return value(w[2]);
    if ((n == "ns-cert-type" || n == "remote-cert-tls") && !oneOf(w[1], {"client", "server"}))
        return value(w[1]);
    if (n == "topology" && !oneOf(w[1], {"net30", "p2p", "subnet"}))
        return value(w[1]);
    if (n == "client-nat") {
        if (!oneOf(w[1], {"snat", "dnat"}))
            return value(w[1]);
        for (size_t i = 2; i <= 4; ++i)
            if (!natAddress(w[i]))
                return value(w[i]);
        return std::nullopt;
    }
    if (n == "proto-force") {
        // A client's entries are "tcp-client" ones: forced to a bare "tcp", openvpn has none left.
        m_protoForce = oneOf(w[1], {"tcp", "tcp4", "tcp6"}) ? 3 : w[1].rfind("tcp", 0) == 0 ? 2 : 1;
        m_protoForceWord = w[1];
        m_protoForceLine = line;
        return std::nullopt;
    }
    if (n == "auth-retry" && !oneOf(w[1], {"none", "nointeract", "interact"}))
        return value(w[1]);
    if (n == "x509-track") {
        const std::string attribute = w[1].compare(0, 1, "+") == 0 ? w[1].substr(1) : w[1];
        if (OBJ_txt2nid(attribute.c_str()) == NID_undef)
            return value(w[1]);
        return std::nullopt;
    }
    if (n == "verify-hash" || n == "peer-fingerprint") {
        // A depth of its own each: openvpn takes one of them alone.
        if ((n == "verify-hash" ? m_fingerprintLine : m_verifyHashLine) != 0)
            return refusal(QStringLiteral("verify-hash beside peer-fingerprint"), reports::kRefusedTogether,
                           {QStringLiteral("verify-hash"), QStringLiteral("peer-fingerprint")}, line);
        (n == "verify-hash" ? m_verifyHashLine : m_fingerprintLine) = line;
        int bytes = 32;
        if (n == "verify-hash") {
            if (args == 2 && !oneOf(w[2], {"SHA1", "SHA256"}))
                return value(w[2]);
            // A line without its algorithm is SHA-1; a block without one, SHA-256.
            bytes = (args == 2 && w[2] == "SHA256") || (args == 1 && inlineBlock) ? 32 : 20;
        }
        std::string bad;
        if (!fingerprints(w[1], bytes, &bad))
            return value(inlineBlock ? bad : w[1]);
        return std::nullopt;
    }
    if (n == "tls-cipher" || n == "tls-ciphersuites" || n == "tls-groups" || n == "tls-cert-profile") {
        m_ciphers.push_back({w, line});
        return std::nullopt;
    }
    if (n == "key-direction" && !oneOf(w[1], {"0", "1"}))
        return value(w[1]);
    if (n == "tls-auth" || n == "tls-crypt" || n == "tls-crypt-v2") {
        // A block that names a key of its own keeps none of the top's.
        Keys& keys = inConnection ? m_block.keys : m_topKeys;
        if (inConnection && !m_block.ownKeys) {
            keys = {};
            m_block.ownKeys = true;
        }
        (n == "tls-auth" ? keys.auth : n == "tls-crypt" ? keys.crypt : keys.cryptV2) = line;
        return std::nullopt;
    }
    if (n == "secret" || n == "client" || n == "tls-client") {
        (n == "secret" ? m_secretLine : m_tlsClientLine) = line;
        return std::nullopt;
    }
    if (n == "pkcs11-providers" || n == "pkcs11-id" || n == "pkcs11-id-management" || n == "cert" || n == "key" ||
        n == "P12storage") {
        m_identity[n] = line;
        return std::nullopt;
    }
    if (n == "keying-material-exporter") {
        if (w[1].compare(0, 8, "EXPORTER") != 0 || w[1] == "EXPORTER-OpenVPN-datakeys")
            return value(w[1]);
        if (!within(positiveAtoi(w[2]), 16, 4095))
            return range(w[2], 16, 4095);
        return std::nullopt;
    }
    if (n == "http-proxy-option") {
        entry.proxyOptionLine = entry.proxyOptionLine ? entry.proxyOptionLine : line;
        int& headers = m_proxyHeaders[size_t(proxyOf(entry))];
        if ((w[1] == "VERSION" || w[1] == "AGENT") && args == 2)
            return std::nullopt;
        // Ten custom headers in one of openvpn's proxy settings, which a block shares with the
        // top where the top made it before the block.
        if (oneOf(w[1], {"EXT1", "EXT2", "CUSTOM-HEADER"}) && args >= 2) {
            if (++headers > 10)
                return range(QString::number(headers).toStdString(), 1, 10);
            return std::nullopt;
        }
        return value(w[1]);
    }
    if (n == "keepalive") {
        m_keepalivePing = cAtoi(w[1]);
        m_keepaliveTimeout = cAtoi(w[2]);
        m_keepaliveLine = line;
        return std::nullopt;
    }
    if (n == "ping") {
        m_pingSend = positiveAtoi(w[1]);
        m_pingSendLine = line;
        return std::nullopt;
    }
    if (n == "ping-exit" || n == "ping-restart") {
        m_pingReceive = positiveAtoi(w[1]);
        m_pingReceiveLine = line;
        return std::nullopt;
    }
    // openvpn passes over a providers line of a connection block.
    if (n == "providers" && inConnection)
        return std::nullopt;
    if (n == "providers") {
        for (size_t i = 1; i <= args; ++i)
            m_legacy = m_legacy || w[i] == "legacy";
        return std::nullopt;
    }
    if (n == "cipher" || n == "data-ciphers-fallback" || n == "auth" || n == "data-ciphers" || n == "ncp-ciphers") {
        m_ciphers.push_back({w, line});
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<OptionValueReader::Refusal> OptionValueReader::entryEnds(const Entry& e, bool block)
{
    std::vector<Refusal> out;
    // A block's protocol is what its last remote or proto line names (where it connects, the
    // model the remote mapping is handed too); each of the top's remotes is an entry of its own.
    const bool tcp = block ? e.connects.tcp : (e.remoteTcp || (e.tcp && (e.remotePlain || !e.remoteUdp)));
    // The protocol a block's link MTU is judged by (the top's remotes are judged each by its own).
    (block ? m_entries.back() : m_top).triedTcp = block ? tcp : e.firstRemote == 3 || e.firstRemote == 0 ? e.tcp : e.firstRemote == 2;
    // openvpn asks this of its top lines alone.
    if (!block && e.tunMtuLine && e.linkMtuLine)
        out.push_back(refusal(QStringLiteral("tun-mtu and link-mtu together"), reports::kRefusedTogether,
                              {QStringLiteral("link-mtu"), QStringLiteral("tun-mtu")}, std::max(e.tunMtuLine, e.linkMtuLine)));
    // With connection blocks, openvpn tries those alone: the top's remotes are no entries.
    if (!block && m_blocks)
        return out;
    // With a link MTU, openvpn makes the tunnel's of it.
    if (e.tunMtuLine && !e.linkMtuLine && e.tunMtu < 100)
        out.push_back(refusal(QStringLiteral("a tunnel MTU below 100"), reports::kRefusedValueRange,
                              {QStringLiteral("tun-mtu"), QString::number(e.tunMtu), QStringLiteral("100"), QString()},
                              e.tunMtuLine));
    // A block's one remote, or any of the top's, over UDP.
    const bool udp = block ? !tcp : (e.remoteUdp || (!e.tcp && (e.remotePlain || !e.remoteTcp)));
    if (e.proxyOptionLine && !e.httpProxyLine)
        out.push_back(refusal(QStringLiteral("http-proxy-option without http-proxy"), reports::kRefusedWithout,
                              {QStringLiteral("http-proxy-option"), QStringLiteral("http-proxy")}, e.proxyOptionLine));
    else if ((e.httpProxyLine || e.proxyOptionLine) && udp)
        out.push_back(refusal(QStringLiteral("http-proxy over UDP"), reports::kRefusedWithout,
                              {QStringLiteral("http-proxy"), QStringLiteral("proto tcp-client")},
                              e.httpProxyLine ? e.httpProxyLine : e.proxyOptionLine));
    if (e.httpProxyLine && e.socksLine)
        out.push_back(refusal(QStringLiteral("http-proxy beside socks-proxy"), reports::kRefusedTogether,
                              {QStringLiteral("http-proxy"), QStringLiteral("socks-proxy")},
                              std::max(e.httpProxyLine, e.socksLine)));
    // The protocols of the entries openvpn may try, for "proto-force".
    if (block) {
        (tcp ? m_tcpEntry : m_udpEntry) = true;
    } else {
        m_tcpEntry = m_tcpEntry || e.remoteTcp;
        m_udpEntry = m_udpEntry || e.remoteUdp;
        if (e.remotePlain || !(e.remoteTcp || e.remoteUdp))
            (e.tcp ? m_tcpEntry : m_udpEntry) = true;
    }
    // Named by the line that makes it TCP: a remote's own protocol, else proto.
    const QString tcpBy = e.remoteTcp ? QStringLiteral("remote") : QStringLiteral("proto");
    if (tcp && e.fragmentLine)
        out.push_back(refusal(QStringLiteral("fragment over TCP"), reports::kRefusedTogether,
                              {QStringLiteral("fragment"), tcpBy}, e.fragmentLine));
    if (tcp && e.mtuTestLine)
        out.push_back(refusal(QStringLiteral("mtu-test over TCP"), reports::kRefusedTogether,
                              {QStringLiteral("mtu-test"), tcpBy}, e.mtuTestLine));
    return out;
}

// Who she is to the server: a token (openvpn takes the system's PKCS#11 proxy for one named
// without its module) with one way to choose its certificate and no files beside it, or
// files; a static key is no client's.
std::vector<OptionValueReader::Refusal> OptionValueReader::identityEnds() const
{
    std::vector<Refusal> out;
    const auto at = [&](const char* option) {
        const auto it = m_identity.find(option);
        return it == m_identity.end() ? 0 : it->second;
    };
    const auto together = [&](const char* option, const char* other, int line) {
        out.push_back(refusal(QStringLiteral("%1 beside %2").arg(QLatin1String(option), QLatin1String(other)),
                              reports::kRefusedTogether, {QLatin1String(option), QLatin1String(other)}, line));
    };
    if (m_secretLine && m_tlsClientLine)
        together("secret", "client", std::max(m_secretLine, m_tlsClientLine));
    const int id = at("pkcs11-id"), chosen = at("pkcs11-id-management"), module = at("pkcs11-providers");
    // The storage line's companions and what may not stand beside it are its own rules.
    if ((!id && !chosen && !module) || at("P12storage"))
        return out;
    // The token line she wrote first stands for it.
    const char* token = "pkcs11-providers";
    int tokenLine = module;
    for (const char* name : {"pkcs11-id", "pkcs11-id-management"})
        if (at(name) && (!tokenLine || at(name) < tokenLine)) {
            token = name;
            tokenLine = at(name);
        }
    if (id && chosen)
        together("pkcs11-id", "pkcs11-id-management", std::max(id, chosen));
    else if (!id && !chosen)
        out.push_back(refusal(QStringLiteral("pkcs11-providers without pkcs11-id-management"), reports::kRefusedWithout,
                              {QStringLiteral("pkcs11-providers"), QStringLiteral("pkcs11-id-management")}, module));
    // (A container is her agent's: openvpn never has it.)
    for (const char* file : {"cert", "key"})
        if (at(file))
            together(file, token, std::max(at(file), tokenLine));
    return out;
}

int OptionValueReader::proxyOf(Entry& entry)
{
    if (entry.proxy < 0) {
        entry.proxy = int(m_proxyHeaders.size());
        m_proxyHeaders.push_back(0);
    }
    return entry.proxy;
}

// openvpn's buffers hold a packet of the largest tunnel MTU it may take (1600 at least), its
// extra bytes, 32 spare and its headers (136 bytes before and after it, crypto_max_overhead
// and the framing, rounded) and room for compression's worst case (a sixth of it and 132):
// less than 1 000 000 bytes (BUF_SIZE_MAX), or openvpn stops at its first attempt ("fatal
// buffer size error"), or its sums wrap around.
constexpr long kMostTunnelBytes = 856628;

std::vector<OptionValueReader::Refusal> OptionValueReader::bufferEnds(const std::vector<const Entry*>& entries,
                                                                      bool tap) const
{
    std::vector<Refusal> out;
    std::set<int> told;
    const auto tell = [&](const char* option, int value, int least, long most, int line) {
        if (told.insert(line).second)
            out.push_back(refusal(QStringLiteral("%1 makes openvpn's buffers too large").arg(QLatin1String(option)),
                                  reports::kRefusedValueRange,
                                  {QLatin1String(option), QString::number(value), QString::number(least),
                                   QString::number(most)},
                                  line));
    };
    for (const Entry* e : entries) {
        if (e->linkMtuLine) {
            // The tunnel's MTU is what the link's leaves after a framing of some 30 to 200
            // bytes: only what no framing brings within the bound is told.
            if (long(e->linkMtu) - 256 > kMostTunnelBytes)
                tell("link-mtu", e->linkMtu, 100, kMostTunnelBytes + 256, e->linkMtuLine);
            continue;
        }
        const long extra = e->tunMtuExtraLine ? e->tunMtuExtra : tap ? 32 : 0;
        const long tunnel = std::max(e->tunMtuLine ? long(e->tunMtu) : 1500L, 1600L);
        if (tunnel + extra <= kMostTunnelBytes)
            continue;
        // Told by the part that is over the bound alone, else by the extra bytes.
        if (e->tunMtuLine && (long(e->tunMtu) > kMostTunnelBytes || !e->tunMtuExtraLine))
            tell("tun-mtu", e->tunMtu, 100, std::max(kMostTunnelBytes - extra, 100L), e->tunMtuLine);
        else if (e->tunMtuExtraLine)
            tell("tun-mtu-extra", e->tunMtuExtra, 0, std::max(kMostTunnelBytes - tunnel, 0L), e->tunMtuExtraLine);
    }
    return out;
}

void OptionValueReader::startBlock()
{
    // openvpn starts a block from the options read before it.
    m_block = m_top;
    m_block.remoteTcp = m_block.remoteUdp = m_block.remotePlain = false; // the top's remotes are entries of their own
    m_block.remotes.clear();
    m_inBlock = true;
}

std::vector<OptionValueReader::Remote> OptionValueReader::blocks() const
{
    std::vector<Remote> out;
    for (const Entry& e : m_entries)
        out.push_back(e.connects);
    return out;
}

std::vector<OptionValueReader::Refusal> OptionValueReader::endBlock()
{
    if (!m_inBlock)
        startBlock();
    m_inBlock = false;
    m_blocks = true;
    m_entries.push_back(m_block);
    return entryEnds(m_block, true);
}

std::vector<OptionValueReader::Refusal> OptionValueReader::end()
{
    std::vector<Refusal> out = m_dns.end();
    for (Refusal& r : entryEnds(m_top, false))
        out.push_back(std::move(r));
    // helper_keepalive, on the final values.
    if (m_keepalivePing || m_keepaliveTimeout) {
        const QStringList both = {QStringLiteral("keepalive"), QString::number(m_keepalivePing),
                                  QString::number(m_keepaliveTimeout)};
        if (m_keepalivePing <= 0 || m_keepaliveTimeout <= 0)
            out.push_back(refusal(QStringLiteral("keepalive values must be above 0"), reports::kRefusedKeepalive, both,
                                  m_keepaliveLine));
        else if (m_keepalivePing * 2 > m_keepaliveTimeout)
            out.push_back(refusal(QStringLiteral("keepalive's restart time must be twice its ping time or more"),
                                  reports::kRefusedKeepalive, both, m_keepaliveLine));
        else if (m_pingSend || m_pingReceive)
            out.push_back(refusal(QStringLiteral("keepalive beside ping, ping-exit or ping-restart"),
                                  reports::kRefusedTogether, {QStringLiteral("keepalive"), QStringLiteral("ping")},
                                  std::max({m_keepaliveLine, m_pingSend ? m_pingSendLine : 0,
                                            m_pingReceive ? m_pingReceiveLine : 0})));
    }
    // A window set back to openvpn's defaults is none beside "no-replay".
    const bool replayWindow = m_replayWindow != 64 || m_replayTime != 15;
    // openvpn keeps only the entries of the protocol it is forced to, and needs one.
    if (m_protoForce == 3)
        out.push_back(refusal(QStringLiteral("openvpn does not take %1 there").arg(shown(m_protoForceWord)),
                              reports::kRefusedValue, {QStringLiteral("proto-force"), shown(m_protoForceWord)},
                              m_protoForceLine));
    else if (m_protoForceLine && !(m_protoForce == 2 ? m_tcpEntry : m_udpEntry))
        out.push_back(refusal(QStringLiteral("proto-force leaves no remote"), reports::kRefusedWithout,
                              {QStringLiteral("proto-force"), QStringLiteral("remote")}, m_protoForceLine));
    // dev_type_enum: the type named, else the device name's start.
    const bool tap = m_devType.empty() ? m_dev.compare(0, 3, "tap") == 0 : m_devType == "tap";
    // What openvpn does not take together, at the later line of the two.
    const struct {
        bool met;
        const char *option, *other;
        int line;
    } together[] = {
        // compression, once "allow-compression no" is read wherever it stands
        {m_compressing && m_compressionOff, "allow-compression no", "compression", std::max(m_compressing, m_compressionOff)},
        {m_lladdrLine && !tap, "lladdr", "dev", m_lladdrLine},
        {m_tlsMax > 0 && m_tlsMax < m_tlsMin, "tls-version-min", "tls-version-max", m_tlsMinLine},
        {m_noReplayLine && replayWindow, "replay-window", "no-replay", std::max(m_noReplayLine, m_replayLine)},
    };
    for (const auto& t : together)
        if (t.met)
            out.push_back(refusal(QStringLiteral("%1 beside %2").arg(QLatin1String(t.option), QLatin1String(t.other)),
                                  reports::kRefusedTogether, {QLatin1String(t.option), QLatin1String(t.other)}, t.line));
    // The entries openvpn makes: its blocks, else each of the top's remotes (the top alone
    // where it names none).
    std::vector<const Entry*> made;
    for (const Entry& e : m_entries)
        made.push_back(&e);
    if (!m_blocks)
        made.push_back(&m_top);
    for (Refusal& r : bufferEnds(made, tap))
        out.push_back(std::move(r));
    // options_postprocess_verify_ce: her tunnel's two addresses differ, and neither is the
    // host of a remote (as she wrote them, compared as text).
    if (m_ifconfigLine && m_ifconfigLocal == m_ifconfigRemote)
        out.push_back(refusal(QStringLiteral("ifconfig's two addresses are the same"), reports::kRefusedValue,
                              {QStringLiteral("ifconfig"), shown(m_ifconfigLocal + " " + m_ifconfigRemote)},
                              m_ifconfigLine));
    else if (m_ifconfigLine) {
        int remoteLine = 0;
        for (const Entry* e : made)
            for (const auto& [host, at] : e->remotes)
                if ((host == m_ifconfigLocal || host == m_ifconfigRemote) && (!remoteLine || at < remoteLine))
                    remoteLine = at;
        if (remoteLine)
            out.push_back(refusal(QStringLiteral("an ifconfig address is the host of a remote"),
                                  reports::kRefusedTogether, {QStringLiteral("ifconfig"), QStringLiteral("remote")},
                                  std::max(remoteLine, m_ifconfigLine)));
    }
    // A client's control channel has one key: each entry's own, else the top's.
    std::vector<Keys> entryKeys;
    for (const Entry& e : m_entries)
        entryKeys.push_back(e.ownKeys ? e.keys : m_topKeys);
    if (m_entries.empty())
        entryKeys.push_back(m_topKeys);
    std::set<int> keyLines;
    for (const Keys& k : entryKeys) {
        const char* other = k.auth ? "tls-auth" : "tls-crypt";
        const int otherLine = k.auth ? k.auth : k.crypt;
        const bool both = k.auth && k.crypt;
        if ((both || (k.cryptV2 && otherLine)) && keyLines.insert(std::max({k.auth, k.crypt, k.cryptV2})).second)
            out.push_back(refusal(QStringLiteral("more than one key for the control channel"), reports::kRefusedTogether,
                                  {QLatin1String(both ? "tls-crypt" : "tls-crypt-v2"), QLatin1String(other)},
                                  std::max({k.auth, k.crypt, k.cryptV2})));
    }
    for (Refusal& r : identityEnds())
        out.push_back(std::move(r));

    // The data channel's ciphers, once the providers she names are known.
    const Algorithms algorithms(m_legacy);
    std::string cipher = "BF-CBC";
    bool cipherNamed = false, fallback = false;
    int cipherLine = 0;
    const CipherLine* auth = nullptr;
    // openvpn judges the list of the last line that gives one.
    const CipherLine* lastList = nullptr;
    std::string profile;
    for (const CipherLine& c : m_ciphers) {
        if (c.words[0] == "data-ciphers" || c.words[0] == "ncp-ciphers")
            lastList = &c;
        if (c.words[0] == "tls-cert-profile")
            profile = c.words[1];
    }
    for (const CipherLine& c : m_ciphers) {
        const std::string& n = c.words[0];
        const QString name = shown(n);
        if (n == "data-ciphers" || n == "ncp-ciphers") {
            if (&c != lastList)
                continue;
            std::string list = c.words[1];
            size_t written = 0;
            bool refused = false;
            for (size_t at = 0; at <= list.size();) {
                const size_t colon = std::min(list.find(':', at), list.size());
                std::string token = list.substr(at, colon - at);
                at = colon + 1;
                if (token.empty())
                    continue;
                const bool optional = token[0] == '?';
                if (optional)
                    token.erase(0, 1);
                std::string canonical = "none";
                if (token != "none" && !algorithms.cipher(token, nullptr, &canonical)) {
                    if (optional)
                        continue;
                    out.push_back(refusal(QStringLiteral("openvpn has no data cipher %1").arg(shown(token)),
                                          reports::kRefusedCipher, {name, shown(token)}, c.line));
                    refused = true;
                    break;
                }
                written += (written ? 1 : 0) + openvpnCipherName(canonical).size();
                // openvpn keeps room for a colon and its string end after each name.
                if (written + 2 >= kMaxCipherList) {
                    out.push_back(refusal(QStringLiteral("a list of data ciphers longer than openvpn's 127 bytes"),
                                          reports::kRefusedValueRange,
                                          {name, shown(c.words[1]), QString(), QString::number(kMaxCipherList)}, c.line));
                    refused = true;
                    break;
                }
            }
            // Nothing left of it: every cipher optional and unknown.
            if (!refused && written == 0)
                out.push_back(refusal(QStringLiteral("no data cipher openvpn has"), reports::kRefusedCipher,
                                      {name, shown(c.words[1])}, c.line));
        } else if (n == "auth") {
            auth = &c;
        } else if (n == "tls-cipher" || n == "tls-ciphersuites" || n == "tls-groups" || n == "tls-cert-profile") {
            // Its TLS context takes the last line of each.
            const auto later = m_ciphers.begin() + (&c - m_ciphers.data()) + 1;
            if (std::any_of(later, m_ciphers.end(), [&](const CipherLine& l) { return l.words[0] == n; }))
                continue;
            const bool taken = n == "tls-cipher"         ? algorithms.tlsCiphers(&c.words[1], profile)
                               : n == "tls-ciphersuites" ? algorithms.tls13Ciphers(c.words[1])
                               : n == "tls-groups"       ? algorithms.groups(c.words[1])
                                                         : oneOf(c.words[1], {"legacy", "insecure", "preferred", "suiteb"});
            if (!taken)
                out.push_back(refusal(QStringLiteral("OpenSSL takes none of %1").arg(shown(c.words[1])),
                                      reports::kRefusedValue, {name, shown(c.words[1])}, c.line));
        } else {
            cipher = c.words[1];
            cipherNamed = n == "cipher";
            // One fallback line makes openvpn run the cipher named last, whichever line names it.
            fallback = fallback || n == "data-ciphers-fallback";
            cipherLine = c.line;
        }
    }
    // SSL_CTX_use_certificate holds her certificate's key to the context's security level (80,
    // 112, 128, 192, 256 bits from level 1): her list's "@SECLEVEL=", else her profile's.
    const CipherLine *lastCipherList = nullptr, *lastProfile = nullptr;
    for (const CipherLine& c : m_ciphers) {
        if (c.words[0] == "tls-cipher")
            lastCipherList = &c;
        if (c.words[0] == "tls-cert-profile")
            lastProfile = &c;
    }
    const CipherLine* levelLine =
        lastCipherList && lastCipherList->words[1].find("@SECLEVEL=") != std::string::npos ? lastCipherList : lastProfile;
    int level = 0;
    if (levelLine && !m_certKey.empty() &&
        algorithms.tlsCiphers(lastCipherList ? &lastCipherList->words[1] : nullptr, profile, &level) && level > 0) {
        static const int bits[] = {0, 80, 112, 128, 192, 256};
        const auto* der = reinterpret_cast<const unsigned char*>(m_certKey.data());
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &der, long(m_certKey.size())),
                                                                EVP_PKEY_free);
        if (key && EVP_PKEY_get_security_bits(key.get()) < bits[std::min(level, 5)])
            out.push_back(refusal(QStringLiteral("her certificate's key is weaker than the TLS security level asks"),
                                  reports::kRefusedTogether, {shown(levelLine->words[0]), QStringLiteral("cert")},
                                  levelLine->line));
    }
    bool aead = false, cbc = false;
    // A client that pulls its options passes over an unknown BF-CBC it was given by "cipher",
    // openvpn's old default (and runs an AEAD cipher of its list instead); any other cipher it
    // cannot run stops it.
    // Before 2.5 a cipher named joins the data ciphers, which are judged alike.
    const bool oldDefault = cipher == "BF-CBC" && !fallback && !(cipherNamed && m_before25);
    // (openvpn's default is not asked for: no cipher of hers is judged.)
    const bool known = cipherLine == 0 || cipher == "none" || algorithms.cipher(cipher, &aead, nullptr, &cbc);
    // openvpn's replay protection is a part of every mode but CBC's.
    if (m_noReplayLine && cipherLine && known && cipher != "none" && !cbc)
        out.push_back(refusal(QStringLiteral("no-replay with a cipher other than CBC"), reports::kRefusedWithout,
                              {QStringLiteral("no-replay"), QStringLiteral("cipher")}, m_noReplayLine));
    // Before 2.4 openvpn's old default is her cipher, and joins her data ciphers.
    if (m_before24 && cipherLine == 0 && !algorithms.cipher("BF-CBC"))
        out.push_back(refusal(QStringLiteral("compat-mode before 2.4 without a cipher openvpn has"),
                              reports::kRefusedWithout, {QStringLiteral("compat-mode"), QStringLiteral("cipher")},
                              m_compatLine));
    if (!known && !oldDefault) {
        out.push_back(refusal(QStringLiteral("openvpn has no data cipher %1").arg(shown(cipher)), reports::kRefusedCipher,
                              {cipherNamed ? QStringLiteral("cipher") : QStringLiteral("data-ciphers-fallback"),
                               shown(cipher)},
                              cipherLine));
    }
    // openvpn passes over the digest of an AEAD cipher.
    if (auth && !aead && auth->words[1] != "none" && !algorithms.digest(auth->words[1]))
        out.push_back(refusal(QStringLiteral("openvpn has no digest %1").arg(shown(auth->words[1])),
                              reports::kRefusedCipher, {QStringLiteral("auth"), shown(auth->words[1])}, auth->line));
    // The tunnel's MTU openvpn makes of a link MTU: what its packet's framing and crypto leave
    // of it (frame_calculate_protocol_header_size, for the data channel's cipher and digest as
    // openvpn 2.5 counted them), at least 100; a link MTU below the framing is taken as it
    // wraps around.
    std::vector<Entry> entries = m_entries;
    // Each of the top's remotes is an entry of its own, over its own protocol.
    for (const bool tcp : {false, true})
        if (!m_blocks && (tcp ? m_tcpEntry : m_udpEntry)) {
            entries.push_back(m_top);
            entries.back().triedTcp = tcp;
        }
    std::erase_if(entries, [](const Entry& e) { return e.linkMtuLine == 0; });
    // Her cipher (not openvpn's old default, which a client that pulls does not count), one it
    // has not counting as none.
    const bool usable = !entries.empty() && cipherLine && cipher != "none" && algorithms.cipher(cipher);
    const Algorithms::Sizes kt = usable ? algorithms.sizes(cipher) : Algorithms::Sizes{};
    const std::string digest = auth ? auth->words[1] : std::string("SHA1");
    const int hmac = entries.empty() || kt.aead || digest == "none" ? 0 : algorithms.digestSize(digest);
    // Entries that take one line's link MTU are told once, by the framing that needs the most.
    std::map<int, int> most;
    for (const Entry& e : entries) {
        int framing = (e.socks && !e.triedTcp ? 10 : 0) + (e.triedTcp ? 2 : 0) + (m_peerId ? 4 : 1);
        const int packetId = kt.stream ? 8 : 4;
        if (!kt.cbc)
            framing += packetId;
        framing += kt.aead ? kt.tag + kt.iv + kt.block : kt.block + kt.iv + hmac;
        if (e.linkMtu >= framing && e.linkMtu - framing < 100)
            most[e.linkMtuLine] = std::max(most[e.linkMtuLine], framing);
    }
    for (const Entry& e : entries)
        if (const auto at = most.find(e.linkMtuLine); at != most.end()) {
            out.push_back(refusal(QStringLiteral("a link MTU that leaves a tunnel MTU below 100"),
                                  reports::kRefusedValueRange,
                                  {QStringLiteral("link-mtu"), QString::number(e.linkMtu), QString::number(at->second + 100),
                                   QString()},
                                  e.linkMtuLine));
            most.erase(at);
        }
    std::stable_sort(out.begin(), out.end(), [](const Refusal& a, const Refusal& b) { return a.report.line < b.report.line; });
    return out;
}
