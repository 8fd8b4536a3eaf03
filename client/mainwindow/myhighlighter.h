#pragma once
// Line-by-line colouring of configuration and log text by a fixed rule list per language:
// 1 C/C++, 2 Java, 3 Python, anything else a plain file.
#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

struct PatternRule {
    QRegularExpression pattern;
    QTextCharFormat format;
};

class MyHighLighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    MyHighLighter(QTextDocument* parent, int language);
    int language() const { return m_language; }

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<PatternRule> m_rules;
    int m_language;
    QRegularExpression m_commentStart;
    QRegularExpression m_commentEnd;
    QTextCharFormat m_keywordFormat;
    QTextCharFormat m_lineCommentFormat;
    QTextCharFormat m_blockCommentFormat;
    QTextCharFormat m_quotationFormat;
    QTextCharFormat m_includeFormat;
    QTextCharFormat m_functionFormat;
};
