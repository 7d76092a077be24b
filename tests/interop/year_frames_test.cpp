// Tags that hold the year in the other version's frame: a version 2.3 tag
// with a TDRC frame (what mutagen writes when a script saves as 2.3 without
// update_to_v23, and what some taggers do), a version 2.4 tag with a TYER
// frame. Our reader keeps such a frame whole, as an unknown one. When Change
// Tags then sets the year of a 2.3 tag, the tag must not end up with the new
// year in TYER and the old one in TDRC: TagLib and mutagen prefer TDRC, so
// players would go on showing the old year.

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

namespace {

using pages::ChangeField;
using pages::ChangeResult;
using pages::ChangeTagsOptions;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::TempDir;

// A mutagen script as people write them: a fresh tag saved as version 2.3
// without converting the 2.4 date frame first.
constexpr const char* kTagAs23WithTdrc = R"(
import sys
from mutagen.id3 import ID3, TIT2, TDRC
t = ID3()
t.add(TIT2(encoding=1, text="Song"))
t.add(TDRC(encoding=1, text="1975"))
t.save(sys.argv[1], v2_version=3)
)";

struct TagLibYear {
    int version = 0;
    unsigned year = 0;
    std::vector<std::string> dateFrames; // TDRC and TYER frames, in file order
};

TagLibYear ReadYear(const std::string& path)
{
    TagLibYear y;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.hasID3v2Tag())
        return y;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    y.version = static_cast<int>(tag->header()->majorVersion());
    y.year = tag->year();
    for (TagLib::ID3v2::Frame* f : tag->frameList()) {
        const std::string id(f->frameID().data(), f->frameID().size());
        if (id == "TDRC" || id == "TYER")
            y.dateFrames.push_back(id + "=" + f->toString().to8Bit(true));
    }
    return y;
}

// The year mutagen gives, as a mutagen-based player shows it ("" for none).
std::string MutagenYear(const std::string& python, const TempDir& dir, const std::string& path)
{
    auto run = testing_support::RunPythonScript(python, dir.path(), R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t["TDRC"].text[0] if "TDRC" in t else "")
)",
                                                {path});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string out = run.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(YearFrames, SettingTheYearReplacesAStrayDateFrameOfTheOtherVersion)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const auto mp3 = testing_support::ShortMp3(dir.path(), "clean.mp3");
    const std::string audio = testing_support::ReadFile(mp3);

    struct Case {
        const char* name;
        std::string tag;    // the ID3v2 tag put before the audio; empty: mutagen writes it
        std::string year;   // set through the Year row
        int setVersion;     // 0: leave the version
        int version;        // of the tag after
        unsigned taglib;    // year TagLib reads after
        std::string frames; // TDRC/TYER frames after, as TagLib lists them
    };
    const std::vector<Case> cases = {
        {"2.3 tag with TDRC from mutagen, year set", "", "2024", 0, 3, 2024, "TDRC=2024"},
        {"2.3 tag with TDRC from mutagen, year set, written as 2.4", "", "2024", 4, 4, 2024,
         "TDRC=2024"},
        {"2.4 tag with a TYER frame, year set",
         testing_support::Id3v2Tag(4, Frame24("TIT2", std::string("\0Song", 5)) +
                                          Frame24("TYER", std::string("\0" "1975", 5))),
         // A stray TYER in a 2.4 tag is passed on as read: readers of 2.4
         // take TDRC, so the new year shows.
         "2024", 0, 4, 2024, "TYER=1975 TDRC=2024"},
        {"2.3 tag with both TYER and TDRC, year set",
         testing_support::Id3v2Tag(3, Frame23("TIT2", std::string("\0Song", 5)) +
                                          Frame23("TYER", std::string("\0" "1975", 5)) +
                                          Frame23("TDRC", std::string("\0" "1975", 5))),
         "2024", 0, 3, 2024, "TDRC=2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const std::string path = work.file("track.mp3");
        if (c.tag.empty()) {
            testing_support::CopyFile(mp3, path);
            auto run = testing_support::RunPythonScript(*python, work.path(), kTagAs23WithTdrc,
                                                        {path});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
        } else {
            testing_support::WriteFile(path, c.tag + audio);
        }

        ChangeTagsOptions options;
        options.tagCodePage = text::CodePage::Windows1252;
        options.Field(ChangeField::Year).change = true;
        options.Field(ChangeField::Year).text = c.year;
        if (c.setVersion != 0)
            options.setVersion = c.setVersion;
        const auto change = pages::ChangeTrackTags(path, options);
        ASSERT_NE(change.result, ChangeResult::Failed) << change.reason;

        const TagLibYear after = ReadYear(path);
        EXPECT_EQ(after.version, c.version);
        EXPECT_EQ(after.year, c.taglib);
        std::string frames;
        for (const auto& f : after.dateFrames)
            frames += (frames.empty() ? "" : " ") + f;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(MutagenYear(*python, work, path), c.year);
    }
}

