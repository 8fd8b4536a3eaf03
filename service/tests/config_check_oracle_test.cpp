// The service's check against Debian's openvpn 2.6 itself, on generated configurations: the
// quoting forms, "setenv opt" and ignore-unknown-option before options openvpn knows and does
// not know and at counts it does not take, "setenv NAME value" with openvpn's own names
// (FORWARD_COMPATIBLE among them), lines openvpn ignores on Linux, connection blocks and their rules, 15 to 17 words, form feeds and vertical tabs,
// CP1251 bytes in comments, file names and values. openvpn reads each text as the user wrote
// it, and the text the check wrote for it:
// - an accepted text is read by openvpn without an options error, to the same settings as the
//   user's own text (so with her bytes), and runs no script;
// - a refused text is one openvpn refuses too, or one that holds an option the service forbids.
#include "support/temp_files.h"
#include "config_check.h"
#include "option_classes.h"
#include "ovpn_syntax.h"
#include "service_reports.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using testfiles::TempDir;
using testfiles::readAll;

namespace {

// The user's files beside every text: a container openvpn cannot read (it stops there, after
// printing its settings), and names in CP1251.
const QHash<QByteArray, QByteArray> kFiles = {
    {"stop.p12", "not a container"},
    {"\xea\xeb\xfe\xf7.p12", "not a container either"}, // "ключ.p12"
    {"\xef\xe0\xf0\xee\xeb\xfc 1.txt", "user\npass\n"}, // "пароль 1.txt"
};

struct Text {
    QByteArray bytes;
    bool forbidden = false; // holds an option the service does not allow
};

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    Text next()
    {
        Text t;
        t.bytes = "client\ndev tun\nnobind\nremote 127.0.0.1 1194 udp\npkcs12 stop.p12\n";
        const int lines = pick(2, 9);
        for (int i = 0; i < lines; ++i)
            line(t);
        return t;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    template <typename T, size_t N>
    const T& any(const T (&from)[N])
    {
        return from[size_t(pick(0, int(N) - 1))];
    }

    // A value with blanks, quotes, backslashes and CP1251 bytes, in one of openvpn's forms.
    QByteArray value()
    {
        static const char* const parts[] = {"CN=", "vpn", " ", "\xca\xe8\xbf\xe2", "\"", "\\", "'", "#", "x.y", "\xee"};
        QByteArray v;
        for (int n = pick(1, 5); n > 0; --n)
            v += any(parts);
        // Now and then one that brings its line near openvpn's limit of 255 bytes.
        if (pick(0, 7) == 0)
            v += QByteArray(pick(190, 235), 'x');
        return quote(v);
    }

    QByteArray quote(const QByteArray& v)
    {
        const bool plain = !v.contains(' ') && !v.contains('"') && !v.contains('\\') && !v.contains('\'') &&
                           !v.startsWith('#');
        switch (pick(0, 3)) {
        case 0:
            if (plain)
                return v;
            [[fallthrough]];
        case 1:
            if (!v.contains('\'')) {
                return '\'' + v + '\'';
            }
            [[fallthrough]];
        case 2:
            {
                QByteArray out = "\"";
                for (char c : v) {
                    if (c == '"' || c == '\\')
                        out += '\\';
                    out += c;
                }
                return out + '"';
            }
        default:
            {
                if (v.startsWith('\'') || v.startsWith('#'))
                    return quote(v);
                QByteArray out;
                for (char c : v) {
                    if (c == '"' || c == '\\' || c == ' ')
                        out += '\\';
                    out += c;
                }
                return out;
            }
        }
    }

    QByteArray blank()
    {
        static const char* const blanks[] = {" ", " ", "\t", "\f", "\v", "  "};
        return any(blanks);
    }
    QByteArray end()
    {
        static const char* const ends[] = {"\n", "\n", "\r\n", " # \xea\xee\xec\xe5\xed\xf2\xe0\xf0\n"};
        return any(ends);
    }

    void line(Text& t)
    {
        static const char* const unknown[] = {"block-outside-dns", "register-dns", "no-such-option", "--up"};
        static const char* const plainOptions[] = {"verb 4", "tls-version-min 1.2", "reneg-sec 3600", "persist-key",
                                                   "route 10.1.0.0 255.255.0.0", "dhcp-option DNS 10.0.0.1",
                                                   "--remote-random", "mssfix 1400"};
        static const char* const forbidden[] = {"up /bin/true", "script-security 2", "down /bin/true",
                                                "route-up /bin/true", "tls-verify /bin/true"};
        QByteArray& b = t.bytes;
        switch (pick(0, 15)) {
        case 0:
            b += "verify-x509-name" + blank() + value() + blank() + "name" + end();
            break;
        case 1:
            b += "static-challenge" + blank() + value() + " 1" + end();
            break;
        case 2:
            b += "pull-filter ignore" + blank() + value() + end();
            break;
        case 3:
            b += QByteArray(any(plainOptions)) + end();
            break;
        case 4:
            b += "#" + QByteArray(pick(0, 260), '\xee') + "\n";
            break;
        case 5:
            b += "setenv opt " + QByteArray(any(unknown)) + (pick(0, 1) ? " 1" : "") + end();
            break;
        case 6:
            {
                static const char* const names[] = {"block-outside-dns", "--register-dns", "no-such-option"};
                const QByteArray name = any(names);
                b += "ignore-unknown-option " + name + "\n" + name.mid(name.startsWith("--") ? 2 : 0) + end();
                break;
            }
        case 7:
            if (pick(0, 1)) {
                b += "setenv opt tls-version-min 1.2" + end();
            } else {
                b += "setenv opt " + QByteArray(any(forbidden)) + end();
                t.forbidden = true;
            }
            break;
        case 8:
            b += pick(0, 1) ? "ignore-unknown-option plugin\nplugin /usr/lib/x.so\n" : QByteArray(any(forbidden)) + end();
            t.forbidden = true;
            break;
        case 9:
            {
                // 15 to 17 words: openvpn keeps 16, and what follows the 16th goes unread.
                const int words = pick(15, 17);
                QByteArray l = "remote-cert-ku";
                for (int i = 1; i < words; ++i)
                    l += (i == 16 ? " \"unread" : " a0");
                b += l + end();
                break;
            }
        case 10:
            b += "pkcs12 " + quote("\xea\xeb\xfe\xf7.p12") + end();
            break;
        case 11:
            b += "auth-user-pass " + quote("\xef\xe0\xf0\xee\xeb\xfc 1.txt") + end();
            break;
        case 13:
            {
                // Profiles' variables, openvpn's own names among them; "opt" is the prefix.
                static const char* const lines[] = {"setenv FORWARD_COMPATIBLE 1", "setenv PUSH_PEER_INFO", "setenv CLIENT_CERT 0",
                                                    "setenv REMOTE_RANDOM_HOSTNAME", "setenv SERVER_POLL_TIMEOUT 5",
                                                    "setenv opt setenv opt daemon", "setenv opt setenv FORWARD_COMPATIBLE 1",
                                                    "setenv GENERIC_CONFIG", "setenv A B C", "setenv-safe X y",
                                                    "setenv FORWARD_COMPATIBLE 0", "setenv opt setenv opt remote-random"};
                b += pick(0, 2) ? QByteArray(any(lines)) + end() : "setenv FRIENDLY_NAME" + blank() + value() + end();
                break;
            }
        case 14:
            {
                // Lines of common profiles openvpn ignores on Linux or takes as the check does.
                static const char* const lines[] = {"route-method exe", "route-delay 2", "tun-ipv6", "compat-mode 2.4.0",
                                                    "http-proxy-retry", "max-routes 10", "prng sha1", "socks-proxy-retry x",
                                                    "disable-dco x y", "tls-crypt stop.p12 1", "providers legacy default",
                                                    "ns-cert-type server", "comp-lzo", "static-challenge x 1 concat",
                                                    "keepalive 10", "connection x", "ip-remote-hint 1.2.3.4"};
                b += QByteArray(any(lines)) + end();
                break;
            }
        case 15:
            {
                // Known names at counts openvpn does not take, where it drops them with a warning.
                static const char* const lines[] = {"setenv opt keepalive 10\n", "ignore-unknown-option keepalive\nkeepalive 10\n",
                                                    "setenv opt remote\n", "ignore-unknown-option --ping\nping\n",
                                                    "setenv FORWARD_COMPATIBLE 1\nblock-outside-dns\nremote-random 1\n",
                                                    "setenv FORWARD_COMPATIBLE 1\nkeepalive 1\n"};
                static const char* const forbiddenAfter[] = {"setenv FORWARD_COMPATIBLE 1\nup /bin/true\n",
                                                             "setenv FORWARD_COMPATIBLE 1\nscript-security 2\n"};
                if (pick(0, 3)) {
                    b += any(lines);
                } else {
                    b += any(forbiddenAfter);
                    t.forbidden = true;
                }
                break;
            }
        default:
            connection(t);
            break;
        }
    }

    void connection(Text& t)
    {
        static const char* const inside[] = {"port 1195", "proto tcp-client", "connect-retry 5", "mssfix 1300",
                                             "ca stop.p12", "verb 3", "explicit-exit-notify 2", "# \xea\xee\xec"};
        QByteArray body = "nobind\n";
        if (pick(0, 5) != 0)
            body += "remote 127.0.0.2 " + QByteArray::number(pick(1, 65535)) + "\n";
        for (int n = pick(0, 3); n > 0; --n)
            body += QByteArray(any(inside)) + end();
        if (pick(0, 3) == 0) // a long line, read in openvpn's pieces
            body += "# " + QByteArray(pick(250, 300), 'x') + "\n";
        if (pick(0, 5) == 0)
            body += "setenv opt block-outside-dns\n";
        t.bytes += "<connection>\n" + body + "</connection>" + end();
    }

    std::mt19937 m_random;
};

// The settings openvpn printed (--verb 4), empty when it stopped before them. A file's name
// and an inline file read the same; the head's "mute" stands for the user's.
std::string settings(const std::string& out)
{
    const size_t from = out.find("Current Parameter Settings:\n");
    if (from == std::string::npos)
        return {};
    const size_t to = out.find("\nOpenVPN 2.", from);
    std::istringstream lines(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
    std::string kept;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("  mute = ", 0) == 0)
            continue;
        const size_t file = l.find("_file = '");
        if (file != std::string::npos)
            l = l.substr(0, file) + "_file = <file>";
        kept += l + '\n';
    }
    return kept;
}

