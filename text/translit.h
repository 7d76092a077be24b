#pragma once
// Cyrillic to Latin letters for names built from tags. The table covers the
// letters that Windows-1251 holds at 0xC0 to 0xFF, 0xA8 and 0xB8, that is
// U+0410 to U+044F, Ё (U+0401) and ё (U+0451); every other character,
// malformed bytes included, passes through unchanged.

#include <string>
#include <string_view>

namespace text {

// A capital whose replacement has several letters (Ж, Х, Ц, Ч, Ш, Щ, Ю, Я)
// stays all capitals only before a Latin capital A to Z or a Cyrillic
// capital А to Я (Ё does not count): ЖУК gives ZHUK, Жук gives Zhuk.
// Ъ and ъ are kept as they are; Ь and ь become an apostrophe.
std::string TransliterateName(std::string_view utf8);

} // namespace text
