// Change Tags over small real files: which tags a file ends with for each
// combination of tags present and "Add" options, the field rules, the genre
// choice, versions, dry runs, failures, and the folder walk with its status
// line and summary.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tags/probe.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/read_only.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pages::ChangeField;
using pages::ChangeResult;
using pages::ChangeTagsOptions;
using pages::GenreAction;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::ReadFile;
using testing_support::SilentMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

// Both the options and the read-back take this one constant, so a test decodes ID3v1 texts with
// the code page they were written in. With two different pages, a mismatch could come from the
// test instead of the code it checks.
constexpr auto kPage = text::CodePage::Windows1252;

// ---- Fixtures --------------------------------------------------------------

// Frame bodies with encoding byte 0 (Latin-1).
std::string Text(std::string_view s)
{
    // The zero byte is built by count because a "\0" literal passed as a C string would end at
    // once and add nothing. Every text frame in these fixtures needs the byte, as a reader takes
    // the first byte of the body as the encoding, not as text.
    return std::string(1, '\0') + std::string(s);
}
// The language has a fixed width of three bytes in the frame and no terminator, so `lang` must be
// exactly three characters. A shorter one would make the reader take the first letters of the
// description as language. The lyrics frames ULT and USLT share this layout, which is why the
// version test builds them here too.
std::string Comm(std::string_view lang, std::string_view desc, std::string_view text)
{
    return std::string(1, '\0') + std::string(lang) + std::string(desc) + '\0' + std::string(text);
}
// Unlike a comment, a link has no language. With an empty description the body starts with two
// zero bytes, the encoding and the terminator, and the URL follows; the tests for links without a
// description depend on that form.
std::string Wxxx(std::string_view desc, std::string_view url)
{
    return std::string(1, '\0') + std::string(desc) + '\0' + std::string(url);
}

// A tag of `version` holding `frames`, with room to spare after them, as
// taggers leave it.
std::string TagWithRoom(int version, const std::string& frames, std::size_t padding = 512)
{
    // The padding lies inside the tag and counts in its size. It gives a changed tag room to grow
    // without moving the audio, and the tests that expect Written instead of Rewritten for a file
    // with an ID3v2 tag start from a tag padded like this.
    return testing_support::Id3v2Tag(version, frames + std::string(padding, '\0'));
}

// Title "Song", artist "Old Artist", album "Old Album", year 2001, track 3,
// genre (13), comment "Nice" described "Comment".
std::string OldId3v23()
{
    // Year and genre differ on purpose from those of OldId3v1: 2001 and 13 here, 1999 and 17
    // there. A test can thus tell from a value alone which of the two tags it was read or built
    // from. Title and artist are the same in both.
    return TagWithRoom(3, Frame23("TIT2", Text("Song")) + Frame23("TPE1", Text("Old Artist")) +
                              Frame23("TALB", Text("Old Album")) + Frame23("TYER", Text("2001")) +
                              Frame23("TRCK", Text("3")) + Frame23("TCON", Text("(13)")) +
                              Frame23("COMM", Comm("eng", "Comment", "Nice")));
}

// Title "Song", artist "Old Artist", album "Old Album", year 1999, comment
// "Nice", track 3, genre 17.
std::string OldId3v1()
{
    // The last two arguments are the genre and then the track, so 17 is the genre and 3 the track.
    // Both are plain integers, and swapping them would still compile.
    return testing_support::Id3v1Block("Song", "Old Artist", "Old Album", "1999", "Nice", 17, 3);
}

// The tags a fixture file starts with. FileWith turns the value into bytes, and the test tables
// use it as their starting state.
enum class Has { None, Id3v1, Id3v2, Both };

std::string FileWith(Has has)
{
    const bool v1 = has == Has::Id3v1 || has == Has::Both;
    const bool v2 = has == Has::Id3v2 || has == Has::Both;
    // The order is fixed by the formats: an ID3v2 tag leads the file and an ID3v1 tag is its last
    // 128 bytes. The six silent frames between them give the prober real MPEG audio and are what
    // AudioOf must return unchanged afterwards.
    return (v2 ? OldId3v23() : std::string()) + SilentMp3(6) + (v1 ? OldId3v1() : std::string());
}

// What a file holds when read afresh from disk. The two tags start out blank, so a blank field
// alone doesn't tell a missing tag from an empty one; ask hasId3v1 or hasId3v2 before trusting the
// fields.
struct Read {
    int flags = 0;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
    // The flags are a bit mask, so the result of the AND is a bit value that the bool return type
    // turns into true or false.
    bool hasId3v1() const { return flags & tags::kProbeId3v1; }
    bool hasId3v2() const { return flags & tags::kProbeId3v2; }
};

// Reads the tags from the file itself instead of from the record ChangeTrackTags returns. The
// tests compare the two separately, since a record could be right while the bytes on disk are not.
Read Probe(const std::string& path)
{
    Read r;
    tags::MpegHeader header;
    // The prober fills the header and both tags through references and returns which tags it
    // found. The header is needed for the call but dropped afterwards.
    r.flags = tags::ProbeTrack(path, header, r.id3v1, r.id3v2, kPage);
    return r;
}

// Starting point for the tests: nothing is asked for beyond the code page. Passed as they are,
// these options leave a file with both tags Untouched, so whatever a test sees change comes from
// what it set itself.
ChangeTagsOptions Options()
{
    ChangeTagsOptions o;
    o.tagCodePage = kPage;
    return o;
}

// Sets the flag along with the text, because a text without `change` has no effect. The `clear`
// flag stays as it was; tests that need a certain mix of both flags assign the whole field as
// {change, clear, text} instead.
void Change(ChangeTagsOptions& o, ChangeField f, std::string text)
{
    o.Field(f).change = true;
    o.Field(f).text = std::move(text);
}

// The audio frames of a file: what lies between its ID3v2 tag and its
// ID3v1 tag.
std::string AudioOf(const std::string& bytes)
{
    std::size_t start = 0;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        // The tag size is stored in four bytes of seven bits each, highest first, and leaves out
        // the ten header bytes. Size bytes 0, 0, 4, 0 give 4 << 7 = 512, so the audio starts at
        // 522. The mask also removes the sign bits that widening a negative char would bring in.
        start = 10 + ((static_cast<std::size_t>(bytes[6]) & 0x7F) << 21 |
                      (static_cast<std::size_t>(bytes[7]) & 0x7F) << 14 |
                      (static_cast<std::size_t>(bytes[8]) & 0x7F) << 7 |
                      (static_cast<std::size_t>(bytes[9]) & 0x7F));
    }
    std::size_t end = bytes.size();
    // The length check has to come first: in a file shorter than 128 bytes `end - 128` would wrap
    // around to a huge offset and compare would throw.
    if (end >= 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    // A size field that claims more than the file holds puts `start` past `end`. The result is
    // then an empty string, where the subtraction would otherwise wrap and substr could throw.
    return start <= end ? bytes.substr(start, end - start) : std::string();
}

// ---- Which tags a file ends with -------------------------------------------

struct ExpectId3v1 {
    std::optional<std::string> title; // nullopt: no title
    int genre = tags::kNoGenre;
    int track = 0;
};
struct ExpectId3v2 {
    int version = 0;
    std::optional<std::string> title;
};

