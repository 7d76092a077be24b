#include "pages/common/target_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

std::uint64_t OneHashForAll(std::string_view, bool) { return 7; }
std::uint64_t HashOfLength(std::string_view name, bool) { return name.size(); }

// The check keeps names as hashes: names that share a hash must still be
// told apart by their real letters, so the warnings are the same whatever
// the hash, even one that gives every name the same value.
TEST(TargetCheck, NamesSharingAHashAreToldApart)
{
    TempDir dir;
    const std::string d = dir.path().string() + "/";
    const std::string x = d + "X/";
    fs::create_directory(dir.path() / "X");
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "keep.mp3"})
        WriteFile(dir.path() / name, "a file");
    for (const char* name : {"x.mp3", "z.mp3", "w.mp3"})
        WriteFile(dir.path() / "X" / name, "a file");

    struct Move {
        std::string folder, name, targetFolder, targetName;
    };
    // In job order; the warnings expected by place: the holder's path.
    const std::vector<Move> moves = {
        {d, "a.mp3", d, "n1.mp3"},   // 0: free
        {d, "b.mp3", d, "n1.mp3"},   // 1: taken by move 0
        {d, "c.mp3", d, "a.mp3"},    // 2: freed by move 0 (n1.mp3, taken, shares the hash)
        {d, "d.mp3", d, "keep.mp3"}, // 3: held by a file outside the job
        {d, "e.mp3", d, "b.mp3"},    // 4: b.mp3 never moved (a.mp3, freed, shares the hash)
        {x, "x.mp3", d, "n2.mp3"},   // 5: free
        {x, "z.mp3", x, "x.mp3"},    // 6: freed by move 5 in the other folder
        {x, "w.mp3", d, "n2.mp3"},   // 7: taken by move 5
        {d, "n1.mp3", d, "n3.mp3"},  // 8: no such file, its name is free
    };
    const std::map<std::size_t, std::string> expected = {
        {1, d + "a.mp3"}, {3, d + "keep.mp3"}, {4, d + "b.mp3"}, {7, x + "x.mp3"}};

    const std::vector<std::pair<const char*, pages::TargetCheck::NameHash>> hashes = {
        {"the check's own hash", nullptr},
        {"one hash for every name", OneHashForAll},
        {"names of one length share a hash", HashOfLength},
    };
    for (const auto& [what, hash] : hashes) {
        SCOPED_TRACE(what);
        pages::TargetCheck check(
            [&moves](std::size_t at) {
                const Move& m = moves.at(at);
                return pages::MoveAt{m.folder, m.name, m.targetName};
            },
            {}, hash);
        std::map<std::size_t, std::string> found;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const Move& m = moves[i];
            const pages::TargetWarning w =
                check.Foresee(i, m.folder, m.name, 0, m.targetFolder, m.targetName);
            EXPECT_EQ(w.at, i);
            if (w.problem == pages::TargetProblem::None)
                continue;
            EXPECT_EQ(w.problem, pages::TargetProblem::NameTaken) << i << ": " << w.reason;
            found[i] = w.takenBy;
        }
        EXPECT_EQ(found, expected);
    }
}

} // namespace
