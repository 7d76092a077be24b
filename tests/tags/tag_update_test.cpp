/*
 * Runs UpdateTrackTags on files in temporary folders and checks the bytes, names and file
 * attributes it leaves. The usual path is to build a file from an ID3v2 tag, silent audio and
 * sometimes an ID3v1 block, fill or probe the tag records, update, then read the file again as raw
 * bytes and through ProbeFile. A null record pointer asks for that tag to be gone, not left alone.
 * Frames that outgrow the old tag's room force a rewrite, so many tests pick 100 or 2000 bytes
 * against a room of 1024.
 */
#include "tags/tag_update.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/id3v2_writer.h"
#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tests/support/audio_part.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/read_only.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/tag_describe.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using tags::UpdateOutcome;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::Id3v1Block;
using testing_support::ReadFile;
using testing_support::SyncSafe32;
using testing_support::TempDir;
using testing_support::WriteFile;
using text::CodePage;

namespace {

constexpr CodePage kPage = CodePage::Windows1252;

// Built on the first call and shared from then on, so a test compares against the very bytes it
// put into its file.
const std::string& Audio()
{
    static const std::string audio = testing_support::SilentMp3(8);
    return audio;
}

// A version 2.3 tag holding TIT2 "Old", padded to `room` bytes after the
// header.
std::string OldTag(std::uint32_t room)
{
    std::string frames = Frame23("TIT2", "\x00Old"s);
    // The zeros are the padding a later update can grow into. The frame takes 14 bytes, a ten-byte
    // header and four of body, so a room of 1024 leaves 1010 spare. A room below 14 would cut the
    // frame itself.
    frames.resize(room, '\0');
    return testing_support::Id3v2Tag(3, frames);
}

std::string OldId3v1()
{
    return Id3v1Block("Old v1", "Artist", "", "1999", "", 17);
}

// What one probe found. The records start out blank, so a tag the file does not have reads as an
// empty record; the flags tell that apart from a tag that is there but empty.
struct Probed {
    int flags = 0;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

// The code page matters for 8-bit text, so a file written with another page must be probed with
// that same page. The MPEG header is dropped, as the tests look only at the flags and the two
// records.
Probed ProbeFile(const std::string& path, CodePage page = kPage)
{
    Probed p;
    tags::MpegHeader h;
    p.flags = tags::ProbeTrack(path, h, p.id3v1, p.id3v2, page);
    return p;
}

// The bytes between the ID3v2 tag (with its footer) and the ID3v1 tag.
std::string AudioOf(const std::string& file)
{
    std::size_t end = file.size();
    // An ID3v1 tag is the last 128 bytes and starts with "TAG". The length test comes first, since
    // end - 128 would wrap around for a shorter file.
    if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    std::size_t start = 0;
    if (auto h = tags::ParseId3v2Header(tags::AsBytes(file))) {
        // The declared size leaves out the ten header bytes, and in version 2.4 the ten footer
        // bytes too. A size of 1024 puts the audio at 1034; a size of 2000 with the footer flag
        // puts it at 2020.
        start = 10 + std::size_t{h->size} + ((h->version == 4 && (h->flags & 0x10)) ? 10 : 0);
        // A tag may claim more than the file holds. Without this limit substr would throw, or end
        // - start would wrap around; with it the audio comes out empty.
        start = std::min(start, end);
    }
    return file.substr(start, end - start);
}

// Gives 0 both for a file without an ID3v2 header and for a header that declares nothing. The ten
// bytes of the header are not counted.
std::uint32_t DeclaredSize(const std::string& file)
{
    auto h = tags::ParseId3v2Header(tags::AsBytes(file));
    return h ? h->size : 0;
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A new tag whose frames take exactly `bytes` (a title of the right length).
tags::Id3v2Tag NewTagOfSize(std::size_t bytes, int version = 3)
{
    tags::Id3v2Tag t = tags::NewId3v2Tag();
    t.version = static_cast<std::uint16_t>(version);
    // Twelve bytes of the finished tag content are not title text, so 500 gives a title of 488
    // letters. A request below 12 would wrap around. The check beneath reports a changed frame
    // layout here, before it shows up as a wrong outcome in some caller.
    t.TIT2 = std::string(bytes - 12, 'N');
    EXPECT_EQ(tags::TagSize(t), bytes);
    return t;
}

tags::Id3v1Tag NewId3v1(const std::string& title)
{
    tags::Id3v1Tag t = tags::NewId3v1Tag();
    t.title = title;
    // Differs from the 17 in OldId3v1, so a genre left over from the old block is noticed.
    t.genre = 13;
    return t;
}

TEST(UpdateTrackTags, InPlaceOrRewriteAndTheSizes)
{
    struct Case {
        const char* what;
        std::uint32_t oldRoom; // 0: no ID3v2 tag
        bool oldId3v1;
        std::size_t newFrames; // 0: no ID3v2 tag given
        bool newId3v1;
        UpdateOutcome outcome;
        std::uint32_t tagSize; // in the file afterwards, 0 for none
    };
    // A tag written in place keeps its old size, 4096 for 500 bytes of frames. Rewritten tags come
    // out in multiples of 1024: 16 and 600 give 1024, 2000 gives 2048. An ID3v1 tag sits at the
    // end of the file and can be added, replaced or removed without moving the audio, while taking
    // an ID3v2 tag away means a rewrite.
    const Case cases[] = {
        {"4096-byte room, frames of 500: in place", 4096, false, 500, false,
         UpdateOutcome::WrittenInPlace, 4096},
        {"frames fill the room exactly", 1024, false, 1024, false, UpdateOutcome::WrittenInPlace,
         1024},
        {"512-byte room, frames of 600: rewritten", 512, false, 600, false,
         UpdateOutcome::Rewritten, 1024},
        {"no tag, a new one: rewritten", 0, false, 16, false, UpdateOutcome::Rewritten, 1024},
        {"tag removed: rewritten", 1024, false, 0, false, UpdateOutcome::Rewritten, 0},
        {"both tags replaced in place", 1024, true, 100, true, UpdateOutcome::WrittenInPlace, 1024},
        {"ID3v1 replaced in place", 0, true, 0, true, UpdateOutcome::WrittenInPlace, 0},
        {"ID3v1 removed", 0, true, 0, false, UpdateOutcome::WrittenInPlace, 0},
        {"ID3v1 added", 0, false, 0, true, UpdateOutcome::WrittenInPlace, 0},
        {"ID3v1 removed, ID3v2 in place", 1024, true, 100, false, UpdateOutcome::WrittenInPlace,
         1024},
        {"ID3v1 added, ID3v2 rewritten", 1024, false, 2000, true, UpdateOutcome::Rewritten, 2048},
        {"ID3v1 kept through a rewrite", 1024, true, 2000, true, UpdateOutcome::Rewritten, 2048},
        {"both removed", 1024, true, 0, false, UpdateOutcome::Rewritten, 0},
        {"nothing to do", 0, false, 0, false, UpdateOutcome::Untouched, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        const std::string before =
            (c.oldRoom ? OldTag(c.oldRoom) : "") + Audio() + (c.oldId3v1 ? OldId3v1() : "");
        WriteFile(path, before);

        // The optionals turn into null pointers when a case gives no tag. That is how the removal
        // cases ask for it: the old tag in the file has to go because no record is passed.
        std::optional<tags::Id3v2Tag> v2;
        if (c.newFrames)
            v2 = NewTagOfSize(c.newFrames);
        std::optional<tags::Id3v1Tag> v1;
        if (c.newId3v1)
            v1 = NewId3v1("New v1");
        tags::UpdateResult r =
            tags::UpdateTrackTags(path, v1 ? &*v1 : nullptr, v2 ? &*v2 : nullptr, kPage);
        ASSERT_EQ(r.outcome, c.outcome) << r.status.message;
        EXPECT_TRUE(r.ok());

        const std::string after = ReadFile(path);
        EXPECT_EQ(AudioOf(after), Audio()) << "the audio bytes are unchanged";
        EXPECT_EQ(DeclaredSize(after), c.tagSize);
        if (v2) {
            // The update writes through the record pointer, so the caller's record changes too.
            // For 500 bytes of frames written into a room of 4096 it ends up holding 4096.
            EXPECT_EQ(v2->size, c.tagSize) << "the record's size follows the file";
        }
        // The length is added up from its parts, so stray bytes between them show as well. The
        // case with 2000 bytes of frames and an ID3v1 tag gives 10 + 2048 + audio + 128.
        const std::size_t expectedLength =
            (c.tagSize ? 10 + c.tagSize : 0) + Audio().size() + ((c.newId3v1) ? 128 : 0);
        EXPECT_EQ(after.size(), expectedLength);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.mp3"})
            << "no temporary file left";

        Probed p = ProbeFile(path);
        EXPECT_EQ(bool(p.flags & tags::kProbeId3v2), c.tagSize != 0);
        if (c.newFrames) {
            EXPECT_EQ(p.id3v2.TIT2, std::string(c.newFrames - 12, 'N'));
            EXPECT_EQ(p.id3v2.size, c.tagSize);
        }
        EXPECT_EQ(bool(p.flags & tags::kProbeId3v1), c.newId3v1);
        if (c.newId3v1) {
            EXPECT_EQ(p.id3v1.title, std::optional<std::string>("New v1"));
            EXPECT_EQ(p.id3v1.genre, 13);
        }
    }
}

// A header whose size claims more than the tag holds covers audio (or the
// ID3v1 tag): those bytes stay, behind the new tag, whether the new tag
// fits the understood part of the old one or needs a rewrite.
TEST(UpdateTrackTags, BytesBehindAnOverlongSizeAreKept)
{
    // A title and some padding, then the audio.
    const std::string frames = Frame23("TIT2", "\x00Old"s) + std::string(32, '\0');
    // Ten header bytes: the mark, version 3, revision 0, no flags and the size. A sync-safe size
    // holds seven bits in each byte, so 200000 becomes 00 0C 1A 40.
    auto header = [](std::uint32_t size) { return "ID3\x03\x00\x00"s + SyncSafe32(size); };
    struct Case {
        const char* what;
        std::string file;
        std::string title; // the new title: short fits in place, long does not
        UpdateOutcome outcome;
    };
    const std::string pastTheEnd = header(200000) + frames + Audio();
    // The size is counted from behind the header, so frames, audio and 64 more end in the middle
    // of the 128-byte ID3v1 block. An update that believed it would take the audio and half of
    // that block for tag content.
    const std::string intoId3v1 =
        header(static_cast<std::uint32_t>(frames.size() + Audio().size() + 64)) + frames +
        Audio() + OldId3v1();
    // The understood part of the old tag is 46 bytes, a frame of 14 and 32 zeros. The title "New"
    // needs 15 and fits. This one needs 312 and does not, although the claimed size would have had
    // room for it.
    const std::string longTitle(300, 'L');
    const Case cases[] = {
        {"declared past the end of the file, in place", pastTheEnd, "New",
         UpdateOutcome::WrittenInPlace},
        {"declared past the end of the file, rewritten", pastTheEnd, longTitle,
         UpdateOutcome::Rewritten},
        {"declared into the ID3v1 tag, in place", intoId3v1, "New", UpdateOutcome::WrittenInPlace},
        {"declared into the ID3v1 tag, rewritten", intoId3v1, longTitle,
         UpdateOutcome::Rewritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        WriteFile(path, c.file);
        Probed p = ProbeFile(path);
        ASSERT_TRUE(p.flags & tags::kProbeId3v2);
        EXPECT_TRUE(p.flags & tags::kProbeMpeg) << "the audio inside the claimed size is found";
        p.id3v2.TIT2 = c.title;
        tags::Id3v1Tag v1 = NewId3v1("v1");
        tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &p.id3v2, kPage);
        ASSERT_EQ(r.outcome, c.outcome) << r.status.message;
        const std::string after = ReadFile(path);
        EXPECT_TRUE(AudioOf(after) == Audio()) << "the audio follows the new tag, every byte";
        // The search gives the first hit, so an older block left anywhere ahead of the last 128
        // bytes would be found instead and fail the comparison.
        EXPECT_EQ(after.find("TAG"), after.size() - 128) << "exactly one ID3v1 tag";
        Probed back = ProbeFile(path);
        EXPECT_EQ(back.id3v2.TIT2, std::optional<std::string>(c.title));
        EXPECT_EQ(back.id3v1.title, std::optional<std::string>("v1"));
    }
}

// Bytes inside the tag that are neither frames nor zero padding are not the
// writer's to drop: they stay behind the new tag.
TEST(UpdateTrackTags, BytesOfTheTagThatAreNotUnderstoodAreKept)
{
    const std::string junk = "\x01\x02junk that is no frame";
    // The stray bytes stand between two runs of zeros: frame up to 14, zeros up to 54, then the
    // junk, then zeros up to 400. An update that took the first zeros as the start of plain
    // padding would lose them.
    std::string frames = Frame23("TIT2", "\x00Old"s) + std::string(40, '\0') + junk;
    frames.resize(400, '\0');
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    const std::string before = testing_support::Id3v2Tag(3, frames) + Audio();
    WriteFile(path, before);
    Probed p = ProbeFile(path);
    p.id3v2.TIT2 = "New";
    tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &p.id3v2, kPage);
    // Either way of writing is accepted here; what counts is that the stray bytes come through.
    ASSERT_TRUE(r.ok()) << r.status.message;
    const std::string after = ReadFile(path);
    EXPECT_TRUE(testing_support::KeptOf(after) == testing_support::KeptOf(before));
    EXPECT_NE(after.find(junk), std::string::npos);
    EXPECT_EQ(ProbeFile(path).id3v2.TIT2, std::optional<std::string>("New"));
}

// A version 2.4 footer flag without the footer: the ten bytes behind the tag
// are audio, kept by a rewrite and searched by the probe.
TEST(UpdateTrackTags, FooterFlagWithoutFooterKeepsTheAudio)
{
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    std::string frames = Frame24("TIT2", "\x00Old"s);
    frames.resize(64, '\0');
    WriteFile(path, testing_support::Id3v2Tag(4, frames, 0x10) + Audio());
    Probed p = ProbeFile(path);
    ASSERT_TRUE(p.flags & tags::kProbeMpeg) << "the first frame is right behind the tag";
    // 200 letters cannot fit the room of 64, so the audio has to be copied. Its start must be
    // taken from where the tag really ends, or the first ten bytes of audio would be lost as a
    // supposed footer.
    p.id3v2.TIT2 = std::string(200, 'N');
    tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &p.id3v2, kPage);
    ASSERT_EQ(r.outcome, UpdateOutcome::Rewritten) << r.status.message;
    // AudioOf skips ten more bytes when a version 2.4 header has the footer flag, so this also
    // fails if the flag came through with no footer behind it.
    EXPECT_TRUE(AudioOf(ReadFile(path)) == Audio());
}

// A major version this program cannot read is never written over.
TEST(UpdateTrackTags, UnknownMajorVersionFailsAndStays)
{
    for (int version : {1, 5, 9}) {
        SCOPED_TRACE(version);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        std::string frames = Frame23("TIT2", "\x00Old"s);
        frames.resize(256, '\0');
        const std::string before = testing_support::Id3v2Tag(version, frames) + Audio();
        WriteFile(path, before);
        Probed p = ProbeFile(path);
        ASSERT_TRUE(p.flags & tags::kProbeId3v2);
        p.id3v2.TIT2 = "New";
        tags::Id3v1Tag v1 = NewId3v1("v1");
        // The second round passes no ID3v2 record, so removing such a tag must be refused as well
        // as replacing it. An ID3v1 record goes along both times and must not be written either.
        // The cast gives both list elements one type, without which the loop would not compile.
        for (tags::Id3v2Tag* v2 : {&p.id3v2, static_cast<tags::Id3v2Tag*>(nullptr)}) {
            tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, v2, kPage);
            EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
            EXPECT_NE(r.status.message.find("version 2." + std::to_string(version)),
                      std::string::npos)
                << r.status.message;
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

TEST(UpdateTrackTags, FooterIsRewrittenAndNotCopiedAsAudio)
{
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    std::string frames = Frame24("TIT2", "\x00Old"s);
    frames.resize(2000, '\0');
    std::string tag = testing_support::Id3v2Tag(4, frames, 0x10);
    // The footer mirrors the header with its letters turned round and repeats the same size, 2000,
    // which covers neither of them. The audio therefore starts at 10 + 2000 + 10 = 2020.
    std::string footer = "3DI\x04\x00\x10"s + SyncSafe32(2000);
    WriteFile(path, tag + footer + Audio());
    Probed p = ProbeFile(path);
    // Room alone does not settle the outcome: 15 bytes would fit in 2000, yet a rewrite is
    // expected because the old tag ends in a footer.
    p.id3v2.TIT2 = "New"; // fits the room easily
    tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &p.id3v2, kPage);
    ASSERT_EQ(r.outcome, UpdateOutcome::Rewritten) << r.status.message;
    const std::string after = ReadFile(path);
    // Byte 5 holds the flags, behind the three letters, the version and the revision.
    EXPECT_EQ(after[5], '\0') << "no footer flag in the new header";
    // Cut by hand and not through AudioOf, which would skip a footer: here the audio must follow
    // at once after header and declared size.
    EXPECT_EQ(after.substr(10 + DeclaredSize(after)), Audio()) << "the audio follows the new tag";
    EXPECT_EQ(after.find("3DI"), std::string::npos);
}

TEST(UpdateTrackTags, PeerFileWithCutOffTag)
{
    SORVANE_REQUIRE_PEER_DATA();
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    // Its tag declares 5102 bytes in a file of 4088.
    testing_support::CopyFile(testing_support::PeerDataDir() / "taglib/compressed_id3_frame.mp3",
                              path);
    Probed p = ProbeFile(path);
    ASSERT_TRUE(p.flags & tags::kProbeId3v2);
    // The size leaves out the header, so 5102 + 10 = 5112 is set against 4088. The check makes
    // sure the file is still one whose tag runs past its end, without which the test would prove
    // nothing.
    ASSERT_GT(p.id3v2.size + 10, fs::file_size(path));
    p.id3v2.TIT2 = "New";
    const std::string before = ReadFile(path);
    tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &p.id3v2, kPage);
    ASSERT_TRUE(r.ok()) << r.status.message;
    const std::string after = ReadFile(path);
    EXPECT_LE(after.size(), 4088u + 1024u) << "no padding for room the file never had";
    EXPECT_TRUE(testing_support::KeptOf(after) == testing_support::KeptOf(before));
    Probed back = ProbeFile(path);
    EXPECT_EQ(back.id3v2.TIT2, std::optional<std::string>("New"));
    EXPECT_EQ(back.id3v2.frames.size(), p.id3v2.frames.size()) << "the compressed APIC is kept";
}

TEST(UpdateTrackTags, EncodingsOfBothTags)
{
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    WriteFile(path, OldTag(1024) + Audio() + OldId3v1());
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.version = 3;
    v2.TPE1 = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"; // Кино
    v2.TIT2 = "\xE6\x97\xA5\xE6\x9C\xAC";         // 日本
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    v1.artist = *v2.TPE1;
    v1.title = *v2.TIT2; // not in Windows-1251
    tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &v2, CodePage::Windows1251);
    ASSERT_TRUE(r.ok()) << r.status.message;
    Probed back = ProbeFile(path, CodePage::Windows1251);
    EXPECT_EQ(back.id3v2.TPE1, v2.TPE1);
    EXPECT_EQ(back.id3v2.TIT2, v2.TIT2);
    EXPECT_EQ(back.id3v1.artist, v2.TPE1);
    EXPECT_EQ(back.id3v1.title, std::optional<std::string>("??"));
    const std::string after = ReadFile(path);
    // The artist starts 33 bytes into the block, after the three letters of "TAG" and a title
    // field of 30.
    EXPECT_EQ(after.substr(after.size() - 128 + 33, 4), "\xCA\xE8\xED\xEE"s)
        << "Windows-1251 bytes";
}

TEST(UpdateTrackTags, SymbolicLinkIsFollowed)
{
    for (bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "rewrite" : "in place");
        TempDir dir;
        // Link and target live in separate folders, so a temporary file left beside either one, or
        // a link replaced by a real file, can be seen.
        fs::create_directory(dir.path() / "music");
        fs::create_directory(dir.path() / "list");
        const std::string target = dir.file("music/real.mp3");
        const std::string link = dir.file("list/song.mp3");
        WriteFile(target, OldTag(1024) + Audio());
        fs::create_symlink(target, link);
        tags::Id3v2Tag v2 = NewTagOfSize(rewrite ? 2000 : 100);
        tags::UpdateResult r = tags::UpdateTrackTags(link, nullptr, &v2, kPage);
        ASSERT_EQ(r.outcome, rewrite ? UpdateOutcome::Rewritten : UpdateOutcome::WrittenInPlace)
            << r.status.message;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), target);
        // Probed through the target and not the link: the new title must have reached the real
        // file.
        EXPECT_EQ(ProbeFile(target).id3v2.TIT2, v2.TIT2);
        EXPECT_EQ(Names(dir.path() / "music"), std::vector<std::string>{"real.mp3"});
        EXPECT_EQ(Names(dir.path() / "list"), std::vector<std::string>{"song.mp3"});
    }
}

