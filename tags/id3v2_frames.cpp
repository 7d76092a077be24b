#include "tags/id3v2_frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "tags/id3v2_header.h"
#include "tags/tag_dates.h"

namespace tags {

namespace {

enum class Kind {
    Whole,     // kept in `frames` as it stands
    Text,      // a text field
    Link,      // a URL field (no encoding byte)
    Number,    // a number field
    Timestamp, // a version 2.4 timestamp
    Year,      // TYER, TORY: the year of a timestamp
    Date,      // TDAT: DDMM of TDRC
    Time,      // TIME: HHMM of TDRC
    Key,       // TKEY: at most 3 characters
    Isrc,      // TSRC: at most 12 characters
    Comment,
    UserText,
    UserLink,
};

struct Rule {
    std::string_view id;
    Kind kind = Kind::Whole;
    OptText Id3v2Tag::*text = nullptr;
    std::int32_t Id3v2Tag::*number = nullptr;
    Id3Timestamp Id3v2Tag::*stamp = nullptr;
};

constexpr Rule W(std::string_view id)
{
    return {id, Kind::Whole};
}
constexpr Rule T(std::string_view id, OptText Id3v2Tag::*f)
{
    return {id, Kind::Text, f};
}
constexpr Rule L(std::string_view id, OptText Id3v2Tag::*f)
{
    return {id, Kind::Link, f};
}
constexpr Rule N(std::string_view id, std::int32_t Id3v2Tag::*f)
{
    return {id, Kind::Number, nullptr, f};
}
constexpr Rule S(std::string_view id, Kind kind, Id3Timestamp Id3v2Tag::*f)
{
    return {id, kind, nullptr, nullptr, f};
}
constexpr Rule K(std::string_view id, Kind kind)
{
    return {id, kind};
}

using Tag = Id3v2Tag;

// clang-format off
// Every frame that version 2.4 declares, in the standard's order.
constexpr std::array<Rule, 83> kRules24 = {{
    W("AENC"), W("APIC"), W("ASPI"), K("COMM", Kind::Comment), W("COMR"), W("ENCR"),
    W("EQU2"), W("ETCO"), W("GEOB"), W("GRID"), W("LINK"), W("MCDI"), W("MLLT"), W("OWNE"),
    W("PRIV"), W("PCNT"), W("POPM"), W("POSS"), W("RBUF"), W("RVA2"), W("RVRB"), W("SEEK"),
    W("SIGN"), W("SYLT"), W("SYTC"), T("TALB", &Tag::TALB), N("TBPM", &Tag::TBPM),
    T("TCOM", &Tag::TCOM), T("TCON", &Tag::TCON), T("TCOP", &Tag::TCOP),
    S("TDEN", Kind::Timestamp, &Tag::TDEN), N("TDLY", &Tag::TDLY),
    S("TDOR", Kind::Timestamp, &Tag::TDOR), S("TDRC", Kind::Timestamp, &Tag::TDRC),
    S("TDRL", Kind::Timestamp, &Tag::TDRL), S("TDTG", Kind::Timestamp, &Tag::TDTG),
    T("TENC", &Tag::TENC), T("TEXT", &Tag::TEXT), T("TFLT", &Tag::TFLT), W("TIPL"),
    T("TIT1", &Tag::TIT1), T("TIT2", &Tag::TIT2), T("TIT3", &Tag::TIT3), K("TKEY", Kind::Key),
    T("TLAN", &Tag::TLAN), N("TLEN", &Tag::TLEN), W("TMCL"), T("TMED", &Tag::TMED),
    T("TMOO", &Tag::TMOO), T("TOAL", &Tag::TOAL), T("TOFN", &Tag::TOFN),
    T("TOLY", &Tag::TOLY), T("TOPE", &Tag::TOPE), T("TOWN", &Tag::TOWN),
    T("TPE1", &Tag::TPE1), T("TPE2", &Tag::TPE2), T("TPE3", &Tag::TPE3),
    T("TPE4", &Tag::TPE4), T("TPOS", &Tag::TPOS), T("TPRO", &Tag::TPRO),
    T("TPUB", &Tag::TPUB), T("TRCK", &Tag::TRCK), T("TRSN", &Tag::TRSN),
    T("TRSO", &Tag::TRSO), T("TSOA", &Tag::TSOA), T("TSOP", &Tag::TSOP),
    T("TSOT", &Tag::TSOT), K("TSRC", Kind::Isrc), T("TSSE", &Tag::TSSE),
    T("TSST", &Tag::TSST), K("TXXX", Kind::UserText), W("UFID"), W("USER"), W("USLT"),
    L("WCOM", &Tag::WCOM), L("WCOP", &Tag::WCOP), L("WOAF", &Tag::WOAF),
    L("WOAR", &Tag::WOAR), L("WOAS", &Tag::WOAS), L("WORS", &Tag::WORS),
    L("WPAY", &Tag::WPAY), L("WPUB", &Tag::WPUB), K("WXXX", Kind::UserLink),
}};

// Every frame that version 2.3 declares.
constexpr std::array<Rule, 74> kRules23 = {{
    W("AENC"), W("APIC"), K("COMM", Kind::Comment), W("COMR"), W("ENCR"), W("EQUA"),
    W("ETCO"), W("GEOB"), W("GRID"), W("IPLS"), W("LINK"), W("MCDI"), W("MLLT"), W("OWNE"),
    W("PRIV"), W("PCNT"), W("POPM"), W("POSS"), W("RBUF"), W("RVAD"), W("RVRB"), W("SYLT"),
    W("SYTC"), T("TALB", &Tag::TALB), N("TBPM", &Tag::TBPM), T("TCOM", &Tag::TCOM),
    T("TCON", &Tag::TCON), T("TCOP", &Tag::TCOP), S("TDAT", Kind::Date, &Tag::TDRC),
    N("TDLY", &Tag::TDLY), T("TENC", &Tag::TENC), T("TEXT", &Tag::TEXT),
    T("TFLT", &Tag::TFLT), S("TIME", Kind::Time, &Tag::TDRC), T("TIT1", &Tag::TIT1),
    T("TIT2", &Tag::TIT2), T("TIT3", &Tag::TIT3), K("TKEY", Kind::Key), T("TLAN", &Tag::TLAN),
    N("TLEN", &Tag::TLEN), T("TMED", &Tag::TMED), T("TOAL", &Tag::TOAL),
    T("TOFN", &Tag::TOFN), T("TOLY", &Tag::TOLY), T("TOPE", &Tag::TOPE),
    S("TORY", Kind::Year, &Tag::TDOR), T("TOWN", &Tag::TOWN), T("TPE1", &Tag::TPE1),
    T("TPE2", &Tag::TPE2), T("TPE3", &Tag::TPE3), T("TPE4", &Tag::TPE4),
    T("TPOS", &Tag::TPOS), T("TPUB", &Tag::TPUB), T("TRCK", &Tag::TRCK), W("TRDA"),
    T("TRSN", &Tag::TRSN), T("TRSO", &Tag::TRSO), W("TSIZ"), K("TSRC", Kind::Isrc),
    T("TSSE", &Tag::TSSE), S("TYER", Kind::Year, &Tag::TDRC), K("TXXX", Kind::UserText),
    W("UFID"), W("USER"), W("USLT"), L("WCOM", &Tag::WCOM), L("WCOP", &Tag::WCOP),
    L("WOAF", &Tag::WOAF), L("WOAR", &Tag::WOAR), L("WOAS", &Tag::WOAS),
    L("WORS", &Tag::WORS), L("WPAY", &Tag::WPAY), L("WPUB", &Tag::WPUB),
    K("WXXX", Kind::UserLink),
}};

// Every frame that version 2.2 declares.
constexpr std::array<Rule, 63> kRules22 = {{
    W("BUF"), W("CNT"), K("COM", Kind::Comment), W("CRA"), W("CRM"), W("ETC"), W("EQU"),
    W("GEO"), W("IPL"), W("LNK"), W("MCI"), W("MLL"), W("PIC"), W("POP"), W("REV"), W("RVA"),
    W("SLT"), W("STC"), T("TAL", &Tag::TALB), N("TBP", &Tag::TBPM), T("TCM", &Tag::TCOM),
    T("TCO", &Tag::TCON), T("TCR", &Tag::TCOP), S("TDA", Kind::Date, &Tag::TDRC),
    N("TDY", &Tag::TDLY), T("TEN", &Tag::TENC), T("TFT", &Tag::TFLT),
    S("TIM", Kind::Time, &Tag::TDRC), K("TKE", Kind::Key), T("TLA", &Tag::TLAN),
    N("TLE", &Tag::TLEN), T("TMT", &Tag::TMED), T("TOA", &Tag::TOPE), T("TOF", &Tag::TOFN),
    T("TOL", &Tag::TOLY), S("TOR", Kind::Year, &Tag::TDOR), T("TOT", &Tag::TOAL),
    T("TP1", &Tag::TPE1), T("TP2", &Tag::TPE2), T("TP3", &Tag::TPE3), T("TP4", &Tag::TPE4),
    T("TPA", &Tag::TPOS), T("TPB", &Tag::TPUB), K("TRC", Kind::Isrc), W("TRD"),
    T("TRK", &Tag::TRCK), W("TSI"), T("TSS", &Tag::TSSE), T("TT1", &Tag::TIT1),
    T("TT2", &Tag::TIT2), T("TT3", &Tag::TIT3), T("TXT", &Tag::TEXT),
    K("TXX", Kind::UserText), S("TYE", Kind::Year, &Tag::TDRC), W("UFI"), W("ULT"),
    L("WAF", &Tag::WOAF), L("WAR", &Tag::WOAR), L("WAS", &Tag::WOAS), L("WCM", &Tag::WCOM),
    L("WCP", &Tag::WCOP), L("WPB", &Tag::WPUB), K("WXX", Kind::UserLink),
}};
// clang-format on

template <std::size_t N>
constexpr std::array<std::string_view, N> IdsOf(const std::array<Rule, N>& rules)
{
    std::array<std::string_view, N> ids{};
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = rules[i].id;
    return ids;
}

constexpr auto kIds24 = IdsOf(kRules24);
constexpr auto kIds23 = IdsOf(kRules23);
constexpr auto kIds22 = IdsOf(kRules22);

std::span<const Rule> RulesFor(int version)
{
    if (version >= 0 && version <= 2)
        return kRules22;
    if (version == 3)
        return kRules23;
    if (version == 4)
        return kRules24;
    return {};
}

// An identifier as one number, for a lookup of integer comparisons.
constexpr std::uint32_t IdKey(std::string_view id)
{
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < 4; ++i)
        key = (key << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
    return key;
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> KeysOf(const std::array<Rule, N>& rules)
{
    std::array<std::uint32_t, N> keys{};
    for (std::size_t i = 0; i < N; ++i)
        keys[i] = IdKey(rules[i].id);
    return keys;
}

constexpr auto kKeys24 = KeysOf(kRules24);
constexpr auto kKeys23 = KeysOf(kRules23);
constexpr auto kKeys22 = KeysOf(kRules22);

std::span<const std::uint32_t> KeysFor(int version)
{
    if (version >= 0 && version <= 2)
        return kKeys22;
    if (version == 3)
        return kKeys23;
    if (version == 4)
        return kKeys24;
    return {};
}

// The sort orders came with version 2.4, but 2.3 tags widely hold them
// (TagLib and iTunes write them there, and the writer keeps them in 2.3):
// read in a 2.3 tag, they fill the same fields as in 2.4.
constexpr std::array<Rule, 3> kLaterRules23 = {{
    T("TSOA", &Tag::TSOA), T("TSOP", &Tag::TSOP), T("TSOT", &Tag::TSOT),
}};

// iTunes writes the sort orders into 2.2 tags under identifiers of its own;
// they fill the same fields (and the writer writes them back there).
constexpr std::array<Rule, 3> kLaterRules22 = {{
    T("TSA", &Tag::TSOA), T("TSP", &Tag::TSOP), T("TST", &Tag::TSOT),
}};

// The rule for an identifier: the version's list searched in order, first
// match (the identifiers are unique, so the order does not change the
// result).
const Rule* FindRule(int version, std::string_view id)
{
    const std::uint32_t key = IdKey(id);
    auto keys = KeysFor(version);
    auto rules = RulesFor(version);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key)
            return &rules[i];
    }
    if (version == 3)
        for (const auto& rule : kLaterRules23)
            if (IdKey(rule.id) == key)
                return &rule;
    if (version >= 0 && version <= 2)
        for (const auto& rule : kLaterRules22)
            if (IdKey(rule.id) == key)
                return &rule;
    return nullptr;
}

std::string_view IdAt(ByteSpan bytes, std::size_t length)
{
    return {reinterpret_cast<const char*>(bytes.data()), std::min(length, bytes.size())};
}

// The characters of a text frame after its encoding byte, at most maxChars,
// up to the first terminator (TKEY, TSRC).
std::string FixedChars(ByteSpan body, std::size_t maxChars)
{
    if (body.size() < 2)
        return {};
    std::string t =
        DecodeFrameText(body.subspan(1), body[0], text::CodePage::Iso8859_1, TextValues::First);
    return std::string(text::Utf8Prefix(t, maxChars));
}

// The date frames of a version 2.3 or 2.2 tag, gathered while walking and
// put together once the walk is over: TYER, TDAT and TIME make one
// timestamp only in that combination, whatever order they stand in.
struct DateFrame {
    bool seen = false;
    std::string id;
    std::uint16_t flags = 0;
    std::vector<std::uint8_t> raw; // the frame's bytes after its header
    std::string text;              // its text, trailing spaces removed
    std::size_t at = 0;            // kept frames before it when it was read
};

struct OlderDates {
    DateFrame year, date, time, original; // TYER, TDAT, TIME, TORY
    std::vector<const DateFrame*> kept;   // those kept whole after all
};

// "DDMM" and "HHMM": four digits.
bool FourDigits(std::string_view s)
{
    return s.size() == 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last frame read into a single field, for a second frame of the same
// identifier: the field takes the later one (as it always has), and the
// earlier one is kept whole rather than lost, so that a write can say what
// it leaves out.
// Room for the field frames of a usual tag, so that noting them does not
// reallocate.
constexpr std::size_t kSeenFrames = 24;

struct SeenFrame {
    const Rule* rule = nullptr;
    std::uint16_t flags = 0;
    ByteSpan raw;
};

struct Walker {
    Id3v2Tag& tag;
    text::CodePage page;
    int version;
    bool tagUnsynchronised;
    OlderDates* dates = nullptr; // versions 2.3 and 2.2
    std::vector<SeenFrame>* seen = nullptr;

    void Keep(std::string_view id, std::uint16_t flags, ByteSpan raw) const
    {
        // A version 2.4 tag whose header says "unsynchronised" stores every
        // frame that way, but a frame that does not say so itself would be
        // written back without the flag: keep its real bytes then.
        if (tagUnsynchronised && !(flags & kFrame24Unsynchronised)) {
            auto plain = UndoUnsynchronisation(raw);
            text::ListAppend(tag.frames, NewFrameRecord(id, flags, plain));
            return;
        }
        text::ListAppend(tag.frames, NewFrameRecord(id, flags, raw));
    }

    void Read(const Rule& rule, ByteSpan body) const
    {
        // Several values separated by NUL are kept in every version: TagLib
        // and mutagen read "Alice\0Bob" in a version 2.3 frame as two.
        const TextValues values = TextValues::All;
        switch (rule.kind) {
        case Kind::Whole:
            break; // handled by the caller
        case Kind::Text:
            tag.*rule.text = ReadTextFrame(body, page, values);
            break;
        case Kind::Link:
            // URL frames have no encoding byte and are ISO-8859-1; the text
            // ends at a NUL or at the end of the frame.
            tag.*rule.text = body.size() >= 2 ? ReadFixedText(body, text::CodePage::Iso8859_1)
                                              : text::DecodeCodePage(CopyText(body, body.size()),
                                                                     text::CodePage::Iso8859_1);
            break;
        case Kind::Number:
            tag.*rule.number = ParseNumberFrame(body);
            break;
        case Kind::Timestamp:
        case Kind::Year:
        case Kind::Date:
        case Kind::Time:
            break; // handled by Frame
        case Kind::Key:
            tag.TKEY = FixedChars(body, 3);
            break;
        case Kind::Isrc:
            tag.TSRC = FixedChars(body, 12);
            break;
        case Kind::Comment:
            text::ListAppend(tag.comments, NewCommentRecord(body, page));
            break;
        case Kind::UserText:
            text::ListAppend(tag.userTexts,
                             NewUserTextRecord(body, page, UserTextKind::Text, values));
            break;
        case Kind::UserLink:
            text::ListAppend(tag.userLinks, NewUserTextRecord(body, page, UserTextKind::Link));
            break;
        }
    }

    // One frame whose header and body lie inside the area.
    void Frame(std::string_view id, std::uint16_t flags, ByteSpan raw) const
    {
        const Rule* rule = FindRule(version, id);
        if (!rule) {
            // Not on the version's list but well formed (TCMP, CHAP, CTOC
            // and the like): keep it so that a rewrite does not drop it.
            // Padding and garbage are passed over.
            if (IsWellFormedFrameId(id))
                Keep(id, flags, raw);
            return;
        }
        if (rule->kind == Kind::Whole) {
            Keep(id, flags, raw);
            return;
        }
        const std::uint8_t format = flags & 0xFF;
        ByteSpan body = raw;
        std::vector<std::uint8_t> plain;
        if (version == 4) {
            if (format & (kFrame24Compressed | kFrame24Encrypted)) {
                Keep(id, flags, raw); // not text we could read
                return;
            }
            if (format & kFrame24Grouped)
                body = body.subspan(std::min<std::size_t>(1, body.size()));
            if (format & kFrame24DataLength)
                body = body.subspan(std::min<std::size_t>(4, body.size()));
            if ((format & kFrame24Unsynchronised) || tagUnsynchronised) {
                plain = UndoUnsynchronisation(body);
                body = plain;
            }
        } else if (version == 3) {
            if (format & (kFrame23Compressed | kFrame23Encrypted)) {
                Keep(id, flags, raw);
                return;
            }
            if (format & kFrame23Grouped)
                body = body.subspan(std::min<std::size_t>(1, body.size()));
        }
        // A date frame's text, decoded once for both uses below.
        const bool dated = rule->kind == Kind::Timestamp || rule->kind == Kind::Year ||
                           rule->kind == Kind::Date || rule->kind == Kind::Time;
        std::string dateText = dated ? DateText(body) : std::string();
        if (dated ? dateText.empty() : Valueless(*rule, body)) {
            // An empty text, URL or date frame, or a number the record
            // cannot hold: no value to show, but its bytes stay as they were.
            Keep(id, flags, raw);
            return;
        }
        KeepEarlier(*rule, flags, raw);
        switch (rule->kind) {
        case Kind::Timestamp: {
            // Version 2.4: the text as it stands beside its numbers.
            std::string t = std::move(dateText);
            Id3Timestamp& stamp = tag.*rule->stamp;
            stamp = ParseTimestampText(t);
            stamp.text = std::move(t);
            return;
        }
        case Kind::Year:
        case Kind::Date:
        case Kind::Time: {
            DateFrame* slot = nullptr;
            if (rule->kind == Kind::Year)
                slot = rule->stamp == &Id3v2Tag::TDOR ? &dates->original : &dates->year;
            else
                slot = rule->kind == Kind::Date ? &dates->date : &dates->time;
            if (slot->seen) {
                Keep(id, flags, raw); // a second one: kept as it stands
                return;
            }
            *slot = {true, std::string(id), flags, {raw.begin(), raw.end()}, std::move(dateText),
                     tag.frames.size()};
            return;
        }
        default:
            Read(*rule, body);
            return;
        }
    }

    void KeepEarlier(const Rule& rule, std::uint16_t flags, ByteSpan raw) const
    {
        if (!seen)
            return;
        bool filled = false;
        switch (rule.kind) {
        case Kind::Text:
        case Kind::Link:
            filled = (tag.*rule.text).has_value();
            break;
        case Kind::Timestamp:
            filled = (tag.*rule.stamp).present == 1;
            break;
        default:
            return;
        }
        auto before = std::find_if(seen->begin(), seen->end(),
                                   [&rule](const SeenFrame& s) { return s.rule == &rule; });
        if (before == seen->end()) {
            seen->push_back({&rule, flags, raw});
            return;
        }
        if (filled)
            Keep(rule.id, before->flags, before->raw);
        *before = {&rule, flags, raw};
    }

    std::string DateText(ByteSpan body) const
    {
        OptText t = ReadTextFrame(body, page);
        return t ? std::string(t->substr(0, t->find('\0'))) : std::string();
    }

    bool Valueless(const Rule& rule, ByteSpan body) const
    {
        switch (rule.kind) {
        case Kind::Link:
            return body.empty() || body[0] == 0;
        case Kind::Text:
            return body.size() < 2; // an encoding byte and no text
        case Kind::Number:
            // 0 is "no number" in the record: a frame that says "0", or
            // no digits at all, stays as it stands instead.
            return ParseNumberFrame(body) == 0;
        case Kind::Key:
        case Kind::Isrc:
            return FixedChars(body, 1).empty(); // an empty code is no code
        case Kind::Timestamp:
        case Kind::Year:
        case Kind::Date:
        case Kind::Time:
            return DateText(body).empty();
        default:
            return false;
        }
    }

    void KeepDate(const DateFrame& f) const
    {
        if (f.seen)
            dates->kept.push_back(&f);
    }

    // The date frames kept whole go back where they stood among the kept
    // frames, so that a rewrite keeps their order (two TIME frames must
    // not swap).
    void PlaceKeptDates() const
    {
        auto& kept = dates->kept;
        std::stable_sort(kept.begin(), kept.end(),
                         [](const DateFrame* a, const DateFrame* b) { return a->at < b->at; });
        std::size_t placed = 0;
        for (const DateFrame* f : kept) {
            const std::size_t at = std::min(f->at + placed, tag.frames.size());
            tag.frames.insert(tag.frames.begin() + static_cast<std::ptrdiff_t>(at),
                              NewFrameRecord(f->id, f->flags, f->raw));
            ++placed;
        }
        kept.clear();
    }

    // Once every frame is read: TYER with TDAT (and TIME) makes one
    // timestamp when each is in its standard form, a year of four digits,
    // four digits of DDMM and HHMM; a date frame that cannot join the year
    // (TDAT without TYER, TIME without TDAT, a TDAT that is not four
    // digits) is kept whole so that it survives as it stands. A version 2.3
    // tag with TDRC and no TYER (mutagen writes these) takes its date from
    // TDRC; the frame stays among the kept ones and is written back as it
    // stands while the date is what it says.
    void FinishDates() const
    {
        if (!dates)
            return;
        OlderDates& d = *dates;
        if (d.year.seen) {
            std::string text = d.year.text;
            if (TimestampParts(text) == 1 && d.date.seen && FourDigits(d.date.text)) {
                const std::string& dm = d.date.text;
                text += "-" + dm.substr(2, 2) + "-" + dm.substr(0, 2);
                if (d.time.seen && FourDigits(d.time.text)) {
                    const std::string& hm = d.time.text;
                    text += "T" + hm.substr(0, 2) + ":" + hm.substr(2, 2);
                } else {
                    KeepDate(d.time);
                }
            } else {
                KeepDate(d.date);
                KeepDate(d.time);
            }
            tag.TDRC = ParseTimestampText(text);
            tag.TDRC.text = std::move(text);
        } else {
            KeepDate(d.date);
            KeepDate(d.time);
        }
        PlaceKeptDates();
        if (d.original.seen) {
            tag.TDOR = ParseTimestampText(d.original.text);
            tag.TDOR.text = d.original.text;
        }
        if (version != 3)
            return;
        auto isPlainTdrc = [](const FrameRecord& f) {
            return std::string_view(f.id.data(), 4) == "TDRC" && (f.flags & 0xFF) == 0;
        };
        if (tag.TDRC.present == 1) {
            // TDRC beside a TYER that says the same: a copy, not kept (the
            // writer takes a kept TDRC equal to the date for the date's own
            // frame, which is what it is when there is no TYER).
            std::erase_if(tag.frames, [&](const FrameRecord& f) {
                return isPlainTdrc(f) && DateText(f.data) == tag.TDRC.text;
            });
            return;
        }
        for (const auto& f : tag.frames) {
            if (!isPlainTdrc(f))
                continue;
            std::string t = DateText(f.data);
            if (t.empty())
                continue;
            tag.TDRC = ParseTimestampText(t);
            tag.TDRC.text = std::move(t);
            break;
        }
    }
};

std::uint32_t Be32(ByteSpan b)
{
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

// Where a frame may end: the end of the area, padding, or the header of a
// next frame.
bool LeadsSomewhere(ByteSpan area, std::uint64_t next, std::size_t headerSize)
{
    if (next == area.size())
        return true;
    if (next > area.size())
        return false;
    if (area[next] == 0)
        return true;
    return next + headerSize <= area.size() && IsWellFormedFrameId(IdAt(area.subspan(next), 4));
}

// Offset of the first byte that is not 0, or bytes.size(); eight bytes at
// a time, since padding runs to kilobytes.
std::size_t FirstNonZero(ByteSpan bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word != 0)
            break;
    }
    while (i < bytes.size() && bytes[i] == 0)
        ++i;
    return i;
}

// Walks the frame area, handing each frame to `walker` (none: only
// measure). Returns how many bytes from the start of the area are
// understood: frames with a well-formed identifier whose body lies inside
// the area, and zero padding. The first byte that is neither (a damaged
// frame, a body cut off by the end of the area, other bytes where padding
// should be) ends that count; a rewrite keeps everything from there on.
std::size_t Walk(ByteSpan area, const Walker* walker, int version)
{
    const std::size_t headerSize = FrameHeaderSize(version);
    const std::size_t idLength = version <= 2 ? 3 : 4;
    std::size_t pos = 0;
    std::optional<std::size_t> understood;
    // Every step advances by at least one header, so the walk always ends.
    while (pos < area.size() && area.size() - pos >= headerSize) {
        if (area[pos] == 0) {
            // Padding: a header of zeros is a frame of size 0 that nothing
            // reads, passed over one header at a time. Jump straight to the
            // first header that holds a byte other than zero.
            std::size_t skip = FirstNonZero(area.subspan(pos));
            if (skip == area.size() - pos) {
                pos = area.size();
                break;
            }
            skip -= skip % headerSize;
            if (skip > 0) {
                pos += skip;
                continue;
            }
        }
        ByteSpan h = area.subspan(pos, headerSize);
        std::uint64_t size = 0;
        std::uint16_t flags = 0;
        if (version <= 2) {
            size = (std::uint32_t{h[3]} << 16) | (std::uint32_t{h[4]} << 8) | h[5];
        } else if (version == 3) {
            size = Be32(h.subspan(4));
            flags = static_cast<std::uint16_t>((h[8] << 8) | h[9]);
        } else {
            // The sync-safe bytes are combined whole, as the size has always
            // been read here; some encoders write a plain 32-bit size
            // instead, which shows when only that one leads to the next
            // frame, padding or the end.
            std::uint32_t syncSafe =
                ((((std::uint32_t{h[4]} << 7) | h[5]) << 7 | h[6]) << 7) | h[7];
            std::uint32_t plain = Be32(h.subspan(4));
            size = syncSafe;
            if (plain != syncSafe &&
                !LeadsSomewhere(area, std::uint64_t{pos} + headerSize + syncSafe, headerSize) &&
                LeadsSomewhere(area, std::uint64_t{pos} + headerSize + plain, headerSize))
                size = plain;
            flags = static_cast<std::uint16_t>((h[8] << 8) | h[9]);
        }
        const std::uint64_t next = std::uint64_t{pos} + headerSize + size;
        if (next > area.size())
            break; // a body cut off by the end of the area: its bytes are missing
        std::string_view id = IdAt(h, idLength);
        if (!understood && !IsWellFormedFrameId(id))
            understood = pos + FirstNonZero(h); // zeros before it are padding
        if (walker)
            walker->Frame(id, flags, area.subspan(pos + headerSize, static_cast<std::size_t>(size)));
        pos = static_cast<std::size_t>(next);
    }
    if (!understood && pos < area.size()) {
        // A cut-off frame, or bytes too few for a header: understood up to
        // the first byte that is not zero.
        std::size_t zeros = FirstNonZero(area.subspan(pos));
        if (zeros < area.size() - pos)
            understood = pos + zeros;
    }
    return understood.value_or(area.size());
}

} // namespace