ConfigFiles diskFiles()
{
    ConfigFiles f;
    f.read = [](const QByteArray& name, QString* why) -> std::optional<QByteArray> {
        if (!kFiles.contains(name)) {
            *why = QStringLiteral("no such file");
            return std::nullopt;
        }
        return kFiles.value(name);
    };
    f.resolveModule = [](const QString&) { return QString(); };
    return f;
}

} // namespace

TEST(UserConfigurationOracle, OpenvpnReadsWhatTheCheckWritesAsTheUsersOwnText)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"config-oracle"};
    ASSERT_FALSE(dir.path.empty());
    Generator generate(86);
    constexpr int kTexts = 1000;
    std::vector<Text> texts;
    std::vector<ConfigCheck> checks;
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back(generate.next());
        checks.push_back(checkConfigurationText(texts.back().bytes, diskFiles()));
        // The client's import reads the same text with the same rule.
        const std::vector<reports::Report> all = configurationRefusals(texts.back().bytes, diskFiles());
        EXPECT_EQ(all.empty(), checks.back().error.isEmpty()) << texts.back().bytes.toStdString();
        // Each text as the user wrote it beside her files, and the checked one alone.
        for (const char* side : {"user", "checked"}) {
            const fs::path d = dir.path / side / std::to_string(i);
            fs::create_directories(d);
            const QByteArray& text = side[0] == 'u' ? texts.back().bytes : checks.back().text;
            std::ofstream(d / "t.conf", std::ios::binary).write(text.constData(), text.size());
            if (side[0] == 'u')
                for (auto it = kFiles.begin(); it != kFiles.end(); ++it)
                    std::ofstream(d / it.key().toStdString(), std::ios::binary).write(it.value().constData(), it->size());
        }
    }
    // "--mute 0" after the file: the checked text's head folds the long run of settings lines.
    const std::string command = "cd '" + dir.path.string() +
                                "' && ls -d user/* checked/* | xargs -P 8 -I{} sh -c 'cd {} && timeout 60 openvpn"
                                " --suppress-timestamps --verb 4 --config t.conf --mute 0 >out.txt 2>&1 </dev/null;"
                                " true'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    int accepted = 0, refusedByBoth = 0, forbidden = 0;
    for (int i = 0; i < kTexts; ++i) {
        const Text& t = texts[size_t(i)];
        const ConfigCheck& c = checks[size_t(i)];
        SCOPED_TRACE(t.bytes.toStdString());
        const std::string user = readAll(dir.path / "user" / std::to_string(i) / "out.txt");
        const std::string theirs = settings(user);
        if (c.error.isEmpty()) {
            ++accepted;
            const std::string checked = readAll(dir.path / "checked" / std::to_string(i) / "out.txt");
            const std::string ours = settings(checked);
            EXPECT_FALSE(theirs.empty()) << "openvpn refuses the user's text:\n" << user;
            ASSERT_FALSE(ours.empty()) << c.text.toStdString() << "\n" << checked;
            EXPECT_EQ(ours, theirs) << c.text.toStdString();
            EXPECT_EQ(checked.find("Options error"), std::string::npos) << checked;
            EXPECT_FALSE(t.forbidden);
            // No script of any kind reaches root's openvpn.
            for (size_t at = 0; (at = ours.find("_script = '", at)) != std::string::npos; ++at)
                EXPECT_EQ(ours.compare(at, 18, "_script = '[UNDEF]"), 0) << ours.substr(at, 60);
        } else if (theirs.empty()) {
            ++refusedByBoth;
        } else {
            ++forbidden;
            EXPECT_TRUE(t.forbidden) << c.error.toStdString();
        }
    }
    // The mix reaches every outcome.
    RecordProperty("accepted", accepted);
    RecordProperty("refusedByBoth", refusedByBoth);
    RecordProperty("forbidden", forbidden);
    EXPECT_GT(accepted, kTexts / 10);
    EXPECT_GT(refusedByBoth, kTexts / 20);
    EXPECT_GT(forbidden, kTexts / 20);
}

// Every option the check takes or leaves out, at 0 to 6 arguments: the check takes the line's
// count iff the installed openvpn does (her text alone, the line bare: a count openvpn does
// not take is its "Unrecognized option or missing or extra parameter(s)"); a text openvpn reads
// whole the check takes unless it names its own cause; and behind "setenv opt" or a name given
// to ignore-unknown-option, a count openvpn drops with a warning is dropped, never written.
TEST(UserConfigurationOracle, TakenAndLeftOutOptionsAtOpenvpnsArgumentCounts)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"config-counts"};
    ASSERT_FALSE(dir.path.empty());
    constexpr int kCounts = 7;
    const QByteArray head = "client\ndev tun\nnobind\nremote 127.0.0.1 1194 udp\npkcs12 stop.p12\n";
    struct Run {
        QByteArray name, line;
    };
    std::vector<Run> runs;
    for (const ovpnsyntax::OptionRule& r : ovpnsyntax::optionRules()) {
        if (r.kind == ovpnsyntax::OptionClass::Refuse)
            continue;
        const QByteArray name(r.name.data(), qsizetype(r.name.size()));
        for (int n = 0; n < kCounts; ++n) {
            QByteArray line = name;
            for (int i = 0; i < n; ++i)
                line += " 1";
            runs.push_back({name, line});
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const fs::path d = dir.path / std::to_string(i);
        fs::create_directories(d);
        const QByteArray text = head + runs[i].line + "\n";
        std::ofstream(d / "t.conf", std::ios::binary).write(text.constData(), text.size());
        for (auto it = kFiles.begin(); it != kFiles.end(); ++it)
            std::ofstream(d / it.key().toStdString(), std::ios::binary).write(it.value().constData(), it->size());
    }
    const std::string command = "cd '" + dir.path.string() +
                                "' && ls | xargs -P 8 -I{} sh -c 'cd {} && timeout 60 openvpn --suppress-timestamps"
                                " --verb 4 --config t.conf >out.txt 2>&1 </dev/null; true'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Every name a file of the user's, read as her.
    ConfigFiles files = diskFiles();
    files.read = [](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        return kFiles.value(name, QByteArray("-----BEGIN X-----\nAA==\n-----END X-----\n"));
    };
    const QSet<QString> countKinds = {QString::fromLatin1(reports::kRefusedArguments),
                                      QString::fromLatin1(reports::kRefusedUnknown)};
    int takenByBoth = 0, refusedByBoth = 0, readWhole = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        SCOPED_TRACE(run.line.toStdString());
        const std::string out = readAll(dir.path / std::to_string(i) / "out.txt");
        const bool openvpnTakes = out.find("t.conf:6: " + run.name.toStdString() + " (") == std::string::npos;
        const std::vector<reports::Report> refusals = configurationRefusals(head + run.line + "\n", files);
        bool countRefused = false;
        for (const reports::Report& r : refusals)
            countRefused = countRefused || (r.line == 6 && countKinds.contains(r.kind));
        EXPECT_EQ(!countRefused, openvpnTakes) << out;
        (openvpnTakes ? takenByBoth : refusedByBoth) += 1;
        // openvpn read her text whole: the check takes it, or says why on its own, or names a
        // value openvpn stops on only after it printed its options (a tunnel MTU below 100, a
        // data cipher or digest it cannot run, what its TLS context does not take).
        static const QStringList late = {"tun-mtu", "tls-cert-profile", "tls-cipher", "tls-ciphersuites", "tls-groups"};
        if (!settings(out).empty()) {
            ++readWhole;
            for (const reports::Report& r : refusals)
                EXPECT_TRUE(r.kind == QLatin1String(reports::kRefusedProtocol) ||
                            r.kind == QLatin1String(reports::kRefusedCredentialsFile) ||
                            r.kind == QLatin1String(reports::kRefusedModule) ||
                            r.kind == QLatin1String(reports::kRefusedCipher) || late.contains(r.args.value(0)))
                    << r.kind.toStdString() << " " << r.args.join(' ').toStdString();
        }
        // The prefixes openvpn drops a line it cannot take behind.
        for (const QByteArray& prefixed :
             {head + "setenv opt " + run.line + "\n", head + "ignore-unknown-option " + run.name + "\n" + run.line + "\n"}) {
            const ConfigCheck c = checkConfigurationText(prefixed, files);
            if (openvpnTakes) {
                EXPECT_EQ(c.report.kind.isEmpty(), refusals.empty()) << prefixed.toStdString() << c.error.toStdString();
            } else {
                ASSERT_TRUE(c.error.isEmpty()) << prefixed.toStdString() << c.error.toStdString();
                EXPECT_EQ(c.text, checkConfigurationText(head, files).text) << prefixed.toStdString();
            }
        }
    }
    RecordProperty("takenByBoth", takenByBoth);
    RecordProperty("refusedByBoth", refusedByBoth);
    EXPECT_GT(takenByBoth, 100);
    EXPECT_GT(refusedByBoth, 100);
    EXPECT_GT(readWhole, 50);
}

