// Tags as mutagen and TagLib write them, with the values our rewrite used
// to lose (several values in a 2.3 frame, TDRC in a 2.3 tag, a timestamp to
// the second, a one-character comment without its terminator, a comment
// without text, an empty URL): after Change Tags sets the album, mutagen and
// TagLib read every other value as they read it before.

#include <gtest/gtest.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

using testing_support::TempDir;

namespace {

// Every frame as mutagen reads it, one line each, sorted; the album left
// out. mutagen merges the TYER, TDAT and TIME of a 2.3 tag into TDRC
// ("1975-06-01 10:30:00"), so timestamps are compared by their parts.
constexpr const char* kDump = R"(
import sys
from mutagen.id3 import ID3, ID3TimeStamp
t = ID3(sys.argv[1])
lines = []
def shown(x):
    if isinstance(x, ID3TimeStamp):
        return repr(tuple(getattr(x, p) or 0 for p in ("year", "month", "day", "hour", "minute", "second")))
    return str(x)
for f in t.values():
    if f.FrameID == "TALB":
        continue
    text = getattr(f, "text", None)
    lines.append(f.HashKey + "=" + (repr([shown(x) for x in text]) if text is not None else f.pprint()))
print("\n".join(sorted(lines)))
)";

std::string MutagenDump(const std::string& python, const TempDir& dir, const std::string& path)
{
    auto run = testing_support::RunPythonScript(python, dir.path(), kDump, {path});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return run.output;
}

// mutagen writing a raw tag: several values kept apart in 2.3 (v23_sep
// None) and the frames saved as given, without converting them to 2.3.
std::string MutagenScript(int version, const std::string& frames)
{
    return "import sys\n"
           "import mutagen.id3 as m\n"
           "t = m.ID3()\n" +
           frames + "t.save(sys.argv[1], v2_version=" + std::to_string(version) +
           ", v23_sep=None)\n";
}

TEST(RewriteKeepsInterop, MutagenAndTagLibReadTheSameAfterAnUnrelatedChange)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const auto mp3 = testing_support::ShortMp3(dir.path(), "clean.mp3");

    struct Case {
        const char* what;
        int version;
        std::string frames; // mutagen statements; empty: TagLib writes the comment
    };
    const std::vector<Case> cases = {
        {"2.3: several artists and composers, TDRC without TYER", 3,
         "t.add(m.TPE1(encoding=0, text=['Alice', 'Bob']))\n"
         "t.add(m.TCOM(encoding=1, text=['Анна', 'Ben']))\n"
         "t.add(m.TDRC(encoding=0, text=['1975-06-01T10:30']))\n"},
        {"2.3: comments without text or of two values, empty URL and TPE2, TBPM 0", 3,
         "t.add(m.COMM(encoding=0, lang='eng', desc='note', text=[]))\n"
         "t.add(m.COMM(encoding=1, lang='eng', desc='', text=['один', 'two']))\n"
         "t.add(m.WOAR(url=''))\n"
         "t.add(m.TPE2(encoding=0, text=[]))\n"
         "t.add(m.TBPM(encoding=0, text=['0']))\n"
         "t.add(m.TIT2(encoding=0, text=['Song']))\n"},
        {"2.4: a timestamp one second past midnight, several genres", 4,
         "t.add(m.TDRC(encoding=0, text=['2002-01-01T00:00:01']))\n"
         "t.add(m.TCON(encoding=3, text=['Jazz', 'Électro']))\n"},
        {"2.4 by TagLib: a comment of one character", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const std::string path = work.file("track.mp3");
        testing_support::CopyFile(mp3, path);
        if (c.frames.empty()) {
            TagLib::MPEG::File file(path.c_str(), false);
            file.ID3v2Tag(true)->setComment("x");
            ASSERT_TRUE(file.save());
        } else {
            auto run = testing_support::RunPythonScript(*python, work.path(),
                                                        MutagenScript(c.version, c.frames), {path});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
        }
        const std::string before = MutagenDump(*python, work, path);
        ASSERT_FALSE(before.empty());

        pages::ChangeTagsOptions options;
        options.tagCodePage = text::CodePage::Windows1252;
        options.Field(pages::ChangeField::Album).change = true;
        options.Field(pages::ChangeField::Album).text = "New album";
        const auto change = pages::ChangeTrackTags(path, options);
        ASSERT_EQ(change.result, pages::ChangeResult::Written) << change.reason;
        EXPECT_TRUE(change.losses.empty()) << change.losses.front().Text();

        EXPECT_EQ(MutagenDump(*python, work, path), before);
        TagLib::MPEG::File file(path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        EXPECT_EQ(file.ID3v2Tag()->album().to8Bit(true), "New album");
        if (c.frames.empty()) {
            EXPECT_EQ(file.ID3v2Tag()->comment().to8Bit(true), "x");
        }
    }
}

} // namespace