// Each case asks for one edit, a new artist, and varies the tags present and the Add options. The
// artist must then be new in every tag the file ends with, while title, genre, track and version
// tell whether a tag was kept, built from the other one or made from nothing.
TEST(ChangeTrackTags, TagsWrittenForEachCombinationOfTagsAndAddOptions)
{
    struct Case {
        const char* name;
        Has has;
        bool addId3v1, addId3v2;
        ChangeResult result;
        // An outer nullopt means the tag itself is absent, while a nullopt title inside a present
        // value means a tag without a title. The checks below ask for the first before they look
        // at the second.
        std::optional<ExpectId3v1> id3v1; // nullopt: the file has no ID3v1 tag after
        std::optional<ExpectId3v2> id3v2;
    };
    // What tags already in the file must keep after the artist edit. Version 3 in the second shows
    // that an existing tag stays 2.3, although a newly made one would be 2.4.
    const ExpectId3v1 oldV1{"Song", 17, 3};
    const ExpectId3v2 oldV2{3, "Song"};
    const Case cases[] = {
        {"neither tag, no Add", Has::None, false, false, ChangeResult::Untouched, {}, {}},
        // A tag made from nothing holds the artist alone: no title, no genre,
        // no track number.
        {"neither tag, Add ID3v1",
         Has::None,
         true,
         false,
         ChangeResult::Written,
         ExpectId3v1{std::nullopt, 255, 0},
         {}},
        {"neither tag, Add ID3v2",
         Has::None,
         false,
         true,
         ChangeResult::Rewritten,
         {},
         ExpectId3v2{4, std::nullopt}},
        {"neither tag, Add both", Has::None, true, true, ChangeResult::Rewritten,
         ExpectId3v1{std::nullopt, 255, 0}, ExpectId3v2{4, std::nullopt}},
        {"ID3v1 only, no Add", Has::Id3v1, false, false, ChangeResult::Written, oldV1, {}},
        {"ID3v1 only, Add ID3v1", Has::Id3v1, true, false, ChangeResult::Written, oldV1, {}},
        // Built from the ID3v1 tag, so version 2.4.
        {"ID3v1 only, Add ID3v2", Has::Id3v1, false, true, ChangeResult::Rewritten, oldV1,
         ExpectId3v2{4, "Song"}},
        {"ID3v2 only, no Add", Has::Id3v2, false, false, ChangeResult::Written, {}, oldV2},
        {"ID3v2 only, Add ID3v2", Has::Id3v2, false, true, ChangeResult::Written, {}, oldV2},
        // Built from the ID3v2 tag: its genre (13) and track come along.
        {"ID3v2 only, Add ID3v1", Has::Id3v2, true, false, ChangeResult::Written,
         ExpectId3v1{"Song", 13, 3}, oldV2},
        {"both, no Add", Has::Both, false, false, ChangeResult::Written, oldV1, oldV2},
        {"both, Add both", Has::Both, true, true, ChangeResult::Written, oldV1, oldV2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a file left by one case can't affect the next. It
        // goes away at the end of the loop body, which means nothing read from it may be fetched
        // later.
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        const std::string before = FileWith(c.has);
        WriteFile(path, before);

        auto o = Options();
        o.addId3v1 = c.addId3v1;
        o.addId3v2 = c.addId3v2;
        Change(o, ChangeField::Artist, "New Artist");
        const auto change = pages::ChangeTrackTags(path, o);
        EXPECT_EQ(change.result, c.result) << change.reason;
        // The record must say the same about which tags exist as the file does. For the case with
        // no tag and no Add, that means it carries neither.
        EXPECT_EQ(change.id3v1.has_value(), c.id3v1.has_value());
        EXPECT_EQ(change.id3v2.has_value(), c.id3v2.has_value());

        const std::string after = ReadFile(path);
        // Compared byte for byte. In the Rewritten cases a new ID3v2 tag moves the audio to
        // another offset, so this also shows that the frames were copied whole.
        EXPECT_EQ(AudioOf(after), SilentMp3(6)) << "the audio frames changed";
        const Read r = Probe(path);
        // These two stop the case on failure, because the field checks below would otherwise
        // report the blank defaults of a tag that was never read.
        ASSERT_EQ(r.hasId3v1(), c.id3v1.has_value());
        ASSERT_EQ(r.hasId3v2(), c.id3v2.has_value());
        if (c.id3v1) {
            EXPECT_EQ(r.id3v1.artist, "New Artist");
            EXPECT_EQ(r.id3v1.title, c.id3v1->title);
            EXPECT_EQ(r.id3v1.genre, c.id3v1->genre);
            EXPECT_EQ(r.id3v1.track, c.id3v1->track);
        }
        if (c.id3v2) {
            EXPECT_EQ(r.id3v2.version, c.id3v2->version);
            EXPECT_EQ(r.id3v2.TPE1, "New Artist");
            EXPECT_EQ(r.id3v2.TIT2, c.id3v2->title);
        }
        // An Untouched result promises more than equal tags: the whole file has to be the same
        // bytes as before.
        if (c.result == ChangeResult::Untouched) {
            EXPECT_EQ(after, before);
        }
    }
}

// No field edit is asked for here; adding the tag is enough to have the file written. The genre
// arrives as the reference "(17)", unlike a genre picked through the options, which is stored as
// its plain name. The comment gets an empty description, since ID3v1 has none to hand over.
TEST(ChangeTrackTags, Id3v2BuiltFromId3v1CarriesItsFields)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, FileWith(Has::Id3v1));
    auto o = Options();
    o.addId3v2 = true;
    ASSERT_EQ(pages::ChangeTrackTags(path, o).result, ChangeResult::Rewritten);
    const Read r = Probe(path);
    ASSERT_TRUE(r.hasId3v2());
    EXPECT_EQ(r.id3v2.version, 4);
    EXPECT_EQ(r.id3v2.TIT2, "Song");
    EXPECT_EQ(r.id3v2.TPE1, "Old Artist");
    EXPECT_EQ(r.id3v2.TALB, "Old Album");
    EXPECT_EQ(r.id3v2.TRCK, "3");
    EXPECT_EQ(r.id3v2.TCON, "(17)");
    EXPECT_EQ(r.id3v2.TDRC.year, 1999);
    ASSERT_EQ(r.id3v2.comments.size(), 1u);
    EXPECT_EQ(r.id3v2.comments[0].description, "");
    EXPECT_EQ(r.id3v2.comments[0].text, "Nice");
}

// Covers the ways an ID3v2 content type can name a genre: a number in brackets, a bare number, a
// name in any case, or a number followed by text. "(8)Jazz" gives 8. A name outside the numbered
// list, such as "Schlager", and an empty text both give 255, no genre.
TEST(ChangeTrackTags, Id3v1BuiltFromId3v2TakesTheGenreByNumberOrName)
{
    struct Case {
        std::string contentType;
        int genre;
    };
    const Case cases[] = {
        {"(17)", 17},   {"17", 17},     {"Rock", 17},      {"rock", 17},
        {"Hip-Hop", 7}, {"(8)Jazz", 8}, {"Schlager", 255}, {"", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, TagWithRoom(4, Frame24("TIT2", Text("Song")) +
                                           Frame24("TCON", Text(c.contentType))) +
                            SilentMp3(6));
        auto o = Options();
        o.addId3v1 = true;
        // Written, not Rewritten: the ID3v1 tag goes at the very end, so nothing before it has to
        // move. The test fails if adding one starts to go through a full rewrite.
        ASSERT_EQ(pages::ChangeTrackTags(path, o).result, ChangeResult::Written);
        const Read r = Probe(path);
        ASSERT_TRUE(r.hasId3v1());
        EXPECT_EQ(r.id3v1.title, "Song");
        EXPECT_EQ(r.id3v1.genre, c.genre);
    }
}