namespace {

// The variables Debian's openvpn gives its up command for `text` (its words after "setenv":
// the lines of a configuration), by name; `out` gets what openvpn printed. A static key and no
// device: openvpn runs the command as it starts, before any peer, and stops as it fails.
std::map<std::string, std::string> upVariables(const fs::path& dir, const QByteArray& text, std::string* out = nullptr)
{
    fs::create_directories(dir);
    std::ofstream(dir / "t.conf", std::ios::binary).write(text.constData(), text.size());
    // Her PATH may stand in it: the command names its programs by their paths.
    std::ofstream(dir / "up.sh") << "#!/bin/sh\n/bin/cat /proc/$$/environ > env.out\nexit 1\n";
    fs::permissions(dir / "up.sh", fs::perms::owner_all);
    const std::string command = "cd '" + dir.string() +
                                "' && timeout 30 openvpn --config t.conf --secret ../s.key --cipher AES-256-CBC --dev null"
                                " --nobind --remote 127.0.0.1 9 --verb 3 --script-security 2 --up ./up.sh"
                                " >out.txt 2>&1 </dev/null";
    std::system(command.c_str());
    if (out)
        *out = readAll(dir / "out.txt");
    std::map<std::string, std::string> vars;
    const std::string all = readAll(dir / "env.out");
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find('\0', at), all.size());
        const std::string item = all.substr(at, end - at);
        const size_t eq = item.find('=');
        vars[item.substr(0, eq)] = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        at = end + 1;
    }
    return vars;
}

} // namespace

// openvpn's own rule for the name a "setenv" line gives its variable, and what reaches the
// command root's openvpn runs: Debian's openvpn lists the variables of its up command for her
// lines and for the text the check wrote of them. Each of her names is the variable openvpn
// makes of it (variableName), and of the checked text only openvpn's own variables and the
// names it sends the server reach the command. Names openvpn stops on are refused.
TEST(UserConfigurationOracle, SetenvNamesAreJudgedAsOpenvpnMakesThem)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"setenv-oracle"};
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(std::system(("openvpn --genkey secret '" + (dir.path / "s.key").string() + "' >/dev/null 2>&1").c_str()), 0);
    const std::map<std::string, std::string> own = upVariables(dir.path / "none", "verb 3\n");
    ASSERT_TRUE(own.count("dev") && own.count("script_type")) << "openvpn ran no up command";

    const struct {
        QByteArray line; // as she writes it
        std::string name; // the name it gives, as written
    } lines[] = {
        {"setenv LD_PRELOAD", "LD_PRELOAD"},
        {"setenv LD-_AUDIT", "LD-_AUDIT"},
        {"setenv \"L.D_BIND NOW\"", "L.D_BIND NOW"},
        {"setenv ld_preload", "ld_preload"},
        {"setenv opt setenv GCONV_PATH", "GCONV_PATH"},
        {"setenv PATH", "PATH"},
        {"setenv ORVANE_RESOLVECTL", "ORVANE_RESOLVECTL"},
        {"setenv foreign_option_9", "foreign_option_9"},
        {"setenv x\xc3\xa9y", "x\xc3\xa9y"},
        {"setenv \xffUV_X", "\xffUV_X"},
        {"setenv UV-_Y", "UV-_Y"},
        {"setenv UV_", "UV_"},
        {"setenv IV_-GUI_VER", "IV_-GUI_VER"},
        {"setenv IV_SSO", "IV_SSO"},
        {"setenv IV_PLAT_VER", "IV_PLAT_VER"},
        {"setenv IV_VER", "IV_VER"},
        {"setenv opt setenv opt", "opt"},
        {"setenv a-b", "a-b"},
        {"setenv FORWARD-_COMPATIBLE", "FORWARD-_COMPATIBLE"},
        {"setenv-safe LD_PRELOAD", ""},
    };
    QByteArray text;
    for (size_t i = 0; i < std::size(lines); ++i)
        text += lines[i].line + " v" + QByteArray::number(qulonglong(i)) + "\n";
    const std::map<std::string, std::string> hers = upVariables(dir.path / "hers", text);
    std::set<std::string> kept;
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].line.toStdString());
        const std::string value = "v" + std::to_string(i);
        const std::string name = lines[i].name.empty() ? "OPENVPN_LD_PRELOAD" : ovpnsyntax::variableName(lines[i].name);
        EXPECT_EQ(hers.count(name) ? hers.at(name) : std::string("(none)"), value);
        const QByteArray one = lines[i].line + " " + QByteArray::fromStdString(value) + "\n";
        const ConfigCheck c = checkConfigurationText(one, diskFiles());
        ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
        if (c.text.contains(lines[i].line.mid(lines[i].line.startsWith("setenv opt ") ? 11 : 0)))
            kept.insert(name);
    }
    EXPECT_EQ(kept, (std::set<std::string>{"UV_X", "UV_Y", "UV_", "IV_GUI_VER", "IV_SSO", "IV_PLAT_VER"}));
    // The checked text: openvpn's own variables and the kept names, nothing else.
    const ConfigCheck checked = checkConfigurationText(text, diskFiles());
    ASSERT_TRUE(checked.error.isEmpty()) << checked.error.toStdString();
    std::set<std::string> added;
    for (const auto& [name, value] : upVariables(dir.path / "checked", checked.text))
        if (!own.count(name))
            added.insert(name);
    EXPECT_EQ(added, kept);

    // openvpn stops on a name of fewer than two characters, wherever it stands; the check refuses it.
    for (const QByteArray line : {"setenv A 1\n", "setenv \"\" 1\n", "setenv opt setenv B\n", "setenv FORWARD_COMPATIBLE 1\nsetenv C\n"}) {
        SCOPED_TRACE(line.toStdString());
        std::string out;
        upVariables(dir.path / "stops", line, &out);
        EXPECT_NE(out.find("Assertion failed at env_set.c"), std::string::npos) << out;
        EXPECT_EQ(checkConfigurationText(line, diskFiles()).report.kind, QLatin1String(reports::kRefusedVariableName));
    }
}

// Her "dns server N address" words as Debian's openvpn reads them: it gives its up command (the
// DNS command) the address it read, in its own form. The check takes exactly the words whose
// address openvpn keeps as she wrote it (the same address, its port kept), and refuses those it
// reads as another address or refuses itself.
TEST(UserConfigurationOracle, DnsServerAddressesAreTakenOnlyWhereOpenvpnKeepsThem)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"dns-oracle"};
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(std::system(("openvpn --genkey secret '" + (dir.path / "s.key").string() + "' >/dev/null 2>&1").c_str()), 0);
    const struct {
        const char* word;
        const char* address; // what openvpn gives the DNS command, empty where it refuses the line
        const char* port;
        bool standard;
    } rows[] = {
        {"10.9.0.1", "10.9.0.1", "", true},
        {"10.9.0.1:853", "10.9.0.1", "853", true},
        {"fd00::1", "fd00::1", "", true},
        {"FD00:0:0::1", "fd00::1", "", true},
        {"[fd00::1]:5353", "fd00::1", "5353", true},
        {"::ffff:10.9.0.1", "::ffff:10.9.0.1", "", true},
        {"010.9.0.1", "8.9.0.1", "", false},
        {"010.9.0.1:53", "8.9.0.1", "53", false},
        {"0x0a090001", "10.9.0.1", "", false},
        {"10.1:853", "10.0.0.1", "853", false},
        {"167772161", "10.0.0.1", "", false},
        {"fe80::1%lo", "fe80::1", "", false},
        {"[fd00::1%1]:53", "fd00::1", "53", false},
        {"[fd00::1]", "", "", false},
        {"dns.example", "", "", false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const QByteArray line = QByteArray("dns server 1 address ") + row.word + "\n";
        std::string out;
        const std::map<std::string, std::string> vars = upVariables(dir.path / std::to_string(++n), line, &out);
        const auto value = [&](const char* name) { return vars.count(name) ? vars.at(name) : std::string(); };
        EXPECT_EQ(value("dns_server_1_address_1"), row.address) << out;
        EXPECT_EQ(value("dns_server_1_port_1"), row.port) << out;
        const ConfigCheck c = checkConfigurationText("client\nremote 127.0.0.1\n" + line, diskFiles());
        EXPECT_EQ(c.error.isEmpty(), row.standard) << c.error.toStdString();
        if (!row.standard) {
            EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedAddress));
        }
    }
}

