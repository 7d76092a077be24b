/*
 * Tag records become text through the Describe overloads, which pass strings through Visible and
 * VisibleOpt so that control bytes and missing values show, and cut frame bodies down to a length
 * and a hash. NormaliseForRewrite works on the record itself instead, levelling differences before
 * two tags are compared.
 */
#pragma once
// A record as readable text, one field per line, so that a failed
// comparison of two tags shows which fields differ. Header-only.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "tags/tag_records.h"

namespace testing_support {

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; a tab becomes \x09.
inline std::string Visible(std::string_view s)
{
    std::string out;
    // Unsigned, since a negative char would pass the test for control bytes below.
    for (unsigned char c : s) {
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            // High half first: 0x1B gives 1, then b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The quotes tell an empty text, shown as "", from a missing one.
inline std::string VisibleOpt(const tags::OptText& t)
{
    return t ? "\"" + Visible(*t) + "\"" : std::string("<none>");
}

inline std::string Describe(const tags::Id3Timestamp& t)
{
    // With any other value of present the numbers are not shown, even if they are set.
    if (t.present != 1)
        return "<absent>";
    std::ostringstream os;
    // Parts are not padded, and absent ones print as 0: May 2004 alone reads 2004-5-0 0:0:0.
    os << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':'
       << t.second;
    // Shown because two stamps with equal numbers may still be spelled differently.
    if (!t.text.empty())
        os << " \"" << Visible(t.text) << '"';
    return os.str();
}

// FNV-1a, enough to tell two frame bodies apart in a message.
inline std::uint64_t BodyHash(const std::vector<std::uint8_t>& data)
{
    std::uint64_t h = 1469598103934665603ull;
    // The exclusive or comes before the multiplication, which wraps modulo 2^64. Order counts, so
    // swapped bytes change the result, and an empty body gives the start value.
    for (auto b : data) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Every field; `withHeader` adds version, revision, size and flags.
inline std::string Describe(const tags::Id3v2Tag& t, bool withHeader = true)
{
    std::ostringstream os;
    // The cast makes the flags print as a number even where their type is character-sized.
    if (withHeader)
        os << "version " << t.version << '.' << t.revision << " size " << t.size << " flags "
           << int(t.flags) << '\n';
    // An identifier with a zero fourth byte prints as three characters. The size is the length of
    // the body held, not the record's own size field. std::hex sticks to the stream, so without
    // std::dec the next frame's numbers would come out in hexadecimal.
    for (const auto& f : t.frames)
        os << "frame " << Visible(std::string_view(f.id.data(), f.id[3] ? 4 : 3)) << " flags "
           << f.flags << " size " << f.data.size() << " body " << std::hex << BodyHash(f.data)
           << std::dec << '\n';
    // The length is given because the language code need not end in a NUL.
    for (const auto& c : t.comments)
        os << "comment [" << Visible(std::string_view(c.language.data(), 3)) << "] \""
           << Visible(c.description) << "\" " << VisibleOpt(c.text) << '\n';
    for (const auto& u : t.userTexts)
        os << "user text \"" << Visible(u.description) << "\" " << VisibleOpt(u.value) << '\n';
    for (const auto& u : t.userLinks)
        os << "user link \"" << Visible(u.description) << "\" " << VisibleOpt(u.value) << '\n';
    // Numbers, dates, TKEY and TSRC print even when unset, unlike the optional fields further
    // down.
    os << "TLEN " << t.TLEN << " TBPM " << t.TBPM << " TDLY " << t.TDLY << '\n';
    os << "TDEN " << Describe(t.TDEN) << "\nTDOR " << Describe(t.TDOR) << "\nTDRC "
       << Describe(t.TDRC) << "\nTDRL " << Describe(t.TDRL) << "\nTDTG " << Describe(t.TDTG)
       << '\n';
    os << "TKEY \"" << Visible(t.TKEY) << "\" TSRC \"" << Visible(t.TSRC) << "\"\n";
// Label and member come from the same token and cannot drift apart. A missing field prints no
// line, while an empty one prints "".
#define SORVANE_DESCRIBE_TEXT(name)                                                                \
    if (t.name)                                                                                    \
        os << #name " " << VisibleOpt(t.name) << '\n';
    // A new optional field needs an entry here, or a comparison that fails on it shows no
    // difference.
    SORVANE_DESCRIBE_TEXT(TALB)
    SORVANE_DESCRIBE_TEXT(TCOM) SORVANE_DESCRIBE_TEXT(TCON) SORVANE_DESCRIBE_TEXT(
        TCOP) SORVANE_DESCRIBE_TEXT(TENC) SORVANE_DESCRIBE_TEXT(TEXT) SORVANE_DESCRIBE_TEXT(TFLT)
        SORVANE_DESCRIBE_TEXT(TIT1) SORVANE_DESCRIBE_TEXT(TIT2) SORVANE_DESCRIBE_TEXT(TIT3)
            SORVANE_DESCRIBE_TEXT(TLAN) SORVANE_DESCRIBE_TEXT(TMED) SORVANE_DESCRIBE_TEXT(TMOO)
                SORVANE_DESCRIBE_TEXT(TOAL) SORVANE_DESCRIBE_TEXT(TOFN) SORVANE_DESCRIBE_TEXT(
                    TOLY) SORVANE_DESCRIBE_TEXT(TOPE) SORVANE_DESCRIBE_TEXT(TOWN)
                    SORVANE_DESCRIBE_TEXT(TPE1) SORVANE_DESCRIBE_TEXT(TPE2) SORVANE_DESCRIBE_TEXT(
                        TPE3) SORVANE_DESCRIBE_TEXT(TPE4) SORVANE_DESCRIBE_TEXT(TPOS)
                        SORVANE_DESCRIBE_TEXT(TPRO) SORVANE_DESCRIBE_TEXT(TPUB)
                            SORVANE_DESCRIBE_TEXT(TRCK) SORVANE_DESCRIBE_TEXT(TRSN)
                                SORVANE_DESCRIBE_TEXT(TRSO) SORVANE_DESCRIBE_TEXT(TSOA)
                                    SORVANE_DESCRIBE_TEXT(TSOP) SORVANE_DESCRIBE_TEXT(TSOT)
                                        SORVANE_DESCRIBE_TEXT(TSSE) SORVANE_DESCRIBE_TEXT(TSST)
                                            SORVANE_DESCRIBE_TEXT(WCOM) SORVANE_DESCRIBE_TEXT(WCOP)
                                                SORVANE_DESCRIBE_TEXT(WOAF)
                                                    SORVANE_DESCRIBE_TEXT(WOAR)
                                                        SORVANE_DESCRIBE_TEXT(WOAS)
                                                            SORVANE_DESCRIBE_TEXT(WORS)
                                                                SORVANE_DESCRIBE_TEXT(WPAY)
                                                                    SORVANE_DESCRIBE_TEXT(WPUB)
#undef SORVANE_DESCRIBE_TEXT
                                                                        return os.str();
}

// Missing fields print as well, so two descriptions line up field by field.
inline std::string Describe(const tags::Id3v1Tag& t)
{
    std::ostringstream os;
    os << "title " << VisibleOpt(t.title) << "\nartist " << VisibleOpt(t.artist) << "\nalbum "
       << VisibleOpt(t.album) << "\nyear " << VisibleOpt(t.year) << "\ncomment "
       << VisibleOpt(t.comment) << "\ngenre " << t.genre << " track " << t.track << '\n';
    return os.str();
}

// What a rewrite changes in a record read from a file, on purpose: the
// header values; a version 2.3 or 2.2 year 0 (TYER holds no year then) and a
// time without a date; the parts of a version 2.4 timestamp below the
// precision it holds (a day without a month); an empty comment text, which
// reads back as none (a reader cannot tell the two apart).
inline void NormaliseForRewrite(tags::Id3v2Tag& t)
{
    // The version is left alone, because it selects the date rules below.
    t.size = 0;
    t.flags = 0;
    // The checks run from coarse to fine, each relying on the one before: in 2004-0-12 10:30:15
    // the zero month clears the day, that clears hour and minute, and those clear the second,
    // leaving 2004-0-0 0:0:0. A time of 0:0:30 on a full date also loses its seconds.
    auto precision = [](tags::Id3Timestamp& s) {
        if (s.present != 1)
            return;
        if (s.month == 0)
            s.day = 0;
        if (s.day == 0)
            s.hour = s.minute = 0;
        if (s.hour == 0 && s.minute == 0)
            s.second = 0;
    };
    // Below version 4 only TDRC is touched. Its time needs both month and day: 2003-5-0 10:20:0
    // becomes 2003-5-0 0:0:0.
    if (t.version < 4) {
        if (t.TDRC.present == 1 && t.TDRC.year == 0)
            t.TDRC = {};
        if (t.TDRC.month == 0 || t.TDRC.day == 0)
            t.TDRC.hour = t.TDRC.minute = 0;
    } else {
        for (auto* s : {&t.TDEN, &t.TDOR, &t.TDRC, &t.TDRL, &t.TDTG})
            precision(*s);
    }
    // The comment itself stays, with its language and description; only the empty text is reset.
    for (auto& c : t.comments)
        if (c.text && c.text->empty())
            c.text.reset();
}

} // namespace testing_support
