/*
 * Feeds hand-built ID3v2.2, 2.3 and 2.4 frame areas to the frame parsers and checks which frames
 * become fields of the tag record and which are kept whole in its frames list. Most tests are
 * tables: a loop hands a case's bytes to Parse, which picks the parser by version and starts from
 * a fresh record, so nothing carries over between cases. Data and Id then turn kept frames into
 * strings that can hold zero bytes. The last two tests call the identifier tables and the record
 * builder directly.
 */
#include "tags/id3v2_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "tests/support/id3_bytes.h"
#include "tests/support/record_fixture.h"

using namespace std::string_literals;
using tags::AsBytes;
using tags::OptText;
using testing_support::Be32;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using text::CodePage;

namespace {

using testing_support::Stamp;

tags::Id3v2Tag Parse(int version, const std::string& area, CodePage page = CodePage::Windows1252,
                     tags::TagUnsynchronised unsync = tags::TagUnsynchronised::No)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    if (version <= 2)
        tags::ParseFrames22(AsBytes(area), tag, page);
    else if (version == 3)
        tags::ParseFrames23(AsBytes(area), tag, page);
    else
        tags::ParseFrames24(AsBytes(area), tag, page, unsync);
    return tag;
}

// Copies by iterator pair, so zero bytes inside the body survive and a comparison covers its full
// length.
std::string Data(const tags::FrameRecord& f)
{
    return std::string(f.data.begin(), f.data.end());
}
// Takes four bytes whatever the version. A 2.2 identifier is three letters and a NUL, so it has to
// be compared with a literal that carries the NUL and the s suffix; a plain "PIC" is one byte
// shorter and differs.
std::string Id(const tags::FrameRecord& f)
{
    return std::string(f.id.data(), 4);
}

// A version 2.4 frame header with the given raw size bytes.
std::string Header24(std::string_view id, std::string_view sizeBytes, std::uint16_t flags = 0)
{
    // The flags go high byte first: 0x4000 becomes 40 00. The size bytes are copied unchecked,
    // which lets a test write sizes that are not sync-safe; the caller must pass exactly four, or
    // the flags and the body shift.
    return std::string(id) + std::string(sizeBytes) + static_cast<char>(flags >> 8) +
           static_cast<char>(flags & 0xFF);
}

