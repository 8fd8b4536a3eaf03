/*
 * Colours text one block at a time from a rule list that the constructor builds once for the
 * chosen language. highlightBlock applies the rules in list order, and a later format replaces an
 * earlier one on the same characters, so the order of appending is the order of precedence. Block
 * comments of languages 1 and 2 are painted last, over everything else. They can span blocks,
 * which is tracked by the block state that Qt stores with each block.
 */
#include "myhighlighter.h"

#include <QColor>
#include <QFont>

namespace {
const char* const kCppWords[] = {"char", "auto", "const", "double", "else", "enum", "explicit", "friend", "inline",
                                 "int", "if", "long", "namespace", "operator", "private", "protected", "public",
                                 "short", "signals", "signed", "slots", "static", "struct", "template", "typedef",
                                 "typename", "union", "unsigned", "virtual", "void", "volatile", "return", "std",
                                 "using", "break", "continue"};
const char* const kJavaWords[] = {
    "abstract", "assert",     "boolean",   "break",  "byte",     "case",       "catch",    "char",
    "const",    "continue",   "default",   "do",     "double",   "else",       "enum",     "extends",
    "final",    "finally",    "float",     "for",    "goto",     "if",         "implements", "instanceof",
    "int",      "interface",  "long",      "new",    "package",  "private",    "protected", "public",
    "return",   "short",      "static",    "strictfp", "super",  "switch",     "synchronized", "this",
    "throw",    "throws",     "transient", "try",    "void",     "volatile",   "while"};
const char* const kPythonWords[] = {"and",  "as",     "assert", "break", "boolean", "continue", "def",   "del",
                                    "elif", "else",   "except", "exec",  "finally", "for",      "from",  "global",
                                    "if",   "import", "in",     "is",    "lambda",  "not",      "or",    "pass",
                                    "print", "raise", "return", "try",   "while",   "with",     "yield"};
} // namespace

MyHighLighter::MyHighLighter(QTextDocument* parent, int language) : QSyntaxHighlighter(parent), m_language(language)
{
    // The formats must be complete before any rule is appended, because each rule stores its own
    // copy.
    m_keywordFormat.setForeground(QColor(0x00, 0x00, 0x80));
    m_keywordFormat.setFontWeight(QFont::Bold);
    m_lineCommentFormat.setForeground(QColor(0xC0, 0xC0, 0xC0));
    m_blockCommentFormat.setForeground(QColor(0xC0, 0xC0, 0xC0));
    m_quotationFormat.setForeground(QColor(0x00, 0x80, 0x00));
    m_includeFormat.setForeground(QColor(0xFF, 0x00, 0x00));
    m_functionFormat.setForeground(QColor(0x00, 0x00, 0xFF));
    m_functionFormat.setFontItalic(true);

    // Makes one whole-word rule per entry: "int" matches in "int x" but not in "print". Words go
    // into the pattern unescaped, so a table entry must hold no regular expression characters.
    auto addWords = [this](const auto& words) {
        for (const char* w : words)
            m_rules.append({QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(w))), m_keywordFormat});
    };
    if (language == 1)
        addWords(kCppWords);
    else if (language == 2)
        addWords(kJavaWords);
    else if (language == 3)
        addWords(kPythonWords);

    // Any language but 3 gets the "//" form, including a plain file, which has no keyword rules.
    m_rules.append({QRegularExpression(language == 3 ? QStringLiteral("#[^\n]*") : QStringLiteral("//[^\n]*")),
                    m_lineCommentFormat});
    // Stands after the line comment rule, so quoted text inside a comment takes the quotation
    // colour.
    m_rules.append({QRegularExpression(QStringLiteral("\".*\"")), m_quotationFormat});
    m_rules.append({QRegularExpression(QStringLiteral("'.*'")), m_quotationFormat});
    m_rules.append({QRegularExpression(QStringLiteral("#include.?[<\"].*[>\"]")), m_includeFormat});
    m_rules.append({QRegularExpression(QStringLiteral("[from]?.*import.?.*")), m_includeFormat});
    // The lookahead leaves the parenthesis uncoloured. As the last rule it also wins over
    // keywords: in "if(x)" the word takes the function format, while in "if (x)" the blank keeps
    // it a keyword.
    m_rules.append({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat});
    // Other languages leave both patterns empty. An empty pattern matches anywhere, so
    // highlightBlock has to return before using them; the two language checks must stay in step.
    if (language == 1 || language == 2) {
        m_commentStart.setPattern(QStringLiteral("/\\*"));
        m_commentEnd.setPattern(QStringLiteral("\\*/"));
    }
}

void MyHighLighter::highlightBlock(const QString& text)
{
    for (const PatternRule& rule : std::as_const(m_rules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            setFormat(m.capturedStart(), m.capturedLength(), rule.format);
        }
    }
    // Qt keeps the state from the last pass, so it is reset each time; otherwise a block whose
    // comment was since closed would still report 1 to the next one.
    setCurrentBlockState(0);
    if (m_language != 1 && m_language != 2)
        return;

    // Block comments run on across lines: a block that ends inside one has state 1 and the
    // next block searches the end from its start.
    qsizetype start = 0;
    // For the first block of the document the previous state is -1, which counts as being outside
    // a comment.
    if (previousBlockState() != 1) {
        const QRegularExpressionMatch m = m_commentStart.match(text);
        start = m.hasMatch() ? m.capturedStart() : -1;
    }
    while (start >= 0) {
        const qsizetype searchFrom = previousBlockState() == 1 && start == 0 ? 0 : start + 2;
        const QRegularExpressionMatch end = m_commentEnd.match(text, searchFrom);
        qsizetype length;
        if (!end.hasMatch()) {
            setCurrentBlockState(1);
            length = text.size() - start;
        } else {
            length = end.capturedEnd() - start;
        }
        setFormat(start, length, m_blockCommentFormat);
        if (!end.hasMatch())
            break;
        const QRegularExpressionMatch next = m_commentStart.match(text, start + length);
        start = next.hasMatch() ? next.capturedStart() : -1;
    }
}
