#include "tests/support/toss_tracks.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

namespace {

// Seven bits per byte, high byte first.
std::string SyncSafe(std::uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 3; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
        n >>= 7;
    }
    return s;
}

bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string TextFrame(const char* id, const std::string& value)
{
    std::string body;
    body += IsAscii(value) ? '\x00' : '\x03'; // encoding: ISO-8859-1 or UTF-8
    body += value;
    return std::string(id) + SyncSafe(static_cast<std::uint32_t>(body.size())) +
           std::string("\x00\x00", 2) // flags
           + body;
}

} // namespace

std::string TaggedTrackBytes(const TrackTags& tags)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"TPE1", &tags.artist}, {"TALB", &tags.album}, {"TIT2", &tags.title},
        {"TDRC", &tags.year},   {"TCON", &tags.genre},
    };
    std::string frames;
    for (const auto& [id, value] : fields)
        if (!value->empty())
            frames += TextFrame(id, *value);
    std::string file;
    if (!frames.empty()) {
        file = std::string("ID3\x04\x00\x00", 6) // version 2.4.0, no flags
               + SyncSafe(static_cast<std::uint32_t>(frames.size())) + frames;
    }
    return file + SilentMp3(4);
}

void WriteTaggedTrack(const std::filesystem::path& path, const TrackTags& tags)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    WriteFile(path, TaggedTrackBytes(tags));
}

} // namespace testing_support
