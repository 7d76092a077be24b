#include "tags/id3v2_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "tags/id3v2_frames.h"
#include "tags/tag_dates.h"
#include "tags/tag_text.h"
#include "tags/tag_convert.h"
#include "text/codepage.h"

namespace tags {

namespace {

// The largest size a sync-safe field holds (28 bits), and a version 2.2
// frame size field (24 bits).
constexpr std::uint32_t kMaxSyncSafe = 0x0FFFFFFF;
constexpr std::uint32_t kMax24Bit = 0x00FFFFFF;

// Encoding bytes the writer uses.
constexpr std::uint8_t kLatin = 0;
constexpr std::uint8_t kUtf16 = 1;
constexpr std::uint8_t kUtf8 = 3;

enum class Shape { Text, Url, Number, Fixed, Comment, UserText, UserLink, Year, Date, Time, Stamp };

struct KindInfo {
    FrameKind kind;
    Shape shape;
    const char* v4; // "" where the version has no such frame
    const char* v3;
    const char* v2;
};

// In the order the frames are written. TMOO, TPRO and TSST came with
// version 2.4 and have no place in a 2.3 tag (TagLib and mutagen drop them
// when they save 2.3 too); TSOA, TSOP and TSOT came with it as well, but
// 2.3 readers widely know them, so they stay (and in 2.2 they take the
// identifiers iTunes gives them there).
constexpr KindInfo kKinds[] = {
    {FrameKind::TCOM, Shape::Text, "TCOM", "TCOM", "TCM"},
    {FrameKind::TALB, Shape::Text, "TALB", "TALB", "TAL"},
    {FrameKind::TIT2, Shape::Text, "TIT2", "TIT2", "TT2"},
    {FrameKind::TIT3, Shape::Text, "TIT3", "TIT3", "TT3"},
    {FrameKind::TCON, Shape::Text, "TCON", "TCON", "TCO"},
    {FrameKind::TCOP, Shape::Text, "TCOP", "TCOP", "TCR"},
    {FrameKind::TENC, Shape::Text, "TENC", "TENC", "TEN"},
    {FrameKind::TEXT, Shape::Text, "TEXT", "TEXT", "TXT"},
    {FrameKind::TFLT, Shape::Text, "TFLT", "TFLT", "TFT"},
    {FrameKind::TIT1, Shape::Text, "TIT1", "TIT1", "TT1"},
    {FrameKind::TLAN, Shape::Text, "TLAN", "TLAN", "TLA"},
    {FrameKind::TMED, Shape::Text, "TMED", "TMED", "TMT"},
    {FrameKind::TMOO, Shape::Text, "TMOO", "", ""},
    {FrameKind::TOAL, Shape::Text, "TOAL", "TOAL", "TOT"},
    {FrameKind::TOFN, Shape::Text, "TOFN", "TOFN", "TOF"},
    {FrameKind::TOLY, Shape::Text, "TOLY", "TOLY", "TOL"},
    {FrameKind::TOPE, Shape::Text, "TOPE", "TOPE", "TOA"},
    {FrameKind::TOWN, Shape::Text, "TOWN", "TOWN", ""},
    {FrameKind::TPE1, Shape::Text, "TPE1", "TPE1", "TP1"},
    {FrameKind::TPE2, Shape::Text, "TPE2", "TPE2", "TP2"},
    {FrameKind::TPE3, Shape::Text, "TPE3", "TPE3", "TP3"},
    {FrameKind::TPE4, Shape::Text, "TPE4", "TPE4", "TP4"},
    {FrameKind::TPOS, Shape::Text, "TPOS", "TPOS", "TPA"},
    {FrameKind::TPRO, Shape::Text, "TPRO", "", ""},
    {FrameKind::TPUB, Shape::Text, "TPUB", "TPUB", "TPB"},
    {FrameKind::TRCK, Shape::Text, "TRCK", "TRCK", "TRK"},
    {FrameKind::TRSN, Shape::Text, "TRSN", "TRSN", ""},
    {FrameKind::TRSO, Shape::Text, "TRSO", "TRSO", ""},
    {FrameKind::TSOA, Shape::Text, "TSOA", "TSOA", "TSA"},
    {FrameKind::TSOP, Shape::Text, "TSOP", "TSOP", "TSP"},
    {FrameKind::TSOT, Shape::Text, "TSOT", "TSOT", "TST"},
    {FrameKind::TSSE, Shape::Text, "TSSE", "TSSE", "TSS"},
    {FrameKind::TSST, Shape::Text, "TSST", "", ""},
    {FrameKind::WCOM, Shape::Url, "WCOM", "WCOM", "WCM"},
    {FrameKind::WCOP, Shape::Url, "WCOP", "WCOP", "WCP"},
    {FrameKind::WOAF, Shape::Url, "WOAF", "WOAF", "WAF"},
    {FrameKind::WOAR, Shape::Url, "WOAR", "WOAR", "WAR"},
    {FrameKind::WOAS, Shape::Url, "WOAS", "WOAS", "WAS"},
    {FrameKind::WORS, Shape::Url, "WORS", "WORS", ""},
    {FrameKind::WPAY, Shape::Url, "WPAY", "WPAY", ""},
    {FrameKind::WPUB, Shape::Url, "WPUB", "WPUB", "WPB"},
    {FrameKind::TLEN, Shape::Number, "TLEN", "TLEN", "TLE"},
    {FrameKind::TBPM, Shape::Number, "TBPM", "TBPM", "TBP"},
    {FrameKind::TDLY, Shape::Number, "TDLY", "TDLY", "TDY"},
    {FrameKind::TSRC, Shape::Fixed, "TSRC", "TSRC", "TRC"},
    {FrameKind::TKEY, Shape::Fixed, "TKEY", "TKEY", "TKE"},
    {FrameKind::COMM, Shape::Comment, "COMM", "COMM", "COM"},
    {FrameKind::TXXX, Shape::UserText, "TXXX", "TXXX", "TXX"},
    {FrameKind::WXXX, Shape::UserLink, "WXXX", "WXXX", "WXX"},
    {FrameKind::TYER, Shape::Year, "", "TYER", "TYE"},
    {FrameKind::TDAT, Shape::Date, "", "TDAT", "TDA"},
    {FrameKind::TIME, Shape::Time, "", "TIME", "TIM"},
    {FrameKind::TORY, Shape::Year, "", "TORY", "TOR"},
    {FrameKind::TDEN, Shape::Stamp, "TDEN", "", ""},
    {FrameKind::TDOR, Shape::Stamp, "TDOR", "", ""},
    {FrameKind::TDRC, Shape::Stamp, "TDRC", "", ""},
    {FrameKind::TDRL, Shape::Stamp, "TDRL", "", ""},
    {FrameKind::TDTG, Shape::Stamp, "TDTG", "", ""},
};

const KindInfo& InfoOf(FrameKind kind)
{
    for (const auto& info : kKinds)
        if (info.kind == kind)
            return info;
    return kKinds[0]; // every kind is in the table
}

constexpr std::size_t HeaderLength(int version)
{
    return version == 3 || version == 4 ? 10 : 6;
}

// ---- Text encoding --------------------------------------------------------

bool AllAscii(std::initializer_list<std::string_view> texts)
{
    return std::all_of(texts.begin(), texts.end(),
                       [](std::string_view t) { return text::IsAscii(t); });
}

// ASCII is the same in every code page, so it goes out byte for byte with
// encoding 0; anything else in a Unicode encoding the version knows.
std::uint8_t EncodingFor(int version, std::initializer_list<std::string_view> texts)
{
    if (AllAscii(texts))
        return kLatin;
    return version == 4 ? kUtf8 : kUtf16;
}

std::size_t TerminatorLength(std::uint8_t encoding)
{
    return encoding == kUtf16 ? 2 : 1;
}

void AppendTerminator(ByteBuffer& out, std::uint8_t encoding)
{
    out.insert(out.end(), TerminatorLength(encoding), 0);
}

void AppendString(ByteBuffer& out, std::string_view s)
{
    out.insert(out.end(), s.begin(), s.end());
}

// One value in the encoding, without terminator.
void AppendEncoded(ByteBuffer& out, std::string_view value, std::uint8_t encoding)
{
    switch (encoding) {
    case kUtf16:
        AppendString(out, text::EncodeUtf16(value, text::ByteOrder::LittleEndian, text::Bom::Yes));
        break;
    case kUtf8:
        AppendString(out, text::IsValidUtf8(value) ? std::string(value) : text::ToValidUtf8(value));
        break;
    default:
        AppendString(out, value);
        break;
    }
}

// A text that may hold several values separated by '\0': they stay apart,
// each followed by a terminator but the last, in every version. Joining
// them with '/' in versions 2.3 and 2.2 would make one value of them for
// TagLib and mutagen, which read the terminator as the separator there too.
void AppendValues(ByteBuffer& out, std::string_view values, std::uint8_t encoding, int /*version*/)
{
    std::size_t start = 0;
    while (true) {
        std::size_t nul = values.find('\0', start);
        AppendEncoded(out, values.substr(start, nul == std::string_view::npos ? nul : nul - start),
                      encoding);
        if (nul == std::string_view::npos)
            break;
        AppendTerminator(out, encoding);
        start = nul + 1;
    }
}

// URL texts are ISO-8859-1; a character outside it is percent-encoded as
// UTF-8, which is how a browser would send it.
void AppendUrl(ByteBuffer& out, std::string_view url)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t pos = 0;
    while (pos < url.size()) {
        std::size_t start = pos;
        char32_t cp = text::NextCodePoint(url, pos);
        if (cp == 0) {
            // A NUL would end the URL early; it cannot be part of one.
            continue;
        }
        if (cp < 0x100 && !(cp == 0xFFFD)) {
            out.push_back(static_cast<std::uint8_t>(cp));
            continue;
        }
        std::string utf8;
        if (cp == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(url[start]) >= 0x80)
            utf8 = "\xEF\xBF\xBD"; // a malformed byte
        else
            utf8 = std::string(url.substr(start, pos - start));
        for (unsigned char c : utf8) {
            out.push_back('%');
            out.push_back(static_cast<std::uint8_t>(kHex[c >> 4]));
            out.push_back(static_cast<std::uint8_t>(kHex[c & 15]));
        }
    }
}

// ---- Bodies -------------------------------------------------------------

ByteBuffer TextBody(std::string_view value, int version)
{
    std::uint8_t enc = EncodingFor(version, {value});
    ByteBuffer body{enc};
    AppendValues(body, value, enc, version);
    AppendTerminator(body, enc);
    return body;
}

ByteBuffer AsciiBody(std::string_view digits)
{
    ByteBuffer body{kLatin};
    AppendString(body, digits);
    body.push_back(0);
    return body;
}

ByteBuffer UrlBody(std::string_view url)
{
    ByteBuffer body;
    AppendUrl(body, url);
    body.push_back(0);
    return body;
}

ByteBuffer CommentBody(const CommentRecord& c, int version)
{
    std::string_view textValue = c.text ? std::string_view(*c.text) : std::string_view();
    std::uint8_t enc = EncodingFor(version, {c.description, textValue});
    ByteBuffer body{enc};
    body.insert(body.end(), c.language.begin(), c.language.begin() + 3);
    AppendEncoded(body, c.description, enc);
    AppendTerminator(body, enc);
    // A comment without text ends after its description, as it was read.
    if (!c.text)
        return body;
    AppendValues(body, textValue, enc, version);
    AppendTerminator(body, enc);
    return body;
}

ByteBuffer UserTextBody(const UserTextRecord& r, int version, Shape shape)
{
    std::string_view value = r.value ? std::string_view(*r.value) : std::string_view();
    // The value of a link is a URL (ISO-8859-1 whatever the encoding byte),
    // so only the description decides the encoding.
    std::uint8_t enc = shape == Shape::UserLink ? EncodingFor(version, {r.description})
                                                : EncodingFor(version, {r.description, value});
    ByteBuffer body{enc};
    AppendEncoded(body, r.description, enc);
    AppendTerminator(body, enc);
    // A missing value is left out, so that it reads back as missing rather
    // than as an empty text.
    if (!r.value)
        return body;
    if (shape == Shape::UserLink) {
        AppendUrl(body, value);
        body.push_back(0);
    } else {
        AppendValues(body, value, enc, version);
        AppendTerminator(body, enc);
    }
    return body;
}

// TSRC and TKEY: a short code; at most `width` characters of it, never a
// split character. Written as a plain text: padding NULs after the code
// would read as extra, empty values in version 2.4.
ByteBuffer FixedBody(std::string_view field, std::size_t width, int version)
{
    std::string_view code = field.substr(0, std::min(field.find('\0'), field.size()));
    code = text::Utf8Prefix(code, width);
    return TextBody(code, version);
}

// ---- Frames of a tag ------------------------------------------------------

struct OutFrame {
    std::string_view id;
    std::uint16_t flags = 0;
    ByteBuffer built;                                // a frame made from a field
    const std::vector<std::uint8_t>* kept = nullptr; // or the body of a kept frame

