#pragma once
// The VPN program runs as root. A configuration of an ordinary user is judged option by option
// by what each does (openvpn_option_classes.inc: taken, taken with its files, left out, or
// refused for what it would do as root), at the argument counts of openvpn's parser, read with
// openvpn's own rules (quoting, comments, "--", inline blocks, connection blocks and what they
// may hold, its line length, 16 words); a line openvpn drops with a warning (behind "setenv
// opt", named by ignore-unknown-option, after "setenv FORWARD_COMPATIBLE 1": a name it does not
// know, or a count it does not take) is left out. Every file it names is read here on the
// user's behalf and put inline, and the file the VPN program reads is written anew from the
// checked options, never copied, with the user's bytes. Only root's own request for a
// configuration of root's, in a folder only root may write, is used as it stands.
#include <QByteArray>
#include <QDateTime>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>
#include <sys/types.h>

#include "as_user.h"
#include "ovpn_syntax.h"
#include "secret_wipe.h"
#include "service_reports.h"
#include "user_work.h"

struct ConfigCheck {
    QString error;   // non-empty: the configuration is refused, with the reason (English, for logs)
    reports::Report report; // the same refusal as a kind and its parameters, for the client
    bool trusted = false;
    QByteArray text; // for an untrusted configuration: the checked text to run instead
    // Files of hers openvpn reads itself that are larger than it reads inline: the checked text
    // names each by its name here, relative to the run's own folder, where they are written
    // anew (her bytes, as her reader child read them) before openvpn starts.
    struct Kept {
        QString name;
        QByteArray bytes;
    };
    std::vector<Kept> kept;
    // Who reads her key's password, decided from the text the VPN program runs (the checked
    // text, or root's own as it stands): her agent for the container it holds, never openvpn.
    ovpnsyntax::KeyReader keyReader = ovpnsyntax::KeyReader::Openvpn;
    // Her lines that hand openvpn a file to load, as she wrote them: the option, the file named
    // (empty for a block of her text) and its line (1-based), in the order of her lines. What
    // openvpn then cannot load is told by her file and line (reports::kFileNotLoaded).
    struct Named {
        QString option;
        QString file;
        int line = 0;
        int entry = -1; // the <connection> block it stands in (of `entries`); -1: her top lines
    };
    std::vector<Named> named;
    // Her <connection> blocks, the entries openvpn tries in their order, each by its remote as
    // openvpn names it when it tries it (">REMOTE:host,port,proto" with management-query-remote):
    // a block starts from the top lines before it, and the last of its remote, port, rport and
    // proto lines sets each part.
    struct Entry {
        QString host;
        QString port;
        bool tcp = false;
    };
    std::vector<Entry> entries;
    bool randomOrder = false; // remote-random: openvpn shuffles the entries first
    // Her name and password, as openvpn reads them from her auth-user-pass file or block, where
    // a static-challenge asks a response beside them: openvpn would ask that response on a
    // console, which it has none of. The checked text then asks for both through the service,
    // which answers with these and the response she gives.
    struct Login {
        QByteArray name, password;
        Login() = default;
        Login(QByteArray n, QByteArray p) : name(std::move(n)), password(std::move(p)) {}
        Login(const Login&) = default;
        Login& operator=(const Login&) = default;
        ~Login() { secret::wipe(password); }
    };
    std::optional<Login> staticLogin;
};

// `caller` is the user who named the configuration. Any file an ordinary user names is
// treated as that user's; root may also run a user's configuration, under the same checks.
ConfigCheck checkConfiguration(const QString& path, uid_t caller);
// The same as work on a user's queue: the configuration is read in one reader child and the
// files it names in one more, each once however often it names them, all within kUserReadTime
// of the job's beginning, and the waits for them hold no worker. `then` gets the result on a
// worker; what it returns is the job's result.
UserWork::Job checkConfigurationJob(const QString& path, uid_t caller,
                                    std::function<UserWork::Deliver(ConfigCheck)> then);

// The checked text begins with "mute" at this count: openvpn logs at most this many messages of
// one kind in a row, and folds the rest. A flood of rejected datagrams is one such run; the
// runs the client's reasons read are far shorter (a handshake's is about eight lines and one a
// certificate of the server's chain, "VERIFY OK: depth=0" last). A user's own "mute" is never
// taken: a smaller one folds the handshake's lines, a larger one lets a flood through.
inline constexpr int kMaxMute = 40;

// openvpn reads an inline block into a buffer it doubles from 2 KiB and may not make 1 MiB
// ("fatal buffer size error, size=1048576"): a body, and its string end, fit in 512 KiB. A
// connection block is read so too, whatever it holds.
inline constexpr size_t kInlineBuffer = 512 * 1024;

// How a user's configuration reaches files: reads one the configuration names, by the bytes
// it names it with, whatever their encoding (relative names are taken from the
// configuration's folder), and gives the file of a PKCS#11 module that may be loaded (empty
// when it may not).
struct ConfigFiles {
    std::function<std::optional<QByteArray>(const QByteArray& name, QString* why)> read;
    // Why the last read that failed failed, as a word the client words (UserFile::cause), with
    // the limit in MiB for the sizes; empty when not known (the English `why` is all there is).
    std::function<QStringList()> lastRefusal;
    // Set where `read` gives the bytes of her files (the service's reading, the client's
    // import): every inline block, and each file for which it is true (not one that stands in
    // unread), is then judged as openvpn loads it (file_content_check). Unset: only the text.
    std::function<bool(const QByteArray& name)> judgeBytes;
    // Set where the files are not read here (the client's import): the size of the file a
    // configuration names, nothing when it cannot be told. Each is then held to the limits of
    // size the service holds the files it reads to, each refusal on its line.
    std::function<std::optional<qint64>(const QByteArray& name)> size;
    std::function<QString(const QString& module)> resolveModule;
    // Whether the configuration may use the network device `name` (not another user's TAP
    // adapter); without it every device may be named.
    std::function<bool(const QString& name)> deviceAllowed;
    // The time her revocation lists are judged at; unset: the clock's.
    std::function<QDateTime()> now;
};

// Whether network device `name` is no tun/tap device of another user than `user`.
bool deviceOfUser(const QString& name, uid_t user);

// Checks the text of a user's configuration and writes the text the VPN program is given.
ConfigCheck checkConfigurationText(const QByteArray& text, const ConfigFiles& files);

// Every refusal the same check finds in `text`, in the order of its lines, each once, the first
// 1000 at most (the check above ends at the first): what the client names when a configuration
// is imported or changed.
std::vector<reports::Report> configurationRefusals(const QByteArray& text, const ConfigFiles& files);

// The lines the same check leaves out of the text it writes (kLeftOut: openvpn ignores them on
// Linux, or the service does what they ask), in the order of the lines; what the client notes
// at import. Empty when the check refuses the text.
std::vector<reports::Report> configurationLeftOut(const QByteArray& text, const ConfigFiles& files);

// Folders whose root-owned modules a configuration may load as PKCS#11 providers.
QStringList allowedModuleFolders();

// The file `module` leads to when it is a PKCS#11 module (it exports C_GetFunctionList) of
// root's in one of allowedModuleFolders(), writable by no one else; links are followed and
// their target judged. Empty otherwise.
QString systemModule(const QString& module);

// Splits one configuration line as openvpn does; empty when openvpn would refuse the line
// (an open quote, a stray backslash).
std::optional<QStringList> openvpnWords(QByteArrayView line);
