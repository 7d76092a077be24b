#pragma once
// Listing one folder, in the order the file system returns its entries
// (never sorted here: that order is the order users see).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "text/string_list.h"

namespace platform {

enum class EntryKind {
    File,      // a regular file (or a link to one)
    Directory, // a directory (or a link to one: see FolderEntry::isSymlink)
    Other,     // a device, socket, fifo, broken or looping link
};

struct FolderEntry {
    std::string name;                  // the bytes the file system gave, not necessarily UTF-8
    EntryKind kind = EntryKind::Other; // of what the entry leads to
    bool isSymlink = false;            // the entry itself is a symbolic link
    std::uint64_t inode = 0;           // the entry's inode as the listing gave it (d_ino)
};

// "." and ".." are left out. A walk enters only entries for which
// IsEnterableDirectory holds, so that a tree with link loops always ends.
[[nodiscard]] Result<text::StringList<FolderEntry>> ListFolder(const std::string& folder);

// A real directory, not one reached through a symbolic link.
inline bool IsEnterableDirectory(const FolderEntry& e)
{
    return e.kind == EntryKind::Directory && !e.isSymlink;
}

// The "*.mp3" match: the name ends in ".mp3", letters compared without
// regard to case (SONG.MP3 matches; ".mp3" alone does too, as '*' may match
// nothing).
bool MatchesMp3(std::string_view name);

// A name ending in `suffix`, letters a to z compared without regard to case.
bool EndsWithNoCase(std::string_view name, std::string_view suffix);

} // namespace platform
