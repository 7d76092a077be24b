#pragma once
// Turns an Id3v2Tag back into bytes: the 10-byte tag header, one frame per
// filled field and list item, the frames kept whole, and zero padding.
//
// Producing bytes is kept apart from updating a file (tags/tag_update.h):
// every writer here appends to a byte buffer, so that the file update can
// put a whole tag region on disk in one write.
//
// Encodings: a pure-ASCII text is written byte for byte with encoding byte 0;
// any other text as UTF-8 (encoding 3) in version 2.4 and as UTF-16 with a
// BOM (encoding 1) in versions 2.3 and 2.2. Several values (separated by
// '\0' in the record) stay separated by the encoding's terminator in every
// version. URL texts are ISO-8859-1; a character outside it is
// percent-encoded as UTF-8. Dates are written from their text as read (see
// tags/tag_dates.h).

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "tags/tag_loss.h"
#include "tags/tag_records.h"

namespace tags {

using ByteBuffer = std::vector<std::uint8_t>;

// The frames that the writer builds from the record's fields and lists.
// clang-format off
enum class FrameKind {
    TCOM, TALB, TIT2, TIT3, TCON, TCOP, TENC, TEXT, TFLT, TIT1, TLAN, TMED, TMOO, TOAL, TOFN,
    TOLY, TOPE, TOWN, TPE1, TPE2, TPE3, TPE4, TPOS, TPRO, TPUB, TRCK, TRSN, TRSO, TSOA, TSOP,
    TSOT, TSSE, TSST,
    WCOM, WCOP, WOAF, WOAR, WOAS, WORS, WPAY, WPUB,
    TLEN, TBPM, TDLY,
    TSRC, TKEY,
    COMM, TXXX, WXXX,
    // Version 2.3 and 2.2 date frames, filled from the timestamps.
    TYER, TDAT, TIME, TORY,
    // Version 2.4 timestamps.
    TDEN, TDOR, TDRC, TDRL, TDTG,
};
// clang-format on

// The identifier of a frame kind in a version: 4 characters for versions 3
// and 4, 3 for version 2 and lower; empty when the version has no such frame
// (and for versions above 4).
std::string_view FrameIdentifier(FrameKind kind, int version);
// The identifier in version `to` of the frame the fields make under `id` in
// version `from` (TYE in 2.2 is TYER in 2.3); empty when `id` is no such
// frame or `to` has none.
std::string_view FieldFrameId(std::string_view id, int from, int to);

// What the writer cannot store of the record in its version: fields the
// version has no frame for (TDRL, TDEN, TDTG, TMOO, TPRO, TSST in 2.3; TMOO
// and others in 2.2), and date parts the older date frames cannot hold;
// frames kept whole that are left out because the fields make one of the
// same identifier, when they said something else (a compressed TIT2 beside
// the title).
TagLosses WriteLosses(const Id3v2Tag& tag);

// Bytes that the frames of the tag take when written, headers and bodies,
// without the 10-byte tag header and without padding.
std::uint32_t TagSize(const Id3v2Tag& tag);

// Appends the whole tag to `out`: header, frames in the fixed order, then
// zero padding up to the record's `size`. When the frames need more than
// `size`, `size` becomes the smallest multiple of 1024 above them. Fails,
// appending nothing, when a size does not fit its field (a tag of 256 MiB or
// more, a version 2.2 frame of 16 MiB or more).
platform::Status WriteId3v2(ByteBuffer& out, Id3v2Tag& tag);
// The same, written at the start of an open stream; every write is checked.
platform::Status WriteId3v2(std::FILE* stream, Id3v2Tag& tag);

// One frame with the header of the given version, followed by its body.
// Versions above 4 write nothing.
platform::Status WriteFrame(ByteBuffer& out, int version, const FrameRecord& frame);

// The frame-kind writers. Each writes nothing when its value is missing (no
// text, number 0, timestamp not present, empty fixed field) or when the
// version has no identifier for the kind.
platform::Status WriteTextFrame(ByteBuffer& out, int version, FrameKind kind, const OptText& text);
platform::Status WriteUrlFrame(ByteBuffer& out, int version, FrameKind kind, const OptText& url);
platform::Status WriteNumberFrame(ByteBuffer& out, int version, FrameKind kind, std::int32_t value);
// TSRC and TKEY: at most `width` characters of the field.
platform::Status WriteFixedFrame(ByteBuffer& out, int version, FrameKind kind,
                                 std::string_view field, std::size_t width);
platform::Status WriteTimestampFrame(ByteBuffer& out, int version, FrameKind kind,
                                     const Id3Timestamp& stamp);
platform::Status WriteCommentFrame(ByteBuffer& out, int version, const CommentRecord& comment);
// TXXX and WXXX (the value of a WXXX frame is a URL).
platform::Status WriteUserTextFrame(ByteBuffer& out, int version, FrameKind kind,
                                    const UserTextRecord& record);

// Sync-safe form of a size below 2^28: 7 bits per byte, most significant
// byte first.
void PutSyncSafe(std::uint8_t* out, std::uint32_t value);

} // namespace tags
