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

// What a tag update must keep of the file, in order: the bytes inside the
// ID3v2 tag's declared size that are neither a frame nor zero padding (a
// size that claims too much covers audio), then the audio up to the ID3v1
// tag. A version 2.4 footer counts only when it starts with "3DI".
inline std::string KeptOf(const std::string& file)
{
    std::size_t end = file.size();
    if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    auto h = tags::ParseId3v2Header(tags::AsBytes(file));
    if (!h)
        return file.substr(0, end);
    const std::size_t declaredEnd = 10 + std::size_t{h->size};
    const std::size_t regionEnd = std::max<std::size_t>(std::min(declaredEnd, end), 10);
    const std::size_t understood = static_cast<std::size_t>(
        tags::UnderstoodTagEnd(tags::AsBytes(file).first(regionEnd)).value_or(regionEnd));
    std::size_t audioStart = regionEnd;
    if (h->version == 4 && (h->flags & 0x10) && declaredEnd + 10 <= end &&
        file.compare(declaredEnd, 3, "3DI") == 0)
        audioStart = declaredEnd + 10;
    std::string kept = file.substr(understood, regionEnd - understood);
    if (end > audioStart)
        kept += file.substr(audioStart, end - audioStart);
    return kept;
}

} // namespace testing_support