    std::size_t BodySize() const { return kept ? kept->size() : built.size(); }
    const std::uint8_t* BodyData() const { return kept ? kept->data() : built.data(); }
};

const OptText* TextField(const Id3v2Tag& t, FrameKind k)
{
    switch (k) {
    case FrameKind::TCOM:
        return &t.TCOM;
    case FrameKind::TALB:
        return &t.TALB;
    case FrameKind::TIT2:
        return &t.TIT2;
    case FrameKind::TIT3:
        return &t.TIT3;
    case FrameKind::TCON:
        return &t.TCON;
    case FrameKind::TCOP:
        return &t.TCOP;
    case FrameKind::TENC:
        return &t.TENC;
    case FrameKind::TEXT:
        return &t.TEXT;
    case FrameKind::TFLT:
        return &t.TFLT;
    case FrameKind::TIT1:
        return &t.TIT1;
    case FrameKind::TLAN:
        return &t.TLAN;
    case FrameKind::TMED:
        return &t.TMED;
    case FrameKind::TMOO:
        return &t.TMOO;
    case FrameKind::TOAL:
        return &t.TOAL;
    case FrameKind::TOFN:
        return &t.TOFN;
    case FrameKind::TOLY:
        return &t.TOLY;
    case FrameKind::TOPE:
        return &t.TOPE;
    case FrameKind::TOWN:
        return &t.TOWN;
    case FrameKind::TPE1:
        return &t.TPE1;
    case FrameKind::TPE2:
        return &t.TPE2;
    case FrameKind::TPE3:
        return &t.TPE3;
    case FrameKind::TPE4:
        return &t.TPE4;
    case FrameKind::TPOS:
        return &t.TPOS;
    case FrameKind::TPRO:
        return &t.TPRO;
    case FrameKind::TPUB:
        return &t.TPUB;
    case FrameKind::TRCK:
        return &t.TRCK;
    case FrameKind::TRSN:
        return &t.TRSN;
    case FrameKind::TRSO:
        return &t.TRSO;
    case FrameKind::TSOA:
        return &t.TSOA;
    case FrameKind::TSOP:
        return &t.TSOP;
    case FrameKind::TSOT:
        return &t.TSOT;
    case FrameKind::TSSE:
        return &t.TSSE;
    case FrameKind::TSST:
        return &t.TSST;
    case FrameKind::WCOM:
        return &t.WCOM;
    case FrameKind::WCOP:
        return &t.WCOP;
    case FrameKind::WOAF:
        return &t.WOAF;
    case FrameKind::WOAR:
        return &t.WOAR;
    case FrameKind::WOAS:
        return &t.WOAS;
    case FrameKind::WORS:
        return &t.WORS;
    case FrameKind::WPAY:
        return &t.WPAY;
    case FrameKind::WPUB:
        return &t.WPUB;
    default:
        return nullptr;
    }
}

std::int32_t NumberField(const Id3v2Tag& t, FrameKind k)
{
    switch (k) {
    case FrameKind::TLEN:
        return t.TLEN;
    case FrameKind::TBPM:
        return t.TBPM;
    case FrameKind::TDLY:
        return t.TDLY;
    default:
        return 0;
    }
}

const Id3Timestamp* StampField(const Id3v2Tag& t, FrameKind k)
{
    switch (k) {
    case FrameKind::TDEN:
        return &t.TDEN;
    case FrameKind::TDOR:
        return &t.TDOR;
    case FrameKind::TDRC:
        return &t.TDRC;
    case FrameKind::TDRL:
        return &t.TDRL;
    case FrameKind::TDTG:
        return &t.TDTG;
    default:
        return nullptr;
    }
}

// The version 2.3 and 2.2 date frames come from TDRC (and TORY from TDOR),
// as the timestamp's text gives them: TYER the year, TDAT (DDMM) when the
// text holds the day, TIME (HHMM) when it holds the minute. A text that is
// not a timestamp in the standard spelling ("Unknown", "-500", "12345") is
// TYER as it stands.
std::optional<ByteBuffer> DateFrameBody(const Id3v2Tag& t, FrameKind k, int version)
{
    const Id3Timestamp& stamp = k == FrameKind::TORY ? t.TDOR : t.TDRC;
    if (!HasDate(stamp))
        return std::nullopt;
    const std::string text = TimestampText(stamp);
    const int parts = TimestampParts(text);
    switch (k) {
    case FrameKind::TYER:
    case FrameKind::TORY:
        return TextBody(parts > 0 ? text.substr(0, 4) : text, version);
    case FrameKind::TDAT:
        if (parts < 3)
            return std::nullopt;
        return AsciiBody(text.substr(8, 2) + text.substr(5, 2));
    case FrameKind::TIME:
        if (parts < 5)
            return std::nullopt;
        return AsciiBody(text.substr(11, 2) + text.substr(14, 2));
    default:
        return std::nullopt;
    }
}

// The bodies of the single frames built from one field (not the lists).
std::optional<ByteBuffer> FieldBody(const Id3v2Tag& t, const KindInfo& info, int version)
{
    switch (info.shape) {
    case Shape::Text: {
        const OptText* f = TextField(t, info.kind);
        if (!f || !*f)
            return std::nullopt;
        return TextBody(**f, version);
    }
    case Shape::Url: {
        const OptText* f = TextField(t, info.kind);
        if (!f || !*f)
            return std::nullopt;
        return UrlBody(**f);
    }
    case Shape::Number: {
        std::int32_t v = NumberField(t, info.kind);
        if (v == 0)
            return std::nullopt;
        return AsciiBody(std::to_string(v));
    }
    case Shape::Fixed: {
        const std::string& f = info.kind == FrameKind::TSRC ? t.TSRC : t.TKEY;
        if (f.empty() || f[0] == '\0')
            return std::nullopt;
        return FixedBody(f, info.kind == FrameKind::TSRC ? 12 : 3, version);
    }
    case Shape::Year:
    case Shape::Date:
    case Shape::Time:
        return DateFrameBody(t, info.kind, version);
    case Shape::Stamp: {
        const Id3Timestamp* s = StampField(t, info.kind);
        if (!s || !HasDate(*s))
            return std::nullopt;
        return TextBody(TimestampText(*s), version);
    }
    default:
        return std::nullopt;
    }
}

std::string_view IdFor(const KindInfo& info, int version)
{
    switch (version) {
    case 4:
        return info.v4;
    case 3:
        return info.v3;
    default:
        return version < 3 ? info.v2 : "";
    }
}

// A version 2.3 tag may hold the recording date in the version 2.4
// spelling, a TDRC frame kept whole (mutagen saves one in a 2.3 tag unless
// told to convert it); the reader takes the date from it when there is no
// TYER. While the date is what that frame says, the frame stands for it as
// it is (its seconds included) and no TYER, TDAT or TIME is made. Once the
// fields make TYER, the frame is a second copy of the date, and TagLib and
// mutagen read it in preference: a year set by the user would not show. It
// is left out then (a loss when it said something else).
constexpr std::string_view kVersion4RecordingDate = "TDRC";

std::string_view KeptId(const FrameRecord& f, int version)
{
    std::size_t n = version == 3 || version == 4 ? 4 : 3;
    return std::string_view(f.id.data(), n);
}

// A frame kept whole that the writer leaves out because the fields make a
// frame of the same identifier (or, for TDRC in a version 2.3 tag, TYER),
// with the body the fields give it.
struct Shadowed {
    const FrameRecord* kept = nullptr;
    std::string_view id;
    ByteBuffer made; // empty for TDRC beside TYER
};

bool Plain(const FrameRecord& f)
{
    return (f.flags & 0xFF) == 0;
}

// The text of a date frame as the reader takes it.
std::string KeptDateText(const FrameRecord& f)
{
    OptText t = ReadTextFrame(f.data, text::CodePage::Iso8859_1);
    return t ? std::string(t->substr(0, t->find('\0'))) : std::string();
}

bool KeptRecordingDateStands(const Id3v2Tag& t)
{
    if (t.version != 3 || !HasDate(t.TDRC) || !TextAgrees(t.TDRC))
        return false;
    return std::any_of(t.frames.begin(), t.frames.end(), [&t](const FrameRecord& f) {
        return std::string_view(f.id.data(), 4) == kVersion4RecordingDate && Plain(f) &&
               KeptDateText(f) == t.TDRC.text;
    });
}

bool IsOlderDateKind(FrameKind k)
{
    return k == FrameKind::TYER || k == FrameKind::TDAT || k == FrameKind::TIME;
}

// Every frame the tag gives, in the order they are written; the kept
// frames left out go to `shadowed` when it is given.
std::vector<OutFrame> BuildFrames(const Id3v2Tag& t, std::vector<Shadowed>* shadowed = nullptr)
{
    std::vector<OutFrame> out;
    const int version = t.version;
    if (version > 4)
        return out;

    const bool keptDateStands = KeptRecordingDateStands(t);
    std::vector<OutFrame> fields;
    // Identifiers of the single frames the fields make, with their place in
    // `fields`: a frame kept whole under the same identifier would give the
    // tag two of them (a stray TYER kept in a version 2.4 tag that is now
    // written as 2.3, a compressed TIT2 beside a plain one).
    std::vector<std::pair<std::string_view, std::size_t>> made;
    auto madeAt = [&made](std::string_view id) -> std::optional<std::size_t> {
        for (const auto& [madeId, at] : made)
            if (madeId == id)
                return at;
        return std::nullopt;
    };
    for (const auto& info : kKinds) {
        std::string_view id = IdFor(info, version);
        if (id.empty())
            continue;
        switch (info.shape) {
        case Shape::Comment:
            for (const auto& c : t.comments)
                fields.push_back({id, 0, CommentBody(c, version), nullptr});
            break;
        case Shape::UserText:
            for (const auto& u : t.userTexts)
                fields.push_back({id, 0, UserTextBody(u, version, Shape::UserText), nullptr});
            break;
        case Shape::UserLink:
            for (const auto& u : t.userLinks)
                fields.push_back({id, 0, UserTextBody(u, version, Shape::UserLink), nullptr});
            break;
        default:
            if (keptDateStands && IsOlderDateKind(info.kind))
                break;
            if (auto body = FieldBody(t, info, version)) {
                made.emplace_back(id, fields.size());
                fields.push_back({id, 0, std::move(*body), nullptr});
            }
            break;
        }
    }

    out.reserve(t.frames.size() + fields.size());
    const bool yearMade = version == 3 && madeAt("TYER").has_value();
    for (const auto& f : t.frames) {
        std::string_view id = KeptId(f, version);
        if (auto at = madeAt(id)) {
            if (shadowed)
                shadowed->push_back({&f, id, fields[*at].built});
            continue;
        }
        if (yearMade && id == kVersion4RecordingDate) {
            if (shadowed)
                shadowed->push_back({&f, id, {}});
            continue;
        }
        if (version == 3) {
            // A 2.3 tag holds no encoding 2.3 lacks, also in frames kept
            // from a tag that had one.
            if (auto body = Version23Body(f)) {
                out.push_back({id, f.flags, std::move(*body), nullptr});
                continue;
            }
        }
        out.push_back({id, f.flags, {}, &f.data});
    }
    for (auto& f : fields)
        out.push_back(std::move(f));
    return out;
}

// What the kept frames left out by BuildFrames held that the tag no longer
// says: nothing when the kept frame says what the written one says, or
// holds no value.
// Whether a frame kept whole has an identifier one of the fields can make
// (only such a frame can be left out by BuildFrames); most tags have none,
// and the answer costs a few comparisons instead of building the frames.
bool MayBeShadowed(const Id3v2Tag& t)
{
    for (const auto& f : t.frames) {
        const std::string_view id = KeptId(f, t.version);
        if (t.version == 3 && id == kVersion4RecordingDate)
            return true;
        for (const auto& info : kKinds) {
            if (info.shape == Shape::Comment || info.shape == Shape::UserText ||
                info.shape == Shape::UserLink)
                continue;
            if (IdFor(info, t.version) == id)
                return true;
        }
    }
    return false;
}

TagLosses ShadowedFrameLosses(const Id3v2Tag& t)
{
    TagLosses losses;
    if (!MayBeShadowed(t))
        return losses; // nothing kept whole, or nothing a field replaces
    std::vector<Shadowed> shadowed;
    (void)BuildFrames(t, &shadowed);
    for (const auto& s : shadowed) {
        const FrameRecord& kept = *s.kept;
        const std::string item(s.id);
        if (!Plain(kept)) {
            losses.push_back({item, "a second " + item +
                                        " frame, compressed or encrypted, beside the one the "
                                        "tag's fields make; dropped"});
            continue;
        }
        if (s.made.empty()) {
            // TDRC in a version 2.3 tag whose date is now in TYER.
            const std::string date = KeptDateText(kept);
            Id3Timestamp old = ParseTimestampText(date);
            old.text = date;
            if (!date.empty() && TimestampText(old) != TimestampText(t.TDRC))
                losses.push_back({item, "version 2.3 holds the date in TYER; the " + item +
                                            " frame beside it (\"" + date + "\") is dropped"});
            continue;
        }
        if (s.made == kept.data)
            continue;
        const OptText keptText =
            ReadTextFrame(kept.data, text::CodePage::Iso8859_1, TextValues::All);
        if (!keptText || keptText->empty())
            continue;
        if (keptText == ReadTextFrame(s.made, text::CodePage::Iso8859_1, TextValues::All))
            continue;
        losses.push_back({item, "a second " + item +
                                    " frame beside the one the tag's fields make; its value "
                                    "is dropped"});
    }
    return losses;
}

std::uint64_t FramesSize(const std::vector<OutFrame>& frames, int version)
{
    std::uint64_t n = 0;
    for (const auto& f : frames)
        n += HeaderLength(version) + f.BodySize();
    return n;
}

platform::Status AppendFrame(ByteBuffer& out, int version, std::string_view id, std::uint16_t flags,
                             const std::uint8_t* body, std::size_t size)
{
    if (version > 4)
        return platform::Status::Ok();
    if (version == 3 || version == 4) {
        if (version == 4 && size > kMaxSyncSafe)
            return platform::Status::Fail(
                "frame " + std::string(id) + " is too large for an ID3v2.4 tag", EFBIG);
        if (size > 0xFFFFFFFFu)
            return platform::Status::Fail("frame " + std::string(id) + " is too large", EFBIG);
        std::uint8_t header[10] = {};
        for (std::size_t i = 0; i < 4; ++i)
            header[i] = i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0;
        auto s = static_cast<std::uint32_t>(size);
        if (version == 4) {
            PutSyncSafe(header + 4, s);
        } else {
            header[4] = static_cast<std::uint8_t>(s >> 24);
            header[5] = static_cast<std::uint8_t>(s >> 16);
            header[6] = static_cast<std::uint8_t>(s >> 8);
            header[7] = static_cast<std::uint8_t>(s);
        }
        header[8] = static_cast<std::uint8_t>(flags >> 8);
        header[9] = static_cast<std::uint8_t>(flags);
        out.insert(out.end(), header, header + 10);
    } else {
        if (size > kMax24Bit)
            return platform::Status::Fail(
                "frame " + std::string(id) + " is too large for an ID3v2.2 tag", EFBIG);
        std::uint8_t header[6] = {};
        for (std::size_t i = 0; i < 3; ++i)
            header[i] = i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0;
        header[3] = static_cast<std::uint8_t>(size >> 16);
        header[4] = static_cast<std::uint8_t>(size >> 8);
        header[5] = static_cast<std::uint8_t>(size);
        out.insert(out.end(), header, header + 6);
    }
    out.insert(out.end(), body, body + size);
    return platform::Status::Ok();
}

platform::Status WriteBuilt(ByteBuffer& out, int version, FrameKind kind, const ByteBuffer& body)
{
    std::string_view id = FrameIdentifier(kind, version);
    if (id.empty())
        return platform::Status::Ok();
    return AppendFrame(out, version, id, 0, body.data(), body.size());
}

} // namespace

