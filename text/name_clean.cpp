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