// The three-letter and the four-letter name of a frame fill the same field, so TT2 and TIT2 both
// end in tag.TIT2. Text fields hold UTF-8 whatever the frame's encoding byte: 0 is read in the tag
// code page, 1 as UTF-16 with a BOM, 3 as UTF-8.
TEST(ParseFrames, TextNumberAndLinkFields)
{
    struct Case {
        const char* what;
        int version;
        std::string area;
        std::function<void(const tags::Id3v2Tag&)> check;
    };
    // A hex escape swallows every hex digit after it, so a literal here is split where the text
    // starts with a digit or a letter from A to F: "\x00" "120" is an encoding byte and three
    // digits, while "\x00120" would be one oversized escape. The s suffix is needed too, since a
    // plain literal converted to std::string ends at its first zero byte.
    const Case cases[] = {
        {"2.3 TIT2 of five letters", 3, Frame23("TIT2", "\x00Hello"s),
         [](auto& t) { EXPECT_EQ(t.TIT2, OptText("Hello")); }},
        {"2.3 TIT2 in UTF-16 reads as its text", 3, Frame23("TIT2", "\x01\xFF\xFE\x54\x00"s),
         [](auto& t) { EXPECT_EQ(t.TIT2, OptText("T")); }},
        {"2.2 TT2, and the walk goes on 13 bytes further", 2,
         "TT2\x00\x00\x07\x00Sixlet"s + Frame22("TP1", "\x00Next"s),
         [](auto& t) {
             // The header has 3 identifier and 3 size bytes, and the size 7 counts the encoding
             // byte and six letters, so TP1 starts at 6 + 7 = 13. A walk using the ten-byte header
             // of 2.3 would miss it.
             EXPECT_EQ(t.TIT2, OptText("Sixlet"));
             EXPECT_EQ(t.TPE1, OptText("Next"));
         }},
        {"two TIT2: the second wins", 3, Frame23("TIT2", "\x00One"s) + Frame23("TIT2", "\x00Two"s),
         [](auto& t) { EXPECT_EQ(t.TIT2, OptText("Two")); }},
        {"2.4 keeps every value", 4, Frame24("TPE1", "\x03One\0Two\0"s),
         [](auto& t) { EXPECT_EQ(t.TPE1, OptText("One\0Two"s)); }},
        {"2.3 keeps every value, '/' is never split", 3, Frame23("TPE1", "\x00One/Two\0Three"s),
         [](auto& t) { EXPECT_EQ(t.TPE1, OptText("One/Two\0Three"s)); }},
        {"2.3 UTF-16 values, the second without its BOM", 3,
         Frame23("TPE1", "\x01\xFF\xFE" "A\0l\0\0\0" "B\0o\0\0\0"s),
         [](auto& t) { EXPECT_EQ(t.TPE1, OptText("Al\0Bo"s)); }},
        {"2.2 keeps every value", 2, Frame22("TP1", "\x00One\0Two\0"s),
         [](auto& t) { EXPECT_EQ(t.TPE1, OptText("One\0Two"s)); }},
        {"numbers", 3,
         Frame23("TLEN", "\x00"
                         "216000"s) +
             Frame23("TBPM", "\x00"
                             "120"s) +
             Frame23("TDLY", "\x00"
                             "15"s),
         [](auto& t) {
             // The digits after the encoding byte are converted, so these fields compare with
             // integers and not with text.
             EXPECT_EQ(t.TLEN, 216000);
             EXPECT_EQ(t.TBPM, 120);
             EXPECT_EQ(t.TDLY, 15);
         }},
        {"2.2 numbers", 2,
         Frame22("TLE", "\x00"
                        "5000"s) +
             Frame22("TBP", "\x00"
                            "90"s),
         [](auto& t) {
             EXPECT_EQ(t.TLEN, 5000);
             EXPECT_EQ(t.TBPM, 90);
         }},
        {"URL frames are ISO-8859-1 whatever the code page", 3,
         Frame23("WOAR", "http://x/caf\xE9  "s),
         [](auto& t) { EXPECT_EQ(t.WOAR, OptText("http://x/café")); }},
        {"TKEY keeps 3 characters, TSRC 12", 3,
         Frame23("TKEY", "\x00"
                         "Abmx"s) +
             Frame23("TSRC", "\x00USRC17607839XX"s),
         [](auto& t) {
             // Both values are cut to the length of their field: "Abmx" loses its fourth
             // character, and the 14 characters given for TSRC lose the final XX.
             EXPECT_EQ(t.TKEY, "Abm");
             EXPECT_EQ(t.TSRC, "USRC17607839");
         }},
        {"TKEY stops at a NUL, decodes UTF-16", 4,
         Frame24("TKEY", "\x00"
                         "C\0x"s) +
             Frame24("TSRC", "\x01\xFF\xFE"
                             "G\0B\0"s),
         [](auto& t) {
             // Unlike the text fields, which keep NUL-separated values, TKEY ends at the first
             // NUL, so the x behind it is dropped.
             EXPECT_EQ(t.TKEY, "C");
             EXPECT_EQ(t.TSRC, "GB");
         }},
        {"the 2.2 names", 2,
         Frame22("TAL", "\x00"
                        "Album"s) +
             Frame22("TCO", "\x00(17)"s) +
             Frame22("TRK", "\x00"
                            "3/11"s) +
             Frame22("TOA", "\x00Orig"s) + Frame22("TOT", "\x00OrigAlbum"s) +
             Frame22("TCR", "\x00"
                            "Copy"s) +
             Frame22("WCM", "http://c"s),
         [](auto& t) {
             EXPECT_EQ(t.TALB, OptText("Album"));
             // The genre stays as written; the number in parentheses is not turned into a name.
             EXPECT_EQ(t.TCON, OptText("(17)"));
             EXPECT_EQ(t.TRCK, OptText("3/11"));
             EXPECT_EQ(t.TOPE, OptText("Orig"));
             EXPECT_EQ(t.TOAL, OptText("OrigAlbum"));
             EXPECT_EQ(t.TCOP, OptText("Copy"));
             EXPECT_EQ(t.WCOM, OptText("http://c"));
         }},
        {"a 2.4-only frame in a 2.3 tag is not a field", 3, Frame23("TMOO", "\x00"
                                                                          "calm"s),
         [](auto& t) {
             // The field exists in the record but belongs to 2.4, so the 2.3 parser leaves it
             // unset and the frame goes to the kept list, where its content is not lost.
             EXPECT_EQ(t.TMOO, std::nullopt);
             ASSERT_EQ(t.frames.size(), 1u);
             EXPECT_EQ(Id(t.frames[0]), "TMOO");
         }},
        {"iTunes' sort orders in a 2.2 tag are fields", 2,
         Frame22("TSP", "\x00Sort"s) + Frame22("TSA", "\x00"
                                                      "Album"s) +
             Frame22("TST", "\x01\xFF\xFE\x16\x04\x00\x00"s) + Frame22("TCP", "\x00"
                                                                          "1"s),
         [](auto& t) {
             EXPECT_EQ(t.TSOP, OptText("Sort"));
             EXPECT_EQ(t.TSOA, OptText("Album"));
             // The bytes 16 04 after the little-endian BOM are U+0416, which is D0 96 in UTF-8.
             // The two zero bytes at the end are a terminator and add nothing to the value.
             EXPECT_EQ(t.TSOT, OptText("\xD0\x96"));
             ASSERT_EQ(t.frames.size(), 1u) << "the compilation flag is kept whole";
             EXPECT_EQ(Id(t.frames[0]), "TCP\0"s);
         }},
        // The sort orders are read in 2.3 tags, where the writer keeps them.
        {"sort orders in a 2.3 tag are fields", 3,
         Frame23("TSOP", "\x00Sort"s) + Frame23("TSOA", "\x00"
                                                        "Album"s) +
             Frame23("TSOT", "\x01\xFF\xFE\x16\x04\x00\x00"s),
         [](auto& t) {
             EXPECT_EQ(t.TSOP, OptText("Sort"));
             EXPECT_EQ(t.TSOA, OptText("Album"));
             EXPECT_EQ(t.TSOT, OptText("\xD0\x96"));
             // A frame that was read into a field must not be kept whole as well, or its content
             // would stand in the record twice.
             EXPECT_TRUE(t.frames.empty());
         }},
        {"8-bit text in the tag code page", 3, Frame23("TPE1", "\x00\xCA\xE8\xED\xEE"s),
         [](auto& t) { EXPECT_EQ(t.TPE1, OptText("Êèíî")); }},
    };
    for (const auto& c : cases) {
        // The lambdas do not name their case, so the trace is what tells which row a failed
        // expectation belongs to.
        SCOPED_TRACE(c.what);
        c.check(Parse(c.version, c.area));
    }
}

