// Change Tags on files tagged by other programs (mutagen, eyeD3, id3v2, and
// lame's bare output), then read back by TagLib and mutagen: they see the
// values the options asked for and nothing the options removed, the audio
// bytes are those of the original, and ffmpeg still decodes the file.

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tags/id3v2_header.h"
#include "tests/support/audio_part.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pages::ChangeField;
using pages::ChangeResult;
using pages::ChangeTagsOptions;
using testing_support::AudioOf;
using testing_support::ReadFile;
using testing_support::TempDir;

// Frames as both readers give them: "TPE1" for a text frame, "COMM:desc",
// "TXXX:desc" and "WXXX:desc" for comments, user texts and links, each with one value per frame
// (a frame's several values joined with '/'). The year of a version 2.3 tag
// (TYER) is shown as TDRC, as TagLib shows it.
using Frames = std::map<std::string, std::vector<std::string>>;

// Passing true asks TagLib for UTF-8; its default is Latin-1, which could not hold the Cyrillic
// names. The expected values in the cases are UTF-8 literals, so both sides compare byte for byte.
std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

// A plain copy of what TagLib found, so it outlives the file object and its frame pointers. The
// defaults stand for an absent tag, and a year of 0 also means an ID3v1 tag with an empty year
// field.
struct TagLibView {
    int version = 0; // 0: no ID3v2 tag
    Frames frames;
    bool hasId3v1 = false;
    std::string v1Title, v1Artist, v1Album, v1Comment;
    unsigned v1Year = 0;
    std::string v1Genre;
};

TagLibView ReadWithTagLib(const std::string& path)
{
    TagLibView v;
    // The second argument turns off reading of audio properties, since just the tags are wanted
    // here.
    TagLib::MPEG::File file(path.c_str(), false);
    if (file.hasID3v2Tag()) {
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        v.version = static_cast<int>(tag->header()->majorVersion());
        for (TagLib::ID3v2::Frame* f : tag->frameList()) {
            const std::string id(f->frameID().data(), f->frameID().size());
            // The order of the casts matters: TagLib derives the user text frame from the plain
            // text frame, so the plain type must be tried after it. Otherwise a TXXX would be
            // filed under its bare id and its description lost as part of the key.
            if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
                v.frames["COMM:" + Utf8(c->description())].push_back(Utf8(c->text()));
            } else if (auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(f)) {
                v.frames["WXXX:" + Utf8(u->description())].push_back(Utf8(u->url()));
            } else if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
                v.frames["APIC"].push_back(std::to_string(p->picture().size()));
            } else if (auto* x = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
                // TagLib lists the description as the first field of a user text frame, so the
                // value is field 1. A frame with nothing but a description gives an empty value.
                const TagLib::StringList fields = x->fieldList();
                v.frames["TXXX:" + Utf8(x->description())].push_back(
                    fields.size() > 1 ? Utf8(fields[1]) : std::string());
            } else if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                std::string joined;
                // The slash goes in once there is text before it, so the values "A" and "B" give
                // "A/B" and a single value stays as it is.
                for (const auto& s : t->fieldList())
                    joined += (joined.empty() ? "" : "/") + Utf8(s);
                v.frames[id].push_back(joined);
            } else {
                // Other kinds of frame keep their id with a placeholder value, so a check for an
                // absent key still notices them.
                v.frames[id].push_back("<other>");
            }
        }
    }
    // Independent of the ID3v2 part above, as one file can carry both tags.
    if (file.hasID3v1Tag()) {
        TagLib::ID3v1::Tag* t = file.ID3v1Tag();
        v.hasId3v1 = true;
        v.v1Title = Utf8(t->title());
        v.v1Artist = Utf8(t->artist());
        v.v1Album = Utf8(t->album());
        v.v1Comment = Utf8(t->comment());
        v.v1Year = t->year();
        v.v1Genre = Utf8(t->genre());
    }
    return v;
}

constexpr const char* kMutagenFrames = R"(
import sys, json
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    t = ID3(sys.argv[1], translate=False)
except ID3NoHeaderError:
    print(json.dumps({"version": 0, "frames": {}}))
    sys.exit(0)
