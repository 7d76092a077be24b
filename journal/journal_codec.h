#pragma once
// The bytes of the journal's records (docs/JOURNAL.md): little-endian
// numbers, texts as a 32-bit length and bytes, each record framed by its
// length and type and closed by a CRC-32.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace journal {

enum class RecordType : std::uint8_t {
    Job = 1,
    Piece = 2,
    Move = 3,
    Tags = 4,
    MakeDirectory = 5,
    RemoveDirectory = 6,
    Mark = 7,
    End = 8,
};

// Record framing: u32 payload length, u8 type, payload, u32 CRC-32 of the
// type byte and the payload.
inline constexpr std::size_t kRecordOverhead = 9;

struct Out {
    Bytes bytes;
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
    void Raw(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void Text(std::string_view s);
    void Blob(std::span<const std::uint8_t> b);
    void Identity(const std::optional<platform::FileIdentity>& id);
};

struct In {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    bool ok = true;

    bool Need(std::size_t n);
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
    std::string Text();
    Bytes Blob();
    Digest DigestValue();
    std::optional<platform::FileIdentity> Identity();
};

void AppendRecord(Bytes& out, RecordType type, std::span<const std::uint8_t> payload);

// The same with the payload written by `fill(Out&)` straight behind the
// records already in `out`: no payload of its own, no copy of it.
void CloseRecord(Bytes& out, std::size_t start);
template <class Fill>
void AppendRecordWith(Bytes& out, RecordType type, Fill&& fill)
{
    const std::size_t start = out.size();
    Out o;
    o.bytes.swap(out);
    o.U32(0);
    o.U8(static_cast<std::uint8_t>(type));
    fill(o);
    out.swap(o.bytes);
    CloseRecord(out, start);
}

// Whole move and mark records (what AppendRecord makes of EncodeMove's and
// a mark's payload) appended to `out`, written in place: a job writes one
// of each for every file it moves.
void AppendMoveRecord(Bytes& out, std::uint32_t step, std::string_view from, std::string_view to,
                      const std::optional<platform::FileIdentity>& before,
                      std::uint64_t listedInode);
void AppendMarkRecord(Bytes& out, std::uint32_t step, bool done,
                      const std::optional<platform::FileIdentity>& after);

// A move's payload (EncodeMove's bytes), written into `out`.
void PutMove(Out& out, std::uint32_t step, std::string_view from, std::string_view to,
             const std::optional<platform::FileIdentity>& before, std::uint64_t listedInode);
// A mark's payload.
void PutMark(Out& out, std::uint32_t step, bool done,
             const std::optional<platform::FileIdentity>& after);

Bytes Compress(std::span<const std::uint8_t> raw);
// Fails unless the bytes inflate to exactly `rawLength` bytes.
std::optional<Bytes> Uncompress(std::span<const std::uint8_t> compressed, std::size_t rawLength);

struct TagStepRecord {
    std::uint32_t index = 0;
    std::string path;
    Digest oldHash{};
    Digest newHash{};
    std::vector<StoredPiece> pieces;
    std::uint32_t literalLength = 0;
    Bytes literalCompressed;
    std::optional<Bytes> oldId3v1;
};

Bytes EncodeJobInfo(const JobInfo& info);
bool DecodeJobInfo(In& in, JobInfo& info);
Bytes EncodeMove(std::uint32_t step, const std::string& from, const std::string& to,
                 const std::optional<platform::FileIdentity>& before,
                 std::uint64_t listedInode = 0);
Bytes EncodePathStep(std::uint32_t step, const std::string& path);
Bytes EncodePiece(const Digest& digest, std::span<const std::uint8_t> raw,
                  std::span<const std::uint8_t> compressed);
Bytes EncodeTagStep(const TagStepRecord& step);
bool DecodeTagStep(In& in, TagStepRecord& step);
Bytes EncodeEnd(bool stopped, std::uint64_t changed);

} // namespace journal
