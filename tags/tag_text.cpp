/*
 * Decodes ID3v1 fields and ID3v2 text frames to UTF-8, reads numbers from them and builds ID3v1
 * records of limited length. ReadTextFrame takes off the encoding byte, DecodeFrameText splits the
 * rest at its terminators, and DecodeOne converts each value. The byte order settled by the first
 * UTF-16 value is handed on to the later ones. Several values travel in one string with '\0'
 * between them, so trimming has to work value by value. ParseNumberFrame uses the same decoding
 * but stops at the first value.
 */
#include "tags/tag_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tags {

namespace {

bool IsUtf16(std::uint8_t encoding)
{
    return encoding == kEncodingUtf16 || encoding == kEncodingUtf16Be;
}

void TrimTrailingSpaces(std::string& s)
{
    // Only the space character is trimmed; a text of nothing but spaces becomes empty.
    auto end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
}

// A UTF-16 value without a BOM in a frame that promised one: writers that
// forget it are mostly Windows programs writing little endian, but the
// zero high bytes of Latin text tell the order when there are any.
text::ByteOrder GuessUtf16Order(ByteSpan bytes)
{
    // The bytes 00 41 00 42 have two zeros at even positions and none at odd ones, so they are
    // taken as big endian. A tie, as in text without zero bytes, gives little endian. An odd last
    // byte is not counted.
    std::size_t zeroEven = 0;
    std::size_t zeroOdd = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    return zeroEven > zeroOdd ? text::ByteOrder::BigEndian : text::ByteOrder::LittleEndian;
}

bool HasBom(ByteSpan bytes)
{
    return bytes.size() >= 2 &&
           ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

// `utf16Order` is shared by the values of one frame: empty on the first call, set by it, then read
// by the later calls.
std::string DecodeOne(ByteSpan bytes, std::uint8_t encoding, text::CodePage page,
                      std::optional<text::ByteOrder>& utf16Order)
{
    switch (encoding) {
    case kEncodingUtf16:
    case kEncodingUtf16Be: {
        text::ByteOrder order;
        if (utf16Order)
            order = *utf16Order;
        else if (encoding == kEncodingUtf16Be)
            order = text::ByteOrder::BigEndian;
        else
            order = HasBom(bytes) ? text::ByteOrder::LittleEndian : GuessUtf16Order(bytes);
        text::ByteOrder used = order;
        std::string out = text::DecodeUtf16(bytes, order, used);
        // Set once only, so a later value with a different order does not change it for those that
        // follow.
        if (!utf16Order)
            utf16Order = used;
        return out;
    }
    case kEncodingUtf8:
        return text::ToValidUtf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    default:
        return text::DecodeCodePage(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), page);
    }
}

} // namespace

std::string CopyText(ByteSpan src, std::size_t n)
{
    n = std::min(n, src.size());
    const auto* begin = src.data();
    // An empty span may have a null data pointer, which memchr must not be given even for a length
    // of 0.
    const auto* nul = static_cast<const std::uint8_t*>(n ? std::memchr(begin, 0, n) : nullptr);
    std::size_t len = nul ? static_cast<std::size_t>(nul - begin) : n;
    return std::string(reinterpret_cast<const char*>(begin), len);
}

OptText ReadFixedText(ByteSpan field, text::CodePage page)
{
    if (field.size() < 2)
        return std::nullopt;
    // The cut comes before decoding, so bytes left behind the NUL do not reach the text.
    std::string raw = CopyText(field, field.size());
    std::string out = text::DecodeCodePage(raw, page);
    TrimTrailingSpaces(out);
    return out;
}

std::size_t TerminatorSize(std::uint8_t encoding)
{
    return IsUtf16(encoding) ? 2 : 1;
}

std::size_t FindTerminator(ByteSpan bytes, std::uint8_t encoding)
{
    if (IsUtf16(encoding)) {
        // Steps by whole code units: in 41 00 00 42 the two zeros belong to different units and
        // end nothing.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return i;
        }
        return bytes.size();
    }
    const auto* nul = static_cast<const std::uint8_t*>(
        bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size()));
    return nul ? static_cast<std::size_t>(nul - bytes.data()) : bytes.size();
}

