// Read, write, read again: the writer and the readers agree on every field
// of every version and encoding, and a rewrite of the peer fixtures loses no
// frame that the rules do not drop on purpose.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tags/id3v2_frames.h"
#include "tags/id3v2_header.h"
#include "tags/id3v2_writer.h"
#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tags/tag_dates.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/record_fixture.h"
#include "tests/support/tag_describe.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
using testing_support::Describe;
using text::CodePage;

namespace {

using testing_support::KeptFrame;
using testing_support::Stamp;

tags::Id3v2Tag ReadBack(const tags::ByteBuffer& bytes, CodePage page = CodePage::Windows1252)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    EXPECT_TRUE(tags::ReadId3v2(tags::ByteSpan(bytes.data(), bytes.size()), tag, page));
    return tag;
}

tags::ByteBuffer Written(tags::Id3v2Tag& tag)
{
    tags::ByteBuffer out;
    platform::Status st = tags::WriteId3v2(out, tag);
    EXPECT_TRUE(st.ok()) << st.message;
    return out;
}

// A record with every field that a reader of `version` fills, the texts
// made from `sample` (a text in the script under test).
tags::Id3v2Tag FullRecord(int version, const std::string& sample)
{
    tags::Id3v2Tag t = tags::NewId3v2Tag();
    t.version = static_cast<std::uint16_t>(version);
    int n = 0;
    auto text = [&](tags::OptText& field) { field = sample + " " + std::to_string(++n); };
    for (auto* f : {&t.TALB, &t.TCOM, &t.TCON, &t.TCOP, &t.TENC, &t.TEXT, &t.TFLT, &t.TIT1,
                    &t.TIT2, &t.TIT3, &t.TLAN, &t.TMED, &t.TOAL, &t.TOFN, &t.TOLY, &t.TOPE,
                    &t.TPE2, &t.TPE3, &t.TPE4, &t.TPOS, &t.TPUB, &t.TRCK, &t.TSSE})
        text(*f);
    // Several values: kept apart in 2.4, one text with '/' before.
    t.TPE1 = sample + "\0second"s;
    t.WCOM = "http://example.com/caf\xC3\xA9";
    for (auto* f : {&t.WCOP, &t.WOAF, &t.WOAR, &t.WOAS, &t.WPUB})
        *f = "http://example.com/" + std::to_string(++n);
    t.TLEN = 215000;
    t.TBPM = 120;
    t.TDLY = 30;
    t.TKEY = "Am";
    t.TSRC = "USRC17607839";
    t.comments.push_back({{'e', 'n', 'g', '\0'}, "Comment", sample + " comment"});
    t.comments.push_back({{'r', 'u', 's', '\0'}, sample, "second"s});
    t.userTexts.push_back({"CATALOG", sample + " 42"});
    t.userLinks.push_back({"", "http://example.com/link"s});
    t.userLinks.push_back({sample, "http://example.com/other"s});
    t.frames.push_back(KeptFrame(version <= 2 ? "PIC" : "APIC",
                                 version <= 2 ? "\x00PNG\x03\x00\x89PNG\r\n\x1a\n"s
                                              : "\x00image/png\x00\x03\x00\x89PNG\r\n\x1a\n"s));
    if (version >= 3) {
        t.TOWN = sample + " owner";
        t.TRSN = sample + " radio";
        t.TRSO = sample + " radio owner";
        t.WORS = "http://radio.example.com/";
        t.WPAY = "http://pay.example.com/";
        t.frames.push_back(KeptFrame("PRIV", "owner\x00\x01\x02\x03"s, 0x4000));
    }
    if (version == 4) {
        t.TMOO = sample + " mood";
        t.TPRO = sample + " produced";
        t.TSOA = sample + " album order";
        t.TSOP = sample + " performer order";
        t.TSOT = sample + " title order";
        t.TSST = sample + " set subtitle";
        t.TDRC = Stamp(2001, 5, 7, 10, 30, 15);
        t.TDEN = Stamp(2002, 1, 2, 3, 4, 5);
        t.TDOR = Stamp(1969, 8, 15, 0, 0, 0);
        t.TDRL = Stamp(2003, 12, 31, 23, 59, 59);
        t.TDTG = Stamp(2004, 2, 29, 12, 0, 1);
        t.frames.push_back(KeptFrame("TCMP", "\x00"
                                             "1\x00"s)); // unknown to 2.4, kept by the reader
    } else {
        t.TDRC = Stamp(2001, 5, 7, 10, 30, 0); // no seconds before 2.4
        t.TDOR = Stamp(1969, 0, 0, 0, 0, 0);   // a year only: TORY
    }
    return t;
}

