#pragma once
// Tagged MP3 files for the Toss Files tests and benchmark: an ID3v2.4 tag
// built byte by byte (so that the program's own writer is not under test
// here) in front of a short silent MPEG stream.

#include <filesystem>
#include <string>

namespace testing_support {

// Fields left empty get no frame. Texts are UTF-8; pure ASCII ones are
// stored with encoding byte 0, others with encoding byte 3 (UTF-8).
struct TrackTags {
    std::string artist; // TPE1
    std::string album;  // TALB
    std::string title;  // TIT2
    std::string year;   // TDRC
    std::string genre;  // TCON
};

// The bytes of such a file; with every field empty there is no tag at all.
std::string TaggedTrackBytes(const TrackTags& tags);

// Writes TaggedTrackBytes to `path`, making its parent directories.
void WriteTaggedTrack(const std::filesystem::path& path, const TrackTags& tags);

} // namespace testing_support
