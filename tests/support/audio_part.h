#pragma once
// The audio of an MP3 file held in memory: what a tag update must leave as
// it was. Header-only.

#include <algorithm>
#include <string>

#include "tags/id3v2_header.h"
#include "tags/tag_text.h"

namespace testing_support {

// The bytes between the ID3v2 tag and the ID3v1 tag.
inline std::string AudioOf(const std::string& file)
{
    std::size_t end = file.size();
    if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    std::size_t start = 0;
    if (auto h = tags::ParseId3v2Header(tags::AsBytes(file)))
        start = std::min<std::size_t>(10 + h->size, end);
    return file.substr(start, end - start);
}

} // namespace testing_support