// Asks for every edit there is except the Add options, to show that edits alone never create a
// tag. The checks cover the content, the modification time and the folder, because a rewrite with
// identical bytes would pass a check of the content alone.
TEST(ChangeTrackTags, FileWithNeitherTagAndNoAddIsNeverTouched)
{
    TempDir dir;
    const std::string path = dir.file("plain.mp3");
    const std::string before = SilentMp3(6);
    WriteFile(path, before);
    // An old time, so that any write would show.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(path, old);

    auto o = Options();
    // Every field is set to change, and those with an even index are set to clear as well, so both
    // forms are present. The text "1999" is used throughout because the year row takes digits only
    // and the other fields accept any text.
    for (std::size_t i = 0; i < pages::kChangeFieldCount; ++i) {
        o.fields[i].change = true;
        o.fields[i].clear = i % 2 == 0;
        o.fields[i].text = "1999";
    }
    o.setVersion = 3;
    // Two genre actions times two modes gives four runs on the same file. They can share it
    // because none of them may leave a trace that the next could see.
    for (GenreAction action : {GenreAction::Clear, GenreAction::Set}) {
        o.genre = {action, 17};
        for (auto mode : {pages::ChangeMode::Write, pages::ChangeMode::DryRun}) {
            o.mode = mode;
            const auto change = pages::ChangeTrackTags(path, o);
            EXPECT_EQ(change.result, ChangeResult::Untouched);
            EXPECT_FALSE(change.id3v1 || change.id3v2);
        }
    }
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(fs::last_write_time(path), old);
    // Only the file itself may be in the folder; a temporary copy left behind would make this two.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}).size(), 1u);
}

// ---- The field rules -------------------------------------------------------

TEST(ChangeTrackTags, ChangeSetsEachFieldInTheRightFrames)
{
    // One row per field, with functions that fetch the field back from each tag. An empty `id3v1`
    // function stands for a field that ID3v1 can't hold; std::function tests false then, and the
    // loop checks that the ID3v1 tag stayed as it was.
    struct Case {
        ChangeField field;
        std::string text;
        std::function<std::optional<std::string>(const Read&)> id3v2;
        std::function<std::optional<std::string>(const Read&)> id3v1; // empty: no ID3v1 field
    };
    const Case cases[] = {
        {ChangeField::Artist, "A2", [](const Read& r) { return r.id3v2.TPE1; },
         [](const Read& r) { return r.id3v1.artist; }},
        {ChangeField::Album, "B2", [](const Read& r) { return r.id3v2.TALB; },
         [](const Read& r) { return r.id3v1.album; }},
        {ChangeField::Title, "C2", [](const Read& r) { return r.id3v2.TIT2; },
         [](const Read& r) { return r.id3v1.title; }},
        {ChangeField::Year, "1987",
         [](const Read& r) {
             // The fixture is a 2.3 tag whose year is in TYER, yet the year is read from TDRC: the
             // reader puts the year there whatever the version. Without the test of `present`, a
             // missing year would come out as the text "0".
             return r.id3v2.TDRC.present ? std::optional(std::to_string(r.id3v2.TDRC.year))
                                         : std::nullopt;
         },
         [](const Read& r) { return r.id3v1.year; }},
        {ChangeField::Comment, "D2",
         [](const Read& r) -> std::optional<std::string> {
             // The fixture already has a comment described "Comment", so the edit must land in
             // that one. A new comment beside it would leave the old text here and fail the check.
             for (const auto& c : r.id3v2.comments)
                 if (c.description == "Comment")
                     return c.text;
             return std::nullopt;
         },
         [](const Read& r) { return r.id3v1.comment; }},
        {ChangeField::Composer, "E2", [](const Read& r) { return r.id3v2.TCOM; }, {}},
        {ChangeField::OrigArtist, "F2", [](const Read& r) { return r.id3v2.TOPE; }, {}},
        {ChangeField::Copyright, "G2", [](const Read& r) { return r.id3v2.TCOP; }, {}},
        {ChangeField::Url,
         "http://example.org/",
         [](const Read& r) -> std::optional<std::string> {
             // The fixture has no link, so the edit has to add exactly one, without a description.
             // A second link or a described one yields nullopt and fails the comparison.
             if (r.id3v2.userLinks.size() != 1 || !r.id3v2.userLinks[0].description.empty())
                 return std::nullopt;
             return r.id3v2.userLinks[0].value;
         },
         {}},
        {ChangeField::Encoder, "H2", [](const Read& r) { return r.id3v2.TENC; }, {}},
    };
    for (const Case& c : cases) {
        // The new texts differ from row to row, so they double as the names of the cases in a
        // failure message.
        SCOPED_TRACE(c.text);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, FileWith(Has::Both));
        const Read before = Probe(path);

        auto o = Options();
        Change(o, c.field, c.text);
        ASSERT_EQ(pages::ChangeTrackTags(path, o).result, ChangeResult::Written);
        const Read r = Probe(path);
        EXPECT_EQ(c.id3v2(r), c.text);
        if (c.id3v1)
            EXPECT_EQ(c.id3v1(r), c.text);
        else
            EXPECT_EQ(r.id3v1, before.id3v1) << "a field the ID3v1 tag has no room for";

        // Only that field changed: put it back and the tags are as before.
        Read restored = r;
        // `old` is a copy, so that blanking parts of it below leaves `before` as it was read.
        Read old = before;
        // Size and recording time are blanked in both copies, so neither takes part in the
        // comparison at the end. The size may differ with the length of the new text, and the time
        // is the very thing the Year case changes.
        for (Read* each : {&restored, &old}) {
            each->id3v2.size = 0;
            each->id3v2.TDRC = {};
        }
        restored.id3v1 = old.id3v1;
        // Undoes the one edit in the copy that was read after the change. Whatever still differs
        // from `old` is a frame the edit should not have reached. A new ChangeField needs a case
        // here, or its own edit will be reported as another frame changing.
        switch (c.field) {
        case ChangeField::Artist:
            restored.id3v2.TPE1 = old.id3v2.TPE1;
            break;
        case ChangeField::Album:
            restored.id3v2.TALB = old.id3v2.TALB;
            break;
        case ChangeField::Title:
            restored.id3v2.TIT2 = old.id3v2.TIT2;
            break;
        case ChangeField::Comment:
            restored.id3v2.comments = old.id3v2.comments;
            break;
        case ChangeField::Composer:
            restored.id3v2.TCOM = old.id3v2.TCOM;
            break;
        case ChangeField::OrigArtist:
            restored.id3v2.TOPE = old.id3v2.TOPE;
            break;
        case ChangeField::Copyright:
            restored.id3v2.TCOP = old.id3v2.TCOP;
            break;
        case ChangeField::Url:
            restored.id3v2.userLinks = old.id3v2.userLinks;
            break;
        case ChangeField::Encoder:
            restored.id3v2.TENC = old.id3v2.TENC;
            break;
        // Nothing to put back, since the recording time was blanked in both copies above.
        case ChangeField::Year:
            break;
        }
        EXPECT_TRUE(restored.id3v2 == old.id3v2) << "another frame changed too";
    }
}

