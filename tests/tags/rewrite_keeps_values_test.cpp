// What other tools write, and odd values, through a write-back that was
// asked to change something else: each tag is read, its album changed, and
// written again (in place or rewritten, whichever the file allows). The
// frames that were not asked to change must come back as they stood, or as
// their value in the version's own form, and anything the write could not
// keep must be named among the losses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tags/id3v2_frames.h"
#include "tags/id3v2_header.h"
#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tags/tag_update.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/tag_describe.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::TempDir;
using text::CodePage;

namespace {

// The same code page serves the reads, the write and the decoding of raw frames, so a difference
// between two reads comes from the write and not from how 8-bit text was decoded. The Windows-1251
// test is the exception and passes its own pages.
constexpr CodePage kPage = CodePage::Windows1252;

// What one call of ProbeTrack fills in through its reference parameters. The tags start as the
// library's own new tags, so a file without one of them still leaves a well-formed record to
// compare.
struct Probed {
    int flags = 0;
    tags::MpegHeader header{};
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

Probed ProbeFile(const std::string& path)
{
    Probed p;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, kPage);
    return p;
}

// The frames of the ID3v2 tag at the start of `file`, each as its whole
// bytes (header and body), in file order.
std::vector<std::string> FramesIn(const std::string& file)
{
    // The walk reads frame headers by hand and takes only the tag header from the library, so the
    // tests see the bytes on disk and not the frame reader's view of them. A file with no ID3v2
    // header gives an empty list.
    std::vector<std::string> frames;
    auto header = tags::ParseId3v2Header(tags::AsBytes(file));
    if (!header)
        return frames;
    const int version = header->version;
    // A version 2.2 frame header is a 3-letter identifier and 3 size bytes; later versions have 4
    // letters, 4 size bytes and 2 flag bytes.
    const std::size_t headerSize = version <= 2 ? 6 : 10;
    // The size in the tag header leaves out the 10 bytes of that header, hence the 10 added here.
    // The file size caps it, so a tag that claims more than the file holds is not read past the
    // end.
    const std::size_t end = std::min<std::size_t>(file.size(), 10 + header->size);
    std::size_t pos = 10;
    // A zero byte where an identifier should start is padding and ends the list, as does a rest
    // too short for a frame header.
    while (pos + headerSize <= end && file[pos] != '\0') {
        // The step through uint8_t stops sign extension where char is signed: 0xC8 would otherwise
        // widen to 0xFFFFFFC8 and spoil the size.
        auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(file[pos + i])); };
        std::uint32_t size = 0;
        // The size is three plain bytes in 2.2, four plain bytes in 2.3, and four bytes of 7 bits
        // each in 2.4. The bytes 00 00 02 01 are therefore 513 in version 2.3 but 2 * 128 + 1 =
        // 257 in version 2.4.
        if (version <= 2)
            size = (byte(3) << 16) | (byte(4) << 8) | byte(5);
        else if (version == 3)
            size = (byte(4) << 24) | (byte(5) << 16) | (byte(6) << 8) | byte(7);
        else
            size = (byte(4) << 21) | (byte(5) << 14) | (byte(6) << 7) | byte(7);
        // A frame that would run past the tag ends the walk; the whole frames before it are still
        // returned.
        if (pos + headerSize + size > end)
            break;
        frames.push_back(file.substr(pos, headerSize + size));
        pos += headerSize + size;
    }
    return frames;
}

std::string AllLosses(const tags::TagLosses& losses)
{
    // No losses give an empty string, so comparing with "" checks that nothing was lost, and a
    // failure prints the losses that were not expected.
    std::string all;
    for (const auto& l : losses)
        all += l.Text() + "\n";
    return all;
}

// The result of one rewrite seen in two ways: as records read by the library before and after, and
// as the raw frames now in the file. A value can read the same while its bytes changed, so tests
// compare both.
struct Rewritten {
    Probed before;
    Probed after;
    std::vector<std::string> frames; // of the written tag
    std::string losses;              // one line each
};

