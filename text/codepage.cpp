/*
 * Converts text between UTF-8 and the single-byte code pages or UTF-16, picks a code page by name,
 * locale or content, and checks, repairs, measures and cuts UTF-8. Decoders turn source bytes into
 * code points and write them with AppendUtf8; encoders and the measuring functions walk the UTF-8
 * with NextCodePoint, so they agree on how malformed bytes count. Bytes whose page is not yet
 * known can be decoded as CodePage::Undecided, which parks them as marks that HasUndecidedBytes
 * finds and UndecidedBytes turns back into the original bytes. The functions keep no state between
 * calls.
 */
#include "text/codepage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "text/codepage_tables.h"

namespace text {

namespace {

struct NamedPage {
    std::string_view name;
    CodePage page;
};

// Canonical spellings for output. CodePageFromName does not consult this table, but it accepts
// each of these names, so a page written with CodePageName reads back as itself.
constexpr std::array<NamedPage, 10> kNames = {{
    {"iso-8859-1", CodePage::Iso8859_1},
    {"windows-1250", CodePage::Windows1250},
    {"windows-1251", CodePage::Windows1251},
    {"windows-1252", CodePage::Windows1252},
    {"windows-1253", CodePage::Windows1253},
    {"windows-1254", CodePage::Windows1254},
    {"windows-1255", CodePage::Windows1255},
    {"windows-1256", CodePage::Windows1256},
    {"windows-1257", CodePage::Windows1257},
    {"windows-1258", CodePage::Windows1258},
}};

// Independent of the C locale; bytes from 0x80 up pass through, so UTF-8 letters are not damaged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case, without '-', '_' and spaces: "Windows-1251" -> "windows1251".
std::string Squeeze(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        out += LowerAscii(c);
    }
    return out;
}

constexpr char32_t kReplacement = 0xFFFD;

// The marks CodePage::Undecided reads bytes 0x80 to 0xFF as.
constexpr char32_t kUndecidedBase = 0xDC00;

// Expects a byte of 0x80 or more: the table lookup subtracts 0x80, and a smaller byte would wrap
// to a huge index.
char32_t UpperHalf(CodePage page, unsigned char byte)
{
    if (page == CodePage::Iso8859_1)
        return byte;
    // Byte 0x80 becomes U+DC80 and 0xFF becomes U+DCFF. These are lone surrogates, which
    // well-formed text cannot contain, so the marks stay distinguishable from real characters.
    if (page == CodePage::Undecided)
        return kUndecidedBase + byte;
    // The Windows enumerators must be consecutive and in the same order as the tables, as the
    // distance from Windows1250 is the table index.
    auto index = static_cast<int>(page) - static_cast<int>(CodePage::Windows1250);
    return detail::kWindowsUpperHalf[static_cast<std::size_t>(index)][byte - 0x80u];
}

// Code point -> byte in the page, 0 when the page lacks it (0 itself is
// handled before the lookup).
unsigned char ToPageByte(CodePage page, char32_t cp)
{
    if (cp < 0x80)
        return static_cast<unsigned char>(cp);
    if (page == CodePage::Iso8859_1)
        return cp <= 0xFF ? static_cast<unsigned char>(cp) : 0;
    // No character above ASCII can be encoded while the page is undecided; 0 makes the encoder
    // write '?' and CountLacking count it.
    if (page == CodePage::Undecided)
        return 0;
    auto index = static_cast<std::size_t>(static_cast<int>(page) - static_cast<int>(CodePage::Windows1250));
    const auto& table = detail::kWindowsUpperHalf[index];
    // The tables map byte to code point, so the reverse is a linear search; the first match gives
    // the byte.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

// The order is applied by hand, so the result does not depend on the machine: U+20AC gives 20 AC
// big-endian and AC 20 little-endian.
void AppendUnit(std::string& out, char16_t unit, ByteOrder order)
{
    auto hi = static_cast<char>(unit >> 8);
    auto lo = static_cast<char>(unit & 0xFF);
    if (order == ByteOrder::BigEndian) {
        out += hi;
        out += lo;
    } else {
        out += lo;
        out += hi;
    }
}

} // namespace

std::optional<CodePage> CodePageFromName(std::string_view name)
{
    std::string s = Squeeze(name);
    // "windows" has to be tried before "win": the shorter prefix also matches "windows1251" and
    // would leave "dows1251", which is no number.
    for (std::string_view prefix : {"windows", "win", "cp"}) {
        if (s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0) {
            std::string_view digits = std::string_view(s).substr(prefix.size());
            // Exactly 1250 to 1258 pass. For "CP-1251" the squeezed digits are "1251", and the
            // last one, 1, is added to Windows1250 to give Windows1251.
            if (digits.size() == 4 && digits.substr(0, 3) == "125" && digits[3] >= '0' &&
                digits[3] <= '8') {
                return static_cast<CodePage>(static_cast<int>(CodePage::Windows1250) +
                                             (digits[3] - '0'));
            }
            // A matched prefix settles the matter, so "cp866" is refused here without trying the
            // Latin-1 names.
            return std::nullopt;
        }
    }
    if (s == "iso88591" || s == "latin1" || s == "l1")
        return CodePage::Iso8859_1;
    return std::nullopt;
}

// The order is a preference: ChooseCodePageFor keeps the earlier of two pages that lack equally
// many characters. Undecided is left out because it cannot encode anything above ASCII. The array
// is static, so the returned span stays valid.
std::span<const CodePage> KnownCodePages()
{
    static constexpr CodePage kKnown[] = {
        CodePage::Windows1252, CodePage::Iso8859_1,   CodePage::Windows1250, CodePage::Windows1251,
        CodePage::Windows1253, CodePage::Windows1254, CodePage::Windows1255, CodePage::Windows1256,
        CodePage::Windows1257, CodePage::Windows1258,
    };
    return kKnown;
}

std::optional<TagCodePage> TagCodePageFromName(std::string_view name, CodePage localePage)
{
    // Squeezing first lets "Auto" or "AUTO" through as well. The locale's page travels inside the
    // choice and is the first candidate in ChooseCodePageFor.
    if (Squeeze(name) == "auto")
        return TagCodePage::Automatic(localePage);
    if (auto page = CodePageFromName(name))
        return TagCodePage(*page);
    return std::nullopt;
}

// An automatic choice is written as "auto" without its locale page, so reading it back needs that
// page supplied again.
std::string_view TagCodePageName(const TagCodePage& choice)
{
    return choice.automatic() ? std::string_view("auto") : CodePageName(choice.page());
}

std::string_view CodePageName(CodePage page)
{
    for (const auto& n : kNames) {
        if (n.page == page)
            return n.name;
    }
    // Reached for a page that has no entry in kNames, such as Undecided.
    return "windows-1252";
}

CodePage CodePageForLocale(std::string_view locale)
{
    // "ru_RU.UTF-8@euro" -> "ru"
    std::size_t end = 0;
    while (end < locale.size() && locale[end] != '_' && locale[end] != '.' && locale[end] != '@' &&
           locale[end] != '-')
        ++end;
    // Lowered because the table is compared exactly: "RU_ru" also finds "ru".
    std::string lang;
    for (char c : locale.substr(0, end))
        lang += LowerAscii(c);

    struct Entry {
        std::string_view lang;
        CodePage page;
    };
    static constexpr std::array<Entry, 20> kLanguages = {{
        {"ru", CodePage::Windows1251}, {"uk", CodePage::Windows1251},
        {"be", CodePage::Windows1251}, {"bg", CodePage::Windows1251},
        {"sr", CodePage::Windows1251}, {"mk", CodePage::Windows1251},
        {"cs", CodePage::Windows1250}, {"pl", CodePage::Windows1250},
        {"hu", CodePage::Windows1250}, {"sk", CodePage::Windows1250},
        {"sl", CodePage::Windows1250}, {"hr", CodePage::Windows1250},
        {"ro", CodePage::Windows1250}, {"el", CodePage::Windows1253},
        {"tr", CodePage::Windows1254}, {"he", CodePage::Windows1255},
        {"ar", CodePage::Windows1256}, {"et", CodePage::Windows1257},
        {"lv", CodePage::Windows1257}, {"lt", CodePage::Windows1257},
    }};
    for (const auto& e : kLanguages) {
        if (e.lang == lang)
            return e.page;
    }
    if (lang == "vi")
        return CodePage::Windows1258;
    // Also the answer for "C", "POSIX" and an empty locale.
    return CodePage::Windows1252;
}

CodePage DefaultTagCodePage()
{
    // The usual POSIX precedence. The first variable that is set and not empty decides, even if
    // its language is unknown: LC_ALL=C with LANG=ru_RU gives windows-1252, not windows-1251.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0')
            return CodePageForLocale(value);
    }
    return CodePage::Windows1252;
}

