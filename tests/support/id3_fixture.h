#pragma once
// Small tagged MP3 files built byte by byte, for tests that need a file
// with known tags without going through the program's own writer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// A text frame: its four-letter id and its value, already in the bytes of
// the chosen encoding ("A\0B" for two values in version 2.4).
using TextFrame = std::pair<std::string, std::string>;

enum class Id3Encoding : std::uint8_t { Latin = 0, Utf16 = 1, Utf8 = 3 };

// An ID3v2 tag of `version` (3 or 4) holding one text frame per entry, each
// written with `encoding` (Utf16 adds a little-endian BOM and converts
// ASCII/Latin-1 bytes; pass UTF-8 texts for Utf8). No padding.
std::string Id3v2Tag(int version, const std::vector<TextFrame>& frames,
                     Id3Encoding encoding = Id3Encoding::Latin);

struct Id3v1Fields {
    std::string title{}, artist{}, album{}, year{}, comment{};
    int track = 0;   // 0: an ID3v1.0 tag with a 30-byte comment
    int genre = 255; // 255: none
};

// The 128-byte ID3v1 (or ID3v1.1 when track is not 0) block.
std::string Id3v1Block(const Id3v1Fields& fields);

// An MP3 file: the ID3v2 tag (may be empty), SilentMp3 audio, then the
// ID3v1 block (may be empty).
std::string TaggedMp3(std::string_view id3v2, std::string_view id3v1 = {}, int frames = 4);

} // namespace testing_support
