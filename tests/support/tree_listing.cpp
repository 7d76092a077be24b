#include "tests/support/tree_listing.h"

#include <algorithm>
#include <functional>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace testing_support {

namespace {

void ForEachRegularFile(const fs::path& root,
                        const std::function<void(const fs::path& path)>& visit)
{
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_symlink() && e.is_regular_file())
            visit(e.path());
    }
}

} // namespace

std::set<std::string> FolderNames(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

std::vector<std::string> TreePaths(const fs::path& root)
{
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::set<std::string> RegularFiles(const fs::path& root)
{
    std::set<std::string> files;
    ForEachRegularFile(root,
                       [&](const fs::path& p) { files.insert(fs::relative(p, root).string()); });
    return files;
}

std::map<std::string, std::string> RegularFileContents(const fs::path& root)
{
    std::map<std::string, std::string> files;
    ForEachRegularFile(
        root, [&](const fs::path& p) { files[fs::relative(p, root).string()] = ReadFile(p); });
    return files;
}

} // namespace testing_support