void PutSyncSafe(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>((value >> 21) & 0x7F);
    out[1] = static_cast<std::uint8_t>((value >> 14) & 0x7F);
    out[2] = static_cast<std::uint8_t>((value >> 7) & 0x7F);
    out[3] = static_cast<std::uint8_t>(value & 0x7F);
}

std::string_view FrameIdentifier(FrameKind kind, int version)
{
    return IdFor(InfoOf(kind), version);
}

std::string_view FieldFrameId(std::string_view id, int from, int to)
{
    for (const auto& info : kKinds) {
        if (!id.empty() && IdFor(info, from) == id)
            return IdFor(info, to);
    }
    return {};
}

TagLosses WriteLosses(const Id3v2Tag& tag)
{
    TagLosses losses;
    const int version = tag.version;
    const std::string name = "version 2." + std::to_string(version < 2 ? 2 : version);
    for (const auto& info : kKinds) {
        if (!IdFor(info, version).empty())
            continue;
        bool filled = false;
        switch (info.shape) {
        case Shape::Text:
        case Shape::Url: {
            const OptText* f = TextField(tag, info.kind);
            filled = f && *f;
            break;
        }
        case Shape::Stamp: {
            const Id3Timestamp* stamp = StampField(tag, info.kind);
            // TDRC and TDOR go into the older date frames (below).
            filled = stamp && stamp->present == 1 && info.kind != FrameKind::TDRC &&
                     info.kind != FrameKind::TDOR;
            break;
        }
        default:
            break;
        }
        if (filled)
            losses.push_back({info.v4, name + " has no such frame; dropped"});
    }
    if (version <= 3) {
        const Id3Timestamp& rc = tag.TDRC;
        if (HasDate(rc) && !KeptRecordingDateStands(tag)) {
            const std::string text = TimestampText(rc);
            const int parts = TimestampParts(text);
            if (parts == 2)
                losses.push_back({"TDRC", name + " holds a month only with its day; the month " +
                                              text.substr(5, 2) + " is dropped"});
            if (parts == 4)
                losses.push_back({"TDRC", name + " holds an hour only with its minute; " + text +
                                              " is stored without the hour"});
            if (parts == 6)
                losses.push_back(
                    {"TDRC", name + " holds no seconds; " + text + " is stored without them"});
        }
        const Id3Timestamp& orig = tag.TDOR;
        if (HasDate(orig)) {
            const std::string text = TimestampText(orig);
            if (TimestampParts(text) > 1)
                losses.push_back(
                    {"TDOR", name + " holds only the year of the original release (TORY); " + text +
                                 " is stored as " + text.substr(0, 4)});
        }
    }
    TagLosses shadowed = ShadowedFrameLosses(tag);
    losses.insert(losses.end(), shadowed.begin(), shadowed.end());
    return losses;
}

