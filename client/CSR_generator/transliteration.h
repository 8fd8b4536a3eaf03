#pragma once
// A Latin file-name stem from the subject's common name: the Ukrainian national
// transliteration of 2010, with capitals always taking the word-initial forms.
#include <QByteArray>

struct CsrSubject;

QByteArray transliterateUkrainian(const CsrSubject& subject);
// The same over a UTF-8 text.
QByteArray transliterateUkrainian(const QByteArray& utf8);
