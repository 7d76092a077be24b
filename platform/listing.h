#pragma once
// Listing one folder, its entries in name order: letters a to z compared
// without regard to case, then the bytes, as the file systems the program
// was first written for list a folder. ext4 returns its hash order, which
// differs from one machine to the next; rows, tree nodes and which of two
// files wanting one name wins would differ with it.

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

// "." and ".." are left out; the rest comes in NameBefore order. A walk enters only entries for which
// IsEnterableDirectory holds, so that a tree with link loops always ends.
[[nodiscard]] Result<text::StringList<FolderEntry>> ListFolder(const std::string& folder);

// Name order: the names with a to z folded to lower case compared byte by
// byte; names equal so ("a.mp3", "A.mp3") by their own bytes.
bool NameBefore(std::string_view a, std::string_view b);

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