std::uint32_t TagSize(const Id3v2Tag& tag)
{
    std::uint64_t n = FramesSize(BuildFrames(tag), tag.version);
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

platform::Status WriteId3v2(ByteBuffer& out, Id3v2Tag& tag)
{
    const int version = tag.version;
    std::vector<OutFrame> frames = BuildFrames(tag);
    const std::uint64_t n = FramesSize(frames, version);
    std::uint64_t size = tag.size;
    // A size of 0 is no tag to any reader: even a tag without frames gets
    // its 1024 bytes of padding.
    if (size < n || size == 0)
        size = (n / 1024 + 1) * 1024;
    if (size > kMaxSyncSafe)
        return platform::Status::Fail("the ID3v2 tag would take " + std::to_string(size) +
                                          " bytes, more than a tag can hold",
                                      EFBIG);

    ByteBuffer bytes;
    bytes.reserve(static_cast<std::size_t>(10 + size));
    bytes.insert(bytes.end(), {'I', 'D', '3'});
    // Versions 0 and 1 never existed; the frames are laid out as in 2.2, so
    // the header says 2.2 and other programs read the tag.
    bytes.push_back(static_cast<std::uint8_t>(version < 2 ? 2 : version & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(tag.revision & 0xFF));
    bytes.push_back(0);
    std::uint8_t sizeBytes[4];
    PutSyncSafe(sizeBytes, static_cast<std::uint32_t>(size));
    bytes.insert(bytes.end(), sizeBytes, sizeBytes + 4);
    for (const auto& f : frames) {
        platform::Status st =
            AppendFrame(bytes, version, f.id, f.flags, f.BodyData(), f.BodySize());
        if (!st)
            return st;
    }
    bytes.resize(static_cast<std::size_t>(10 + size), 0);

    tag.size = static_cast<std::uint32_t>(size);
    if (out.empty())
        out = std::move(bytes);
    else
        out.insert(out.end(), bytes.begin(), bytes.end());
    return platform::Status::Ok();
}

platform::Status WriteId3v2(std::FILE* stream, Id3v2Tag& tag)
{
    ByteBuffer bytes;
    Id3v2Tag copy = tag;
    platform::Status st = WriteId3v2(bytes, copy);
    if (!st)
        return st;
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        return platform::Status::FromErrno(errno, "cannot seek in the tag stream", "");
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return platform::Status::FromErrno(errno ? errno : EIO, "cannot write the ID3v2 tag", "");
    if (std::fflush(stream) != 0)
        return platform::Status::FromErrno(errno, "cannot write the ID3v2 tag", "");
    tag.size = copy.size;
    return platform::Status::Ok();
}

platform::Status WriteFrame(ByteBuffer& out, int version, const FrameRecord& frame)
{
    return AppendFrame(out, version, KeptId(frame, version), frame.flags, frame.data.data(),
                       frame.data.size());
}

platform::Status WriteTextFrame(ByteBuffer& out, int version, FrameKind kind, const OptText& value)
{
    if (!value)
        return platform::Status::Ok();
    return WriteBuilt(out, version, kind, TextBody(*value, version));
}

platform::Status WriteUrlFrame(ByteBuffer& out, int version, FrameKind kind, const OptText& url)
{
    if (!url)
        return platform::Status::Ok();
    return WriteBuilt(out, version, kind, UrlBody(*url));
}

platform::Status WriteNumberFrame(ByteBuffer& out, int version, FrameKind kind, std::int32_t value)
{
    if (value == 0)
        return platform::Status::Ok();
    return WriteBuilt(out, version, kind, AsciiBody(std::to_string(value)));
}

platform::Status WriteFixedFrame(ByteBuffer& out, int version, FrameKind kind,
                                 std::string_view field, std::size_t width)
{
    if (field.empty() || field[0] == '\0')
        return platform::Status::Ok();
    return WriteBuilt(out, version, kind, FixedBody(field, width, version));
}

platform::Status WriteTimestampFrame(ByteBuffer& out, int version, FrameKind kind,
                                     const Id3Timestamp& stamp)
{
    if (!HasDate(stamp))
        return platform::Status::Ok();
    const KindInfo& info = InfoOf(kind);
    if (info.shape == Shape::Stamp)
        return WriteBuilt(out, version, kind, TextBody(TimestampText(stamp), version));
    // The older date frames: the stamp stands for TDRC (TORY: TDOR).
    Id3v2Tag t;
    t.TDRC = stamp;
    t.TDOR = stamp;
    if (auto body = DateFrameBody(t, kind, version))
        return WriteBuilt(out, version, kind, *body);
    return platform::Status::Ok();
}

platform::Status WriteCommentFrame(ByteBuffer& out, int version, const CommentRecord& comment)
{
    return WriteBuilt(out, version, FrameKind::COMM, CommentBody(comment, version));
}

platform::Status WriteUserTextFrame(ByteBuffer& out, int version, FrameKind kind,
                                    const UserTextRecord& record)
{
    Shape shape = kind == FrameKind::WXXX ? Shape::UserLink : Shape::UserText;
    return WriteBuilt(out, version, kind, UserTextBody(record, version, shape));
}

} // namespace tags