void ParseFrames22(ByteSpan area, Id3v2Tag& tag, text::CodePage page)
{
    OlderDates dates;
    std::vector<SeenFrame> seen;
    seen.reserve(kSeenFrames);
    const Walker walker{tag, page, 2, false, &dates, &seen};
    Walk(area, &walker, 2);
    walker.FinishDates();
}

void ParseFrames23(ByteSpan area, Id3v2Tag& tag, text::CodePage page)
{
    OlderDates dates;
    std::vector<SeenFrame> seen;
    seen.reserve(kSeenFrames);
    const Walker walker{tag, page, 3, false, &dates, &seen};
    Walk(area, &walker, 3);
    walker.FinishDates();
}

void ParseFrames24(ByteSpan area, Id3v2Tag& tag, text::CodePage page,
                   TagUnsynchronised unsynchronised)
{
    std::vector<SeenFrame> seen;
    seen.reserve(kSeenFrames);
    const Walker walker{tag, page, 4, unsynchronised == TagUnsynchronised::Yes, nullptr, &seen};
    Walk(area, &walker, 4);
}

std::size_t MeasureFrames(ByteSpan area, int version)
{
    return Walk(area, nullptr, version);
}

CommentRecord NewCommentRecord(ByteSpan body, text::CodePage page)
{
    CommentRecord rec;
    const std::uint8_t encoding = body.empty() ? kEncodingLatin : body[0];
    for (std::size_t i = 0; i < 3 && 1 + i < body.size(); ++i)
        rec.language[i] = static_cast<char>(body[1 + i]);
    ByteSpan rest = body.subspan(std::min<std::size_t>(4, body.size()));
    std::size_t end = FindTerminator(rest, encoding);
    rec.description = DecodeFrameText(rest.first(end), encoding, page, TextValues::First);
    const std::size_t after = end + TerminatorSize(encoding);
    // The text ends at its terminator or at the end of the frame: one
    // character without a terminator is a text (TagLib writes those). A
    // frame that ends with the description's terminator has no text.
    // Several values separated by NUL are kept, as in text frames
    // (mutagen writes a comment's text as a list).
    if (after < rest.size())
        rec.text = DecodeFrameText(rest.subspan(after), encoding, page, TextValues::All);
    return rec;
}

