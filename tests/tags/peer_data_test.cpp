// Other libraries' test files, read in place: every one is probed without a
// crash, a hang, a sanitizer report or an outsized allocation, and what we
// read agrees with what the index says the file holds. A few files whose
// content is known are checked field by field.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tags/probe.h"
#include "tags/tag_text.h"
#include "tests/support/test_support.h"
#include "tests/tags/allocation_support.h"

namespace fs = std::filesystem;
using tags::OptText;
using text::CodePage;

namespace {

// What a probe holds whatever the file: the stream buffer and the first
// 64 KB of the file, in one block.
constexpr std::size_t kProbeMemory = 2 * 65536;

struct Probe {
    int flags = 0;
    std::size_t largestAllocation = 0;
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

Probe ProbeFile(const fs::path& path, CodePage page)
{
    Probe p;
    testing_support::LargestAllocation watch;
    p.flags = tags::ProbeTrack(path.string(), p.header, p.id3v1, p.id3v2, page);
    p.largestAllocation = watch.bytes();
    return p;
}

// INDEX.tsv: one row per file, columns named in the first line.
std::map<std::string, std::map<std::string, std::string>> ReadIndex()
{
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::ifstream in(testing_support::PeerDataDir() / "INDEX.tsv");
    std::string line;
    std::vector<std::string> names;
    auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::stringstream ss(s);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        return cells;
    };
    if (std::getline(in, line))
        names = split(line);
    while (std::getline(in, line)) {
        auto cells = split(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i)
            row[names[i]] = cells[i];
        rows[row["repo"] + "/" + row["file"]] = row;
    }
    return rows;
}

void ExpectValid(const OptText& t, const std::string& what)
{
    if (t) {
        EXPECT_TRUE(text::IsValidUtf8(*t)) << what;
    }
}

void ExpectSane(const Probe& p, std::uintmax_t fileSize, const std::string& name)
{
    EXPECT_EQ(p.flags & ~(tags::kProbeMpeg | tags::kProbeId3v1 | tags::kProbeId3v2), 0) << name;
    // The probe's fixed memory, and the tag at most three times over (an
    // 8-bit byte can become three bytes of UTF-8).
    EXPECT_LE(p.largestAllocation, std::max<std::uintmax_t>(kProbeMemory, 3 * fileSize + 64))
        << name;

    const auto& v1 = p.id3v1;
    for (const OptText* t : {&v1.title, &v1.artist, &v1.album, &v1.year, &v1.comment})
        ExpectValid(*t, name + " ID3v1");
    if (v1.title) {
        EXPECT_LE(text::Utf8Length(*v1.title), 30u) << name;
    }
    EXPECT_TRUE(v1.genre == tags::kNoGenre || (v1.genre >= 0 && v1.genre < 148)) << name;
    EXPECT_TRUE(v1.track >= 0 && v1.track <= 255) << name;

    const auto& v2 = p.id3v2;
    for (const OptText* t :
         {&v2.TALB, &v2.TCOM, &v2.TCON, &v2.TCOP, &v2.TENC, &v2.TEXT, &v2.TIT1, &v2.TIT2, &v2.TIT3,
          &v2.TPE1, &v2.TPE2, &v2.TRCK, &v2.TOPE, &v2.TSSE, &v2.WCOM, &v2.WOAR})
        ExpectValid(*t, name + " ID3v2");
    EXPECT_LE(text::Utf8Length(v2.TKEY), 3u) << name;
    EXPECT_LE(text::Utf8Length(v2.TSRC), 12u) << name;
    std::uintmax_t kept = 0;
    for (const auto& f : v2.frames) {
        EXPECT_EQ(f.size, f.data.size()) << name;
        kept += f.data.size();
    }
    EXPECT_LE(kept, fileSize) << name;
    for (const auto& c : v2.comments) {
        EXPECT_TRUE(text::IsValidUtf8(c.description)) << name;
        ExpectValid(c.text, name + " comment");
        EXPECT_EQ(c.language[3], '\0') << name;
    }
    for (const auto* list : {&v2.userTexts, &v2.userLinks}) {
        for (const auto& u : *list) {
            EXPECT_TRUE(text::IsValidUtf8(u.description)) << name;
            ExpectValid(u.value, name + " user text");
        }
    }
}

TEST(PeerData, EveryFileProbesSanely)
{
    SORVANE_REQUIRE_PEER_DATA();
    const auto index = ReadIndex();
    ASSERT_FALSE(index.empty()) << "INDEX.tsv has no rows";
    std::size_t probed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testing_support::PeerDataDir())) {
        if (!entry.is_regular_file())
            continue;
        const fs::path& path = entry.path();
        const std::string name = fs::relative(path, testing_support::PeerDataDir()).string();
        const auto size = entry.file_size();
        for (CodePage page : {CodePage::Windows1252, CodePage::Windows1251}) {
            Probe p = ProbeFile(path, page);
            ExpectSane(p, size, name);
            auto row = index.find(name);
            if (row == index.end())
                continue; // README.md, INDEX.tsv
            const auto& cells = row->second;
            EXPECT_EQ((p.flags & tags::kProbeId3v1) != 0, cells.at("last128_TAG") == "yes") << name;
            EXPECT_EQ((p.flags & tags::kProbeId3v2) != 0, cells.at("starts_ID3") == "yes") << name;
            if ((p.flags & tags::kProbeId3v2) && !cells.at("v2_major").empty()) {
                EXPECT_EQ(std::to_string(p.id3v2.version), cells.at("v2_major")) << name;
            }
        }
        ++probed;
    }
    EXPECT_GE(probed, index.size());
}

