#pragma once
// The one entry point for reading a file: its ID3v1 tag, its ID3v2 tag and
// the header of its first MPEG audio frame.

#include <cstdint>
#include <string>

#include "tags/tag_records.h"
#include "text/codepage.h"
#include "text/codepage_detect.h"

namespace tags {

// Result flags of ProbeTrack.
inline constexpr int kProbeMpeg = 2;  // an MPEG audio frame header was decoded
inline constexpr int kProbeId3v1 = 4; // an ID3v1 or ID3v1.1 tag was read
inline constexpr int kProbeId3v2 = 8; // an ID3v2 tag was read

// What a probe saw besides the records, for the file update and for the
// reason a file could not be read.
struct ProbeDetails {
    std::string error;              // why nothing was read ("not a regular file")
    std::uint64_t fileSize = 0;
    // The ID3v2 tag region as it lies in the file: from 0 to tagRegionEnd
    // (10 + the declared size, but never into the ID3v1 tag or past the
    // end); tagUnderstoodEnd is its first byte that is neither a parsed
    // frame nor zero padding (tagRegionEnd when there is none). 0 without a
    // tag.
    std::uint64_t tagRegionEnd = 0;
    std::uint64_t tagUnderstoodEnd = 0;
    bool footer = false; // a version 2.4 footer ("3DI") stands behind the region
};

// Fills the three records in place (fields the file has no data for keep
// their values) and returns the flags above; 0 when the file cannot be
// opened or holds none of the three. `tagCodePage` decodes ID3v1 texts and
// ID3v2 texts with encoding byte 0: a named page, or under Automatic the
// page decided for this file's texts (tags/code_page_decision.h), which
// `used` receives when given.
// Which ID3v2 frames a probe reads.
enum class FrameBodies {
    All,      // every frame: the record holds all the file's tag
    TextOnly, // only frames that fill fields (text, link and comment frames);
              // pictures and other binary frames are neither read from the
              // file nor kept in `frames`. For readers that only use the
              // fields (names built from tags); never for a record that is
              // written back.
};

//
// Only a regular file is read: it is opened without blocking (a named pipe
// put in a file's place returns at once) and anything else gives 0 with the
// reason in `details`. The search for the first audio frame is bounded.
int ProbeTrack(const std::string& path, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
               const text::TagCodePage& tagCodePage, FrameBodies bodies = FrameBodies::All,
               text::CodePageDecision* used = nullptr);
// The same, telling in `details` (which may be nullptr) what the probe saw
// of the tag region and why a file could not be read.
int ProbeTrack(const std::string& path, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
               const text::TagCodePage& tagCodePage, ProbeDetails* details,
               FrameBodies bodies = FrameBodies::All, text::CodePageDecision* used = nullptr);

} // namespace tags