TEST(UpdateTrackTags, HardLinksAndPermissionsAreKept)
{
    for (bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "rewrite" : "in place");
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        const std::string other = dir.file("same song.mp3");
        WriteFile(path, OldTag(1024) + Audio());
        // An unusual mode that a newly created file would not have by chance, so finding it
        // afterwards means it was kept.
        ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        tags::Id3v2Tag v2 = NewTagOfSize(rewrite ? 2000 : 100);
        tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2, kPage);
        ASSERT_TRUE(r.ok()) << r.status.message;
        // Renaming a new file over one name would leave the old contents under the other and bring
        // the link count down to 1. Both names must show the new bytes, so the shared file itself
        // has to be rewritten.
        EXPECT_EQ(ReadFile(other), ReadFile(path));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 2u);
        // The mask strips the file type and leaves the permission bits with set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(ProbeFile(other).id3v2.TIT2, v2.TIT2);
    }
}

TEST(UpdateTrackTags, PermissionsSurviveARewrite)
{
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    // Starting without any tag means that even 100 bytes of frames need a rewrite. With a single
    // name for the file, this covers a rewrite where no hard link has to be kept.
    WriteFile(path, Audio());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    tags::Id3v2Tag v2 = NewTagOfSize(100);
    tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2, kPage);
    ASSERT_EQ(r.outcome, UpdateOutcome::Rewritten) << r.status.message;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(UpdateTrackTags, FilesThatAreNotTaggedAreLeftAlone)
{
    struct Case {
        const char* what;
        std::string contents;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"a text file", "just some text, no audio, no tag\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        WriteFile(path, c.contents);
        // Both records are offered, so there is something to write. The file is still left as it
        // was, because it holds neither a tag nor audio, and the reason is given in the note and
        // not as a failure.
        tags::Id3v2Tag v2 = NewTagOfSize(100);
        tags::Id3v1Tag v1 = NewId3v1("x");
        tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &v2, kPage);
        EXPECT_EQ(r.outcome, UpdateOutcome::Untouched);
        EXPECT_FALSE(r.note.empty());
        EXPECT_EQ(ReadFile(path), c.contents);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.mp3"});
    }
}

