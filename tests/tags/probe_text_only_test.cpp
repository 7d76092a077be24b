// A probe that reads only the frames that fill fields gives the same fields
// as a probe of the whole tag, for every kind of tag, and keeps no picture
// or other binary frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tags/probe.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::SilentMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr auto kPage = text::CodePage::Windows1252;

struct Probed {
    int flags = 0;
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

Probed ProbeWith(const std::string& path, tags::FrameBodies bodies)
{
    Probed p;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, kPage, bodies);
    return p;
}

bool FillsFields(const tags::FrameRecord& f)
{
    const std::string_view id(f.id.data(), f.id[3] ? 4 : 3);
    return id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "COM";
}

// The text-only probe must equal the whole probe with the frames that fill
// no field left out.
void ExpectSameFields(const std::string& path)
{
    SCOPED_TRACE(path);
    Probed whole = ProbeWith(path, tags::FrameBodies::All);
    const Probed text = ProbeWith(path, tags::FrameBodies::TextOnly);
    std::erase_if(whole.id3v2.frames, [](const tags::FrameRecord& f) { return !FillsFields(f); });
    EXPECT_EQ(text.flags, whole.flags);
    EXPECT_EQ(text.header, whole.header);
    EXPECT_EQ(text.id3v1, whole.id3v1);
    EXPECT_EQ(text.id3v2, whole.id3v2);
    for (const auto& f : text.id3v2.frames)
        EXPECT_TRUE(FillsFields(f)) << std::string(f.id.data(), 4);
}

std::string Text(std::string_view s)
{
    return std::string(1, '\0') + std::string(s);
}

std::string Picture(std::size_t bytes)
{
    std::string body = std::string(1, '\0') + "image/jpeg" + '\0' + '\x03' + '\0' + "\xFF\xD8\xFF\xE0";
    for (std::size_t i = 0; body.size() < bytes; ++i)
        body += static_cast<char>(i * 37 % 251);
    return body;
}

TEST(ProbeTextOnly, SameFieldsWithoutThePictures)
{
    // Large pictures before, between and after the text frames, tags larger
    // than the first read, a version 2.4 frame with a plain 32-bit size,
    // padding, a tag cut off by the end of the file.
    const std::string big = Picture(200 * 1024);
    const std::string small = Picture(3000);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string audio = SilentMp3(6);
    const std::string v1 = testing_support::Id3v1Block("T1", "A1", "B1", "1999", "c", 17, 2);
    const Case cases[] = {
        {"v23 picture first, texts after it",
         testing_support::Id3v2Tag(3, Frame23("APIC", big) + Frame23("TIT2", Text("Title")) +
                                          Frame23("TPE1", Text("Artist")) +
                                          Frame23("COMM", std::string("\0eng", 4) + "d\0text") +
                                          std::string(512, '\0')) +
             audio + v1},
        {"v23 texts around two pictures",
         testing_support::Id3v2Tag(3, Frame23("TIT2", Text("Title")) + Frame23("APIC", small) +
                                          Frame23("PRIV", big) + Frame23("TALB", Text("Album")) +
                                          Frame23("TXXX", Text("k") + '\0' + "v") +
                                          Frame23("WXXX", Text("") + '\0' + "http://x")) +
             audio},
        {"v24 with a plain size and a picture",
         testing_support::Id3v2Tag(
             4, Frame24("TIT2", Text("Title")) +
                    // A plain 32-bit size of 200 bytes: 0x000000C8 is no
                    // sync-safe number of the same value.
                    std::string("TPE1") + std::string("\0\0\0\xC8", 4) + std::string(2, '\0') +
                    Text(std::string(199, 'a')) + Frame24("APIC", big) +
                    Frame24("TDRC", Text("2001-05-03")) + std::string(100, '\0')) +
             audio + v1},
        {"v22 with a picture",
         testing_support::Id3v2Tag(2, Frame22("PIC", std::string(1, '\0') + "JPG" + '\x03' +
                                                          '\0' + big) +
                                          Frame22("TT2", Text("Title")) +
                                          Frame22("COM", std::string("\0eng", 4) + "\0c")) +
             audio},
        {"garbage after the frames",
         testing_support::Id3v2Tag(3, Frame23("GEOB", big) + Frame23("TIT2", Text("T")) +
                                          std::string("\x01\x02garbage", 9) + Frame23("TALB", Text("B"))) +
             audio},
        {"cut off by the end of the file",
         testing_support::Id3v2Tag(3, Frame23("TIT2", Text("T")) + Frame23("APIC", big) +
                                          Frame23("TALB", Text("B")))
             .substr(0, 150 * 1024)},
        {"no tag", audio + v1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("x.mp3");
        WriteFile(path, c.bytes);
        ExpectSameFields(path);
    }
    // The first case reads the title that follows the picture and keeps no
    // picture.
    WriteFile(dir.file("y.mp3"), cases[0].bytes);
    const Probed text = ProbeWith(dir.file("y.mp3"), tags::FrameBodies::TextOnly);
    EXPECT_EQ(text.id3v2.TIT2, "Title");
    EXPECT_TRUE(text.id3v2.frames.empty());
}

TEST(ProbeTextOnly, SameFieldsAsTheWholeProbeForThePeerFiles)
{
    SORVANE_REQUIRE_PEER_DATA();
    std::size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(testing_support::PeerDataDir())) {
        if (!e.is_regular_file())
            continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".mp3" && ext != ".MP3" && ext != ".id3" && ext != ".tag")
            continue;
        ExpectSameFields(e.path().string());
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

} // namespace
