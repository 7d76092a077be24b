// Reading the journal back: one job's records, and the list of jobs.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "journal/journal.h"

#include "journal/crc32.h"
#include "journal/journal_codec.h"

namespace journal {

namespace fs = std::filesystem;

namespace {

// A journal file opens with these 8 bytes and a 32-bit format version, which together make up the
// 12 bytes of kFileHeaderSize; the job record follows straight behind.
constexpr char kMagic[8] = {'S', 'O', 'R', 'V', 'J', 'N', 'L', '\n'};
constexpr std::size_t kFileHeaderSize = 12;
// The end record's payload is a one-byte stopped flag and a 64-bit file count, 9 bytes, so with
// its framing the record takes 18. ListJobs relies on this fixed size to find it from the end of
// the file.
constexpr std::size_t kEndRecordSize = kRecordOverhead + 9;
// No record of ours comes near this; a length beyond it is damage.
constexpr std::uint32_t kRecordMax = 256u << 20;

// Owns one descriptor and closes it on every way out of a scope; copying is deleted because two
// owners would close the same number twice. Closing also gives back the shared lock that
// IsRunningFd may have left on the descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly `n` bytes or fails. pread may return fewer than asked, so the loop goes on from
// where the last read ended; an `n` of zero succeeds without a read.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `n` bytes were there, which counts as failure just like
        // a read error.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
    }
    return true;
}

