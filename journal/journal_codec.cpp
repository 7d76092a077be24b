/*
 * Turns the journal's records into bytes and back. A record is a 32-bit payload length, a type
 * byte, the payload and a CRC-32 over type and payload, with numbers stored low byte first. The
 * Encode functions build a payload in an Out for AppendRecord to frame, while AppendMoveRecord and
 * AppendMarkRecord write the whole record straight into the output buffer. The decoders take their
 * fields from an In in the order the encoders wrote them. An In that runs short stays failed and
 * yields zeros and empty values, so a decoder can read on and test ok at the end.
 */
#include "journal/journal_codec.h"

#include "journal/crc32.h"

#include <zlib.h>

#include <cstring>

namespace journal {

// Shifting gives the same bytes on every host: 0x01020304 is stored as 04 03 02 01.
void Out::U32(std::uint32_t v)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Out::U64(std::uint64_t v)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 8);
    for (int i = 0; i < 8; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The length goes first, in 32 bits, so the text must be shorter than 4 GiB. There is no
// terminator, and an empty text is four zero bytes.
void Out::Text(std::string_view s)
{
    U32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
}

void Out::Blob(std::span<const std::uint8_t> b)
{
    U32(static_cast<std::uint32_t>(b.size()));
    Raw(b);
}

// Takes 1 byte when there is no identity, otherwise 41: the flag and five 8-byte numbers.
// PutIdentity writes the same layout, so a change here must be made there, in kIdentityBytes and
// in In::Identity.
void Out::Identity(const std::optional<platform::FileIdentity>& id)
{
    U8(id ? 1 : 0);
    if (!id)
        return;
    U64(id->device);
    U64(id->inode);
    U64(id->size);
    I64(id->mtimeSec);
    I64(id->mtimeNsec);
}

// Once ok is false it stays false, even for n = 0. The subtraction can't wrap, because the readers
// move pos only after this has granted the bytes; written as pos + n, a huge n could overflow.
bool In::Need(std::size_t n)
{
    if (!ok || bytes.size() - pos < n)
        ok = false;
    return ok;
}

std::uint8_t In::U8() { return Need(1) ? bytes[pos++] : 0; }

std::uint32_t In::U32()
{
    if (!Need(4))
        return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{bytes[pos + i]} << (8 * i);
    pos += 4;
    return v;
}

std::uint64_t In::U64()
{
    if (!Need(8))
        return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{bytes[pos + i]} << (8 * i);
    pos += 8;
    return v;
}

// When the length itself is cut short, U32 returns 0 and Need(0) still fails, so the result is
// empty and pos stays put. An empty result is a real empty text only if ok still holds.
std::string In::Text()
{
    const std::uint32_t n = U32();
    if (!Need(n))
        return {};
    std::string s(reinterpret_cast<const char*>(bytes.data() + pos), n);
    pos += n;
    return s;
}

Bytes In::Blob()
{
    const std::uint32_t n = U32();
    if (!Need(n))
        return {};
    Bytes b(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
            bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return b;
}

Digest In::DigestValue()
{
    Digest d{};
    if (!Need(d.size()))
        return d;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
              bytes.begin() + static_cast<std::ptrdiff_t>(pos + d.size()), d.begin());
    pos += d.size();
    return d;
}

// An absent identity and one cut short both give nullopt; only ok tells them apart.
std::optional<platform::FileIdentity> In::Identity()
{
    if (U8() == 0)
        return std::nullopt;
    platform::FileIdentity id;
    id.device = U64();
    id.inode = U64();
    id.size = U64();
    id.mtimeSec = I64();
    id.mtimeNsec = I64();
    if (!ok)
        return std::nullopt;
    return id;
}

void AppendRecord(Bytes& out, RecordType type, std::span<const std::uint8_t> payload)
{
    Out head;
    head.U32(static_cast<std::uint32_t>(payload.size()));
    head.U8(static_cast<std::uint8_t>(type));
    out.insert(out.end(), head.bytes.begin(), head.bytes.end());
    out.insert(out.end(), payload.begin(), payload.end());
    const std::uint8_t t = static_cast<std::uint8_t>(type);
    // The type's CRC seeds the payload's, which gives the value for the two lying together without
    // copying them into one buffer.
    const std::uint32_t crc = Crc32(Crc32(0, std::span(&t, 1)), payload);
    Out tail;
    tail.U32(static_cast<std::uint32_t>(crc));
    out.insert(out.end(), tail.bytes.begin(), tail.bytes.end());
}

// Completes a record built in place. From `start` the caller must already have put 5 bytes, four
// for the length and then the type, followed by the payload. With start 100 and out.size() 125 the
// length is 20, the CRC covers the 21 bytes from 104 to 124, and the record ends at 129.
void CloseRecord(Bytes& out, std::size_t start)
{
    const std::size_t length = out.size() - start - 5;
    for (int i = 0; i < 4; ++i)
        out[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    // The CRC covers the type byte and the payload, which lie together.
    const std::uint32_t crc = Crc32(0, std::span(out.data() + start + 4, length + 1));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

namespace {

// Little-endian numbers written at `p`; each returns the byte after.
std::uint8_t* Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return p + 4;
}

std::uint8_t* Put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return p + 8;
}

std::uint8_t* PutText(std::uint8_t* p, std::string_view s)
{
    p = Put32(p, static_cast<std::uint32_t>(s.size()));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty())
        std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

constexpr std::size_t kIdentityBytes = 1 + 5 * 8;

std::size_t IdentitySize(const std::optional<platform::FileIdentity>& id)
{
    return id ? kIdentityBytes : 1;
}

std::uint8_t* PutIdentity(std::uint8_t* p, const std::optional<platform::FileIdentity>& id)
{
    *p++ = id ? 1 : 0;
    if (!id)
        return p;
    p = Put64(p, id->device);
    p = Put64(p, id->inode);
    p = Put64(p, id->size);
    p = Put64(p, static_cast<std::uint64_t>(id->mtimeSec));
    return Put64(p, static_cast<std::uint64_t>(id->mtimeNsec));
}

// Room for a record of `payload` bytes at the end of `out`, its length and
// type written: the payload goes at the pointer returned.
std::uint8_t* OpenRecord(Bytes& out, RecordType type, std::size_t payload)
{
    const std::size_t start = out.size();
    // This is the record's only resize, so the pointer returned stays valid until it is sealed.
    // Growing may move the buffer, so what the caller is about to copy in must not lie in `out`.
    out.resize(start + kRecordOverhead + payload);
    std::uint8_t* p = out.data() + start;
    p = Put32(p, static_cast<std::uint32_t>(payload));
    *p++ = static_cast<std::uint8_t>(type);
    return p;
}

// The CRC of the record just opened, whose payload ends where `end` points.
void SealRecord(std::uint8_t* end, std::size_t payload)
{
    // Counts back from the end to the type byte, so `payload` must be exactly what was written
    // after OpenRecord; otherwise the CRC covers the wrong bytes.
    const std::uint8_t* typed = end - payload - 1;
    Put32(end, Crc32(0, std::span(typed, payload + 1)));
}

} // namespace

void AppendMoveRecord(Bytes& out, std::uint32_t step, std::string_view from, std::string_view to,
                      const std::optional<platform::FileIdentity>& before,
                      std::uint64_t listedInode)
{
    // Must equal what the Put calls below write. For paths of 4 and 5 bytes with an identity it is
    // 4 + 8 + 9 + 41 + 8 = 70, without one 30. The field order is that of PutMove, and the two
    // must change together.
    const std::size_t payload = 4 + 4 + from.size() + 4 + to.size() + IdentitySize(before) + 8;
    std::uint8_t* p = OpenRecord(out, RecordType::Move, payload);
    p = Put32(p, step);
    p = PutText(p, from);
    p = PutText(p, to);
    p = PutIdentity(p, before);
    p = Put64(p, listedInode);
    SealRecord(p, payload);
}

void AppendMarkRecord(Bytes& out, std::uint32_t step, bool done,
                      const std::optional<platform::FileIdentity>& after)
{
    // 6 bytes without an identity, 46 with one; the layout is the one PutMark writes.
    const std::size_t payload = 4 + 1 + IdentitySize(after);
    std::uint8_t* p = OpenRecord(out, RecordType::Mark, payload);
    p = Put32(p, step);
    *p++ = done ? 1 : 0;
    p = PutIdentity(p, after);
    SealRecord(p, payload);
}

// Gives an empty result for empty input and also when zlib fails, so for input that isn't empty an
// empty result means failure.
Bytes Compress(std::span<const std::uint8_t> raw)
{
    if (raw.empty())
        return {};
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    // The fastest level: old tags are small or pictures that hardly shrink,
    // and the journal is written while the job waits.
    if (::compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                    Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::optional<Bytes> Uncompress(std::span<const std::uint8_t> compressed, std::size_t rawLength)
{
    // The buffer is exactly rawLength, so a stream that unpacks to more makes zlib fail, and one
    // that unpacks to less is caught by comparing size. Zero length is settled without zlib,
    // matching Compress, which turns nothing into nothing.
    Bytes out(rawLength);
    if (rawLength == 0)
        return compressed.empty() ? std::optional<Bytes>(out) : std::nullopt;
    uLongf size = static_cast<uLongf>(rawLength);
    if (::uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) !=
            Z_OK ||
        size != rawLength)
        return std::nullopt;
    return out;
}

Bytes EncodeJobInfo(const JobInfo& info)
{
    Out out;
    out.U64(info.id);
    out.I64(info.time);
    // The kind is stored by name, so reordering the JobKind values doesn't change what existing
    // files mean.
    out.Text(JobKindName(info.kind));
    out.Text(info.folder);
    out.U32(static_cast<std::uint32_t>(info.options.size()));
    for (const auto& [key, value] : info.options) {
        out.Text(key);
        out.Text(value);
    }
    out.U64(info.undoes);
    return out.bytes;
}

// On false, info may be partly filled. Options are appended, so info should come in with none.
bool DecodeJobInfo(In& in, JobInfo& info)
{
    info.id = in.U64();
    info.time = in.I64();
    const auto kind = JobKindFromName(in.Text());
    info.folder = in.Text();
    const std::uint32_t n = in.U32();
    // Testing ok ends the loop at the first short read, however large a count a damaged payload
    // claims.
    for (std::uint32_t i = 0; in.ok && i < n; ++i) {
        // Key and value are read in separate statements because the order in which function
        // arguments are evaluated isn't fixed.
        std::string key = in.Text();
        std::string value = in.Text();
        info.options.emplace_back(std::move(key), std::move(value));
    }
    info.undoes = in.U64();
    if (!kind)
        return false;
    info.kind = *kind;
    return in.ok;
}

void PutMove(Out& out, std::uint32_t step, std::string_view from, std::string_view to,
             const std::optional<platform::FileIdentity>& before, std::uint64_t listedInode)
{
    out.U32(step);
    out.Text(from);
    out.Text(to);
    out.Identity(before);
    // Added after the first files were written: a reader finds it only
    // when the payload goes on.
    out.U64(listedInode);
}

void PutMark(Out& out, std::uint32_t step, bool done,
             const std::optional<platform::FileIdentity>& after)
{
    out.U32(step);
    out.U8(done ? 1 : 0);
    out.Identity(after);
}

Bytes EncodeMove(std::uint32_t step, const std::string& from, const std::string& to,
                 const std::optional<platform::FileIdentity>& before, std::uint64_t listedInode)
{
    Out out;
    PutMove(out, step, from, to, before, listedInode);
    return out.bytes;
}

Bytes EncodePathStep(std::uint32_t step, const std::string& path)
{
    Out out;
    out.U32(step);
    out.Text(path);
    return out.bytes;
}

// Of `raw` only the length is stored, which Uncompress needs later; the bytes kept are the
// compressed ones.
Bytes EncodePiece(const Digest& digest, std::span<const std::uint8_t> raw,
                  std::span<const std::uint8_t> compressed)
{
    Out out;
    out.Raw(digest);
    out.U32(static_cast<std::uint32_t>(raw.size()));
    out.Blob(compressed);
    return out.bytes;
}

Bytes EncodeTagStep(const TagStepRecord& step)
{
    Out out;
    out.U32(step.index);
    out.Text(step.path);
    out.Raw(step.oldHash);
    out.Raw(step.newHash);
    out.U32(static_cast<std::uint32_t>(step.pieces.size()));
    for (const StoredPiece& p : step.pieces) {
        out.U8(static_cast<std::uint8_t>(p.kind));
        out.U32(p.length);
        // Only a Shared piece carries a digest, so the reader must look at the kind before it
        // knows where the next piece starts.
        if (p.kind == RegionPiece::Kind::Shared)
            out.Raw(p.digest);
    }
    out.U32(step.literalLength);
    out.Blob(step.literalCompressed);
    // The flag keeps a missing ID3v1 tag apart from one that is present but empty.
    out.U8(step.oldId3v1 ? 1 : 0);
    if (step.oldId3v1)
        out.Blob(*step.oldId3v1);
    return out.bytes;
}

bool DecodeTagStep(In& in, TagStepRecord& step)
{
    step.index = in.U32();
    step.path = in.Text();
    step.oldHash = in.DigestValue();
    step.newHash = in.DigestValue();
    const std::uint32_t n = in.U32();
    for (std::uint32_t i = 0; in.ok && i < n; ++i) {
        StoredPiece p;
        const std::uint8_t kind = in.U8();
        // Checked before the cast, so an unknown kind is refused instead of being read with the
        // wrong piece layout. Pieces read before it stay in `step`.
        if (kind > 2)
            return false;
        p.kind = static_cast<RegionPiece::Kind>(kind);
        p.length = in.U32();
        if (p.kind == RegionPiece::Kind::Shared)
            p.digest = in.DigestValue();
        step.pieces.push_back(p);
    }
    step.literalLength = in.U32();
    // The literal bytes stay compressed here; literalLength is the raw length to unpack them to.
    step.literalCompressed = in.Blob();
    if (in.U8() != 0)
        step.oldId3v1 = in.Blob();
    return in.ok;
}

Bytes EncodeEnd(bool stopped, std::uint64_t changed)
{
    Out out;
    out.U8(stopped ? 1 : 0);
    out.U64(changed);
    return out.bytes;
}

} // namespace journal
