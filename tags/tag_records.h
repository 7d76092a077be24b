#pragma once
// The three records that describe one MP3 file: the first MPEG audio frame
// header, the ID3v1 tag and the ID3v2 tag (held in the shape of version 2.4
// whatever version was read). Plain values: they copy and move; an absent
// text is std::nullopt.
//
// Texts are UTF-8. A text frame may hold several values; they stay
// separated by '\0' inside the string (text::JoinValues shows them).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/string_list.h"

namespace tags {

using OptText = std::optional<std::string>;

struct MpegHeader {
    std::uint16_t versionId = 0;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    std::uint16_t layer = 0;      // 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    std::uint16_t protection = 0; // as stored: 0 means the frames carry a CRC
    std::uint32_t bitrate = 0;    // kbit/s, 0 free format
    std::uint32_t sampleRate = 0; // Hz
    std::uint16_t privateBit = 0;
    std::uint16_t channelMode = 0; // 0 stereo, 1 joint stereo, 2 dual, 3 mono
    std::uint32_t modeExtension = 0;
    std::uint16_t copyright = 0;
    std::uint16_t original = 0;
    std::uint16_t emphasis = 0;

    bool operator==(const MpegHeader&) const = default;
};

// Genre number meaning "no genre".
inline constexpr std::int32_t kNoGenre = 255;

struct Id3v1Tag {
    OptText title;   // at most 30 characters
    OptText artist;  // at most 30 characters
    OptText album;   // at most 30 characters
    OptText year;    // at most 4 characters
    OptText comment; // at most 30 characters (28 with a track number)
    std::int32_t genre = kNoGenre; // 0 to 147, 255 none
    std::int32_t track = 0;        // 1 to 255, 0 none

    bool operator==(const Id3v1Tag&) const = default;
};

struct Id3Timestamp {
    std::int32_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::int32_t present = 0; // 1 when the timestamp holds a value
    // The frame's text as read ("2002-01-01T00:00:01", "1999", "Unknown",
    // "-500"): written back as it stands while the numbers above still say
    // what it says, so that a rewrite keeps the precision and the spelling
    // it had. Empty in a timestamp the program makes.
    std::string text;

    bool operator==(const Id3Timestamp&) const = default;
};

// A frame kept whole: its body exactly as it stood after the frame header.
struct FrameRecord {
    std::uint32_t size = 0;        // bytes in data
    std::array<char, 4> id{};      // version 2.2: the first three are the id
    std::vector<std::uint8_t> data;
    std::uint16_t flags = 0;       // the two header flag bytes, first byte high

    bool operator==(const FrameRecord&) const = default;
};

struct CommentRecord {
    std::array<char, 4> language{}; // 3 characters and a NUL
    std::string description;        // may be empty
    OptText text;

    bool operator==(const CommentRecord&) const = default;
};

struct UserTextRecord {
    std::string description; // may be empty
    OptText value;

    bool operator==(const UserTextRecord&) const = default;
};

struct Id3v2Tag {
    // Header.
    std::uint16_t version = 0;  // major version byte; 0 in a new record
    std::uint16_t revision = 0;
    std::uint32_t size = 0;     // the tag's size in the file, after the header
    std::uint8_t flags = 0;     // the header's flags byte as read (0x10: footer)

    // Lists, in file order.
    text::StringList<FrameRecord> frames;
    text::StringList<CommentRecord> comments;
    text::StringList<UserTextRecord> userTexts;
    text::StringList<UserTextRecord> userLinks;

    // Numbers, 0 meaning absent.
    std::int32_t TLEN = 0;
    std::int32_t TBPM = 0;
    std::int32_t TDLY = 0;

    // Timestamps.
    Id3Timestamp TDEN;
    Id3Timestamp TDOR;
    Id3Timestamp TDRC;
    Id3Timestamp TDRL;
    Id3Timestamp TDTG;

    // Texts.
    OptText TALB, TCOM, TCON, TCOP, TENC, TEXT, TFLT, TIT1, TIT2, TIT3;
    std::string TKEY; // at most 3 characters; empty means absent
    OptText TLAN, TMED, TMOO, TOAL, TOFN, TOLY, TOPE, TOWN, TPE1, TPE2, TPE3, TPE4, TPOS,
        TPRO, TPUB, TRCK, TRSN, TRSO, TSOA, TSOP, TSOT;
    std::string TSRC; // at most 12 characters; empty means absent
    OptText TSSE, TSST;
    OptText WCOM, WCOP, WOAF, WOAR, WOAS, WORS, WPAY, WPUB;

    bool operator==(const Id3v2Tag&) const = default;
};

// The empty records every caller starts from.
inline Id3v1Tag NewId3v1Tag() { return {}; }
inline Id3v2Tag NewId3v2Tag() { return {}; }

} // namespace tags