out = {}
for f in t.values():
    if f.FrameID in ("COMM", "WXXX", "TXXX"):
        key = f.FrameID + ":" + f.desc
        value = f.url if f.FrameID == "WXXX" else f.text[0]
    elif f.FrameID == "APIC":
        key, value = "APIC", str(len(f.data))
    elif hasattr(f, "text"):
        key, value = f.FrameID, "/".join(str(x) for x in f.text)
    else:
        key, value = f.FrameID, "<other>"
    out.setdefault(key, []).append(str(value))
print(json.dumps({"version": t.version[1], "frames": out}, ensure_ascii=False))
)";

struct MutagenView {
    int version = 0;
    Frames frames;
};

// Runs the script above on the file and turns its JSON into a view. Failures are recorded without
// stopping, because a function that returns a value cannot use the ASSERT macros; the caller then
// compares against an empty or partial view.
MutagenView ReadWithMutagen(const std::string& python, const TempDir& dir, const std::string& path)
{
    MutagenView v;
    auto run = testing_support::RunPythonScript(python, dir.path(), kMutagenFrames, {path});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // With exceptions off, bad output gives a discarded value, which is tested before any member
    // is read.
    auto j = nlohmann::json::parse(run.output, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "mutagen said: " << run.output << run.errors;
        return v;
    }
    v.version = j["version"];
    for (auto& [key, values] : j["frames"].items()) {
        // TagLib shows the version 2.3 year as TDRC; so does this view.
        v.frames[key == "TYER" ? "TDRC" : key] = values.get<std::vector<std::string>>();
    }
    return v;
}

// One row of a test: how to tag the file, what to change, and what both readers must then see. The
// tests fill it by position, so a new member or a changed order affects each initialiser.
struct Case {
    const char* name;
    // Tags the copy of the clean file; empty: leave it as lame made it.
    std::function<testing_support::CommandResult(const std::string& file)> tag;
    // Receives options that already have the code page set and changes just what the case is
    // about.
    std::function<void(ChangeTagsOptions&)> options;
    ChangeResult result;
    int version;                     // of the ID3v2 tag after
    // The whole list must match, so a second frame under the same key fails the case even if the
    // first has the right value.
    Frames present;                  // frames with exactly these values (other frames not checked)
    std::vector<std::string> absent; // frame keys that must be gone
    // The ID3v1 tag after, as TagLib reads it; nullopt: none.
    struct V1 {
        std::string title, artist, album;
        unsigned year;
        std::string genre;
    };
    // Checked in both directions: nullopt requires that the file has no ID3v1 tag.
    std::optional<V1> id3v1;
};

class ChangeTagsInterop : public ::testing::Test {
protected:
    // The clean file is made once for the suite, and each case works on its own copy.
    static void SetUpTestSuite() { s_mp3 = testing_support::ShortMp3(s_dir->path()); }

    // Created during static initialisation, so the folder exists before SetUpTestSuite puts the
    // file in it, and it stays until the program ends.
    static inline std::unique_ptr<TempDir> s_dir = std::make_unique<TempDir>();
    static inline fs::path s_mp3;

