/*
 * Turns configuration text into a list of options and answers lookups on it. The syntax itself is
 * read by ovpnsyntax on raw bytes; this code converts names and values to QString, adds its own
 * size limits and words the errors for the user. Both parse overloads and parseConfigurationFile
 * end in the byte version, which keeps either the whole text's options or none. Byte buffers made
 * along the way are wiped after use, since a configuration may hold a key.
 */
#include "ovpnoptions.h"

#include "configkeyoptions.h"
#include "ovpn_syntax.h"
#include "secret_wipe.h"
#include "userbytes.h"

#include <QCoreApplication>

namespace ovpn {

namespace {

// Counts a surrogate pair as one character and a lone surrogate as one too: "a" followed by an
// emoji has size() 3 but counts 2.
qsizetype codePoints(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// The reader's words, in her language.
QString said(const char* text)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP marks at the callers, or the lookup
    // finds no translation.
    return QCoreApplication::translate("OptionList", text);
}

QString faultText(ovpnsyntax::Fault fault)
{
    switch (fault) {
    case ovpnsyntax::Fault::OpenQuote:
        return said(QT_TRANSLATE_NOOP("OptionList", "unclosed double quote"));
    case ovpnsyntax::Fault::OpenSingleQuote:
        return said(QT_TRANSLATE_NOOP("OptionList", "unclosed single quote"));
    case ovpnsyntax::Fault::LineTooLong:
        return said(QT_TRANSLATE_NOOP("OptionList", "line too long"));
    case ovpnsyntax::Fault::BadBackslash:
        return said(QT_TRANSLATE_NOOP("OptionList", "bad backslash ('\\') usage"));
    case ovpnsyntax::Fault::OpenWord:
        return said(QT_TRANSLATE_NOOP("OptionList", "the line ends inside a word"));
    // Faults without a translated wording fall back to the reader's own description. OpenBlock has
    // no case because parse words it itself, with the tag's name.
    default:
        return QString::fromLatin1(ovpnsyntax::describe(fault));
    }
}

} // namespace

bool tokenize(const QString& line, QStringList& tokens, QString* error)
{
    tokens.clear();
    // The string_view below points into this array, so it must stay alive during the call.
    const QByteArray bytes = userbytes::bytes(line);
    const ovpnsyntax::Words read = ovpnsyntax::splitLine(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (read.fault != ovpnsyntax::Fault::None) {
        if (error)
            *error = faultText(read.fault);
        return false;
    }
    for (const std::string& w : read.words)
        tokens << userbytes::text(QByteArrayView(w.data(), qsizetype(w.size())));
    return true;
}

bool OptionList::parse(const QString& text, QString* error)
{
    QByteArray bytes = userbytes::bytes(text);
    const bool ok = parse(QByteArrayView(bytes), error);
    // Wiped only after parsing, on success and rejection alike; the options hold their own copies.
    secret::wipe(bytes);
    return ok;
}

bool OptionList::parse(QByteArrayView bytes, QString* error)
{
    m_options.clear();
    auto fail = [&](int line, const QString& why) {
        m_options.clear();
        if (error)
            *error = line > 0 ? said(QT_TRANSLATE_NOOP("OptionList", "line %1: %2")).arg(line).arg(why) : why;
        return false;
    };
    if (bytes.size() > kMaxTextSize)
        return fail(0, said(QT_TRANSLATE_NOOP("OptionList", "configuration too large")));
    const auto text = [](const std::string& s) { return userbytes::text(QByteArrayView(s.data(), qsizetype(s.size()))); };
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        const QString name = text(item.name);
        // Checked before the general fault case, which would lose the name of the open tag.
        if (item.fault == ovpnsyntax::Fault::OpenBlock)
            return fail(item.line, said(QT_TRANSLATE_NOOP("OptionList", "<%1> is not closed")).arg(name));
        if (item.kind == ovpnsyntax::Item::Kind::Fault)
            return fail(item.line, faultText(item.fault));
        if (item.kind == ovpnsyntax::Item::Kind::Option) {
            // "<ca> x" is no block, and no option openvpn knows either.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('<')) && name.endsWith(QLatin1Char('>')) && !item.args.empty())
                return fail(item.line, said(QT_TRANSLATE_NOOP("OptionList", "text after %1")).arg(name));
            Option o{name, {}, item.line};
            for (const std::string& a : item.args)
                o.args << text(a);
            m_options << o;
            continue;
        }
        // A block's lines, each ended by "\n" alone; the body is made in place, once (it may be a key).
        QString body = userbytes::text(QByteArrayView(item.bodyText.data(), qsizetype(item.bodyText.size())));
        // Done before the lengths are measured, so the "\r" of a Windows line end does not count.
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        int bodyLine = item.line;
        for (qsizetype start = 0; start < body.size(); ++bodyLine) {
            const qsizetype eol = body.indexOf(QLatin1Char('\n'), start);
            const qsizetype stop = eol < 0 ? body.size() : eol;
            if (stop - start > kMaxLineLength)
                return fail(bodyLine + 1, faultText(ovpnsyntax::Fault::LineTooLong));
            // For a last line without "\n" this goes one past the size, which ends the loop.
            start = stop + 1;
        }
        m_options << Option{name, {std::move(body)}, item.line};
    }
    return true;
}

// Searches from the end, so a repeated option counts with its last value. The pointer leads into
// the list and is invalid after the next parse.
const Option* OptionList::get(const QString& name) const
{
    for (qsizetype i = m_options.size() - 1; i >= 0; --i)
        if (m_options[i].name == name)
            return &m_options[i];
    return nullptr;
}

// Fills value only for Ok and leaves it empty otherwise. Line breaks are checked before length, so
// a long inline block gives MultiLine, not TooLong. With maxChars 3, "abcd" is TooLong.
OptionList::Arg OptionList::firstArg(const QString& name, int maxChars, QString& value) const
{
    value.clear();
    const Option* o = get(name);
    if (!o)
        return Arg::Absent;
    if (o->args.isEmpty())
        return Arg::NoArgument;
    const QString& a = o->args.first();
    if (a.contains(QLatin1Char('\n')) || a.contains(QLatin1Char('\r')))
        return Arg::MultiLine;
    if (codePoints(a) > maxChars)
        return Arg::TooLong;
    value = a;
    return Arg::Ok;
}

ParsedConfig parseConfigurationFile(const QString& path)
{
    ParsedConfig result;
    QByteArray text = configkeys::readConfiguration(path);
    result.ok = result.options.parse(QByteArrayView(text), &result.error);
    secret::wipe(text); // it may hold a key inline
    return result;
}

} // namespace ovpn
