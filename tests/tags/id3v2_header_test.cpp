/*
 * Checks how a whole ID3v2 tag is read: first the ten-byte header, then the undoing of
 * unsynchronisation and the skipping of an extended header, and last the hand-over to the frame
 * parser for the version. ReadId3v2 fills a record supplied by the caller and returns whether a
 * valid header was found, which says nothing about how many frames could be read. Most tests go
 * through Read with a file held in memory, while the last one uses a real file to measure what the
 * reader allocates.
 */
#include "tags/id3v2_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"
#include "tests/tags/allocation_support.h"

using namespace std::string_literals;
using tags::AsBytes;
using tags::OptText;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::Id3v2Tag;
using text::CodePage;

namespace {

std::string Bytes(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// Each call starts from a new record. A caller that passes no pointer cannot tell a rejected
// header from a tag without frames.
tags::Id3v2Tag Read(const std::string& file, bool* found = nullptr)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    bool ok = tags::ReadId3v2(AsBytes(file), tag, CodePage::Windows1252);
    if (found)
        *found = ok;
    return tag;
}

TEST(ParseId3v2Header, ValidAndInvalidHeaders)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<tags::Id3v2Header> expected;
    };
    // The size has seven bits to a byte: 02 01 is 2 * 128 + 1 = 257, and four times 7F is the
    // maximum, 0x0FFFFFFF. A top bit set in a size byte makes the header invalid, as do FF for
    // version or revision and a size of 0.
    const Case cases[] = {
        {"version 2.3, 257 bytes", "ID3\x03\x00\x00\x00\x00\x02\x01"s,
         tags::Id3v2Header{3, 0, 0, 257}},
        {"flags and revision as read", "ID3\x04\x01\xF0\x00\x00\x00\x01"s,
         tags::Id3v2Header{4, 1, 0xF0, 1}},
        {"largest size", "ID3\x03\x00\x00\x7F\x7F\x7F\x7F"s,
         tags::Id3v2Header{3, 0, 0, 0x0FFFFFFF}},
        {"size byte with top bit", "ID3\x03\x00\x00\x00\x00\x00\x80"s, std::nullopt},
        {"first size byte with top bit", "ID3\x03\x00\x00\x80\x00\x00\x01"s, std::nullopt},
        {"version 255", "ID3\xFF\x00\x00\x00\x00\x00\x01"s, std::nullopt},
        {"revision 255", "ID3\x03\xFF\x00\x00\x00\x00\x01"s, std::nullopt},
        {"size 0", "ID3\x03\x00\x00\x00\x00\x00\x00"s, std::nullopt},
        {"wrong magic", "ID2\x03\x00\x00\x00\x00\x00\x01"s, std::nullopt},
        {"nine bytes", "ID3\x03\x00\x00\x00\x00\x00"s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ParseId3v2Header(AsBytes(c.bytes)), c.expected) << c.what;
}

TEST(UndoUnsynchronisation, DropsTheZeroAfterFF)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // One zero is dropped for each FF, not a run of them: in FF 00 00 the first zero goes and the
    // second stays.
    const Case cases[] = {
        {"\xFF\x00\xE0\x41"s, "\xFF\xE0\x41"s},
        {"\x41\xFF\x00"s, "\x41\xFF\x00"s}, // the last byte always stays
        {"\xFF\x00\x00"s, "\xFF\x00"s},
        {"\xFF\x00\xFF\x00\x41"s, "\xFF\xFF\x41"s},
        {"\x00\x00\xFF"s, "\x00\x00\xFF"s},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(tags::UndoUnsynchronisation(AsBytes(c.in))), c.out);
}

TEST(ReadId3v2, InvalidHeaderLeavesTheRecordAlone)
{
    tags::Id3v2Tag before = tags::NewId3v2Tag();
    // A value that a new record does not have, so that a reader which reset the record before
    // checking the header would be caught.
    before.TIT2 = "keep";
    for (const std::string& file : {"ID3\x03\x00\x00\x00\x00\x00\x00"s, "xyz"s, ""s,
                                    "ID3\xFF\x00\x00\x00\x00\x00\x05hello"s}) {
        tags::Id3v2Tag tag = before;
        EXPECT_FALSE(tags::ReadId3v2(AsBytes(file), tag, CodePage::Windows1252));
        EXPECT_EQ(tag, before);
    }
}

