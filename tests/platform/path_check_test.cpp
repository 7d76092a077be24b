/*
 * Checks that platform::CheckTargetUnder admits a target only if it stays inside a chosen folder,
 * links followed, and that hostile tag values cannot carry a file out of it. Layout builds the
 * scene the tests share: a chosen folder with links that stay inside and links that lead out, and
 * a sibling folder that must stay empty. Two tests question the check alone. The last one sends a
 * value through cleaning, guarding, checking, folder making and moving in that order, and then
 * inspects the tree.
 */
#include "platform/path_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/directory.h"
#include "platform/move.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"
#include "text/name_clean.h"
#include "text/path_guard.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TreePaths;
using testing_support::WriteFile;

// music/ is the chosen folder; outside/ lies beside it.
struct Layout {
    // Must stay the first member: the two paths below are initialized from it, in order of
    // declaration.
    TempDir dir;
    fs::path music = dir.path() / "music";
    fs::path outside = dir.path() / "outside";

    Layout()
    {
        fs::create_directories(music / "sub");
        fs::create_directory(outside);
        // Relative link text is read from music/, so this leads to the sibling folder.
        fs::create_directory_symlink("../outside", music / "inlink");
        fs::create_directory_symlink(outside, music / "abslink");
        fs::create_directory_symlink("/", music / "rootlink");
        fs::create_directory_symlink("sub", music / "goodlink");
        fs::create_directory_symlink(".", music / "selflink");
        // Starts in a real folder inside and still ends outside: sub, back to music, up to the top
        // folder, then outside. Judging the link by its first part would let it through.
        fs::create_directory_symlink("sub/../../outside", music / "twisted");
        fs::create_symlink("nowhere", music / "dangling");
        WriteFile(music / "a.mp3", "x");
    }
};

TEST(CheckTargetUnder, TargetsThatLeaveTheFolderAreRefused)
{
    Layout l;
    const std::string music = l.music.string();
    const std::string top = l.dir.path().string();
    struct Case {
        std::string target;
        bool allowed;
    };
    // Some targets are refused by their text alone: a "." or ".." part is not accepted even where
    // the path would end up inside, as with "/./b.mp3". Others look harmless and are refused for
    // where a link leads. "..." and ". ." are ordinary names and pass.
    const Case cases[] = {
        {music + "/a.mp3", true},
        {music + "/b.mp3", true},
        {music + "/new/dir/b.mp3", true}, // not there yet: made without following links
        {music + "//sub//b.mp3", true},
        {music + "/goodlink/b.mp3", true}, // a link that stays inside
        {music + "/selflink/b.mp3", true},
        {music + "/. ./b.mp3", true}, // not only dots: an ordinary name
        {music + "/.../b.mp3", true},
        {music + "/../outside/b.mp3", false},
        {music + "/./b.mp3", false},
        {music + "/a/../../b", false},
        {music + "/sub/..", false},
        {music, false}, // the folder itself
        {music + "/", false},
        {music + "x/b.mp3", false}, // shares the prefix, not the folder
        {top + "/outside/b.mp3", false},
        {"/etc/passwd", false},
        {"relative/b.mp3", false},
        {music + "/inlink/b.mp3", false},
        {music + "/inlink", false},
        {music + "/abslink/x/y/b.mp3", false},
        {music + "/rootlink/etc/passwd", false},
        {music + "/twisted/b.mp3", false},
        {music + "/goodlink/../inlink/b.mp3", false},
        {music + "/dangling/b.mp3", false},
        {music + "/" + std::string(300, 'x') + "/b.mp3", false}, // cannot be checked
    };
    // A trailing slash on the base must not change an answer, neither for the folder itself nor
    // for a neighbour whose name merely begins the same way.
    for (const auto& base : {music, music + "/"}) {
        for (const auto& c : cases) {
            const platform::Status st = platform::CheckTargetUnder(base, c.target);
            EXPECT_EQ(st.ok(), c.allowed) << c.target << " under " << base << ": " << st.message;
            if (!st.ok()) {
                // Asks for the first 60 bytes of the target, so a message may shorten the
                // 300-character name.
                EXPECT_NE(st.message.find(c.target.substr(0, 60)), std::string::npos) << st.message;
            }
        }
    }
}

