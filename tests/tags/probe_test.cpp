#include "tags/probe.h"

#include "tags/tag_text.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
using testing_support::Frame23;
using testing_support::Id3v1Block;
using testing_support::Id3v2Tag;
using text::CodePage;

namespace {

struct Probe {
    int flags = -1;
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

Probe ProbeBytes(const std::string& bytes, CodePage page = CodePage::Windows1252)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("t.mp3");
    testing_support::WriteFile(path, bytes);
    Probe p;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, page);
    return p;
}

TEST(ProbeTrack, FlagsForWhatTheFileHolds)
{
    const std::string audio = testing_support::SilentMp3(4);
    const std::string v2 = Id3v2Tag(3, Frame23("TIT2", "\x00Title"s));
    const std::string v1 = Id3v1Block("Title", "Artist", "", "", "", 1);
    struct Case {
        const char* what;
        std::string bytes;
        int flags;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"no audio, no tag", std::string(500, 'x'), 0},
        {"ID3v1 only, no audio", v1, 4},
        {"audio only", audio, 2},
        {"ID3v2 and audio", v2 + audio, 10},
        {"all three", v2 + audio + v1, 14},
        {"ID3v2 tag only", v2, 8},
        {"0xFF 0xDF is no sync", "\xFF\xDF\x00\x00"s, 0},
        {"sync as the last two bytes", "xx\xFF\xE0"s, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeBytes(c.bytes).flags, c.flags) << c.what;
}

TEST(ProbeTrack, FirstSyncWinsBehindTheTag)
{
    struct Case {
        const char* what;
        std::string bytes;
        tags::MpegHeader expected;
    };
    auto header = [](std::uint16_t v, std::uint16_t l, std::uint16_t p, std::uint32_t br,
                     std::uint32_t sr, std::uint16_t mode) {
        tags::MpegHeader h;
        h.versionId = v;
        h.layer = l;
        h.protection = p;
        h.bitrate = br;
        h.sampleRate = sr;
        h.channelMode = mode;
        return h;
    };
    // The frames of SilentMp3: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono,
    // original.
    tags::MpegHeader silence = header(3, 1, 1, 128, 44100, 3);
    silence.original = 1;
    const Case cases[] = {
        {"at the start", "\xFF\xFB\x90\x00"s + std::string(10, '\0'),
         header(3, 1, 1, 128, 44100, 0)},
        // B = FF (MPEG-1 Layer I), C = FB: bitrate index 15 has no value,
        // sample-rate index 2 is 32 kHz; D = 90: dual channel, extension 1.
        {"FF FF FB 90 matches at the first FF", "\xFF\xFF\xFB\x90"s,
         [&] {
             auto h = header(3, 3, 1, 0, 32000, 2);
             h.modeExtension = 1;
             h.privateBit = 1;
             return h;
         }()},
        // A picture inside the tag holds a false sync (FF E3 18 C0 would be
        // MPEG-2.5 at 8 kbit/s); the audio behind the tag is what counts.
        {"a false sync inside the ID3v2 tag",
         Id3v2Tag(3, Frame23("APIC", "\x00image/jpeg\x00\x03\x00\xFF\xE3\x18\xC0"s)) +
             testing_support::SilentMp3(2),
         silence},
        // A UTF-16 text with its little-endian BOM: FF FE is a false sync.
        {"a UTF-16 text inside the ID3v2 tag",
         Id3v2Tag(3, Frame23("TIT2", "\x01\xFF\xFEH\x00i\x00"s)) + testing_support::SilentMp3(2),
         silence},
        // Version 2.4 with a footer: the ten footer bytes ("3DI", version,
        // flags, size) come before the audio and hold no sync either.
        {"a version 2.4 footer",
         [] {
             std::string tag = Id3v2Tag(4, "TIT2\x00\x00\x00\x03\x00\x00\x00Hi"s, 0x10);
             std::string footer = "3DI" + tag.substr(3, 7);
             return tag + footer + testing_support::SilentMp3(2);
         }(),
         silence},
    };
    for (const auto& c : cases) {
        Probe p = ProbeBytes(c.bytes);
        EXPECT_TRUE(p.flags & tags::kProbeMpeg) << c.what;
        EXPECT_EQ(p.header, c.expected) << c.what;
    }
}