TEST(UpdateTrackTags, PathsThatAreNoFile)
{
    TempDir dir;
    fs::create_directory(dir.path() / "folder.mp3");
    struct Case {
        const char* what;
        std::string path;
        int code;
    };
    // A folder is expected to give EINVAL, not the EISDIR one might look for. Both failures must
    // name the path in the message.
    const Case cases[] = {
        {"missing", dir.file("none.mp3"), ENOENT},
        {"a folder", dir.file("folder.mp3"), EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag v2 = NewTagOfSize(100);
        tags::UpdateResult r = tags::UpdateTrackTags(c.path, nullptr, &v2, kPage);
        EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
        EXPECT_EQ(r.status.code, c.code) << r.status.message;
        EXPECT_NE(r.status.message.find(c.path), std::string::npos) << r.status.message;
    }
}

// The faults: in every one the original stays byte for byte as it was, no
// temporary file of ours remains, and the result says why.
TEST(UpdateTrackTags, Faults)
{
    struct Case {
        const char* what;
        bool rewrite; // the update needs a rewrite
        // Prepares the file and returns nothing, or returns the reason why this machine cannot set
        // the case up.
        std::function<std::optional<std::string>(const std::string& path)> arrange; // skip reason
        std::function<void(const std::string& path)> meanwhile; // between probe and write
        std::vector<int> codes;
        // True when the original must be found byte for byte. False when the case itself changes
        // or removes the file, so the comparison is with what was left there instead.
        bool fileRemains = true;
        std::string extraName{};
    };
    // The guards must outlive the arrange call that makes them, as the target has to stay
    // read-only during the update. They are held here and let go by clearing the list.
    std::vector<std::unique_ptr<testing_support::ReadOnly>> guards;
    auto readOnly = [&guards](const std::string& target) -> std::optional<std::string> {
        guards.push_back(std::make_unique<testing_support::ReadOnly>(target));
        if (!guards.back()->applied())
            return "cannot make " + target + " read-only: " + guards.back()->reason();
        return std::nullopt;
    };
    auto folderOf = [](const std::string& p) { return fs::path(p).parent_path().string(); };
    // A read-only folder appears only with a rewrite, because that needs a new file beside the old
    // one. Writing in place does not, which a later test checks.
    const Case cases[] = {
        {"a read-only file, in place",
         false,
         [&](const std::string& p) { return readOnly(p); },
         nullptr,
         {EACCES, EPERM}},
        {"a read-only file, rewrite",
         true,
         [&](const std::string& p) { return readOnly(p); },
         nullptr,
         {EACCES, EPERM}},
        {"a read-only folder, rewrite",
         true,
         [&](const std::string& p) { return readOnly(folderOf(p)); },
         nullptr,
         {EACCES, EPERM, EROFS}},
        {"the file removed after the probe",
         false,
         nullptr,
         [](const std::string& p) { fs::remove(p); },
         {ENOENT},
         false},
        {"the file removed after the probe, rewrite",
         true,
         nullptr,
         [](const std::string& p) { fs::remove(p); },
         {ENOENT},
         false},
        {"the file replaced after the probe",
         true,
         nullptr,
         [](const std::string& p) {
             WriteFile(p + ".new", "another file");
             // The rename puts a different file under the same name. The update must notice that
             // it is no longer the one it probed and fail with EAGAIN, leaving the newcomer alone.
             fs::rename(p + ".new", p);
         },
         {EAGAIN},
         false},
        {"the file grown after the probe",
         false,
         nullptr,
         [](const std::string& p) {
             std::string s = ReadFile(p);
             // Here the new tag would fit in place, so the check for changes has to guard that way
             // of writing too and not only the rewrite.
             WriteFile(p, s + "more audio");
         },
         {EAGAIN},
         false},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case given up with continue leaves its guard in the list, so it is dropped before the
        // next one starts.
        guards.clear();
        TempDir dir;
        fs::create_directory(dir.path() / "music");
        const std::string path = dir.file("music/song.mp3");
        const std::string before = OldTag(1024) + Audio() + OldId3v1();
        WriteFile(path, before);
        std::optional<std::string> extraBefore;
        if (c.arrange) {
            if (auto skip = c.arrange(path)) {
                skipped += std::string(c.what) + ": " + *skip + "; ";
                continue;
            }
        }
        if (!c.extraName.empty())
            extraBefore = ReadFile(dir.file("music/" + c.extraName));
        tags::Id3v2Tag v2 = NewTagOfSize(c.rewrite ? 2000 : 100);
        tags::Id3v1Tag v1 = NewId3v1("New");
        tags::UpdateOptions options;
        std::string changed;
        if (c.meanwhile)
            options.beforeWrite = [&] {
                c.meanwhile(path);
                if (fs::exists(path))
                    changed = ReadFile(path);
            };
        tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &v2, kPage, options);
        guards.clear(); // writable again, for the checks and the clean-up

        EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
        EXPECT_FALSE(r.ok());
        // One listed code is enough, as a refused write can be reported in more than one way.
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r.status.code), c.codes.end())
            << "code " << r.status.code << ": " << r.status.message;
        EXPECT_NE(r.status.message.find("song.mp3"), std::string::npos) << r.status.message;
        if (c.fileRemains) {
            EXPECT_EQ(ReadFile(path), before) << "the original is unchanged";
        } else if (fs::exists(path)) {
            EXPECT_EQ(ReadFile(path), changed) << "what another program left is not touched";
        }
        // The list follows what is there now: after a removal the folder must be empty, so a
        // rewrite must not bring the file back.
        std::vector<std::string> expectedNames;
        if (fs::exists(path))
            expectedNames.push_back("song.mp3");
        if (!c.extraName.empty())
            expectedNames.push_back(c.extraName);
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(Names(dir.path() / "music"), expectedNames) << "no temporary file of ours";
        if (extraBefore) {
            EXPECT_EQ(ReadFile(dir.file("music/" + c.extraName)), *extraBefore);
        }
    }
    // Reported only after the loop, so that one case this machine cannot arrange does not keep the
    // others from running.
    if (!skipped.empty())
        GTEST_SKIP() << "cases not checked here: " << skipped;
}

