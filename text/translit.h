#pragma once
// Cyrillic to Latin letters for names built from tags. The table covers the
// letters that Windows-1251 holds at 0xC0 to 0xFF, 0xA8 and 0xB8, that is
// U+0410 to U+044F, Ё (U+0401) and ё (U+0451), and the Ukrainian and
// Belarusian letters І і (I i), Ї ї (Yi yi), Є є (Ye ye), Ґ ґ (G g) and
// Ў ў (U u); every other character, malformed bytes included, passes
// through unchanged.

#include <string>
#include <string_view>

namespace text {

// A capital whose replacement has several letters (Ж, Х, Ц, Ч, Ш, Щ, Ю, Я)
// stays all capitals only before a Latin capital A to Z or a Cyrillic
// capital А to Я or І, Ї, Є, Ґ, Ў (Ё does not count): ЖУК gives ZHUK, Жук
// gives Zhuk, ЇЖАК gives YIZHAK.
// Ъ and ъ are kept as they are; Ь and ь become an apostrophe.
std::string TransliterateName(std::string_view utf8);

} // namespace text