// Reads the tag, sets the album (the unrelated change) and writes both tags
// back; with `addId3v1` the ID3v1 tag is built from the ID3v2 tag, as
// Change Tags adds a missing one.
Rewritten RewriteWithNewAlbum(const std::string& id3v2, bool addId3v1 = false)
{
    TempDir dir;
    const std::string path = dir.file("track.mp3");
    testing_support::WriteFile(path, id3v2 + testing_support::SilentMp3(4));
    Rewritten r;
    r.before = ProbeFile(path);
    // The change is made on a copy, so `before` stays as the file was read and can serve as the
    // expected record.
    tags::Id3v2Tag tag = r.before.id3v2;
    tags::TagLosses built;
    // The ID3v1 tag is built before the album changes, so it carries the old album. What does not
    // fit its fields is noted in `built`, apart from the losses of the write. Without `addId3v1`
    // this tag is only a placeholder, as the update is then handed a null pointer for it.
    tags::Id3v1Tag v1 = addId3v1 ? tags::Id3v1FromId3v2(tag, &built) : tags::NewId3v1Tag();
    tag.TALB = "New album";
    const auto result =
        tags::UpdateTrackTags(path, addId3v1 ? &v1 : nullptr, &tag, text::TagCodePage(kPage));
    // EXPECT and not ASSERT, because a fatal gtest assertion can stand only in a function that
    // returns void.
    EXPECT_TRUE(result.ok()) << result.status.message;
    // If nothing had been written, the frames would match the originals trivially and the tests
    // would prove nothing.
    EXPECT_NE(result.outcome, tags::UpdateOutcome::Untouched);
    // Losses from building the ID3v1 tag come first, then those of the write. The expected strings
    // in the tests depend on this order.
    r.losses = AllLosses(built) + AllLosses(result.losses);
    r.after = ProbeFile(path);
    r.frames = FramesIn(testing_support::ReadFile(path));
    return r;
}