TEST(UpdateTrackTags, ReadOnlyFolderAndStaleTemporaryFileDoNotStopAnInPlaceWrite)
{
    for (bool staleTemporary : {false, true}) {
        SCOPED_TRACE(staleTemporary ? "name.mp3.tmp exists" : "read-only folder");
        TempDir dir;
        fs::create_directory(dir.path() / "music");
        const std::string path = dir.file("music/song.mp3");
        WriteFile(path, OldTag(1024) + Audio());
        std::unique_ptr<testing_support::ReadOnly> ro;
        if (staleTemporary) {
            WriteFile(path + ".tmp", "stale");
        } else {
            // Made read-only after the song is in place, since the file could not be created
            // afterwards. The guard is released again before the checks, so that the folder can be
            // cleaned up.
            ro = std::make_unique<testing_support::ReadOnly>(dir.file("music"));
            if (!ro->applied())
                GTEST_SKIP() << ro->reason();
        }
        tags::Id3v2Tag v2 = NewTagOfSize(100);
        tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2, kPage);
        ro.reset();
        EXPECT_EQ(r.outcome, UpdateOutcome::WrittenInPlace) << r.status.message;
        EXPECT_EQ(ProbeFile(path).id3v2.TIT2, v2.TIT2);
        if (staleTemporary) {
            // The neighbouring file belongs to somebody else: it must be neither used, overwritten
            // nor removed.
            EXPECT_EQ(ReadFile(path + ".tmp"), "stale");
        }
    }
}

