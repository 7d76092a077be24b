#include "pages/common/scan_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Visit {
    std::string prefix;
    std::string name;
    std::string path() const { return prefix + name; }
};

struct Recorder {
    std::vector<Visit> visits;
    std::vector<std::string> statuses;

    pages::ScanCallbacks Callbacks(bool recurse)
    {
        pages::ScanCallbacks cb;
        cb.perFile = [this](const std::string& prefix, const platform::FolderEntry& e) {
            visits.push_back({prefix, e.name});
        };
        cb.recurse = [recurse] { return recurse; };
        cb.status = [this](const std::string& s) { statuses.push_back(s); };
        return cb;
    }

    std::set<std::string> Paths() const
    {
        std::set<std::string> out;
        for (const auto& v : visits)
            out.insert(v.path());
        return out;
    }

    // Position of a visit, or -1.
    long IndexOf(const std::string& path) const
    {
        for (std::size_t i = 0; i < visits.size(); ++i)
            if (visits[i].path() == path)
                return static_cast<long>(i);
        return -1;
    }
};

// root/
//   b.mp3  SONG.MP3  notes.txt  .mp3  link.mp3 -> b.mp3  pipe.mp3 (fifo)
//   x.mp3/        inner.mp3
//   sub/          c.mp3   deeper/ d.mp3
//   dirlink -> sub         (not entered)
//   loop -> .              (not entered)
class ScanTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path().string();
        const std::string mp3 = testing_support::SilentMp3(2);
        WriteFile(dir.path() / "b.mp3", mp3);
        WriteFile(dir.path() / "SONG.MP3", mp3);
        WriteFile(dir.path() / "notes.txt", "x");
        WriteFile(dir.path() / ".mp3", mp3);
        fs::create_symlink("b.mp3", dir.path() / "link.mp3");
        ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);
        fs::create_directory(dir.path() / "x.mp3");
        WriteFile(dir.path() / "x.mp3" / "inner.mp3", mp3);
        fs::create_directories(dir.path() / "sub" / "deeper");
        WriteFile(dir.path() / "sub" / "c.mp3", mp3);
        WriteFile(dir.path() / "sub" / "deeper" / "d.mp3", mp3);
        fs::create_directory_symlink(dir.path() / "sub", dir.path() / "dirlink");
        fs::create_directory_symlink(".", dir.path() / "loop");
    }

    std::string P(const std::string& rel) const { return root + "/" + rel; }

    TempDir dir;
    std::string root;
};

TEST_F(ScanTree, WithoutRecursionOnlyTheFolderOwnFilesAreVisited)
{
    Recorder r;
    auto summary = pages::ScanFolder(root, r.Callbacks(false));
    // SONG.MP3 matches regardless of case; ".mp3" matches as '*' may be
    // empty; a link to a file counts; the fifo and x.mp3/ never reach the
    // per-file step.
    EXPECT_EQ(r.Paths(),
              (std::set<std::string>{P("b.mp3"), P("SONG.MP3"), P(".mp3"), P("link.mp3")}));
    EXPECT_EQ(summary.filesVisited, 4u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.folderErrors.empty());
    for (const auto& v : r.visits)
        EXPECT_EQ(v.prefix, root + "/");
}

TEST_F(ScanTree, RecursionIsDepthFirstWithFilesBeforeSubfolders)
{
    Recorder r;
    auto summary = pages::ScanFolder(root, r.Callbacks(true));
    const std::set<std::string> expected{P("b.mp3"),           P("SONG.MP3"),        P(".mp3"),
                                         P("link.mp3"),        P("x.mp3/inner.mp3"), P("sub/c.mp3"),
                                         P("sub/deeper/d.mp3")};
    // Each file exactly once: the loop and the link to sub/ are not entered.
    EXPECT_EQ(r.Paths(), expected);
    EXPECT_EQ(r.visits.size(), expected.size());
    EXPECT_EQ(summary.filesVisited, expected.size());

    // Every file of the folder before any file of a subfolder.
    long lastRoot = std::max({r.IndexOf(P("b.mp3")), r.IndexOf(P("SONG.MP3")), r.IndexOf(P(".mp3")),
                              r.IndexOf(P("link.mp3"))});
    EXPECT_LT(lastRoot, r.IndexOf(P("x.mp3/inner.mp3")));
    EXPECT_LT(lastRoot, r.IndexOf(P("sub/c.mp3")));
    // sub/ is finished, deeper/ included, before or after x.mp3/ as a whole.
    long c = r.IndexOf(P("sub/c.mp3")), d = r.IndexOf(P("sub/deeper/d.mp3")),
         x = r.IndexOf(P("x.mp3/inner.mp3"));
    EXPECT_EQ(d, c + 1);
    EXPECT_TRUE(x < c || x > d);
    // The subfolder's prefix is its path with one '/'.
    EXPECT_EQ(r.visits[static_cast<std::size_t>(d)].prefix, root + "/sub/deeper/");
}