bool Holds(const std::vector<std::string>& frames, const std::string& frame)
{
    // The whole frame is compared, header included, so a changed size or flag counts as a
    // difference just as a changed body does.
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

std::string Listed(const std::vector<std::string>& frames)
{
    // Only for failure messages: one frame to a line.
    std::string s;
    for (const auto& f : frames)
        s += testing_support::Visible(f) + "\n";
    return s;
}

// Each case is checked twice: first its raw frames must be found in the written tag with no loss
// reported, then the record read back must equal the one read before, apart from the album and the
// tag size.
TEST(RewriteKeeps, FramesOtherToolsWriteAndOddValuesStandAsTheyWere)
{
    // Frames that must be in the written tag byte for byte, as they were
    // (or as `written` says: a text gets its terminator).
    struct Case {
        const char* what;
        int version;
        // May hold several frames in a row, for cases where one date frame matters only beside
        // another.
        std::string frame;
        // Empty means the frames must return unchanged. When set, it is compared as one single
        // frame.
        std::string written = {};
    };
    // The literals carry the `s` suffix because they hold NUL bytes, at which a plain C string
    // would end. Many are split after "\x00" because a hex escape takes every hex digit that
    // follows: "\x00eng" would read the e as part of the escape. In the first case the 6-byte body
    // 00 e n g 00 x must come back as 7 bytes, with a closing NUL and the size in its header
    // raised to match.
    const Case cases[] = {
        {"COMM of one character without a terminator (TagLib)", 3,
         Frame23("COMM", "\x00"
                         "eng\x00x"s),
         Frame23("COMM", "\x00"
                         "eng\x00x\x00"s)},
        {"COMM of one UTF-16 character without a terminator", 4,
         Frame24("COMM", "\x01"
                         "eng\xFF\xFE\x00\x00\xFF\xFEx\x00"s),
         Frame24("COMM", "\x00"
                         "eng\x00x\x00"s)},
        {"COMM with two values (mutagen writes a list)", 4,
         Frame24("COMM", "\x00"
                         "eng\x00one\x00two\x00"s)},
        {"COMM with no text at all", 3,
         Frame23("COMM", "\x00"
                         "engsome description\x00"s)},
        {"USLT of one character without a terminator", 3,
         Frame23("USLT", "\x00"
                         "eng\x00x"s)},
        {"2.3 artists separated by NUL", 3,
         Frame23("TPE1", "\x00"
                         "Alice\x00"
                         "Bob\x00"s)},
        {"2.3 artists in UTF-16, each with its BOM", 3,
         Frame23("TPE1", "\x01\xFF\xFE\xC9\x00\x00\x00\xFF\xFE"
                         "B\x00\x00\x00"s)},
        {"2.2 composers separated by NUL", 2,
         Frame22("TCM", "\x00"
                        "Ann\x00"
                        "Ben\x00"s)},
        {"empty TYER", 3, Frame23("TYER", "\x00"s)},
        {"empty TDAT", 3, Frame23("TDAT", "\x00"s)},
        {"empty TDRC", 4, Frame24("TDRC", "\x00"s)},
        {"a full timestamp, one second past midnight", 4,
         Frame24("TDRC", "\x00"
                         "2002-01-01T00:00:01\x00"s)},
        {"a timestamp of midnight to the minute", 4,
         Frame24("TDRC", "\x00"
                         "2002-01-01T00:00\x00"s)},
        {"a timestamp to the hour", 4,
         Frame24("TDRC", "\x00"
                         "2002-01-01T05\x00"s)},
        {"TYER that is not a number", 3,
         Frame23("TYER", "\x00"
                         "Unknown\x00"s)},
        {"TYER of a negative year", 3,
         Frame23("TYER", "\x00"
                         "-500\x00"s)},
        {"TYER of five digits", 3,
         Frame23("TYER", "\x00"
                         "12345\x00"s)},
        {"TYER beyond the 32-bit range", 3,
         Frame23("TYER", "\x00"
                         "99999999999\x00"s)},
        {"TDRC that is not a timestamp", 4,
         Frame24("TDRC", "\x00"
                         "1999?\x00"s)},
        {"TDRC with a day and no month", 4,
         Frame24("TDRC", "\x00"
                         "2001-00-15\x00"s)},
        {"TDAT with a day and no month", 3,
         Frame23("TYER", "\x00"
                         "2001\x00"s) +
             Frame23("TDAT", "\x00"
                             "1500\x00"s)},
        {"TIME of midnight", 3,
         Frame23("TYER", "\x00"
                         "1999\x00"s) +
             Frame23("TDAT", "\x00"
                             "3112\x00"s) +
             Frame23("TIME", "\x00"
                             "0000\x00"s)},
        {"TIME without TDAT", 3,
         Frame23("TYER", "\x00"
                         "1999\x00"s) +
             Frame23("TIME", "\x00"
                             "1230\x00"s)},
        {"TDAT without TYER", 3,
         Frame23("TDAT", "\x00"
                         "2412\x00"s)},
        {"TDAT and TIME without TYER", 3,
         Frame23("TDAT", "\x00"
                         "2412\x00"s) +
             Frame23("TIME", "\x00"
                             "1230\x00"s)},
        {"2.2 TIM without TDA", 2,
         Frame22("TYE", "\x00"
                        "1999\x00"s) +
             Frame22("TIM", "\x00"
                            "1230\x00"s)},
        {"an empty URL frame", 3, Frame23("WOAR", ""s)},
        {"a URL frame of one NUL", 4, Frame24("WCOM", "\x00"s)},
        {"a URL of one character", 3, Frame23("WOAF", "x"s), Frame23("WOAF", "x\x00"s)},
        {"a text frame of its encoding byte alone (mutagen, text=[])", 3, Frame23("TPE2", "\x01"s)},
        {"TBPM of 0", 4,
         Frame24("TBPM", "\x00"
                         "0\x00"s)},
        {"an empty TKEY", 4, Frame24("TKEY", "\x00\x00"s)},
        {"an empty TSRC", 3, Frame23("TSRC", "\x00"s)},
        {"TLEN that is not a number", 3,
         Frame23("TLEN", "\x00"
                         "unknown\x00"s)},
        {"WXXX with no URL", 3,
         Frame23("WXXX", "\x00"
                         "shop\x00"s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = testing_support::Id3v2Tag(c.version, c.frame);
        const Rewritten r = RewriteWithNewAlbum(tag);
        // The case's frames, one by one.
        const std::vector<std::string> wanted =
            c.written.empty() ? FramesIn(tag) : std::vector<std::string>{c.written};
        // With an empty list the loop below would check nothing and the case would pass without a
        // test.
        ASSERT_FALSE(wanted.empty());
        // Looking for each frame on its own leaves their order free and lets the album frame stand
        // among them.
        for (const auto& frame : wanted)
            EXPECT_TRUE(Holds(r.frames, frame))
                << testing_support::Visible(frame) << " is not among\n"
                << Listed(r.frames);
        // Holds for the cases with `written` too: a terminator added, or a text stored in another
        // encoding, is not a loss.
        EXPECT_EQ(r.losses, "");
        // And the records read the same, but for the album.
        tags::Id3v2Tag expected = r.before.id3v2;
        expected.TALB = "New album";
        // The tag size follows from what was written, so it is taken from the new record and not
        // tested here.
        expected.size = r.after.id3v2.size;
        // Kept frames may come back in another order.
        auto byId = [](const tags::FrameRecord& a, const tags::FrameRecord& b) {
            // Only the identifier is compared. With a stable sort, frames of one identifier keep
            // their order among themselves, so two of them changing places would still show as a
            // difference.
            return a.id < b.id;
        };
        std::stable_sort(expected.frames.begin(), expected.frames.end(), byId);
        tags::Id3v2Tag after = r.after.id3v2;
        std::stable_sort(after.frames.begin(), after.frames.end(), byId);
        EXPECT_EQ(testing_support::Describe(after), testing_support::Describe(expected));
    }
}

TEST(RewriteKeeps, DatesComeBackWithTheirYearAndNoInventedOnes)
{
    // The year the record shows, the ID3v1 year built from it, and the date
    // frames of the written tag (as identifier=text).
    struct Case {
        const char* what;
        int version;
        std::string frames;
        // False means the record must say that it has no date, which differs from a date whose
        // year is 0: "Unknown" in TYER is present with year 0.
        bool yearPresent;
        std::int32_t year;
        // An empty optional means the ID3v1 tag must have no year at all.
        tags::OptText id3v1Year;
        // The frames in file order, with a space between them. A date frame that the write made up
        // would appear as an extra entry and fail the comparison.
        std::string dateFrames;
        std::string losses = {};
    };
    // The UTF-16 case is split after each "\x00" because the next character is often a digit,
    // which the escape would swallow. In the "Unknown" case the ID3v2 frame keeps its full text,
    // while ID3v1 has room for 4 characters, takes "Unkn" and reports the cut as a loss.
    const Case cases[] = {
        {"2.3 TDRC without TYER (mutagen) is the year and stays as it stands", 3,
         Frame23("TDRC", "\x00"
                         "1975"s),
         true, 1975, "1975", "TDRC=1975"},
        {"2.3 TDRC to the second without TYER keeps its seconds", 3,
         Frame23("TDRC", "\x00"
                         "2002-01-01T00:00:01"s),
         true, 2002, "2002", "TDRC=2002-01-01T00:00:01"},
        {"2.3 TDRC in UTF-16 without TYER", 3,
         Frame23("TDRC", "\x01\xFF\xFE"
                         "1\x00"
                         "9\x00"
                         "7\x00"
                         "5\x00"
                         "-\x00"
                         "0\x00"
                         "6\x00"
                         "-\x00"
                         "0\x00"
                         "1\x00"
                         "T\x00"
                         "1\x00"
                         "0\x00"
                         ":\x00"
                         "3\x00"
                         "0\x00"s),
         true, 1975, "1975", "TDRC=1975-06-01T10:30"},
        {"2.3 TDRC beside a TYER of another year: TYER wins, TDRC is a loss", 3,
         Frame23("TYER", "\x00"
                         "1976"s) +
             Frame23("TDRC", "\x00"
                             "1975"s),
         true, 1976, "1976", "TYER=1976",
         "TDRC: version 2.3 holds the date in TYER; the TDRC frame beside it (\"1975\") is "
         "dropped\n"},
        {"empty TYER: no year, no ID3v1 year", 3, Frame23("TYER", "\x00"s), false, 0, std::nullopt,
         "TYER="},
        {"empty TDRC: no year, no ID3v1 year", 4, Frame24("TDRC", "\x00"s), false, 0, std::nullopt,
         "TDRC="},
        {"TYER that is not a number: ID3v1 takes what fits, and says so", 3,
         Frame23("TYER", "\x00"
                         "Unknown"s),
         true, 0, "Unkn", "TYER=Unknown",
         "ID3v1 year: \"Unknown\" is longer than the field's 4 characters; stored as \"Unkn\"\n"},
        {"negative year", 3,
         Frame23("TYER", "\x00"
                         "-500"s),
         true, -500, "-500", "TYER=-500"},
        {"2.4 timestamp with seconds", 4,
         Frame24("TDRC", "\x00"
                         "2002-01-01T00:00:01"s),
         true, 2002, "2002", "TDRC=2002-01-01T00:00:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rewritten r =
            RewriteWithNewAlbum(testing_support::Id3v2Tag(c.version, c.frames), true);
        // The record keeps the date in TDRC for version 2.3 as well, so a year that stands in a
        // TYER frame is checked through this field.
        EXPECT_EQ(r.after.id3v2.TDRC.present == 1, c.yearPresent);
        EXPECT_EQ(r.after.id3v2.TDRC.year, c.year);
        EXPECT_EQ(r.after.id3v1.year, c.id3v1Year);
        std::string dates;
        for (const auto& f : r.frames) {
            // The header length is needed to reach the body, and it differs between version 2.2
            // and the later ones.
            const std::size_t header = c.version <= 2 ? 6 : 10;
            const std::string id = f.substr(0, c.version <= 2 ? 3 : 4);
            // Passes over the frames that are no dates, such as the TALB frame that the album
            // change puts in.
            if (id != "TYER" && id != "TDAT" && id != "TIME" && id != "TDRC")
                continue;
            // Decoding the body lets a UTF-16 frame be compared as plain text, as in
            // "TDRC=1975-06-01T10:30".
            tags::OptText t = tags::ReadTextFrame(tags::AsBytes(f).subspan(header), kPage);
            // A frame that yields no text is still listed, as "TYER=", so an empty frame that was
            // kept can be told from one that was dropped.
            dates += (dates.empty() ? "" : " ") + id + "=" + t.value_or("");
        }
        EXPECT_EQ(dates, c.dateFrames);
        EXPECT_EQ(r.losses, c.losses);
    }
}

TEST(RewriteKeeps, AKeptFrameLeftOutForAFieldIsALossWhenItSaidSomethingElse)
{
    struct Case {
        const char* what;
        std::string frames;
        std::string id; // of the frame the written tag holds once
        std::string losses;
    };
    // In version 2.4 the flags 0x0009 mark a frame as compressed (0x08) and as starting with a
    // data length (0x01). The cases come in pairs: a second frame that says something else is
    // reported, while a compressed frame standing alone or an equal copy costs nothing.
    const Case cases[] = {
        {"a compressed TIT2 beside the plain one",
         Frame24("TIT2", "\x00Plain"s) +
             Frame24("TIT2", "\x00\x00\x00\x05x\x9C\x03\x00\x00\x00\x00\x01"s, 0x0009),
         "TIT2",
         "TIT2: a second TIT2 frame, compressed or encrypted, beside the one the tag's fields "
         "make; dropped\n"},
        {"a compressed TIT2 alone stays, nothing lost",
         Frame24("TIT2", "\x00\x00\x00\x05x\x9C\x03\x00\x00\x00\x00\x01"s, 0x0009), "TIT2", ""},
        // The later frame gives the field; the earlier one cannot stay
        // beside it (one frame of a kind per tag) and is named.
        {"two TPE1 frames (mutagen's test file)",
         Frame24("TPE1", "\x00piman"s) + Frame24("TPE1", "\x00jzig"s), "TPE1",
         "TPE1: a second TPE1 frame beside the one the tag's fields make; its value is "
         "dropped\n"},
        {"two TPE1 frames that say the same: nothing lost",
         Frame24("TPE1", "\x00same"s) + Frame24("TPE1", "\x00same"s), "TPE1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rewritten r = RewriteWithNewAlbum(testing_support::Id3v2Tag(4, c.frames));
        EXPECT_EQ(r.losses, c.losses);
        std::size_t count = 0;
        // Each match adds 1. The count must be exactly one, so the test fails both when a
        // duplicate is left in the tag and when the frame is gone altogether.
        for (const auto& f : r.frames)
            count += f.compare(0, 4, c.id) == 0;
        EXPECT_EQ(count, 1u) << Listed(r.frames);
    }
}

TEST(RewriteKeeps, A8BitDateTextIsReadInTheTagCodePageItWasDecidedFor)
{
    // A year with a letter of the tag code page, the only 8-bit text of the
    // tag ("1999 год" in Windows-1251): read under a named page and under
    // Automatic, it comes back as that text after a rewrite.
    const std::string tag = testing_support::Id3v2Tag(3, Frame23("TIT2", "\x00Song"s) +
                                                             Frame23("TYER", "\x00"
                                                                             "1999 \xE3\xEE\xE4"s));
    // The same bytes are tried under a page named outright and under the automatic choice, since
    // both must lead to the same text.
    for (const text::TagCodePage page : {text::TagCodePage(CodePage::Windows1251),
                                         text::TagCodePage::Automatic(CodePage::Windows1251)}) {
        SCOPED_TRACE(page.automatic() ? "automatic" : "named");
        TempDir dir;
        const std::string path = dir.file("track.mp3");
        testing_support::WriteFile(path, tag + testing_support::SilentMp3(4));
        Probed before;
        // ProbeTrack is called directly because ProbeFile reads with kPage, under which the bytes
        // E3 EE E4 would be other letters.
        before.flags = tags::ProbeTrack(path, before.header, before.id3v1, before.id3v2, page);
        // The record holds UTF-8, so the three bytes of Windows-1251 have become six. Checking
        // before the write tells a fault in reading from one in writing.
        EXPECT_EQ(before.id3v2.TDRC.text, "1999 \xD0\xB3\xD0\xBE\xD0\xB4");
        // The year is taken from the leading digits even though more text follows them.
        EXPECT_EQ(before.id3v2.TDRC.year, 1999);
        tags::Id3v2Tag changed = before.id3v2;
        changed.TALB = "New album";
        // The write gets the same page as the read before it, so both take the 8-bit text of the
        // file in the same way.
        const auto result = tags::UpdateTrackTags(path, nullptr, &changed, page);
        ASSERT_TRUE(result.ok()) << result.status.message;
        Probed after;
        // Read back under another page on purpose. Had the year been left as 8-bit Windows-1251
        // bytes, this read would give "ãîä" for the three letters, so the text must have been
        // stored in a form that does not depend on the reader's page.
        after.flags = tags::ProbeTrack(path, after.header, after.id3v1, after.id3v2,
                                       text::TagCodePage(CodePage::Windows1252));
        EXPECT_EQ(after.id3v2.TDRC.text, "1999 \xD0\xB3\xD0\xBE\xD0\xB4");
    }
}

TEST(RewriteKeeps, KeptFramesOfAFieldsKindKeepTheirKindInALaterVersion)
{
    // A version 2.2 tag whose URL and date frames the reader kept whole:
    // set to 2.3 or 2.4, they take the later identifiers, with nothing lost.
    const std::string area = Frame22("TT2", "\x00T"s) + Frame22("WAR", ""s) +
                             Frame22("TYE", "\x00"
                                            "1999"s) +
                             Frame22("TIM", "\x00"
                                            "1230"s);
    struct Case {
        int version;
        // The identifiers expected in the record's frame list, in order. The title and the year
        // are not among them, as the record holds those in fields.
        std::string kept;
    };
    for (const Case& c : {Case{3, "WOAR TIME"}, Case{4, "WOAR TIME"}}) {
        SCOPED_TRACE(c.version);
        // A new tag for each version, because the upgrade changes the tag it is given.
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tags::ParseFrames22(tags::AsBytes(area), tag, kPage);
        // The frames are parsed without a tag header that would state their version, so it is set
        // by hand for the upgrade to start from.
        tag.version = 2;
        const tags::UpgradeResult upgraded = tags::UpgradeId3v2Frames(tag, c.version);
        EXPECT_EQ(AllLosses(upgraded.losses), "");
        std::string kept;
        // All four characters are taken, so a 3-letter identifier left as it was, such as WAR,
        // could not pass for WOAR.
        for (const auto& f : tag.frames)
            kept += (kept.empty() ? "" : " ") + std::string(f.id.data(), 4);
        EXPECT_EQ(kept, c.kept);
    }
}

} // namespace