TEST(YearFrames, ClearingTheYearRemovesStrayDateFramesToo)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const auto mp3 = testing_support::ShortMp3(dir.path(), "clean.mp3");
    const std::string audio = testing_support::ReadFile(mp3);

    struct Case {
        const char* name;
        std::string tag; // empty: mutagen writes a 2.3 tag with TDRC
        int setVersion;  // 0: leave the version
    };
    const std::vector<Case> cases = {
        {"2.3 tag with TDRC from mutagen", "", 0},
        {"2.3 tag with TDRC from mutagen, written as 2.4", "", 4},
        // mutagen reads a TYER in a 2.4 tag as the year when there is no TDRC.
        {"2.4 tag with TYER, TDAT and TIME",
         testing_support::Id3v2Tag(4, Frame24("TIT2", std::string("\0Song", 5)) +
                                          Frame24("TYER", std::string("\0" "1975", 5)) +
                                          Frame24("TDAT", std::string("\0" "0103", 5)) +
                                          Frame24("TIME", std::string("\0" "1200", 5))),
         0},
        {"2.3 tag with TYER and TDRC",
         testing_support::Id3v2Tag(3, Frame23("TIT2", std::string("\0Song", 5)) +
                                          Frame23("TYER", std::string("\0" "1975", 5)) +
                                          Frame23("TDRC", std::string("\0" "1975", 5))),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const std::string path = work.file("track.mp3");
        if (c.tag.empty()) {
            testing_support::CopyFile(mp3, path);
            auto run = testing_support::RunPythonScript(*python, work.path(), kTagAs23WithTdrc,
                                                        {path});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
        } else {
            testing_support::WriteFile(path, c.tag + audio);
        }

        ChangeTagsOptions options;
        options.tagCodePage = text::CodePage::Windows1252;
        options.Field(ChangeField::Year).clear = true;
        if (c.setVersion != 0)
            options.setVersion = c.setVersion;
        const auto change = pages::ChangeTrackTags(path, options);
        ASSERT_NE(change.result, ChangeResult::Failed) << change.reason;

        const TagLibYear after = ReadYear(path);
        EXPECT_EQ(after.year, 0u);
        EXPECT_TRUE(after.dateFrames.empty()) << after.dateFrames.front();
        EXPECT_EQ(MutagenYear(*python, work, path), "");
        TagLib::MPEG::File file(path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "Song");
        EXPECT_TRUE(file.ID3v2Tag()->frameListMap()["TDAT"].isEmpty());
        EXPECT_TRUE(file.ID3v2Tag()->frameListMap()["TIME"].isEmpty());
    }
}

TEST(YearFrames, AStrayDateFrameStaysWhenTheYearIsLeftAlone)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const auto mp3 = testing_support::ShortMp3(dir.path(), "clean.mp3");
    const std::string path = dir.file("track.mp3");
    testing_support::CopyFile(mp3, path);
    auto run = testing_support::RunPythonScript(*python, dir.path(), kTagAs23WithTdrc, {path});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // Only the artist changes: the year that only the stray frame holds is
    // kept, not dropped.
    ChangeTagsOptions options;
    options.tagCodePage = text::CodePage::Windows1252;
    options.Field(ChangeField::Artist).change = true;
    options.Field(ChangeField::Artist).text = "Queen";
    const auto change = pages::ChangeTrackTags(path, options);
    ASSERT_NE(change.result, ChangeResult::Failed) << change.reason;

    const TagLibYear after = ReadYear(path);
    EXPECT_EQ(after.year, 1975u);
    ASSERT_EQ(after.dateFrames.size(), 1u);
    EXPECT_EQ(after.dateFrames[0], "TDRC=1975");
    EXPECT_EQ(MutagenYear(*python, dir, path), "1975");
}

} // namespace