    // Runs each case in turn: copy, tag, change, then compare both readers, the audio and the
    // decoder. It must return void for the ASSERT macros. A failed ASSERT leaves Check, so later
    // cases do not run, while a failed EXPECT lets the rest go on.
    void Check(const std::vector<Case>& cases)
    {
        SORVANE_REQUIRE_MUTAGEN(python);
        SORVANE_REQUIRE_TOOL(ffmpeg, "ffmpeg");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            const std::string path = dir.file("track.mp3");
            testing_support::CopyFile(s_mp3, path);
            if (c.tag) {
                auto tagged = c.tag(path);
                ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
            }
            // Taken after the other program has tagged the file, so the comparison covers just
            // what Change Tags did.
            const std::string before = ReadFile(path);

            ChangeTagsOptions options;
            // Set before the case's own options, so a case could override it. This code page
            // decides which characters the ID3v1 tag can hold.
            options.tagCodePage = text::CodePage::Windows1252;
            c.options(options);
            // The same walk "Process" makes, over a folder of this one file.
            std::vector<pages::TrackChange> changes;
            pages::ChangeTagsHooks hooks;
            hooks.onFile = [&changes](const pages::TrackChange& t) { changes.push_back(t); };
            // A folder apart from the one being walked, which must hold the single track.
            TempDir scripts;
            const auto report = pages::ChangeFolderTags(dir.path().string(), options, hooks);
            // Fatal, because element 0 is read below.
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(report.files.size(), 1u);
            EXPECT_EQ(changes[0].result, c.result) << changes[0].reason;

            const std::string after = ReadFile(path);
            EXPECT_EQ(AudioOf(after), AudioOf(before)) << "the audio bytes changed";
            // No temporary file may remain beside the track, whether the result was Written or
            // Rewritten.
            EXPECT_FALSE(fs::exists(path + ".tmp"));

            const TagLibView taglib = ReadWithTagLib(path);
            const MutagenView mutagen = ReadWithMutagen(*python, scripts, path);
            EXPECT_EQ(taglib.version, c.version);
            EXPECT_EQ(mutagen.version, c.version);
            for (const auto& [key, values] : c.present) {
                // A missing key is compared as "<missing>", which gives a readable failure; at()
                // alone would throw and end the test.
                EXPECT_EQ(taglib.frames.count(key) ? taglib.frames.at(key)
                                                   : std::vector<std::string>{"<missing>"},
                          values)
                    << "TagLib, " << key;
                EXPECT_EQ(mutagen.frames.count(key) ? mutagen.frames.at(key)
                                                    : std::vector<std::string>{"<missing>"},
                          values)
                    << "mutagen, " << key;
            }
            for (const auto& key : c.absent) {
                EXPECT_EQ(taglib.frames.count(key), 0u) << "TagLib still sees " << key;
                EXPECT_EQ(mutagen.frames.count(key), 0u) << "mutagen still sees " << key;
            }
            // Fatal on a mismatch, so the field checks below run just when the tag is both
            // expected and there.
            ASSERT_EQ(taglib.hasId3v1, c.id3v1.has_value());
            if (c.id3v1) {
                EXPECT_EQ(taglib.v1Title, c.id3v1->title);
                EXPECT_EQ(taglib.v1Artist, c.id3v1->artist);
                EXPECT_EQ(taglib.v1Album, c.id3v1->album);
                EXPECT_EQ(taglib.v1Year, c.id3v1->year);
                EXPECT_EQ(taglib.v1Genre, c.id3v1->genre);
            }

            // Decodes the whole file and throws the output away. At this log level a good file
            // prints nothing, so the text is checked as well as the exit code: ffmpeg can report
            // errors and still exit with 0.
            auto decoded = testing_support::RunCommand(
                {*ffmpeg, "-v", "error", "-i", path, "-f", "null", "-"});
            EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
            EXPECT_EQ(decoded.errors, "") << "ffmpeg complained";
        }
    }
};

// Gives a field new text. The change flag is set along with the text, and clearing is a separate
// flag that the tests set directly.
void Set(ChangeTagsOptions& o, ChangeField f, std::string text)
{
    o.Field(f).change = true;
    o.Field(f).text = std::move(text);
}