std::string DecodeCodePage(std::string_view bytes, CodePage page)
{
    std::string out;
    // Only a starting size: a byte from 0x80 up grows to two or more bytes of UTF-8.
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            AppendUtf8(out, UpperHalf(page, b));
    }
    return out;
}

std::string EncodeCodePage(std::string_view utf8, CodePage page)
{
    // A character takes at least one byte of UTF-8 and yields exactly one byte here, so the
    // input's size is a bound that never cuts.
    return EncodeCodePageBounded(utf8, page, utf8.size());
}

std::string EncodeCodePageBounded(std::string_view utf8, CodePage page, std::size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(utf8.size(), maxBytes));
    std::size_t pos = 0;
    // The limit counts output bytes, and one character makes one byte, so stopping here cannot
    // split a character.
    while (pos < utf8.size() && out.size() < maxBytes) {
        auto first = static_cast<unsigned char>(utf8[pos]);
        // ASCII, NUL included, is copied before the lookup. That leaves 0 from ToPageByte free to
        // mean "not in this page".
        if (first < 0x80) {
            out += utf8[pos++];
            continue;
        }
        char32_t cp = NextCodePoint(utf8, pos);
        unsigned char b = ToPageByte(page, cp);
        out += b == 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// Counts characters, not bytes: "Жж" is four bytes of UTF-8 but adds 2 for windows-1252. Malformed
// bytes add one each.
std::size_t CountLacking(std::string_view utf8, CodePage page)
{
    std::size_t lacking = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = NextCodePoint(utf8, pos);
        // A well-formed U+FFFD is a character like any other; a malformed
        // byte, which NextCodePoint also reads as U+FFFD, is lacking.
        const bool malformed = cp == kReplacement && pos - start == 1;
        if (malformed || ToPageByte(page, cp) == 0)
            ++lacking;
    }
    return lacking;
}