// Runs all four combinations of the two flags on the artist, which both kinds of tag can hold, and
// adds an empty text. The last case also shows that a text alone does nothing: "New" is filled in,
// but without a flag the old artist stays.
TEST(ChangeTrackTags, ChangeAndClearOnTheSameRowAndTheEmptyText)
{
    struct Case {
        const char* name;
        bool change, clear;
        std::string text;
        std::optional<std::string> id3v2Artist;  // what the file holds after
        std::optional<std::string> recordArtist; // what the ID3v1 record held
    };
    const Case cases[] = {
        {"Change", true, false, "New", "New", "New"},
        {"Clear", false, true, "New", std::nullopt, std::nullopt},
        // Clear runs after Change: the field ends up cleared.
        {"Change and Clear", true, true, "New", std::nullopt, std::nullopt},
        // An empty text is a present but empty text, unlike Clear. (An ID3v1
        // field cannot tell an empty text from none once written, and the
        // result shows the ID3v1 tag as stored.)
        {"Change to empty", true, false, "", "", std::nullopt},
        {"neither", false, false, "New", "Old Artist", "Old Artist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, FileWith(Has::Both));
        auto o = Options();
        // Assigned as a whole in the order change, clear, text, so that both flags come from the
        // case and neither keeps a default.
        o.Field(ChangeField::Artist) = {c.change, c.clear, c.text};
        const auto change = pages::ChangeTrackTags(path, o);
        // Nothing asked: the tags are already as asked, and nothing is written.
        ASSERT_EQ(change.result,
                  c.change || c.clear ? ChangeResult::Written : ChangeResult::Untouched)
            << change.reason;
        // The record carries the tags even when nothing was written, so this has to hold for the
        // "neither" case as well.
        ASSERT_TRUE(change.id3v1);
        EXPECT_EQ(change.id3v1->artist, c.recordArtist);
        const Read r = Probe(path);
        EXPECT_EQ(r.id3v2.TPE1, c.id3v2Artist);
        // An artist recorded as empty would be expected back as no artist at all, because an ID3v1
        // field of blank bytes reads as unset. Any other value must come back as recorded.
        EXPECT_EQ(r.id3v1.artist, c.recordArtist && !c.recordArtist->empty()
                                      ? c.recordArtist
                                      : std::optional<std::string>());
    }
}

// The two tags disagree about the year, 2001-05-03 against 1999, but agree about the genre, "Rock"
// being number 17. An edit of the year that leaked into the other tag or into the genre would
// therefore show.
std::string FileWithRecordingTime()
{
    return TagWithRoom(4, Frame24("TIT2", Text("Song")) + Frame24("TDRC", Text("2001-05-03")) +
                              Frame24("TCON", Text("Rock"))) +
           SilentMp3(6) + OldId3v1();
}

// Follows the year through three places: the returned record, the ID3v2 recording time and the
// ID3v1 year. Changing it to 1999 must drop the old month and day too; kept, they would turn
// 2001-05-03 into 1999-05-03, a date nobody entered.
TEST(ChangeTrackTags, YearReplacesARecordingTimeAndClearKeepsTheGenre)
{
    struct Case {
        const char* name;
        bool change, clear;
        std::string text;
        // The members run from year to second, then `present`, then the original text. {2001, 5,
        // 3, 0, 0, 0, 1, "2001-05-03"} is the date as read from the fixture, while a year set by
        // an edit has an empty text.
        tags::Id3Timestamp recorded;
        std::optional<std::string> id3v1Year;
    };
    const Case cases[] = {
        {"Change to 1999", true, false, "1999", {1999, 0, 0, 0, 0, 0, 1, ""}, "1999"},
        {"Clear", false, true, "1999", {}, std::nullopt},
        // An empty year edit means no year: a recording time of year 0 would
        // be written as "0000".
        {"Change to empty", true, false, "", {}, std::nullopt},
        {"neither", false, false, "1999", {2001, 5, 3, 0, 0, 0, 1, "2001-05-03"}, "1999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, FileWithRecordingTime());
        auto o = Options();
        o.Field(ChangeField::Year) = {c.change, c.clear, c.text};
        const auto change = pages::ChangeTrackTags(path, o);
        ASSERT_EQ(change.result,
                  c.change || c.clear ? ChangeResult::Written : ChangeResult::Untouched);
        ASSERT_TRUE(change.id3v2);
        // A time that is present must match in every member. For an absent one only the flag is
        // checked, as its other members carry no meaning.
        if (c.recorded.present == 1)
            EXPECT_EQ(change.id3v2->TDRC, c.recorded);
        else
            EXPECT_EQ(change.id3v2->TDRC.present, 0);
        // Read back, a year alone has no month (the reader makes its day 1).
        const Read r = Probe(path);
        // Compares members one by one instead of the whole time, because a time read back can
        // differ from the recorded one in its day and its text. Absent times compare as 0 in all
        // three.
        EXPECT_EQ(r.id3v2.TDRC.present, c.recorded.present);
        EXPECT_EQ(r.id3v2.TDRC.year, c.recorded.year);
        EXPECT_EQ(r.id3v2.TDRC.month, c.recorded.month);
        EXPECT_EQ(r.id3v1.year, c.id3v1Year);
        EXPECT_EQ(r.id3v2.TCON, "Rock");
        EXPECT_EQ(r.id3v1.genre, 17);
    }
}

// The comment Change Tags sets and clears is the one other programs show:
// the one without a description (any language), else the one described
// "Comment" (any case). Comments with other descriptions always stay.
TEST(ChangeTrackTags, TheCommentOtherProgramsShowIsTheOneChanged)
{
    struct Case {
        const char* name;
        std::string frames;
        bool change, clear;
        // The comments after: description and text, in file order.
        std::vector<std::pair<std::string, std::string>> comments;
        // Written unless a case says otherwise. The last case does: clearing when neither kind of
        // comment is there leaves nothing to do, so the file stays Untouched.
        ChangeResult result = ChangeResult::Written;
    };
    // The building blocks for the cases. The one without a description has another language,
    // "deu", so a match that insisted on "eng" would miss it. The order in which a case joins them
    // is the order in the file, and the expected lists follow it.
    const std::string lower = Frame23("COMM", Comm("eng", "comment", "Old"));
    const std::string empty = Frame23("COMM", Comm("deu", "", "Visible"));
    const std::string other = Frame23("COMM", Comm("eng", "iTunNORM", "Keep"));
    const std::string music = Frame23("COMM", Comm("eng", "MusicMatch_Mood", "Keep2"));
    const Case cases[] = {
        {"lower case, Change", lower + other, true, false, {{"comment", "New"}, {"iTunNORM", "Keep"}}},
        {"lower case, Clear", other + lower, false, true, {{"iTunNORM", "Keep"}}},
        {"lower case, both", lower + other, true, true, {{"iTunNORM", "Keep"}}},
        // Without a description it wins over "Comment", whatever its language.
        {"empty wins, Change", lower + empty, true, false, {{"comment", "Old"}, {"", "New"}}},
        {"both kinds, Clear", lower + other + empty + music, false, true,
         {{"iTunNORM", "Keep"}, {"MusicMatch_Mood", "Keep2"}}},
        // None of either kind: a new one without a description is added.
        {"none, Change", other, true, false, {{"iTunNORM", "Keep"}, {"", "New"}}},
        {"none, Clear", other, false, true, {{"iTunNORM", "Keep"}}, ChangeResult::Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        // The file gets no ID3v1 tag, so its comment field can't mask what happens to the ID3v2
        // comments.
        WriteFile(path, TagWithRoom(3, Frame23("TIT2", Text("Song")) + c.frames) + SilentMp3(6));
        auto o = Options();
        o.Field(ChangeField::Comment) = {c.change, c.clear, "New"};
        ASSERT_EQ(pages::ChangeTrackTags(path, o).result, c.result);
        const Read r = Probe(path);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& comment : r.id3v2.comments)
            got.emplace_back(comment.description, comment.text.value_or("<none>"));
        EXPECT_EQ(got, c.comments);
    }
}

// An ID3v1 tag built from the ID3v2 tag takes that same comment.
TEST(ChangeTrackTags, AnAddedId3v1TakesTheCommentOtherProgramsShow)
{
    struct Case {
        const char* name;
        std::string frames;
        std::optional<std::string> comment;
    };
    const Case cases[] = {
        {"empty description", Frame23("COMM", Comm("eng", "iTunNORM", " 0000")) +
                                  Frame23("COMM", Comm("eng", "", "Visible")),
         "Visible"},
        {"described Comment", Frame23("COMM", Comm("eng", "COMMENT", "Named")), "Named"},
        {"only others", Frame23("COMM", Comm("eng", "iTunNORM", " 0000")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, TagWithRoom(3, Frame23("TIT2", Text("Song")) + c.frames) + SilentMp3(6));
        auto o = Options();
        o.addId3v1 = true;
        // Only failure is ruled out here; how the file was written is the subject of other tests.
        // If the change failed, the comment check below would say nothing useful.
        ASSERT_NE(pages::ChangeTrackTags(path, o).result, ChangeResult::Failed);
        EXPECT_EQ(Probe(path).id3v1.comment, c.comment);
    }
}

// Change and Clear reach differently far. From one, shop, two: Change turns both unnamed links
// into the new one, and Clear drops "one" but keeps "two". With both flags Change runs first and
// Clear then removes the first of the two new links, leaving shop and one new link.
TEST(ChangeTrackTags, LinksWithoutDescription)
{
    struct Case {
        const char* name;
        bool change, clear;
        std::vector<std::pair<std::string, std::string>> links;
    };
    const Case cases[] = {
        // Change sets every link without a description.
        {"Change",
         true,
         false,
         {{"", "http://new/"}, {"shop", "http://shop/"}, {"", "http://new/"}}},
        // Clear removes the first such link only.
        {"Clear", false, true, {{"shop", "http://shop/"}, {"", "http://two/"}}},
        {"both", true, true, {{"shop", "http://shop/"}, {"", "http://new/"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, TagWithRoom(3, Frame23("WXXX", Wxxx("", "http://one/")) +
                                           Frame23("WXXX", Wxxx("shop", "http://shop/")) +
                                           Frame23("WXXX", Wxxx("", "http://two/"))) +
                            SilentMp3(6));
        // Makes sure the reader sees all three links before the edit. If it merged or dropped the
        // repeated empty description, the expected lists would be wrong for a reason unrelated to
        // the edit.
        ASSERT_EQ(Probe(path).id3v2.userLinks.size(), 3u) << "fixture";
        auto o = Options();
        o.Field(ChangeField::Url) = {c.change, c.clear, "http://new/"};
        ASSERT_EQ(pages::ChangeTrackTags(path, o).result, ChangeResult::Written);
        std::vector<std::pair<std::string, std::string>> got;
        // The range is a member reached through the temporary Probe returns. Binding the loop's
        // reference to that member extends the lifetime of the whole temporary, so this holds as
        // long as `id3v2` and `userLinks` are data members; an accessor function returning a
        // reference would leave it dangling.
        for (const auto& link : Probe(path).id3v2.userLinks)
            got.emplace_back(link.description, link.value.value_or("<none>"));
        EXPECT_EQ(got, c.links);
    }
}

// Leave keeps each tag's own genre, 17 in one and "(13)" in the other, and doesn't bring them in
// line. Set writes the number to ID3v1 and the name to ID3v2. Number 0 is a real genre, Blues, so
// a test for zero must not stand for "no genre".
TEST(ChangeTrackTags, GenreChoice)
{
    struct Case {
        const char* name;
        pages::GenreChoice genre;
        int id3v1Genre;
        std::optional<std::string> contentType;
    };
    const Case cases[] = {
        {"Leave", {GenreAction::Leave, 0}, 17, "(13)"},
        {"Clear", {GenreAction::Clear, 0}, 255, std::nullopt},
        // The plain name, not "(17)".
        {"Rock", {GenreAction::Set, 17}, 17, "Rock"},
        {"Blues, number 0", {GenreAction::Set, 0}, 0, "Blues"},
        {"the last one", {GenreAction::Set, 147}, 147, "Synthpop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, FileWith(Has::Both));
        auto o = Options();
        o.genre = c.genre;
        // The Year row's flags are the year's alone.
        o.Field(ChangeField::Year) = {false, true, ""};
        // Clearing the year gives every case something to write, including Leave, which alone
        // would end as Untouched. It also shows that the genre doesn't follow the year: the year
        // is gone in all five cases, whatever happened to the genre.
        ASSERT_EQ(pages::ChangeTrackTags(path, o).result, ChangeResult::Written);
        const Read r = Probe(path);
        EXPECT_EQ(r.id3v1.genre, c.id3v1Genre);
        EXPECT_EQ(r.id3v2.TCON, c.contentType);
        EXPECT_FALSE(r.id3v1.year);
    }
}

// ---- Versions --------------------------------------------------------------

TEST(ChangeTrackTags, VersionSetAndUpgraded)
{
    // Version 2.2 uses three-letter frame names and its own frame header, hence Frame22. The
    // padding is added by hand here, 256 bytes.
    const std::string v22 = testing_support::Id3v2Tag(
        2, Frame22("TT2", Text("Song")) + Frame22("TP1", Text("Old")) +
               Frame22("ULT", Comm("eng", "", "la la")) + std::string(256, '\0'));
    const std::string v24 =
        TagWithRoom(4, Frame24("TIT2", Text("Song")) + Frame24("TPE1", Text("Old")) +
                           Frame24("USLT", Comm("eng", "", "la la")));
    const std::string v23 =
        TagWithRoom(3, Frame23("TIT2", Text("Song")) + Frame23("TPE1", Text("Old")) +
                           Frame23("USLT", Comm("eng", "", "la la")));
    struct Case {
        const char* name;
        std::string tag; // empty: a file with no tag
        bool addId3v2;
        std::optional<int> setVersion;
        int version; // of the tag in the file after
    };
    const Case cases[] = {
        {"2.4 to 2.3", v24, false, 3, 3},
        {"2.3 to 2.4", v23, false, 4, 4},
        {"2.2 to 2.3", v22, false, 3, 3},
        {"2.2 to 2.4", v22, false, 4, 4},
        {"2.3 kept", v23, false, std::nullopt, 3},
        {"2.2 kept", v22, false, std::nullopt, 2},
        // A tag made from nothing is 2.4 unless a version is asked for.
        {"new tag", "", true, std::nullopt, 4},
        {"new tag as 2.3", "", true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, c.tag + SilentMp3(6));
        auto o = Options();
        o.addId3v2 = c.addId3v2;
        o.setVersion = c.setVersion;
        // The artist edit makes sure there is something to write in the cases that keep their
        // version, and gives the tag made from nothing its content.
        Change(o, ChangeField::Artist, "New");
        const auto change = pages::ChangeTrackTags(path, o);
        ASSERT_NE(change.result, ChangeResult::Failed) << change.reason;
        ASSERT_TRUE(change.id3v2);
        EXPECT_EQ(change.id3v2->version, c.version);
        const std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 3), "ID3");
        // Byte 3 of the header is the major version. Looking at the raw byte checks the file
        // itself, without relying on the reader that is asked for the version just below.
        EXPECT_EQ(static_cast<int>(bytes[3]), c.version);
        const Read r = Probe(path);
        EXPECT_EQ(r.id3v2.version, c.version);
        EXPECT_EQ(r.id3v2.TPE1, "New");
        if (!c.tag.empty()) {
            EXPECT_EQ(r.id3v2.TIT2, "Song");
            // The lyrics frame, kept whole, is carried under the new name.
            ASSERT_EQ(r.id3v2.frames.size(), 1u);
            // The length is given explicitly, three characters for 2.2 and four otherwise, so that
            // the comparison doesn't depend on how the id array ends or on what its fourth place
            // holds in a 2.2 tag.
            const std::string id(r.id3v2.frames[0].id.data(), c.version == 2 ? 3 : 4);
            EXPECT_EQ(id, c.version == 2 ? "ULT" : "USLT");
        }
    }
}

// ---- Dry runs --------------------------------------------------------------

TEST(ChangeTrackTags, DryRunReportsWhatWouldBeWrittenAndTouchesNothing)
{
    struct Case {
        const char* name;
        Has has;
        bool addId3v1, addId3v2;
    };
    const Case cases[] = {
        {"in place", Has::Both, false, false},        {"new ID3v2 tag", Has::Id3v1, false, true},
        {"new ID3v1 tag", Has::Id3v2, true, false},   {"nothing to do", Has::None, false, false},
        {"tags from nothing", Has::None, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string dryPath = dir.file("dry.mp3");
        const std::string realPath = dir.file("real.mp3");
        WriteFile(dryPath, FileWith(c.has));
        WriteFile(realPath, FileWith(c.has));
        auto o = Options();
        o.addId3v1 = c.addId3v1;
        o.addId3v2 = c.addId3v2;
        // Title and genre are both edited so that the preview has to show an ordinary text and a
        // converted value: genre 17 must appear in it as "Rock", the way it would be stored.
        Change(o, ChangeField::Title, "Other Song");
        o.genre = {GenreAction::Set, 17};
        o.mode = pages::ChangeMode::DryRun;
        const auto dry = pages::ChangeTrackTags(dryPath, o);
        o.mode = pages::ChangeMode::Write;
        const auto real = pages::ChangeTrackTags(realPath, o);

        EXPECT_EQ(ReadFile(dryPath), FileWith(c.has)) << "a dry run wrote";
        // Two entries are the two test files. A third would mean that either run left a temporary
        // file behind.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}).size(), 2u);
        EXPECT_EQ(dry.result, real.result);
        // Compares whole optional tags, so two missing ones count as equal. For ID3v2 only
        // presence is compared with the real run; the title and genre are then checked against the
        // values asked for.
        EXPECT_EQ(dry.id3v1, real.id3v1);
        ASSERT_EQ(dry.id3v2.has_value(), real.id3v2.has_value());
        if (dry.id3v2) {
            EXPECT_EQ(dry.id3v2->TIT2, "Other Song");
            EXPECT_EQ(dry.id3v2->TCON, "Rock");
        }
    }
}

// ---- Failures --------------------------------------------------------------

TEST(ChangeTrackTags, FileGoneSinceTheListingFails)
{
    TempDir dir;
    auto o = Options();
    Change(o, ChangeField::Artist, "New");
    const auto change = pages::ChangeTrackTags(dir.file("gone.mp3"), o);
    EXPECT_EQ(change.result, ChangeResult::Failed);
    EXPECT_NE(change.reason.find("No such file"), std::string::npos) << change.reason;
    EXPECT_NE(change.reason.find("gone.mp3"), std::string::npos) << change.reason;
}

// Both Add options are on, so the tags would be created if the file counted as an MP3. The result
// is Untouched, not Failed, and it comes with a reason that explains why nothing was done.
TEST(ChangeTrackTags, FileThatIsNoMp3IsLeftAlone)
{
    TempDir dir;
    const std::string path = dir.file("notes.mp3");
    WriteFile(path, "just some text, not an MP3 file at all\n");
    auto o = Options();
    o.addId3v1 = true;
    o.addId3v2 = true;
    Change(o, ChangeField::Artist, "New");
    const auto change = pages::ChangeTrackTags(path, o);
    EXPECT_EQ(change.result, ChangeResult::Untouched);
    EXPECT_FALSE(change.reason.empty());
    EXPECT_EQ(ReadFile(path), "just some text, not an MP3 file at all\n");
}

TEST(ChangeTrackTags, UnreadableFileFailsWithItsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    TempDir dir;
    const std::string path = dir.file("locked.mp3");
    WriteFile(path, FileWith(Has::Both));
    // With no permission bits even opening for reading fails. The mode is put back right after the
    // call, because the last check has to read the file again.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto o = Options();
    Change(o, ChangeField::Artist, "New");
    const auto change = pages::ChangeTrackTags(path, o);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(change.result, ChangeResult::Failed);
    EXPECT_NE(change.reason.find("Permission denied"), std::string::npos) << change.reason;
    EXPECT_EQ(ReadFile(path), FileWith(Has::Both));
}

// Covers both ways of writing. The in-place case is stopped by the mode of the file; the rewrite
// needs to create a copy in the folder, so the folder has to be read-only as well for it to fail.
TEST(ChangeTrackTags, ReadOnlyFileInReadOnlyFolderFailsAndStaysAsItWas)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes files whatever their permissions";
    struct Case {
        const char* name;
        Has has;
        bool addId3v2; // true: needs a rewrite through a copy beside the file
    };
    const Case cases[] = {{"in place", Has::Both, false}, {"rewrite", Has::Id3v1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("ro.mp3");
        WriteFile(path, FileWith(c.has));
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        // The folder's mode is restored straight after the change and before any check, since the
        // temporary folder can't remove its files while it is read-only.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        auto o = Options();
        o.addId3v2 = c.addId3v2;
        Change(o, ChangeField::Artist, "New");
        const auto change = pages::ChangeTrackTags(path, o);
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(change.result, ChangeResult::Failed);
        EXPECT_FALSE(change.reason.empty());
        EXPECT_EQ(ReadFile(path), FileWith(c.has));
    }
}

// ---- Options from texts ----------------------------------------------------

TEST(ChangeOptions, YearTextIsDigitsOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},       {"1999", true}, {"0", true},   {"20011", true},   {"19a9", false},
        {" 1999", false}, {"-5", false},  {"+5", false}, {"1999\n", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(pages::IsYearText(text), ok) << '"' << text << '"';
}

// The highest number accepted is 147. 255 is refused although it stands for no genre in a tag,
// because here it would have to be a choice. "(17)" is a form found in tags, not one to type, and
// "99999999999" must give nullopt instead of wrapping around in an int.
TEST(ChangeOptions, GenreByNameOrNumber)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Rock", 17},
        {"rock", 17},
        {"ROCK", 17},
        {"17", 17},
        {"0", 0},
        {"Blues", 0},
        {"147", 147},
        {"148", std::nullopt},
        {"255", std::nullopt},
        {"", std::nullopt},
        {"Rockk", std::nullopt},
        {"-1", std::nullopt},
        {"017", 17},
        {"(17)", std::nullopt},
        {"Hip-Hop", 7},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(pages::GenreFromText(text), number) << '"' << text << '"';
}

// ---- A folder ---------------------------------------------------------------

TEST(ChangeFolderTags, ListsFirstThenChangesEachFileAndShowsItsPath)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "a.mp3", FileWith(Has::Both));
    WriteFile(dir.path() / "b.mp3", SilentMp3(4));
    WriteFile(dir.path() / "sub" / "c.mp3", FileWith(Has::Id3v2));
    WriteFile(dir.path() / "notes.txt", "not an mp3");

    for (bool recurse : {false, true}) {
        SCOPED_TRACE(recurse ? "recursing" : "not recursing");
        auto o = Options();
        Change(o, ChangeField::Album, recurse ? "Second" : "First");
        std::vector<std::string> statuses;
        std::vector<std::string> seen;
        pages::ChangeTagsHooks hooks;
        // Whether to recurse is asked through a function, not stored as a flag, so the hook
        // captures the value of this round by copy.
        hooks.recurse = [recurse] { return recurse; };
        hooks.status = [&statuses](const std::string& s) { statuses.push_back(s); };
        hooks.onFile = [&seen](const pages::TrackChange& c) { seen.push_back(c.path); };
        const auto report = pages::ChangeFolderTags(dir.path().string(), o, hooks);

        const std::string prefix = dir.path().string() + "/";
        std::vector<std::string> paths;
        for (const auto& f : report.files)
            paths.push_back(f.path);
        // A folder is listed in no guaranteed order, so both lists are sorted before they are
        // compared.
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> want{prefix + "a.mp3", prefix + "b.mp3"};
        if (recurse)
            want.push_back(prefix + "sub/c.mp3");
        EXPECT_EQ(paths, want);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want);

        // The status line: prefixes while listing, then each path, then "".
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.front(), prefix);
        EXPECT_EQ(statuses.back(), "");
        const auto firstPath =
            std::find_if(statuses.begin(), statuses.end(),
                         [](const std::string& s) { return s.ends_with(".mp3"); });
        ASSERT_NE(firstPath, statuses.end());
        // Stops one short of the end because the last status is the empty text that clears the
        // line. Any folder prefix after the first file path would mean that listing and processing
        // overlapped.
        for (auto it = firstPath; it != statuses.end() - 1; ++it)
            EXPECT_TRUE(it->ends_with(".mp3")) << "listing after processing began: " << *it;

        // Recursing, a.mp3 and sub/c.mp3 are written; flat, a.mp3 alone. The untouched one is
        // b.mp3 both times, as it has no tag and none is to be added, and notes.txt isn't counted
        // at all.
        EXPECT_EQ(report.Count(ChangeResult::Written), recurse ? 2u : 1u);
        EXPECT_EQ(report.Count(ChangeResult::Untouched), 1u);
        EXPECT_EQ(Probe(prefix + "a.mp3").id3v2.TALB, recurse ? "Second" : "First");
        EXPECT_EQ(Probe(prefix + "sub/c.mp3").id3v2.TALB, recurse ? "Second" : "Old Album");
    }
}