std::string DecodeFrameText(ByteSpan bytes, std::uint8_t encoding, text::CodePage page,
                            TextValues values)
{
    std::optional<text::ByteOrder> utf16Order;
    const std::size_t termSize = TerminatorSize(encoding);
    std::size_t end = FindTerminator(bytes, encoding);
    // The first value is the whole answer in almost every frame: no copy.
    std::string out = DecodeOne(bytes.first(end), encoding, page, utf16Order);
    std::size_t keep = out.size(); // length of `out` up to its last non-empty value
    // The strict comparison means a terminator that closes the frame starts no further value. With
    // one-byte terminators, 41 00 00 42 00 00 gives "A", "" and "B": the empty value in the middle
    // stays, while the one at the end lies beyond `keep` and is cut off.
    while (values == TextValues::All && end + termSize < bytes.size()) {
        bytes = bytes.subspan(end + termSize);
        end = FindTerminator(bytes, encoding);
        std::string value = DecodeOne(bytes.first(end), encoding, page, utf16Order);
        out += '\0';
        out += value;
        if (!value.empty())
            keep = out.size();
    }
    out.resize(keep);
    return out;
}

OptText ReadTextFrame(ByteSpan body, text::CodePage page, TextValues values)
{
    if (body.size() < 2)
        return std::nullopt;
    std::string decoded = DecodeFrameText(body.subspan(1), body[0], page, values);
    if (values == TextValues::First || decoded.find('\0') == std::string::npos) {
        TrimTrailingSpaces(decoded);
        return decoded;
    }
    // Trim each value, then drop the values left empty at the end.
    std::string out;
    // DecodeFrameText has already dropped empty values at the end, but one made of spaces becomes
    // empty only here. "A " followed by " " therefore ends as "A", with `keep` at 1.
    std::size_t keep = 0;
    std::size_t start = 0;
    bool first = true;
    while (start <= decoded.size()) {
        auto nul = decoded.find('\0', start);
        std::string value =
            decoded.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
        TrimTrailingSpaces(value);
        if (!first)
            out += '\0';
        out += value;
        if (!value.empty() || first)
            keep = out.size();
        first = false;
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    out.resize(keep);
    return out;
}

std::int32_t ParseNumber(std::string_view src, std::size_t n)
{
    src = src.substr(0, std::min(n, src.size()));
    src = src.substr(0, src.find('\0'));
    std::size_t i = 0;
    while (i < src.size() && (src[i] == ' ' || (src[i] >= '\t' && src[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < src.size() && (src[i] == '+' || src[i] == '-')) {
        negative = src[i] == '-';
        ++i;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < src.size() && src[i] >= '0' && src[i] <= '9'; ++i) {
        // Digits stop being added once the value is past the 32-bit range, so the 64-bit sum
        // cannot overflow however long the text is. "99999999999" stops at 9999999999 and is then
        // clamped to 2147483647.
        if (value <= kMax + 1)
            value = value * 10 + (src[i] - '0');
    }
    if (negative)
        return static_cast<std::int32_t>(std::max(-value, -kMax - 1));
    return static_cast<std::int32_t>(std::min(value, kMax));
}

// A frame holding "120" and "90" gives 120. A result of 0 can mean a short body, a text without
// digits or a real 0.
std::int32_t ParseNumberFrame(ByteSpan body)
{
    if (body.size() < 2)
        return 0;
    // Digits are ASCII in every code page, so the page does not matter here.
    return ParseNumber(
        DecodeFrameText(body.subspan(1), body[0], text::CodePage::Iso8859_1, TextValues::First));
}

std::size_t BoundedLength(const OptText& text, std::size_t max)
{
    // An absent text and an empty one both give 0, so the result cannot tell them apart.
    if (!text)
        return 0;
    return std::min(text::Utf8Length(*text), max);
}

namespace {

OptText CopyBounded(const OptText& s, std::size_t maxChars)
{
    if (!s)
        return std::nullopt;
    std::string_view v = *s;
    // Only the first of several values is copied, and the limit applies to that one: "Rock" and
    // "Pop" in one string give "Rock".
    v = v.substr(0, v.find('\0'));
    // Utf8Prefix's result is copied into a string of its own, so the record does not depend on the
    // caller's text.
    return std::string(text::Utf8Prefix(v, maxChars));
}

} // namespace

Id3v1Tag NewId3v1Tag(const OptText& artist, const OptText& album, const OptText& title,
                     const OptText& year, const OptText& comment, std::int32_t genre,
                     std::int32_t track)
{
    Id3v1Tag tag;
    // The five texts share one type, so the compiler does not notice arguments passed in the wrong
    // order.
    tag.artist = CopyBounded(artist, 30);
    tag.album = CopyBounded(album, 30);
    tag.title = CopyBounded(title, 30);
    tag.year = CopyBounded(year, 4);
    tag.comment = CopyBounded(comment, 30);
    tag.genre = genre;
    tag.track = track;
    return tag;
}

} // namespace tags