TEST_F(ChangeTagsInterop, MutagenTags)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    const std::string py = *python;
    // Writes a version 2.4 tag and an ID3v1 tag. There are two comments and two links on purpose:
    // the options must act on the comment described "comment" and the link with no description,
    // and leave "Other" and "shop" alone.
    auto mutagen24 = [py](const std::string& file) {
        return testing_support::MutagenWrite(py, file, 4, R"(
            m.TPE1(encoding=3, text=['Old Artist'])
            m.TIT2(encoding=3, text=['Song'])
            m.TALB(encoding=3, text=['Album'])
            m.TDRC(encoding=3, text=['2001-05-03'])
            m.TCON(encoding=3, text=['Rock'])
            m.COMM(encoding=3, lang='eng', desc='comment', text=['old words'])
            m.COMM(encoding=3, lang='eng', desc='Other', text=['kept'])
            m.WXXX(encoding=3, desc='', url='http://old.example/')
            m.WXXX(encoding=3, desc='shop', url='http://shop.example/')
            m.TXXX(encoding=3, desc='MOOD', text=['calm'])
        )",
                                             testing_support::WithId3v1::Yes);
    };
    // In the first case the full date 2001-05-03 gives way to the year 1999, and no TDAT may carry
    // the old day and month into version 2.3. The absent "COMM:Comment" shows that the existing
    // comment was edited under its own lower-case description, with no second one added.
    Check({
        {"2.4 to 2.3 with a Cyrillic artist",
         mutagen24,
         [](ChangeTagsOptions& o) {
             o.setVersion = 3;
             // Each character becomes one question mark in the ID3v1 tag, although it takes two
             // bytes in UTF-8: four, a space, then five. The TPE1 frame keeps the real name.
             Set(o, ChangeField::Artist, "Пётр Ильич");
             Set(o, ChangeField::Year, "1999");
             Set(o, ChangeField::Comment, "new words");
             Set(o, ChangeField::Url, "http://new.example/");
             // Genre 8 is Jazz in the ID3v1 list, and it is expected by name in both tags.
             o.genre = {pages::GenreAction::Set, 8};
         },
         ChangeResult::Written,
         3,
         {{"TPE1", {"Пётр Ильич"}},
          {"TIT2", {"Song"}},
          {"TDRC", {"1999"}},
          {"TCON", {"Jazz"}},
          {"COMM:comment", {"new words"}},
          {"COMM:Other", {"kept"}},
          {"WXXX:", {"http://new.example/"}},
          {"WXXX:shop", {"http://shop.example/"}},
          {"TXXX:MOOD", {"calm"}}},
         {"TDAT", "COMM:Comment"},
         // The ID3v1 tag cannot hold Cyrillic in Windows-1252.
         Case::V1{"Song", "???? ?????", "Album", 1999, "Jazz"}},
        {"Clear everything the rows name",
         mutagen24,
         [](ChangeTagsOptions& o) {
             // No version is set here, so the tag stays at 2.4. The ID3v1 tag also stays, with its
             // fields emptied.
             for (auto& f : o.fields)
                 f.clear = true;
             // The genre is not one of the fields in the loop, so it needs its own action.
             o.genre = {pages::GenreAction::Clear, 0};
         },
         ChangeResult::Written,
         4,
         {{"COMM:Other", {"kept"}},
          {"WXXX:shop", {"http://shop.example/"}},
          {"TXXX:MOOD", {"calm"}}},
         {"TPE1", "TIT2", "TALB", "TDRC", "TCON", "COMM:comment", "WXXX:"},
         Case::V1{"", "", "", 0, ""}},
    });
}

TEST_F(ChangeTagsInterop, EyeD3Tags)
{
    SORVANE_REQUIRE_TOOL(eyed3, "eyeD3");
    const std::string tool = *eyed3;
    SORVANE_REQUIRE_TOOL(ffmpeg, "ffmpeg");
    // A real picture, since ffmpeg decodes it as a video stream.
    TempDir pictures;
    const std::string cover = pictures.file("cover.jpg");
    auto made = testing_support::RunCommand({*ffmpeg, "-v", "error", "-f", "lavfi", "-i",
                                             "testsrc=size=320x240", "-frames:v", "1", cover});
    // Fatal, since file_size below would throw if the picture had not been made.
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // The same decimal form both readers give for APIC, so the picture is checked by its size.
    const std::string pictureSize = std::to_string(fs::file_size(cover));
    // The user link starts with a colon, which leaves its description empty; that makes it the
    // link the Url field acts on. The tool writes no ID3v1 tag here, so the one checked later
    // comes from the addId3v1 option.
    auto eyed3v23 = [tool, cover](const std::string& file) {
        return testing_support::RunCommand({tool,
                                            "--no-config",
                                            "-Q",
                                            "--to-v2.3",
                                            "--encoding",
                                            "utf16",
                                            "-a",
                                            "Zoë Künstler",
                                            "-A",
                                            "Album",
                                            "-t",
                                            "Title",
                                            "-n",
                                            "3",
                                            "-G",
                                            "Rock",
                                            "--user-url-frame",
                                            ":http://example.com/x",
                                            "--add-image",
                                            cover + ":FRONT_COVER:Cover",
                                            file});
    };
    Check({
        {"Add ID3v1, clear the title, a long comment that needs a rewrite",
         eyed3v23,
         [](ChangeTagsOptions& o) {
             // The new ID3v1 tag reflects the values after the change: an empty title, the new
             // album, and the artist and genre that were not touched. Its year is 0 because the
             // file never had one.
             o.addId3v1 = true;
             o.Field(ChangeField::Title).clear = true;
             Set(o, ChangeField::Album, "New Album");
             Set(o, ChangeField::Composer, "J. S. Bach");
             // At 3000 characters the comment is what makes this case expect Rewritten, where
             // smaller edits to tagged files expect Written.
             Set(o, ChangeField::Comment, std::string(3000, 'c'));
             o.Field(ChangeField::Url).clear = true;
         },
         ChangeResult::Rewritten,
         3,
         {{"TPE1", {"Zoë Künstler"}},
          {"TALB", {"New Album"}},
          {"TCOM", {"J. S. Bach"}},
          {"TCON", {"Rock"}},
          // A new comment has no description: the one every program shows.
          {"COMM:", {std::string(3000, 'c')}},
          {"APIC", {pictureSize}}},
         {"TIT2", "WXXX:"},
         Case::V1{"", "Zoë Künstler", "New Album", 0, "Rock"}},
    });
}

