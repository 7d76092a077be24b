/*
 * Checks how a track's tags become a directory text and a group key, how files gather into a plan,
 * and how files alone in their directory are regrouped. Tables of tag fields go through MakeTrack
 * and Options into the target functions. Tables of planned files go through MakePlan,
 * GroupLonelyFiles changes the plan in place, and Render turns the result into one line to
 * compare. ReferenceGroup works the same regrouping out independently, and random plans must give
 * equal lines from both. Nothing here touches a disk: paths are mere labels, and the clock is a
 * fixed day.
 */
#include "pages/toss/toss_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tags/probe.h"

namespace {

using pages::TossOptions;

// 2023-06-01, so that a missing year stands as "202x".
std::chrono::system_clock::time_point June2023()
{
    using namespace std::chrono;
    // A fixed day keeps the fallback for a missing year at "202x" whatever the real date is; the
    // tables below spell that text out.
    return sys_days{year{2023} / June / 1};
}

// Tag fields by name: "TPE1", "TALB", "TIT2", "TCON", "TDRC" (a year) for
// the ID3v2 tag, "v1artist", "v1album", "v1genre" (a number) for ID3v1.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The three things a target is worked out from. The flags say which of the two tags count, so a
// filled tag needs its flag set as well.
struct Track {
    int flags = 0;
    tags::Id3v1Tag id3v1;
    tags::Id3v2Tag id3v2;
};

// Starts from an MPEG file without tags and raises a tag's flag only when a field of that tag is
// named, so the field list alone decides which tags the track has.
Track MakeTrack(const Fields& fields)
{
    Track t;
    t.flags = tags::kProbeMpeg;
    for (const auto& [name, value] : fields) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (name.rfind("v1", 0) == 0) {
            t.flags |= tags::kProbeId3v1;
            if (name == "v1artist")
                t.id3v1.artist = value;
            else if (name == "v1album")
                t.id3v1.album = value;
            else if (name == "v1genre")
                t.id3v1.genre = std::stoi(value);
            // Skips the ID3v2 part below; without it a track with only ID3v1 fields would also be
            // flagged as having an ID3v2 tag.
            continue;
        }
        t.flags |= tags::kProbeId3v2;
        // TDRC, the recording time, is a frame of ID3v2.4, hence version 4.
        t.id3v2.version = 4;
        if (name == "TPE1")
            t.id3v2.TPE1 = value;
        else if (name == "TALB")
            t.id3v2.TALB = value;
        else if (name == "TIT2")
            t.id3v2.TIT2 = value;
        else if (name == "TCON")
            t.id3v2.TCON = value;
        else if (name == "TDRC") {
            // The year counts together with its presence mark, so both are set here.
            t.id3v2.TDRC.year = std::stoi(value);
            t.id3v2.TDRC.present = 1;
        } else
            ADD_FAILURE() << "unknown field " << name;
    }
    return t;
}

// The tables below show what the order picks for the key: 0 artist, 1 album, 2 title, 3 genre, 4
// year. Other values, such as -1 or 5, pick no field and leave a key of one backslash. In the
// style, %1 is the artist, %2 the album and %5 the year.
TossOptions Options(std::string dirStyle, int lonelyOrder = 0)
{
    TossOptions o;
    o.dirStyle = std::move(dirStyle);
    o.lonelyOrder = lonelyOrder;
    o.now = June2023();
    return o;
}