// A small file system, filled up: neither path may leave a half-written
// file behind.
TEST(UpdateTrackTags, FullFileSystem)
{
    struct Case {
        const char* what;
        std::size_t newFrames;
        bool newId3v1;
        UpdateOutcome ifRoom;
    };
    const Case cases[] = {
        {"a rewrite that needs a second copy", 2000, false, UpdateOutcome::Rewritten},
        {"an ID3v1 tag appended in place", 100, true, UpdateOutcome::WrittenInPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SORVANE_REQUIRE_SCRATCH_MOUNT(mount, dir.file("small"), "size=256k");
        const std::string path = mount.path() + "/song.mp3";
        // A file of whole pages, so that anything appended needs a new one.
        std::string before = OldTag(1024) + Audio();
        // Rounds up to whole pages: 5000 bytes would get 3192 zeros and become 8192. A length that
        // already fits gets one more full page.
        before += std::string(4096 - before.size() % 4096, '\0');
        WriteFile(path, before);
        // Fill what is left.
        {
            std::string filler(4096, 'f');
            std::FILE* f = std::fopen((mount.path() + "/filler").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Without buffering, each fwrite goes to the file system at once and comes back short
            // when it is full. With a buffer the shortage could stay hidden until fclose, and the
            // loop would end later than the space did.
            std::setvbuf(f, nullptr, _IONBF, 0);
            while (std::fwrite(filler.data(), 1, filler.size(), f) == filler.size()) {
            }
            std::fclose(f);
        }
        tags::Id3v2Tag v2 = NewTagOfSize(c.newFrames);
        tags::Id3v1Tag v1 = NewId3v1("New");
        tags::UpdateResult r = tags::UpdateTrackTags(path, c.newId3v1 ? &v1 : nullptr, &v2, kPage);
        EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
        EXPECT_EQ(r.status.code, ENOSPC) << r.status.message;
        // In the second case the ID3v2 tag fits its room and only the appended ID3v1 tag lacks
        // space. As the whole file must equal the old one, no part of the new ID3v2 tag may remain
        // either.
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_EQ(Names(mount.path()), (std::vector<std::string>{"filler", "song.mp3"}));

        // With room again the same update goes through.
        fs::remove(mount.path() + "/filler");
        // The same records are used again, so a failed update must leave them fit for another try.
        tags::UpdateResult again =
            tags::UpdateTrackTags(path, c.newId3v1 ? &v1 : nullptr, &v2, kPage);
        EXPECT_EQ(again.outcome, c.ifRoom) << again.status.message;
    }
}

TEST(UpdateTrackTags, DryRunWritesNothing)
{
    struct Case {
        const char* what;
        std::size_t newFrames;
        bool staleTemporary;
        UpdateOutcome outcome;
    };
    // The outcome is the one a real run would have. A file called name.mp3.tmp must not turn it
    // into a failure, for a rewrite no more than for a write in place.
    const Case cases[] = {
        {"in place", 100, false, UpdateOutcome::WrittenInPlace},
        {"rewrite", 2000, false, UpdateOutcome::Rewritten},
        {"rewrite despite somebody's name.mp3.tmp", 2000, true, UpdateOutcome::Rewritten},
        {"in place despite name.mp3.tmp", 100, true, UpdateOutcome::WrittenInPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        const std::string before = OldTag(1024) + Audio();
        WriteFile(path, before);
        if (c.staleTemporary)
            WriteFile(path + ".tmp", "stale");
        struct stat st1 {};
        ::stat(path.c_str(), &st1);
        tags::Id3v2Tag v2 = NewTagOfSize(c.newFrames);
        tags::UpdateOptions options;
        options.mode = tags::UpdateMode::DryRun;
        tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2, kPage, options);
        EXPECT_EQ(r.outcome, c.outcome) << r.status.message;
        EXPECT_EQ(ReadFile(path), before);
        struct stat st2 {};
        ::stat(path.c_str(), &st2);
        EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
        // The inode number would change if a new file had been renamed over the old one, even with
        // the same contents.
        EXPECT_EQ(st1.st_ino, st2.st_ino);
        EXPECT_EQ(Names(dir.path()).size(), c.staleTemporary ? 2u : 1u);
    }
}

// Every peer file, updated with what was read from it: the audio bytes stay,
// and what is read back is what was read before.
TEST(UpdateTrackTags, PeerFilesKeepTheirAudioAndTags)
{
    SORVANE_REQUIRE_PEER_DATA();
    std::vector<fs::path> files;
    for (const char* sub : {"taglib", "mutagen"})
        for (const auto& e : fs::directory_iterator(testing_support::PeerDataDir() / sub))
            if (e.is_regular_file() && e.path().filename() != "INDEX.tsv")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& source : files) {
        for (int version : {0, 3, 4}) { // 0: the version it has
            SCOPED_TRACE(source.filename().string() +
                         (version ? " as " + std::to_string(version) : ""));
            TempDir dir;
            const std::string path = dir.file("song.mp3");
            testing_support::CopyFile(source, path);
            const std::string before = ReadFile(path);
            Probed p = ProbeFile(path);
            // Files without a tag have nothing to hand back, and those with a version above 4 are
            // refused by the update, so neither kind can show a round trip.
            if (!(p.flags & (tags::kProbeId3v1 | tags::kProbeId3v2)))
                continue;
            if (p.id3v2.version > 4)
                continue;
            // Works on a copy, since the change of version alters the frames in it and the probed
            // record is still needed as it was read.
            tags::Id3v2Tag v2 = p.id3v2;
            if (version)
                (void)tags::UpgradeId3v2Frames(v2, version);
            // Taken after the change of version but before the update, which writes the new size
            // into v2.
            tags::Id3v2Tag expected = v2;
            const bool hasV2 = p.flags & tags::kProbeId3v2;
            const bool hasV1 = p.flags & tags::kProbeId3v1;
            // A tag that was not found is passed as null, so that none is added and the flags can
            // match afterwards.
            tags::UpdateResult r = tags::UpdateTrackTags(path, hasV1 ? &p.id3v1 : nullptr,
                                                         hasV2 ? &v2 : nullptr, kPage);
            ASSERT_TRUE(r.ok()) << r.status.message;
            const std::string after = ReadFile(path);
            EXPECT_TRUE(testing_support::KeptOf(after) == testing_support::KeptOf(before))
                << "audio bytes, or bytes of the old tag that were not understood, changed";
            Probed back = ProbeFile(path);
            // (An MPEG frame sync may have stood inside the old tag.)
            const int tagFlags = tags::kProbeId3v1 | tags::kProbeId3v2;
            EXPECT_EQ(back.flags & tagFlags, p.flags & tagFlags);
            EXPECT_EQ(testing_support::Describe(back.id3v1), testing_support::Describe(p.id3v1));
            if (hasV2 && version == 0) {
                // Same version: the same record, but for what the writer
                // leaves out on purpose.
                tags::Id3v2Tag a = back.id3v2;
                tags::Id3v2Tag b = expected;
                // Both sides get the same treatment, so what the writer leaves out is missing from
                // each and any other difference still shows.
                testing_support::NormaliseForRewrite(a);
                testing_support::NormaliseForRewrite(b);
                EXPECT_EQ(testing_support::Describe(a), testing_support::Describe(b));
            }
            EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.mp3"});
        }
    }
}

TEST(UpdateOutcomeName, Words)
{
    EXPECT_STREQ(tags::UpdateOutcomeName(UpdateOutcome::Untouched), "untouched");
    // The word for a write in place is plain "written", so the words cannot be derived from the
    // enumerator names.
    EXPECT_STREQ(tags::UpdateOutcomeName(UpdateOutcome::WrittenInPlace), "written");
    EXPECT_STREQ(tags::UpdateOutcomeName(UpdateOutcome::Rewritten), "rewritten");
    EXPECT_STREQ(tags::UpdateOutcomeName(UpdateOutcome::Failed), "failed");
}

} // namespace

