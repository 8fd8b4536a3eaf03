#pragma once
// Reader of VPN configuration files: options with their arguments, inline <tag> blocks,
// comments, quoting and escapes, read as openvpn reads them (ovpn_syntax, the reader the
// service and the VPN program use too). Rejections come back as values, never as exceptions
// or aborts: configurations are outside input. Names and values are texts of userbytes.h:
// a byte that is not UTF-8 is kept, so a value gives back the bytes openvpn reads.
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace ovpn {

struct Option {
    QString name;
    QStringList args; // an inline block has one argument: its lines, each ended by "\n"
    int line = 0;     // 1-based line of the option (of the opening tag for a block)
};

// Splits one line into tokens as openvpn does: blanks separate, "..." and '...' group (and
// are removed), a backslash outside single quotes escapes a backslash, a quote or a blank,
// "#" or ";" where a token would begin ends the line. False (with `error`) for a line openvpn
// refuses (an open quote, a stray backslash).
bool tokenize(const QString& line, QStringList& tokens, QString* error = nullptr);

class OptionList {
public:
    static constexpr qsizetype kMaxTextSize = 4 * 1024 * 1024;
    // For the lines of inline blocks; an option line may hold what openvpn takes (255 bytes).
    static constexpr qsizetype kMaxLineLength = 16 * 1024;

    // Replaces the content with the options of `text`. On a rejection the list is left empty
    // and `error` names the line and the cause.
    bool parse(QByteArrayView text, QString* error = nullptr);
    // The same for a text of userbytes.h (its kept bytes read as the bytes they stand for).
    bool parse(const QString& text, QString* error = nullptr);

    const QList<Option>& options() const { return m_options; }
    bool exists(const QString& name) const { return get(name) != nullptr; }
    // The last occurrence of the option of that exact (case-sensitive) name, or null.
    const Option* get(const QString& name) const;

    enum class Arg { Ok, Absent, NoArgument, MultiLine, TooLong };
    // The first argument of `name` when it holds at most `maxChars` characters on one line.
    Arg firstArg(const QString& name, int maxChars, QString& value) const;

private:
    QList<Option> m_options;
};

// An option list read from a configuration file: empty for a missing or unreadable file,
// `ok` false (with `error`) for a rejected text.
struct ParsedConfig {
    OptionList options;
    bool ok = true;
    QString error;
};
ParsedConfig parseConfigurationFile(const QString& path);

} // namespace ovpn