// A caller that takes every file from onFile can ask for none to be kept:
// the counts and the summary are the same as with the files kept.
TEST(ChangeFolderTags, FilesNotKeptAreCountedAlike)
{
    std::vector<pages::ChangeTagsReport> reports;
    std::vector<std::size_t> seen;
    for (const bool keep : {true, false}) {
        // Each round builds its own folder, so the second one starts from the same files as the
        // first and doesn't find them changed already.
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", FileWith(Has::Id3v1));
        WriteFile(dir.path() / "b.mp3", FileWith(Has::Both));
        WriteFile(dir.path() / "c.mp3", std::string(400, 'x')); // no MP3: fails
        auto o = Options();
        Change(o, ChangeField::Artist, "Kept " + std::to_string(keep));
        std::size_t files = 0;
        pages::ChangeTagsHooks hooks;
        hooks.onFile = [&files](const pages::TrackChange&) { ++files; };
        hooks.keepFiles = keep;
        reports.push_back(pages::ChangeFolderTags(dir.path().string(), o, hooks));
        seen.push_back(files);
    }
    // The references are taken after both reports are in the vector. Taken earlier, they could
    // dangle when push_back moves the elements.
    const auto& kept = reports[0];
    const auto& counted = reports[1];
    EXPECT_EQ(kept.files.size(), 3u);
    EXPECT_TRUE(counted.files.empty());
    EXPECT_EQ(seen, (std::vector<std::size_t>{3, 3}));
    // With no files kept the list is empty, so the total has to come from counters. The loop and
    // the summary check that these agree with the counts of the run that kept its files.
    EXPECT_EQ(counted.Tried(), 3u);
    for (const auto r : {ChangeResult::Written, ChangeResult::Rewritten, ChangeResult::Untouched,
                         ChangeResult::Failed})
        EXPECT_EQ(counted.Count(r), kept.Count(r)) << pages::ChangeResultName(r);
    EXPECT_EQ(counted.FilesWithLosses(), kept.FilesWithLosses());
    EXPECT_EQ(pages::ChangeSummaryText(counted), pages::ChangeSummaryText(kept));
}

