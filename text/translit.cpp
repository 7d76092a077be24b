#include "text/translit.h"

#include "text/codepage.h"

namespace text {

namespace {

// Replacements of А..Я (U+0410..U+042F); the small letters а..я
// (U+0430..U+044F) take the same texts in lower case. Ъ has none: it is kept.
constexpr std::string_view kCapitals[32] = {
    "A", "B", "V", "G", "D", "E",  "ZH", "Z",  "I",  "Y",   "K", "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "KH", "TS", "CH", "SH", "TSH", "",  "I", "'", "E", "YU", "YA",
};
constexpr std::string_view kSmalls[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",   "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "tsh", "",  "i", "'", "e", "yu", "ya",
};

constexpr char32_t kCapitalA = 0x0410;  // А
constexpr char32_t kCapitalYa = 0x042F; // Я
constexpr char32_t kSmallA = 0x0430;    // а
constexpr char32_t kSmallYa = 0x044F;   // я
constexpr char32_t kCapitalYo = 0x0401; // Ё
constexpr char32_t kSmallYo = 0x0451;   // ё

// The Ukrainian and Belarusian letters outside А..я, Ё and ё, so that their
// names come out all Latin.
struct Extra {
    char32_t capital;
    char32_t small;
    std::string_view capitalText;
    std::string_view smallText;
};
constexpr Extra kExtras[] = {
    {0x0406, 0x0456, "I", "i"},   // І і
    {0x0407, 0x0457, "YI", "yi"}, // Ї ї
    {0x0404, 0x0454, "YE", "ye"}, // Є є
    {0x0490, 0x0491, "G", "g"},   // Ґ ґ
    {0x040E, 0x045E, "U", "u"},   // Ў ў
};

std::string_view Replacement(char32_t cp)
{
    for (const Extra& e : kExtras) {
        if (cp == e.capital)
            return e.capitalText;
        if (cp == e.small)
            return e.smallText;
    }
    if (cp >= kCapitalA && cp <= kCapitalYa)
        return kCapitals[cp - kCapitalA];
    if (cp >= kSmallA && cp <= kSmallYa)
        return kSmalls[cp - kSmallA];
    if (cp == kCapitalYo)
        return "E";
    if (cp == kSmallYo)
        return "e";
    return {};
}

// The capitals that keep a following multi-letter replacement all in
// capitals. Ё lies outside the Windows-1251 range 0xC0..0xDF that the rule
// was made for, so it does not count; the Ukrainian and Belarusian capitals
// do, so that a name in capitals stays in capitals ("ЄЖАК" gives YEZHAK).
bool IsCapitalForRule(char32_t cp)
{
    if ((cp >= U'A' && cp <= U'Z') || (cp >= kCapitalA && cp <= kCapitalYa))
        return true;
    for (const Extra& e : kExtras) {
        if (cp == e.capital)
            return true;
    }
    return false;
}

} // namespace

std::string TransliterateName(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t cp = NextCodePoint(utf8, pos);
        const std::string_view repl = Replacement(cp);
        if (repl.empty()) {
            // Not in the table, Ъ/ъ, or a malformed byte: the bytes as they were.
            out.append(utf8.substr(start, pos - start));
            continue;
        }
        bool nextIsCapital = false;
        if (pos < utf8.size()) {
            std::size_t peek = pos;
            nextIsCapital = IsCapitalForRule(NextCodePoint(utf8, peek));
        }
        out += repl.front();
        for (std::size_t i = 1; i < repl.size(); ++i) {
            char c = repl[i];
            if (!nextIsCapital && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            out += c;
        }
    }
    return out;
}

} // namespace text
