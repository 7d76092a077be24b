#include "tags/tag_convert.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <zlib.h>

#include "tags/id3v2_header.h"

#include "tags/id3v2_frames.h"
#include "tags/id3v2_writer.h"
#include "tags/tag_dates.h"
#include "tags/tag_text.h"
#include "text/codepage.h"

namespace tags {

namespace {

// ---- Version 2.2 frames kept whole, carried into 2.3 or 2.4 ---------------

struct Rename22 {
    std::string_view from;
    std::string_view to3; // "" when the frame has no counterpart
    std::string_view to4;
};

// The 21 version 2.2 frames that can stand among the kept frames. The body
// layouts of the renamed ones are the same in the later versions, but for
// PIC, whose image format becomes a MIME type (converted below).
constexpr Rename22 kRenames22[] = {
    {"BUF", "RBUF", "RBUF"}, {"CNT", "PCNT", "PCNT"}, {"CRA", "AENC", "AENC"},
    {"CRM", "", ""},         {"ETC", "ETCO", "ETCO"}, {"EQU", "", ""},
    {"GEO", "GEOB", "GEOB"}, {"IPL", "IPLS", "TIPL"}, {"LNK", "", ""},
    {"MCI", "MCDI", "MCDI"}, {"MLL", "MLLT", "MLLT"}, {"PIC", "APIC", "APIC"},
    {"POP", "POPM", "POPM"}, {"REV", "RVRB", "RVRB"}, {"RVA", "", ""},
    {"SLT", "SYLT", "SYLT"}, {"STC", "SYTC", "SYTC"}, {"TRD", "", ""},
    {"TSI", "", ""},         {"UFI", "UFID", "UFID"}, {"ULT", "USLT", "USLT"},
};

// Frames no version 2.2 standard declares but iTunes writes into 2.2 tags,
// with the 2.3 and 2.4 frames readers know them as: the compilation flag
// and the sort orders. The bodies are text frames in every version.
constexpr Rename22 kITunes22[] = {
    {"TCP", "TCMP", "TCMP"}, {"TST", "TSOT", "TSOT"}, {"TSA", "TSOA", "TSOA"},
    {"TSP", "TSOP", "TSOP"}, {"TS2", "TSO2", "TSO2"}, {"TSC", "TSOC", "TSOC"},
};

std::string IdText(const FrameRecord& f, std::size_t n)
{
    std::string s(f.id.data(), n);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return s;
}

std::string VersionText(int version)
{
    return "2." + std::to_string(version);
}

void SetId(FrameRecord& f, std::string_view id)
{
    f.id = {};
    std::copy_n(id.begin(), std::min<std::size_t>(4, id.size()), f.id.begin());
}

// PIC: encoding, 3-character image format, picture type, description, data.
// APIC: encoding, MIME type and NUL, picture type, description, data.
bool PicToApic(FrameRecord& f)
{
    if (f.data.size() < 5)
        return false;
    std::string format;
    for (std::size_t i = 1; i < 4; ++i) {
        auto c = static_cast<char>(f.data[i]);
        if (c != '\0')
            format += c;
    }
    std::string upper = format;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    std::string mime;
    if (format == "-->") {
        mime = "-->"; // the picture is a link, in both versions
    } else if (upper == "JPG") {
        mime = "image/jpeg";
    } else if (upper == "PNG") {
        mime = "image/png";
    } else {
        mime = "image/";
        for (char c : format)
            mime += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::vector<std::uint8_t> body;
    body.reserve(f.data.size() + mime.size() + 1);
    body.push_back(f.data[0]);
    body.insert(body.end(), mime.begin(), mime.end());
    body.push_back(0);
    body.insert(body.end(), f.data.begin() + 4, f.data.end());
    f.data = std::move(body);
    f.size = static_cast<std::uint32_t>(f.data.size());
    return true;
}

void Upgrade22(Id3v2Tag& tag, int version, UpgradeResult& result)
{
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    for (auto& f : tag.frames) {
        const std::string_view id(f.id.data(), 3);
        const Rename22* rule = nullptr;
        for (const auto& r : kRenames22)
            if (r.from == id)
                rule = &r;
        for (const auto& r : kITunes22)
            if (r.from == id)
                rule = &r;
        if (!rule) {
            // A frame of a field's kind kept as it was read (an empty URL or
            // date frame, a TIM without TDA, an earlier copy of a field's
            // frame) keeps its kind; the date frames keep their 2.3 names in
            // 2.4, which has none of its own for them.
            std::string_view field = FieldFrameId(id, 2, version);
            if (field.empty() && version >= 4)
                field = FieldFrameId(id, 2, 3);
            if (!field.empty()) {
                SetId(f, field);
                f.flags = 0;
                kept.push_back(std::move(f));
                continue;
            }
            // Frames the reader kept because they looked well formed: a 2.2
            // identifier means nothing in a later version.
            result.losses.push_back({IdText(f, 3), "not a version 2.2 frame that " +
                                                       VersionText(version) + " knows; removed"});
            continue;
        }
        std::string_view to = version >= 4 ? rule->to4 : rule->to3;
        if (to.empty()) {
            result.losses.push_back({IdText(f, 3), "has no counterpart in version " +
                                                       VersionText(version) + "; removed"});
            continue;
        }
        if (rule->from == "PIC" && !PicToApic(f)) {
            result.losses.push_back({"PIC", "too short to hold a picture; removed"});
            continue;
        }
        SetId(f, to);
        f.flags = 0;
        kept.push_back(std::move(f));
    }
    tag.frames = std::move(kept);
}

std::uint32_t Be32At(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

std::uint32_t SyncSafeAt(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return (std::uint32_t{d[at] & 0x7Fu} << 21) | (std::uint32_t{d[at + 1] & 0x7Fu} << 14) |
           (std::uint32_t{d[at + 2] & 0x7Fu} << 7) | (d[at + 3] & 0x7Fu);
}

void PutBe32(std::uint8_t* out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

void PutSyncSafe32(std::uint8_t* out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>((v >> 21) & 0x7F);
    out[1] = static_cast<std::uint8_t>((v >> 14) & 0x7F);
    out[2] = static_cast<std::uint8_t>((v >> 7) & 0x7F);
    out[3] = static_cast<std::uint8_t>(v & 0x7F);
}

// The largest frame a sync-safe size holds.
constexpr std::uint32_t kMaxSyncSafe = 0x0FFFFFFF;

// zlib data inflated, at most `limit` bytes; nullopt when it is not whole,
// valid zlib data.
std::optional<std::vector<std::uint8_t>> Inflate(ByteSpan data, std::size_t limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() >= limit)
            break;
        const std::size_t chunk = std::min<std::size_t>(limit - out.size(), 64 * 1024);
        const std::size_t old = out.size();
        out.resize(old + chunk);
        z.next_out = out.data() + old;
        z.avail_out = static_cast<uInt>(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(old + (chunk - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The most a zlib stream of `compressed` bytes can inflate to (deflate's
// largest ratio is a little over 1000 to 1): a small frame never makes us
// allocate more than its data could hold.
std::size_t InflateBound(std::size_t compressed)
{
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxSyncSafe, std::uint64_t{compressed} * 1032 + 1024));
}

// Frame flags. Version 2.3: %abc00000 %ijk00000 (tag alter, file alter,
// read only; compression, encryption, grouping). Version 2.4: %0abc0000
// %0h00kmnp (the same three; grouping, compression, encryption,
// unsynchronisation, data length indicator).
constexpr std::uint16_t k23TagAlter = 0x8000, k23FileAlter = 0x4000, k23ReadOnly = 0x2000;
constexpr std::uint16_t k24TagAlter = 0x4000, k24FileAlter = 0x2000, k24ReadOnly = 0x1000;

// The bytes a frame header's flags add in front of the data. Version 2.3:
// the decompressed size (4, compression), the encryption method (1), the
// group (1). Version 2.4: the group (1), the encryption method (1), the
// data length indicator (4).
struct FrameExtras {
    bool grouped = false;
    std::uint8_t group = 0;
    bool compressed = false;
    std::optional<std::uint32_t> dataLength; // decompressed size / indicator
    std::size_t dataStart = 0;
};

// A 2.3 frame carried into 2.4: the frame data stays as it is (zlib data
// is the same in both versions); the decompressed size becomes the data
// length indicator.
std::optional<std::string> To24(FrameRecord& f, std::uint16_t& out)
{
    const std::uint16_t in = f.flags;
    FrameExtras x;
    std::size_t at = 0;
    if (in & kFrame23Compressed) {
        if (f.data.size() < at + 4)
            return "damaged; removed";
        x.compressed = true;
        x.dataLength = Be32At(f.data, at);
        at += 4;
    }
    if (in & kFrame23Grouped) {
        if (f.data.size() < at + 1)
            return "damaged; removed";
        x.grouped = true;
        x.group = f.data[at];
        at += 1;
    }
    std::vector<std::uint8_t> body;
    body.reserve(f.data.size() + 1);
    if (x.grouped) {
        out |= kFrame24Grouped;
        body.push_back(x.group);
    }
    if (x.compressed) {
        if (*x.dataLength > kMaxSyncSafe)
            return "compressed, and too large for version 2.4 once decompressed; removed";
        out |= kFrame24Compressed | kFrame24DataLength;
        std::uint8_t dli[4];
        PutSyncSafe32(dli, *x.dataLength);
        body.insert(body.end(), dli, dli + 4);
    }
    body.insert(body.end(), f.data.begin() + static_cast<std::ptrdiff_t>(at), f.data.end());
    f.data = std::move(body);
    f.size = static_cast<std::uint32_t>(f.data.size());
    return std::nullopt;
}

// A 2.4 frame carried into 2.3: unsynchronisation undone (2.3 knows it only
// for the whole tag), compressed data kept with its decompressed size in
// front, the data length indicator dropped.
std::optional<std::string> To23(FrameRecord& f, std::uint16_t& out)
{
    const std::uint16_t in = f.flags;
    std::size_t at = 0;
    std::optional<std::uint8_t> group;
    if (in & kFrame24Grouped) {
        if (f.data.size() < at + 1)
            return "damaged; removed";
        group = f.data[at];
        at += 1;
    }
    std::optional<std::uint32_t> dataLength;
    if (in & kFrame24DataLength) {
        if (f.data.size() < at + 4)
            return "damaged; removed";
        dataLength = SyncSafeAt(f.data, at);
        at += 4;
    }
    ByteSpan data(f.data.data() + at, f.data.size() - at);
    std::vector<std::uint8_t> plain;
    if (in & kFrame24Unsynchronised) {
        plain = UndoUnsynchronisation(data);
        data = plain;
    }
    std::vector<std::uint8_t> body;
    body.reserve(data.size() + 5);
    if (in & kFrame24Compressed) {
        if (!dataLength) {
            // Without the indicator the decompressed size is not known: the
            // frame is written decompressed.
            auto inflated = Inflate(data, InflateBound(data.size()));
            if (!inflated)
                return "compressed data that cannot be decompressed; removed";
            if (group) {
                out |= kFrame23Grouped;
                body.push_back(*group);
            }
            body.insert(body.end(), inflated->begin(), inflated->end());
            f.data = std::move(body);
            f.size = static_cast<std::uint32_t>(f.data.size());
            return std::nullopt;
        }
        out |= kFrame23Compressed;
        std::uint8_t size[4];
        PutBe32(size, *dataLength);
        body.insert(body.end(), size, size + 4);
    }
    if (group) {
        out |= kFrame23Grouped;
        body.push_back(*group);
    }
    body.insert(body.end(), data.begin(), data.end());
    f.data = std::move(body);
    f.size = static_cast<std::uint32_t>(f.data.size());
    return std::nullopt;
}

// ---- Frame contents between versions 2.3 and 2.4 --------------------------
//
// The frame flags above only change how a frame is packed. What a frame
// holds differs too: version 2.3 knows text encodings 0 and 1 only (2.4
// added UTF-16BE and UTF-8), keeps its credits in IPLS where 2.4 has TIPL
// and TMCL, and sizes the frames embedded in a chapter (CHAP, CTOC) the way
// it sizes its own: plain 32-bit numbers, sync-safe ones in 2.4.

// Where the frame's own data starts behind the bytes its flags add, in a
// frame laid out for `version`.
struct Packing {
    std::size_t start = 0;
    bool compressed = false;
    std::optional<std::uint32_t> dataLength;
    std::optional<std::uint8_t> group;
};

std::optional<Packing> PackingOf(const FrameRecord& f, int version)
{
    Packing p;
    auto take = [&](std::size_t n) {
        if (f.data.size() < p.start + n)
            return false;
        p.start += n;
        return true;
    };
    if (version == 3) {
        if (f.flags & kFrame23Encrypted)
            return std::nullopt;
        if (f.flags & kFrame23Compressed) {
            if (!take(4))
                return std::nullopt;
            p.compressed = true;
            p.dataLength = Be32At(f.data, 0);
        }
        if (f.flags & kFrame23Grouped) {
            if (!take(1))
                return std::nullopt;
            p.group = f.data[p.start - 1];
        }
        return p;
    }
    if (f.flags & (kFrame24Encrypted | kFrame24Unsynchronised))
        return std::nullopt;
    if (f.flags & kFrame24Grouped) {
        if (!take(1))
            return std::nullopt;
        p.group = f.data[p.start - 1];
    }
    if (f.flags & kFrame24DataLength) {
        if (!take(4))
            return std::nullopt;
        p.dataLength = SyncSafeAt(f.data, p.start - 4);
    }
    p.compressed = f.flags & kFrame24Compressed;
    return p;
}

// The frame's data as a reader sees it: behind the flags' bytes, inflated
// when compressed. nullopt when that cannot be had (damaged, not zlib).
std::optional<std::vector<std::uint8_t>> PlainData(const FrameRecord& f, int version)
{
    auto p = PackingOf(f, version);
    if (!p)
        return std::nullopt;
    ByteSpan data(f.data.data() + p->start, f.data.size() - p->start);
    if (!p->compressed)
        return std::vector<std::uint8_t>(data.begin(), data.end());
    std::size_t limit = InflateBound(data.size());
    if (p->dataLength)
        limit = std::min<std::size_t>(limit, *p->dataLength);
    return Inflate(data, limit);
}

// The frame's data replaced by `plain`, stored uncompressed; a group byte
// stays. Only for a frame PackingOf accepts.
void SetPlainData(FrameRecord& f, int version, std::vector<std::uint8_t> plain)
{
    const std::optional<Packing> p = PackingOf(f, version);
    std::vector<std::uint8_t> body;
    body.reserve(plain.size() + 1);
    if (p && p->group)
        body.push_back(*p->group);
    body.insert(body.end(), plain.begin(), plain.end());
    if (version == 3)
        f.flags &= static_cast<std::uint16_t>(~kFrame23Compressed);
    else
        f.flags &= static_cast<std::uint16_t>(~(kFrame24Compressed | kFrame24DataLength));
    f.data = std::move(body);
    f.size = static_cast<std::uint32_t>(f.data.size());
}

std::string_view IdOf(const FrameRecord& f)
{
    return {f.id.data(), f.id[3] ? std::size_t{4} : std::size_t{3}};
}

// The texts of a frame body taken apart so that they can be written in
// another encoding: pieces of bytes kept as they are, and texts (decoded
// from the body's encoding) with or without their terminator.
class TextPieces {
public:
    explicit TextPieces(ByteSpan body)
        : body_(body), from_(body.empty() ? kEncodingLatin : body[0]), at_(body.empty() ? 0 : 1)
    {
    }

    // n bytes as they are (fewer at the end of the body).
    void Bytes(std::size_t n)
    {
        n = std::min(n, body_.size() - at_);
        Raw(n);
    }
    // An ISO-8859-1 string and its NUL, as they are.
    void Latin()
    {
        ByteSpan rest = body_.subspan(at_);
        std::size_t end = FindTerminator(rest, kEncodingLatin);
        Raw(std::min(end + 1, rest.size()));
    }
    // One text in the body's encoding, up to its terminator.
    void Text()
    {
        ByteSpan rest = body_.subspan(at_);
        std::size_t end = FindTerminator(rest, from_);
        const std::size_t term = TerminatorSize(from_);
        Piece p;
        p.text = true;
        p.value = Decode(rest.first(end));
        p.terminated = end + term <= rest.size();
        at_ += p.terminated ? end + term : rest.size();
        if (!text::IsAscii(p.value))
            ascii_ = false;
        pieces_.push_back(std::move(p));
    }
    // Texts up to the end of the body (a text frame's values).
    void Texts()
    {
        while (at_ < body_.size())
            Text();
    }
    // SYLT: texts each followed by a 4-byte time stamp.
    void SyncedTexts()
    {
        while (at_ < body_.size()) {
            Text();
            Bytes(4);
        }
    }
    void Rest() { Raw(body_.size() - at_); }

    // The body in encoding 0 when every text is ASCII (the same bytes in
    // every code page), else in encoding 1, UTF-16 with a BOM, as the
    // writer stores texts for version 2.3.
    std::vector<std::uint8_t> Encoded() const
    {
        const std::uint8_t to = ascii_ ? kEncodingLatin : kEncodingUtf16;
        std::vector<std::uint8_t> out{to};
        out.reserve(body_.size() * 2);
        for (const auto& p : pieces_) {
            if (!p.text) {
                out.insert(out.end(), p.raw.begin(), p.raw.end());
                continue;
            }
            const std::string bytes =
                to == kEncodingLatin
                    ? p.value
                    : text::EncodeUtf16(p.value, text::ByteOrder::LittleEndian, text::Bom::Yes);
            out.insert(out.end(), bytes.begin(), bytes.end());
            if (p.terminated)
                out.insert(out.end(), TerminatorSize(to), 0);
        }
        return out;
    }

private:
    struct Piece {
        bool text = false;
        std::vector<std::uint8_t> raw;
        std::string value;
        bool terminated = false;
    };

    void Raw(std::size_t n)
    {
        Piece p;
        p.raw.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                     body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        pieces_.push_back(std::move(p));
    }
    std::string Decode(ByteSpan bytes) const
    {
        // Encodings 1 to 3 do not depend on a code page; encoding 0 is only
        // decoded when frames of different encodings are merged, and then
        // as the standard defines it.
        return DecodeFrameText(bytes, from_, text::CodePage::Iso8859_1, TextValues::First);
    }

    ByteSpan body_;
    std::uint8_t from_;
    std::size_t at_;
    bool ascii_ = true;
    std::vector<Piece> pieces_;
};

// Frames whose identifier starts with T hold texts only (TXXX aside), and
// so do the iTunes grouping and movement frames.
bool IsTextFrame(std::string_view id)
{
    return (id.size() == 4 && id[0] == 'T' && id != "TXXX") || id == "IPLS" || id == "GRP1" ||
           id == "MVNM" || id == "MVIN";
}

// Takes the body apart by its frame's layout; false for a frame without
// texts or of a layout not known here.
bool SplitTexts(std::string_view id, TextPieces& p)
{
    if (IsTextFrame(id)) {
        p.Texts();
    } else if (id == "TXXX") {
        p.Text();
        p.Texts();
    } else if (id == "WXXX") {
        p.Text();
        p.Rest(); // the URL is ISO-8859-1 whatever the encoding
    } else if (id == "COMM" || id == "USLT") {
        p.Bytes(3); // language
        p.Text();
        p.Texts();
    } else if (id == "USER") {
        p.Bytes(3);
        p.Texts();
    } else if (id == "SYLT") {
        p.Bytes(5); // language, time stamp format, content type
        p.Text();
        p.SyncedTexts();
    } else if (id == "APIC") {
        p.Latin();  // MIME type
        p.Bytes(1); // picture type
        p.Text();
        p.Rest();
    } else if (id == "GEOB") {
        p.Latin(); // MIME type
        p.Text();  // file name
        p.Text();  // description
        p.Rest();
    } else if (id == "OWNE") {
        p.Latin();  // price paid
        p.Bytes(8); // date of purchase
        p.Texts();  // seller
    } else if (id == "COMR") {
        p.Latin();  // prices
        p.Bytes(8); // valid until
        p.Latin();  // contact URL
        p.Bytes(1); // received as
        p.Text();   // seller
        p.Text();   // description
        p.Rest();   // logo MIME type and picture
    } else {
        return false;
    }
    return true;
}

// The body with its texts in an encoding version 2.3 knows; nullopt when it
// needs no change (encoding 0 or 1, or no texts to find).
std::optional<std::vector<std::uint8_t>> TextsFor23(std::string_view id, ByteSpan body)
{
    // Encodings 0 and 1 are the ones 2.3 knows; a byte above 3 names no
    // encoding at all, so nothing in the body can be trusted to be text.
    if (body.empty() || (body[0] != kEncodingUtf16Be && body[0] != kEncodingUtf8))
        return std::nullopt;
    TextPieces p(body);
    if (!SplitTexts(id, p))
        return std::nullopt;
    return p.Encoded();
}

// Frames version 2.4 brought that have no place in a 2.3 tag: the seek and
// signature frames, the second forms of volume and equalisation, and the
// texts 2.3 has nothing for (the record's own TMOO, TPRO and TSST are left
// out by the writer). TSOA, TSOP, TSOT stay: 2.3 readers widely know them.
constexpr std::string_view kNotIn23[] = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN",
                                         "TDRL", "TDTG", "TMOO", "TPRO", "TSST"};

bool CarryFrame(FrameRecord& f, int from, int to, int depth, TagLosses& losses);

// A chapter taken apart (CHAP: element identifier, start and end times and
// offsets, then frames; CTOC: element identifier, flags, the count and
// identifiers of its entries, then frames): how many bytes come before the
// embedded frames, and those frames as laid out in version `from`.
struct Chapter {
    std::size_t head = 0;
    std::vector<FrameRecord> frames;
};

// nullopt when the body does not hold that layout, or its embedded frames
// are damaged.
std::optional<Chapter> SplitChapter(std::string_view id, ByteSpan body, int from)
{
    auto afterNul = [&body](std::size_t at) -> std::optional<std::size_t> {
        if (at > body.size())
            return std::nullopt;
        std::size_t end = FindTerminator(body.subspan(at), kEncodingLatin);
        if (at + end >= body.size())
            return std::nullopt;
        return at + end + 1;
    };
    auto at = afterNul(0);
    if (!at)
        return std::nullopt;
    if (id == "CHAP") {
        *at += 16;
    } else {
        if (*at + 2 > body.size())
            return std::nullopt;
        const std::size_t entries = body[*at + 1];
        *at += 2;
        for (std::size_t i = 0; i < entries && at; ++i)
            at = afterNul(*at);
        if (!at)
            return std::nullopt;
    }
    if (*at > body.size())
        return std::nullopt;

    const ByteSpan area = body.subspan(*at);
    // The embedded frames, each size read as a plain 32-bit number or as a
    // sync-safe one; nullopt when they do not fill the area exactly (up to
    // zero padding).
    auto walk = [&area](bool plainSizes) -> std::optional<std::vector<FrameRecord>> {
        std::vector<FrameRecord> frames;
        std::size_t pos = 0;
        while (pos < area.size()) {
            if (area[pos] == 0) {
                // Padding to the end of the frame; anything else is damage.
                if (std::any_of(area.begin() + static_cast<std::ptrdiff_t>(pos), area.end(),
                                [](std::uint8_t b) { return b != 0; }))
                    return std::nullopt;
                break;
            }
            if (area.size() - pos < 10)
                return std::nullopt;
            const std::string_view subId(reinterpret_cast<const char*>(area.data() + pos), 4);
            if (!IsWellFormedFrameId(subId))
                return std::nullopt;
            const std::vector<std::uint8_t> header(area.begin() + static_cast<std::ptrdiff_t>(pos),
                                                   area.begin() +
                                                       static_cast<std::ptrdiff_t>(pos + 10));
            const std::uint64_t size = plainSizes ? Be32At(header, 4) : SyncSafeAt(header, 4);
            if (!plainSizes && std::any_of(header.begin() + 4, header.begin() + 8,
                                           [](std::uint8_t b) { return b & 0x80; }))
                return std::nullopt;
            if (pos + 10 + size > area.size())
                return std::nullopt;
            frames.push_back(
                NewFrameRecord(subId, static_cast<std::uint16_t>((header[8] << 8) | header[9]),
                               area.subspan(pos + 10, static_cast<std::size_t>(size))));
            pos += 10 + static_cast<std::size_t>(size);
        }
        return frames;
    };
    // Version 2.4 sizes are sync-safe, but some writers size embedded
    // frames the 2.3 way: that reading counts when only it fits.
    auto embedded = walk(from == 3);
    if (!embedded && from == 4)
        embedded = walk(true);
    if (!embedded)
        return std::nullopt;
    return Chapter{*at, std::move(*embedded)};
}

// The chapter carried into `to`, its embedded frames carried as the tag's
// own; nullopt when it cannot be taken apart: the frame then stays as it
// is.
std::optional<std::vector<std::uint8_t>> ChapterFor(std::string_view id, ByteSpan body, int from,
                                                    int to, int depth, TagLosses& losses)
{
    auto chapter = SplitChapter(id, body, from);
    if (!chapter)
        return std::nullopt;
    std::vector<std::uint8_t> out(body.begin(),
                                  body.begin() + static_cast<std::ptrdiff_t>(chapter->head));
    TagLosses lost;
    for (auto& sub : chapter->frames) {
        if (CarryFrame(sub, from, to, depth + 1, lost) && !WriteFrame(out, to, sub))
            return std::nullopt;
    }
    for (const auto& l : lost)
        losses.push_back({std::string(id), "embedded " + l.item + ": " + l.reason});
    return out;
}

// A timestamp frame kept whole (a compressed TDRC or TDOR) as the 2.3 year
// frame of the same meaning.
bool StampToYear(FrameRecord& f, std::string_view yearId, const std::vector<std::uint8_t>& plain,
                 TagLosses& losses)
{
    const std::string id(IdOf(f));
    OptText t = ReadTextFrame(plain, text::CodePage::Iso8859_1);
    std::string year;
    if (t)
        for (char c : std::string_view(*t).substr(0, 4))
            if (c >= '0' && c <= '9')
                year += c;
    if (year.size() != 4) {
        losses.push_back({id, "version 2.3 holds only a year here, and \"" + t.value_or("") +
                                  "\" begins with none; removed"});
        return false;
    }
    if (t->size() > 4)
        losses.push_back(
            {id, "version 2.3 holds only a year here; " + *t + " is stored as " + year});
    std::vector<std::uint8_t> body{kEncodingLatin};
    body.insert(body.end(), year.begin(), year.end());
    body.push_back(0);
    SetPlainData(f, 3, std::move(body));
    SetId(f, yearId);
    return true;
}

// What a kept frame holds, made right for version `to` once its flags are:
// false when it cannot stand in that version (named in `losses`).
bool CarryContents(FrameRecord& f, int to, int depth, TagLosses& losses)
{
    const std::string id(IdOf(f));
    if (to == 4) {
        // The involved people: the same layout in both versions. (A date
        // frame kept whole, such as an empty TYER or a second copy, keeps
        // its 2.3 identifier: as TDRC it would turn into the tag's date.)
        if (id == "IPLS")
            SetId(f, "TIPL");
        if ((id == "CHAP" || id == "CTOC") && depth < 2)
            if (auto plain = PlainData(f, 4))
                if (auto carried = ChapterFor(id, *plain, 3, 4, depth, losses))
                    SetPlainData(f, 4, std::move(*carried));
        return true;
    }
    if (std::find(std::begin(kNotIn23), std::end(kNotIn23), id) != std::end(kNotIn23)) {
        losses.push_back({id, "version 2.3 has no such frame; removed"});
        return false;
    }
    const bool people = id == "TIPL" || id == "TMCL";
    const bool renamed = people || id == "TDRC" || id == "TDOR";
    // The data as readers see it: inflated when compressed, else a view of
    // the frame's own bytes (a picture is not copied to look at one byte).
    std::vector<std::uint8_t> inflated;
    ByteSpan plain;
    if (f.flags & kFrame23Compressed) {
        auto data = PlainData(f, 3);
        if (!data) {
            if (renamed) {
                losses.push_back({id, "compressed data that cannot be decompressed, in a frame "
                                      "version 2.3 has under another name; removed"});
                return false;
            }
            return true; // not readable, so kept as it is
        }
        inflated = std::move(*data);
        plain = inflated;
    } else {
        auto p = PackingOf(f, 3);
        if (!p)
            return true;
        plain = ByteSpan(f.data).subspan(p->start);
    }
    if (id == "TDRC")
        return StampToYear(f, "TYER", {plain.begin(), plain.end()}, losses);
    if (id == "TDOR")
        return StampToYear(f, "TORY", {plain.begin(), plain.end()}, losses);
    if (id == "CHAP" || id == "CTOC") {
        if (depth < 2)
            if (auto carried = ChapterFor(id, plain, 4, 3, depth, losses))
                SetPlainData(f, 3, std::move(*carried));
        return true;
    }
    if (people) {
        // 2.3 keeps every credit in one list: the involved people.
        SetId(f, "IPLS");
        if (id == "TMCL")
            losses.push_back({"TMCL", "version 2.3 has no list of musicians; its entries are "
                                      "stored with the involved people (IPLS)"});
    }
    if (auto texts = TextsFor23(IdOf(f), plain))
        SetPlainData(f, 3, std::move(*texts));
    return true;
}

// One kept frame carried from version `from` to `to` (3 or 4): flags, then
// contents. false when it is dropped; the reason is in `losses`.
bool CarryFrame(FrameRecord& f, int from, int to, int depth, TagLosses& losses)
{
    const std::uint16_t in = f.flags;
    std::uint16_t out = 0;
    const std::string route = " from version " + VersionText(from) + " to " + VersionText(to);
    if ((from == 3 && (in & kFrame23Encrypted)) || (from == 4 && (in & kFrame24Encrypted))) {
        // Encrypted with a method registered elsewhere in the tag: its
        // layout cannot be translated without the key.
        losses.push_back({IdText(f, 4), "encrypted; cannot be carried" + route});
        return false;
    }
    std::optional<std::string> failure;
    if (from == 3) {
        if (in & k23TagAlter)
            out |= k24TagAlter;
        if (in & k23FileAlter)
            out |= k24FileAlter;
        if (in & k23ReadOnly)
            out |= k24ReadOnly;
        failure = To24(f, out);
    } else {
        if (in & k24TagAlter)
            out |= k23TagAlter;
        if (in & k24FileAlter)
            out |= k23FileAlter;
        if (in & k24ReadOnly)
            out |= k23ReadOnly;
        failure = To23(f, out);
    }
    if (failure) {
        losses.push_back({IdText(f, 4), *failure});
        return false;
    }
    f.flags = out;
    return CarryContents(f, to, depth, losses);
}

// Version 2.3 allows one IPLS: the lists made from TIPL and TMCL (and an
// IPLS a 2.4 tag held already) become one, where the first stood.
void MergePeople(Id3v2Tag& tag, TagLosses& losses)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < tag.frames.size(); ++i)
        if (IdOf(tag.frames[i]) == "IPLS")
            at.push_back(i);
    if (at.size() < 2)
        return;
    std::vector<std::vector<std::uint8_t>> bodies;
    std::size_t unreadable = 0;
    bool sameEncoding = true;
    for (std::size_t i : at) {
        auto plain = PlainData(tag.frames[i], 3);
        if (!plain || plain->empty()) {
            ++unreadable;
            continue;
        }
        if (!bodies.empty() && (*plain)[0] != bodies.front()[0])
            sameEncoding = false;
        bodies.push_back(std::move(*plain));
    }
    // A list that cannot be read (damaged compressed data) cannot be
    // merged: it goes, unless no list can be read, when the first stays.
    for (std::size_t i = bodies.empty() ? 1 : 0; i < unreadable; ++i)
        losses.push_back({"IPLS", "a list of people that cannot be read, beside another; removed"});
    std::vector<std::uint8_t> merged;
    if (sameEncoding) {
        // The values one after the other, each list closed by its
        // terminator.
        for (auto& b : bodies) {
            if (merged.empty()) {
                merged.push_back(b[0]);
            }
            const std::size_t term = TerminatorSize(b[0]);
            merged.insert(merged.end(), b.begin() + 1, b.end());
            const bool closed =
                b.size() >= 1 + term && std::all_of(b.end() - static_cast<std::ptrdiff_t>(term),
                                                    b.end(), [](std::uint8_t x) { return x == 0; });
            if (!closed && b.size() > 1)
                merged.insert(merged.end(), term, 0);
        }
    } else {
        // Encodings 0 and 1 together: all in UTF-16.
        std::vector<std::uint8_t> all{kEncodingUtf16};
        for (auto& b : bodies) {
            TextPieces p(b);
            p.Texts();
            auto e = p.Encoded();
            const std::size_t term = TerminatorSize(e[0]);
            if (e[0] == kEncodingLatin) {
                // ASCII only: widened here.
                std::string ascii(e.begin() + 1, e.end());
                std::string wide;
                std::size_t start = 0;
                while (start < ascii.size()) {
                    std::size_t nul = ascii.find('\0', start);
                    std::string value =
                        ascii.substr(start, nul == std::string::npos ? nul : nul - start);
                    wide += text::EncodeUtf16(value, text::ByteOrder::LittleEndian, text::Bom::Yes);
                    wide.append(2, '\0');
                    if (nul == std::string::npos)
                        break;
                    start = nul + 1;
                }
                all.insert(all.end(), wide.begin(), wide.end());
            } else {
                all.insert(all.end(), e.begin() + 1, e.end());
                if (e.size() < 1 + term || e.back() != 0)
                    all.insert(all.end(), 2, 0);
            }
        }
        merged = std::move(all);
    }
    if (!bodies.empty())
        SetPlainData(tag.frames[at.front()], 3, std::move(merged));
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    for (std::size_t i = 0; i < tag.frames.size(); ++i)
        if (i == at.front() || std::find(at.begin(), at.end(), i) == at.end())
            kept.push_back(std::move(tag.frames[i]));
    tag.frames = std::move(kept);
}

// A version 2.4 tag may hold the year in a 2.3 frame kept whole (a stray
// TYER). Written as 2.3 it would turn into the tag's year beside the one
// TDRC makes: the record's own date wins and the stray one is named; a
// TYER or TORY where the record has no date becomes that date.
void FoldStrayDates(Id3v2Tag& tag, TagLosses& losses)
{
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    for (auto& f : tag.frames) {
        const std::string id(IdOf(f));
        const bool original = id == "TORY";
        if (id != "TYER" && id != "TORY" && id != "TDAT" && id != "TIME") {
            kept.push_back(std::move(f));
            continue;
        }
        Id3Timestamp& stamp = original ? tag.TDOR : tag.TDRC;
        const char* field = original ? "TDOR" : "TDRC";
        if (stamp.present != 1 && (id == "TYER" || id == "TORY")) {
            auto plain = PlainData(f, 3);
            const std::int32_t year = plain ? ParseNumberFrame(*plain) : 0;
            if (year != 0) {
                stamp = {};
                stamp.year = year;
                stamp.present = 1;
                continue;
            }
        }
        losses.push_back({id, stamp.present == 1
                                  ? std::string("a second date kept whole beside ") + field +
                                        ", whose date is kept; removed"
                                  : "a date part kept whole without the year it belongs to; "
                                    "removed"});
    }
    tag.frames = std::move(kept);
}

// Fields a 2.4 tag has for frames that a 2.3 tag can only keep whole: read
// back from the 2.4 tag, such a frame fills its field.
struct LaterField {
    std::string_view id;
    Id3Timestamp Id3v2Tag::*stamp = nullptr;
    OptText Id3v2Tag::*text = nullptr;
};

constexpr LaterField kLaterFields24[] = {
    {"TDEN", &Id3v2Tag::TDEN, nullptr}, {"TDOR", &Id3v2Tag::TDOR, nullptr},
    {"TDRC", &Id3v2Tag::TDRC, nullptr}, {"TDRL", &Id3v2Tag::TDRL, nullptr},
    {"TDTG", &Id3v2Tag::TDTG, nullptr}, {"TMOO", nullptr, &Id3v2Tag::TMOO},
    {"TPRO", nullptr, &Id3v2Tag::TPRO}, {"TSST", nullptr, &Id3v2Tag::TSST},
};

// Going to 2.4, a kept frame of that kind goes into its field when the field
// is empty, so that the record says what reading the written tag gives. It
// stays kept when the field holds a value already (the writer then names
// what it cannot hold beside it), when its text is in encoding 0 with 8-bit
// bytes (the tag's code page is not known here, and kept as it stands the
// frame is read in the right one), and when it is no value to read (empty,
// compressed).
void FillLaterFields(Id3v2Tag& tag)
{
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    for (auto& f : tag.frames) {
        const std::string_view id = IdOf(f);
        const LaterField* field = nullptr;
        for (const auto& later : kLaterFields24)
            if (later.id == id)
                field = &later;
        const bool holds = field && (field->stamp ? (tag.*field->stamp).present == 1 ||
                                                        !(tag.*field->stamp).text.empty()
                                                  : (tag.*field->text).has_value());
        const bool eightBit =
            !f.data.empty() && f.data[0] == 0 &&
            std::any_of(f.data.begin(), f.data.end(), [](std::uint8_t b) { return b >= 0x80; });
        if (!field || holds || eightBit) {
            kept.push_back(std::move(f));
            continue;
        }
        ByteBuffer area;
        Id3v2Tag read;
        read.version = 4;
        if (!WriteFrame(area, 4, f)) {
            kept.push_back(std::move(f));
            continue;
        }
        ParseFrames24(area, read, text::CodePage::Iso8859_1);
        if (!read.frames.empty()) {
            kept.push_back(std::move(f));
            continue;
        }
        if (field->stamp)
            tag.*field->stamp = std::move(read.*field->stamp);
        else
            tag.*field->text = std::move(read.*field->text);
    }
    tag.frames = std::move(kept);
}

void Translate34(Id3v2Tag& tag, int from, int to, UpgradeResult& result)
{
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    for (auto& f : tag.frames)
        if (CarryFrame(f, from, to, 0, result.losses))
            kept.push_back(std::move(f));
    tag.frames = std::move(kept);
    if (to == 3) {
        MergePeople(tag, result.losses);
        FoldStrayDates(tag, result.losses);
    } else {
        FillLaterFields(tag);
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::optional<std::int32_t> LeadingNumber(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t{1} << 32);
    if (negative)
        v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

UpgradeResult UpgradeId3v2Frames(Id3v2Tag& tag, int version)
{
    UpgradeResult result;
    const int from = tag.version;
    tag.version = static_cast<std::uint16_t>(version);
    if (from == version || tag.frames.empty())
        return result;
    if (from <= 2) {
        if (version >= 3)
            Upgrade22(tag, version, result);
        return result;
    }
    if ((from == 3 || from == 4) && (version == 3 || version == 4)) {
        Translate34(tag, from, version, result);
        return result;
    }
    if ((from == 3 || from == 4) && version <= 2) {
        // A 4-character frame cannot be written with a 3-character
        // identifier; cutting it would make a different frame.
        for (const auto& f : tag.frames)
            result.losses.push_back({IdText(f, 4), "cannot be carried from version " +
                                                       VersionText(from) + " to 2.2; removed"});
        tag.frames.clear();
    }
    return result;
}

namespace {

std::optional<std::vector<std::uint8_t>> Version23Body(const FrameRecord& frame, int depth)
{
    if (frame.flags & (kFrame23Compressed | kFrame23Encrypted))
        return std::nullopt;
    auto p = PackingOf(frame, 3);
    if (!p)
        return std::nullopt;
    const ByteSpan data = ByteSpan(frame.data).subspan(p->start);
    const std::string_view id = IdOf(frame);
    std::optional<std::vector<std::uint8_t>> body;
    if (id == "CHAP" || id == "CTOC") {
        // The titles of chapters: the embedded frames, as the tag's own.
        auto chapter = depth < 2 ? SplitChapter(id, data, 3) : std::nullopt;
        if (!chapter)
            return std::nullopt;
        bool changed = false;
        for (auto& sub : chapter->frames) {
            if (auto texts = Version23Body(sub, depth + 1)) {
                sub.data = std::move(*texts);
                sub.size = static_cast<std::uint32_t>(sub.data.size());
                changed = true;
            }
        }
        if (!changed)
            return std::nullopt;
        body.emplace(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(chapter->head));
        for (const auto& sub : chapter->frames)
            if (!WriteFrame(*body, 3, sub))
                return std::nullopt;
    } else {
        body = TextsFor23(id, data);
        if (!body)
            return std::nullopt;
    }
    if (p->group)
        body->insert(body->begin(), *p->group);
    return body;
}

} // namespace

std::optional<std::vector<std::uint8_t>> Version23Body(const FrameRecord& frame)
{
    return Version23Body(frame, 0);
}

bool IsFileComment(const CommentRecord& c)
{
    return c.description.empty() || EqualsNoCase(c.description, "Comment");
}

std::optional<std::size_t> FindCommentIndex(const Id3v2Tag& tag)
{
    // The comment other programs show: the one without a description, else
    // the one described "Comment".
    for (std::size_t i = 0; i < tag.comments.size(); ++i)
        if (tag.comments[i].description.empty())
            return i;
    for (std::size_t i = 0; i < tag.comments.size(); ++i)
        if (EqualsNoCase(tag.comments[i].description, "Comment"))
            return i;
    return std::nullopt;
}

CommentRecord* FindCommentRecord(Id3v2Tag& tag)
{
    auto i = FindCommentIndex(tag);
    return i ? &tag.comments[*i] : nullptr;
}

const CommentRecord* FindCommentRecord(const Id3v2Tag& tag)
{
    auto i = FindCommentIndex(tag);
    return i ? &tag.comments[*i] : nullptr;
}

Id3v2Tag Id3v2FromId3v1(const Id3v1Tag& id3v1)
{
    Id3v2Tag tag = NewId3v2Tag();
    if (id3v1.album)
        tag.TALB = id3v1.album;
    if (id3v1.title)
        tag.TIT2 = id3v1.title;
    if (id3v1.artist)
        tag.TPE1 = id3v1.artist;
    if (id3v1.year && !id3v1.year->empty()) {
        // The year as it stands, a number or not; an empty field is no date.
        tag.TDRC = ParseTimestampText(*id3v1.year);
        tag.TDRC.text = *id3v1.year;
    }
    if (id3v1.comment) {
        // No description: the comment every other program shows.
        CommentRecord c;
        c.language = {'X', 'X', 'X', '\0'};
        c.text = id3v1.comment;
        text::ListAppend(tag.comments, std::move(c));
    }
    if (id3v1.track != 0)
        tag.TRCK = std::to_string(id3v1.track);
    if (id3v1.genre != kNoGenre)
        tag.TCON = "(" + std::to_string(id3v1.genre) + ")";
    tag.version = 4;
    return tag;
}

Id3v1Tag Id3v1FromId3v2(const Id3v2Tag& id3v2, TagLosses* losses)
{
    auto joined = [](const OptText& t) -> OptText {
        if (!t)
            return std::nullopt;
        return text::JoinValues(*t);
    };
    auto cut = [losses](const char* field, const OptText& t, std::size_t width) {
        if (losses && t && text::Utf8Length(*t) > width)
            losses->push_back({std::string("ID3v1 ") + field,
                               "\"" + *t + "\" is longer than the field's " +
                                   std::to_string(width) + " characters; stored as \"" +
                                   std::string(text::Utf8Prefix(*t, width)) + "\""});
    };
    cut("artist", joined(id3v2.TPE1), 30);
    cut("album", joined(id3v2.TALB), 30);
    cut("title", joined(id3v2.TIT2), 30);
    Id3v1Tag tag = NewId3v1Tag(joined(id3v2.TPE1), joined(id3v2.TALB), joined(id3v2.TIT2),
                               std::nullopt, std::nullopt, kNoGenre, 0);
    if (const CommentRecord* c = FindCommentRecord(id3v2); c && c->text) {
        cut("comment", text::JoinValues(*c->text), 30);
        tag.comment = std::string(text::Utf8Prefix(text::JoinValues(*c->text), 30));
    }
    if (id3v2.TRCK) {
        // The leading digits: "5/12" and "07" give 5 and 7; " 5" gives none.
        std::string_view t = *id3v2.TRCK;
        std::int64_t v = 0;
        std::size_t i = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            v = std::min<std::int64_t>(v * 10 + (t[i] - '0'), 1000);
        // An ID3v1.1 track is one byte, 1 to 255; anything else is no track
        // rather than its low 8 bits.
        tag.track = (v >= 1 && v <= 255) ? static_cast<std::int32_t>(v) : 0;
    }
    if (HasDate(id3v2.TDRC)) {
        const std::string year = TimestampYear(id3v2.TDRC);
        cut("year", year, 4);
        tag.year = year.substr(0, 4);
    }
    if (id3v2.TCON) {
        std::int32_t g = ParseGenreText(text::JoinValues(*id3v2.TCON));
        tag.genre = (g >= 0 && g <= 147) ? g : kNoGenre;
    }
    return tag;
}

std::int32_t ParseGenreText(std::string_view text)
{
    // "17", "17 Rock": a leading number, 0 ("Blues") included.
    if (auto n = LeadingNumber(text))
        return *n;
    // "(17)", "Rock (17)", "((5))": the number after the last opening
    // parenthesis before the first closing one; without an opening one the
    // number is read from the second character on.
    std::size_t open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            open = i;
        } else if (text[i] == ')') {
            if (i == 0)
                return kNoGenre;
            auto n = LeadingNumber(text.substr(open + 1, i - open - 1));
            return n ? *n : kNoGenre;
        }
    }
    return kNoGenre;
}

} // namespace tags