CodePage ChooseCodePageFor(std::span<const std::string_view> utf8Texts, const TagCodePage& choice)
{
    if (!choice.automatic())
        return choice.page();
    // Summed over all the texts, because one page has to serve them together.
    auto lackingIn = [&](CodePage page) {
        std::size_t n = 0;
        for (std::string_view t : utf8Texts)
            n += CountLacking(t, page);
        return n;
    };
    const CodePage locale = choice.page();
    // The locale's page is measured first and wins outright when nothing is lacking, which covers
    // plain ASCII and an empty list.
    std::size_t fewest = lackingIn(locale);
    if (fewest == 0)
        return locale;
    CodePage best = locale;
    for (CodePage page : KnownCodePages()) {
        const std::size_t n = lackingIn(page);
        // Strictly fewer, so a tie keeps the earlier candidate. If the locale lacks 3,
        // windows-1250 lacks 1 and windows-1251 also lacks 1, windows-1250 is chosen.
        if (n < fewest) {
            fewest = n;
            best = page;
            if (n == 0)
                break;
        }
    }
    return best;
}

// Two bytes are enough to recognise a mark: in well-formed UTF-8, ED is never followed by B2 or
// B3, since that would encode a surrogate.
bool HasUndecidedBytes(std::string_view decoded)
{
    // U+DC80..U+DCFF in UTF-8: ED B2 80 to ED B3 BF.
    for (std::size_t i = 0; i + 2 < decoded.size(); ++i) {
        if (decoded[i] == '\xED' && (decoded[i + 1] == '\xB2' || decoded[i + 1] == '\xB3'))
            return true;
    }
    return false;
}

// Undoes DecodeCodePage for Undecided and copies everything else as it stands. Byte C6 was stored
// as U+DCC6, in UTF-8 ED B3 86; the low bit of B3 gives 0x40 and 86 gives 0x06, and with 0x80 that
// is C6 again.
std::string UndecidedBytes(std::string_view decoded)
{
    std::string out;
    out.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(decoded[i]);
        if (b0 == 0xED && i + 2 < decoded.size()) {
            const auto b1 = static_cast<unsigned char>(decoded[i + 1]);
            const auto b2 = static_cast<unsigned char>(decoded[i + 2]);
            if ((b1 & 0xFE) == 0xB2 && (b2 & 0xC0) == 0x80) {
                // The mark's last 7 bits are the byte's.
                out += static_cast<char>(0x80 | ((b1 & 0x01) << 6) | (b2 & 0x3F));
                // Together with the loop's own increment this skips the three bytes of the mark.
                i += 2;
                continue;
            }
        }
        out += decoded[i];
    }
    return out;
}

std::string DecodeUtf16(std::span<const std::uint8_t> bytes, ByteOrder order)
{
    ByteOrder used;
    return DecodeUtf16(bytes, order, used);
}

