#pragma once
// Reading configuration files and rewriting their key lines (pkcs12, pkcs11-providers,
// pkcs11-id, P12storage, pkcs11-id-management). A key line is recognised by its option name
// as openvpn reads it (ovpn_syntax); every other line is written back byte for byte, whatever
// its encoding: lines are the file's bytes, never decoded.
#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ovpn {
class OptionList;
}

namespace configkeys {

// The file a configuration's "pkcs12" value names, as openvpn opens it: the VPN program runs in
// the configuration's folder, so a relative value (also one with "..") is read from there, never
// from the client's working directory. Absolute, cleaned, with native separators; empty for an
// empty value. Every use of a configuration's container goes through this one path.
QString containerFile(const QString& configPath, const QString& value);
// The same for the configuration's own "pkcs12" option; empty when it has none that can be read.
QString containerFileOf(const QString& configPath, const ovpn::OptionList& options);

// The kind of key a configuration names, as the key dialog offers it (a ContainerChoice type):
// a passive token for a pkcs11-id of "@" and for the token's own storage ("P12storage", which
// the client writes for a passive token), an active token for any other pkcs11-id, else a file.
int containerTypeOf(const ovpn::OptionList& options);

// Who reads the password of the key the configuration file names (ovpnsyntax::keyReader on its
// text, the decision the service makes too): her agent for an inline <pkcs12> block.
bool keyIsInlineContainer(const QString& configPath);

// The option names that bind a configuration to its key, in the order they are tested.
const QStringList& keyOptionNames();

// The whole file as it is on disk, up to one byte more than the reader takes
// (ovpn::OptionList::kMaxTextSize); empty when it is missing or cannot be read.
QByteArray readConfiguration(const QString& path);

// The file's lines, each with its own line end ("\n" or "\r\n"; the last one may lack it).
// Empty when the file cannot be read.
QByteArrayList readLines(const QString& path);
// The lines with each key line left blank (its line end kept): every other line keeps its
// number, so what is found in them names the line of the user's file. Lines inside inline
// blocks are never key lines.
QByteArrayList blankKeyLines(QByteArrayList lines);
// The file's lines without its key lines. Empty when the file cannot be read.
QByteArrayList readLinesWithoutKeyOptions(const QString& path);

// The option name of each line as openvpn reads the lines (without a leading "--"); "<tag>"
// for the line opening an inline block; empty for blank, comment and unreadable lines and for
// the other lines of an inline block.
QStringList optionNames(const QByteArrayList& lines);

// For each option in key order: the first line with that option name becomes
// "<name> <value>" with that line's own line end; without such a line it is appended, ended as
// the file's last line is. Values are texts of userbytes.h: their kept bytes are written back.
void applyOptionsToLines(QByteArrayList& lines, const QMap<QString, QString>& options);

// Binds the lines to a key in place: the first line of each option in `options` becomes
// "<name> <value>" (applyOptionsToLines; one without such a line is appended), and every other
// key line, line of an option in `dropped` or of an inline block of such a name ("<cert>" to
// "</cert>") is left blank. Every line keeps its number, so the copy and the user's file name
// the same lines.
void bindKey(QByteArrayList& lines, const QMap<QString, QString>& options, const QStringList& dropped);

// A line of hers that a copy holds otherwise (bindKey keeps every line's number; lines past
// hers are added ones, none of hers): `now` is the copy's line without its line end, empty
// where hers was left blank. The lines of one of her blocks left blank are one change, `block`
// its tag.
struct LineChange {
    int first = 0, last = 0; // 1-based
    QString block;
    QByteArray now;
};
QList<LineChange> changedLines(const QByteArrayList& before, const QByteArrayList& after);

// The certificate and key options a key container or token replaces: openvpn refuses "cert"
// and "key" beside "pkcs12" or "pkcs11-id".
const QStringList& replacedByContainer();

// Writes the lines atomically (all or nothing), byte for byte as given. False with `error`
// when the file cannot be written.
bool writeConfigurationLines(const QString& path, const QByteArrayList& lines, QString* error = nullptr);

// A path as a double-quoted option argument (backslashes and quotes escaped).
QString quotedArgument(const QString& value);

} // namespace configkeys