TEST(Id3v2RoundTrip, EveryFieldOfEveryVersionAndScript)
{
    struct Script {
        const char* name;
        std::string sample;
    };
    const Script scripts[] = {
        {"ASCII", "Plain text"},
        {"Latin-1", "Caf\xC3\xA9 cr\xC3\xA8me \xC3\xBC"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"beyond the BMP", "\xF0\x9F\x8E\xB5 note"},
    };
    for (int version : {2, 3, 4}) {
        for (const auto& s : scripts) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + s.name);
            tags::Id3v2Tag tag = FullRecord(version, s.sample);
            tags::ByteBuffer bytes = Written(tag);
            tags::Id3v2Tag back = ReadBack(bytes);

            tags::Id3v2Tag expected = FullRecord(version, s.sample);
            expected.size = tag.size;
            // Several values come back apart in every version; dates come
            // back with the text they were written as.
            for (auto* stamp : {&expected.TDEN, &expected.TDOR, &expected.TDRC, &expected.TDRL,
                                &expected.TDTG})
                if (stamp->present == 1)
                    stamp->text = tags::TimestampText(*stamp);
            EXPECT_EQ(Describe(back), Describe(expected));
            EXPECT_EQ(back, expected);
        }
    }
}

TEST(Id3v2RoundTrip, CodePageDoesNotMatterForWhatWeWrite)
{
    // Only ASCII goes out with encoding 0, so a reader set to another code
    // page reads the same texts.
    tags::Id3v2Tag tag = FullRecord(3, "\xD0\x96\xC3\xA9");
    tags::ByteBuffer bytes = Written(tag);
    EXPECT_EQ(Describe(ReadBack(bytes, CodePage::Windows1251)),
              Describe(ReadBack(bytes, CodePage::Windows1252)));
}

std::vector<std::filesystem::path> PeerFilesWithId3v2()
{
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"taglib", "mutagen"}) {
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(testing_support::PeerDataDir() / sub, ec)) {
            if (!e.is_regular_file())
                continue;
            std::string head = testing_support::ReadFile(e.path()).substr(0, 10);
            if (tags::ParseId3v2Header(tags::AsBytes(head)))
                files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Probed {
    int flags = 0;
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
};

Probed ProbeFile(const std::string& path)
{
    Probed p;
    tags::MpegHeader h;
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    p.flags = tags::ProbeTrack(path, h, v1, p.tag, CodePage::Windows1252);
    return p;
}

TEST(Id3v2RoundTrip, PeerFilesKeepEveryFrameInTheirVersion)
{
    SORVANE_REQUIRE_PEER_DATA();
    auto files = PeerFilesWithId3v2();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        Probed p = ProbeFile(file.string());
        ASSERT_TRUE(p.flags & tags::kProbeId3v2);
        if (p.tag.version > 4)
            continue;
        tags::Id3v2Tag written = p.tag;
        tags::ByteBuffer bytes = Written(written);
        tags::Id3v2Tag back = ReadBack(bytes);
        tags::Id3v2Tag expected = p.tag;
        // A frame kept whole goes only with a loss that names it (a second
        // TPE1 beside the one the field makes).
        std::set<std::string> named;
        for (const auto& loss : tags::WriteLosses(p.tag))
            named.insert(loss.item);
        std::erase_if(expected.frames, [&](const tags::FrameRecord& f) {
            return named.count(std::string(f.id.data(), p.tag.version <= 2 ? 3 : 4)) > 0;
        });
        testing_support::NormaliseForRewrite(expected);
        testing_support::NormaliseForRewrite(back);
        EXPECT_EQ(Describe(back), Describe(expected));
    }
}

// The frames of a written version 2.3 or 2.4 tag, sorted: identifier, flag
// bytes and body of each.
std::vector<std::string> FramesOf(const tags::ByteBuffer& tag)
{
    std::vector<std::string> frames;
    const int version = tag[3];
    std::size_t pos = 10;
    while (pos + 10 <= tag.size() && tag[pos] != 0) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << (version == 4 ? 7 : 8)) | tag[pos + 4 + i];
        frames.emplace_back(tag.begin() + static_cast<std::ptrdiff_t>(pos),
                            tag.begin() + static_cast<std::ptrdiff_t>(pos + 10 + size));
        pos += 10 + size;
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Frames that a version reads into fields of the record: a stray one kept
// from another version turns into a field once written in this one, which
// is what the rule wants (a stray TYER kept in a 2.4 tag becomes the year
// of the 2.3 tag), but it is then written from the field.
bool HoldsStrayFieldFrame(const tags::Id3v2Tag& tag, int version)
{
    static const std::set<std::string_view> kept23 = {
        "AENC", "APIC", "COMR", "ENCR", "EQUA", "ETCO", "GEOB", "GRID", "IPLS",
        "LINK", "MCDI", "MLLT", "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF",
        "RVAD", "RVRB", "SYLT", "SYTC", "TRDA", "TSIZ", "UFID", "USER", "USLT"};
    static const std::set<std::string_view> kept24 = {
        "AENC", "APIC", "ASPI", "COMR", "ENCR", "EQU2", "ETCO", "GEOB", "GRID", "LINK",
        "MCDI", "MLLT", "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF", "RVA2", "RVRB",
        "SEEK", "SIGN", "SYLT", "SYTC", "TIPL", "TMCL", "UFID", "USER", "USLT"};
    const auto& kept = version == 3 ? kept23 : kept24;
    for (const auto& f : tag.frames) {
        std::string_view id(f.id.data(), 4);
        if (tags::IsKnownFrameId(id, version) && !kept.count(id))
            return true;
    }
    return false;
}