// Her "dns" lines as Debian's openvpn 2.6.14 reads them: each text is one openvpn takes (it runs
// its up command) or stops on (an options error, or a server without an address as it starts),
// and the check, and the import's list of refusals, say the same, on the line openvpn stopped
// at: ports 0 to 65 536 and none, priorities -129 to 128 in strtol's forms, eight and nine
// addresses (on one line, or on two of one server), and every word of the option.
TEST(UserConfigurationOracle, DnsLinesAreRefusedWhereOpenvpnStopsOnThem)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"dns-lines-oracle"};
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(std::system(("openvpn --genkey secret '" + (dir.path / "s.key").string() + "' >/dev/null 2>&1").c_str()), 0);
    const QByteArray eight = "10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4 10.9.0.5 10.9.0.6 10.9.0.7 fd00::8";
    const struct {
        QByteArray text;
        int line;         // the line of it openvpn stops on, 0 where it takes the text
        const char* kind; // the check's refusal
    } rows[] = {
        {"dns server 1 address 10.9.0.1:0\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address 10.9.0.1:1\n", 0, ""},
        {"dns server 1 address 10.9.0.1:65535\n", 0, ""},
        {"dns server 1 address 10.9.0.1:65536\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address 10.9.0.1:\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address 10.9.0.1:-1\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address 10.9.0.1:+53 '10.9.0.2: 053'\n", 0, ""},
        {"dns server 1 address 10.9.0.1:53x\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address [fd00::1]:0\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address [fd00::1]:65535\n", 0, ""},
        {"dns server 1 address [fd00::1]:65536\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address [fd00::1]:\n", 1, reports::kRefusedDnsPort},
        {"dns server 1 address []:53\n", 1, reports::kRefusedAddress},
        {"dns server 1 address :53\n", 1, reports::kRefusedAddress},
        {"dns server -129 address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server -128 address 10.9.0.1\n", 0, ""},
        {"dns server 127 address 10.9.0.1\n", 0, ""},
        {"dns server 128 address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server 99999999999999999999 address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server '' address 10.9.0.1\n", 0, ""},
        {"dns server +5 address 10.9.0.1\ndns server ' -5' address 10.9.0.2\n", 0, ""},
        {"dns server 5x address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server 0x10 address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server - address 10.9.0.1\n", 1, reports::kRefusedDnsPriority},
        {"dns server 1 address " + eight + "\n", 0, ""},
        {"dns server 1 address " + eight + " 10.9.0.9\n", 1, reports::kRefusedDnsAddresses},
        {"dns server 1 address 10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4\n"
         "dns server 1 address 10.9.0.5 10.9.0.6 10.9.0.7 10.9.0.8 10.9.0.9\n",
         2, reports::kRefusedDnsAddresses},
        {"dns server 1 address 10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4 10.9.0.5\n"
         "dns server 2 address 10.9.0.6 10.9.0.7 10.9.0.8 10.9.0.9\n",
         0, ""},
        {"dns server 1 address 10.9.0.1\ndns server 1 port 53\n", 2, reports::kRefusedValue},
        {"dns server 1 address 10.9.0.1\ndns server 1 resolve-domains a.example b.example\n"
         "dns server 1 dnssec optional\ndns server 1 transport DoT\ndns server 1 sni dns.example\n"
         "dns search-domains a.example b.example\n",
         0, ""},
        {"dns server 1 address 10.9.0.1\ndns server 1 dnssec yes\ndns server 1 transport DoH\n", 0, ""},
        {"dns server 1 address 10.9.0.1\ndns server 1 dnssec maybe\n", 2, reports::kRefusedValue},
        {"dns server 1 address 10.9.0.1\ndns server 1 dnssec yes no\n", 2, reports::kRefusedArguments},
        {"dns server 1 address 10.9.0.1\ndns server 1 transport dot\n", 2, reports::kRefusedValue},
        {"dns server 1 address 10.9.0.1\ndns server 1 sni a b\n", 2, reports::kRefusedArguments},
        {"dns search-domain a.example\n", 1, reports::kRefusedValue},
        {"dns search-domains\n", 1, reports::kRefusedArguments},
        {"dns server 1 address\n", 1, reports::kRefusedArguments},
        {"dns server 1\n", 1, reports::kRefusedArguments},
        {"dns\n", 1, reports::kRefusedArguments},
        {"dns servers 1 address 10.9.0.1\n", 1, reports::kRefusedValue},
        {"setenv opt dns server 1 port 53\n", 1, reports::kRefusedValue},
        {"setenv FORWARD_COMPATIBLE 1\ndns server 128 address 10.9.0.1\n", 2, reports::kRefusedDnsPriority},
        {"verb 3\ndns server 1 dnssec yes\n", 2, reports::kRefusedDnsNoAddress},
        {"dns server 1 address 10.9.0.1\ndns server 2 sni dns.example\ndns server 2 transport DoT\n", 2,
         reports::kRefusedDnsNoAddress},
        {"dns server 2 sni dns.example\ndns server 2 address 10.9.0.1\n", 0, ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        std::string out;
        const bool takes = upVariables(dir.path / ("t" + std::to_string(++n)), row.text, &out).count("script_type") != 0;
        EXPECT_EQ(takes, row.line == 0) << out;
        const QByteArray head = "client\nremote 127.0.0.1\n";
        const ConfigCheck c = checkConfigurationText(head + row.text, diskFiles());
        const std::vector<reports::Report> imported = configurationRefusals(head + row.text, diskFiles());
        EXPECT_EQ(c.error.isEmpty(), takes) << c.error.toStdString();
        EXPECT_EQ(imported.empty(), takes);
        if (row.line == 0)
            continue;
        EXPECT_EQ(c.report.kind, QLatin1String(row.kind)) << c.error.toStdString();
        EXPECT_EQ(c.report.line, 2 + row.line);
        // One refusal a line, and nothing more of the server that line made.
        ASSERT_EQ(imported.size(), 1u) << (imported.empty() ? std::string() : imported.back().kind.toStdString());
        EXPECT_EQ(imported[0].kind, c.report.kind);
        EXPECT_EQ(imported[0].args, c.report.args);
        EXPECT_EQ(imported[0].line, c.report.line);
    }
}