UserTextRecord NewUserTextRecord(ByteSpan body, text::CodePage page, UserTextKind kind,
                                 TextValues values)
{
    UserTextRecord rec;
    const std::uint8_t encoding = body.empty() ? kEncodingLatin : body[0];
    ByteSpan rest = body.subspan(std::min<std::size_t>(1, body.size()));
    std::size_t end = FindTerminator(rest, encoding);
    rec.description = DecodeFrameText(rest.first(end), encoding, page, TextValues::First);
    const std::size_t after = end + TerminatorSize(encoding);
    if (after <= rest.size() && rest.size() - after >= 1) {
        ByteSpan value = rest.subspan(after);
        if (kind == UserTextKind::Link)
            rec.value = DecodeFrameText(value, kEncodingLatin, text::CodePage::Iso8859_1,
                                        TextValues::First);
        else
            rec.value = DecodeFrameText(value, encoding, page, values);
    }
    return rec;
}

Id3Timestamp ParseTimestamp(ByteSpan body)
{
    if (body.size() < 2)
        return {};
    std::string t =
        DecodeFrameText(body.subspan(1), body[0], text::CodePage::Iso8859_1, TextValues::First);
    Id3Timestamp stamp = ParseTimestampText(t);
    stamp.text = std::move(t);
    return stamp;
}

FrameRecord NewFrameRecord(std::string_view id, std::uint16_t flags, ByteSpan body)
{
    FrameRecord rec;
    for (std::size_t i = 0; i < 4 && i < id.size(); ++i)
        rec.id[i] = id[i];
    rec.flags = flags;
    rec.data.assign(body.begin(), body.end());
    rec.size = static_cast<std::uint32_t>(rec.data.size());
    return rec;
}

std::span<const std::string_view> FrameIds(int version)
{
    if (version >= 0 && version <= 2)
        return kIds22;
    if (version == 3)
        return kIds23;
    if (version == 4)
        return kIds24;
    return {};
}

bool IsKnownFrameId(std::string_view id, int version)
{
    auto ids = FrameIds(version);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool IsWellFormedFrameId(std::string_view id)
{
    if (id.size() != 3 && id.size() != 4)
        return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::size_t FrameHeaderSize(int version)
{
    return version <= 2 ? 6 : 10;
}

} // namespace tags