// The extended header's size is counted differently by version. In 2.3 it leaves out its own four
// bytes, so size 6 means 4 + 6 = 10 bytes to skip; in 2.4 it includes them, and size 6 means 6.
TEST(ReadId3v2, WhereTheFramesBegin)
{
    const std::string tit2_23 = Frame23("TIT2", "\x00Title"s);
    const std::string tit2_24 = Frame24("TIT2", "\x00Title"s);
    struct Case {
        const char* what;
        std::string file;
        OptText title;
    };
    // When the flag is set but a frame identifier stands at the start, the frames are read from
    // there. A claim of 00 00 10 00, 4096 bytes in a far smaller tag, yields no frames. In the
    // unsynchronised row, offset 11 is the first text byte after the ten-byte frame header and the
    // encoding byte; the zero is inserted after the frame was built, so its size still counts the
    // real bytes.
    const Case cases[] = {
        {"v2.3 extended header of size 6: frames 10 bytes in",
         Id3v2Tag(3,
                  "\x00\x00\x00\x06"
                  "\x00\x00\x00\x00\x00\x00"s +
                      tit2_23,
                  0x40),
         "Title"},
        {"v2.3 extended header of size 10 (CRC): frames 14 bytes in",
         Id3v2Tag(3,
                  "\x00\x00\x00\x0A"
                  "\x80\x00\x00\x00\x00\x00\x12\x34\x56\x78"s +
                      tit2_23,
                  0x40),
         "Title"},
        {"v2.4 extended header of size 6: frames 6 bytes in",
         Id3v2Tag(4, "\x00\x00\x00\x06\x01\x00"s + tit2_24, 0x40), "Title"},
        {"v2.2 ignores flag 0x40", Id3v2Tag(2, Frame22("TT2", "\x00Title"s), 0x40), "Title"},
        {"extended header claiming more than the tag: no frames",
         Id3v2Tag(3, "\x00\x00\x10\x00"s + tit2_23, 0x40), std::nullopt},
        {"extended-header flag set by mistake, a frame at the start (2.4)",
         Id3v2Tag(4, tit2_24, 0x40), "Title"},
        {"extended-header flag set by mistake, a frame at the start (2.3)",
         Id3v2Tag(3, tit2_23, 0x40), "Title"},
        {"extended header of fewer than 4 bytes: no frames", Id3v2Tag(3, "\x00\x00"s, 0x40),
         std::nullopt},
        {"v2.3 whole-tag unsynchronisation",
         Id3v2Tag(3, Frame23("TIT2", "\x00\xFF\xFE"s).replace(11, 2, "\xFF\x00\xFE"s), 0x80),
         "\u00FF\u00FE"},
        {"version 1 goes to the 2.2 parser", Id3v2Tag(1, Frame22("TT2", "\x00Title"s)), "Title"},
    };
    for (const auto& c : cases) {
        bool found = false;
        tags::Id3v2Tag tag = Read(c.file, &found);
        // The header is valid in every row, so the result is true even where no frame can be read.
        EXPECT_TRUE(found) << c.what;
        EXPECT_EQ(tag.TIT2, c.title) << c.what;
    }
}

