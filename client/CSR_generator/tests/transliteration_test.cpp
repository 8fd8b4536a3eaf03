// Transliteration of the common name into a file-name stem.
#include "csrgenerator.h"
#include "transliteration.h"

#include <gtest/gtest.h>

namespace
{

// Wraps the literal in a QByteArray, which selects the overload for UTF-8 bytes and keeps the
// tables below readable.
QByteArray tr8(const char* utf8)
{
    return transliterateUkrainian(QByteArray(utf8));
}

TEST(Transliteration, WholeAlphabetCapitalsAndSmallLetters)
{
    // Resolution no. 55 (2010): capitals take the word-initial forms, small letters the others.
    EXPECT_EQ(tr8("АБВГҐДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ"), QByteArray("ABVHGDEYeZhZYIYiYKLMNOPRSTUFKhTsChShShchYuYa"));
    EXPECT_EQ(tr8("абвгґдеєжзиіїйклмнопрстуфхцчшщьюя"), QByteArray("abvhgdeiezhzyiiiklmnoprstufkhtschshshchiuia"));
    // Both hard signs vanish, the space becomes an underscore and Ы and ы become Y and y, which
    // gives "_Yy".
    EXPECT_EQ(tr8("Ъъ Ыы"), QByteArray("_Yy"));
}

TEST(Transliteration, OfficialExamples)
{
    // The rows cover capitals at the start and small letters inside a word. Єнакієве, for example,
    // is Ye-n-a-k-i-ie-v-e: the capital Є gives "Ye" and the small one "ie".
    const std::pair<const char*, const char*> examples[] = {
        {"Алушта", "Alushta"},
        {"Андрій", "Andrii"},
        {"Борщагівка", "Borshchahivka"},
        {"Вінниця", "Vinnytsia"},
        {"Гадяч", "Hadiach"},
        {"Ґалаґан", "Galagan"},
        {"Дон", "Don"},
        {"Рівне", "Rivne"},
        {"Єнакієве", "Yenakiieve"},
        {"Гаєвич", "Haievych"},
        {"Житомир", "Zhytomyr"},
        {"Закарпаття", "Zakarpattia"},
        {"Медвин", "Medvyn"},
        {"Іршава", "Irshava"},
        {"Їжакевич", "Yizhakevych"},
        {"Кадиївка", "Kadyivka"},
        {"Йосипівка", "Yosypivka"},
        {"Стрий", "Stryi"},
        {"Київ", "Kyiv"},
        {"Лебедин", "Lebedyn"},
        {"Миколаїв", "Mykolaiv"},
        {"Ніжин", "Nizhyn"},
        {"Одеса", "Odesa"},
        {"Полтава", "Poltava"},
        {"Ромни", "Romny"},
        {"Суми", "Sumy"},
        {"Тетерів", "Teteriv"},
        {"Ужгород", "Uzhhorod"},
        {"Фастів", "Fastiv"},
        {"Харків", "Kharkiv"},
        {"Біла Церква", "Bila_Tserkva"},
        {"Чернівці", "Chernivtsi"},
        {"Шостка", "Shostka"},
        {"Гоща", "Hoshcha"},
        {"Юрій", "Yurii"},
        {"Крюківка", "Kriukivka"},
        {"Яготин", "Yahotyn"},
        {"Ічня", "Ichnia"},
        {"Наталія", "Nataliia"},
        {"Костянтин", "Kostiantyn"},
        {"Тернопіль", "Ternopil"},
    };
    // The source word is added to the message, as the loop would otherwise not show which row
    // failed.
    for (const auto& [ukrainian, latin] : examples)
        EXPECT_EQ(tr8(ukrainian), QByteArray(latin)) << ukrainian;
}

TEST(Transliteration, CaseRuleAndNoContextRules)
{
    EXPECT_EQ(tr8("Шевченко Тарас"), QByteArray("Shevchenko_Taras"));
    EXPECT_EQ(tr8("Юлія Їжак"), QByteArray("Yuliia_Yizhak"));
    EXPECT_EQ(tr8("Згурський"), QByteArray("Zhurskyi")); // no "zgh" for зг
    EXPECT_EQ(tr8("ЯЮЄЇЙ"), QByteArray("YaYuYeYiY"));    // capitals always word-initial
    EXPECT_EQ(tr8(""), QByteArray());
    CsrSubject subject;
    // Exercises the overload that takes a subject. The double quotes turn into apostrophes, while
    // the apostrophe in the surname passes through unchanged.
    subject.commonName = "Марія \"Квітка\" О'Ніл";
    EXPECT_EQ(transliterateUkrainian(subject), QByteArray("Mariia_'Kvitka'_O'Nil"));
}

// Two rows guard against cutting a character down to its low byte: Ā is U+0100 and would become
// NUL, į is U+012F and would become a slash. The emoji lies outside the basic plane and takes two
// UTF-16 units, hence two underscores. Dots are replaced as well, so ".." cannot survive as a
// directory name.
TEST(Transliteration, AnythingOutsideTheTableBecomesUnderscore)
{
    // Letters and signs outside the table never become path separators, NUL or other bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"Эх", "_kh"},
        {"ёж", "_zh"},
        {"a/b\\c", "a_b_c"},
        {"..", "__"},
        {"Ā", "_"},
        {"į", "_"},
        {"В\u02BCячеслав", "V_iacheslav"},
        {"x:y*z?", "x_y_z_"},
        {"Ivan-2_b'", "Ivan-2_b'"},
        {"😀", "__"},
        {"\t\n", "__"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(tr8(input), QByteArray(output)) << input;
}

} // namespace
