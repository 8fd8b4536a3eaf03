#pragma once
// The values openvpn 2.6 stops on as it reads a client's options (options.c's add_option and
// the checks that follow its reading: options_postprocess, helper_keepalive, the tunnel MTU of
// do_init_frame, the data ciphers): a word outside its list ("mtu-disc", "remap-usr1",
// "pull-filter", the flags of "redirect-gateway"), a number outside its range ("fragment" below
// 68, a tunnel MTU below 100, "shaper", "replay-window", "status-version"), an address it does
// not take ("lladdr", "ifconfig", "client-nat"), a cipher OpenSSL does not give it, and options
// it does not take together ("fragment" over TCP, "tun-mtu" with "link-mtu", "keepalive" with
// "ping", two keys for one entry's control channel, a token beside key files).
// Each is refused here on her line, named by its option, before openvpn would stop at Connect.
// The "dns" lines are read by DnsOptionReader, through this reader.
#include "dns_option.h"
#include "service_reports.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class OptionValueReader {
public:
    using Refusal = DnsOptionReader::Refusal;

    // One line of a taken option: its words as ovpn_syntax split them, the option's name
    // first, at `line`, in or out of a <connection> block. Nothing when openvpn takes its
    // values; else the first of them it stops on, as openvpn reads them.
    // An inline block reads as its option with the body as its one word (`inlineBlock`).
    std::optional<Refusal> read(const std::vector<std::string>& words, int line, bool inConnection,
                                bool inlineBlock = false);
    // A <connection> block ends: what openvpn then judges of it (its MTU, its protocol).
    std::vector<Refusal> endBlock();
    // Her certificate's public key (SubjectPublicKeyInfo DER) where her files are read: what
    // the security level of her TLS lines asks of it is judged at the end.
    void certificateKey(std::string der) { m_certKey = std::move(der); }
    // After the last line: what openvpn judges of the options together, each at the line of
    // the option she would change.
    std::vector<Refusal> end();

    // Her <connection> blocks as openvpn names each when it tries it (">REMOTE:host,port,proto"):
    // a block starts from the top's port and protocol, and the last of its remote, port, rport
    // and proto lines sets each part. The one model of her entries the check hands on.
    struct Remote {
        std::string host, port;
        bool tcp = false;
    };
    std::vector<Remote> blocks() const;
    // The blocks read to their end so far: the index of the one being read.
    size_t blockCount() const { return m_entries.size(); }

private:
    // The lines of an entry's keys for the control channel, 0 where not named.
    struct Keys {
        int auth = 0, crypt = 0, cryptV2 = 0;
    };
    // What one connection entry holds, as openvpn copies the top's into each block.
    struct Entry {
        int tunMtu = 0, tunMtuLine = 0;     // "tun-mtu", 0: not set
        int tunMtuExtra = 0, tunMtuExtraLine = 0; // "tun-mtu-extra"
        int linkMtuLine = 0, linkMtu = 0;   // "link-mtu" or "udp-mtu"
        bool socks = false;                 // "socks-proxy"
        int socksLine = 0;
        bool tried = false;                 // an entry openvpn tries (its tcp as its remote has it)
        bool triedTcp = false;
        int firstRemote = 0;                // 1: UDP, 2: TCP, 3: its own protocol not named
        int fragmentLine = 0;               // "fragment"
        bool tcp = false;                   // "proto" is a TCP one
        bool remoteTcp = false, remoteUdp = false, remotePlain = false; // its remotes' own protocols
        int mtuTestLine = 0;
        int httpProxyLine = 0, proxyOptionLine = 0; // "http-proxy", "http-proxy-option"
        // openvpn's proxy settings of the entry (an index of m_proxyHeaders), -1: none yet. A
        // block starts with the top's, and so adds its headers to the top's count.
        int proxy = -1;
        std::vector<std::pair<std::string, int>> remotes; // its remotes' hosts and lines (a block's one)
        Remote connects{std::string(), "1194", false}; // where a block connects to (openvpn's defaults)
        Keys keys;                          // a block's own; else the top's hold for it
        bool ownKeys = false;
    };
    std::vector<Refusal> entryEnds(const Entry& entry, bool block);
    // A block starts from the top's lines before it.
    void startBlock();
    // The entry's proxy settings, made where it has none yet.
    int proxyOf(Entry& entry);
    // What the sizes of an entry's tunnel make of openvpn's buffers.
    std::vector<Refusal> bufferEnds(const std::vector<const Entry*>& entries, bool tap) const;

    std::vector<Refusal> identityEnds() const;

    DnsOptionReader m_dns;
    Keys m_topKeys;
    int m_secretLine = 0, m_tlsClientLine = 0; // "secret"; "client" or "tls-client"
    std::map<std::string, int> m_identity; // the token's and the files' lines, by option, the last of each
    Entry m_top, m_block;
    bool m_inBlock = false;
    // The final values of "keepalive", "ping" and "ping-exit"/"ping-restart", each at its last line.
    int m_keepalivePing = 0, m_keepaliveTimeout = 0, m_keepaliveLine = 0;
    int m_pingSend = 0, m_pingSendLine = 0, m_pingReceive = 0, m_pingReceiveLine = 0;
    int m_tlsMin = 0, m_tlsMinLine = 0, m_tlsMax = 0;
    // The replay window as its last lines leave it (openvpn's defaults: 64 packets, 15 seconds).
    int m_replayWindow = 64, m_replayTime = 15, m_replayLine = 0, m_noReplayLine = 0;
    // Compression as openvpn's lines leave it: the algorithm (0: none or a stub) and the line
    // that set it, and "allow-compression no" in force (its line).
    int m_compressing = 0;
    int m_compressionOff = 0;
    std::vector<int> m_proxyHeaders; // custom headers of each of openvpn's proxy settings
    std::string m_ifconfigLocal, m_ifconfigRemote; // "ifconfig", the last
    int m_ifconfigLine = 0;
    bool m_before24 = false;         // "compat-mode" before 2.4.0
    int m_compatLine = 0;
    bool m_allowFqdn = false;        // "allow-pull-fqdn" read
    int m_verifyHashLine = 0, m_fingerprintLine = 0;
    int m_protoForce = 0, m_protoForceLine = 0; // 1: UDP, 2: TCP, 3: a bare TCP no entry of a client's is
    std::string m_protoForceWord;
    bool m_blocks = false;           // a <connection> block read
    std::vector<Entry> m_entries;    // the blocks read, for their link MTU
    bool m_peerId = false;           // "peer-id": openvpn's longer opcode
    bool m_before25 = false;         // "compat-mode" before 2.5.0
    bool m_tcpEntry = false, m_udpEntry = false; // an entry of each so far
    std::string m_dev, m_devType;    // the device, and its type where named
    int m_lladdrLine = 0;
    bool m_legacy = false;           // "providers" loads OpenSSL's legacy provider
    // The cipher, digest and TLS lines, judged once every "providers" line is known.
    struct CipherLine {
        std::vector<std::string> words;
        int line = 0;
    };
    std::vector<CipherLine> m_ciphers;
    std::string m_certKey;
};
