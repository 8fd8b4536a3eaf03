/*
 * Turns a Ukrainian name into ASCII text fit for a file name. The UTF-8 input is decoded to UTF-16
 * and handled one unit at a time: spaces and double quotes first, then the letter table, then the
 * small set of characters that pass unchanged. No unit looks at its neighbours, so the form
 * depends on the letter's case alone. The overload for a subject feeds its common name through the
 * same path.
 */
#include "transliteration.h"

#include "csrgenerator.h"

#include <QString>

namespace
{

struct Letter {
    char16_t capital;
    char16_t small;
    const char* capitalLatin;
    const char* smallLatin;
};

// clang-format off
constexpr Letter kLetters[] = {
    {u'А', u'а', "A", "a"},   {u'Б', u'б', "B", "b"},   {u'В', u'в', "V", "v"},      {u'Г', u'г', "H", "h"},
    {u'Ґ', u'ґ', "G", "g"},   {u'Д', u'д', "D", "d"},   {u'Е', u'е', "E", "e"},      {u'Є', u'є', "Ye", "ie"},
    {u'Ж', u'ж', "Zh", "zh"}, {u'З', u'з', "Z", "z"},   {u'И', u'и', "Y", "y"},      {u'І', u'і', "I", "i"},
    {u'Ї', u'ї', "Yi", "i"},  {u'Й', u'й', "Y", "i"},   {u'К', u'к', "K", "k"},      {u'Л', u'л', "L", "l"},
    {u'М', u'м', "M", "m"},   {u'Н', u'н', "N", "n"},   {u'О', u'о', "O", "o"},      {u'П', u'п', "P", "p"},
    {u'Р', u'р', "R", "r"},   {u'С', u'с', "S", "s"},   {u'Т', u'т', "T", "t"},      {u'У', u'у', "U", "u"},
    {u'Ф', u'ф', "F", "f"},   {u'Х', u'х', "Kh", "kh"}, {u'Ц', u'ц', "Ts", "ts"},    {u'Ч', u'ч', "Ch", "ch"},
    {u'Ш', u'ш', "Sh", "sh"}, {u'Щ', u'щ', "Shch", "shch"}, {u'Ю', u'ю', "Yu", "iu"}, {u'Я', u'я', "Ya", "ia"},
    {u'Ь', u'ь', "", ""},     {u'Ъ', u'ъ', "", ""},     {u'Ы', u'ы', "Y", "y"},
};
// clang-format on

// What may stand in a proposed file name as it is; everything else outside the table becomes
// '_', so no path separator, control character or other byte can slip into the name.
bool passesUnchanged(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'\'' || c == u'-';
}

} // namespace

QByteArray transliterateUkrainian(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u' ') {
            out += '_';
            continue;
        }
        if (c == u'"') {
            out += '\'';
            continue;
        }
        // Kept apart from the output because the soft and hard signs map to empty strings: they
        // count as mapped, add nothing, and must not fall through to the underscore.
        bool mapped = false;
        for (const Letter& letter : kLetters) {
            if (c == letter.capital || c == letter.small) {
                // Case picks the form wherever the letter stands, so Є gives "Ye" and є gives
                // "ie".
                out += c == letter.capital ? letter.capitalLatin : letter.smallLatin;
                mapped = true;
                break;
            }
        }
        // The cast loses nothing, since passesUnchanged accepts ASCII alone. A character made of
        // two UTF-16 units yields two underscores.
        if (!mapped)
            out += passesUnchanged(c) ? static_cast<char>(c) : '_';
    }
    return out;
}

QByteArray transliterateUkrainian(const CsrSubject& subject)
{
    // Building from c_str() ends the name at its first NUL byte.
    return transliterateUkrainian(QByteArray(subject.commonName.c_str()));
}
