#pragma once
// The small text readers every tag reader uses, and the ID3v1 record built
// from texts. Tag bytes come in as spans (a reader never looks past the span
// it was given); texts go out as UTF-8.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tags/tag_records.h"
#include "text/codepage.h"

namespace tags {

using ByteSpan = std::span<const std::uint8_t>;

// A view of the bytes of a string, for byte literals and string buffers.
inline ByteSpan AsBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The ID3v2 text-encoding byte.
inline constexpr std::uint8_t kEncodingLatin = 0;   // the tag code page
inline constexpr std::uint8_t kEncodingUtf16 = 1;   // UTF-16 with a BOM
inline constexpr std::uint8_t kEncodingUtf16Be = 2; // UTF-16 big endian, no BOM
inline constexpr std::uint8_t kEncodingUtf8 = 3;

// Whether a text keeps every NUL-separated value or only the first. Text
// frames keep them all in every version (version 2.4 defines the NUL
// separator; TagLib and mutagen read it in 2.3 and 2.2 frames too).
enum class TextValues { First, All };

// The bytes of src up to its first NUL or up to n bytes, whichever comes
// first; never beyond src. n may be 0 (an empty text).
std::string CopyText(ByteSpan src, std::size_t n);

// A fixed-width 8-bit field (an ID3v1 field): the bytes up to the first NUL,
// decoded from `page`, trailing spaces removed (spaces only give an empty
// text). nullopt for a field of 0 or 1 bytes.
OptText ReadFixedText(ByteSpan field, text::CodePage page);

// Where the first terminator of a text in `encoding` starts: a 0 byte, or
// for UTF-16 a 00 00 pair on a code-unit boundary; bytes.size() when none.
std::size_t FindTerminator(ByteSpan bytes, std::uint8_t encoding);
// Length of a terminator in `encoding`: 2 for UTF-16, else 1.
std::size_t TerminatorSize(std::uint8_t encoding);

// Decodes a text in ID3v2 encoding `encoding` (0 and unknown values: the
// tag code page) to UTF-8: its first value, or every value separated by
// '\0' with the empty values at the end dropped. UTF-16 values may each
// carry a BOM; a value without one takes the order of the first.
std::string DecodeFrameText(ByteSpan bytes, std::uint8_t encoding, text::CodePage page,
                            TextValues values);

// The text of an ID3v2 text frame body (encoding byte, then the text),
// trailing spaces of each value removed. nullopt for a body of 0 or 1 bytes.
OptText ReadTextFrame(ByteSpan body, text::CodePage page, TextValues values = TextValues::First);

// The integer at the start of the first n bytes of src (up to a NUL):
// leading white space, an optional sign, decimal digits; 0 without digits.
// Values beyond the 32-bit range are clamped to it.
std::int32_t ParseNumber(std::string_view src, std::size_t n = std::string_view::npos);
// ParseNumber over the text of an ID3v2 text frame body (its encoding
// honoured); 0 for a body of fewer than 2 bytes.
std::int32_t ParseNumberFrame(ByteSpan body);

// 0 for none, else the smaller of the text's length in characters and max.
std::size_t BoundedLength(const OptText& text, std::size_t max);

// A filled ID3v1 record: each text cut to 30 characters (year: 4); a missing
// text stays absent; genre and track are stored unchanged. Note the order of
// the first three.
Id3v1Tag NewId3v1Tag(const OptText& artist, const OptText& album, const OptText& title,
                     const OptText& year, const OptText& comment, std::int32_t genre,
                     std::int32_t track);

} // namespace tags