// A stop is not a failure: the file already done stays changed and is reported, and the others
// keep their old tags.
TEST(ChangeFolderTags, StopsBetweenTwoFiles)
{
    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        WriteFile(dir.path() / name, FileWith(Has::Id3v1));
    auto o = Options();
    Change(o, ChangeField::Artist, "New");
    int processed = 0;
    pages::ChangeTagsHooks hooks;
    hooks.onFile = [&processed](const pages::TrackChange&) { ++processed; };
    // The scan asks before each of the three files; processing asks again.
    int asked = 0;
    // Four yes answers: three are used up by the scan and the fourth lets the first file be
    // processed. The fifth question, before the second file, gets a no.
    hooks.keepGoing = [&asked] { return ++asked <= 4; };
    const auto report = pages::ChangeFolderTags(dir.path().string(), o, hooks);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(processed, 1);
    ASSERT_EQ(report.files.size(), 1u);
    // Counts the changed files instead of naming one, since which file comes first depends on the
    // order of the listing.
    int changed = 0;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        changed += Probe(dir.file(name)).id3v1.artist == "New";
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(pages::ChangeSummaryText(report), "Processed 1 file: 1 written; stopped");
}

TEST(ChangeFolderTags, SeveralAtOnceReportInListOrderAndAFailureStopsNoOther)
{
    // 30 files; every seventh needs a rewrite and is read-only, so it
    // fails. The others are written, and every result comes back in the
    // order of the listing, as a one-by-one run would give them.
    TempDir dir;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<testing_support::ReadOnly>> readOnly;
    std::set<std::string> failing;
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.mp3", i);
        names.push_back(name);
        // True for 3, 10, 17 and 24, so four of the 30 files fail. They carry ID3v1 alone, and
        // together with the Add ID3v2 option this forces a rewrite; the others already have both
        // tags and are written in place.
        const bool fails = i % 7 == 3;
        WriteFile(dir.path() / name, fails ? FileWith(Has::Id3v1) : FileWith(Has::Both));
        if (fails) {
            // The guards are kept in a vector so that they last until the end of the test. As they
            // are declared after the folder, they are destroyed before it.
            readOnly.push_back(std::make_unique<testing_support::ReadOnly>(dir.file(name)));
            // If the file can't be made read-only on this system, the expected failures won't
            // happen, so the whole test is skipped with the reason.
            if (!readOnly.back()->applied())
                GTEST_SKIP() << readOnly.back()->reason();
            failing.insert(dir.file(name));
        }
    }
    auto o = Options();
    o.addId3v2 = true;
    o.threads = 4;
    Change(o, ChangeField::Artist, "Many");
    std::vector<std::string> seen;
    pages::ChangeTagsHooks hooks;
    // Appends without a lock although four threads do the work, so the test relies on the hook
    // being called for one file at a time, in the order of the list.
    hooks.onFile = [&seen](const pages::TrackChange& c) { seen.push_back(c.path); };
    const auto report = pages::ChangeFolderTags(dir.path().string(), o, hooks);

    // The listing's order, as the scan hands the files out.
    std::vector<std::string> listed;
    pages::ScanCallbacks scan;
    // A second scan of the same folder gives the expected order. Sorting the names wouldn't do,
    // because the listing follows whatever order the file system returns.
    scan.perFile = [&listed](const std::string& prefix, const platform::FolderEntry& e) {
        listed.push_back(prefix + e.name);
    };
    (void)pages::ScanFolder(dir.path().string(), scan);
    // The sizes are settled first because the loop below uses one index for all the lists.
    ASSERT_EQ(listed.size(), names.size());
    ASSERT_EQ(report.files.size(), names.size());
    ASSERT_EQ(seen.size(), names.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string& path = listed[i];
        SCOPED_TRACE(path);
        EXPECT_EQ(seen[i], path);
        EXPECT_EQ(report.files[i].path, path);
        const bool fails = failing.count(path) > 0;
        EXPECT_EQ(report.files[i].result, fails ? ChangeResult::Failed : ChangeResult::Written)
            << report.files[i].reason;
        // The four failing files must still have their old artist, and every other file the new
        // one, which shows that a failure neither spread nor left a half-made change.
        EXPECT_EQ(Probe(path).id3v1.artist, fails ? "Old Artist" : "Many");
    }
    EXPECT_FALSE(report.stopped);
}

