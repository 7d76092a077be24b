#pragma once
// The ID3v2 tag header at the start of a file, and the reader that loads the
// tag and hands its frame area to the parser of its version.
//
//   0 "ID3" | 3 major version | 4 revision | 5 flags | 6 size, 4 bytes of
//   7 bits each, counting the bytes after the header

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "tags/tag_records.h"
#include "tags/tag_text.h"
#include "text/codepage.h"

namespace tags {

inline constexpr std::size_t kId3v2HeaderSize = 10;

// Header flag bits.
inline constexpr std::uint8_t kId3v2Unsynchronisation = 0x80;
inline constexpr std::uint8_t kId3v2ExtendedHeader = 0x40; // versions 2.3 and 2.4
inline constexpr std::uint8_t kId3v2Experimental = 0x20;
inline constexpr std::uint8_t kId3v2Footer = 0x10; // version 2.4

struct Id3v2Header {
    std::uint16_t version = 0;
    std::uint16_t revision = 0;
    std::uint8_t flags = 0;
    std::uint32_t size = 0; // bytes after the header

    bool operator==(const Id3v2Header&) const = default;
};

// The header in the first 10 bytes, or nullopt when they are not a valid
// one ("ID3", version and revision not 255, size bytes below 0x80, size not
// 0). A shorter span holds no header.
std::optional<Id3v2Header> ParseId3v2Header(ByteSpan bytes);

// Undoes unsynchronisation: drops every 0x00 that directly follows a 0xFF;
// the last byte is always kept.
std::vector<std::uint8_t> UndoUnsynchronisation(ByteSpan data);

// The first byte of the tag at the start of `fileStart` (offset from the
// start of the file) that the frame parsers do not understand: the end of
// the bytes given when every frame and the padding are sound. Bytes from
// there on (damaged frames, audio behind a size that claims too much) are
// not the tag's to drop. nullopt without a valid header.
std::optional<std::uint64_t> UnderstoodTagEnd(ByteSpan fileStart);

// Reads the tag at the start of an open stream into `tag`. true when a valid
// header was found (whatever its version); the record is untouched
// otherwise. Reads no more than the file holds: a tag cut off by the end of
// the file is parsed from the bytes that exist. Moves the stream's position.
[[nodiscard]] bool ReadId3v2(std::FILE* file, Id3v2Tag& tag, text::CodePage page);
// The same over the first bytes of a file held in memory (as many as
// exist; fewer than the header declares is a cut-off tag).
[[nodiscard]] bool ReadId3v2(ByteSpan fileStart, Id3v2Tag& tag, text::CodePage page);

} // namespace tags
