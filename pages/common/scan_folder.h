#pragma once
// The folder walk that all three pages share: a folder's "*.mp3" files in
// the order the file system lists them, then, when recursion is on, each
// subfolder in turn, depth first. The walk knows nothing of tags; the page
// hands in what differs between pages: the per-file step, where the
// recursion flag comes from, and where the status text goes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "pages/common/progress.h"
#include "platform/listing.h"
#include "platform/result.h"
#include "text/string_list.h"

namespace pages {

// Called once per file found: the folder prefix (ending in exactly one '/')
// and the listing's entry; prefix + entry.name is the file's path.
using FileStep = std::function<void(const std::string& prefix, const platform::FolderEntry& entry)>;

// Read each time a folder's subfolder step is reached, so that a flag
// changed elsewhere (the shared flag of the main sheet) takes effect on the
// next folder.
using RecurseFlag = std::function<bool()>;

// Receives the status line: a folder's prefix while its files are handed
// out, "" after them.
using StatusSink = std::function<void(const std::string& status)>;

struct ScanCallbacks {
    FileStep perFile;    // required
    RecurseFlag recurse; // empty: no recursion
    StatusSink status;   // empty: no status line
    KeepGoing keepGoing; // empty: never stops; asked between two files
};

struct ScanSummary {
    std::size_t filesVisited = 0;
    bool stopped = false; // keepGoing said stop; files after that were not visited
    // Folders that could not be listed (the chosen folder or a subfolder),
    // each with its reason. A missing chosen folder shows up here too.
    text::StringList<platform::Status> folderErrors;
};

// "/m/a" -> "/m/a/"; "/m/a/" and "/" stay as they are. Only '/' separates on
// Linux; a trailing '\' is part of the name.
std::string FolderPrefix(std::string_view folder);

// Walks `folder`. Only regular files (or links to them) whose names end in
// ".mp3", case ignored, reach the step; a subfolder named x.mp3 is entered
// like any other when recursing. Directories reached through a symbolic
// link are never entered, so the walk ends on any tree. An empty folder
// text visits nothing.
ScanSummary ScanFolder(std::string_view folder, const ScanCallbacks& callbacks);

// The files a user named instead of a folder, handed to the step as a scan
// of their folders would hand them: the folder's prefix ("./" for a bare
// name) and an entry for the name. A path that is not a regular file (or a
// link to one) named *.mp3 is passed over, as the folder scan would pass it
// over; callers check the names first. keepGoing is asked between files.
ScanSummary ScanFiles(const text::StringList<std::string>& paths, const ScanCallbacks& callbacks);

// ScanFiles when `files` holds any, otherwise ScanFolder of `folder`.
ScanSummary ScanFolderOrFiles(std::string_view folder, const text::StringList<std::string>& files,
                              const ScanCallbacks& callbacks);

} // namespace pages
