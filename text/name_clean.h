#pragma once
// Turning expanded templates into names on disk: placeholder replacement,
// cleaning of characters that do not belong in a name, and shortening a
// name to the length the file system allows. Texts are UTF-8; the rules
// work on bytes, which is sound because every byte they look at is ASCII
// and UTF-8 never uses an ASCII byte inside a longer character.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Replaces every occurrence of `pattern` in `text`, compared without regard
// to the case of a to z only, by `replacement` as given. Occurrences are
// found left to right and never overlap; the replacement is never searched
// again; text outside the occurrences keeps its case. An empty pattern
// leaves the text unchanged.
std::string ReplaceAllNoCase(std::string_view pattern, std::string_view replacement,
                             std::string_view text);

enum class CleanMode {
    File,      // the text is one file name: '/' and '\' become spaces
    Directory, // the text is a '\'-separated directory path relative to a base
};

// Controls 0x01 to 0x1E (not 0x1F), '"' '*' ':' '<' '>' '?' '|' and 0x7F
// become spaces (in file mode '/' and '\' too); trailing spaces go; runs of
// backslashes are joined (groups of 5, then 4, 3 and 2, each into one, so a
// run of up to 38 becomes one and a run of 39 two). In directory mode the
// result always ends in one '\' (an empty text becomes "\"). The text ends
// at an embedded NUL, as a C text would.
std::string CleanPathName(std::string_view text, CleanMode mode);

// A name made from a template, made to show as what it is: the C1 controls
// (U+0080 to U+009F), the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) and U+FEFF become '_', so that a
// title cannot make "song\u202Egpj.exe" look like "songexe.jpg"; spaces at
// either end go; a leading '.' becomes '_', so that ".38 Special" is not
// hidden from file managers and players. The Part's 0x1F is kept.
std::string MakeNameVisible(std::string_view name);

enum class KeepExtension { No, Yes };

// The longest form of `name` that fits in maxBytes bytes and ends on a
// character boundary. With KeepExtension::Yes the part from the last '.'
// (not a leading one) is kept whole and the part before it is cut, as long
// as at least one character of that part still fits; otherwise the name is
// cut like any other. A name that fits is returned unchanged.
std::string ShortenName(std::string_view name, std::size_t maxBytes, KeepExtension keep);

} // namespace text
