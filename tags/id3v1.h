#pragma once
// The ID3v1 / ID3v1.1 tag: the fixed 128-byte block at the end of a file.
//
//   0 "TAG" | 3 title 30 | 33 artist 30 | 63 album 30 | 93 year 4 |
//   97 comment 30 (ID3v1.1: comment 28, byte 125 = 0, byte 126 = track) |
//   127 genre
//
// Texts are in the tag code page, NUL-filled after a shorter text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/result.h"
#include "tags/tag_loss.h"
#include "tags/tag_records.h"
#include "tags/tag_text.h"
#include "text/codepage.h"

namespace tags {

inline constexpr std::size_t kId3v1Size = 128;

using Id3v1Block = std::array<std::uint8_t, kId3v1Size>;

// Reads the tag at the end of an open stream into `tag` (fields the block
// leaves empty keep their values). false when the file does not end in a
// tag; the record is then untouched. Moves the stream's position.
[[nodiscard]] bool ReadId3v1(std::FILE* file, Id3v1Tag& tag, text::CodePage page);
// The same over the file's last 128 bytes held in memory; a shorter span
// holds no tag.
[[nodiscard]] bool ReadId3v1(ByteSpan block, Id3v1Tag& tag, text::CodePage page);

// The 128 bytes for `tag`: texts encoded to the code page ('?' for a
// character it lacks), cut to their field widths in bytes; ID3v1.1 when
// track is not 0 (comment 28 bytes, then 0 and the track's low 8 bits);
// genre's low 8 bits last.
Id3v1Block EncodeId3v1(const Id3v1Tag& tag, text::CodePage page);

// What EncodeId3v1 cannot store of the record: a text with characters the
// code page lacks (stored with '?'), a text cut to its field's width.
TagLosses Id3v1Losses(const Id3v1Tag& tag, text::CodePage page);

// Writes EncodeId3v1(tag) at the stream's current position. A failed write
// is reported; the caller still flushes and checks the stream.
platform::Status WriteId3v1(std::FILE* file, const Id3v1Tag& tag, text::CodePage page);

} // namespace tags
