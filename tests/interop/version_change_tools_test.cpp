// Change Tags setting the ID3v2 version of files that mutagen tagged with
// frames of every text layout, credits, dates and chapters, then read by
// mutagen (as stored, not translated), TagLib, eyeD3 and id3v2: a tag
// written as 2.3 uses no encoding 2.3 lacks and none of the frames it has no
// place for, and every reader finds the texts, credits, dates and chapter
// titles where its version keeps them.

#include <gtest/gtest.h>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using namespace std::string_literals;

// A chapter title longer than 127 bytes, so that its frame size reads
// differently as a plain and as a sync-safe number.
const std::string kLongChapter = "Глава первая, " + std::string(150, 'x');

// Every text in UTF-8, as mutagen writes version 2.4 by default.
const std::string kFrames24 = R"(
m.TIT2(encoding=3, text=['Песня'])
m.TPE1(encoding=3, text=['Исполнитель'])
m.TSOP(encoding=3, text=['Исполнитель, Тот'])
m.COMM(encoding=3, lang='eng', desc='', text=['Комментарий'])
m.TXXX(encoding=3, desc='Каталог', text=['№1'])
m.WXXX(encoding=3, desc='Ссылка', url='http://example.com/')
m.USLT(encoding=3, lang='rus', desc='', text='Слова\nвторая строка')
m.SYLT(encoding=3, lang='rus', format=2, type=1, desc='синхр', text=[('Ла', 1000), ('Ля', 2000)])
m.APIC(encoding=3, mime='image/png', type=3, desc='Обложка', data=b'\x89PNG\r\n\x1a\n' + bytes(range(256)))
m.GEOB(encoding=3, mime='text/plain', filename='файл.txt', desc='описание', data=b'hello')
m.USER(encoding=3, lang='rus', text='Условия')
m.TIPL(encoding=3, people=[['producer', 'Борис'], ['mix', 'Eve']])
m.TMCL(encoding=3, people=[['guitar', 'Дима']])
m.TDOR(encoding=0, text=['1969-08-15'])
m.TDRC(encoding=0, text=['2004-03-15'])
m.TMOO(encoding=3, text=['спокойно'])
m.TDRL(encoding=0, text=['2005'])
m.RVA2(desc='track', channel=1, gain=-3.5, peak=0.9)
m.Frames['TCMP'](encoding=3, text=['1'])
m.Frames['TSO2'](encoding=3, text=['Альбом'])
m.CHAP(element_id='chp0', start_time=0, end_time=250, sub_frames=[m.TIT2(encoding=3, text=[')" +
                              kLongChapter + R"('])])
m.CHAP(element_id='chp1', start_time=250, end_time=500, sub_frames=[m.TIT2(encoding=3, text=['Вторая']), m.WXXX(encoding=3, desc='ссылка', url='http://x/')])
m.CTOC(element_id='toc', flags=m.CTOCFlags.TOP_LEVEL | m.CTOCFlags.ORDERED, child_element_ids=['chp0', 'chp1'], sub_frames=[m.TIT2(encoding=3, text=['Оглавление'])])
)";

// Every frame as stored (translate=False: no conversion on reading), with
// the frames embedded in chapters as "CHAP/TIT2".
constexpr const char* kDump = R"(
import json, sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
out = {"version": "%d.%d" % (t.version[0], t.version[1]), "frames": []}
def add(f, parent):
    enc = getattr(f, "encoding", None)
    entry = {"id": parent + f.FrameID, "encoding": -1 if enc is None else int(enc)}
    if f.FrameID in ("IPLS", "TIPL", "TMCL"):
        entry["value"] = [list(p) for p in f.people]
    elif f.FrameID == "SYLT":
        entry["value"] = [[s, int(ms)] for s, ms in f.text]
    elif hasattr(f, "text") and f.FrameID not in ("CHAP", "CTOC"):
        entry["value"] = f.text if isinstance(f.text, str) else [str(x) for x in f.text]
    out["frames"].append(entry)
    for s in getattr(f, "sub_frames", {}).values():
        add(s, f.FrameID + "/")
for f in t.values():
    add(f, "")
print(json.dumps(out, ensure_ascii=False))
)";

nlohmann::json MutagenView(const std::string& python, const std::string& path)
{
    auto r = testing_support::RunPythonScript(python, std::filesystem::path(path).parent_path(),
                                              kDump, {path});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.exitCode == 0 ? nlohmann::json::parse(r.output) : nlohmann::json{};
}

// The value mutagen gives for a frame id, or null; for an id that stands
// several times (the titles of chapters), the values in a sorted array.
nlohmann::json ValueOf(const nlohmann::json& view, const std::string& id)
{
    std::vector<nlohmann::json> values;
    for (const auto& f : view["frames"])
        if (f["id"] == id)
            values.push_back(f.contains("value") ? f["value"] : nlohmann::json("<no value>"));
    if (values.empty())
        return nullptr;
    if (values.size() == 1)
        return values.front();
    std::sort(values.begin(), values.end());
    return values;
}

// mutagen lists credits in the order it read them, and sorts frames when
// it saves: compared as a set of pairs.
std::set<std::vector<std::string>> Credits(const nlohmann::json& value)
{
    std::set<std::vector<std::string>> pairs;
    if (value.is_array())
        for (const auto& p : value)
            pairs.insert(p.get<std::vector<std::string>>());
    return pairs;
}

std::set<std::string> IdsOf(const nlohmann::json& view)
{
    std::set<std::string> ids;
    for (const auto& f : view["frames"])
        ids.insert(f["id"].get<std::string>());
    return ids;
}

pages::TrackChange SetVersion(const std::string& path, int version)
{
    pages::ChangeTagsOptions options;
    options.setVersion = version;
    options.tagCodePage = text::CodePage::Windows1252;
    return pages::ChangeTrackTags(path, options);
}

std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

// What TagLib reads of the credits, the original date, the lyrics and the
// chapter titles (TagLib turns 2.3 IPLS and TORY into TIPL and TDOR).
struct TagLibView {
    int version = 0;
    std::string people, original, lyrics;
    std::set<std::string> chapters; // element id=title
};

TagLibView ReadWithTagLib(const std::string& path)
{
    TagLibView v;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.hasID3v2Tag())
        return v;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    v.version = static_cast<int>(tag->header()->majorVersion());
    const auto& map = tag->frameListMap();
    if (!map["TIPL"].isEmpty())
        v.people = Utf8(map["TIPL"].front()->toString());
    if (!map["TDOR"].isEmpty())
        v.original = Utf8(map["TDOR"].front()->toString());
    if (!map["USLT"].isEmpty())
        v.lyrics = Utf8(map["USLT"].front()->toString());
    for (TagLib::ID3v2::Frame* f : tag->frameList()) {
        std::string title;
        std::string element;
        TagLib::ID3v2::FrameList titles;
        if (auto* c = dynamic_cast<TagLib::ID3v2::ChapterFrame*>(f)) {
            element = std::string(c->elementID().data(), c->elementID().size());
            titles = c->embeddedFrameList("TIT2");
        } else if (auto* t = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame*>(f)) {
            element = std::string(t->elementID().data(), t->elementID().size());
            titles = t->embeddedFrameList("TIT2");
        } else {
            continue;
        }
        if (!titles.isEmpty())
            title = Utf8(titles.front()->toString());
        v.chapters.insert(element + "=" + title);
    }
    return v;
}

// A tool run with a UTF-8 locale, so that it prints the texts it decoded
// as they are.
testing_support::CommandResult RunInUtf8(const std::vector<std::string>& argv)
{
    const char* old = std::getenv("LC_ALL");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto r = testing_support::RunCommand(argv);
    if (saved)
        ::setenv("LC_ALL", saved->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    return r;
}

TEST(VersionChangeTools, Tag24WrittenAs23IsAValid23TagForEveryReader)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const std::string path = testing_support::ShortMp3(dir.path(), "song.mp3").string();
    auto tagged = testing_support::MutagenWrite(*python, path, 4, kFrames24);
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;

    pages::TrackChange change = SetVersion(path, 3);
    ASSERT_EQ(change.result, pages::ChangeResult::Written) << change.reason;
    std::set<std::string> lost;
    for (const auto& l : change.losses)
        lost.insert(l.item);
    // Kept frames 2.3 has no place for, the record's fields it has no frame
    // for, the musicians' list merged into IPLS, TDOR's month and day.
    EXPECT_EQ(lost, (std::set<std::string>{"RVA2", "TMOO", "TDRL", "TMCL", "TDOR"}));

    const nlohmann::json view = MutagenView(*python, path);
    ASSERT_TRUE(view.contains("frames"));
    EXPECT_EQ(view["version"], "2.3");
    for (const auto& f : view["frames"]) {
        const int encoding = f["encoding"];
        EXPECT_TRUE(encoding == -1 || encoding == 0 || encoding == 1)
            << f["id"] << " in encoding " << encoding;
    }
    const std::set<std::string> ids = IdsOf(view);
    for (const char* id : {"TIPL", "TMCL", "TDOR", "TDRC", "TDRL", "TMOO", "RVA2"})
        EXPECT_EQ(ids.count(id), 0u) << id << " in a 2.3 tag";
    for (const char* id : {"TSOP", "TSO2", "TCMP"})
        EXPECT_EQ(ids.count(id), 1u) << id;
    EXPECT_EQ(Credits(ValueOf(view, "IPLS")),
              (std::set<std::vector<std::string>>{
                  {"producer", "Борис"}, {"mix", "Eve"}, {"guitar", "Дима"}}));
    EXPECT_EQ(ValueOf(view, "TORY"), nlohmann::json::parse(R"(["1969"])"));
    EXPECT_EQ(ValueOf(view, "TYER"), nlohmann::json::parse(R"(["2004"])"));
    EXPECT_EQ(ValueOf(view, "USLT"), "Слова\nвторая строка");
    EXPECT_EQ(ValueOf(view, "SYLT"), nlohmann::json::parse(R"([["Ла",1000],["Ля",2000]])"));
    EXPECT_EQ(ValueOf(view, "USER"), "Условия");
    EXPECT_EQ(ValueOf(view, "TSO2"), nlohmann::json::parse(R"(["Альбом"])"));
    EXPECT_EQ(ValueOf(view, "CHAP/TIT2"),
              nlohmann::json::array(
                  {nlohmann::json::array({"Вторая"}), nlohmann::json::array({kLongChapter})}));
    EXPECT_EQ(ids.count("CHAP/WXXX"), 1u);
    EXPECT_EQ(ValueOf(view, "CTOC/TIT2"), nlohmann::json::parse(R"(["Оглавление"])"));

    const TagLibView taglib = ReadWithTagLib(path);
    EXPECT_EQ(taglib.version, 3);
    EXPECT_NE(taglib.people.find("Борис"), std::string::npos) << taglib.people;
    EXPECT_NE(taglib.people.find("Дима"), std::string::npos) << taglib.people;
    EXPECT_EQ(taglib.original, "1969");
    EXPECT_EQ(taglib.lyrics, "Слова\nвторая строка");
    EXPECT_EQ(taglib.chapters,
              (std::set<std::string>{"chp0=" + kLongChapter, "chp1=Вторая", "toc=Оглавление"}));

    // id3lib shows a 2.3 text in an encoding 2.3 lacks as empty.
    auto id3v2 = RunInUtf8({"id3v2", "-l", path});
    ASSERT_EQ(id3v2.exitCode, 0) << id3v2.errors;
    for (const char* text : {"Песня", "Исполнитель", "Комментарий", "Слова", "Условия", "Обложка",
                             "описание", "файл.txt", "Каталог"})
        EXPECT_NE(id3v2.output.find(text), std::string::npos) << text << " in\n" << id3v2.output;

    auto eyed3 = RunInUtf8({"eyeD3", "--no-color", path});
    ASSERT_EQ(eyed3.exitCode, 0) << eyed3.errors;
    EXPECT_NE(eyed3.output.find("ID3 v2.3"), std::string::npos) << eyed3.output;
    for (const char* text : {"title: Песня", "original release date: 1969",
                             "recording date: 2004-03-15", "Слова", "Description: Обложка"})
        EXPECT_NE(eyed3.output.find(text), std::string::npos) << text << " in\n" << eyed3.output;
    EXPECT_EQ(eyed3.errors.find("Invalid"), std::string::npos) << eyed3.errors;
}

TEST(VersionChangeTools, Tag23WrittenAs24KeepsCreditsDatesAndChapters)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    const std::string path = testing_support::ShortMp3(dir.path(), "song.mp3").string();
    // mutagen converts these for 2.3 as it saves: IPLS, TORY, TYER, TDAT,
    // TIME, UTF-16 texts, chapters with plain 32-bit sizes inside.
    auto tagged = testing_support::MutagenWrite(*python, path, 3,
                                                R"(
m.TIT2(encoding=1, text=['Песня'])
m.TIPL(encoding=1, people=[['producer', 'Борис'], ['mix', 'Eve']])
m.TDOR(encoding=0, text=['1969'])
m.TDRC(encoding=0, text=['2004-03-15T10:30'])
m.USLT(encoding=1, lang='rus', desc='', text='Слова')
m.CHAP(element_id='chp0', start_time=0, end_time=250, sub_frames=[m.TIT2(encoding=1, text=[')" +
                                                    kLongChapter + R"('])])
m.CTOC(element_id='toc', flags=m.CTOCFlags.TOP_LEVEL, child_element_ids=['chp0'], sub_frames=[m.TIT2(encoding=1, text=['Оглавление'])])
)");
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
    const nlohmann::json before = MutagenView(*python, path);
    ASSERT_EQ(before["version"], "2.3");
    ASSERT_EQ(IdsOf(before).count("IPLS"), 1u);

    pages::TrackChange change = SetVersion(path, 4);
    ASSERT_EQ(change.result, pages::ChangeResult::Written) << change.reason;
    EXPECT_TRUE(change.losses.empty()) << change.losses.front().Text();

    const nlohmann::json view = MutagenView(*python, path);
    EXPECT_EQ(view["version"], "2.4");
    const std::set<std::string> ids = IdsOf(view);
    for (const char* id : {"IPLS", "TORY", "TYER", "TDAT", "TIME"})
        EXPECT_EQ(ids.count(id), 0u) << id << " in a 2.4 tag";
    EXPECT_EQ(Credits(ValueOf(view, "TIPL")),
              (std::set<std::vector<std::string>>{{"producer", "Борис"}, {"mix", "Eve"}}));
    EXPECT_EQ(ValueOf(view, "TDOR"), nlohmann::json::parse(R"(["1969"])"));
    // mutagen shows a time after a space.
    EXPECT_EQ(ValueOf(view, "TDRC"), nlohmann::json::parse(R"(["2004-03-15 10:30"])"));
    EXPECT_EQ(ValueOf(view, "USLT"), "Слова");
    EXPECT_EQ(ValueOf(view, "CHAP/TIT2"), nlohmann::json::array({kLongChapter}));
    EXPECT_EQ(ValueOf(view, "CTOC/TIT2"), nlohmann::json::parse(R"(["Оглавление"])"));

    const TagLibView taglib = ReadWithTagLib(path);
    EXPECT_EQ(taglib.version, 4);
    EXPECT_NE(taglib.people.find("Борис"), std::string::npos) << taglib.people;
    EXPECT_EQ(taglib.original, "1969");
    EXPECT_EQ(taglib.chapters, (std::set<std::string>{"chp0=" + kLongChapter, "toc=Оглавление"}));

    auto eyed3 = RunInUtf8({"eyeD3", "--no-color", path});
    ASSERT_EQ(eyed3.exitCode, 0) << eyed3.errors;
    EXPECT_NE(eyed3.output.find("ID3 v2.4"), std::string::npos) << eyed3.output;
    EXPECT_NE(eyed3.output.find("original release date: 1969"), std::string::npos) << eyed3.output;
}

TEST(VersionChangeTools, Version23TagWithUtf8FramesIsWrittenWithoutThem)
{
    // Some taggers put UTF-8 into 2.3 tags, which id3lib and other 2.3
    // readers show as empty. A write of such a tag (here: a new artist)
    // stores the kept frames' texts in UTF-16; a file left as it is keeps
    // its bytes.
    TempDir dir;
    const auto mp3 = testing_support::ShortMp3(dir.path(), "song.mp3");
    const std::string audio = testing_support::ReadFile(mp3);
    const std::string frames =
        testing_support::Frame23("TIT2", "\x01"s + "\xFF\xFE\x1F\x04\x35\x04"s + "\x00\x00"s) +
        testing_support::Frame23("USLT", "\x03rus\x00"s + "Слова песни") +
        testing_support::Frame23("TSOP", "\x03"s + "Сорт") +
        testing_support::Frame23("APIC", "\x03image/png\x00\x03"s + "Обложка" + "\x00"s +
                                             "\x89PNG\r\n\x1a\n\x00\x01"s);
    const std::string file = testing_support::Id3v2Tag(3, frames + std::string(200, '\0')) + audio;
    testing_support::WriteFile(mp3, file);

    pages::ChangeTagsOptions nothing;
    nothing.tagCodePage = text::CodePage::Windows1252;
    nothing.setVersion = 3;
    EXPECT_EQ(pages::ChangeTrackTags(mp3.string(), nothing).result, pages::ChangeResult::Untouched);
    EXPECT_EQ(testing_support::ReadFile(mp3), file);

    pages::ChangeTagsOptions artist = nothing;
    artist.Field(pages::ChangeField::Artist) = {true, false, "Исполнитель"};
    pages::TrackChange change = pages::ChangeTrackTags(mp3.string(), artist);
    ASSERT_EQ(change.result, pages::ChangeResult::Written) << change.reason;
    EXPECT_TRUE(change.losses.empty()) << change.losses.front().Text();

    auto id3v2 = RunInUtf8({"id3v2", "-l", mp3.string()});
    ASSERT_EQ(id3v2.exitCode, 0) << id3v2.errors;
    for (const char* text : {"Пе", "Исполнитель", "Слова песни", "Обложка"})
        EXPECT_NE(id3v2.output.find(text), std::string::npos) << text << " in\n" << id3v2.output;

    SORVANE_REQUIRE_MUTAGEN(python);
    const nlohmann::json view = MutagenView(*python, mp3.string());
    EXPECT_EQ(view["version"], "2.3");
    for (const auto& f : view["frames"]) {
        const int encoding = f["encoding"];
        EXPECT_TRUE(encoding == -1 || encoding == 0 || encoding == 1)
            << f["id"] << " in encoding " << encoding;
    }
    EXPECT_EQ(ValueOf(view, "USLT"), "Слова песни");
    EXPECT_EQ(ValueOf(view, "TSOP"), nlohmann::json::parse(R"(["Сорт"])"));
}

} // namespace
