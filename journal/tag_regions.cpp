/*
 * Cuts a file's ID3v2 region into pieces, hashes its tag regions and puts earlier tag regions back
 * into a file. The hash is built over the pieces, so the way a region is cut is part of its
 * result. A restore reads the regions as they are now, compares them with the wanted ones and with
 * the expected hash, announces the write to the recorder and only then changes the file. When the
 * front tag keeps its size the file is written in place; otherwise it is rewritten around the
 * unchanged audio.
 */
#include "journal/tag_regions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/recorder.h"

namespace journal {

namespace {

constexpr std::size_t kHeaderSize = 10;
// A shorter run of zeros at the end stays literal rather than becoming a piece of its own.
constexpr std::size_t kZerosMin = 16;
constexpr std::size_t kRecentPieces = 8;

// A zero byte is not an identifier character, so the frame walk in SplitRegion ends by itself
// where padding begins.
bool IsIdChar(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::uint32_t Be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The size field of a version 2.4 frame is syncsafe; some writers put a
// plain number there. Either reading only changes where the pieces split.
std::uint32_t FrameSize24(const std::uint8_t* p)
{
    // A syncsafe byte holds 7 bits, so a set top bit proves a plain number: 00 00 00 80 is 128.
    // Without one the syncsafe reading is taken, and 00 00 02 01 gives 2 * 128 + 1 = 257.
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return Be(p, 4);
    return std::uint32_t{p[0]} << 21 | std::uint32_t{p[1]} << 14 | std::uint32_t{p[2]} << 7 |
           p[3];
}

void Append(std::vector<RegionPiece>& pieces, RegionPiece::Kind kind, std::size_t offset,
            std::size_t length)
{
    if (length == 0)
        return;
    // Literals that touch are joined: a 10-byte header and a 30-byte frame behind it become one
    // piece of 40. Shared pieces stay one per frame, so that the same frame gives the same digest
    // wherever it lies.
    if (kind == RegionPiece::Kind::Literal && !pieces.empty() &&
        pieces.back().kind == RegionPiece::Kind::Literal &&
        pieces.back().offset + pieces.back().length == offset) {
        pieces.back().length += length;
        return;
    }
    pieces.push_back({kind, offset, length});
}

// The byte order is fixed here, so the hash does not depend on the machine.
void PutU64(Sha256& h, std::uint64_t v)
{
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    h.Update(b);
}

} // namespace

// The pieces cover the region in order without gaps or overlaps, whatever the bytes are: what
// cannot be read as frames becomes literal. Changing how it cuts changes RegionsHash, and hashes
// recorded earlier would then no longer match untouched files.
std::vector<RegionPiece> SplitRegion(std::span<const std::uint8_t> r)
{
    std::vector<RegionPiece> pieces;
    const std::size_t end = r.size();
    std::size_t pos = 0;
    if (end >= kHeaderSize && std::memcmp(r.data(), "ID3", 3) == 0) {
        const int version = r[3];
        const std::uint8_t flags = r[5];
        Append(pieces, RegionPiece::Kind::Literal, 0, kHeaderSize);
        pos = kHeaderSize;
        // Unsynchronised or extended tags are not walked: their frame sizes
        // do not count the bytes as they lie.
        const bool walk = (version == 2 || version == 3 || version == 4) && (flags & 0xC0) == 0;
        // Version 2.2 frames have a 3-byte identifier and a 3-byte size; later ones have 4 and 4,
        // and 2 bytes of flags.
        const std::size_t headerSize = version == 2 ? 6 : 10;
        while (walk && pos + headerSize <= end) {
            const std::uint8_t* p = r.data() + pos;
            const int idLength = version == 2 ? 3 : 4;
            bool plausible = true;
            for (int i = 0; i < idLength; ++i)
                plausible = plausible && IsIdChar(p[i]);
            if (!plausible)
                break;
            const std::uint64_t size = version == 2   ? Be(p + 3, 3)
                                       : version == 3 ? Be(p + 4, 4)
                                                      : FrameSize24(p + 4);
            // Summed in 64 bits, so that a size near the 32-bit limit cannot wrap and pass the
            // check against the end. A frame that runs past the end stops the walk, and the rest
            // becomes literal.
            const std::uint64_t total = headerSize + size;
            if (pos + total > end)
                break;
            Append(pieces,
                   total >= kSharedPieceMin ? RegionPiece::Kind::Shared
                                            : RegionPiece::Kind::Literal,
                   pos, static_cast<std::size_t>(total));
            pos += static_cast<std::size_t>(total);
        }
    }
    // Counts back over the zeros at the end, but not into frames already walked. If the walk stops
    // at 300 in a region of 1000 bytes and the rest is zero, the literal is empty and dropped, and
    // one piece of 700 zeros remains.
    std::size_t zeros = end;
    while (zeros > pos && r[zeros - 1] == 0)
        --zeros;
    if (end - zeros < kZerosMin)
        zeros = end;
    Append(pieces, RegionPiece::Kind::Literal, pos, zeros - pos);
    Append(pieces, RegionPiece::Kind::Zeros, zeros, end - zeros);
    return pieces;
}

// Keeps the last few pieces with their digests and compares the bytes themselves, so a piece
// repeated from file to file is not hashed again. When eight are held, the oldest makes room.
Digest PieceDigests::Of(std::span<const std::uint8_t> bytes)
{
    for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
        if (it->bytes.size() == bytes.size() &&
            std::memcmp(it->bytes.data(), bytes.data(), bytes.size()) == 0)
            return it->digest;
    }
    Entry e{Bytes(bytes.begin(), bytes.end()), HashBytes(bytes)};
    const Digest d = e.digest;
    if (m_recent.size() >= kRecentPieces)
        m_recent.erase(m_recent.begin());
    m_recent.push_back(std::move(e));
    return d;
}

// Lengths and kinds go in ahead of the content, so different cuts cannot run together into the
// same input. A shared piece enters by its digest and zeros by their length alone.
Digest RegionsHash(std::span<const std::uint8_t> id3v2,
                   const std::optional<std::span<const std::uint8_t>>& id3v1, PieceDigests& digests)
{
    Sha256 h;
    PutU64(h, id3v2.size());
    for (const RegionPiece& piece : SplitRegion(id3v2)) {
        const auto bytes = id3v2.subspan(piece.offset, piece.length);
        // The enum's numeric value goes into the hash, so renumbering the kinds would change every
        // hash.
        const std::uint8_t kind = static_cast<std::uint8_t>(piece.kind);
        h.Update(std::span(&kind, 1));
        PutU64(h, piece.length);
        if (piece.kind == RegionPiece::Kind::Literal)
            h.Update(bytes);
        else if (piece.kind == RegionPiece::Kind::Shared)
            h.Update(digests.Of(bytes));
    }
    // Tells a missing ID3v1 block from one that is present but empty.
    const std::uint8_t hasV1 = id3v1 ? 1 : 0;
    h.Update(std::span(&hasV1, 1));
    if (id3v1)
        h.Update(*id3v1);
    return h.Finish();
}

Digest RegionsHash(const TagRegions& regions, PieceDigests& digests)
{
    std::optional<std::span<const std::uint8_t>> v1;
    if (regions.id3v1)
        v1 = std::span<const std::uint8_t>(*regions.id3v1);
    return RegionsHash(regions.id3v2, v1, digests);
}

// The front region is everything before the audio and may be empty, in which case nothing is read.
// The ID3v1 block is what lies between the end of the audio and the end of the file.
platform::Result<TagRegions> ReadTagRegions(const platform::UpdateFile& file,
                                            const tags::TagLayout& layout)
{
    TagRegions regions;
    regions.id3v2.resize(static_cast<std::size_t>(layout.audioStart));
    if (!regions.id3v2.empty()) {
        if (platform::Status st = file.ReadAt(0, regions.id3v2); !st)
            return st;
    }
    if (layout.hasId3v1) {
        Bytes v1(static_cast<std::size_t>(layout.fileSize - layout.audioEnd));
        if (platform::Status st = file.ReadAt(layout.audioEnd, v1); !st)
            return st;
        regions.id3v1 = std::move(v1);
    }
    return regions;
}

RestoreResult RestoreTagRegions(const std::string& path, const TagRegions& wanted,
                                const std::optional<Digest>& expected, Recorder* recorder,
                                PieceDigests* sharedDigests)
{
    RestoreResult result;
    auto opened = platform::UpdateFile::Open(path);
    if (!opened) {
        result.status = opened.error();
        return result;
    }
    platform::UpdateFile& file = *opened;
    auto layout = tags::ReadTagLayout(file);
    if (!layout) {
        result.status = layout.error();
        return result;
    }
    auto now = ReadTagRegions(file, *layout);
    if (!now) {
        result.status = now.error();
        return result;
    }
    // A caller restoring many files can pass its own digests to keep them from one file to the
    // next; otherwise they last for this call.
    PieceDigests ownDigests;
    PieceDigests& digests = sharedDigests ? *sharedDigests : ownDigests;
    // Comes before the hash check on purpose: a file that already has the wanted tags no longer
    // matches what the job wrote, yet it needs no work and must not be refused.
    if (now->id3v2 == wanted.id3v2 && now->id3v1 == wanted.id3v1) {
        result.alreadyThere = true;
        return result;
    }
    // Without an expected hash the file is taken as it is.
    if (expected && RegionsHash(*now, digests) != *expected) {
        result.status = platform::Status::Fail(
            "left alone: " + path + " has changed since the job wrote its tags", EAGAIN);
        return result;
    }
    // The ID3v1 block is only ever the last 128 bytes; a wanted block of
    // another length would not read back as one.
    if (wanted.id3v1 && wanted.id3v1->size() != 128) {
        result.status = platform::Status::Fail("cannot restore " + path + ": bad ID3v1 block", EINVAL);
        return result;
    }

    if (recorder) {
        std::optional<std::span<const std::uint8_t>> v1;
        if (wanted.id3v1)
            v1 = std::span<const std::uint8_t>(*wanted.id3v1);
        const tags::TagWritePlan plan{file, *layout, wanted.id3v2, v1};
        // The last step before the file is touched: if the record cannot be made, the file stays
        // as it was. This function does not call AfterTagWrite.
        if (platform::Status st = recorder->BeforeTagWrite(plan); !st) {
            result.status = st;
            return result;
        }
    }

    const std::uint64_t audioLength = layout->audioEnd - layout->audioStart;
    // With a front tag of the same size the audio stays where it is, so just the tag bytes need
    // writing.
    if (wanted.id3v2.size() == layout->audioStart) {
        std::vector<platform::RegionWrite> regions;
        if (!wanted.id3v2.empty() && wanted.id3v2 != now->id3v2)
            regions.push_back({0, wanted.id3v2});
        // Without a wanted ID3v1 block the new length ends at the audio, which drops a block the
        // file has now; with one it is 128 bytes more.
        std::uint64_t newLength = layout->audioEnd;
        if (wanted.id3v1) {
            regions.push_back({layout->audioEnd, *wanted.id3v1});
            newLength += wanted.id3v1->size();
        }
        result.status = platform::WriteInPlace(file, regions, newLength);
        if (result.status.ok())
            result.status = file.Close();
        return result;
    }
    // The front tag changes size and the audio has to move, so the file is put together anew in
    // the order tag, audio, ID3v1, with empty parts left out.
    std::vector<platform::ContentPiece> pieces;
    if (!wanted.id3v2.empty())
        pieces.push_back(platform::ContentPiece::Bytes(wanted.id3v2));
    if (audioLength > 0)
        pieces.push_back(platform::ContentPiece::Range(layout->audioStart, audioLength));
    if (wanted.id3v1)
        pieces.push_back(platform::ContentPiece::Bytes(*wanted.id3v1));
    auto rewritten = platform::RewriteFile(file, pieces);
    if (!rewritten)
        result.status = rewritten.error();
    else
        (void)file.Close();
    return result;
}

} // namespace journal
