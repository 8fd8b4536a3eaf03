#include "ovpnoptions.h"

#include "configkeyoptions.h"

namespace ovpn {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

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

// "<name>" opening an inline block: the name, else empty.
QString blockName(const QString& token)
{
    if (token.size() >= 3 && token.startsWith(QLatin1Char('<')) && token.endsWith(QLatin1Char('>')) &&
        token[1] != QLatin1Char('/'))
        return token.mid(1, token.size() - 2);
    return QString();
}

} // namespace

bool tokenize(const QString& line, QStringList& tokens, QString* error)
{
    tokens.clear();
    QString current;
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            // A trailing backslash has nothing to escape and stays as it is.
            current += i + 1 < line.size() ? line[++i] : c;
            inToken = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inToken = true; // "" is an empty argument
        } else if (!quoted && (c == QLatin1Char('#') || c == QLatin1Char(';'))) {
            break;
        } else if (!quoted && isBlank(c)) {
            if (inToken)
                tokens << current;
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("unclosed double quote");
        tokens.clear();
        return false;
    }
    if (inToken)
        tokens << current;
    return true;
}

bool OptionList::parse(const QString& text, QString* error)
{
    m_options.clear();
    auto fail = [&](int line, const QString& why) {
        m_options.clear();
        if (error)
            *error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(why) : why;
        return false;
    };
    if (text.size() > kMaxTextSize)
        return fail(0, QStringLiteral("configuration too large"));

    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        const QString& line = lines[i];
        if (line.size() > kMaxLineLength)
            return fail(lineNo, QStringLiteral("line too long"));
        QStringList tokens;
        QString why;
        if (!tokenize(line, tokens, &why))
            return fail(lineNo, why);
        if (tokens.isEmpty())
            continue;
        const QString block = blockName(tokens.first());
        if (block.isEmpty()) {
            Option o;
            o.name = tokens.takeFirst();
            o.args = tokens;
            o.line = lineNo;
            m_options << o;
            continue;
        }
        if (tokens.size() > 1)
            return fail(lineNo, QStringLiteral("text after <%1>").arg(block));
        const QString closing = QStringLiteral("</%1>").arg(block);
        QString content;
        qsizetype j = i + 1;
        for (; j < lines.size(); ++j) {
            if (lines[j].size() > kMaxLineLength)
                return fail(int(j + 1), QStringLiteral("line too long"));
            if (lines[j].trimmed() == closing)
                break;
            content += lines[j] + QLatin1Char('\n');
        }
        if (j == lines.size())
            return fail(lineNo, QStringLiteral("<%1> is not closed").arg(block));
        m_options << Option{block, {content}, lineNo};
        i = j;
    }
    return true;
}

const Option* OptionList::get(const QString& name) const
{
    for (qsizetype i = m_options.size() - 1; i >= 0; --i)
        if (m_options[i].name == name)
            return &m_options[i];
    return nullptr;
}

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
    result.ok = result.options.parse(configkeys::readConfigurationText(path), &result.error);
    return result;
}

} // namespace ovpn
