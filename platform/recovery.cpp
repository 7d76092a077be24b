/*
 * Keeps a small record file on disk while a temporary file, a rewrite, an in-place update or a
 * move is under way, and settles what a killed run left behind. A RecoveryRecord holds a lock on
 * its file and deletes it when finished or destroyed, so a record that can be locked has no live
 * owner. RecoverUnfinished relies on this: it skips locked records, parses the others and
 * completes or undoes the work they describe. Write and Parse share one text format, a header,
 * lines of fields and a closing end line, and must change together.
 */
#include "platform/recovery.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

#include "platform/directory.h"
#include "text/codepage.h"
#include "platform/path_parts.h"

namespace platform {

namespace {

// With a leading dot and the random characters this forms the shape that IsTemporaryName tests, so
// after a change here RemoveTemporary refuses files named the former way.
constexpr std::string_view kTempMark = ".sorvane-";
constexpr std::size_t kRandomChars = 6;
constexpr std::string_view kRecordSuffix = ".rec";
constexpr std::string_view kNewPrefix = ".new-";
// Parse rejects a record that does not begin with exactly this line, the digit included.
constexpr std::string_view kHeader = "sorvane-recovery 1\n";

std::string RandomChars(std::size_t n)
{
    // Must stay within what IsAlnum accepts, or IsTemporaryName would no longer know the names
    // made here.
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // No entropy source: the time and the process id still make the
            // name unlikely to clash, and every creation is exclusive anyway.
            struct timespec ts {};
            ::clock_gettime(CLOCK_REALTIME, &ts);
            // The process id is mixed in so that two processes reading the same nanosecond count
            // still start from different seeds.
            unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^
                                      (static_cast<unsigned long long>(::getpid()) << 20);
            for (; got < n; ++got) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                // Takes the top byte, since the low bits of a generator that works modulo 2^64
                // repeat after a short cycle.
                bytes[got] = static_cast<char>(seed >> 56);
            }
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    // Maps each byte to one of 62 characters: 200 % 62 is 14, which gives 'O'. The cast keeps
    // bytes from 128 up from becoming negative indexes, and the - 1 leaves out the closing NUL.
    for (char& c : bytes)
        c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
    return bytes;
}

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Paths in a record: every byte that would break a line or a field, and
// '%' itself, as %XX.
std::string Escape(std::string_view s)
{
    // Parse splits fields at white space, so none may remain within a path: "My Song" becomes
    // My%20Song and "100%" becomes 100%25. Bytes from 0x80 up pass unchanged.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "%" : out; // "%" alone: the empty text
}

// Takes upper-case digits only, which is what Escape and Hex write; -1 marks anything else.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view s, std::string& out)
{
    out.clear();
    // A real percent sign is written as %25, so a lone one can only stand for the empty text.
    if (s == "%")
        return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be present: in "%2" the sum i + 2 equals the size, and the text is
        // refused.
        if (i + 2 >= s.size())
            return false;
        const int hi = HexValue(s[i + 1]);
        const int lo = HexValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Puts a time into one integer, so that a record holds it as one field and SettleMove can compare
// it exactly: 2 s and 5 ns give 2000000005.
std::int64_t Nanoseconds(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The scan starts at 1 to pass over the leading slash of an absolute path: "/a/b" makes "/a" and
// then "/a/b", the last one when pos reaches the size.
Status MakeLevels(const std::string& path)
{
    // Each level in turn; existing ones are fine. 0700: what the records
    // name is nobody else's business.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string level = path.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::FromErrno(errno, "cannot create folder", level);
    }
    return Status::Ok();
}

// A new or removed name is part of the folder, not of the file, so it needs a sync of its own.
// Errors are dropped, and callers cannot learn whether it worked.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The order of the fields is the one in which Parse reads them back.
std::string MoveLine(const MoveRecord& m)
{
    std::ostringstream out;
    out << "move " << Escape(m.source) << ' ' << Escape(m.target) << ' ' << m.sourceDevice << ' '
        << m.sourceInode << ' ' << m.sourceSize << ' ' << m.sourceMtimeNs << ' '
        << m.sourceCtimeNs << ' ' << m.tempDevice << ' ' << m.tempInode << '\n';
    return out.str();
}

// ---- Reading a record back -------------------------------------------------

struct Parsed {
    // Stays empty for an in-place update, whose final record has no temp line.
    std::string temporary;
    // RecoverUnfinished tests copyBack, inPlace and move in that order to choose the repair; with
    // none of them set, only the temporary file is removed.
    bool copyBack = false;
    std::string target;
    // The identity of the file to be written, filled by copyback and inplace lines alike; length
    // comes from copyback alone.
    std::uint64_t device = 0, inode = 0, length = 0;
    bool move = false;
    MoveRecord moveRecord;
    bool inPlace = false;
    std::uint64_t oldLength = 0, newLength = 0;
    // Offsets in the target, each with the bytes that must stand there once the update is
    // complete.
    std::vector<std::pair<std::uint64_t, std::string>> regions;
};

std::string Hex(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Refuses an odd count of digits, which Hex cannot produce; "4A6F" gives the two bytes "Jo".
bool Unhex(std::string_view hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Refuses the whole record at the first unknown kind or field that does not decode, because a
// repair based on half a record could write to or delete the wrong file.
bool Parse(const std::string& text, Parsed& p)
{
    if (text.compare(0, kHeader.size(), kHeader) != 0)
        return false;
    std::istringstream in(text.substr(kHeader.size()));
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        // A record without this line was cut off while it was being written; ended then stays
        // false and the record is refused.
        if (kind == "end") {
            ended = true;
            break;
        }
        if (kind == "temp") {
            std::string t;
            fields >> t;
            if (!Unescape(t, p.temporary))
                return false;
        } else if (kind == "copyback") {
            std::string t;
            fields >> t >> p.device >> p.inode >> p.length;
            // The stream turns false once a field is missing or is not a number, so one test after
            // the last field covers them all.
            if (!fields || !Unescape(t, p.target))
                return false;
            p.copyBack = true;
        } else if (kind == "inplace") {
            std::string t;
            fields >> t >> p.device >> p.inode >> p.oldLength >> p.newLength;
            if (!fields || !Unescape(t, p.target))
                return false;
            p.inPlace = true;
        } else if (kind == "region") {
            std::uint64_t offset = 0;
            std::string hex, bytes;
            fields >> offset >> hex;
            if (!fields || !Unhex(hex, bytes))
                return false;
            p.regions.emplace_back(offset, std::move(bytes));
        } else if (kind == "move") {
            std::string s, t;
            MoveRecord& m = p.moveRecord;
            fields >> s >> t >> m.sourceDevice >> m.sourceInode >> m.sourceSize >>
                m.sourceMtimeNs >> m.sourceCtimeNs >> m.tempDevice >> m.tempInode;
            if (!fields || !Unescape(s, m.source) || !Unescape(t, m.target))
                return false;
            p.move = true;
        } else {
            return false;
        }
    }
    // Done after the loop, so that the temp and move lines may come in either order.
    if (p.move)
        p.moveRecord.temporary = p.temporary;
    // A record whose work had not started yet names no temporary file.
    return ended;
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
        if (out.size() > (1u << 20))
            return false; // no record of ours is that long
    }
}

// A regular file of ours by the name the record gives, checked before it
// is removed: the name must have our shape.
bool RemoveTemporary(const std::string& path)
{
    // An empty path, as in a record that names no temporary file, already fails this test. The
    // lstat below then sees a symbolic link as a link, so one in the file's place is left alone.
    if (!IsTemporaryName(NameOf(path)))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

// An inode number is unique only within its file system, so the device must match as well.
bool SameInode(const struct stat& st, std::uint64_t device, std::uint64_t inode)
{
    return static_cast<std::uint64_t>(st.st_dev) == device &&
           static_cast<std::uint64_t>(st.st_ino) == inode;
}

// Copies the complete new contents over the file they belong to, then
// flushes it: the copy-back a kill cut short, done again from the start.
Status CompleteCopyBack(const Parsed& p, bool& temporaryGone)
{
    temporaryGone = false;
    const int in = ::open(p.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) {
            // Removed only after the copy was complete and flushed.
            temporaryGone = true;
            return Status::Ok();
        }
        return Status::FromErrno(errno, "cannot read", p.temporary);
    }
    // A temporary file of any length but the recorded one is not the full contents, and copying it
    // would damage the target; nothing has been written at this point.
    struct stat tst {};
    if (::fstat(in, &tst) != 0 || !S_ISREG(tst.st_mode) ||
        static_cast<std::uint64_t>(tst.st_size) != p.length) {
        ::close(in);
        return Status::Fail("cannot complete the interrupted rewrite of " + p.target + ": " +
                                p.temporary + " does not hold the recorded contents",
                            EIO);
    }
    // The target is written only while it is still the recorded inode. O_NOFOLLOW refuses a link
    // in its place, and O_NONBLOCK keeps the open from waiting on a special file, which the
    // S_ISREG test then rejects.
    const int out = ::open(p.target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (out < 0 || ::fstat(out, &st) != 0 || !S_ISREG(st.st_mode) ||
        !SameInode(st, p.device, p.inode)) {
        // Stays 0 when the open worked but the file is not the recorded one; the EAGAIN returned
        // for that tells RecoverUnfinished that no later run can do better.
        const int err = out < 0 ? errno : 0;
        if (out >= 0)
            ::close(out);
        ::close(in);
        std::string why = err != 0 && err != ENOENT ? std::strerror(err)
                                                    : "the file was removed or replaced since";
        return Status::Fail("cannot complete the interrupted rewrite of " + p.target + " (" + why +
                                "); its new contents are kept in " + p.temporary,
                            err != 0 ? err : EAGAIN);
    }
    // The copy starts at offset 0 however far the killed run had come, in pieces of up to 1 MiB:
    // 2.5 MiB take three rounds when the reads come back full.
    std::vector<char> buffer(1 << 20);
    std::uint64_t pos = 0;
    Status result;
    while (pos < p.length && result.ok()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(p.length - pos, buffer.size()));
        const ssize_t got = ::pread(in, buffer.data(), want, static_cast<off_t>(pos));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes before the recorded length mean that the temporary file has shrunk since the
        // check above, which is reported as EIO.
        if (got <= 0) {
            result = Status::FromErrno(got < 0 ? errno : EIO, "cannot read", p.temporary);
            break;
        }
        std::size_t done = 0;
        // pwrite may take fewer bytes than it was given, so the rest is offered again at the
        // matching offset.
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t put = ::pwrite(out, buffer.data() + done,
                                         static_cast<std::size_t>(got) - done,
                                         static_cast<off_t>(pos + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                result = Status::FromErrno(put < 0 ? errno : ENOSPC, "cannot write", p.target);
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        // Also reached after a failed write, but the loop then ends on result and pos is not used
        // again.
        pos += static_cast<std::uint64_t>(got);
    }
    // Cuts off the tail of former contents that were longer than the new ones.
    if (result.ok() && ::ftruncate(out, static_cast<off_t>(p.length)) != 0)
        result = Status::FromErrno(errno, "cannot change the length of", p.target);
    if (result.ok() && ::fsync(out) != 0)
        result = Status::FromErrno(errno, "cannot flush", p.target);
    ::close(out);
    ::close(in);
    // The temporary file is deleted only past this point, after the flush, because until then the
    // target may hold a mixture of former and new contents.
    if (!result.ok())
        return Status::Fail(result.message + "; its new contents are kept in " + p.temporary,
                            result.code);
    (void)::unlink(p.temporary.c_str());
    SyncFolder(ParentOf(p.temporary));
    return Status::Ok();
}

// Writes an in-place update that a kill cut short once more, whole: each
// region, then the length. Writing a region again that was already written
// changes nothing, so the file ends as the update meant it to.
Status CompleteInPlace(const Parsed& p)
{
    const int fd = ::open(p.target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !SameInode(st, p.device, p.inode)) {
        if (fd >= 0)
            ::close(fd);
        return Status::Fail("cannot complete the interrupted tag write of " + p.target +
                                ": the file was removed or replaced since",
                            EAGAIN);
    }
    // The furthest the regions reach, a length the file can have before it is cut. With an old
    // length of 1000, a new one of 900 and 20 bytes at offset 990, the lengths accepted below are
    // 1000, 900 and 1010.
    std::uint64_t grown = p.oldLength;
    for (const auto& [offset, bytes] : p.regions)
        grown = std::max<std::uint64_t>(grown, offset + bytes.size());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size != p.oldLength && size != p.newLength && size != grown) {
        ::close(fd);
        return Status::Fail("cannot complete the interrupted tag write of " + p.target +
                                ": another program changed its length since; left as it is",
                            EAGAIN);
    }
    Status result;
    // A short write goes on from done; after an error result stays failed, so the later regions
    // write nothing.
    for (const auto& [offset, bytes] : p.regions) {
        std::size_t done = 0;
        while (done < bytes.size() && result.ok()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                result = Status::FromErrno(n < 0 ? errno : ENOSPC, "cannot write", p.target);
            else
                done += static_cast<std::size_t>(n);
        }
    }
    // The length comes last, since a region that reaches past newLength would make the file longer
    // again.
    if (result.ok() && ::ftruncate(fd, static_cast<off_t>(p.newLength)) != 0)
        result = Status::FromErrno(errno, "cannot change the length of", p.target);
    // fdatasync writes out a changed length too, because the data could not be read back without
    // it.
    if (result.ok() && ::fdatasync(fd) != 0)
        result = Status::FromErrno(errno, "cannot flush", p.target);
    ::close(fd);
    return result;
}

// Settles a move across file systems that a kill cut short, so that the
// file is present exactly once.
void SettleMove(const Parsed& p, RecoveryReport& report)
{
    const MoveRecord& m = p.moveRecord;
    struct stat target {};
    // A rename keeps the inode, so finding the temporary file's inode under the target's name
    // shows that the copy was put in place. A tempInode of 0 does not count as placed, whatever
    // stands at the target.
    const bool placed = m.tempInode != 0 && ::lstat(m.target.c_str(), &target) == 0 &&
                        SameInode(target, m.tempDevice, m.tempInode);
    if (!placed) {
        // The copy never took the target's name: the source is the file.
        if (RemoveTemporary(m.temporary))
            report.notes.push_back("removed the partial copy " + m.temporary +
                                   " of an interrupted move of " + m.source);
        return;
    }
    struct stat source {};
    if (::lstat(m.source.c_str(), &source) != 0) {
        if (errno == ENOENT)
            return; // the move had finished
        report.failures.push_back("cannot check " + m.source + ": " + std::strerror(errno) +
                                  "; it may also be at " + m.target);
        return;
    }
    // The change time is compared too, because a program can set a modification time back but
    // cannot do the same with the change time by an ordinary call.
    const bool unchanged = SameInode(source, m.sourceDevice, m.sourceInode) &&
                           static_cast<std::uint64_t>(source.st_size) == m.sourceSize &&
                           Nanoseconds(source.st_mtim) == m.sourceMtimeNs &&
                           Nanoseconds(source.st_ctim) == m.sourceCtimeNs;
    if (unchanged) {
        // Both names exist and the source is still as it was copied, so removing it is the one
        // step left of the move.
        if (::unlink(m.source.c_str()) == 0)
            report.notes.push_back("completed the interrupted move of " + m.source + " to " +
                                   m.target);
        else
            report.failures.push_back("cannot complete the interrupted move of " + m.source +
                                      " to " + m.target + ": cannot remove " + m.source + ": " +
                                      std::strerror(errno));
        return;
    }
    // Another program changed the source after it was copied: the copy is
    // stale, the source is the file.
    if (::unlink(m.target.c_str()) == 0)
        report.notes.push_back("undid the interrupted move of " + m.source + " to " + m.target +
                               ": the file changed after it was copied");
    else
        report.failures.push_back("cannot undo the interrupted move of " + m.source + " to " +
                                  m.target + ": " + std::strerror(errno));
}

} // namespace

std::string RecoveryFolder()
{
    std::string base;
    // A value that is not an absolute path is passed over as if it were unset. With only HOME set,
    // to "/home/a", the result is "/home/a/.local/state/sorvane/recovery"; an empty result means
    // that no record can be kept.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/state";
    else
        return {};
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/sorvane/recovery";
}

// For "a.mp3" in "/m" this gives a path such as "/m/.a.mp3.sorvane-Ab3xY9". It only makes up the
// name; creating the file, and doing so exclusively, is left to the caller.
std::string TemporaryPathBeside(const std::string& folder, std::string_view name)
{
    // The bytes added around the name: 1 for the dot, 9 for the mark and 6 random ones, 16 in all.
    // Where a name may have 255 bytes, 239 are left for the given one.
    const std::size_t extra = 1 + kTempMark.size() + kRandomChars;
    const std::size_t nameMax = NameMax(folder);
    std::string_view kept = name;
    if (kept.size() + extra > nameMax)
        kept = text::Utf8PrefixBytes(name, nameMax > extra ? nameMax - extra : 0);
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += '.';
    path += kept;
    path += kTempMark;
    path += RandomChars(kRandomChars);
    return path;
}

// Looks at the first character and the last 15 only, since the name between them may hold
// anything; the shortest match has 16 characters.
bool IsTemporaryName(std::string_view name)
{
    const std::size_t tail = kTempMark.size() + kRandomChars;
    if (name.size() < 1 + tail || name[0] != '.')
        return false;
    const std::string_view end = name.substr(name.size() - tail);
    if (end.substr(0, kTempMark.size()) != kTempMark)
        return false;
    for (char c : end.substr(kTempMark.size()))
        if (!IsAlnum(c))
            return false;
    return true;
}

// ---- RecoveryRecord --------------------------------------------------------

namespace {

Result<RecoveryRecord> NoRecordFolder()
{
    return Status::Fail("cannot keep a record of the work: neither XDG_STATE_HOME nor HOME is set",
                        ENOENT);
}

} // namespace

// Fills and locks the record under its .new- name and only then renames it, so a .rec name first
// appears with complete text. An early return destroys the local record, which closes the file and
// deletes the name m_path holds at that moment.
Result<RecoveryRecord> RecoveryRecord::ForTemporary(const std::string& temporary)
{
    const std::string folder = RecoveryFolder();
    if (folder.empty())
        return NoRecordFolder();
    if (Status st = MakeLevels(folder); !st)
        return st;
    const std::string random = RandomChars(12);
    const std::string fresh = folder + "/" + std::string(kNewPrefix) + random;
    RecoveryRecord record;
    // O_EXCL turns a clash of random names into an error, where the call would otherwise open
    // another run's record.
    record.m_fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (record.m_fd < 0)
        return Status::FromErrno(errno, "cannot create", fresh);
    record.m_path = fresh;
    record.m_temporary = temporary;
    // Locked before the record has its final name, so that no other run can
    // take a record of ours for a killed run's.
    if (::flock(record.m_fd, LOCK_EX) != 0)
        return Status::FromErrno(errno, "cannot lock", fresh);
    // Written without a flush: the text outlives the process in the page cache, which is enough
    // when only the process is killed.
    if (Status st = record.Write("temp " + Escape(temporary) + "\n", false); !st)
        return st;
    const std::string final = folder + "/" + random + std::string(kRecordSuffix);
    if (::rename(fresh.c_str(), final.c_str()) != 0)
        return Status::FromErrno(errno, "cannot create", final);
    // Must follow the rename, since Finish deletes the file by this path.
    record.m_path = final;
    return record;
}

Result<RecoveryRecord> RecoveryRecord::ForInPlace(
    const std::string& target, std::uint64_t device, std::uint64_t inode,
    std::uint64_t oldLength, std::uint64_t newLength,
    const std::vector<std::pair<std::uint64_t, std::string_view>>& regions)
{
    // The empty name is stored as a lone percent sign, and RemoveTemporary refuses it, so a run
    // killed before the next write leaves a record that asks for no repair.
    auto record = ForTemporary("");
    if (!record)
        return record;
    std::ostringstream text;
    text << "inplace " << Escape(target) << ' ' << device << ' ' << inode << ' ' << oldLength
         << ' ' << newLength << '\n';
    for (const auto& [offset, bytes] : regions)
        text << "region " << offset << ' ' << Hex(bytes) << '\n';
    // Replaces the first text altogether, so the temp line is gone from the record.
    if (Status st = record->Write(text.str(), false); !st)
        return st;
    return record;
}

Result<RecoveryRecord> RecoveryRecord::ForMove(const MoveRecord& move)
{
    auto record = ForTemporary(move.temporary);
    if (!record)
        return record;
    if (Status st = record->UpdateMove(move); !st)
        return st;
    return record;
}

// Leaves -1 in other, so that its destructor neither deletes nor unlocks the record that now
// belongs to this object.
RecoveryRecord::RecoveryRecord(RecoveryRecord&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_temporary(std::move(other.m_temporary)), m_keep(other.m_keep)
{
}

RecoveryRecord& RecoveryRecord::operator=(RecoveryRecord&& other) noexcept
{
    if (this != &other) {
        // Ends the record held so far, deleting its file, before the other one is taken over;
        // otherwise its descriptor and lock would leak.
        Finish();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_temporary = std::move(other.m_temporary);
        m_keep = other.m_keep;
    }
    return *this;
}

// Runs on early returns as well, so a record that stays behind comes from a killed process or from
// Keep.
RecoveryRecord::~RecoveryRecord()
{
    Finish();
}

// Writes the full text from offset 0 each time, so callers must repeat any earlier line that is
// still needed, as MarkCopyBack and UpdateMove do with the temp line.
Status RecoveryRecord::Write(const std::string& lines, bool flush)
{
    const std::string text = std::string(kHeader) + lines + "end\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(m_fd, text.data() + done, text.size() - done,
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::FromErrno(n < 0 ? errno : ENOSPC, "cannot write", m_path);
        done += static_cast<std::size_t>(n);
    }
    // Removes what is left of a longer former text after the new end line.
    if (::ftruncate(m_fd, static_cast<off_t>(text.size())) != 0)
        return Status::FromErrno(errno, "cannot write", m_path);
    // fdatasync covers the contents and SyncFolder the record's name; without the second, the file
    // might not be found after a loss of power.
    if (flush) {
        if (::fdatasync(m_fd) != 0)
            return Status::FromErrno(errno, "cannot flush", m_path);
        SyncFolder(ParentOf(m_path));
    }
    return Status::Ok();
}

// Reverses what recovery does with the temporary file: before this call it is deleted, afterwards
// it is copied over the target. So the call belongs after the temporary file holds all length
// bytes and before the target is first written, and it flushes so that the record reaches the disk
// ahead of those writes.
Status RecoveryRecord::MarkCopyBack(const std::string& target, std::uint64_t device,
                                    std::uint64_t inode, std::uint64_t length)
{
    std::ostringstream line;
    line << "temp " << Escape(m_temporary) << "\ncopyback " << Escape(target) << ' ' << device
         << ' ' << inode << ' ' << length << '\n';
    return Write(line.str(), true);
}

// May be called again as more of the move becomes known, such as the identity of the copy. The
// temporary path comes from m_temporary, not from move.temporary.
Status RecoveryRecord::UpdateMove(const MoveRecord& move)
{
    return Write("temp " + Escape(m_temporary) + "\n" + MoveLine(move), false);
}

// Closing the file also gives up its lock, so the next recovery pass can take the record. With
// m_fd at -1 the later Finish does nothing, and the file stays.
void RecoveryRecord::Keep()
{
    m_keep = true;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RecoveryRecord::Finish()
{
    if (m_fd < 0)
        return;
    // Deleted while the lock is still held, so a recovery pass that gets the lock afterwards finds
    // the name gone and skips the record.
    if (!m_keep && !m_path.empty())
        ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

// ---- The recovery pass -----------------------------------------------------

RecoveryReport RecoverUnfinished()
{
    RecoveryReport report;
    const std::string folder = RecoveryFolder();
    if (folder.empty())
        return report;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return report; // no folder: nothing was ever left
    // The names are gathered before any is handled, since deleting entries while readdir is still
    // running may disturb the listing.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.starts_with(kNewPrefix) || name.ends_with(kRecordSuffix))
            names.emplace_back(name);
    }
    ::closedir(dir);

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // finished by its owner meanwhile
        // A held lock means that the owner is still running or that another pass is at work on the
        // record; LOCK_NB lets this pass count it and go on without waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ++report.busy;
            continue;
        }
        // The name may have changed hands between listing and locking: the
        // owner may have finished (unlinked) it just before our lock.
        struct stat byFd {}, byName{};
        if (::fstat(fd, &byFd) != 0 || ::lstat(path.c_str(), &byName) != 0 ||
            byFd.st_ino != byName.st_ino || byFd.st_dev != byName.st_dev) {
            ::close(fd);
            continue;
        }
        if (name.starts_with(kNewPrefix)) {
            // Killed before its record was complete, so before it made
            // anything the record would have named.
            ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        std::string text;
        Parsed parsed;
        if (!ReadAll(fd, text) || !Parse(text, parsed)) {
            report.failures.push_back("removed the unreadable record " + path);
            ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        // Turns false only when a copy-back fails for a reason that may pass, such as a full disk;
        // the record then stays for the next run.
        bool done = true;
        if (parsed.copyBack) {
            bool temporaryGone = false;
            Status st = CompleteCopyBack(parsed, temporaryGone);
            if (st.ok()) {
                // No note when the temporary file was already gone, as the killed run had then
                // completed the rewrite itself.
                if (!temporaryGone)
                    report.notes.push_back("completed the interrupted rewrite of " +
                                           parsed.target);
            } else {
                report.failures.push_back(st.message);
                // The file is gone or replaced: no later run can do better,
                // and the new contents stay where the message says.
                done = st.code == EAGAIN || st.code == ENOENT;
            }
        } else if (parsed.inPlace) {
            Status st = CompleteInPlace(parsed);
            if (st.ok())
                report.notes.push_back("completed the interrupted tag write of " + parsed.target);
            else
                report.failures.push_back(st.message);
        } else if (parsed.move) {
            SettleMove(parsed, report);
        } else if (RemoveTemporary(parsed.temporary)) {
            // With nothing but a temp line in the record, the work had not reached the target, so
            // deleting the temporary file is the whole repair.
            report.notes.push_back("removed " + parsed.temporary + ", left by an interrupted run");
        }
        // The record goes only after the repair, so that a pass which is itself killed can be
        // repeated by the next one. The lock lasts until the file is closed, which keeps other
        // passes out meanwhile.
        if (done)
            ::unlink(path.c_str());
        ::close(fd);
    }
    return report;
}

} // namespace platform
