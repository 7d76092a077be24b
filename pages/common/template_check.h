#pragma once
// Mistakes in a template that the jobs carry out as asked but that the
// user should hear of before anything moves.

#include <string>
#include <string_view>

#include "text/string_list.h"

namespace pages {

// The pieces of `templ` that look like placeholders of other programs or
// of a slip of the finger, each once, in the order they first appear: '%'
// and a digit other than 1 to 6 ("%7", "%0"), "%{...}", '%' and a word
// ("%artist", "%artist%"), '$' and a word or "${...}" ("$artist"). A '%'
// before anything else ("100% Hits") is text.
text::StringList<std::string> UnknownPlaceholders(std::string_view templ);

// One summary clause per unknown placeholder:
// "%7" in the template is not a placeholder.
text::StringList<std::string> TemplateWarnings(std::string_view templ);

// True when `name` ends in ".mp3", letters in any case, as the scan matches
// MP3 files: a name without it would not be found by the next scan.
bool HasMp3Ending(std::string_view name);

// The clause for new names that lose the ending: "3 new names do not end
// in \".mp3\"" ("1 new name does not end in \".mp3\"").
std::string NoMp3EndingText(std::size_t names);

} // namespace pages
