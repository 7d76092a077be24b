#pragma once
// Checked file I/O for changing a user's file without ever leaving it worse
// than it was: every read, write, sync, truncate and close is checked.
//
// Two ways to change a file:
// - WriteInPlace overwrites regions where they stand (one write per region),
//   extends or cuts the file, then fdatasyncs; when a step fails, the bytes
//   it replaced are put back and the length restored.
// - RewriteFile builds the new contents in a temporary file beside the file
//   (created exclusively as ".NAME.sorvane-XXXXXX", never over an existing
//   file), with the file's permissions and, where permitted, its
//   owner and extended attributes; fsyncs it and renames it over the file
//   in one step, so that no moment exists when the file is missing. A file
//   with several hard links keeps them, and a file whose owner or group we
//   cannot give to a new file keeps them: its new contents are verified in
//   the temporary file and then copied over it in place, with a record
//   (platform/recovery.h) that lets the next run complete a copy cut short.
//   On failure the temporary file is removed.
// A symbolic link is followed: the file it points to is changed and the link
// stays.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// What a file looked like at one moment; used to notice that a file was
// replaced or changed between reading and writing it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::int64_t ctimeSec = 0;
    std::int64_t ctimeNsec = 0;
    std::uint64_t links = 0;
    std::uint32_t mode = 0; // type and permission bits as st_mode holds them
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;

    // Same file (device and inode) with the same size, modification and
    // change time: a write where it stands changes the first two, a chmod,
    // a new link or an attribute the last.
    [[nodiscard]] bool SameState(const FileIdentity& other) const;
};

// The identity of a regular file (a symbolic link is followed); fails for a
// missing file and for anything that is not a regular file.
Result<FileIdentity> StatFile(const std::string& path);

// An existing regular file opened for reading and writing.
class UpdateFile {
public:
    // Fails when the file does not exist, is not a regular file, or cannot be
    // opened for writing (a read-only or immutable file).
    static Result<UpdateFile> Open(const std::string& path);

    UpdateFile(UpdateFile&& other) noexcept;
    UpdateFile& operator=(UpdateFile&& other) noexcept;
    UpdateFile(const UpdateFile&) = delete;
    UpdateFile& operator=(const UpdateFile&) = delete;
    ~UpdateFile();

    const std::string& path() const { return m_path; }
    // The file itself, with every symbolic link resolved.
    const std::string& realPath() const { return m_realPath; }
    // As it was when opened.
    const FileIdentity& identity() const { return m_identity; }
    int fd() const { return m_fd; }

    // Reads exactly out.size() bytes at `offset`; a short file is a failure.
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Fails when the file now differs from `expected` (another program
    // changed or replaced it).
    Status CheckUnchanged(const FileIdentity& expected) const;
    // Closes the file and reports a failed close.
    Status Close();

private:
    UpdateFile() = default;

    int m_fd = -1;
    std::string m_path;
    std::string m_realPath;
    FileIdentity m_identity;
};

struct RegionWrite {
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;
};

// Writes each region where it stands (a region may reach past the end of
// the file, which grows), then cuts or extends the file to `newLength`, then
// fdatasyncs. Regions must not overlap. On failure the old bytes are written
// back and the old length restored, as far as the file system lets us.
Status WriteInPlace(UpdateFile& file, std::span<const RegionWrite> regions,
                    std::uint64_t newLength);

// One piece of a file's new contents: bytes given here, or a range of the
// file's present contents.
struct ContentPiece {
    std::span<const std::uint8_t> bytes;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    bool fromFile = false;

    static ContentPiece Bytes(std::span<const std::uint8_t> bytes) { return {bytes, 0, 0, false}; }
    static ContentPiece Range(std::uint64_t from, std::uint64_t length)
    {
        return {{}, from, length, true};
    }
};

enum class RewriteMethod {
    Renamed,    // the temporary file took the file's place
    CopiedBack, // several hard links: the verified contents were copied over the file
    CopiedBackKeepingOwner, // a new file could not get the owner or group: copied over it
};

// A fresh temporary name beside the file (see TemporaryPathBeside): a
// different one at each call.
std::string TemporaryPathFor(const UpdateFile& file);

// Checks what a rewrite needs before anything is written: the folder takes
// a new file, and, when `newSize` is given, its file system has room for a
// copy of that many bytes.
Status CheckRewritePossible(const UpdateFile& file, std::uint64_t newSize = 0);

// Replaces the file's contents with the pieces, in order.
Result<RewriteMethod> RewriteFile(UpdateFile& file, std::span<const ContentPiece> pieces);

} // namespace platform