namespace {

// The values openvpn 2.6's option reading stops on, and some it takes beside them, for the
// options a client profile holds (options.c's add_option, options_postprocess, the MTU of
// do_init_frame, the data channel's ciphers): each option's words as openvpn lists or bounds
// them, at and around their bounds, and forms atoi reads its own way.
struct ValueLines {
    const char* option;
    std::vector<const char*> values; // what follows the option's name on its line
};

const ValueLines kValueLines[] = {
    {"tun-mtu", {"1500", "100", "99", "10", "0", "-5", "abc", "1400 1500", "' 99'", "+100"}},
    {"tun-mtu-extra", {"32", "0", "100000", "x"}},
    {"link-mtu", {"1500", "0", "x", "2000", "24", "25", "99", "124", "125", "133", "134", "152", "153", "169", "170"}},
    {"udp-mtu", {"1500", "10", "124", "125"}},
    {"tun-mtu-max", {"1600", "68", "67", "65536", "65537", "x"}},
    {"fragment", {"1300", "68", "67", "0", "x", "1300 mtu", "1300 MTU", "1300 x"}},
    {"mssfix", {"", "1400", "0", "x", "1400 mtu", "1400 fixed", "1400 x"}},
    {"mtu-disc", {"yes", "maybe", "no", "YES", "x"}},
    {"mtu-test", {""}},
    {"proto", {"udp", "tcp", "tcp-client", "udp6", "tcp4"}},
    {"socket-flags", {"TCP_NODELAY", "x", "TCP_NODELAY x"}},
    {"shaper", {"100", "99", "100000000", "100000001", "x"}},
    {"status-version", {"1", "3", "0", "4", "x"}},
    {"remap-usr1", {"SIGHUP", "SIGTERM", "SIGUSR2", "sighup"}},
    {"bcast-buffers", {"1", "0", "-1", "x"}},
    {"tcp-queue-limit", {"64", "1", "0", "x"}},
    {"mode", {"p2p", "P2P", "x"}},
    {"ifconfig", {"10.8.0.2 10.8.0.1", "10.8.0.2 255.255.255.0", "10.8.0 10.8.0.1", "10.8.0.2 vpn.example",
                  "1000.8.0.2 10.8.0.1", "10.8.0.256 10.8.0.1"}},
    {"ifconfig-ipv6", {"fd00::2/64 fd00::1", "fd00::2/124 fd00::1", "fd00::2/63 fd00::1", "fd00::2/125 fd00::1",
                       "fd00::2 fd00::1", "fd00::2/64 x", "x/64 fd00::1"}},
    {"route-gateway", {"10.8.0.1", "dhcp", "vpn_gateway", "gw.example", "10.8.0"}},
    {"route-ipv6-gateway", {"fd00::1", "x", "10.8.0.1"}},
    {"pull-filter", {"accept x", "ignore x", "reject x", "drop x", "Accept x"}},
    {"redirect-gateway", {"def1", "def1 bypass-dhcp", "local autolocal block-local", "ipv6 !ipv4", "x", "def1 DEF1"}},
    {"redirect-private", {"def1", "x"}},
    {"compat-mode", {"2.4.0", "2.4", "x", "-1.2.3", "2.4.0x", "' 2.5.1'"}},
    {"allow-compression", {"yes", "no", "asym", "x", "No"}},
    {"comp-lzo", {"", "yes", "no", "adaptive", "x"}},
    {"compress", {"", "lz4", "lz4-v2", "stub", "stub-v2", "migrate", "lzo", "x"}},
    {"key-derivation", {"tls-ekm", "x"}},
    {"protocol-flags", {"cc-exit", "cc-exit tls-ekm dyn-tls-crypt", "x"}},
    {"replay-window", {"64", "0", "65536", "65537", "-1", "64 15", "64 600", "64 601", "64 -1", "x"}},
    {"no-replay", {""}},
    {"cipher", {"AES-256-CBC"}},
    {"tls-version-min", {"1.2", "1.3", "1.0", "1.4", "x", "1.4 or-highest", "1.2 or-highest", "1.2 x"}},
    {"tls-version-max", {"1.2", "1.3", "1.4", "x"}},
    {"verify-x509-name", {"vpn subject", "vpn name", "vpn name-prefix", "vpn x"}},
    {"ns-cert-type", {"server", "client", "x"}},
    {"remote-cert-tls", {"server", "client", "Server"}},
    {"key-direction", {"0", "1", "2", "bidirectional", "' 0'", "00"}},
    {"keying-material-exporter", {"EXPORTER-x 16", "EXPORTER-x 15", "EXPORTER-x 4095", "EXPORTER-x 4096",
                                  "EXPORTERx 20", "X-x 20", "EXPORTER-OpenVPN-datakeys 20"}},
    {"http-proxy-option", {"VERSION 1.1", "AGENT x", "CUSTOM-HEADER a b", "EXT1 a", "FOO x", "VERSION"}},
    {"http-proxy", {"127.0.0.1 no-such-port"}},
    {"keepalive", {"10 60", "10 20", "10 19", "0 10", "10 0", "-1 10", "x 10"}},
    {"ping", {"10", "0", "x"}},
    {"ping-restart", {"60", "0"}},
    {"ping-exit", {"60"}},
    {"verb", {"3", "-1", "x", "11", "12", "99"}},
    {"reneg-sec", {"3600", "0", "-1", "x", "3600 1800"}},
    {"reneg-bytes", {"1000", "-1"}},
    {"reneg-pkts", {"1000", "x"}},
    {"hand-window", {"60", "0", "-1"}},
    {"tran-window", {"3600", "x"}},
    {"tls-timeout", {"2", "0", "1", "65536", "65537"}},
    {"connect-retry", {"5", "0", "5 300", "100000"}},
    {"connect-retry-max", {"3", "-1"}},
    {"connect-timeout", {"10", "x"}},
    {"server-poll-timeout", {"10", "0"}},
    {"sndbuf", {"0", "393216", "-1"}},
    {"rcvbuf", {"393216", "x"}},
    {"txqueuelen", {"1000", "-1"}},
    {"inactive", {"3600", "3600 1000", "-1"}},
    {"session-timeout", {"3600", "x"}},
    {"route-metric", {"10", "-1"}},
    {"route-delay", {"", "2", "2 10", "x"}},
    {"explicit-exit-notify", {"", "2", "-1"}},
    {"peer-id", {"1", "x"}},
    {"remote", {"127.0.0.2 1194", "127.0.0.2 1194 udp", "127.0.0.2 1194 tcp-client", "127.0.0.2 0", "127.0.0.2 70000",
                "127.0.0.2 x udp4"}},
    {"port", {"1194", "0", "x"}},
    {"cipher", {"AES-256-GCM", "aes-128-cbc", "CHACHA20-POLY1305", "none", "BF-CBC", "FOO", "AES-128-CTR",
                "DES-EDE3-CFB", "AES-128-XTS", "AES-128-OCB", "id-aes128-GCM"}},
    {"data-ciphers", {"AES-256-GCM:AES-128-GCM", "aes-256-gcm", "FOO", "?FOO:AES-256-GCM", "AES-128-CTR", "BF-CBC",
                      "none", "AES-256-GCM::CHACHA20-POLY1305", "?FOO",
                      "AES-256-GCM:AES-128-GCM:AES-192-GCM:AES-256-CBC:AES-128-CBC:AES-192-CBC:CHACHA20-POLY1305:"
                      "AES-256-CFB:AES-128-CFB:AES-192-CFB"}},
    {"data-ciphers-fallback", {"AES-256-CBC", "BF-CBC", "FOO", "AES-256-GCM"}},
    {"auth", {"SHA256", "none", "FOO", "MD5", "SHA3-512", "SHAKE256", "RIPEMD160"}},
    {"providers", {"legacy default"}},
    {"dns", {"server 1 address 10.9.0.1", "server 1 address 10.9.0.1:0", "server 200 address 10.9.0.1",
             "search-domains a.example", "server 1 dnssec x"}},
    {"lladdr", {"00:11:22:33:44:55", "x"}},
    {"auth-retry", {"none", "nointeract", "interact", "x"}},
    {"tls-cert-profile", {"legacy", "preferred", "suiteb", "insecure", "x"}},
    {"x509-track", {"CN", "+emailAddress", "SHA256", "x"}},
    {"peer-fingerprint", {"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff",
                          "00:11", "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00",
                          "0g:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"}},
    {"verify-hash", {"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33", "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33 SHA256",
                     "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33 MD5"}},
    {"tls-cipher", {"DEFAULT", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", "FOO",
                    "FOO:DEFAULT"}},
    {"tls-ciphersuites", {"TLS_AES_256_GCM_SHA384", "TLS-AES-128-GCM-SHA256", "FOO", "FOO:TLS_AES_256_GCM_SHA384"}},
    {"tls-groups", {"X25519:P-256", "secp384r1", "FOO", "X25519:FOO"}},
    {"ecdh-curve", {"secp384r1", "FOO"}},
    {"remote-cert-ku", {"a0", "zz"}},
    {"topology", {"subnet", "net30", "p2p", "x"}},
    // get_addr_generic: an optional "/bits" as strtoul reads it, then a numeric IPv4 address
    // as getaddrinfo reads one (inet_aton's shorter, hex and octal forms among them).
    {"client-nat", {"snat 10.1.0.0 255.255.0.0 10.2.0.0", "dnat 10.1.0.1 255.255.255.255 10.2.0.1",
                    "x 10.1.0.0 255.255.0.0 10.2.0.0", "SNAT 10.1.0.0 255.255.0.0 10.2.0.0",
                    "snat 10.1 255.255.0.0 10.2.0.0", "snat 10 0 0", "snat 0x0a.1.0.0 255.255.0.0 010.2.0.0",
                    "snat 4294967295 0 0", "snat 4294967296 0 0", "snat 1.2.3.4.5 0 0", "snat 10.1.0.256 0 0",
                    "snat x 255.255.0.0 10.2.0.0", "snat 10.1.0.0 255.255.0.256 10.2.0.0",
                    "dnat 10.1.0.1 255.255.255.255 vpn.example", "snat ::1 0 0", "snat 10.1.0.0/16 255.255.0.0 10.2.0.0",
                    "snat 10.1.0.0/32 0 0", "snat 10.1.0.0/33 0 0", "snat 10.1.0.0/ 0 0", "snat 10.1.0.0/-1 0 0",
                    "snat 10.1.0.0/+8 0 0", "snat '10.1.0.0/ 8' 0 0", "snat 10.1.0.0/8x 0 0", "snat 10.1.0.0 0/8 10.2.0.0/99",
                    "snat '' 0 0", "snat ' 10.1.0.0' 0 0", "snat '10.1.0.0 ' 0 0", "snat 10.1.0.0 0 localhost",
                    "snat 10.1.0.0 0 10.2.0.0/x"}},
    // Her own routes: openvpn reads their words as it adds them, once connected, and passes
    // over one it cannot.
    {"route", {"10.1.0.0 255.255.0.0", "10.1.0.0 255.255.0.0 vpn_gateway 5", "x.example", "10.1.0.0 300.0.0.0",
               "10.1.0.0 255.255.0.0 x x", "10.1.0.0/16", "net_gateway"}},
    {"route-ipv6", {"fd01::/64", "fd01::/64 fd00::1 5", "x", "fd01::/64 x", "fd01::/129"}},
    {"route-gateway", {"'10.8.0.1 '", "remote_host", "net_gateway", "' 10.8.0.1'", "10.8.0.1/24", "10.8.0.01"}},
    // Keys, their directions and credentials, as files of hers.
    {"tls-auth", {"../s.key", "../s.key 0", "../s.key 1", "../s.key 2", "../s.key ''", "../s.key bidirectional"}},
    {"tls-crypt", {"../s.key", "../s.key 1", "../s.key x"}},
    {"tls-crypt-v2", {"../v2.key", "../v2.key force-cookie", "../v2.key allow-noncookie", "../v2.key x"}},
    {"secret", {"../s.key", "../s.key 1", "../s.key 2"}},
    // (A file of a user name alone, or stdin: openvpn asks for the rest before it goes on. An
    // empty file, or one whose first line is empty, it stops on.)
    {"auth-user-pass", {"../up.txt", "../user.txt", "stdin", "../empty.txt", "../noname.txt"}},
    {"proto-force", {"udp", "tcp", "x"}},
    {"dev-type", {"tap"}},
};

// What a <connection> block openvpn does not try holds: it reads its remote, ports and proxies
// as it reads the block, and judges the entry they make with every other, but resolves them
// only as it tries it.
const ValueLines kEntryLines[] = {
    {"remote", {"127.0.0.2", "127.0.0.2 1194", "127.0.0.2 0", "127.0.0.2 70000", "127.0.0.2 x", "127.0.0.2 -1 tcp",
                "127.0.0.2 1194 udp6", "127.0.0.2 1194 tcp4-client", "127.0.0.2 1194 x",
                "127.0.0.2 1194 UDP", "'' 1194"}},
    {"port", {"1194", "0", "x", "70000", "-1", "''"}},
    {"rport", {"1194", "0", "x", "70000", "''"}},
    {"socks-proxy", {"127.0.0.1", "127.0.0.1 1080", "127.0.0.1 0", "127.0.0.1 x", "127.0.0.1 70000",
                     "127.0.0.1 1080 stdin", "proxy.example ''"}},
    {"http-proxy", {"127.0.0.1", "127.0.0.1 8080", "127.0.0.1 0", "127.0.0.1 x", "127.0.0.1 8080 auto",
                    "127.0.0.1 8080 auto-nct", "127.0.0.1 8080 stdin", "127.0.0.1 8080 stdin basic",
                    "127.0.0.1 8080 stdin ntlm2", "127.0.0.1 8080 stdin digest", "127.0.0.1 8080 stdin x",
                    "127.0.0.1 8080 auto x"}},
    {"proto", {"tcp-client", "udp"}},
};

// A token's options, beside the certificate and key files they stand for. openvpn takes the
// system's PKCS#11 proxy for one named without its module. (A container is her agent's, which
// openvpn never reads.)
const ValueLines kTokenLines[] = {
    {"pkcs11-providers", {"/usr/lib/softhsm/libsofthsm2.so"}},
    {"pkcs11-id", {"x"}},
    {"pkcs11-id-management", {""}},
    {"pkcs11-pin-cache", {"10", "-1", "x"}},
    {"pkcs11-private-mode", {"0", "zz"}},
    {"pkcs11-cert-private", {"1", "x"}},
    {"pkcs11-protected-authentication", {"0"}},
    {"cert", {"../c.pem"}},
    {"key", {"../k.pem"}},
};

std::vector<QByteArray> linesOf(const ValueLines* from, size_t n)
{
    std::vector<QByteArray> lines;
    for (const ValueLines& v : std::span(from, n))
        for (const char* value : v.values)
            lines.push_back(QByteArray(v.option) + (*value ? " " : "") + value + "\n");
    return lines;
}

} // namespace