// Tags handed back as they were read, or whose new bytes equal the old: the
// file is not written at all and keeps its modification time.
TEST(UpdateTrackTags, TagsAlreadyAsAskedLeaveTheFileUntouched)
{
    struct Case {
        const char* what;
        std::function<void(Probed&)> edit;
    };
    const Case cases[] = {
        {"records as read", [](Probed&) {}},
        // Written by this program in the first place, so the same bytes
        // come out again.
        {"same bytes", [](Probed& p) { p.id3v1.comment = std::string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("song.mp3");
        WriteFile(path, OldTag(1024) + Audio() + OldId3v1());
        {
            // Our own bytes first: a file written by this program.
            Probed p = ProbeFile(path);
            p.id3v2.TIT2 = "Ours";
            // This first update puts the file into the form the writer itself produces. Comparing
            // later against the hand-built tag could show differences that come only from how that
            // was laid out.
            ASSERT_TRUE(tags::UpdateTrackTags(path, &p.id3v1, &p.id3v2, kPage).ok());
        }
        // The access time and then the modification time, both set far in the past. A write of
        // even identical bytes would move the second to the present, which the contents alone
        // could not reveal.
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        const std::string before = ReadFile(path);
        // Probed afresh, as the records must describe the file as it is now, with the title
        // "Ours", before the case makes its edit.
        Probed p = ProbeFile(path);
        c.edit(p);
        tags::UpdateResult r = tags::UpdateTrackTags(path, &p.id3v1, &p.id3v2, kPage);
        EXPECT_EQ(r.outcome, UpdateOutcome::Untouched) << r.status.message;
        EXPECT_TRUE(ReadFile(path) == before);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    }
}