TEST(ChangeFolderTags, PathsToOneFileAreChangedOneAfterTheOther)
{
    // One file under eight names (hard links) and a symbolic link: each
    // path's change starts from what the one before wrote. Written at the
    // same time, a later write would find the file changed under it.
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", FileWith(Has::Both));
    for (const char* name : {"b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3", "h.mp3"})
        fs::create_hard_link(dir.path() / "a.mp3", dir.path() / name);
    // The target is relative, so it resolves within the folder that holds the link.
    fs::create_symlink("a.mp3", dir.path() / "z.mp3");
    WriteFile(dir.path() / "other.mp3", FileWith(Has::Both));

    auto o = Options();
    // Eight threads give the paths to the same file every chance to be worked on at once, which is
    // what the grouping has to prevent.
    o.threads = 8;
    Change(o, ChangeField::Title, "Linked");
    const auto report = pages::ChangeFolderTags(dir.path().string(), o);
    ASSERT_EQ(report.files.size(), 10u);
    // The first path of the linked file writes it; every later one finds the
    // tags already as asked (so it saw the first one's write) and leaves it.
    for (const auto& f : report.files)
        EXPECT_NE(f.result, ChangeResult::Failed) << f.path << ": " << f.reason;
    // Ten paths lead to two files: nine to a.mp3 and one to other.mp3. One write for each file
    // makes 2 written, and the remaining eight paths of the linked file are untouched.
    EXPECT_EQ(report.Count(ChangeResult::Written), 2u);
    EXPECT_EQ(report.Count(ChangeResult::Untouched), 8u);
    EXPECT_EQ(Probe(dir.file("a.mp3")).id3v2.TIT2, "Linked");
    // The count must stay at eight, the symbolic link not being a hard link. Replacing the file
    // under one of its names would split that name off and lower the count, so this also shows
    // that the write happened in place.
    EXPECT_EQ(fs::hard_link_count(dir.path() / "a.mp3"), 8u);
    EXPECT_EQ(AudioOf(ReadFile(dir.path() / "h.mp3")), AudioOf(FileWith(Has::Both)));
}