TEST_F(ChangeTagsInterop, Id3v2ToolTags)
{
    SORVANE_REQUIRE_TOOL(id3v2, "id3v2");
    const std::string tool = *id3v2;
    auto tagged = [tool](const std::string& file) {
        // id3v2 writes an ID3v2.3 and an ID3v1 tag.
        return testing_support::RunCommand({tool, "-a", "Artist", "-t", "Title", "-A", "Album",
                                            "-y", "2000", "-g", "17", "-c", "Comment:a comment:eng",
                                            file});
    };
    Check({
        {"Clear comment and genre, set the encoder",
         tagged,
         [](ChangeTagsOptions& o) {
             // The tool's comment is described as "Comment" with a capital, while the mutagen test
             // uses "comment", so together they show that either spelling is found.
             o.Field(ChangeField::Comment).clear = true;
             // Clears genre 17 from both tags, so TCON is gone and the ID3v1 genre reads as empty.
             o.genre = {pages::GenreAction::Clear, 0};
             // The file had no TENC or TCOP, so these two settings add frames. ID3v1 has no place
             // for them and its other fields keep their values.
             Set(o, ChangeField::Encoder, "LAME 3.100");
             Set(o, ChangeField::Copyright, "2000 Someone");
         },
         ChangeResult::Written,
         3,
         {{"TPE1", {"Artist"}},
          {"TIT2", {"Title"}},
          {"TENC", {"LAME 3.100"}},
          {"TCOP", {"2000 Someone"}},
          {"TDRC", {"2000"}}},
         {"COMM:Comment", "TCON"},
         Case::V1{"Title", "Artist", "Album", 2000, ""}},
    });
}

TEST_F(ChangeTagsInterop, BareFileGetsBothTags)
{
    // A null tag function leaves the copy without tags, so both cases build theirs from nothing
    // and expect Rewritten.
    Check({
        {"both Add options, new tag of version 2.4",
         nullptr,
         [](ChangeTagsOptions& o) {
             // With no version set, the new ID3v2 tag is 2.4. Fields without a setting produce no
             // empty frames, hence the absent TALB, TDRC and TRCK. "Café" survives in ID3v1
             // because Windows-1252 has é, at the same byte value as the Latin-1 that TagLib
             // reads.
             o.addId3v1 = true;
             o.addId3v2 = true;
             Set(o, ChangeField::Artist, "Someone");
             Set(o, ChangeField::Title, "Café");
             Set(o, ChangeField::OrigArtist, "Another");
             o.genre = {pages::GenreAction::Set, 17};
         },
         ChangeResult::Rewritten,
         4,
         {{"TPE1", {"Someone"}}, {"TIT2", {"Café"}}, {"TOPE", {"Another"}}, {"TCON", {"Rock"}}},
         {"TALB", "TDRC", "TRCK"},
         Case::V1{"Café", "Someone", "", 0, "Rock"}},
        {"Set version 2.3 for the new tag",
         nullptr,
         [](ChangeTagsOptions& o) {
             // Asks for ID3v2 alone, so the case also proves that no ID3v1 tag appears unasked.
             o.addId3v2 = true;
             o.setVersion = 3;
             Set(o, ChangeField::Year, "1987");
         },
         ChangeResult::Rewritten,
         3,
         {{"TDRC", {"1987"}}},
         {"TPE1"},
         std::nullopt},
    });
}

} // namespace
