// File names that the rewrite's temporary copy must cope with: the copy is
// made beside the file under a name derived from the file's own.

#include "tags/tag_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "tags/probe.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Rename Files cuts a name to the longest the file system takes; a tag
// change that needs a rewrite must still work on such a file, and leave
// nothing beside it.
TEST(UpdateTrackTags, RewriteOfAFileWhoseNameHasNoRoomForASuffix)
{
    TempDir dir;
    const std::size_t nameMax = platform::NameMax(dir.path().string());
    struct Case {
        const char* what;
        std::string name;
    };
    // "é" is two bytes: a cut in the middle of it would leave a broken name.
    const std::string accented = std::string(nameMax - 8, 'a') + "\xC3\xA9\xC3\xA9.mp3";
    const Case cases[] = {
        {"the longest name", std::string(nameMax - 4, 'x') + ".mp3"},
        {"three bytes short of it", std::string(nameMax - 7, 'y') + ".mp3"},
        {"ending in two-byte characters", accented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), nameMax);
        const std::string path = dir.file(c.name);
        const std::string audio = testing_support::SilentMp3(8);
        WriteFile(path, audio);
        tags::Id3v2Tag v2 = tags::NewId3v2Tag();
        v2.version = 3;
        v2.TIT2 = "New";
        tags::UpdateResult r =
            tags::UpdateTrackTags(path, nullptr, &v2, text::CodePage::Windows1252);
        ASSERT_EQ(r.outcome, tags::UpdateOutcome::Rewritten) << r.status.message;
        const std::string after = ReadFile(path);
        EXPECT_EQ(after.substr(after.size() - audio.size()), audio);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{c.name});
        fs::remove(path);
    }
}