TEST(PeerData, KnownContents)
{
    SORVANE_REQUIRE_PEER_DATA();
    const fs::path dir = testing_support::PeerDataDir();
    struct Case {
        const char* file;
        int flags;
        OptText title;
        OptText artist;
        OptText album;
        OptText track;
    };
    const Case cases[] = {
        // A version 2.4 frame with its own unsynchronisation flag.
        {"taglib/unsynch24.id3", 8, "Hi", std::nullopt, std::nullopt, std::nullopt},
        // Version 2.3 unsynchronised as a whole.
        {"taglib/unsynch.id3", 10, "My babe just cares for me", "Nina Simone", "100% Jazz", "03"},
        // Version 2.4 frame sizes written without sync-safe coding; a bare
        // tag, so no audio (its picture holds false syncs).
        {"taglib/005411.id3", 8, "Sunshine Superman", "Donovan", "Sunshine Superman", "1"},
        // A garbage frame with a huge size, and a tag larger than the file.
        {"taglib/excessive_alloc.mp3", 8, "Bush", "Rihanna", std::nullopt, "10/13"},
        {"taglib/extended-header.mp3", 8, "Druids", "Excelsis", "Vo Chrieger U Drache", "03"},
        {"mutagen/id3v24_extended_header.id3", 8, "One Second of Silence", "Snild Dolkow",
         "Mutagen Bug Reports", "1"},
        // The extended-header flag set with no extended header.
        {"mutagen/issue_21.id3", 10, "Punk To Funk", "FatBoy Slim",
         "Better Living Through Chemistr", "9"},
        {"mutagen/id3v22-test.mp3", 10, "cosmic american", "Anais Mitchell", "Hymns for the Exiled",
         "3/11"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / c.file;
        Probe p = ProbeFile(path, CodePage::Windows1252);
        EXPECT_EQ(p.flags, c.flags) << c.file;
        EXPECT_EQ(p.id3v2.TIT2, c.title) << c.file;
        EXPECT_EQ(p.id3v2.TPE1, c.artist) << c.file;
        if (c.album) {
            EXPECT_EQ(p.id3v2.TALB, c.album) << c.file;
        }
        EXPECT_EQ(p.id3v2.TRCK, c.track) << c.file;
    }
}

TEST(PeerData, NonSyncSafeSizesReadTheWholeTag)
{
    SORVANE_REQUIRE_PEER_DATA();
    Probe p =
        ProbeFile(testing_support::PeerDataDir() / "taglib/005411.id3", CodePage::Windows1252);
    // Nine frames, the picture among them at its full size, and the frames
    // after it: the walk reached the padding.
    ASSERT_EQ(p.id3v2.frames.size(), 1u);
    EXPECT_EQ(std::string(p.id3v2.frames[0].id.data(), 4), "APIC");
    EXPECT_EQ(p.id3v2.frames[0].size, 36074u);
    EXPECT_EQ(p.id3v2.TCON, OptText("(80)"));
    EXPECT_EQ(p.id3v2.TDRC.year, 1966);
    EXPECT_EQ(p.id3v2.comments.size(), 1u);
    EXPECT_TRUE(p.id3v2.WCOM.has_value());
}

TEST(PeerData, HugeFrameSizesAllocateNoMoreThanTheFileHolds)
{
    SORVANE_REQUIRE_PEER_DATA();
    const fs::path path = testing_support::PeerDataDir() / "taglib/excessive_alloc.mp3";
    Probe p = ProbeFile(path, CodePage::Windows1252);
    EXPECT_EQ(p.id3v2.size, 1504u); // claimed; the file has 925 bytes
    // The probe's own buffers are the largest thing it holds: nothing sized
    // by the claims in the tag.
    EXPECT_LE(p.largestAllocation, kProbeMemory);
    EXPECT_GE(p.largestAllocation, 65520u);
}

TEST(PeerData, Id3v1InTheCodePage)
{
    SORVANE_REQUIRE_PEER_DATA();
    Probe p = ProbeFile(testing_support::PeerDataDir() / "mutagen/silence-44-s-v1.mp3",
                        CodePage::Windows1252);
    EXPECT_EQ(p.flags, tags::kProbeId3v1 | tags::kProbeMpeg);
    EXPECT_EQ(p.id3v1.track, 2);
    EXPECT_EQ(p.id3v1.genre, 50); // Darkwave
}

} // namespace