// Reads a job's records in order through one buffer: the records are many
// and small, and one read each would cost more than the rest of undo's
// reading together.
class SequentialReader {
public:
    SequentialReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    // The `n` bytes at `offset`, valid until the next call; null when the
    // file holds fewer.
    const std::uint8_t* At(std::uint64_t offset, std::size_t n)
    {
        // Written with differences so that a huge offset cannot wrap around. With 1048576 bytes
        // buffered from offset 0, a request for 10 bytes at 1048570 finds 6 left and refills the
        // buffer from 1048570.
        if (offset >= m_start && offset - m_start <= m_have && n <= m_have - (offset - m_start))
            return m_buffer.data() + (offset - m_start);
        if (offset > m_size || n > m_size - offset)
            return nullptr;
        // Reads ahead at least one chunk, more when the request itself is larger, but no further
        // than the size given at construction: ReadAt would fail on a read past the end.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::size_t>(n, kChunk), m_size - offset));
        m_buffer.resize(want);
        m_start = offset;
        // Cleared before the read, so that after a failure the half-filled buffer is not taken for
        // valid bytes by the next call.
        m_have = 0;
        if (!ReadAt(m_fd, offset, m_buffer.data(), want))
            return nullptr;
        m_have = want;
        return m_buffer.data();
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    int m_fd;
    std::uint64_t m_size;
    Bytes m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_have = 0;
};

// The CRC runs over the type byte first and then the payload, as one continued sum. The length
// field is not part of it; a wrong length shows because the CRC is then looked for in the wrong
// place.
bool CrcMatches(RecordType type, std::span<const std::uint8_t> payload, std::uint32_t crc)
{
    const std::uint8_t t = static_cast<std::uint8_t>(type);
    return Crc32(Crc32(0, std::span(&t, 1)), payload) == crc;
}

// Each byte is widened before its shift, so the top byte does not end up in the sign bit of an
// int. The bytes 01 02 00 00 give 513.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// A shared lock is refused while another open of the file holds an exclusive one, which is taken
// as the sign of a job still writing. Asking for a shared lock lets several readers probe at once
// without seeing each other as the writer. When it is granted, it stays until the descriptor is
// closed.
bool IsRunningFd(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

// Reads the job record at the start of the file.
platform::Status ReadHead(int fd, const std::string& path, std::uint64_t size, JobInfo& info,
                          std::uint64_t& offset)
{
    // One read covers the file header and the length and type of the first record, 17 bytes.
    std::uint8_t head[kFileHeaderSize + 5];
    if (size < sizeof head || !ReadAt(fd, 0, head, sizeof head) ||
        std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return platform::Status::Fail("not a journal file: " + path, EINVAL);
    const std::uint32_t version = Le32(head + 8);
    if (version > kFormatVersion)
        return platform::Status::Fail(path + " was written by a later version of the program "
                                             "(journal format " +
                                          std::to_string(version) + ")",
                                      EINVAL);
    const std::uint32_t length = Le32(head + kFileHeaderSize);
    const auto type = static_cast<RecordType>(head[kFileHeaderSize + 4]);
    // Checked before the payload is allocated, so a damaged length cannot ask for more memory than
    // the file has bytes.
    if (type != RecordType::Job || length > kRecordMax ||
        kFileHeaderSize + kRecordOverhead + length > size)
        return platform::Status::Fail("damaged journal file: " + path, EINVAL);
    // The four extra bytes are the CRC behind the payload.
    Bytes payload(length + 4);
    if (!ReadAt(fd, kFileHeaderSize + 5, payload.data(), payload.size()) ||
        !CrcMatches(type, std::span(payload.data(), length), Le32(payload.data() + length)))
        return platform::Status::Fail("damaged journal file: " + path, EINVAL);
    In in{std::span<const std::uint8_t>(payload.data(), length)};
    if (!DecodeJobInfo(in, info))
        return platform::Status::Fail("damaged journal file: " + path, EINVAL);
    // Where the next record starts: a job payload of 50 bytes puts it at 12 + 9 + 50 = 71.
    offset = kFileHeaderSize + kRecordOverhead + length;
    return platform::Status::Ok();
}

} // namespace

// A bad header or job record fails the whole call, but damage further on just ends the loop: the
// steps read up to there are returned as a success. Callers tell a complete job by `finished`,
// which the end record sets.
platform::Result<Job> ReadJob(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return platform::Status::FromErrno(errno, "cannot read the journal", path);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return platform::Status::FromErrno(errno, "cannot read the journal", path);
    Job job;
    job.path = path;
    job.bytes = static_cast<std::uint64_t>(st.st_size);
    job.running = IsRunningFd(fd.get());
    std::uint64_t offset = 0;
    if (platform::Status s = ReadHead(fd.get(), path, job.bytes, job.info, offset); !s)
        return s;

    // Leads from a step's index to its place in job.steps, so that a later mark finds its step.
    // Places are kept rather than pointers because the vector moves its elements as it grows.
    std::map<std::uint32_t, std::size_t> byIndex;
    SequentialReader reader(fd.get(), job.bytes);
    // job.bytes was taken once at the start, so records that a running job appends meanwhile are
    // not looked at.
    while (offset + kRecordOverhead <= job.bytes) {
        const std::uint8_t* head = reader.At(offset, 5);
        if (head == nullptr)
            break;
        // Length and type are copied out now: the next At call may refill the buffer and leave
        // `head` dangling.
        const std::uint32_t length = Le32(head);
        const auto type = static_cast<RecordType>(head[4]);
        // A record cut short is where a killed job stopped writing.
        if (length > kRecordMax || offset + kRecordOverhead + length > job.bytes)
            break;
        const std::uint64_t payloadAt = offset + 5;
        // A piece starts with its 32-byte digest, raw length and compressed length, 40 bytes in
        // all. Its CRC is not checked here, since that would mean reading all of it; OldId3v2
        // checks the unpacked bytes against the digest instead.
        if (type == RecordType::Piece) {
            // Only where the piece lies; its bytes are read when needed.
            const std::uint8_t* top = length < 40 ? nullptr : reader.At(payloadAt, 40);
            if (top == nullptr)
                break;
            Digest d{};
            std::copy(top, top + 32, d.begin());
            Job::PieceAt at;
            at.raw = Le32(top + 32);
            at.compressed = Le32(top + 36);
            at.offset = payloadAt + 40;
            // The two lengths must agree: 1000 compressed bytes need a payload of 1040. The sum is
            // made in 64 bits so that a large value cannot wrap into a match.
            if (40 + std::uint64_t{at.compressed} != length)
                break;
            job.sharedPieces.emplace(d, at);
            offset += kRecordOverhead + length;
            continue;
        }
        // Payload and CRC are fetched in one call, because a second call could invalidate the
        // first pointer. On a mismatch the loop ends, as the length that leads to the next record
        // cannot be relied on either.
        const std::uint8_t* payload = reader.At(payloadAt, std::size_t{length} + 4);
        if (payload == nullptr ||
            !CrcMatches(type, std::span(payload, length), Le32(payload + length)))
            break;
        // Moved on before the switch, so that each `continue` below skips just this record and
        // does not read it again.
        offset += kRecordOverhead + length;
        In in{std::span<const std::uint8_t>(payload, length)};
        Step step;
        switch (type) {
        case RecordType::Move:
            step.kind = StepKind::Move;
            step.index = in.U32();
            step.from = in.Text();
            step.to = in.Text();
            step.before = in.Identity();
            // The inode at the end is optional: a move payload that stops after the identity is
            // accepted and leaves listedInode at its default.
            if (in.ok && in.pos < in.bytes.size())
                step.listedInode = in.U64();
            break;
        // A tag step that does not decode or unpack is dropped alone, and reading goes on with the
        // next record, whose place is already known.
        case RecordType::Tags: {
            TagStepRecord r;
            if (!DecodeTagStep(in, r))
                continue;
            step.kind = StepKind::Tags;
            step.index = r.index;
            step.to = r.path;
            step.oldHash = r.oldHash;
            step.newHash = r.newHash;
            step.pieces = std::move(r.pieces);
            step.oldId3v1 = std::move(r.oldId3v1);
            auto literal = Uncompress(r.literalCompressed, r.literalLength);
            if (!literal)
                continue;
            step.literal = std::move(*literal);
            break;
        }
        case RecordType::MakeDirectory:
        case RecordType::RemoveDirectory:
            step.kind = type == RecordType::MakeDirectory ? StepKind::MakeDirectory
                                                          : StepKind::RemoveDirectory;
            step.index = in.U32();
            step.to = in.Text();
            break;
        // Adds no step but settles the state of one read earlier. A mark for an unknown index is
        // ignored, and a second mark for the same step replaces the first.
        case RecordType::Mark: {
            const std::uint32_t index = in.U32();
            const bool done = in.U8() != 0;
            auto after = in.Identity();
            auto it = byIndex.find(index);
            if (in.ok && it != byIndex.end()) {
                Step& s = job.steps[it->second];
                s.state = done ? StepState::Done : StepState::NotDone;
                s.after = after;
            }
            continue;
        }
        // Does not end the loop, so records behind it are still read. The file count in it is left
        // unread here; ListJobs uses it.
        case RecordType::End:
            job.finished = true;
            job.stopped = in.U8() != 0;
            continue;
        default:
            // A record a later version added: passed over.
            continue;
        }
        // One check covers all the reads in the cases above: a step with a field missing is not
        // added.
        if (!in.ok)
            continue;
        // The size before push_back is the place the new step is about to get.
        byIndex[step.index] = job.steps.size();
        job.steps.push_back(std::move(step));
    }
    return job;
}

// Rebuilds the old tag by joining the step's pieces in order. Literal bytes come from the step
// itself, zeros are made from their length, and shared pieces are looked up by digest in this
// journal file.
platform::Result<Bytes> Job::OldId3v2(const Step& step) const
{
    Bytes out;
    std::size_t literalAt = 0;
    for (const StoredPiece& p : step.pieces) {
        switch (p.kind) {
        case RegionPiece::Kind::Literal:
            // literalAt counts the literal bytes used so far, so literal pieces of 10 and 30 bytes
            // take bytes 0 to 9 and 10 to 39. The difference cannot go below zero because each
            // piece was checked before literalAt moved.
            if (step.literal.size() - literalAt < p.length)
                return platform::Status::Fail("damaged journal " + path + ": a tag is cut short",
                                              EINVAL);
            out.insert(out.end(), step.literal.begin() + static_cast<std::ptrdiff_t>(literalAt),
                       step.literal.begin() + static_cast<std::ptrdiff_t>(literalAt + p.length));
            literalAt += p.length;
            break;
        case RegionPiece::Kind::Zeros:
            out.insert(out.end(), p.length, 0);
            break;
        case RegionPiece::Kind::Shared: {
            // Pieces unpacked earlier for this job are reused, so a piece shared by many files is
            // read, inflated and hashed once.
            if (auto loaded = m_loaded.find(p.digest);
                loaded != m_loaded.end() && loaded->second.size() == p.length) {
                out.insert(out.end(), loaded->second.begin(), loaded->second.end());
                break;
            }
            auto it = sharedPieces.find(p.digest);
            if (it == sharedPieces.end() || it->second.raw != p.length)
                return platform::Status::Fail(
                    "damaged journal " + path + ": a stored tag piece is missing", EINVAL);
            // ReadJob kept just the offsets, so the journal must still lie at the same path when a
            // piece is needed.
            Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            Bytes compressed(it->second.compressed);
            if (fd.get() < 0 ||
                !ReadAt(fd.get(), it->second.offset, compressed.data(), compressed.size()))
                return platform::Status::FromErrno(errno, "cannot read the journal", path);
            auto raw = Uncompress(compressed, p.length);
            // The piece is named by its hash: what comes back must hash to it.
            if (!raw || HashBytes(*raw) != p.digest)
                return platform::Status::Fail(
                    "damaged journal " + path + ": a stored tag piece does not match its hash",
                    EINVAL);
            // Copied out before the next line moves the bytes into the cache.
            out.insert(out.end(), raw->begin(), raw->end());
            m_loaded.emplace(p.digest, std::move(*raw));
            break;
        }
        }
    }
    return out;
}

// Works in three passes: gather the numbered files, read a summary of each, then work out which
// jobs have been undone. A missing folder gives an empty list, not an error.
platform::Result<std::vector<JobSummary>> ListJobs(const std::string& journalFolder)
{
    std::vector<JobSummary> jobs;
    std::error_code ec;
    if (!fs::exists(journalFolder, ec))
        return jobs;
    std::vector<std::pair<std::uint64_t, std::string>> files;
    for (fs::directory_iterator it(journalFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".job") != 0)
            continue;
        const std::string stem = name.substr(0, name.size() - 4);
        // At most 18 digits always fit in 64 bits, so stoull below cannot throw. "12.job" is taken
        // as 12, while "a1.job" is passed over.
        if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos ||
            stem.size() > 18)
            continue;
        files.emplace_back(std::stoull(stem), it->path().string());
    }
    // An error partway through the folder fails the call rather than passing off a partial list as
    // complete.
    if (ec)
        return platform::Status::Fail("cannot list the journal " + journalFolder + ": " +
                                          ec.message(),
                                      ec.value());
    // Sorts by number, so 9 comes before 10, which names sorted as text would reverse. The undo
    // pass at the end depends on this order.
    std::sort(files.begin(), files.end());
    for (const auto& [id, path] : files) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st{};
        // A file that cannot be opened or has a bad head is left out, so that one such file does
        // not hide the other jobs.
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
            continue;
        JobSummary s;
        s.bytes = static_cast<std::uint64_t>(st.st_size);
        s.running = IsRunningFd(fd.get());
        std::uint64_t offset = 0;
        if (!ReadHead(fd.get(), path, s.bytes, s.info, offset).ok())
            continue;
        // A finished job ends with its end record, which counts its files.
        std::uint8_t tail[kEndRecordSize];
        bool haveEnd = false;
        // Tries the last 18 bytes as an end record, which spares reading the whole job. The size
        // check keeps them clear of the job record, and length, type and CRC together tell an end
        // record from the tail of some other one.
        if (s.bytes >= offset + kEndRecordSize &&
            ReadAt(fd.get(), s.bytes - kEndRecordSize, tail, sizeof tail) &&
            Le32(tail) == 9 && tail[4] == static_cast<std::uint8_t>(RecordType::End) &&
            CrcMatches(RecordType::End, std::span(tail + 5, 9), Le32(tail + 14))) {
            haveEnd = true;
            In in{std::span<const std::uint8_t>(tail + 5, 9)};
            s.stopped = in.U8() != 0;
            s.files = static_cast<std::size_t>(in.U64());
            s.finished = true;
        }
        if (!haveEnd) {
            // Killed or still running: count the steps that may have happened.
            auto job = ReadJob(path);
            if (!job)
                continue;
            // A step without a mark counts too, since the job may have been killed between the
            // change and its mark. Directory steps are not files and are left out.
            for (const Step& step : job->steps) {
                if ((step.kind == StepKind::Move || step.kind == StepKind::Tags) &&
                    step.state != StepState::NotDone)
                    ++s.files;
            }
        }
        jobs.push_back(std::move(s));
    }
    // Newest first: an undo counts only while it is not undone itself, and
    // undoes its job only when it ran to its end.
    for (std::size_t i = jobs.size(); i-- > 0;) {
        const JobSummary& u = jobs[i];
        // With job 1, undo 2 of job 1 and undo 3 of job 2, undo 3 is looked at first and marks 2
        // as undone. Undo 2 is then skipped here, so job 1 correctly stays in force.
        if (u.info.kind != JobKind::Undo || u.undone || u.running || !u.finished || u.stopped)
            continue;
        for (std::size_t j = i; j-- > 0;) {
            // The search goes towards older jobs, as an undo comes after what it undoes. A job
            // already marked keeps the newest undo in undoneBy.
            if (jobs[j].info.id == u.info.undoes && !jobs[j].undone) {
                jobs[j].undone = true;
                jobs[j].undoneBy = u.info.id;
                break;
            }
        }
    }
    return jobs;
}

} // namespace journal