// Her options' values as Debian's openvpn 2.6.14 reads them: a few thousand texts of one to
// three lines of the tables above after a client's own, each run by openvpn itself up to its
// first connection attempt (a remote whose port no service has, which it stops on as it
// resolves it, after every check of her options); a block's remote, ports and proxies in a
// second block, which openvpn judges and never tries; every two of her key lines, at the top and
// one in a block; a token's lines together, where openvpn stops at the token itself, or at its
// question for an identity or a password the service answers. The check refuses exactly the
// texts openvpn stops on before it, and the import's list of refusals says the same.
TEST(UserConfigurationOracle, ValuesAreRefusedWhereOpenvpnStopsOnThem)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"values-oracle"};
    ASSERT_FALSE(dir.path.empty());
    const std::string at = "cd '" + dir.path.string() + "' && ";
    ASSERT_EQ(std::system((at + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout k.pem"
                                " -out c.pem -subj /CN=t -days 2 >/dev/null 2>&1 && openvpn --genkey secret s.key && openvpn"
                                " --genkey tls-crypt-v2-server v2s.key && openvpn --tls-crypt-v2 v2s.key --genkey"
                                " tls-crypt-v2-client v2.key && printf 'user\\npass\\n' >up.txt && printf 'user\\n' >user.txt && : >empty.txt &&"
                                " printf '\\npass\\n' >noname.txt")
                              .c_str()),
              0);
    const QByteArray tokenHead = "client\ndev null\nnobind\nremote 127.0.0.1 no-such-port\nca ../c.pem\n";
    const QByteArray head = tokenHead + "cert ../c.pem\nkey ../k.pem\n";
    constexpr int kHeadLines = 7, kTokenHeadLines = 5;
    ConfigFiles files = diskFiles();
    files.read = [&](const QByteArray& name, QString* why) -> std::optional<QByteArray> {
        const fs::path file = dir.path / fs::path(name.toStdString()).filename();
        if (!name.startsWith("../") || !fs::exists(file)) {
            *why = QStringLiteral("no such file");
            return std::nullopt;
        }
        return QByteArray::fromStdString(readAll(file));
    };
    files.resolveModule = systemModule;
    files.judgeBytes = [](const QByteArray&) { return true; };

    std::mt19937 random(114);
    const auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    const std::vector<QByteArray> lines = linesOf(kValueLines, std::size(kValueLines));
    const std::vector<QByteArray> entryLines = linesOf(kEntryLines, std::size(kEntryLines));
    const std::vector<QByteArray> tokenLines = linesOf(kTokenLines, std::size(kTokenLines));
    const QByteArray firstBlock = "<connection>\nremote 127.0.0.1 no-such-port\n";
    // The lines a connection block may hold, as openvpn's table has them; those of the
    // second block's table stand there alone.
    const auto inBlock = [&](const QByteArray& line) {
        const std::string name = line.left(line.indexOf(' ')).trimmed().toStdString();
        const auto facts = ovpnsyntax::openvpnOption(name);
        return facts && facts->inConnection &&
               std::none_of(std::begin(kEntryLines), std::end(kEntryLines), [&](const ValueLines& v) { return name == v.option; });
    };
    struct Case {
        QByteArray text; // after the head
        bool token = false;
    };
    // Every line alone first, then mixes of two and three.
    std::vector<Case> cases;
    for (const QByteArray& line : lines)
        cases.push_back({line});
    for (const QByteArray& line : entryLines)
        cases.push_back({firstBlock + "</connection>\n<connection>\nremote 127.0.0.2 1194\n" + line + "</connection>\n"});
    // Her key lines two by two: both at the top, and the second in her only block (which
    // openvpn starts from the lines before it).
    std::vector<QByteArray> keyLines;
    for (const QByteArray& line : lines)
        for (const char* name : {"tls-auth ", "tls-crypt ", "tls-crypt-v2 ", "secret ", "key-direction "})
            if (line.startsWith(name))
                keyLines.push_back(line);
    for (const QByteArray& a : keyLines)
        for (const QByteArray& b : keyLines) {
            cases.push_back({a + b});
            if (inBlock(b))
                cases.push_back({a + firstBlock + b + "</connection>\n"});
        }
    // A token's lines two by two, then three to five of them; with a token named at least
    // (else openvpn asks for a way to authenticate, which the service tells as its own).
    const auto token = [&](QByteArray text) {
        if (!text.contains("pkcs11-id") && !text.contains("pkcs11-providers"))
            text += "pkcs11-id x\n";
        cases.push_back({text, true});
    };
    for (const QByteArray& a : tokenLines)
        for (const QByteArray& b : tokenLines)
            token(a + b);
    for (int n = 0; n < 200; ++n) {
        QByteArray t;
        for (size_t k = 3 + pick(3); k > 0; --k)
            t += tokenLines[pick(tokenLines.size())];
        token(t);
    }
    // Her lines by option, for a later line of one that undoes an earlier.
    std::map<QByteArray, std::vector<QByteArray>> byOption;
    for (const QByteArray& line : lines)
        byOption[line.left(line.indexOf(line.contains(' ') ? ' ' : '\n'))].push_back(line);
    const size_t mixesFrom = cases.size();
    while (cases.size() < mixesFrom + 3000) {
        // Now and then the lines a connection block may hold in one, which openvpn starts from
        // the lines before it, and a second block of a remote and a proxy it does not try.
        // (A second block not beside an MTU, which openvpn judges of an entry only as it tries it.)
        QByteArray t, block, second;
        if (pick(5) == 0)
            for (size_t n = 1 + pick(3); n > 0; --n)
                second += entryLines[pick(entryLines.size())];
        for (size_t n = 2 + pick(2); n > 0; --n) {
            const QByteArray& line = lines[pick(lines.size())];
            // (Nor what openvpn asks her for before it judges the rest.)
            if ((!second.isEmpty() && line.contains("-mtu ")) || line.contains("user.txt") || line.contains("stdin"))
                continue;
            const bool inFirst = pick(4) == 0 && inBlock(line);
            (inFirst ? block : t) += line;
            // A block's line now and then in the second entry too, which openvpn judges alike.
            if (inFirst && !second.isEmpty() && pick(2) == 0)
                second += line;
        }
        // Now and then one option twice, its later line undoing the earlier (openvpn judges
        // what the last leaves), at the top or in her block.
        if (pick(3) == 0) {
            const QByteArray& a = lines[pick(lines.size())];
            const std::vector<QByteArray>& same = byOption[a.left(a.indexOf(a.contains(' ') ? ' ' : '\n'))];
            const QByteArray& b = same[pick(same.size())];
            const QByteArray both = pick(2) ? a + b : b + a;
            if (!(!second.isEmpty() && both.contains("-mtu ")) && !both.contains("user.txt") && !both.contains("stdin"))
                (pick(3) == 0 && inBlock(a) ? block : t) += both;
        }
        if (!block.isEmpty() || !second.isEmpty())
            t += firstBlock + block + "</connection>\n";
        if (!second.isEmpty())
            t += "<connection>\nremote 127.0.0.2 1194\n" + second + "</connection>\n";
        cases.push_back({t});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path d = dir.path / std::to_string(i);
        fs::create_directories(d);
        const QByteArray text = (cases[i].token ? tokenHead : head) + cases[i].text;
        std::ofstream(d / "t.conf", std::ios::binary).write(text.constData(), text.size());
    }
    // --resolv-retry 0: openvpn stops at the remote it cannot resolve, not tries again. Its
    // token, SoftHSM2's or the proxy's, lists the test's own empty token folder: the system's
    // holds other tests' and users' tokens, which root would open and write in.
    const fs::path softhsmConf = testfiles::privateSoftHsmConf(dir.path);
    ASSERT_FALSE(softhsmConf.empty());
    const std::string command = at + "export SOFTHSM2_CONF='" + softhsmConf.string() +
                                "' && ls -d [0-9]* | xargs -P 8 -n 1 sh -c 'cd $0 && timeout 20 openvpn --config t.conf"
                                " --verb 1 --resolv-retry 0 >out.txt 2>&1 </dev/null; true'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    int taken = 0, refused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QByteArray text = (c.token ? tokenHead : head) + c.text;
        SCOPED_TRACE(c.text.toStdString());
        const std::string out = readAll(dir.path / std::to_string(i) / "out.txt");
        // A token openvpn opens, and what she has not given it asks for on the console (an
        // identity, a password), once it has judged her options.
        const bool asks = out.find("can't ask for 'Enter ") != std::string::npos;
        const bool takes = out.find("RESOLVE: Cannot resolve host address: 127.0.0.1:no-such-port") != std::string::npos ||
                           asks || (c.token && out.find("private key password verification failed") != std::string::npos);
        const ConfigCheck check = checkConfigurationText(text, files);
        EXPECT_EQ(check.error.isEmpty(), takes) << check.error.toStdString() << "\n" << out;
        EXPECT_EQ(configurationRefusals(text, files).empty(), takes);
        if (!check.error.isEmpty()) {
            EXPECT_GT(check.report.line, c.token ? kTokenHeadLines : kHeadLines) << check.error.toStdString();
            ++refused;
        } else {
            ++taken;
        }
    }
    RecordProperty("taken", taken);
    RecordProperty("refused", refused);
}