TEST(TossTarget, DirectoryTextAndKeyFromTags)
{
    struct Case {
        const char* what;
        std::string dirStyle;
        int lonelyOrder;
        Fields fields;
        std::string dir, key;
    };
    // 45 bytes over the 255 a component may have by default, so the last case can see the cut.
    const std::string longName(300, 'a');
    // The key is one cleaned field plus a closing backslash, taken apart from the template: with
    // "\%1" and order 1, artist A and album Z give directory "\A\" but key "Z\". Missing fields
    // differ: artist, title and genre get an "Unknown" text, the year gets "202x", while a missing
    // album drops its level and leaves the key "\". Separators inside a value turn into spaces, so
    // "AC/DC" stays one level, "AC DC".
    const Case cases[] = {
        {"default template", "\\%1\\%2", 0, {{"TPE1", "A"}, {"TALB", "B"}}, "\\A\\B\\", "A\\"},
        {"album missing leaves one level", "\\%1\\%2", 0, {{"TPE1", "A"}}, "\\A\\", "A\\"},
        {"template starting with a placeholder", "%1\\%2", 0, {{"TPE1", "X"}, {"TALB", "Y"}},
         "X\\Y\\", "X\\"},
        {"slash typed in the template separates", "%1/%2", 0, {{"TPE1", "X"}, {"TALB", "Y"}},
         "X\\Y\\", "X\\"},
        {"only backslashes left", "\\%2", 1, {{"TPE1", "A"}}, "\\", "\\"},
        {"ID3v1 only", "\\%1\\%2", 1, {{"v1artist", "V"}, {"v1album", "W"}}, "\\V\\W\\", "W\\"},
        {"ID3v2 before ID3v1", "\\%1", 0, {{"TPE1", "Two"}, {"v1artist", "One"}}, "\\Two\\",
         "Two\\"},
        {"missing artist falls back", "\\%1", 0, {{"TALB", "B"}}, "\\Unknown Artist\\",
         "Unknown Artist\\"},
        {"key by title falls back", "\\%1", 2, {{"TPE1", "A"}}, "\\A\\", "Unknown Title\\"},
        {"key by genre number", "\\%1", 3, {{"TPE1", "A"}, {"v1genre", "17"}}, "\\A\\", "Rock\\"},
        {"key by genre text", "\\%1", 3, {{"TPE1", "A"}, {"TCON", "Trip Hop"}}, "\\A\\",
         "Trip Hop\\"},
        {"key by genre, none", "\\%1", 3, {{"TPE1", "A"}}, "\\A\\", "Unknown\\"},
        {"key by year", "\\%1", 4, {{"TPE1", "A"}, {"TDRC", "1999"}}, "\\A\\", "1999\\"},
        {"key by year, none: current year with x", "\\%5", 4, {{"TPE1", "A"}}, "\\202x\\",
         "202x\\"},
        {"key by album, none: one backslash", "\\%1\\%2", 1, {{"TPE1", "A"}}, "\\A\\", "\\"},
        {"key taken even when the template lacks the field", "\\%1", 1,
         {{"TPE1", "A"}, {"TALB", "Z"}}, "\\A\\", "Z\\"},
        {"no field chosen", "\\%1", -1, {{"TPE1", "A"}}, "\\A\\", "\\"},
        {"index past the fields", "\\%1", 5, {{"TPE1", "A"}}, "\\A\\", "\\"},
        // Sound behaviour: a tag value never adds or climbs a level.
        {"slash in a value", "\\%1\\%2", 0, {{"TPE1", "AC/DC"}, {"TALB", "B"}}, "\\AC DC\\B\\",
         "AC DC\\"},
        {"backslash in a value", "\\%1", 0, {{"TPE1", "a\\b"}}, "\\a b\\", "a b\\"},
        {"dots cannot climb", "\\%1\\%2", 0, {{"TPE1", ".."}, {"TALB", "."}}, "\\_\\_\\", "_\\"},
        {"dots and separators", "\\%1", 0, {{"TPE1", "../../etc"}}, "\\_. .. etc\\",
         "_. .. etc\\"},
        // Sound behaviour: a level stays visible and shows what it is.
        {"a leading dot would hide the folder", "\\%1\\%2", 0,
         {{"TPE1", ".38 Special"}, {"TALB", ".hack"}}, "\\_38 Special\\_hack\\", "_38 Special\\"},
        {"spaces at either end of a level go", "\\%1\\%2", 0, {{"TPE1", " A "}, {"TALB", "B "}},
         "\\A\\B\\", "A\\"},
        {"bidirectional override, isolate, C1 control and BOM", "\\%1", 0,
         {{"TPE1", "a\u202Eb\u2066c\u0085d\uFEFFe"}}, "\\a_b_c_d_e\\", "a_b_c_d_e\\"},
        {"characters names cannot hold", "\\%1", 0, {{"TPE1", "What?: \"x\" *"}}, "\\What    x\\",
         "What    x\\"},
        {"case kept", "\\%1", 0, {{"TPE1", "a"}}, "\\a\\", "a\\"},
        {"long component cut to 255 bytes", "\\%1\\%2", 0, {{"TPE1", longName}, {"TALB", "B"}},
         "\\" + std::string(255, 'a') + "\\B\\", std::string(255, 'a') + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case here gets its target from a single call with fresh options, so nothing carries
        // over from the case before; the second loop covers the shared builder.
        const Track t = MakeTrack(c.fields);
        const auto target =
            pages::TargetForTrack(Options(c.dirStyle, c.lonelyOrder), t.flags, t.id3v1, t.id3v2);
        EXPECT_EQ(target.dir, c.dir);
        EXPECT_EQ(target.groupKey, c.key);
    }
    // A scan's builder remembers cleaned texts: shared by every case with
    // the same options, twice over, it must give the same answers.
    std::map<std::pair<std::string, int>, pages::TossTargetBuilder> builders;
    // In the second pass each builder has already met every text it is given, so answers that come
    // from its memory are compared too.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pass ? " (again)" : ""));
            // Style and order are enough as the key, since Options gives all cases the same values
            // for the rest. Cases with equal options thus meet in one builder, and a text
            // remembered for one must not leak into another.
            auto it = builders.find({c.dirStyle, c.lonelyOrder});
            if (it == builders.end())
                it = builders
                         .emplace(std::make_pair(c.dirStyle, c.lonelyOrder),
                                  pages::TossTargetBuilder(Options(c.dirStyle, c.lonelyOrder)))
                         .first;
            const Track t = MakeTrack(c.fields);
            const auto target = it->second.Target(t.flags, t.id3v1, t.id3v2);
            EXPECT_EQ(target.dir, c.dir);
            EXPECT_EQ(target.groupKey, c.key);
        }
    }
}

