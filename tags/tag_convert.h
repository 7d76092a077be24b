#pragma once
// Moving tag contents between the ID3v1 and ID3v2 records and between ID3v2
// versions, finding the comment that the program edits, and turning a
// content-type text into a genre number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tag_loss.h"
#include "tags/tag_records.h"

namespace tags {

// What a version change had to leave behind: one line per kept frame that
// could not be carried into the new version ("APIC: compressed; cannot be
// carried from version 2.4 to 2.3").
struct UpgradeResult {
    TagLosses losses;
};

// Sets the tag's version (3 or 4 from the Change Tags page) and carries the
// frames kept whole into it: version 2.2 identifiers are renamed (PIC becomes
// APIC, IPL becomes IPLS or TIPL), frames with no counterpart are removed.
// Between versions 2.3 and 2.4 the frame flags are translated (compression
// and unsynchronisation carried; only an encrypted frame is dropped), and
// the contents follow the version:
// - to 2.3: texts in UTF-8 or UTF-16BE (frames of text, COMM, USLT, SYLT,
//   APIC, GEOB, TXXX, WXXX, USER, OWNE, COMR) become UTF-16 with a BOM, or
//   stay byte for byte with encoding 0 when they are ASCII; TIPL and TMCL
//   become one IPLS; a kept TDRC or TDOR becomes TYER or TORY; frames 2.3
//   has no place for (ASPI, EQU2, RVA2, SEEK, SIGN, TDEN, TDRL, TDTG, TMOO,
//   TPRO, TSST) are removed; a stray TYER or TORY becomes the record's date
//   when it has none;
// - to 2.4: IPLS becomes TIPL (the record's own dates go into TDRC and
//   TDOR by the writer; date frames kept whole keep their identifiers);
// - both ways the frames inside CHAP and CTOC are carried the same way and
//   sized as the new version sizes frames.
// Every frame removed, and every value stored other than it was, is named
// in the result.
UpgradeResult UpgradeId3v2Frames(Id3v2Tag& tag, int version);

// The body a kept frame gets in a version 2.3 tag when it holds texts in an
// encoding 2.3 lacks (UTF-8, UTF-16BE; layouts as for UpgradeId3v2Frames):
// the same texts in UTF-16 with a BOM, or encoding 0 when they are ASCII.
// nullopt when the body can stand as it is, and for a compressed or
// encrypted frame (left as it is). The writer uses it for every 2.3 tag.
std::optional<std::vector<std::uint8_t>> Version23Body(const FrameRecord& frame);

// The file's comment, the one other programs show: the first comment
// without a description (any language), else the first described "Comment"
// (case of a to z ignored); nullptr when there is none. The record stays in
// the list.
CommentRecord* FindCommentRecord(Id3v2Tag& tag);
const CommentRecord* FindCommentRecord(const Id3v2Tag& tag);
// Whether a comment is one of the two kinds FindCommentRecord looks for.
bool IsFileComment(const CommentRecord& comment);
// The same comment as an index into `comments` (for removing it).
std::optional<std::size_t> FindCommentIndex(const Id3v2Tag& tag);

// A version 2.4 tag holding what the ID3v1 tag holds.
Id3v2Tag Id3v2FromId3v1(const Id3v1Tag& id3v1);
// An ID3v1 tag from the ID3v2 tag: texts cut to 30 characters, the year to
// 4, a track number outside 1 to 255 gives 0, a genre outside 0 to 147 gives
// 255.
// What the cuts lose is added to `losses` when it is given.
Id3v1Tag Id3v1FromId3v2(const Id3v2Tag& id3v2, TagLosses* losses = nullptr);

// A decimal number at the start of a text: white space, an optional sign,
// then digits up to the first other character; nullopt without digits.
// Clamped to the 32-bit range.
std::optional<std::int32_t> LeadingNumber(std::string_view s);

// The genre number in a content-type text: "17", "(17)", "(17)Rock",
// "Rock (17)" give 17; "0" and "(0)" give 0 ("Blues"); a text without a
// number ("Rock", "(abc)", ")5", "") gives 255. Numbers outside 0 to 147
// are returned as they are.
std::int32_t ParseGenreText(std::string_view text);

} // namespace tags