// Before 2.4 a date is spread over several frames: TYER holds the year, TDAT day and month, TIME
// hours and minutes. TDAT 2412 is 24 December and 0103 is 1 March, so the two halves change places
// on the way into the year-first text.
TEST(ParseFrames, Dates)
{
    // A date keeps the text it was read as beside its numbers; date frames
    // that cannot join the year stay whole among the kept frames.
    struct Case {
        const char* what;
        int version;
        std::string area;
        // The expected TDRC. A TDRC frame inside a 2.3 tag supplies it only when there is no TYER,
        // and then stays in the kept list too. Beside a TYER it is dropped if it says the same,
        // and kept if it differs: TDRC 1975 with TYER 1976 gives 1976 and leaves the TDRC frame.
        tags::Id3Timestamp drc;
        tags::Id3Timestamp dor;
        // Identifiers are joined by single spaces in the order of the kept list. Rows may leave
        // this out when nothing is kept.
        std::string kept = {}; // identifiers of the frames kept whole
    };
    // A default timestamp, with its text empty, stands for no date at all. That differs from
    // Stamp(0) with the text "Unknown", where a year frame was present but held no number.
    const tags::Id3Timestamp none;
    // Works on a copy and returns it. The text is compared along with the numbers because the
    // numbers alone cannot tell midnight from a missing time: both are Stamp(1999, 3, 1), and only
    // "T00:00" in the text shows that TIME was there.
    auto text = [](tags::Id3Timestamp t, std::string s) {
        t.text = std::move(s);
        return t;
    };
    // The parts join as a chain, in whatever order they are stored: TDAT needs a TYER and TIME
    // needs a TDAT. A part that cannot join leaves the date at the precision reached so far and is
    // kept whole. With TYER 2001 and the three-character TDAT 241, the date is 2001 and the TDAT
    // frame stays.
    const Case cases[] = {
        {"2.3 TYER", 3,
         Frame23("TYER", "\x00"
                         "2001"s),
         text(Stamp(2001), "2001"), none},
        {"2.3 TYER then TDAT", 3,
         Frame23("TYER", "\x00"
                         "2001"s) +
             Frame23("TDAT", "\x00"
                             "2412"s),
         text(Stamp(2001, 12, 24), "2001-12-24"), none},
        {"2.3 TIME, TDAT and TYER in any order", 3,
         Frame23("TIME", "\x00"
                         "2359"s) +
             Frame23("TDAT", "\x00"
                             "0103"s) +
             Frame23("TYER", "\x00"
                             "1999"s),
         text(Stamp(1999, 3, 1, 23, 59), "1999-03-01T23:59"), none},
        {"2.3 TIME of midnight keeps its precision", 3,
         Frame23("TYER", "\x00"
                         "1999"s) +
             Frame23("TDAT", "\x00"
                             "0103"s) +
             Frame23("TIME", "\x00"
                             "0000"s),
         text(Stamp(1999, 3, 1), "1999-03-01T00:00"), none},
        {"TDAT without TYER: kept whole, no date", 3,
         Frame23("TDAT", "\x00"
                         "2412"s),
         none, none, "TDAT"},
        {"TDAT of three characters: kept whole beside the year", 3,
         Frame23("TYER", "\x00"
                         "2001"s) +
             Frame23("TDAT", "\x00"
                             "241"s),
         text(Stamp(2001), "2001"), none, "TDAT"},
        {"TIME without TDAT: kept whole beside the year", 3,
         Frame23("TYER", "\x00"
                         "2001"s) +
             Frame23("TIME", "\x00"
                             "1230"s),
         text(Stamp(2001), "2001"), none, "TIME"},
        {"empty TYER and TDAT: no date, kept whole", 3,
         Frame23("TYER", "\x00"s) + Frame23("TDAT", "\x00\x00"s), none, none, "TYER TDAT"},
        {"TYER that is not a number: as it stands", 3,
         Frame23("TYER", "\x00"
                         "Unknown"s),
         text(Stamp(0), "Unknown"), none},
        {"negative and long years: as they stand", 3,
         Frame23("TYER", "\x00"
                         "-500"s) +
             Frame23("TORY", "\x00"
                             "123456"s),
         text(Stamp(-500), "-500"), text(Stamp(123456), "123456")},
        {"2.3 TORY", 3,
         Frame23("TORY", "\x00"
                         "1970"s),
         none, text(Stamp(1970), "1970")},
        {"2.3 TDRC without TYER gives the date and stays", 3,
         Frame23("TDRC", "\x01\xFF\xFE"
                         "1\0"
                         "9\0"
                         "7\0"
                         "5\0"s),
         text(Stamp(1975), "1975"), none, "TDRC"},
        {"2.3 TDRC beside a TYER of the same year: a copy, not kept", 3,
         Frame23("TDRC", "\x00"
                         "1976"s) +
             Frame23("TYER", "\x00"
                             "1976"s),
         text(Stamp(1976), "1976"), none},
        {"2.3 TDRC beside TYER: TYER gives the date", 3,
         Frame23("TDRC", "\x00"
                         "1975"s) +
             Frame23("TYER", "\x00"
                             "1976"s),
         text(Stamp(1976), "1976"), none, "TDRC"},
        {"2.2 TYE, TDA, TIM, TOR", 2,
         Frame22("TYE", "\x00"
                        "2010"s) +
             Frame22("TDA", "\x00"
                            "0304"s) +
             Frame22("TIM", "\x00"
                            "1205"s) +
             Frame22("TOR", "\x00"
                            "1980"s),
         text(Stamp(2010, 4, 3, 12, 5), "2010-04-03T12:05"), text(Stamp(1980), "1980")},
        {"2.4 TDRC year and month: no day", 4,
         Frame24("TDRC", "\x00"
                         "2001-05"s),
         text(Stamp(2001, 5), "2001-05"), none},
        {"2.4 TDRC of three digits: the year as it stands", 4,
         Frame24("TDRC", "\x00"
                         "200"s),
         text(Stamp(200), "200"), none},
        {"2.4 empty TDRC: no date, kept whole", 4, Frame24("TDRC", "\x00"s), none, none, "TDRC"},
        {"2.4 TDRC in full", 4,
         Frame24("TDRC", "\x00"
                         "2004-02-29T13:45:07"s),
         text(Stamp(2004, 2, 29, 13, 45, 7), "2004-02-29T13:45:07"), none},
        {"2.4 TDRC one second past midnight", 4,
         Frame24("TDRC", "\x00"
                         "2002-01-01T00:00:01"s),
         text(Stamp(2002, 1, 1, 0, 0, 1), "2002-01-01T00:00:01"), none},
        {"2.4 TDRC in UTF-16", 4,
         Frame24("TDRC", "\x01\xFF\xFE"
                         "2\0"
                         "0\0"
                         "0\0"
                         "9\0"s),
         text(Stamp(2009), "2009"), none},
        {"2.4 TDOR", 4,
         Frame24("TDOR", "\x03"
                         "1969-07-20T20:17"s),
         none, text(Stamp(1969, 7, 20, 20, 17), "1969-07-20T20:17")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tag = Parse(c.version, c.area);
        EXPECT_EQ(tag.TDRC, c.drc) << tag.TDRC.text;
        EXPECT_EQ(tag.TDOR, c.dor) << tag.TDOR.text;
        std::string kept;
        // Version 2.2 identifiers contribute three of the four bytes, which leaves the padding NUL
        // out of the list.
        for (const auto& f : tag.frames)
            kept += (kept.empty() ? "" : " ") + std::string(f.id.data(), c.version <= 2 ? 3 : 4);
        EXPECT_EQ(kept, c.kept);
    }
    // Three more 2.4 date frames, each with a year of its own, so that a value landing in the
    // wrong field is noticed.
    auto all = Parse(4, Frame24("TDEN", "\x00"
                                        "2001"s) +
                            Frame24("TDRL", "\x00"
                                            "2002"s) +
                            Frame24("TDTG", "\x00"
                                            "2003"s));
    EXPECT_EQ(all.TDEN.year, 2001);
    EXPECT_EQ(all.TDRL.year, 2002);
    EXPECT_EQ(all.TDTG.year, 2003);
}

// Date frames that cannot join the year are kept whole where they stood
// among the kept frames, so that writing the tag back keeps their order.
TEST(ParseFrames, DateFramesKeptWholeStayInTheirPlace)
{
    struct Case {
        const char* name;
        std::string area;
        std::vector<std::string> kept; // identifier and text, in order
    };
    // Whether a TIME can join is settled only by frames that may come later, so its place has to
    // be remembered: appending the leftovers after the walk would put PRIV x before TIME 0930. In
    // the first row TIT2 becomes a field and therefore does not show up between the two TIME
    // frames.
    const Case cases[] = {
        {"two TIME frames without TDAT",
         Frame23("TIME", "\x00"
                         "1200"s) +
             Frame23("TIT2", "\x00T"s) + Frame23("TIME", "\x00"
                                                          "1300"s),
         {"TIME 1200", "TIME 1300"}},
        {"TDAT without TYER between kept frames",
         Frame23("PRIV", "a"s) + Frame23("TDAT", "\x00"
                                                 "0102"s) +
             Frame23("PRIV", "b"s),
         {"PRIV a", "TDAT 0102", "PRIV b"}},
        {"TIME without TDAT, then TDAT that is no date",
         Frame23("TIME", "\x00"
                         "0930"s) +
             Frame23("PRIV", "x"s) + Frame23("TDAT", "\x00Mon"s),
         {"TIME 0930", "PRIV x", "TDAT Mon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tags::Id3v2Tag tag = Parse(3, c.area);
        std::vector<std::string> kept;
        for (const auto& f : tag.frames) {
            std::string body = Data(f);
            // PRIV bodies are raw bytes with no encoding byte, so only the other frames lose their
            // first byte: 00 followed by "1200" becomes "1200".
            if (Id(f) != "PRIV" && !body.empty())
                body.erase(0, 1); // the encoding byte
            kept.push_back(Id(f) + " " + body);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// After the encoding byte COMM has three language bytes, a description, a terminator and the text.
// TXXX and WXXX have the same layout without the language. Terminators are one byte wide, or two
// in UTF-16.
TEST(ParseFrames, CommentsAndUserTexts)
{
    struct Case {
        const char* what;
        int version;
        std::string area;
        std::function<void(const tags::Id3v2Tag&)> check;
    };
    const Case cases[] = {
        {"COMM with an empty description", 3,
         Frame23("COMM", "\x00"
                         "eng\0Word"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             // Comparing as a C string requires the language to be NUL-terminated in the record,
             // although the frame stores just three letters.
             EXPECT_STREQ(t.comments[0].language.data(), "eng");
             EXPECT_EQ(t.comments[0].description, "");
             EXPECT_EQ(t.comments[0].text, OptText("Word"));
         }},
        {"COMM with one character and no terminator after the description (TagLib)", 3,
         Frame23("COMM", "\x00"
                         "engDescrip\0x"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             EXPECT_EQ(t.comments[0].description, "Descrip"
                                                  "");
             // The text runs to the end of the body and needs no terminator of its own, so even a
             // single last byte counts as text.
             EXPECT_EQ(t.comments[0].text, OptText("x"));
         }},
        {"COMM that ends with the description's terminator: no text", 3,
         Frame23("COMM", "\x00"
                         "engDescrip\0"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             // A missing text is nullopt, which is not the same as a text that is present and
             // empty.
             EXPECT_EQ(t.comments[0].text, std::nullopt);
         }},
        {"COMM in UTF-16 with one character and no terminator", 3,
         Frame23("COMM", "\x01"
                         "eng\xFF\xFE\0\0\xFF\xFEx\0"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             // The description is a BOM followed at once by its two-byte terminator, hence empty;
             // the text then begins with a BOM of its own.
             EXPECT_EQ(t.comments[0].text, OptText("x"));
         }},
        {"COMM in UTF-16, both parts with a BOM", 3,
         Frame23("COMM", "\x01"
                         "deu"
                         "\xFF\xFE"
                         "D\0\0\0"
                         "\xFF\xFE"
                         "\x1F\x04"
                         "x\0"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             EXPECT_STREQ(t.comments[0].language.data(), "deu");
             // The terminator must be sought in whole 16-bit units. The description is FF FE 44 00
             // 00 00: a search byte by byte would find two zeros at offset 3, half of them
             // belonging to the D, while the real terminator is at offset 4. Stopping early would
             // damage the D and shift the text by one byte.
             EXPECT_EQ(t.comments[0].description, "D");
             EXPECT_EQ(t.comments[0].text, OptText("\u041Fx"));
         }},
        {"COMM with no terminator after the description", 3,
         Frame23("COMM", "\x00"
                         "engabc"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             // With no terminator the whole rest of the body counts as the description, and the
             // text is absent.
             EXPECT_EQ(t.comments[0].description, "abc");
             EXPECT_EQ(t.comments[0].text, std::nullopt);
         }},
        {"COMM shorter than its language", 3,
         Frame23("COMM", "\x00"
                         "en"s),
         [](auto& t) {
             ASSERT_EQ(t.comments.size(), 1u);
             // Only the bytes that exist are taken for the language; the rest of it stays zero,
             // and the short frame still yields a comment entry.
             EXPECT_STREQ(t.comments[0].language.data(), "en");
         }},
        {"comments in file order, 2.2 COM", 2,
         Frame22("COM", "\x00"
                        "eng\0First"s) +
             Frame22("COM", "\x00"
                            "engd\0Second"s),
         [](auto& t) {
             // Repeated comments are collected, unlike a repeated TIT2, where the later one
             // replaces the earlier.
             ASSERT_EQ(t.comments.size(), 2u);
             EXPECT_EQ(t.comments[0].text, OptText("First"));
             EXPECT_EQ(t.comments[1].text, OptText("Second"));
         }},
        {"TXXX", 3,
         Frame23("TXXX", "\x00"
                         "Word\0Next"s),
         [](auto& t) {
             ASSERT_EQ(t.userTexts.size(), 1u);
             EXPECT_EQ(t.userTexts[0].description, "Word");
             EXPECT_EQ(t.userTexts[0].value, OptText("Next"));
         }},
        {"TXXX ending after the description", 3,
         Frame23("TXXX", "\x00"
                         "Word\0"s),
         [](auto& t) {
             ASSERT_EQ(t.userTexts.size(), 1u);
             EXPECT_EQ(t.userTexts[0].value, std::nullopt);
         }},
        {"2.4 TXXX keeps every value", 4,
         Frame24("TXXX", "\x03"
                         "d\0a\0b"s),
         [](auto& t) {
             ASSERT_EQ(t.userTexts.size(), 1u);
             // Only the first NUL ends the description. The later ones separate values and stay in
             // the text, so the value is a, NUL, b.
             EXPECT_EQ(t.userTexts[0].value, OptText("a\0b"s));
         }},
        {"WXXX with an empty description", 3, Frame23("WXXX", "\x00\x00http://a.b/"s),
         [](auto& t) {
             ASSERT_EQ(t.userLinks.size(), 1u);
             EXPECT_EQ(t.userLinks[0].description, "");
             EXPECT_EQ(t.userLinks[0].value, OptText("http://a.b/"));
         }},
        {"WXXX with a UTF-16 description: the URL stays ISO-8859-1", 3,
         Frame23("WXXX", "\x01\xFF\xFE"
                         "H\0\0\0"
                         "http://\xE9"s),
         [](auto& t) {
             ASSERT_EQ(t.userLinks.size(), 1u);
             EXPECT_EQ(t.userLinks[0].description, "H");
             // The encoding byte 1 applies to the description alone. The URL is read one byte per
             // character, and E9 becomes é.
             EXPECT_EQ(t.userLinks[0].value, OptText("http://é"));
         }},
        {"2.2 TXX and WXX", 2,
         Frame22("TXX", "\x00"
                        "k\0v"s) +
             Frame22("WXX", "\x00"
                            "\0http://w"s),
         [](auto& t) {
             ASSERT_EQ(t.userTexts.size(), 1u);
             ASSERT_EQ(t.userLinks.size(), 1u);
             EXPECT_EQ(t.userTexts[0].value, OptText("v"));
             EXPECT_EQ(t.userLinks[0].value, OptText("http://w"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Parse(c.version, c.area));
    }
}

TEST(ParseFrames, FramesKeptWholeAndFramesPassedOver)
{
    // The body contains zero bytes and an FF 00 pair. It has to come back byte for byte, as
    // nothing here marks the frame as unsynchronised and so the zero after FF must not be dropped.
    const std::string apicBody = "\x00image/png\x00\x03\x00\x89PNG\xFF\x00"s;
    struct Case {
        const char* what;
        int version;
        std::string area;
        std::vector<std::pair<std::string, std::string>> kept; // id (4 bytes), body
        // Runs in step with kept and needs one entry for each kept frame, because the loop below
        // uses the same index for both.
        std::vector<std::uint16_t> flags;
    };
    // What counts for keeping is the form of the identifier, not whether it is known: XYZW is
    // kept, while xyzw and AB!D are not. The TIT2 behind those two becomes a field, so that row's
    // kept list is empty. Zero bytes are no identifier either, which is why padding creates no
    // frames.
    const Case cases[] = {
        {"2.3 APIC with its flags and body",
         3,
         Frame23("APIC", apicBody, 0x4000),
         {{"APIC", apicBody}},
         {0x4000}},
        {"a well-formed unknown identifier is kept",
         3,
         Frame23("XYZW", "data"s),
         {{"XYZW", "data"}},
         {0}},
        {"2.4 TCMP, CHAP and CTOC are kept",
         4,
         Frame24("TCMP", "\x00"
                         "1"s) +
             Frame24("CHAP", "ch1\0abc"s) + Frame24("CTOC", "t"s),
         {{"TCMP", "\x00"
                   "1"s},
          {"CHAP", "ch1\0abc"s},
          {"CTOC", "t"}},
         {0, 0, 0}},
        {"garbage identifiers are passed over",
         3,
         Frame23("xyzw", "data"s) + Frame23("AB!D", "x"s) + Frame23("TIT2", "\x00T"s),
         {},
         {}},
        {"2.2 PIC: three-character id, no flags",
         2,
         Frame22("PIC", "\x00PNG\x00rest"s),
         {{"PIC\0"s, "\x00PNG\x00rest"s}},
         {0}},
        {"2.2 unknown well-formed id",
         2,
         Frame22("TCP", "\x00"
                        "1"s),
         {{"TCP\0"s, "\x00"
                     "1"s}},
         {0}},
        {"1000 zero bytes create nothing", 3, std::string(1000, '\0'), {}, {}},
        {"padding after a frame",
         4,
         Frame24("MCDI", "toc"s) + std::string(300, '\0'),
         {{"MCDI", "toc"}},
         {0}},
    };
    for (const auto& c : cases) {
        auto tag = Parse(c.version, c.area);
        // Has to be an ASSERT, since the loop indexes tag.frames up to the expected count.
        ASSERT_EQ(tag.frames.size(), c.kept.size()) << c.what;
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(Id(tag.frames[i]), c.kept[i].first) << c.what;
            EXPECT_EQ(Data(tag.frames[i]), c.kept[i].second) << c.what;
            EXPECT_EQ(tag.frames[i].size, c.kept[i].second.size()) << c.what;
            EXPECT_EQ(tag.frames[i].flags, c.flags[i]) << c.what;
        }
        // None of these frames may also turn up as a comment or a user text.
        EXPECT_TRUE(tag.comments.empty() && tag.userTexts.empty()) << c.what;
    }
}

// A 2.4 frame size is sync-safe, seven bits to a byte, but some tags hold other codings. The TPE1
// frame shows that the right size was chosen: the walk finds it only if TIT2 ended exactly where
// its body does.
TEST(ParseFrames, FrameSizesOfVersion24)
{
    // One encoding byte and 254 letters, so a body of 255 bytes gives a title of 254.
    const std::string body255 = "\x00"s + std::string(254, 'a');
    const std::string next = Frame24("TPE1", "\x00"
                                             "Next"s);
    struct Case {
        const char* what;
        std::string area;
        std::size_t titleLength;
        OptText artist;
    };
    // Sync-safe, 01 7F is 128 + 127 = 255. For 01 FF the parts are ORed with the top bit left in:
    // 1 << 7 is 0x80, which FF already contains, so the result is again 255, where adding would
    // give 383. In the last row no frame follows to confirm the plain size 256, but it ends
    // exactly at the end of the area, while 128 would end among the letters.
    const Case cases[] = {
        {"sync-safe 00 00 01 7F is 255", Header24("TIT2", "\x00\x00\x01\x7F"s) + body255 + next,
         254, "Next"},
        {"00 00 00 FF, combined whole, is 255",
         Header24("TIT2", "\x00\x00\x00\xFF"s) + body255 + next, 254, "Next"},
        {"00 00 01 FF, combined whole, is 255",
         Header24("TIT2", "\x00\x00\x01\xFF"s) + body255 + next, 254, "Next"},
        // A plain 32-bit size of 256 (00 00 01 00) read sync-safe is 128,
        // which lands inside the text; the plain size reaches TPE1.
        {"a size written without sync-safe coding",
         Header24("TIT2", "\x00\x00\x01\x00"s) + "\x00"s + std::string(255, 'b') + next, 255,
         "Next"},
        {"without sync-safe coding, last frame of the area",
         Frame24("TPE1", "\x00"
                         "Next"s) +
             Header24("TIT2", "\x00\x00\x01\x00"s) + "\x00"s + std::string(255, 'b'),
         255, "Next"},
    };
    for (const auto& c : cases) {
        auto tag = Parse(4, c.area);
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(tag.TIT2) << c.what;
        EXPECT_EQ(tag.TIT2->size(), c.titleLength) << c.what;
        EXPECT_EQ(tag.TPE1, c.artist) << c.what;
    }
}

// The format flags used here are 0x0001 data length indicator, 0x0002 unsynchronised, 0x0004
// encrypted, 0x0008 compressed and 0x0040 grouping. Each extra field they announce sits before the
// encoding byte and must be skipped, or its first byte would be taken for the encoding.
TEST(ParseFrames, FrameFlagsOfVersion24)
{
    struct Case {
        const char* what;
        std::string area;
        tags::TagUnsynchronised unsync;
        OptText title;
        std::size_t kept;
    };
    const auto No = tags::TagUnsynchronised::No;
    const auto Yes = tags::TagUnsynchronised::Yes;
    // With both 0x0001 and 0x0002 set, the indicator 00 00 00 03 gives the length after undoing:
    // the four stored bytes 00 FF 00 E9 become the three bytes 00 FF E9. Text that is compressed
    // or encrypted cannot be read, so the field stays unset and the frame is kept.
    const Case cases[] = {
        {"unsynchronised frame", Frame24("TIT2", "\x00\xFF\x00\xE9"s, 0x0002), No, "\u00FF\u00E9",
         0},
        {"data length indicator skipped",
         Frame24("TIT2",
                 "\x00\x00\x00\x05"
                 "\x00Hello"s,
                 0x0001),
         No, "Hello", 0},
        {"unsynchronised with data length indicator",
         Frame24("TIT2",
                 "\x00\x00\x00\x03"
                 "\x00\xFF\x00\xE9"s,
                 0x0003),
         No, "\u00FF\u00E9", 0},
        {"grouping identity byte skipped", Frame24("TIT2", "\x07\x00Grouped"s, 0x0040), No,
         "Grouped", 0},
        {"compressed text kept whole", Frame24("TIT2", "\x00\x00\x00\x09x\x9C..."s, 0x0009), No,
         std::nullopt, 1},
        {"encrypted text kept whole", Frame24("TIT2", "\x80secret"s, 0x0004), No, std::nullopt, 1},
        {"tag-level flag: every frame unsynchronised", Frame24("TIT2", "\x00\xFF\x00\xE9"s), Yes,
         "\u00FF\u00E9", 0},
        {"status flags are not format flags", Frame24("TIT2", "\x00Plain"s, 0x6000), No, "Plain",
         0},
    };
    for (const auto& c : cases) {
        auto tag = Parse(4, c.area, CodePage::Windows1252, c.unsync);
        EXPECT_EQ(tag.TIT2, c.title) << c.what;
        EXPECT_EQ(tag.frames.size(), c.kept) << c.what;
    }

    // A kept frame under the tag-level flag holds its real bytes; one that
    // carries the flag itself stays as stored, flag and all.
    auto a = Parse(4, Frame24("APIC", "\xFF\x00\xE0"s), CodePage::Windows1252, Yes);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(Data(a.frames[0]), "\xFF\xE0"s);
    // The bytes and the flag must agree. If the zero were removed here while 0x0002 stayed set,
    // the next reader would undo the frame a second time and could drop a zero that is real data.
    auto b = Parse(4, Frame24("APIC", "\xFF\x00\xE0"s, 0x0002), CodePage::Windows1252, Yes);
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(Data(b.frames[0]), "\xFF\x00\xE0"s);
    EXPECT_EQ(b.frames[0].flags, 0x0002);
}

// The same bits mean other things than in 2.4, so flags must be read by version: 0x0040 is
// encryption here and grouping there. Compression is 0x0080 and grouping 0x0020.
TEST(ParseFrames, FrameFlagsOfVersion23)
{
    auto compressed = Parse(3, Frame23("TIT2", "\x00\x00\x00\x10x\x9C"s, 0x0080));
    EXPECT_EQ(compressed.TIT2, std::nullopt);
    ASSERT_EQ(compressed.frames.size(), 1u);
    // The flag has to survive with the body, since it is the only sign that the kept bytes are
    // compressed.
    EXPECT_EQ(compressed.frames[0].flags, 0x0080);
    auto encrypted = Parse(3, Frame23("TPE1", "\x01xx"s, 0x0040));
    EXPECT_EQ(encrypted.TPE1, std::nullopt);
    EXPECT_EQ(encrypted.frames.size(), 1u);
    // The grouping byte 05 comes before the encoding byte 00; without skipping it the text would
    // be decoded from the wrong place.
    auto grouped = Parse(3, Frame23("TPE1", "\x05\x00Group"s, 0x0020));
    EXPECT_EQ(grouped.TPE1, OptText("Group"));
}

// Frames before the bad one must still be read, and the bad one must leave no field behind, not
// even a partial one.
TEST(ParseFrames, BadSizesNeverReadOutsideTheArea)
{
    struct Case {
        const char* what;
        int version;
        std::string area;
        OptText title;
    };
    // A size has to be compared with the bytes that remain and not added to the offset first: in
    // 32 bits, offset 10 plus FF FF FF FF wraps to 9 and would look as if it fitted. In the second
    // row the TIT2 behind the huge size is not found, as no position for a next frame can be
    // derived from it.
    const Case cases[] = {
        {"a body past the end is not read", 3,
         Frame23("TIT2", "\x00Ok"s) + "TPE1" + Be32(1000) + "\x00\x00\x00Cut"s, "Ok"},
        {"a huge size ends the walk", 3,
         "TPE1\xFF\xFF\xFF\xFF\x00\x00"s + Frame23("TIT2", "\x00T"s), std::nullopt},
        {"a header cut off", 3, Frame23("TIT2", "\x00Ok"s) + "TPE1\x00\x00"s, "Ok"},
        {"2.2 header cut off", 2, Frame22("TT2", "\x00Ok"s) + "TP"s, "Ok"},
        {"2.4 size beyond 32 bits of offset", 4,
         Frame24("TIT2", "\x00Ok"s) + Header24("TPE1", "\x7F\x7F\x7F\x7F"s), "Ok"},
        {"empty area", 3, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto tag = Parse(c.version, c.area);
        EXPECT_EQ(tag.TIT2, c.title) << c.what;
        EXPECT_EQ(tag.TPE1, std::nullopt) << c.what;
    }
}

TEST(FrameIds, EachVersionDeclaresItsOwn)
{
    struct Case {
        int version;
        std::size_t count;
        std::size_t idLength;
    };
    // Version 0 gets the 2.2 list with its three-letter names, in line with the parser choice for
    // versions up to 2.
    for (const Case& c : {Case{2, 63, 3}, Case{3, 74, 4}, Case{4, 83, 4}, Case{0, 63, 3}}) {
        auto ids = tags::FrameIds(c.version);
        EXPECT_EQ(ids.size(), c.count) << c.version;
        // A name listed twice would make the set smaller than the list.
        std::set<std::string_view> unique(ids.begin(), ids.end());
        EXPECT_EQ(unique.size(), c.count) << c.version;
        for (auto id : ids) {
            EXPECT_EQ(id.size(), c.idLength) << id;
            EXPECT_TRUE(tags::IsWellFormedFrameId(id)) << id;
        }
    }
    // Versions above 4 get an empty list; there is no fallback to the 2.4 names.
    EXPECT_TRUE(tags::FrameIds(5).empty());
    struct Known {
        const char* id;
        int version;
        bool known;
    };
    // Known means declared by that version, which is narrower than what the parsers accept. TDRC
    // is not known in 2.3, yet the 2.3 parser can take a date from it, and TCMP is not known in
    // 2.4, yet its frame is kept.
    const Known known[] = {
        {"TDRC", 4, true}, {"TDRC", 3, false}, {"TYER", 3, true},  {"TYER", 4, false},
        {"EQU2", 4, true}, {"EQUA", 3, true},  {"TT2", 2, true},   {"TIT2", 2, false},
        {"TMOO", 4, true}, {"TMOO", 3, false}, {"TCMP", 4, false}, {"RVAD", 3, true},
        {"TSIZ", 3, true}, {"TSIZ", 4, false}, {"ASPI", 4, true},  {"CRM", 2, true},
    };
    for (const auto& k : known)
        EXPECT_EQ(tags::IsKnownFrameId(k.id, k.version), k.known) << k.id << ' ' << k.version;
    EXPECT_FALSE(tags::IsWellFormedFrameId("TI"));
    EXPECT_FALSE(tags::IsWellFormedFrameId("tit2"));
    EXPECT_FALSE(tags::IsWellFormedFrameId("TIT2X"));
    // Four zero bytes are what padding looks like at the place of an identifier. The s suffix
    // matters: without it the argument would be an empty string and would fail for its length
    // instead.
    EXPECT_FALSE(tags::IsWellFormedFrameId("\0\0\0\0"s));
}

TEST(NewFrameRecord, CopiesIdFlagsAndBody)
{
    auto rec = tags::NewFrameRecord("PRIV", 0x1234, AsBytes("own\0data"s));
    EXPECT_EQ(Id(rec), "PRIV");
    EXPECT_EQ(rec.flags, 0x1234);
    // Three letters, the NUL and four letters make 8, so the size counts the whole body and does
    // not stop at the zero byte.
    EXPECT_EQ(rec.size, 8u);
    EXPECT_EQ(Data(rec), "own\0data"s);
    auto v22 = tags::NewFrameRecord("PIC", 0, {});
    // A three-letter identifier is filled up with a NUL to four bytes, and an empty body is
    // allowed and gives size 0.
    EXPECT_EQ(Id(v22), "PIC\0"s);
    EXPECT_EQ(v22.size, 0u);
}

} // namespace
