#pragma once
// Configurations as providers and users write them, each with what Debian's openvpn 2.6 reads
// from it (ovpn_syntax_oracle_test runs openvpn on every row and checks it prints exactly this).
// The client, the service and the VPN program are each held to the same answers.
#include <string>
#include <vector>

namespace openvpnrows {

// What every row starts with: enough for openvpn to print its settings and then stop at the
// key (an empty container, or a token that has no such certificate), before any network use.
inline const std::string kHead = "client\ndev tun\nremote 127.0.0.1 1194 udp\n";

struct Row {
    const char* what;
    std::string text; // after kHead
    const char* option;  // the option asked about (its last occurrence), and its first argument
    std::string value;   // openvpn's value for it; empty: the option stands without one
    const char* setting; // how openvpn's --verb 4 names it (it prints the value in single quotes)
    // Key kind as the client tells it: 0 a file, 1 an active token, 2 a passive token.
    int keyKind = 0;
    int unknownLine = 0; // openvpn stops here at "P12storage", an option it does not know
};

inline std::vector<Row> rows()
{
    return {
        {"single quotes keep a blank", "pkcs12 'my key.p12'\n", "pkcs12", "my key.p12", "pkcs12_file"},
        {"double quotes with escapes", "pkcs12 \"my \\\"key\\\" \\\\1.p12\"\n", "pkcs12", "my \"key\" \\1.p12",
         "pkcs12_file"},
        {"backslashes inside single quotes are plain", "pkcs12 'dir\\key.p12'\n", "pkcs12", "dir\\key.p12",
         "pkcs12_file"},
        {"an escaped blank", "pkcs12 my\\ key.p12\n", "pkcs12", "my key.p12", "pkcs12_file"},
        {"a double dash before the name", "--pkcs12 'my key.p12'\n", "pkcs12", "my key.p12", "pkcs12_file"},
        {"comments", "# pkcs12 wrong.p12\n; pkcs12 wrong.p12\npkcs12 a#b.p12 # the container\n", "pkcs12",
         "a#b.p12", "pkcs12_file"},
        {"a comment after a closing tag",
         "<ca>\n-----BEGIN CERTIFICATE-----\n</ca> # the CA\npkcs12 'my key.p12'\n", "pkcs12", "my key.p12",
         "pkcs12_file"},
        {"text glued to an indented closing tag",
         "<tls-crypt>\nkey\n  </tls-crypt>;end\n--pkcs12 \"my key.p12\"\n", "pkcs12", "my key.p12", "pkcs12_file"},
        {"a block's lines are no options", "pkcs12 'my key.p12'\n<ca>\npkcs12 other.p12\n</ca>\n", "pkcs12",
         "my key.p12", "pkcs12_file"},
        {"CRLF line ends", "pkcs12 'my key.p12'\r\n<ca>\r\nx\r\n</ca>\r\nauth-user-pass \"pass file.txt\"\r\n",
         "auth-user-pass", "pass file.txt", "auth_user_pass_file"},
        {"a quoted password file", "pkcs12 my.p12\nauth-user-pass 'pass file.txt'\n", "auth-user-pass",
         "pass file.txt", "auth_user_pass_file"},
        {"a token as the client writes it",
         "ca ca.crt\npkcs11-providers \"/usr/lib/softhsm/libsofthsm2.so\"\npkcs11-id 'SoftHSM\\x20project/SoftHSM\\x20v2/1/k'\n",
         "pkcs11-id", "SoftHSM\\x20project/SoftHSM\\x20v2/1/k", "pkcs11_id", 1},
        {"a passive token's id", "ca ca.crt\npkcs11-providers /usr/lib/softhsm/libsofthsm2.so\npkcs11-id '@'\n", "pkcs11-id",
         "@", "pkcs11_id", 2},
        {"the storage kind's word in a comment and a block",
         "# P12storage #\nca ca.crt\npkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n<ca>\nP12storage #\n</ca>\n"
         "pkcs11-id 'a/b/c'\n",
         "pkcs11-id", "a/b/c", "pkcs11_id", 1},
        // "#" begins a comment: the client writes "P12storage #" for a bare option.
        {"the token's own storage", "pkcs11-providers '/usr/lib/softhsm/libsofthsm2.so'\n--P12storage #\n",
         "P12storage", "", nullptr, 2, 5},
        {"the token's own storage, bare",
         "pkcs11-providers \"/usr/lib/softhsm/libsofthsm2.so\"\npkcs11-id-management\nP12storage\n", "P12storage", "",
         nullptr, 2, 6},
    };
}

// A UTF-8 byte order mark before the head; openvpn skips it.
inline const std::string kBom = "\xEF\xBB\xBF";

} // namespace openvpnrows