// What openvpn judges of her final values, as Debian's openvpn 2.6.14 judges them: a later
// line that undoes an earlier one, each connection entry's own options (a block starts from
// the top's, and shares the top's proxy settings where the top made them first), the forms
// strtoul reads, fingerprints inline, TLS names, her tunnel's addresses, the largest tunnel
// openvpn's buffers hold, compat-mode, proto-force and opt-verify. The check refuses exactly
// the rows openvpn stops on, on the line she would change, and the import lists that one.
TEST(UserConfigurationOracle, FinalValuesAreJudgedAsOpenvpnJudgesThem)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"final-values-oracle"};
    ASSERT_FALSE(dir.path.empty());
    const std::string at = "cd '" + dir.path.string() + "' && ";
    ASSERT_EQ(std::system((at + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout k.pem"
                                " -out c.pem -subj /CN=t -days 2 >/dev/null 2>&1")
                              .c_str()),
              0);
    const QByteArray head = "client\ndev null\nnobind\nremote 127.0.0.1 no-such-port\nca ../c.pem\ncert ../c.pem\nkey ../k.pem\n";
    constexpr int kHeadLines = 7;
    const QByteArray fp32 = "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
    const QByteArray fp20 = "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33";
    const QByteArray first = "<connection>\nremote 127.0.0.1 no-such-port\n</connection>\n"; // the entry openvpn tries
    const auto headers = [](int n, const char* name) {
        QByteArray h;
        for (int i = 0; i < n; ++i)
            h += "http-proxy-option CUSTOM-HEADER " + QByteArray(name) + QByteArray::number(i) + " v\n";
        return h;
    };
    const QByteArray proxy = "http-proxy 127.0.0.1 8080\nproto tcp-client\n";
    const char* const none = "";
    const struct {
        QByteArray text;
        int line;         // of the text, where openvpn stops; 0: it takes the text
        const char* kind; // the check's refusal
    } rows[] = {
        // Lines that undo earlier ones: openvpn judges what the last leaves.
        {"keepalive 10 60\nkeepalive 0 0\n", 0, none},
        {"keepalive 10 15\nkeepalive 10 60\n", 0, none},
        {"keepalive 10 60\nkeepalive 10 15\n", 2, reports::kRefusedKeepalive},
        {"keepalive 10 60\nping 10\nping 0\n", 0, none},
        {"keepalive 10 60\nping-restart 60\nping-restart 0\n", 0, none},
        {"keepalive 10 60\nping 10\n", 2, reports::kRefusedTogether},
        {"ping-exit 30\nkeepalive 10 60\n", 2, reports::kRefusedTogether},
        {"replay-window 128\nreplay-window 64 15\nno-replay\n", 0, none},
        {"replay-window 128\nreplay-window 64\nno-replay\n", 0, none},
        {"replay-window 64 20\nreplay-window 64\nno-replay\n", 3, reports::kRefusedTogether},
        {"no-replay\nreplay-window 32\n", 2, reports::kRefusedTogether},
        {"comp-lzo yes\ncomp-lzo no\nallow-compression no\n", 0, none},
        {"compress lz4\ncompress stub\nallow-compression no\n", 0, none},
        {"compress migrate\nallow-compression no\n", 0, none},
        {"compress\nallow-compression no\n", 0, none},
        {"comp-lzo\nallow-compression no\n", 2, reports::kRefusedTogether},
        {"comp-lzo yes\nallow-compression no\ncomp-lzo no\n", 2, reports::kRefusedTogether},
        {"allow-compression no\ncomp-lzo yes\n", 2, reports::kRefusedTogether},
        {"allow-compression no\ncomp-lzo yes\ncomp-lzo no\n", 0, none},
        {"allow-compression no\ncompress migrate\ncomp-lzo yes\n", 0, none},
        {"allow-compression no\ncompress migrate\nallow-compression yes\n", 0, none},
        {"allow-compression no\nallow-compression yes\n", 2, reports::kRefusedValue},
        {"tun-mtu 900000\ntun-mtu 1500\n", 0, none},
        {"ifconfig 10.8.0.2 10.8.0.2\nifconfig 10.8.0.2 10.8.0.1\n", 0, none},
        {"compat-mode 2.3.9\ncompat-mode 2.4.0\n", 0, none},
        // Each entry's own: a block's line stands for the top's in it; ten headers in each of
        // openvpn's proxy settings, which a block shares with the top's made before it.
        {"tun-mtu 900000\n<connection>\nremote 127.0.0.1 no-such-port\ntun-mtu 1500\n</connection>\n", 0, none},
        {"<connection>\nremote 127.0.0.1 no-such-port\ntun-mtu 900000\n</connection>\n"
         "<connection>\nremote 127.0.0.2 1194\ntun-mtu 1500\n</connection>\n",
         3, reports::kRefusedValueRange},
        {first + "<connection>\nremote 127.0.0.2 1194\n" + proxy + headers(10, "a") + "</connection>\n" +
             "<connection>\nremote 127.0.0.2 1194\n" + proxy + headers(10, "b") + "</connection>\n",
         0, none},
        {proxy + headers(5, "t") + "<connection>\nremote 127.0.0.1 no-such-port\n" + headers(5, "a") +
             "</connection>\n<connection>\nremote 127.0.0.2 1194\n" + headers(1, "b") + "</connection>\n",
         18, reports::kRefusedValueRange},
        // A block's protocol is its last remote or proto line's.
        {"fragment 1300\n<connection>\nremote 127.0.0.1 no-such-port udp\nproto tcp-client\n</connection>\n", 1,
         reports::kRefusedTogether},
        {"fragment 1300\n<connection>\nproto tcp-client\nremote 127.0.0.1 no-such-port udp\n</connection>\n", 0, none},
        // Prefix forms as strtoul reads them.
        {"ifconfig-ipv6 fd00::2/0064 fd00::1\n", 0, none},
        {"ifconfig-ipv6 fd00::2/+64 fd00::1\n", 0, none},
        {"ifconfig-ipv6 'fd00::2/ 64' fd00::1\n", 0, none},
        {"ifconfig-ipv6 fd00::2/00000000124 fd00::1\n", 0, none},
        {"ifconfig-ipv6 fd00::2/0125 fd00::1\n", 1, reports::kRefusedValueRange},
        {"ifconfig-ipv6 fd00::2/ fd00::1\n", 1, reports::kRefusedValueRange},
        {"ifconfig-ipv6 fd00::2/-64 fd00::1\n", 1, reports::kRefusedValue},
        {"ifconfig-ipv6 fd00::2/64x fd00::1\n", 1, reports::kRefusedValue},
        // Fingerprints in a block, and on a line, read alike; a block without its algorithm is
        // SHA-256, a line without one SHA-1.
        {"<peer-fingerprint>\n# note\n  " + fp32 + "\n; x\n\n</peer-fingerprint>\n", 0, none},
        {"<peer-fingerprint>\n" + fp32 + "\n00:11\n</peer-fingerprint>\n", 1, reports::kRefusedValue},
        {"<verify-hash>\n \t" + fp32 + "\n</verify-hash>\n", 0, none},
        {"<verify-hash>\n" + fp20 + "\n</verify-hash>\n", 1, reports::kRefusedValue},
        {"verify-hash '  " + fp20 + "'\n", 0, none},
        {"verify-hash " + fp32 + "\n", 1, reports::kRefusedValue},
        {"verify-hash " + fp20 + "\n<peer-fingerprint>\n" + fp32 + "\n</peer-fingerprint>\n", 2, reports::kRefusedTogether},
        // TLS 1.2 names: openvpn translates the dashed IANA names alone.
        {"tls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384:FOO\n", 0, none},
        {"tls-cipher TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384\n", 1, reports::kRefusedValue},
        {"tls-cipher TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384:FOO\n", 1, reports::kRefusedValue},
        {"tls-cipher TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384:DEFAULT\n", 1, reports::kRefusedValue},
        // The security level her lines set, which her P-256 certificate's key (128 bits) meets
        // up to level 3.
        {"tls-cipher DEFAULT:@SECLEVEL=3\n", 0, none},
        {"tls-cipher DEFAULT:@SECLEVEL=5\n", 1, reports::kRefusedTogether},
        {"tls-cipher DEFAULT:@SECLEVEL=4\ntls-cert-profile preferred\n", 1, reports::kRefusedTogether},
        {"tls-cipher DEFAULT:@SECLEVEL=5\ntls-cipher DEFAULT\n", 0, none},
        {"tls-cert-profile suiteb\n", 0, none},
        // Her tunnel's two addresses, and her remotes' hosts.
        {"ifconfig 10.8.0.2 10.8.0.2\n", 1, reports::kRefusedValue},
        {"ifconfig 127.0.0.1 10.8.0.1\n", 1, reports::kRefusedTogether},
        {"ifconfig 10.8.0.1 127.0.0.1\n", 1, reports::kRefusedTogether},
        {"ifconfig 127.0.0.2 10.8.0.1\n", 0, none},
        {first + "<connection>\nremote 10.8.0.1 1194\n</connection>\nifconfig 10.8.0.1 10.8.0.2\n", 7,
         reports::kRefusedTogether},
        // The largest tunnel openvpn's buffers hold, its extra bytes (a TAP device's 32) with it.
        {"tun-mtu 856628\n", 0, none},
        {"tun-mtu 856629\n", 1, reports::kRefusedValueRange},
        {"tun-mtu 2147483647\n", 1, reports::kRefusedValueRange},
        {"tun-mtu 856600\ntun-mtu-extra 28\n", 0, none},
        {"tun-mtu 856600\ntun-mtu-extra 29\n", 2, reports::kRefusedValueRange},
        {"dev-type tap\ntun-mtu 856600\n", 2, reports::kRefusedValueRange},
        {"link-mtu 856600\n", 0, none},
        {"link-mtu 900000\n", 1, reports::kRefusedValueRange},
        {"link-mtu 2147483647\n", 1, reports::kRefusedValueRange},
        // Before 2.4, BF-CBC is her cipher, which OpenSSL 3 gives only with its legacy provider.
        {"compat-mode 2.3.9\n", 1, reports::kRefusedWithout},
        {"compat-mode 2.3.9\ndata-ciphers AES-256-GCM\n", 1, reports::kRefusedWithout},
        {"compat-mode 2.3.9\ncipher AES-256-CBC\n", 0, none},
        {"compat-mode 2.3.9\ndata-ciphers-fallback AES-256-CBC\n", 0, none},
        {"compat-mode 2.3.9\nproviders legacy default\n", 0, none},
        {"compat-mode 0.0.0\n", 0, none},
        // A client's entries are tcp-client ones.
        {"proto-force tcp\n", 1, reports::kRefusedValue},
        {"proto-force tcp4\n", 1, reports::kRefusedValue},
        {"proto-force tcp\nremote 127.0.0.1 no-such-port tcp\n", 1, reports::kRefusedValue},
        {"proto-force tcp-client\nremote 127.0.0.1 no-such-port tcp\n", 0, none},
        {"proto-force udp\n", 0, none},
        {"proto-force tcp\nproto-force udp\n", 0, none},
        {"proto-force udp\nproto-force tcp6\n", 2, reports::kRefusedValue},
        // A server's check of its clients' options.
        {"opt-verify\n", 1, reports::kRefusedForbidden},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const fs::path d = dir.path / std::to_string(i);
        fs::create_directories(d);
        const QByteArray text = head + rows[i].text;
        std::ofstream(d / "t.conf", std::ios::binary).write(text.constData(), text.size());
    }
    ASSERT_EQ(std::system((at + "ls -d [0-9]* | xargs -P 8 -n 1 sh -c 'cd $0 && timeout 20 openvpn --config t.conf"
                                " --verb 1 --resolv-retry 0 >out.txt 2>&1 </dev/null; true'")
                              .c_str()),
              0);
    ConfigFiles files = diskFiles();
    files.read = [&](const QByteArray& name, QString* why) -> std::optional<QByteArray> {
        const fs::path file = dir.path / fs::path(name.toStdString()).filename();
        if (!name.startsWith("../") || !fs::exists(file)) {
            *why = QStringLiteral("no such file");
            return std::nullopt;
        }
        return QByteArray::fromStdString(readAll(file));
    };
    files.judgeBytes = [](const QByteArray&) { return true; };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.text.toStdString());
        const std::string out = readAll(dir.path / std::to_string(i) / "out.txt");
        const bool takes = out.find("RESOLVE: Cannot resolve host address: 127.0.0.1:no-such-port") != std::string::npos;
        EXPECT_EQ(takes, row.line == 0) << out;
        const QByteArray text = head + row.text;
        const ConfigCheck c = checkConfigurationText(text, files);
        const std::vector<reports::Report> imported = configurationRefusals(text, files);
        EXPECT_EQ(c.error.isEmpty(), row.line == 0) << c.error.toStdString();
        if (row.line == 0) {
            EXPECT_TRUE(imported.empty()) << imported.front().kind.toStdString();
            continue;
        }
        EXPECT_EQ(c.report.kind, QLatin1String(row.kind)) << c.error.toStdString();
        EXPECT_EQ(c.report.line, kHeadLines + row.line) << c.error.toStdString();
        ASSERT_FALSE(imported.empty());
        EXPECT_EQ(imported[0].kind, c.report.kind);
        EXPECT_EQ(imported[0].line, c.report.line);
    }
}