TEST_F(ScanTree, StatusShowsEachFolderWhileItsFilesAreHandedOut)
{
    Recorder r;
    auto cb = r.Callbacks(false);
    std::vector<std::string> statusAtVisit;
    cb.perFile = [&](const std::string& prefix, const platform::FolderEntry&) {
        statusAtVisit.push_back(r.statuses.empty() ? "<none>" : r.statuses.back());
        EXPECT_EQ(r.statuses.back(), prefix);
    };
    (void)pages::ScanFolder(root + "/", cb);
    EXPECT_EQ(statusAtVisit.size(), 4u);
    // The folder text already ends in '/': no second one.
    EXPECT_EQ(r.statuses, (std::vector<std::string>{root + "/", ""}));
}

TEST_F(ScanTree, RecursionFlagIsReadWhenTheSubfolderStepIsReached)
{
    // The Toss Files page reads a flag that may change during the scan:
    // here the per-file step of the top folder switches it on.
    bool flag = false;
    int reads = 0;
    Recorder r;
    auto cb = r.Callbacks(false);
    auto record = cb.perFile;
    cb.perFile = [&](const std::string& prefix, const platform::FolderEntry& e) {
        record(prefix, e);
        flag = true;
    };
    cb.recurse = [&] {
        ++reads;
        return flag;
    };
    (void)pages::ScanFolder(root, cb);
    EXPECT_EQ(r.visits.size(), 7u);
    // Once per folder that was scanned: root, x.mp3, sub, deeper.
    EXPECT_EQ(reads, 4);
}

TEST_F(ScanTree, KeepGoingStopsBetweenFiles)
{
    Recorder r;
    auto cb = r.Callbacks(true);
    int asked = 0;
    cb.keepGoing = [&] { return ++asked <= 2; };
    auto summary = pages::ScanFolder(root, cb);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(r.visits.size(), 2u);
    EXPECT_EQ(summary.filesVisited, 2u);
    // The status line does not keep naming a folder after the stop.
    EXPECT_EQ(r.statuses.back(), "");
}