// The body of the frame `id` in a written version 2.3 or 2.4 tag; nullopt
// when the tag has none.
std::optional<std::string> FrameBody(const tags::ByteBuffer& tag, std::string_view id)
{
    for (const std::string& f : FramesOf(tag))
        if (f.compare(0, 4, id) == 0)
            return f.substr(10);
    return std::nullopt;
}

TEST(Id3v2RoundTrip, TimestampsKeepThePrecisionTheFileGaveThem)
{
    // "2001-05" names a month, not its first day: a rewrite must not give
    // the track a day (or a TDAT in version 2.3) that the file never had.
    struct Case {
        std::string stamp;
        std::optional<std::string> tdat; // in the same tag written as 2.3
        std::optional<std::string> time;
    };
    const Case cases[] = {
        {"2001", std::nullopt, std::nullopt},
        {"2001-05", std::nullopt, std::nullopt},
        {"2001-05-07", "0705", std::nullopt},
        {"2001-05-07T10:30", "0705", "1030"},
        {"2001-05-07T10:30:15", "0705", "1030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        const std::string file =
            testing_support::Id3v2Tag(4, testing_support::Frame24("TDRC", "\x00"s + c.stamp) +
                                             testing_support::Frame24("TDOR", "\x00"s + c.stamp));
        tags::Id3v2Tag tag = ReadBack(tags::ByteBuffer(file.begin(), file.end()));

        tags::Id3v2Tag v4 = tag;
        tags::ByteBuffer bytes4 = Written(v4);
        EXPECT_EQ(FrameBody(bytes4, "TDRC"), "\x00"s + c.stamp + '\0');
        EXPECT_EQ(FrameBody(bytes4, "TDOR"), "\x00"s + c.stamp + '\0');
        EXPECT_EQ(ReadBack(bytes4).TDRC, tag.TDRC);

        tags::Id3v2Tag v3 = tag;
        v3.version = 3;
        tags::ByteBuffer bytes3 = Written(v3);
        auto body = [](const std::optional<std::string>& t) -> std::optional<std::string> {
            if (!t)
                return std::nullopt;
            return "\x00"s + *t + '\0';
        };
        EXPECT_EQ(FrameBody(bytes3, "TYER"), "\x00"s "2001\x00"s);
        EXPECT_EQ(FrameBody(bytes3, "TDAT"), body(c.tdat));
        EXPECT_EQ(FrameBody(bytes3, "TIME"), body(c.time));
    }
}

TEST(Id3v2RoundTrip, PeerFilesConvertedToEachVersionReadBackAsWritten)
{
    SORVANE_REQUIRE_PEER_DATA();
    for (const auto& file : PeerFilesWithId3v2()) {
        for (int version : {3, 4}) {
            SCOPED_TRACE(file.filename().string() + " as version " + std::to_string(version));
            Probed p = ProbeFile(file.string());
            if (p.tag.version > 4)
                continue;
            tags::Id3v2Tag tag = p.tag;
            tags::UpgradeResult up = tags::UpgradeId3v2Frames(tag, version);
            // Every kept frame is carried over, named as dropped, or became
            // the record's date (a stray 2.3 year frame in a 2.4 tag).
            const std::size_t datesTaken =
                (tag.TDRC.present == 1 && p.tag.TDRC.present != 1 ? 1 : 0) +
                (tag.TDOR.present == 1 && p.tag.TDOR.present != 1 ? 1 : 0);
            EXPECT_EQ(tag.frames.size() + up.losses.size() + datesTaken, p.tag.frames.size());
            tags::Id3v2Tag first = tag;
            tags::ByteBuffer bytes = Written(first);
            tags::Id3v2Tag back = ReadBack(bytes);
            EXPECT_EQ(back.version, version);
            // What came back writes the same frames again: nothing was lost
            // on the way. (Fields of 2.4 that 2.3 lacks, such as TMOO, come
            // back as frames kept whole, so the order may differ.)
            if (!HoldsStrayFieldFrame(tag, version)) {
                tags::Id3v2Tag second = back;
                EXPECT_EQ(FramesOf(Written(second)), FramesOf(bytes));
            }
            // The main texts survive the change of version.
            for (auto field : {&tags::Id3v2Tag::TIT2, &tags::Id3v2Tag::TALB, &tags::Id3v2Tag::TCON,
                               &tags::Id3v2Tag::TRCK, &tags::Id3v2Tag::TPE1}) {
                auto want = p.tag.*field;
                if (want && version < 4)
                    std::replace(want->begin(), want->end(), '\0', '/');
                EXPECT_EQ(back.*field, want);
            }
            tags::Id3v2Tag a = back;
            tags::Id3v2Tag b = p.tag;
            testing_support::NormaliseForRewrite(a);
            testing_support::NormaliseForRewrite(b);
            EXPECT_EQ(a.comments, b.comments);
        }
    }
}

} // namespace
