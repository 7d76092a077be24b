/*
 * Rewrites '\'-separated directory texts one component at a time without changing the number of
 * levels. The component rules share MapComponents, which splits, applies a rule and rejoins;
 * GuardDirectoryText chains them. ReplaceSeparators has to run earlier, on single values: once
 * expanded, a value's separators look like the template's own.
 */
#include "text/path_guard.h"

#include "text/name_clean.h"

namespace text {

namespace {

bool OnlyDots(std::string_view component)
{
    // Without the empty check, the search would find nothing in an empty piece either, and "a\"
    // would become "a\_".
    return !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
}

// Calls fn(component) for each piece between '\' separators and appends
// what it returns, keeping the separators where they were.
template <typename Fn> std::string MapComponents(std::string_view dirText, Fn fn)
{
    std::string out;
    out.reserve(dirText.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = dirText.find('\\', start);
        const std::string_view piece = dirText.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // fn gets empty pieces too: "a\" gives "a" and "". A '\' in its result would add a level.
        out += fn(piece);
        if (sep == std::string_view::npos)
            break;
        out += '\\';
        start = sep + 1;
    }
    return out;
}

} // namespace

std::string ReplaceSeparators(std::string_view value)
{
    std::string out(value);
    for (char& c : out) {
        if (c == '/' || c == '\\')
            c = ' ';
    }
    return out;
}

std::string DirectoryTemplateSeparators(std::string_view templ)
{
    std::string out(templ);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

std::string ReplaceDotComponents(std::string_view dirText)
{
    return MapComponents(dirText, [](std::string_view piece) {
        return OnlyDots(piece) ? std::string("_") : std::string(piece);
    });
}

std::string ShortenComponents(std::string_view dirText, std::size_t maxBytes)
{
    return MapComponents(dirText, [maxBytes](std::string_view piece) {
        return ShortenName(piece, maxBytes, KeepExtension::No);
    });
}

std::string VisibleComponents(std::string_view dirText)
{
    return MapComponents(dirText, [](std::string_view piece) { return MakeNameVisible(piece); });
}

std::string GuardDirectoryText(std::string_view dirText, std::size_t maxComponentBytes)
{
    // With a limit of 2, "..a" is cut to ".." and then becomes "_". The later steps never lengthen
    // a component, so the limit still holds.
    return VisibleComponents(ReplaceDotComponents(ShortenComponents(dirText, maxComponentBytes)));
}

bool IsPlainFileName(std::string_view name)
{
    // NUL is searched as a char; as a string literal it would be an empty pattern, found in every
    // name.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace text