TEST(ScanFolder, FolderPrefixGetsExactlyOneSlash)
{
    struct Case {
        const char* folder;
        const char* prefix;
    };
    const Case cases[] = {
        {"/m/a", "/m/a/"},
        {"/m/a/", "/m/a/"},
        {"/", "/"},
        {"rel", "rel/"},
        // On Linux a backslash is part of a name, not a separator.
        {"/m/a\\", "/m/a\\/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::FolderPrefix(c.folder), c.prefix) << c.folder;
}

TEST(ScanFolder, MissingFolderVisitsNothingAndSaysWhy)
{
    TempDir dir;
    Recorder r;
    const std::string missing = dir.file("nothere");
    auto summary = pages::ScanFolder(missing, r.Callbacks(true));
    EXPECT_TRUE(r.visits.empty());
    ASSERT_EQ(summary.folderErrors.size(), 1u);
    EXPECT_NE(summary.folderErrors[0].message.find("nothere"), std::string::npos)
        << summary.folderErrors[0].message;
    // The status line still names the folder, then clears.
    EXPECT_EQ(r.statuses, (std::vector<std::string>{missing + "/", ""}));
}

TEST(ScanFolder, EmptyFolderTextScansNothing)
{
    // "" must never become "/", the whole file system.
    Recorder r;
    auto summary = pages::ScanFolder("", r.Callbacks(true));
    EXPECT_TRUE(r.visits.empty());
    EXPECT_TRUE(r.statuses.empty());
    EXPECT_EQ(summary.filesVisited, 0u);
}

TEST(ScanFolder, FolderWithoutMatchesStillShowsAndClearsItsStatus)
{
    TempDir dir;
    WriteFile(dir.path() / "a.txt", "x");
    WriteFile(dir.path() / "b.mp3.bak", "x");
    Recorder r;
    (void)pages::ScanFolder(dir.path().string(), r.Callbacks(false));
    EXPECT_TRUE(r.visits.empty());
    EXPECT_EQ(r.statuses, (std::vector<std::string>{dir.path().string() + "/", ""}));
}

TEST(ScanFolder, UnlistableSubfolderIsReportedAndTheRestGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists folders whatever their permissions";
    TempDir dir;
    fs::create_directory(dir.path() / "closed");
    WriteFile(dir.path() / "closed" / "hidden.mp3", "x");
    fs::create_directory(dir.path() / "open");
    WriteFile(dir.path() / "open" / "seen.mp3", "x");
    ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
    Recorder r;
    auto summary = pages::ScanFolder(dir.path().string(), r.Callbacks(true));
    ::chmod((dir.path() / "closed").c_str(), 0700);
    EXPECT_EQ(r.Paths(), (std::set<std::string>{dir.file("open/seen.mp3")}));
    ASSERT_EQ(summary.folderErrors.size(), 1u);
    EXPECT_NE(summary.folderErrors[0].message.find("closed"), std::string::npos);
}

} // namespace

namespace {

// Files named one by one reach the step exactly as a scan of their folder
// hands them out; what the folder scan would pass over is passed over.
TEST(ScanFiles, NamedFilesArriveAsTheirFolderScanGivesThem)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    WriteFile(dir.path() / "B.MP3", "x");
    WriteFile(dir.path() / "notes.txt", "x");
    fs::create_directory(dir.path() / "sub.mp3");
    fs::create_symlink(dir.path() / "a.mp3", dir.path() / "link.mp3");
    fs::create_symlink(dir.path() / "gone.mp3", dir.path() / "broken.mp3");
    const std::string folder = dir.path().string();

    Recorder whole;
    (void)pages::ScanFolder(folder, whole.Callbacks(false));

    text::StringList<std::string> named;
    for (const char* name : {"a.mp3", "B.MP3", "notes.txt", "sub.mp3", "link.mp3", "broken.mp3",
                             "missing.mp3"})
        named.push_back(folder + "/" + name);
    Recorder picked;
    std::vector<bool> links;
    auto cb = picked.Callbacks(false);
    auto record = cb.perFile;
    cb.perFile = [&](const std::string& prefix, const platform::FolderEntry& e) {
        EXPECT_EQ(e.kind, platform::EntryKind::File);
        links.push_back(e.isSymlink);
        record(prefix, e);
    };
    const auto summary = pages::ScanFiles(named, cb);

    std::set<std::string> expected, got;
    for (const auto& v : whole.visits)
        expected.insert(v.path());
    for (const auto& v : picked.visits) {
        EXPECT_EQ(v.prefix, folder + "/");
        got.insert(v.path());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(summary.filesVisited, 3u);
    // In the order named: a.mp3, B.MP3, link.mp3 (the link says so).
    ASSERT_EQ(picked.visits.size(), 3u);
    EXPECT_EQ(picked.visits[2].name, "link.mp3");
    EXPECT_EQ(links, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(picked.statuses, (std::vector<std::string>{folder + "/", ""}));
}

TEST(ScanFiles, BareNameIsInTheCurrentFolderAndAStopIsHonoured)
{
    TempDir dir;
    WriteFile(dir.path() / "one.mp3", "x");
    WriteFile(dir.path() / "two.mp3", "x");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Recorder r;
    auto cb = r.Callbacks(false);
    int asked = 0;
    cb.keepGoing = [&asked] { return ++asked < 2; };
    const auto summary = pages::ScanFiles({"one.mp3", "two.mp3"}, cb);
    fs::current_path(before);
    ASSERT_EQ(r.visits.size(), 1u);
    EXPECT_EQ(r.visits[0].prefix, "./");
    EXPECT_EQ(r.visits[0].name, "one.mp3");
    EXPECT_TRUE(summary.stopped);
}

} // namespace
