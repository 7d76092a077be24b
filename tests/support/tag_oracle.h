#pragma once
// Checks for interoperability tests of the readers: what ProbeTrack put in
// the records against what a test expects a tool to have written, and
// against TagLib's reading of the same file. Header-only, since only the
// executables that link TagLib (interop_tests) include it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/probe.h"
#include "tags/tag_records.h"

namespace testing_support {

// Everything ProbeTrack gives for one file.
struct Probed {
    int flags = 0;
    tags::MpegHeader header{};
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

inline Probed Probe(const std::string& path, text::CodePage page)
{
    Probed p;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, page);
    return p;
}

// The values of a text: a version 2.4 frame keeps several, separated by '\0'.
inline std::vector<std::string> SplitValues(const tags::OptText& text)
{
    std::vector<std::string> values;
    if (!text)
        return values;
    std::string_view rest = *text;
    while (true) {
        auto nul = rest.find('\0');
        values.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return values;
}

// The record's text field for a frame name of version 2.4 (nullptr for a
// name the record has no text field for).
inline const tags::OptText* Id3v2TextField(const tags::Id3v2Tag& tag, std::string_view id)
{
    struct Field {
        std::string_view id;
        tags::OptText tags::Id3v2Tag::*member;
    };
    using T = tags::Id3v2Tag;
    static constexpr Field fields[] = {
        {"TALB", &T::TALB}, {"TCOM", &T::TCOM}, {"TCON", &T::TCON}, {"TCOP", &T::TCOP},
        {"TENC", &T::TENC}, {"TEXT", &T::TEXT}, {"TFLT", &T::TFLT}, {"TIT1", &T::TIT1},
        {"TIT2", &T::TIT2}, {"TIT3", &T::TIT3}, {"TLAN", &T::TLAN}, {"TMED", &T::TMED},
        {"TMOO", &T::TMOO}, {"TOAL", &T::TOAL}, {"TOFN", &T::TOFN}, {"TOLY", &T::TOLY},
        {"TOPE", &T::TOPE}, {"TOWN", &T::TOWN}, {"TPE1", &T::TPE1}, {"TPE2", &T::TPE2},
        {"TPE3", &T::TPE3}, {"TPE4", &T::TPE4}, {"TPOS", &T::TPOS}, {"TPRO", &T::TPRO},
        {"TPUB", &T::TPUB}, {"TRCK", &T::TRCK}, {"TRSN", &T::TRSN}, {"TRSO", &T::TRSO},
        {"TSOA", &T::TSOA}, {"TSOP", &T::TSOP}, {"TSOT", &T::TSOT}, {"TSSE", &T::TSSE},
        {"TSST", &T::TSST}, {"WCOM", &T::WCOM}, {"WCOP", &T::WCOP}, {"WOAF", &T::WOAF},
        {"WOAR", &T::WOAR}, {"WOAS", &T::WOAS}, {"WORS", &T::WORS}, {"WPAY", &T::WPAY},
        {"WPUB", &T::WPUB},
    };
    for (const auto& f : fields)
        if (f.id == id)
            return &(tag.*f.member);
    return nullptr;
}

inline std::string FixedText(const std::array<char, 4>& field)
{
    return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

struct ExpectedComment {
    std::string language;
    std::string description;
    std::string text;
    bool operator==(const ExpectedComment&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ExpectedComment& c)
{
    return os << "{" << c.language << ", \"" << c.description << "\", \"" << c.text << "\"}";
}

struct ExpectedUserText {
    std::string description;
    std::string value;
    bool operator==(const ExpectedUserText&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ExpectedUserText& u)
{
    return os << "{\"" << u.description << "\", \"" << u.value << "\"}";
}

struct ExpectedDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// What a tool is known to write. Texts list frame names with their UTF-8
// values ("A\0B" for two values; frames not listed are not checked). The
// three lists are compared whole, in any order.
struct ExpectedId3v2 {
    int version = 0;
    std::vector<std::pair<std::string, std::string>> texts{};
    std::vector<ExpectedComment> comments{};
    std::vector<ExpectedUserText> userTexts{};
    std::vector<ExpectedUserText> userLinks{};
    std::optional<ExpectedDate> recorded{}; // TDRC (TYER, TDAT, TIME before 2.4)
};

inline void ExpectId3v2(const Probed& p, const ExpectedId3v2& want)
{
    ASSERT_TRUE(p.flags & tags::kProbeId3v2) << "no ID3v2 tag read, flags " << p.flags;
    const auto& tag = p.id3v2;
    EXPECT_EQ(tag.version, want.version);
    for (const auto& [id, value] : want.texts) {
        const auto* field = Id3v2TextField(tag, id);
        ASSERT_NE(field, nullptr) << id;
        EXPECT_EQ(field->value_or("<none>"), value) << id;
    }
    std::vector<ExpectedComment> comments;
    for (const auto& c : tag.comments)
        comments.push_back({FixedText(c.language), c.description, c.text.value_or("<none>")});
    EXPECT_THAT(comments, ::testing::UnorderedElementsAreArray(want.comments)) << "comments";
    auto users = [](const auto& list) {
        std::vector<ExpectedUserText> out;
        for (const auto& u : list)
            out.push_back({u.description, u.value.value_or("<none>")});
        return out;
    };
    EXPECT_THAT(users(tag.userTexts), ::testing::UnorderedElementsAreArray(want.userTexts))
        << "user texts";
    EXPECT_THAT(users(tag.userLinks), ::testing::UnorderedElementsAreArray(want.userLinks))
        << "user links";
    if (want.recorded) {
        const auto& d = *want.recorded;
        EXPECT_EQ(tag.TDRC.present, 1);
        EXPECT_EQ(tag.TDRC.year, d.year);
        EXPECT_EQ(tag.TDRC.month, d.month);
        EXPECT_EQ(tag.TDRC.day, d.day);
        EXPECT_EQ(tag.TDRC.hour, d.hour);
        EXPECT_EQ(tag.TDRC.minute, d.minute);
        EXPECT_EQ(tag.TDRC.second, d.second);
    } else {
        EXPECT_EQ(tag.TDRC.present, 0);
    }
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first frame kept whole under `id`, or nullptr.
inline const tags::FrameRecord* FindKeptFrame(const tags::Id3v2Tag& tag, std::string_view id)
{
    for (const auto& f : tag.frames)
        if (std::string_view(f.id.data(), id.size()) == id)
            return &f;
    return nullptr;
}

// A picture frame kept as it stands: its body ends in the picture's bytes.
inline void ExpectPictureKept(const tags::Id3v2Tag& tag, const std::string& picture)
{
    const tags::FrameRecord* apic = FindKeptFrame(tag, "APIC");
    ASSERT_NE(apic, nullptr) << "no APIC frame kept";
    EXPECT_EQ(apic->size, apic->data.size());
    ASSERT_GE(apic->data.size(), picture.size());
    EXPECT_TRUE(
        std::equal(picture.begin(), picture.end(),
                   apic->data.end() - static_cast<std::ptrdiff_t>(picture.size()),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        << "the picture's bytes differ";
}

// What a tool is known to write into an ID3v1 tag. A text left unset is
// not checked; "<none>" expects the field to be absent.
struct ExpectedId3v1 {
    std::optional<std::string> title{}, artist{}, album{}, year{}, comment{};
    int track = 0;
    int genre = tags::kNoGenre;
};

inline void ExpectId3v1(const Probed& p, const ExpectedId3v1& want)
{
    ASSERT_TRUE(p.flags & tags::kProbeId3v1) << "no ID3v1 tag read, flags " << p.flags;
    auto check = [](const tags::OptText& ours, const std::optional<std::string>& expected,
                    const char* what) {
        if (expected) {
            EXPECT_EQ(ours.value_or("<none>"), *expected) << "ID3v1 " << what;
        }
    };
    check(p.id3v1.title, want.title, "title");
    check(p.id3v1.artist, want.artist, "artist");
    check(p.id3v1.album, want.album, "album");
    check(p.id3v1.year, want.year, "year");
    check(p.id3v1.comment, want.comment, "comment");
    EXPECT_EQ(p.id3v1.track, want.track) << "ID3v1 track";
    EXPECT_EQ(p.id3v1.genre, want.genre) << "ID3v1 genre";
}

// The first audio frame of ShortMp3(): MPEG-1 Layer III, 128 kbit/s,
// 44.1 kHz.
inline void ExpectShortMp3Audio(const Probed& p)
{
    ASSERT_TRUE(p.flags & tags::kProbeMpeg) << "no MPEG header found, flags " << p.flags;
    EXPECT_EQ(p.header.versionId, 3);
    EXPECT_EQ(p.header.layer, 1);
    EXPECT_EQ(p.header.bitrate, 128u);
    EXPECT_EQ(p.header.sampleRate, 44100u);
}

// The leading decimal number of a text ("7/12" gives 7), 0 without one.
inline int LeadingNumber(std::string_view s)
{
    int n = 0;
    for (char c : s) {
        if (!IsDigit(c))
            break;
        n = n * 10 + (c - '0');
        if (n > 1000000)
            break;
    }
    return n;
}

inline std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

// A genre text as TagLib shows it: each value that is an ID3v1 genre
// number, bare ("17") or in version 2.3's parentheses ("(17)"), by its name;
// "(17)Rock" by its refinement; repeated names once; joined by spaces.
inline std::string GenreAsTagLibShowsIt(const tags::OptText& tcon)
{
    std::vector<std::string> names;
    for (auto value : SplitValues(tcon)) {
        std::vector<std::string> parts;
        if (value.size() > 2 && value.front() == '(' && value.find(')') != std::string::npos) {
            auto close = value.find(')');
            std::string number = value.substr(1, close - 1);
            std::string refinement = value.substr(close + 1);
            if (!number.empty() && std::all_of(number.begin(), number.end(), IsDigit)) {
                if (refinement.empty())
                    parts.push_back(Utf8(TagLib::ID3v1::genre(std::atoi(number.c_str()))));
                else
                    parts.push_back(refinement);
            } else {
                parts.push_back(value);
            }
        } else if (!value.empty() && std::all_of(value.begin(), value.end(), IsDigit) &&
                   value.size() <= 3) {
            parts.push_back(Utf8(TagLib::ID3v1::genre(std::atoi(value.c_str()))));
        } else if (!value.empty()) {
            parts.push_back(value);
        }
        for (auto& part : parts)
            if (std::find(names.begin(), names.end(), part) == names.end())
                names.push_back(part);
    }
    std::string joined;
    for (const auto& n : names)
        joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

// The comment that TagLib's comment() gives: the first with an empty
// description, else the first.
inline std::string MainComment(const tags::Id3v2Tag& tag)
{
    for (const auto& c : tag.comments)
        if (c.description.empty())
            return c.text.value_or("");
    return tag.comments.empty() ? std::string() : tag.comments.front().text.value_or("");
}

// TagLib reads `path` and the main fields agree with `p`: whether there is
// an ID3v2 tag ("ID3v2"); artist, album and title as value lists ("TPE1",
// "TALB", "TIT2"); "track"; "year" with the month, day, hour and minute
// TagLib shows ("date"); "genre"; "comment"; whether there is an ID3v1 tag
// ("ID3v1") and its fields ("ID3v1 title" and so on). Fields named in
// `differing` are left out: the caller checks them otherwise. `p` must come
// from a probe with the ISO-8859-1 tag code page, which is how TagLib reads
// 8-bit texts.
inline void ExpectAgreesWithTagLib(const std::string& path, const Probed& p,
                                   const std::set<std::string>& differing = {})
{
    TagLib::MPEG::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid()) << "TagLib cannot read " << path;
    auto compared = [&](const std::string& field) { return differing.count(field) == 0; };

    const bool bothV2 = file.hasID3v2Tag() && (p.flags & tags::kProbeId3v2);
    if (compared("ID3v2")) {
        EXPECT_EQ(file.hasID3v2Tag(), (p.flags & tags::kProbeId3v2) != 0) << "ID3v2";
    }
    if (bothV2 && compared("ID3v2")) {
        auto* theirs = file.ID3v2Tag();
        const auto& ours = p.id3v2;
        EXPECT_EQ(ours.version, theirs->header()->majorVersion());
        for (const char* id : {"TPE1", "TALB", "TIT2"}) {
            if (!compared(id))
                continue;
            std::vector<std::string> theirValues;
            const auto& frames = theirs->frameListMap()[id];
            if (!frames.isEmpty()) {
                if (auto* f =
                        dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
                    for (const auto& s : f->fieldList())
                        theirValues.push_back(Utf8(s));
                }
            }
            EXPECT_EQ(SplitValues(*Id3v2TextField(ours, id)), theirValues) << id;
        }
        if (compared("track")) {
            EXPECT_EQ(static_cast<unsigned>(LeadingNumber(ours.TRCK.value_or(""))), theirs->track())
                << "track";
        }
        if (compared("year")) {
            EXPECT_EQ(static_cast<unsigned>(ours.TDRC.present ? ours.TDRC.year : 0), theirs->year())
                << "year";
        }
        const auto& tdrc = theirs->frameListMap()["TDRC"];
        if (!tdrc.isEmpty() && compared("date")) {
            // "yyyy-MM-ddTHH:mm:ss" or a leading part: compare what TagLib has.
            std::string when = Utf8(tdrc.front()->toString());
            auto at = [&](std::size_t pos) { return std::atoi(when.substr(pos, 2).c_str()); };
            if (when.size() >= 7) {
                EXPECT_EQ(ours.TDRC.month, at(5)) << when;
            }
            if (when.size() >= 10) {
                EXPECT_EQ(ours.TDRC.day, at(8)) << when;
            }
            if (when.size() >= 13) {
                EXPECT_EQ(ours.TDRC.hour, at(11)) << when;
            }
            if (when.size() >= 16) {
                EXPECT_EQ(ours.TDRC.minute, at(14)) << when;
            }
        }
        if (compared("genre")) {
            EXPECT_EQ(GenreAsTagLibShowsIt(ours.TCON), Utf8(theirs->genre())) << "genre";
        }
        if (compared("comment")) {
            EXPECT_EQ(MainComment(ours), Utf8(theirs->comment())) << "comment";
        }
    }

    if (compared("ID3v1")) {
        EXPECT_EQ(file.hasID3v1Tag(), (p.flags & tags::kProbeId3v1) != 0) << "ID3v1";
    }
    if (file.hasID3v1Tag() && (p.flags & tags::kProbeId3v1) && compared("ID3v1")) {
        auto* theirs = file.ID3v1Tag();
        const auto& ours = p.id3v1;
        auto text = [&](const char* field, const tags::OptText& o, const TagLib::String& t) {
            if (compared(field)) {
                EXPECT_EQ(o.value_or(""), Utf8(t)) << field;
            }
        };
        text("ID3v1 title", ours.title, theirs->title());
        text("ID3v1 artist", ours.artist, theirs->artist());
        text("ID3v1 album", ours.album, theirs->album());
        text("ID3v1 comment", ours.comment, theirs->comment());
        EXPECT_EQ(static_cast<unsigned>(LeadingNumber(ours.year.value_or(""))), theirs->year())
            << "ID3v1 year";
        EXPECT_EQ(static_cast<unsigned>(ours.track), theirs->track()) << "ID3v1 track";
        EXPECT_EQ(static_cast<unsigned>(ours.genre), theirs->genreNumber()) << "ID3v1 genre";
    }
}

} // namespace testing_support