TEST(ChangeFolderTags, AStopFinishesTheFilesStartedAndReportsThem)
{
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        WriteFile(dir.path() / ("s" + std::to_string(10 + i) + ".mp3"), FileWith(Has::Id3v1));
    auto o = Options();
    o.threads = 4;
    Change(o, ChangeField::Artist, "Stopped");
    // The scan asks before each of the 20 files; processing asks before
    // handing out each file, and says stop at the eighth.
    int asked = 0;
    pages::ChangeTagsHooks hooks;
    // 27 yes answers: 20 go to the scan and 7 to processing. The 28th question gets a no, so seven
    // files are handed out however the four threads share them.
    hooks.keepGoing = [&asked] { return ++asked <= 20 + 7; };
    const auto report = pages::ChangeFolderTags(dir.path().string(), o, hooks);
    EXPECT_TRUE(report.stopped);
    // Seven, although several may still have been in progress when the stop came: a file once
    // handed out is finished and reported. The loops below check this from both sides, the files
    // in the folder and the entries of the report.
    ASSERT_EQ(report.files.size(), 7u);
    std::size_t changed = 0;
    for (int i = 0; i < 20; ++i)
        changed += Probe(dir.file("s" + std::to_string(10 + i) + ".mp3")).id3v1.artist == "Stopped";
    EXPECT_EQ(changed, 7u);
    for (const auto& f : report.files) {
        EXPECT_EQ(f.result, ChangeResult::Written);
        EXPECT_EQ(Probe(f.path).id3v1.artist, "Stopped");
    }
}

// An empty folder name means nothing to do and is no error, while a folder that doesn't exist is
// recorded as one that couldn't be listed. The summary then gives both facts, the lack of files
// and the error.
TEST(ChangeFolderTags, NoFolderAndMissingFolder)
{
    auto o = Options();
    o.addId3v1 = true;
    const auto none = pages::ChangeFolderTags("", o);
    EXPECT_TRUE(none.files.empty());
    EXPECT_TRUE(none.scan.folderErrors.empty());

    TempDir dir;
    const auto missing = pages::ChangeFolderTags(dir.file("nowhere"), o);
    EXPECT_TRUE(missing.files.empty());
    ASSERT_EQ(missing.scan.folderErrors.size(), 1u);
    EXPECT_EQ(pages::ChangeSummaryText(missing),
              "No MP3 files found; 1 folder could not be listed");
}

// The parts appear in a fixed order, written, rewritten, untouched, failed, whatever the order of
// the results, and a count of zero is left out. A dry run changes the first word and the wording
// for written and rewritten, but "untouched" reads the same in both modes.
TEST(ChangeSummaryText, CountsByResult)
{
    using R = ChangeResult;
    struct Case {
        std::vector<R> results;
        pages::ChangeMode mode;
        bool stopped;
        std::string text;
    };
    const auto W = pages::ChangeMode::Write;
    const auto D = pages::ChangeMode::DryRun;
    const Case cases[] = {
        {{}, W, false, "No MP3 files found"},
        {{R::Written}, W, false, "Processed 1 file: 1 written"},
        {{R::Written, R::Untouched, R::Failed, R::Written, R::Failed},
         W,
         false,
         "Processed 5 files: 2 written, 1 untouched, 2 failed"},
        {{R::Rewritten, R::Written}, W, false, "Processed 2 files: 1 written, 1 rewritten"},
        {{R::Untouched}, W, true, "Processed 1 file: 1 untouched; stopped"},
        {{R::Written, R::Rewritten, R::Untouched},
         D,
         false,
         "Checked 3 files: 1 would be written, 1 would be rewritten, 1 untouched"},
    };
    for (const Case& c : cases) {
        // The report is filled by hand, with no folder behind it. Results are put straight into
        // `files`, so the summary has to count from that list as well as from a report filled by a
        // real run.
        pages::ChangeTagsReport report;
        report.mode = c.mode;
        report.stopped = c.stopped;
        for (R r : c.results)
            report.files.push_back({"/m/x.mp3", r, {}, {}});
        EXPECT_EQ(pages::ChangeSummaryText(report), c.text);
    }
}

} // namespace
