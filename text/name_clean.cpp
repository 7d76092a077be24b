#include "text/name_clean.h"

#include "text/codepage.h"

namespace text {

namespace {

// Upper-casing as the C library does in its default locale: a to z only.
// Bytes of multi-byte UTF-8 characters are all 0x80 and above and stay.
std::string UpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool BecomesSpace(unsigned char c, CleanMode mode)
{
    // 0x1F is kept: the range of replaced controls ends at 0x1E.
    if (c >= 0x01 && c <= 0x1E)
        return true;
    switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
    case 0x7F:
        return true;
    case '/':
    case '\\':
        return mode == CleanMode::File;
    default:
        return false;
    }
}

} // namespace

std::string ReplaceAllNoCase(std::string_view pattern, std::string_view replacement,
                             std::string_view text)
{
    // An empty pattern would match everywhere and never advance.
    if (pattern.empty())
        return std::string(text);
    const std::string upperText = UpperAscii(text);
    const std::string upperPattern = UpperAscii(pattern);
    std::string result;
    result.reserve(text.size());
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t at = upperText.find(upperPattern, consumed);
        if (at == std::string::npos)
            break;
        result.append(text.substr(consumed, at - consumed));
        result.append(replacement);
        consumed = at + pattern.size();
    }
    result.append(text.substr(consumed));
    return result;
}

std::string CleanPathName(std::string_view text, CleanMode mode)
{
    // The text ends at an embedded NUL, as the C text it stands for would.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::string s(text);
    for (char& c : s) {
        if (BecomesSpace(static_cast<unsigned char>(c), mode))
            c = ' ';
    }

    // Only trailing spaces go; leading ones and those before a '\' stay.
    const std::size_t last = s.find_last_not_of(' ');
    s.erase(last == std::string::npos ? 0 : last + 1);

    // The join is done group by group, five first, exactly as four passes of
    // ReplaceAllNoCase do it; that is why runs of 1 to 38 backslashes become
    // one and a run of 39 is left as two (39 -> 11 -> 5 -> 3 -> 2).
    s = ReplaceAllNoCase("\\\\\\\\\\", "\\", s);
    s = ReplaceAllNoCase("\\\\\\\\", "\\", s);
    s = ReplaceAllNoCase("\\\\\\", "\\", s);
    s = ReplaceAllNoCase("\\\\", "\\", s);

    if (mode == CleanMode::Directory && (s.empty() || s.back() != '\\'))
        s += '\\';
    return s;
}

namespace {

// The length in bytes of a UTF-8 character at `s` that a name must not
// show as it is, or 0.
std::size_t DeceptiveAt(std::string_view s)
{
    const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() >= 2 && b(0) == 0xC2 && b(1) >= 0x80 && b(1) <= 0x9F)
        return 2; // U+0080..U+009F
    if (s.size() >= 3 && b(0) == 0xE2 && b(1) == 0x80 && b(2) >= 0xAA && b(2) <= 0xAE)
        return 3; // U+202A..U+202E
    if (s.size() >= 3 && b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9)
        return 3; // U+2066..U+2069
    if (s.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return 3; // U+FEFF
    return 0;
}

} // namespace

std::string MakeNameVisible(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t n = DeceptiveAt(name.substr(i))) {
            out += '_';
            i += n;
        } else {
            out += name[i++];
        }
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.front() == '.')
        out.front() = '_';
    return out;
}

std::string ShortenName(std::string_view name, std::size_t maxBytes, KeepExtension keep)
{
    if (name.size() <= maxBytes)
        return std::string(name);
    if (keep == KeepExtension::Yes) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot > 0) {
            const std::string_view ext = name.substr(dot);
            if (ext.size() < maxBytes) {
                const std::string_view stem =
                    Utf8PrefixBytes(name.substr(0, dot), maxBytes - ext.size());
                if (!stem.empty())
                    return std::string(stem) + std::string(ext);
            }
        }
    }
    return std::string(Utf8PrefixBytes(name, maxBytes));
}

} // namespace text