TEST(ReadId3v2, HeaderValuesStoredAsRead)
{
    // Unsynchronisation shortens the data; the size stays the header's.
    std::string data = "\x00\x00\x00\x00\xFF\x00\x00\x00\x00"s;
    // One zero is dropped after FF, which leaves 8 of the 9 bytes to parse, while the size must
    // still read 9.
    tags::Id3v2Tag tag = Read(Id3v2Tag(3, data, 0x80));
    EXPECT_EQ(tag.version, 3);
    EXPECT_EQ(tag.revision, 0);
    EXPECT_EQ(tag.size, data.size());
    EXPECT_EQ(tag.flags, 0x80);

    // Version 5: a tag, but nothing in it is parsed.
    bool found = false;
    tags::Id3v2Tag v5 = Read(Id3v2Tag(5, Frame24("TIT2", "\x00Title"s)), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(v5.version, 5);
    EXPECT_EQ(v5.TIT2, std::nullopt);
    EXPECT_TRUE(v5.frames.empty());

    // The footer flag is kept in the record.
    EXPECT_EQ(Read(Id3v2Tag(4, Frame24("TIT2", "\x00T"s), 0x10)).flags, 0x10);
}

TEST(ReadId3v2, Version24UnsynchronisesFrameByFrame)
{
    // With the header flag set in 2.4 the frame sizes count the stored
    // bytes: undoing the whole tag first would move every frame after the
    // first and lose TPE1.
    std::string stored = "\x00"
                         "a\xFF\x00\xE0"
                         "b"s; // 6 stored bytes, 5 real
    // The size of TIT2 is 6, but undoing the whole tag would leave 5 bytes, and TPE1 would then be
    // looked for one byte too late.
    std::string file = Id3v2Tag(4,
                                Frame24("TIT2", stored) + Frame24("TPE1", "\x00"
                                                                          "Artist"s),
                                0x80);
    tags::Id3v2Tag tag = Read(file);
    EXPECT_EQ(tag.TIT2, OptText("a\u00FF\u00E0b"));
    EXPECT_EQ(tag.TPE1, OptText("Artist"));
}

TEST(ReadId3v2, CutOffTagReadsTheBytesThatExist)
{
    std::string frames = Frame23("TIT2", "\x00Title"s) +
                         Frame23("TPE1", "\x00"
                                         "Artist"s) +
                         Frame23("TALB", "\x00"s + std::string(500, 'a'));
    std::string whole = Id3v2Tag(3, frames);
    // Cut inside the third frame: the first two read, the third is missing.
    std::string cut = whole.substr(0, 10 + 11 + 12 + 10 + 100);
    bool found = false;
    tags::Id3v2Tag tag = Read(cut, &found);
    EXPECT_TRUE(found);
    // Still the 544 bytes the header claims, not the shorter length found in the file.
    EXPECT_EQ(tag.size, frames.size());
    EXPECT_EQ(tag.TIT2, OptText("Title"));
    EXPECT_EQ(tag.TPE1, OptText("Artist"));
    // TALB starts at 10 + 16 + 17 = 43 and the cut is at 143, so its header is complete but only
    // 90 of its 501 body bytes exist. The frame is left out instead of giving a shortened title.
    EXPECT_EQ(tag.TALB, std::nullopt);
}

TEST(ReadId3v2, HugeClaimInASmallFileAllocatesWhatTheFileHolds)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("claim.mp3");
    // Size bytes 7F 7F 7F 7F: 256 MB claimed, 1 KB in the file.
    std::string file = "ID3\x03\x00\x00\x7F\x7F\x7F\x7F"s + Frame23("TIT2", "\x00Title"s);
    // The zeros after the frame read as padding, so the walk ends there without creating frames.
    file += std::string(1024 - file.size(), '\0');
    testing_support::WriteFile(path, file);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    bool found = false;
    std::size_t largest = 0;
    {
        // The inner scope limits the watch to the read itself; found and largest are declared
        // outside so that they outlive it.
        testing_support::LargestAllocation watch;
        found = tags::ReadId3v2(f, tag, CodePage::Windows1252);
        largest = watch.bytes();
    }
    std::fclose(f);
    EXPECT_TRUE(found);
    EXPECT_EQ(tag.size, 0x0FFFFFFFu);
    EXPECT_EQ(tag.TIT2, OptText("Title"));
    // A buffer sized from the header would be about 256 MB, so this limit holds only if the claim
    // is first cut down to what the file contains.
    EXPECT_LE(largest, 1024u);
}

} // namespace
