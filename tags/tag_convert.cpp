#include "tags/tag_convert.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <zlib.h>

#include "tags/id3v2_header.h"

#include "tags/id3v2_frames.h"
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
        if (!rule) {
            // Frames the reader kept because they looked well formed (and the
            // field frames, which never stand here): a 2.2 identifier means
            // nothing in a later version.
            result.losses.push_back({IdText(f, 3), "not a version 2.2 frame that " +
                                                       VersionText(version) + " knows; removed"});
            continue;
        }
        std::string_view to = version >= 4 ? rule->to4 : rule->to3;
        if (to.empty()) {
            result.losses.push_back(
                {IdText(f, 3), "has no counterpart in version " + VersionText(version) + "; removed"});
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
std::optional<std::string> To24(FrameRecord& f, UpgradeResult& result, std::uint16_t& out)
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
    (void)result;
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
            auto inflated = Inflate(data, kMaxSyncSafe);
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

void Translate34(Id3v2Tag& tag, int from, int to, UpgradeResult& result)
{
    text::StringList<FrameRecord> kept;
    kept.reserve(tag.frames.size());
    const std::string route = " from version " + VersionText(from) + " to " + VersionText(to);
    for (auto& f : tag.frames) {
        const std::uint16_t in = f.flags;
        std::uint16_t out = 0;
        if ((from == 3 && (in & kFrame23Encrypted)) || (from == 4 && (in & kFrame24Encrypted))) {
            // Encrypted with a method registered elsewhere in the tag: its
            // layout cannot be translated without the key.
            result.losses.push_back({IdText(f, 4), "encrypted; cannot be carried" + route});
            continue;
        }
        std::optional<std::string> failure;
        if (from == 3) {
            if (in & k23TagAlter)
                out |= k24TagAlter;
            if (in & k23FileAlter)
                out |= k24FileAlter;
            if (in & k23ReadOnly)
                out |= k24ReadOnly;
            failure = To24(f, result, out);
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
            result.losses.push_back({IdText(f, 4), *failure});
            continue;
        }
        f.flags = out;
        kept.push_back(std::move(f));
    }
    tag.frames = std::move(kept);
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
    if (id3v1.year) {
        // A year that is not a number still marks the date present (year 0).
        tag.TDRC.present = 1;
        tag.TDRC.year = ParseNumber(*id3v1.year);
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
                               "\"" + *t + "\" is longer than the field's " + std::to_string(width) +
                                   " characters; stored as \"" +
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
    if (id3v2.TDRC.present == 1) {
        const std::string year = std::to_string(id3v2.TDRC.year);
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