TEST(CheckTargetUnder, ChosenFolderThatIsALinkIsResolvedToo)
{
    Layout l;
    fs::create_directory_symlink(l.music, l.dir.path() / "chosen");
    const std::string chosen = (l.dir.path() / "chosen").string();
    // Here the base is itself a link. The target resolves to music/sub/b.mp3, which is inside only
    // if the base is resolved to music as well.
    EXPECT_TRUE(platform::CheckTargetUnder(chosen, chosen + "/goodlink/b.mp3").ok());
    EXPECT_FALSE(platform::CheckTargetUnder(chosen, chosen + "/inlink/b.mp3").ok());
    EXPECT_FALSE(platform::CheckTargetUnder(l.dir.file("missing"), l.dir.file("missing/b")).ok());
    // With an empty base, a plain prefix test would find "/b.mp3" and any other absolute path to
    // be inside.
    EXPECT_FALSE(platform::CheckTargetUnder("", "/b.mp3").ok());
}

// The whole guard on hostile tag values: the text steps, the native path,
// the check, the directories and the move. Whatever the value, nothing
// appears outside the chosen folder and the file stays under it.
TEST(PathGuard, HostileValuesNeverLeaveTheChosenFolder)
{
    const std::string hostile[] = {
        "..",
        "..\x01",
        ". .",
        "a/../../b",
        "\\\\server\\share",
        "../outside",
        "..\\..\\outside",
        "/etc",
        "inlink", // the name of a link inside the folder that leads out
        "abslink",
        std::string(300, 'x'),
        std::string(300, '.'),
        std::string(200, 'x') + "Жук Жук Жук Жук Жук Жук Жук",
    };
    for (const auto& value : hostile) {
        // A new tree for each value, since a successful move takes a.mp3 away and leaves new
        // folders behind.
        Layout l;
        const std::string base = l.music.string();
        // The value's separators are replaced before it goes into the template, so that those in
        // the value are not mistaken for the template's own. %1 stands twice, which puts the value
        // at two folder levels.
        std::string dir = text::ReplaceAllNoCase("%1", text::ReplaceSeparators(value),
                                                 text::DirectoryTemplateSeparators("\\%1\\%1"));
        dir = text::CleanPathName(dir, text::CleanMode::Directory);
        // Comes after the cleaning, so it judges the text that will really be used, with the name
        // length limit taken for base.
        dir = text::GuardDirectoryText(dir, platform::NameMax(base));

        const std::string target = platform::NativeDirectoryPath(base, dir) + "a.mp3";
        const platform::Status checked = platform::CheckTargetUnder(base, target);
        bool moved = false;
        // The check comes before any folder is made, so a refused target leaves no trace on disk.
        if (checked.ok()) {
            const platform::Status made = platform::CreateDirectoryPath(base, dir);
            if (made.ok()) {
                auto m = platform::MoveFile((l.music / "a.mp3").string(), target);
                moved = m.ok();
            }
        }
        // The two link names are ordinary text that no cleaning needs to alter, so the check has
        // to stop them. The other values must come out as usable names and the move must succeed;
        // refusing them fails the test too.
        const bool linkName = value == "inlink" || value == "abslink";
        EXPECT_EQ(moved, !linkName)
            << "value '" << value << "' -> '" << dir << "': " << checked.message;
        EXPECT_TRUE(fs::is_empty(l.outside)) << "value '" << value << "' reached outside";
        // The top folder holds everything in music plus two entries, music and outside themselves.
        // One stray folder beside them would make the difference 3.
        EXPECT_EQ(TreePaths(l.dir.path()).size(), TreePaths(l.music).size() + 2)
            << "value '" << value << "' made something beside the chosen folder";
        if (moved) {
            EXPECT_TRUE(fs::exists(target)) << target;
            // Links are resolved on both sides before comparing. rfind with position 0 tests for a
            // prefix, and the added "/" keeps a neighbour such as "musicx" from matching.
            EXPECT_EQ(fs::weakly_canonical(target).string().rfind(
                          fs::canonical(l.music).string() + "/", 0),
                      0u)
                << target;
        }
    }
}

} // namespace
