/*
 * Finds template pieces that look like placeholders but are not, and words the clauses a preview
 * shows for them. One left-to-right scan collects the pieces, using two helpers that measure a
 * braced piece or a word and give 0 when there is none; the warnings wrap its result. The ending
 * check and its clause work apart from the scan, on finished names. Nothing here keeps state or
 * changes the template.
 */
#include "pages/common/template_check.h"

#include <algorithm>

namespace pages {

namespace {

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the braced piece at `at` ("{...}"), 0 when it is not closed.
std::size_t BracedLength(std::string_view t, std::size_t at)
{
    if (at >= t.size() || t[at] != '{')
        return 0;
    const auto close = t.find('}', at);
    return close == std::string_view::npos ? 0 : close - at + 1;
}

// The first character must be a letter, so "$5" and "%_x" stay text; digits and '_' count only
// after it.
std::size_t WordLength(std::string_view t, std::size_t at)
{
    if (at >= t.size() || !IsLetter(t[at]))
        return 0;
    std::size_t n = 0;
    while (at + n < t.size() && IsWordChar(t[at + n]))
        ++n;
    return n;
}

} // namespace

text::StringList<std::string> UnknownPlaceholders(std::string_view t)
{
    text::StringList<std::string> found;
    const auto add = [&found](std::string_view piece) {
        if (std::find(found.begin(), found.end(), piece) == found.end())
            found.push_back(std::string(piece));
    };
    // Each branch that takes a piece leaves i on its last character, so the loop's own step lands
    // just past it.
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c != '%' && c != '$')
            continue;
        const std::size_t next = i + 1;
        if (c == '%' && next < t.size() && t[next] >= '0' && t[next] <= '9') {
            if (t[next] < '1' || t[next] > '6')
                add(t.substr(i, 2));
            ++i;
            continue;
        }
        if (const std::size_t braced = BracedLength(t, next)) {
            add(t.substr(i, 1 + braced));
            i += braced;
            continue;
        }
        if (const std::size_t word = WordLength(t, next)) {
            std::size_t length = 1 + word;
            // "%artist%", as some taggers write placeholders.
            // "%artist%", as some taggers write placeholders; not the '%' of
            // a placeholder that follows ("%a%3").
            const std::size_t end = next + word;
            // "%artist%" gives 1 + 6 + 1 = 8 characters. In "%a%3" the second '%' stays out, so
            // the piece is "%a" and the scan meets "%3" next.
            if (c == '%' && end < t.size() && t[end] == '%' &&
                !(end + 1 < t.size() && t[end + 1] >= '1' && t[end + 1] <= '6'))
                ++length;
            add(t.substr(i, length));
            i += length - 1;
        }
    }
    return found;
}

text::StringList<std::string> TemplateWarnings(std::string_view templ)
{
    text::StringList<std::string> warnings;
    for (const std::string& piece : UnknownPlaceholders(templ))
        warnings.push_back("\"" + piece + "\" in the template is not a placeholder");
    return warnings;
}

bool HasMp3Ending(std::string_view name)
{
    if (name.size() < 4)
        return false;
    const std::string_view end = name.substr(name.size() - 4);
    // Setting bit 0x20 turns 'M' (0x4D) into 'm' (0x6D).
    return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'p' && end[3] == '3';
}

std::string NoMp3EndingText(std::size_t names)
{
    return names == 1 ? "1 new name does not end in \".mp3\""
                      : std::to_string(names) + " new names do not end in \".mp3\"";
}

} // namespace pages