TEST(TossTarget, FileWithoutTagsGoesToTheChosenFolder)
{
    // Neither value has a tag flag: one is no flag at all, the other a plain MPEG file.
    for (int flags : {0, tags::kProbeMpeg}) {
        SCOPED_TRACE(flags);
        // Without tags the "Unknown Artist" and "202x" fallbacks must not appear: for every order
        // the directory is empty, which is the chosen folder itself, and the key is one backslash.
        for (int order = -1; order <= 4; ++order) {
            const auto target = pages::TargetForTrack(Options("\\%1\\%2", order), flags,
                                                      tags::NewId3v1Tag(), tags::NewId3v2Tag());
            EXPECT_EQ(target.dir, "");
            EXPECT_EQ(target.groupKey, "\\");
        }
    }
}

TEST(TossTarget, TransliterationOfDirectoryAndKey)
{
    TossOptions o = Options("\\%1\\%2", 0);
    o.useTranslit = true;
    // The two values differ in case on purpose: Ж before a small letter becomes "Zh", while Ч in a
    // word of capitals becomes "CH".
    const Track t = MakeTrack({{"TPE1", "Жук"}, {"TALB", "ЧАЙ"}});
    const auto target = pages::TargetForTrack(o, t.flags, t.id3v1, t.id3v2);
    EXPECT_EQ(target.dir, "\\Zhuk\\CHAY\\");
    EXPECT_EQ(target.groupKey, "Zhuk\\");

    // Same tags, only the switch changed: Cyrillic letters are valid in a folder name and must
    // come through untouched.
    o.useTranslit = false;
    const auto kept = pages::TargetForTrack(o, t.flags, t.id3v1, t.id3v2);
    EXPECT_EQ(kept.dir, "\\Жук\\ЧАЙ\\");
}

TEST(TossTarget, LongCyrillicComponentIsCutOnACharacterBoundary)
{
    // 200 two-byte letters: 400 bytes, cut to 127 letters (254 bytes).
    std::string artist;
    // Each letter takes two bytes in UTF-8, so the odd limit of 255 falls in the middle of one.
    for (int i = 0; i < 200; ++i)
        artist += "Ж";
    TossOptions o = Options("\\%1", 0);
    const Track t = MakeTrack({{"TPE1", artist}});
    const auto target = pages::TargetForTrack(o, t.flags, t.id3v1, t.id3v2);
    // Takes off the backslash at either end: the 256 bytes of directory text leave a component of
    // 254.
    const std::string component = target.dir.substr(1, target.dir.size() - 2);
    EXPECT_EQ(component.size(), 254u);
    EXPECT_EQ(component, artist.substr(0, 254));
    EXPECT_EQ(target.groupKey, component + "\\");

    // Another odd limit: four letters take 8 bytes and a fifth would need 10, so four remain.
    o.maxNameBytes = 9;
    const auto small = pages::TargetForTrack(o, t.flags, t.id3v1, t.id3v2);
    EXPECT_EQ(small.dir, "\\ЖЖЖЖ\\");
}

