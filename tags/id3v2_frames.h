#pragma once
// ID3v2 frame parsing for versions 2.2, 2.3 and 2.4 into the one record
// shaped after version 2.4, and the identifiers each version declares.
//
// Frame headers: version 2.2 is 3 bytes of identifier and a 24-bit size;
// versions 2.3 and 2.4 are 4 bytes of identifier, a 32-bit size (sync-safe
// in 2.4) and two flag bytes. The size counts the body after the header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tags/tag_records.h"
#include "tags/tag_text.h"
#include "text/codepage.h"

namespace tags {

// Flags in the second frame-header flag byte (FrameRecord::flags low byte).
// Version 2.3:
inline constexpr std::uint16_t kFrame23Compressed = 0x0080;
inline constexpr std::uint16_t kFrame23Encrypted = 0x0040;
inline constexpr std::uint16_t kFrame23Grouped = 0x0020;
// Version 2.4:
inline constexpr std::uint16_t kFrame24Grouped = 0x0040;
inline constexpr std::uint16_t kFrame24Compressed = 0x0008;
inline constexpr std::uint16_t kFrame24Encrypted = 0x0004;
inline constexpr std::uint16_t kFrame24Unsynchronised = 0x0002;
inline constexpr std::uint16_t kFrame24DataLength = 0x0001;

// Whether the tag header of a version 2.4 tag said that every frame is
// unsynchronised.
enum class TagUnsynchronised { No, Yes };

// Walk the frame area and fill `tag`; they never fail. `page` decodes texts
// with encoding byte 0.
void ParseFrames22(ByteSpan area, Id3v2Tag& tag, text::CodePage page);
void ParseFrames23(ByteSpan area, Id3v2Tag& tag, text::CodePage page);
void ParseFrames24(ByteSpan area, Id3v2Tag& tag, text::CodePage page,
                   TagUnsynchronised unsynchronised = TagUnsynchronised::No);

// How many bytes from the start of a frame area the parsers understand:
// frames with a well-formed identifier whose body lies inside the area, and
// zero padding. Less than area.size() when damaged bytes, a cut-off frame or
// bytes other than zeros in the padding follow.
std::size_t MeasureFrames(ByteSpan area, int version);

// Frame bodies read into list items. COMM: encoding, 3-byte language,
// description, NUL, text. TXXX / WXXX: encoding, description, NUL, value.
CommentRecord NewCommentRecord(ByteSpan body, text::CodePage page);
// A link's value (WXXX) is ISO-8859-1 whatever the encoding byte says.
enum class UserTextKind { Text, Link };
UserTextRecord NewUserTextRecord(ByteSpan body, text::CodePage page,
                                 UserTextKind kind = UserTextKind::Text,
                                 TextValues values = TextValues::First);
// A timestamp frame body: encoding byte, then yyyy-MM-ddTHH:mm:ss or a
// leading part of it; the parts it does not hold are 0. The text is kept in
// the result (see tags/tag_dates.h).
Id3Timestamp ParseTimestamp(ByteSpan body);

// A frame kept whole: its identifier (3 or 4 characters), flag bytes and
// body as they stand.
FrameRecord NewFrameRecord(std::string_view id, std::uint16_t flags, ByteSpan body);

// The identifiers a version declares: 63 for 2.2 (versions 0 to 2), 74 for
// 2.3, 83 for 2.4; empty for other versions.
std::span<const std::string_view> FrameIds(int version);
bool IsKnownFrameId(std::string_view id, int version);
// 3 (version 2.2) or 4 characters of A to Z and 0 to 9.
bool IsWellFormedFrameId(std::string_view id);
// 6 for versions 0 to 2, else 10.
std::size_t FrameHeaderSize(int version);

} // namespace tags
