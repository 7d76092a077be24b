#pragma once
// Conversions between the program's UTF-8 texts and the encodings that tags
// use: the 8-bit code pages of ID3v1 tags and of ID3v2 frames with encoding
// byte 0, and UTF-16 in either byte order. Small built-in tables, no iconv,
// no global state: the code page is always passed in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace text {

enum class CodePage {
    Iso8859_1,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    // Not a page: a first reading of a tag whose page is still to be
    // decided. Each byte above 0x7F becomes a mark of its own (the lone
    // surrogate U+DC80 to U+DCFF, which no decoded text can hold), so that
    // the 8-bit texts can be told from the Unicode ones and their bytes
    // recovered (UndecidedBytes). Never shown, stored or written: encoding
    // to it gives '?' for every character outside ASCII.
    Undecided,
};

// Every page the tag code page setting offers, in the order the program
// lists them; writing under Automatic takes the first that holds a text.
std::span<const CodePage> KnownCodePages();

// The tag code page setting: a named page, which means exactly that page,
// or Automatic, under which each file's 8-bit texts are decided together
// (text/codepage_detect.h), the locale's page winning on weak evidence.
// The locale's page travels with the setting, so that nothing reads the
// environment behind a caller's back.
class TagCodePage {
public:
    constexpr TagCodePage(CodePage page) : m_page(page) {} // a named page
    static constexpr TagCodePage Automatic(CodePage localePage)
    {
        TagCodePage choice(localePage);
        choice.m_automatic = true;
        return choice;
    }
    constexpr bool automatic() const { return m_automatic; }
    // The named page; under Automatic the locale's page.
    constexpr CodePage page() const { return m_page; }
    constexpr bool operator==(const TagCodePage&) const = default;

private:
    CodePage m_page;
    bool m_automatic = false;
};

// "auto" (case ignored) or a name CodePageFromName takes.
std::optional<TagCodePage> TagCodePageFromName(std::string_view name, CodePage localePage);
// "auto", or the page's canonical name.
std::string_view TagCodePageName(const TagCodePage& choice);

// "iso-8859-1", "windows-1250" to "windows-1258", case ignored; "cp1251",
// "cp-1251", "win1251", "latin1" and "iso8859-1" are accepted too.
std::optional<CodePage> CodePageFromName(std::string_view name);
// The canonical name: "iso-8859-1" or "windows-125x".
std::string_view CodePageName(CodePage page);

// The Windows code page that a locale name such as "ru_RU.UTF-8" would have
// had on Windows; 1252 for anything unknown, "C" and "POSIX".
CodePage CodePageForLocale(std::string_view locale);
// CodePageForLocale of the first set one of LC_ALL, LC_CTYPE, LANG.
CodePage DefaultTagCodePage();

// Bytes in the code page to UTF-8. A byte the page leaves undefined becomes
// the C1 control of the same value, so decoding never loses a byte.
std::string DecodeCodePage(std::string_view bytes, CodePage page);
// UTF-8 to the code page; a character the page lacks becomes '?', and
// malformed UTF-8 counts as one lacking character per bad byte.
std::string EncodeCodePage(std::string_view utf8, CodePage page);
// As EncodeCodePage, but at most maxBytes bytes (a code-page byte is one
// character, so nothing is ever split).
std::string EncodeCodePageBounded(std::string_view utf8, CodePage page, std::size_t maxBytes);
// How many characters of the text the page lacks (each would become '?');
// a malformed byte counts as one.
std::size_t CountLacking(std::string_view utf8, CodePage page);
inline bool CodePageHolds(std::string_view utf8, CodePage page)
{
    return CountLacking(utf8, page) == 0;
}
// The page texts are written in under `choice`: a named page; under
// Automatic the locale's page when it holds every character of every text,
// else the first known page that does, else the one that lacks the fewest
// (the locale's page among equals). Texts that one tag holds go through
// this together, so that they share one page and read back together.
CodePage ChooseCodePageFor(std::span<const std::string_view> utf8Texts, const TagCodePage& choice);

// Whether a text read with CodePage::Undecided holds 8-bit bytes above 0x7F.
bool HasUndecidedBytes(std::string_view decoded);
// The bytes a text read with CodePage::Undecided stood for.
std::string UndecidedBytes(std::string_view decoded);

enum class ByteOrder { LittleEndian, BigEndian };

// UTF-16 to UTF-8. A leading BOM (FF FE or FE FF) is honoured and dropped;
// without one, `order` applies. Unpaired surrogates become U+FFFD; an odd
// last byte is dropped.
std::string DecodeUtf16(std::span<const std::uint8_t> bytes, ByteOrder order);
// As DecodeUtf16, and tells which order the text had (a BOM or `order`).
std::string DecodeUtf16(std::span<const std::uint8_t> bytes, ByteOrder order, ByteOrder& used);
// UTF-8 to UTF-16 in the given order, with a BOM when withBom is Yes.
enum class Bom { No, Yes };
std::string EncodeUtf16(std::string_view utf8, ByteOrder order, Bom bom);

// UTF-8 helpers. Malformed sequences are taken one byte at a time, so every
// function ends and never splits a well-formed character.
bool IsValidUtf8(std::string_view s);
bool IsAscii(std::string_view s);
// Turns malformed bytes into U+FFFD, for showing names that are not UTF-8.
std::string ToValidUtf8(std::string_view s);
// Number of characters.
std::size_t Utf8Length(std::string_view s);
// The longest prefix of at most maxChars characters.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxChars);
// The longest prefix of at most maxBytes bytes that ends on a character
// boundary.
std::string_view Utf8PrefixBytes(std::string_view s, std::size_t maxBytes);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// Reads one code point at `pos` and advances it; a malformed byte gives
// U+FFFD and advances by one.
char32_t NextCodePoint(std::string_view s, std::size_t& pos);

// A text frame may hold several values separated by NUL. Wherever a text is
// shown or becomes a name, an ID3v1 field or a number, the values are joined
// with "; ".
std::string JoinValues(std::string_view values);

} // namespace text
