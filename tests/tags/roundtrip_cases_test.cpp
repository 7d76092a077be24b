// Files the round-trip fuzz target once stopped on, rebuilt small: each goes
// through the same round trip (written back as read, with the artist set,
// converted to 2.3 and to 2.4) and must keep every promise it makes (see
// tests/support/roundtrip_oracle.h).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/id3_bytes.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/roundtrip_oracle.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing_support::Frame23;
using testing_support::Frame24;

// "\x01", a little-endian BOM and `ascii` in UTF-16.
std::string Utf16(std::string_view ascii)
{
    // The `s` suffix makes this a std::string, to which the loop can append NUL bytes. No
    // terminator is added at the end, so the texts also test reading up to the end of the frame.
    std::string out = "\x01\xFF\xFE"s;
    // Each character becomes its low byte and a zero high byte, "A" giving 41 00, which is right
    // for ASCII alone. A NUL in the input becomes a two-byte NUL and so separates two values. Such
    // a text must be passed as a string_view literal, as with "Alice\0Bob"sv, because a plain
    // literal would end at the NUL.
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Case {
    const char* name;
    int version;
    // The frames alone; the tag header is put before them in the loop, from `version`.
    std::string frames;
};

TEST(RoundTrip, FilesTheFuzzTargetFoundKeepWhatTheyHold)
{
    // Literals are split where a hex digit follows a hex escape: "\x00" "Album" keeps the A out of
    // the escape. A number after a frame's body is its flags, as in the cases kept whole for them.
    // A CHAP body is an element name with its NUL, 16 bytes of times and offsets, and then frames
    // of its own; the CTOC body names "ch0" as its one child, the chapter that follows it.
    const Case cases[] = {
        {"2.4 title of two values", 4, Frame24("TIT2", "\x03Tit\0V"s) + Frame24("TPE1", "\x03" "A"s)},
        {"2.3 user text of two values", 3,
         Frame23("TXXX", "\x00userTextDescription1\0userTextData1\0userTextData2"s)},
        {"2.3 band of two values in UTF-16", 3, Frame23("TPE2", Utf16("Alice\0Bob"sv))},
        {"2.3 TDRC of a date, no TYER", 3, Frame23("TDRC", Utf16("1991-01-01"))},
        {"2.3 TDRC that is no date", 3, Frame23("TDRC", Utf16("ArtistXXXX"))},
        {"2.3 TDRC of four digits in UTF-8", 3, Frame23("TDRC", "\x03" "2004"s)},
        {"2.3 title, album and year each twice", 3,
         Frame23("TIT2", "\x00Title"s) + Frame23("TALB", "\x00" "Album"s) +
             Frame23("TYER", "\x00" "1992"s) + Frame23("TIT2", "\x00Title"s) +
             Frame23("TALB", "\x01\xFF\xFE" "A\0l\0b\0u\0m\0"s) + Frame23("TYER", "\x00" "1992"s)},
        {"2.3 chapter titled in UTF-8", 3,
         Frame23("CHAP", "ch0\0"s + std::string(8, '\0') + std::string(8, '\xFF') +
                             Frame23("TIT2", "\x03Marker 1"s))},
        {"2.3 table of contents with zero bytes behind its frames", 3,
         Frame23("CTOC", "toc\0\x03\x01" "ch0\0"s + Frame23("TIT2", "\x03toc"s) +
                             std::string(20, '\0')) +
             Frame23("CHAP", "ch0\0"s + std::string(16, '\0'))},
        {"2.3 artist beside an empty copy", 3,
         Frame23("TPE1", "\x00Old"s) + Frame23("TPE1", ""s) + Frame23("TCOP", "\x00"s, 0x0800)},
        {"2.3 TSST kept whole", 3, Frame23("TSST", "\x00" "Anime"s) + Frame23("TIT2", "\x00T"s)},
        {"2.3 TDTG kept whole", 3, Frame23("TDTG", "\x00" "2012"s) + Frame23("TIT2", "\x00T"s)},
        {"2.3 two TIME frames and no TDAT", 3,
         Frame23("TIME", "\x00" "1(8"s) + Frame23("TIME", "\x00K"s) + Frame23("TIT2", "\x00T"s)},
        {"2.3 TDRC that is no date beside a TYER", 3,
         Frame23("TDRC", Utf16("An\x26me")) + Frame23("TYER", "\x00" "1992"s)},
        {"2.3 unknown text frame in UTF-8", 3,
         Frame23("TIT4", "\x03" "Emit apd exude"s) + Frame23("TIT2", "\x00T"s)},
        {"2.2 sort orders iTunes writes", 2,
         testing_support::Frame22("TST", "\x00Sort Name"s) +
             testing_support::Frame22("TSA", "\x00Sort Album"s) +
             testing_support::Frame22("TT2", "\x00T"s)},
        {"2.3 copyright of NUL-separated pieces", 3, Frame23("TCOP", "\x00IT4\0\0\0\x0f\0\0"s)},
        {"2.3 TDRC of no bytes", 3, Frame23("TDRC", ""s) + Frame23("TIT2", "\x00T"s)},
        {"2.4 TPE1 kept whole for its flags", 4,
         Frame24("TPE1", "\x00Old"s, 0xFE41) + Frame24("TIT2", "\x00T"s)},
        {"2.4 TBPM kept whole for its flags", 4, Frame24("TBPM", "\x00" "120"s, 0x0049)},
        {"2.4 WPAY of two NULs", 4, Frame24("WPAY", "\0\0"s) + Frame24("TIT2", "\x00T"s)},
        {"2.4 sort orders", 4,
         Frame24("TSOP", "\x00Rihanna"s) + Frame24("TSOA", "\x00" "A"s) +
             Frame24("TSOT", "\x00" "T"s)},
        {"2.4 with a TYER frame and no TDRC", 4,
         Frame24("TYER", "\x00" "2004"s) + Frame24("TIT2", "\x00T"s)},
        {"2.4 with an empty TDRC frame", 4, Frame24("TDRC", ""s) + Frame24("TIT2", "\x00T"s)},
        {"2.4 comment with an empty text", 4, Frame24("COMM", "\x00" "engiTunes_C\0"s)},
        {"2.3 comment of one character", 3, Frame23("COMM", "\x00" "eng\0x"s)},
        {"2.3 TDRC of no text beside a TYER", 3,
         Frame23("TDRC", "\x01"s, 0x4000) + Frame23("TYER", Utf16("2007")) +
             Frame23("TIT2", "\x00T"s)},
    };
    // All cases share one path, so the checks must run one after another. Each is handed the full
    // bytes of its file along with the path and does not rely on what an earlier one left there.
    testing_support::TempDir dir;
    const std::string path = dir.file("a.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            testing_support::TaggedMp3(testing_support::Id3v2Tag(c.version, c.frames));
        // Every case goes through every pass. An empty string means that the pass kept its
        // promises; any other text shows up in the failure message. EXPECT lets the remaining
        // passes and cases run after a failure.
        for (auto pass : testing_support::kRoundTripPasses)
            EXPECT_EQ(testing_support::CheckRoundTrip(path, file, text::CodePage::Windows1252, pass),
                      "");
    }
}

} // namespace