std::string DecodeUtf16(std::span<const std::uint8_t> bytes, ByteOrder order, ByteOrder& used)
{
    std::size_t i = 0;
    // A byte order mark overrides the caller's order and is not part of the decoded text.
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            order = ByteOrder::LittleEndian;
            i = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            order = ByteOrder::BigEndian;
            i = 2;
        }
    }
    // Set before any decoding, so the caller gets a value even for empty input.
    used = order;
    auto unitAt = [&](std::size_t at) -> char16_t {
        return order == ByteOrder::BigEndian
                   ? static_cast<char16_t>((bytes[at] << 8) | bytes[at + 1])
                   : static_cast<char16_t>((bytes[at + 1] << 8) | bytes[at]);
    };
    std::string out;
    out.reserve(bytes.size());
    // An odd byte at the end is no unit and is dropped.
    while (i + 1 < bytes.size()) {
        char16_t unit = unitAt(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                // The second unit is only peeked at. If it is no low surrogate it stays unread and
                // is decoded on its own: D800 0041 gives U+FFFD and then "A".
                char16_t low = unitAt(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // Each surrogate carries ten bits: D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 =
                    // U+1F3B5.
                    AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                        (static_cast<char32_t>(low) - 0xDC00));
                    continue;
                }
            }
            AppendUtf8(out, kReplacement);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string EncodeUtf16(std::string_view utf8, ByteOrder order, Bom bom)
{
    std::string out;
    // Enough for the worst case: a byte of UTF-8 never yields more than two bytes of UTF-16, and
    // the mark adds two.
    out.reserve(utf8.size() * 2 + 2);
    if (bom == Bom::Yes)
        AppendUnit(out, 0xFEFF, order);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = NextCodePoint(utf8, pos);
        if (cp >= 0x10000) {
            // The offset leaves 20 bits to split: U+1F3B5 becomes 0xF3B5, whose halves 0x3C and
            // 0x3B5 give D83C DFB5.
            cp -= 0x10000;
            AppendUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)), order);
            AppendUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), order);
        } else {
            AppendUnit(out, static_cast<char16_t>(cp), order);
        }
    }
    return out;
}

// Needs pos < s.size(). It moves pos by at least one, which is what ends the callers' loops, and
// by exactly one on malformed input, returning U+FFFD. An Undecided mark is a surrogate and
// therefore reads as three replacements.
char32_t NextCodePoint(std::string_view s, std::size_t& pos)
{
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // Smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to 0,
    // below 0x80, and is refused.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + len > s.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is given up, since the byte that broke the sequence may start a
            // character: D0 41 gives U+FFFD, then "A".
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The upper limit matters for leads F4 to F7, whose bit pattern passes the test above but can
    // reach beyond Unicode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

// Does not validate: surrogates are written as three bytes, which the Undecided marks rely on. Ж,
// U+0416, splits into 0x10 and 0x16 and becomes D0 96.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {
// Length of the well-formed character at pos, 0 when the byte there starts
// none.
std::size_t WellFormedLength(std::string_view s, std::size_t pos)
{
    std::size_t p = pos;
    auto b0 = static_cast<unsigned char>(s[pos]);
    char32_t cp = NextCodePoint(s, p);
    // U+FFFD may also be real text, EF BF BD. Only that form advances three bytes; a malformed EF
    // advances one.
    if (cp == kReplacement && !(b0 == 0xEF && p - pos == 3))
        return 0;
    return p - pos;
}
} // namespace

bool IsValidUtf8(std::string_view s)
{
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = WellFormedLength(s, pos);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

bool IsAscii(std::string_view s)
{
    for (char c : s) {
        // The cast is needed where char is signed, as bytes from 0x80 up would be negative there
        // and pass the comparison.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string ToValidUtf8(std::string_view s)
{
    if (IsValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = WellFormedLength(s, pos);
        if (len == 0) {
            // One replacement for each bad byte, so "a\xD0\xD0" becomes "a" and two U+FFFD. Each
            // takes three bytes, so the result can be longer than the input.
            AppendUtf8(out, kReplacement);
            ++pos;
        } else {
            out.append(s.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

// Malformed bytes count as one character each, so the length is the same before and after
// ToValidUtf8.
std::size_t Utf8Length(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n)
        NextCodePoint(s, pos);
    return n;
}

// Returns a view into s, valid only as long as the text behind it.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxChars)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < maxChars && pos < s.size(); ++n)
        NextCodePoint(s, pos);
    return s.substr(0, pos);
}

std::string_view Utf8PrefixBytes(std::string_view s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        NextCodePoint(s, next);
        // A character that would cross the limit is left out whole: "ЖЖЖ" with a limit of 5 ends
        // at byte 4.
        if (next > maxBytes)
            break;
        pos = next;
    }
    return s.substr(0, pos);
}

std::string JoinValues(std::string_view values)
{
    std::string out;
    out.reserve(values.size() + 8);
    for (char c : values) {
        // NUL separates the values. Empty values are kept, so a trailing NUL leaves "; " at the
        // end. In UTF-8 a zero byte is never part of a longer character, so going byte by byte is
        // enough.
        if (c == '\0')
            out += "; ";
        else
            out += c;
    }
    return out;
}

} // namespace text