TEST(ProbeTrack, TheFirst64KilobytesAndWhatFollows)
{
    // The probe reads the file's first 65520 bytes at once and goes on
    // through the stream: a sync, a header or a tag across that boundary
    // reads as anywhere else.
    constexpr std::size_t kHead = 65520;
    const std::string header = "\xFF\xFB\x90\x64"s; // MPEG-1 Layer III, 128 kbit/s
    auto filler = [](std::size_t n) { return std::string(n, '\x11'); };
    struct Case {
        const char* what;
        std::string bytes;
        int flags;
        std::uint32_t bitrate;
    };
    const std::string bigTag =
        Id3v2Tag(3, Frame23("TIT2", "\x00"
                                    "Big"s) +
                        Frame23("APIC", "\x00image/png\x00\x03\x00"s + std::string(100000, 'p')));
    const Case cases[] = {
        {"sync split by the boundary", filler(kHead - 1) + header + filler(10), 2, 128},
        {"third byte beyond the boundary", filler(kHead - 2) + header + filler(10), 2, 128},
        {"fourth byte beyond the boundary", filler(kHead - 3) + header + filler(10), 2, 128},
        {"sync far beyond", filler(300000) + header, 2, 128},
        {"header cut by the end of the file", filler(kHead - 2) + "\xFF\xFB\x90"s, 2, 128},
        {"small file: ID3v1 within the first read", header + Id3v1Block("T", "", "", "", "", 1), 6,
         128},
        {"large file: ID3v1 at the end",
         header + filler(200000) + Id3v1Block("T", "", "", "", "", 1), 6, 128},
        {"tag larger than the first read", bigTag + header + filler(100), 10, 128},
        {"no sync in a large file", filler(200000), 0, 0},
    };
    for (const auto& c : cases) {
        Probe p = ProbeBytes(c.bytes);
        EXPECT_EQ(p.flags, c.flags) << c.what;
        EXPECT_EQ(p.header.bitrate, c.bitrate) << c.what;
    }
    Probe big = ProbeBytes(bigTag + header);
    EXPECT_EQ(big.id3v2.TIT2, tags::OptText("Big"));
    ASSERT_EQ(big.id3v2.frames.size(), 1u);
    EXPECT_EQ(big.id3v2.frames[0].size, 100000u + 13u); // picture header and data
}

// Only regular files are read: a named pipe with no writer, a link to an
// endless device and the device itself end at once with a reason.
TEST(ProbeTrack, AnythingButARegularFileIsRefusedWithAReason)
{
    testing_support::TempDir dir;
    const std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.file("zero.mp3");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        tags::MpegHeader header;
        tags::Id3v1Tag v1 = tags::NewId3v1Tag();
        tags::Id3v2Tag v2 = tags::NewId3v2Tag();
        tags::ProbeDetails details;
        EXPECT_EQ(tags::ProbeTrack(path, header, v1, v2, CodePage::Windows1252, &details), 0);
        EXPECT_EQ(details.error, "not a regular file");
    }
}

// A version 2.4 footer counts only when it is there ("3DI"); otherwise the
// ten bytes behind the tag are audio and the first frame starts there.
TEST(ProbeTrack, FooterFlagIsBelievedOnlyWithAFooter)
{
    const std::string tag = Id3v2Tag(4, testing_support::Frame24("TIT2", "\x00T"s), 0x10);
    const std::string audio = testing_support::SilentMp3(2);
    struct Case {
        const char* what;
        std::string bytes;
        bool footer;
    };
    const Case cases[] = {
        {"footer", tag + "3DI" + tag.substr(3, 7) + audio, true},
        {"flag alone", tag + audio, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path = dir.file("a.mp3");
        testing_support::WriteFile(path, c.bytes);
        tags::MpegHeader header;
        tags::Id3v1Tag v1 = tags::NewId3v1Tag();
        tags::Id3v2Tag v2 = tags::NewId3v2Tag();
        tags::ProbeDetails details;
        const int flags = tags::ProbeTrack(path, header, v1, v2, CodePage::Windows1252, &details);
        EXPECT_EQ(flags, tags::kProbeMpeg | tags::kProbeId3v2);
        EXPECT_EQ(details.footer, c.footer);
        EXPECT_EQ(header.bitrate, 128u) << "the first frame is the one behind the tag";
    }
}

TEST(ProbeTrack, AMissingFileLeavesTheRecordsAsCreated)
{
    tags::MpegHeader header;
    header.bitrate = 1;
    tags::Id3v1Tag v1 =
        tags::NewId3v1Tag("keep", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3, 4);
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TIT2 = "keep";
    const auto h0 = header;
    const auto v10 = v1;
    const auto v20 = v2;
    EXPECT_EQ(tags::ProbeTrack("/nonexistent/dir/x.mp3", header, v1, v2, CodePage::Windows1252), 0);
    EXPECT_EQ(header, h0);
    EXPECT_EQ(v1, v10);
    EXPECT_EQ(v2, v20);

    // A folder opens for reading on Linux, but holds nothing to read.
    testing_support::TempDir dir;
    EXPECT_EQ(tags::ProbeTrack(dir.path().string(), header, v1, v2, CodePage::Windows1252), 0);
    EXPECT_EQ(v1, v10);
}

TEST(ProbeTrack, TagCodePageReachesBothTags)
{
    // "Кино" in Windows-1251, in the ID3v1 artist and an 8-bit TPE1.
    const std::string kino = "\xCA\xE8\xED\xEE";
    const std::string bytes = Id3v2Tag(3, Frame23("TPE1", "\x00"s + kino)) +
                              testing_support::SilentMp3(2) + Id3v1Block("", kino, "", "", "", 1);
    Probe p = ProbeBytes(bytes, CodePage::Windows1251);
    EXPECT_EQ(p.flags, 14);
    EXPECT_EQ(p.id3v1.artist, tags::OptText("Кино"));
    EXPECT_EQ(p.id3v2.TPE1, tags::OptText("Кино"));
}

} // namespace