// A plan given as (directory text, file path, key) in scan order.
struct Planned {
    // The order of these fields matters, as the tables fill them by position.
    std::string dir, path, key;
};

pages::TossPlan MakePlan(const std::vector<Planned>& files)
{
    // Files are added in the order given; a text seen before joins its entry, a new one opens an
    // entry at the end.
    pages::TossPlan plan;
    for (const Planned& p : files)
        plan.AddFile(p.dir, {p.path, p.key});
    return plan;
}

// "dir:file,file|dir:file" for comparing whole plans in one line.
std::string Render(const pages::TossPlan& plan)
{
    // The entry for the chosen folder has an empty text and so shows as ":file", while a plan
    // without entries gives an empty string. Order of entries and of files both show, so a
    // comparison checks them as well.
    std::string s;
    for (const pages::TossDir& d : plan.dirs()) {
        if (!s.empty())
            s += '|';
        s += d.dir + ':';
        for (std::size_t i = 0; i < d.files.size(); ++i)
            s += (i ? "," : "") + d.files[i].path();
    }
    return s;
}

TEST(TossPlan, EntriesInOrderOfTheirFirstFileAndExactTexts)
{
    // File 4 joins file 1 although others came between, and "\a\B\" stays apart from "\A\B\"
    // because texts are compared exactly.
    const pages::TossPlan plan = MakePlan({
        {"\\A\\B\\", "1", "A\\"},
        {"\\a\\B\\", "2", "a\\"},
        {"", "3", "\\"},
        {"\\A\\B\\", "4", "A\\"},
        {"\\A\\", "5", "A\\"},
        {"", "6", "\\"},
    });
    EXPECT_EQ(Render(plan), "\\A\\B\\:1,4|\\a\\B\\:2|:3,6|\\A\\:5");
    EXPECT_EQ(plan.fileCount(), 6u);
}

TEST(TossPlan, FindTossDirFirstMatchInListOrder)
{
    pages::TossPlan plan = MakePlan({
        {"\\Ab\\", "1", ""},
        {"\\A\\", "2", ""},
        {"\\A\\B\\", "3", ""},
        {"", "4", ""},
    });
    // AppendDir does not merge with the entry already there. The new one has no files, so a lookup
    // that returned it instead of the first would fail the check for files below.
    plan.AppendDir("\\A\\"); // a second entry with the same text
    struct Case {
        std::string text;
        std::size_t length;
        const char* firstFile; // nullptr: none, "-": the entry without files
    };
    // Length 0 asks for the whole text; any other length compares only that many leading bytes and
    // ignores the rest of the text. So "\A" with 2 finds "\Ab\" (file 1), the first in the list to
    // start that way, and "\A\Bxyz" with 4 looks for "\A\B" and finds file 3.
    const Case cases[] = {
        {"\\A\\", 0, "2"},     {"\\A\\B\\", 0, "3"}, {"\\a\\", 0, nullptr},
        {"", 0, "4"},          {"\\A", 2, "1"},      {"\\A\\", 3, "2"},
        {"\\A\\Bxyz", 4, "3"}, {"\\A\\C", 4, nullptr}, {"\\", 1, "1"},
        {"\\A\\B\\C\\", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.length));
        const pages::TossDir* found = plan.FindTossDir(c.text, c.length);
        if (!c.firstFile) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        ASSERT_FALSE(found->files.empty());
        EXPECT_EQ(found->files.front().path(), c.firstFile);
    }
}

TEST(LonelyFiles, CountLonelyComparesKeysByteForByte)
{
    const pages::LonelyFiles lonely({{"1", "A\\"}, {"2", "a\\"}, {"3", "A\\"}, {"4", "\\"}});
    EXPECT_EQ(lonely.CountLonely("A\\"), 2u);
    EXPECT_EQ(lonely.CountLonely("a\\"), 1u);
    EXPECT_EQ(lonely.CountLonely("\\"), 1u);
    EXPECT_EQ(lonely.CountLonely("B\\"), 0u);
}

