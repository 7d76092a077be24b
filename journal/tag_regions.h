#pragma once
// A file's tag regions as bytes: the ID3v2 region at its start and the
// ID3v1 block at its end, split into pieces so that a large frame (a cover
// picture) can be stored once however many files carry it, hashed to tell
// whether a file still holds what a job wrote, and put back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "journal/sha256.h"
#include "platform/result.h"
#include "platform/safe_file.h"
#include "tags/tag_update.h"

namespace journal {

class Recorder;

using Bytes = std::vector<std::uint8_t>;

// Frames at least this long are stored by their hash, once per job.
inline constexpr std::size_t kSharedPieceMin = 4096;

struct TagRegions {
    Bytes id3v2;                // [0, audioStart): empty when the file has no ID3v2 tag
    std::optional<Bytes> id3v1; // the 128-byte block, when the file has one
};

// One piece of an ID3v2 region, in order; the pieces cover it exactly.
struct RegionPiece {
    enum class Kind : std::uint8_t { Literal = 0, Shared = 1, Zeros = 2 };
    Kind kind = Kind::Literal;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Splits a region at its frame boundaries as far as they can be told: a
// frame of kSharedPieceMin bytes or more is a Shared piece, a run of zero
// padding at the end a Zeros piece, the rest Literal. Any split is correct
// (the pieces join back to the bytes); the frames only make sharing work.
std::vector<RegionPiece> SplitRegion(std::span<const std::uint8_t> id3v2);

// Remembers the digests of recent shared pieces so that the same picture in
// the next file costs a comparison instead of a hash.
class PieceDigests {
public:
    Digest Of(std::span<const std::uint8_t> bytes);

private:
    struct Entry {
        Bytes bytes;
        Digest digest;
    };
    std::vector<Entry> m_recent; // newest last
};

// The hash of a file's tag state: the ID3v2 region (shared pieces by their
// digest) and the ID3v1 block.
Digest RegionsHash(std::span<const std::uint8_t> id3v2,
                   const std::optional<std::span<const std::uint8_t>>& id3v1,
                   PieceDigests& digests);
Digest RegionsHash(const TagRegions& regions, PieceDigests& digests);

platform::Result<TagRegions> ReadTagRegions(const platform::UpdateFile& file,
                                            const tags::TagLayout& layout);

// Puts `wanted` in place of the file's tag regions, keeping its audio
// bytes, with the same checked writes as a tag update: in place when the
// ID3v2 region keeps its length, else through a temporary copy. When
// `expected` is given, the file must hash to it first (else it is left
// alone, EAGAIN). `recorder` (may be null) is told before anything is
// written.
struct RestoreResult {
    platform::Status status;
    bool alreadyThere = false; // the file held `wanted` already; nothing written
};
// `digests` (may be null) is kept across the files of one undo.
RestoreResult RestoreTagRegions(const std::string& path, const TagRegions& wanted,
                                const std::optional<Digest>& expected, Recorder* recorder,
                                PieceDigests* digests = nullptr);

} // namespace journal
