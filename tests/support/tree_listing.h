#pragma once
// What a folder holds after a test: names, paths and contents, so that a
// test compares the whole folder at once.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The names in one folder (not below it).
std::set<std::string> FolderNames(const std::filesystem::path& dir);

// Every path under `root`, relative, sorted; links are listed, not entered.
std::vector<std::string> TreePaths(const std::filesystem::path& root);

// Every regular file under `root`, relative. Links are not followed: a
// file reached through one is not the folder's own.
std::set<std::string> RegularFiles(const std::filesystem::path& root);
// The same files, each with its content.
std::map<std::string, std::string> RegularFileContents(const std::filesystem::path& root);

} // namespace testing_support
