// Other libraries' test files (../shared/peer-data) read by ProbeTrack and
// by TagLib: where both find a tag, the main fields agree. The files where
// the two readings part are listed with the reason and with what we read
// instead, checked against the file's bytes (and mutagen's reading where it
// reads the file).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tag_oracle.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Probed;

struct KnownDifference {
    std::set<std::string> fields; // as ExpectAgreesWithTagLib names them
    const char* why;
    // What we read instead: frame names for texts, "year" for the year of
    // TDRC, "comment" for the main comment, "ID3v1 comment", "ID3v2" for
    // "present" or "absent".
    std::vector<std::pair<std::string, std::string>> ours;
};

std::string OurField(const Probed& p, const std::string& name)
{
    if (name == "year")
        return p.id3v2.TDRC.present ? std::to_string(p.id3v2.TDRC.year) : "<none>";
    if (name == "comment")
        return testing_support::MainComment(p.id3v2);
    if (name == "ID3v1 comment")
        return p.id3v1.comment.value_or("<none>");
    if (name == "ID3v2")
        return (p.flags & tags::kProbeId3v2) ? "present" : "absent";
    const auto* field = testing_support::Id3v2TextField(p.id3v2, name);
    return field ? field->value_or("<none>") : "<no such field " + name + ">";
}

// TagLib stops reading a tag at the first frame of size 0, where mutagen
// and we go on.
constexpr const char* kStopsAtEmptyFrame = "TagLib stops at a frame of size 0";

const std::map<std::string, KnownDifference> kKnownDifferences = {
    {"mutagen/bad-POPM-frame.mp3",
     {{"TPE1", "TALB", "TIT2", "track", "year", "genre", "comment"},
      kStopsAtEmptyFrame,
      {{"TPE1", "she"},
       {"TALB", "emit and exude"},
       {"TIT2", "Emit and exude"},
       {"TRCK", "4"},
       {"year", "2004"},
       {"TCON", "12"},
       {"comment", "häst"}}}},
    {"taglib/broken-tenc.id3",
     {{"TPE1", "TALB", "TIT2", "track", "year", "genre", "comment"},
      kStopsAtEmptyFrame,
      {{"TPE1", "A Ha"},
       {"TALB", "1985"},
       {"TIT2", "Take On Me"},
       {"TRCK", "1"},
       {"year", "1985"},
       {"TCON", "80s"},
       {"comment", " 0000036C 000003E6 00000BC1 00000BC3 000186E5 000186CE 00004ACA 00005A82 "
                   "00011170 00011170"}}}},
    {"taglib/compressed_id3_frame_invalid.mp3",
     {{"TPE1", "TALB", "TIT2", "genre"},
      "TagLib stops at the empty WOAR frame after the picture; the tag runs past the end of the "
      "file",
      {{"TPE1", "Moby"},
       {"TALB", "<Undefined>"},
       {"TIT2", "Braveheart Theme (Techno remix"},
       {"TCON", "Techno-Dance"}}}},
    {"taglib/extended-header.mp3",
     {{"track"},
      "TagLib drops the TRCK frame that ends exactly at the end of the tag",
      {{"TRCK", "03"}}}},
    {"taglib/excessive_alloc.mp3",
     {{"TALB"},
      "a UTF-8 text with a malformed byte: TagLib drops the text, we replace the byte",
      {{"TALB", "Music\xEF\xBF\xBDof the Sun"}}}},
    {"mutagen/silence-44-s.mp3",
     {{"TPE1"},
      "two TPE1 frames: the later one holds, TagLib shows the first",
      {{"TPE1", "jzig"}}}},
    {"mutagen/apev2-lyricsv2.mp3",
     {{"TIT2"}, "trailing spaces of a text are removed", {{"TIT2", "A song"}}}},
    {"taglib/rare_frames.mp3",
     {{"ID3v1 comment"},
      "trailing spaces of an ID3v1 field are removed",
      {{"ID3v1 comment", " 00000000 00000000 00000000"}}}},
    {"taglib/garbage.mp3",
     {{"ID3v2"},
      "an ID3v2 tag is read at the start of the file only; TagLib finds one after 2047 bytes of "
      "garbage",
      {{"ID3v2", "absent"}}}},
};

TEST(PeerDataRead, MainFieldsAgreeWithTagLib)
{
    SORVANE_REQUIRE_PEER_DATA();
    const fs::path root = testing_support::PeerDataDir();
    std::set<std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".mp3" && ext != ".id3"))
            continue;
        const std::string name = fs::relative(entry.path(), root).string();
        SCOPED_TRACE(name);
        seen.insert(name);
        auto probed = testing_support::Probe(entry.path().string(), text::CodePage::Iso8859_1);
        auto known = kKnownDifferences.find(name);
        if (known == kKnownDifferences.end()) {
            testing_support::ExpectAgreesWithTagLib(entry.path().string(), probed);
            continue;
        }
        SCOPED_TRACE(known->second.why);
        testing_support::ExpectAgreesWithTagLib(entry.path().string(), probed,
                                                known->second.fields);
        for (const auto& [field, value] : known->second.ours)
            EXPECT_EQ(OurField(probed, field), value) << field;
    }
    for (const auto& [name, difference] : kKnownDifferences)
        EXPECT_TRUE(seen.count(name)) << name << " is listed but not in the peer data";
}

} // namespace