TEST(GroupLonelyFiles, RegroupsAsTheRulesSay)
{
    struct Case {
        const char* what;
        std::vector<Planned> scan;
        std::string expected;
    };
    // One case traced: p1 and p2 share the key "A\B\", so an entry of that name is made for them.
    // The key "A\" of r is its own, but the new entry now starts with it, so r gets an entry "A\"
    // instead of going to the chosen folder. Lonely files are therefore handled in order, each
    // seeing the entries made before it.
    const Case cases[] = {
        {"every directory holds two or more files: nothing changes",
         {{"\\X\\A\\", "x1", "X\\"},
          {"\\X\\A\\", "x2", "X\\"},
          {"", "u1", "\\"},
          {"", "u2", "\\"}},
         "\\X\\A\\:x1,x2|:u1,u2"},
        {"default template: shared key gathers, a key of its own goes to the folder",
         {{"\\X\\A1\\", "x1", "X\\"}, {"\\X\\A2\\", "x2", "X\\"}, {"\\Y\\B\\", "y1", "Y\\"}},
         "X\\:x1,x2|:y1"},
        {"'%1\\%2': a single file joins its artist's other albums",
         {{"X\\Al1\\", "a", "X\\"},
          {"X\\Al1\\", "b", "X\\"},
          {"X\\Al1\\", "c", "X\\"},
          {"X\\Al2\\", "d", "X\\"}},
         "X\\Al1\\:a,b,c|X\\:d"},
        {"a key that an entry equals is appended again beside it",
         {{"X\\", "a", "X\\"}, {"X\\", "b", "X\\"}, {"X\\Y\\", "c", "X\\"}},
         "X\\:a,b|X\\:c"},
        {"a shared key joins the first entry equal to it",
         {{"K\\", "a", "K\\"},
          {"K\\", "b", "K\\"},
          {"\\P\\", "c", "K\\"},
          {"\\Q\\", "d", "K\\"}},
         "K\\:a,b,c,d"},
        {"keys that differ only in case count apart",
         {{"\\a\\1\\", "l", "a\\"}, {"\\A\\2\\", "u", "A\\"}}, ":l,u"},
        {"untagged files together are not lonely",
         {{"", "u1", "\\"}, {"\\X\\A\\", "x", "X\\"}, {"", "u2", "\\"}}, ":u1,u2,x"},
        {"a lone untagged file beside directories that start with a backslash",
         {{"", "u", "\\"}, {"\\X\\A\\", "x1", "X\\"}, {"\\X\\A\\", "x2", "X\\"}},
         "\\X\\A\\:x1,x2|\\:u"},
        {"a lone untagged file when no directory starts with a backslash",
         {{"", "u", "\\"}, {"X\\A\\", "x1", "X\\"}, {"X\\A\\", "x2", "X\\"}},
         "X\\A\\:x1,x2|:u"},
        {"two lone files without a year share the current year",
         {{"\\A\\", "a", "202x\\"}, {"\\B\\", "b", "202x\\"}, {"\\C\\", "c", "1999\\"}},
         "202x\\:a,b|:c"},
        {"a missing album gives the key of one backslash",
         {{"\\A\\", "a", "\\"}, {"\\B\\", "b", "\\"}}, "\\:a,b"},
        {"the chosen folder's entry is reused, not doubled",
         {{"", "u1", "\\"}, {"", "u2", "\\"}, {"\\Y\\", "y", "Y\\"}}, ":u1,u2,y"},
        {"entries made for earlier lonely files are searched",
         {{"\\P\\", "p1", "A\\B\\"}, {"\\Q\\", "p2", "A\\B\\"}, {"\\R\\", "r", "A\\"}},
         "A\\B\\:p1,p2|A\\:r"},
        {"an empty plan", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages::TossPlan plan = MakePlan(c.scan);
        pages::GroupLonelyFiles(plan);
        EXPECT_EQ(Render(plan), c.expected);
        std::size_t files = 0;
        for (const auto& d : plan.dirs())
            files += d.files.size();
        EXPECT_EQ(files, c.scan.size()) << "no file may be lost or doubled";
    }
}

// The regrouping done the plain way, walking lists from the start at every
// lookup, to hold the indexed version to the same answers.
std::string ReferenceGroup(const std::vector<Planned>& scan)
{
    struct Dir {
        std::string dir;
        std::vector<Planned> files;
    };
    // A plain list in order of first appearance; that order decides which entry a lookup finds
    // first and how the result is rendered.
    std::vector<Dir> dirs;
    for (const Planned& p : scan) {
        auto it = std::find_if(dirs.begin(), dirs.end(), [&](const Dir& d) { return d.dir == p.dir; });
        if (it == dirs.end()) {
            dirs.push_back({p.dir, {}});
            // Adding to the vector may move its elements, so the iterator has to be taken anew.
            it = dirs.end() - 1;
        }
        it->files.push_back(p);
    }
    std::vector<Planned> lonely;
    std::vector<Dir> kept;
    for (Dir& d : dirs) {
        // Every entry was made for a file, so none is empty: it holds either one file, which is
        // lonely, or several.
        if (d.files.size() == 1)
            lonely.push_back(d.files.front());
        else
            kept.push_back(std::move(d));
    }
    // The directories of lonely files are gone before the first lookup, so a lonely file cannot
    // find its own old directory or that of another.
    dirs = std::move(kept);
    // Counts over the full list, which does not shrink as files are placed: the last of three
    // files sharing a key still counts 3 and joins the other two.
    auto count = [&](const std::string& key) {
        return std::count_if(lonely.begin(), lonely.end(),
                             [&](const Planned& p) { return p.key == key; });
    };
    // Gives the first match in list order, by whole text for length 0 and otherwise by the leading
    // bytes. The pointer is good only until the next entry is added, so callers use it at once.
    auto find = [&](const std::string& text, std::size_t length) -> Dir* {
        for (Dir& d : dirs)
            if (length == 0 ? d.dir == text : d.dir.compare(0, length, text, 0, length) == 0 &&
                                                  d.dir.size() >= length)
                return &d;
        return nullptr;
    };
    for (const Planned& f : lonely) {
        Dir* target = nullptr;
        // A key shared by two or more lonely files: the first of them finds or makes the entry
        // with exactly that text, and the later ones then find it.
        if (count(f.key) >= 2) {
            target = find(f.key, 0);
            if (!target) {
                dirs.push_back({f.key, {}});
                target = &dirs.back();
            }
        } else if (find(f.key, f.key.size())) {
            // Made even when an entry with exactly this text exists: with "X\" holding a and b, a
            // lone c with key "X\" gives "X\:a,b|X\:c".
            dirs.push_back({f.key, {}});
            target = &dirs.back();
        } else {
            // No other lonely file has the key and no directory starts with it, so the file goes
            // to the chosen folder, whose entry is made at most once.
            target = find("", 0);
            if (!target) {
                dirs.push_back({"", {}});
                target = &dirs.back();
            }
        }
        target->files.push_back(f);
    }
    std::string s;
    for (const Dir& d : dirs) {
        if (!s.empty())
            s += '|';
        s += d.dir + ':';
        for (std::size_t i = 0; i < d.files.size(); ++i)
            s += (i ? "," : "") + d.files[i].path;
    }
    return s;
}

TEST(GroupLonelyFiles, AgreesWithAPlainWalkOnRandomPlans)
{
    // Few texts that collide, share prefixes and differ only in case.
    const std::vector<std::string> dirs = {"",      "\\",    "\\A\\",   "\\a\\",   "\\A\\B\\", "A\\",
                                           "A\\B\\", "Ab\\", "\\Ab\\", "B\\",   "\\B\\A\\"};
    // Some keys equal a directory text above, some are only the start of one, and "a\" matches
    // none, so each branch of the regrouping gets its turn.
    const std::vector<std::string> keys = {"\\", "A\\", "a\\", "B\\", "Ab\\", "A\\B\\"};
    // A fixed seed repeats the same plans on every run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 random(20230601);
    auto pick = [&](std::size_t n) {
        // Both bounds are included, hence n - 1; n must be at least 1.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<Planned> scan;
        // From 0 to 19 files over 11 directory texts: empty plans occur, and directories with one
        // file stand beside fuller ones.
        const std::size_t files = pick(20);
        for (std::size_t i = 0; i < files; ++i)
            scan.push_back({dirs[pick(dirs.size())], std::to_string(i), keys[pick(keys.size())]});
        pages::TossPlan plan = MakePlan(scan);
        pages::GroupLonelyFiles(plan);
        // Paths are scan positions, so a lost, doubled or misplaced file shows in the line. The
        // first difference ends the test and names its round.
        ASSERT_EQ(Render(plan), ReferenceGroup(scan)) << "round " << round;
    }
}

} // namespace
