// Files updated by UpdateTrackTags, read by other programs: TagLib and
// mutagen see the texts we wrote (ASCII, Latin-1, Cyrillic, CJK; versions
// 2.3 and 2.4; several values; comment, user text, link, date, picture),
// the audio bytes after the tag are those of the original, and ffmpeg still
// decodes the file. Each case goes through a rewrite (a file without tags
// gets both) and then an update in place (new texts into the room left).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <string>
#include <vector>

#include "tags/id3v2_header.h"
#include "tags/tag_convert.h"
#include "tags/tag_update.h"
#include "tests/support/audio_part.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"
#include "text/codepage.h"

using namespace std::string_literals;
using tags::UpdateOutcome;
using testing_support::AudioOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using text::CodePage;

namespace {

std::string Utf8(const TagLib::String& s)
{
    // Passing true asks TagLib for UTF-8; the default gives Latin-1, which has no room for the
    // Cyrillic and CJK texts.
    return s.to8Bit(true);
}

// A real picture, so that ffmpeg, which shows it as a video stream, takes
// it; made once by ffmpeg.
std::string gPicture;

// The name labels failures and also picks the expected encoding, since the test compares it with
// "ASCII"; renaming that entry changes what is expected. The text is UTF-8.
struct Script {
    const char* name;
    std::string text; // in every text field, with a suffix per field
};

// What the file should hold for one script and version.
struct Wanted {
    int version;
    std::string title, album, composer, commentText, userValue;
    std::vector<std::string> artists; // as the reader shows the values
    int encoding;                     // of the text frames
};

// Builds the record to write. The suffix in round makes the second write's texts differ from the
// first's, so a stale value cannot pass; the Wanted filled in by the test must repeat the same
// patterns. gPicture has to be filled before the call.
tags::Id3v2Tag Record(int version, const std::string& s, const std::string& round)
{
    tags::Id3v2Tag t = tags::NewId3v2Tag();
    t.version = static_cast<std::uint16_t>(version);
    t.TIT2 = s + " title" + round;
    t.TALB = s + " album" + round;
    t.TCOM = s + " composer" + round;
    // The s suffix keeps the zero byte, which parts the two values; a plain "\0" would append
    // nothing. With "Plain" and " 2" this gives "Plain one 2" and "Plain two": the second value
    // never carries the round.
    t.TPE1 = s + " one" + round + "\0"s + s + " two";
    t.TRCK = "3/12";
    t.TCON = "Rock";
    t.TDRC.present = 1;
    t.TDRC.year = 2004;
    t.TDRC.month = 3;
    t.TDRC.day = 15;
    t.TDRC.hour = 10;
    t.TDRC.minute = 20;
    // Version 2.3 stores the time as hours and minutes only, so seconds are set for 2.4 alone.
    t.TDRC.second = version == 4 ? 30 : 0;
    t.comments.push_back({{'e', 'n', 'g', '\0'}, "Comment", s + " comment" + round});
    t.userTexts.push_back({"CATALOG", s + " value" + round});
    t.userLinks.push_back({"", "http://example.com/" + round});
    tags::FrameRecord apic;
    // APIC layout: encoding 0, the MIME type with its terminator, picture type 3, an empty
    // description's terminator, then the image. The literal starts with a zero byte, so without
    // the s suffix it would be empty.
    const std::string body = "\x00image/png\x00\x03\x00"s + gPicture;
    std::copy_n("APIC", 4, apic.id.begin());
    apic.data.assign(body.begin(), body.end());
    apic.size = static_cast<std::uint32_t>(apic.data.size());
    t.frames.push_back(apic);
    return t;
}

// With translate=False a 2.3 tag keeps TYER, TDAT and TIME instead of having them merged into
// TDRC. Frames are grouped by id into lists, so the checks take element 0, and binary data is
// reported by its length only.
constexpr const char* kMutagenDump = R"(
import sys, json
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
out = {"version": t.version[1], "frames": {}}
for f in t.values():
    d = {}
    for a in ("encoding", "desc", "lang", "url", "mime", "type"):
        if hasattr(f, a):
            v = getattr(f, a)
            d[a] = int(v) if a in ("encoding", "type") else str(v)
    if hasattr(f, "text"):
        d["text"] = [str(x) for x in f.text]
    if hasattr(f, "data"):
        d["size"] = len(f.data)
    out["frames"].setdefault(f.FrameID, []).append(d)
print(json.dumps(out, ensure_ascii=False))
)";

// The ASSERT macros need a void function, and a failed one leaves only this helper: the caller
// still goes on to the TagLib and ffmpeg checks.
void ExpectMutagenReads(const std::string& python, const TempDir& dir, const std::string& path,
                        const Wanted& w)
{
    auto run = testing_support::RunPythonScript(python, dir.path(), kMutagenDump, {path});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    auto j = nlohmann::json::parse(run.output);
    EXPECT_EQ(j["version"], w.version);
    auto& f = j["frames"];
    // A missing frame yields a marker naming its id, so the comparison fails readably rather than
    // throwing on a null value.
    auto text = [&](const char* id) -> std::vector<std::string> {
        if (!f.contains(id))
            return {"<missing " + std::string(id) + ">"};
        return f[id][0]["text"].get<std::vector<std::string>>();
    };
    EXPECT_EQ(text("TIT2"), std::vector<std::string>{w.title});
    EXPECT_EQ(text("TALB"), std::vector<std::string>{w.album});
    EXPECT_EQ(text("TCOM"), std::vector<std::string>{w.composer});
    EXPECT_EQ(text("TPE1"), w.artists);
    EXPECT_EQ(text("TRCK"), std::vector<std::string>{"3/12"});
    EXPECT_EQ(text("TCON"), std::vector<std::string>{"Rock"});
    // The title stands for the other text frames here; their encodings are not compared.
    EXPECT_EQ(f["TIT2"][0]["encoding"], w.encoding);
    if (w.version == 4) {
        EXPECT_EQ(text("TDRC"),
                  std::vector<std::string>{"2004-03-15 10:20:30"}); // mutagen's display
    } else {
        // In 2.3 the date is split over three frames: the year, then day and month (15 March is
        // "1503"), then hour and minute ("1020").
        EXPECT_EQ(text("TYER"), std::vector<std::string>{"2004"});
        EXPECT_EQ(text("TDAT"), std::vector<std::string>{"1503"});
        EXPECT_EQ(text("TIME"), std::vector<std::string>{"1020"});
    }
    // Asserted before indexing, because operator[] on a non-const json object would add the
    // missing key as null.
    ASSERT_TRUE(f.contains("COMM"));
    EXPECT_EQ(f["COMM"][0]["lang"], "eng");
    EXPECT_EQ(f["COMM"][0]["desc"], "Comment");
    EXPECT_EQ(f["COMM"][0]["text"], std::vector<std::string>{w.commentText});
    ASSERT_TRUE(f.contains("TXXX"));
    EXPECT_EQ(f["TXXX"][0]["desc"], "CATALOG");
    EXPECT_EQ(f["TXXX"][0]["text"], std::vector<std::string>{w.userValue});
    ASSERT_TRUE(f.contains("WXXX"));
    EXPECT_EQ(f["WXXX"][0]["desc"], "");
    ASSERT_TRUE(f.contains("APIC"));
    EXPECT_EQ(f["APIC"][0]["mime"], "image/png");
    EXPECT_EQ(f["APIC"][0]["type"], 3);
    EXPECT_EQ(f["APIC"][0]["size"], gPicture.size());
}

// Takes the same v1 record that was handed to the update, so the ID3v1 expectations follow from
// what was written rather than from w.
void ExpectTagLibReads(const std::string& path, const Wanted& w, const tags::Id3v1Tag& v1)
{
    // The false skips reading the audio properties; only the tags matter here.
    TagLib::MPEG::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    auto* tag = file.ID3v2Tag();
    EXPECT_EQ(tag->header()->majorVersion(), static_cast<unsigned>(w.version));
    EXPECT_EQ(Utf8(tag->title()), w.title);
    EXPECT_EQ(Utf8(tag->album()), w.album);
    // TagLib gives the number before the slash: "3/12" reads as 3.
    EXPECT_EQ(tag->track(), 3u);
    EXPECT_EQ(tag->year(), 2004u);
    EXPECT_EQ(Utf8(tag->genre()), "Rock");
    EXPECT_EQ(Utf8(tag->comment()), w.commentText);
    const auto& tpe1 = tag->frameListMap()["TPE1"];
    ASSERT_FALSE(tpe1.isEmpty());
    std::vector<std::string> artists;
    // The field list keeps the values apart, whereas the frame's toString would join them and hide
    // a lost separator.
    for (const auto& s :
         dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(tpe1.front())->fieldList())
        artists.push_back(Utf8(s));
    EXPECT_EQ(artists, w.artists);
    const auto& tdrc = tag->frameListMap()["TDRC"];
    ASSERT_FALSE(tdrc.isEmpty());
    // TagLib folds the 2.3 date frames into TDRC on reading, so one check serves both versions.
    // The first 16 characters end at the minutes, leaving out the seconds, which differ between
    // versions.
    EXPECT_EQ(Utf8(tdrc.front()->toString()).substr(0, 16), "2004-03-15T10:20");
    auto* txxx = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "CATALOG");
    ASSERT_NE(txxx, nullptr);
    // TagLib puts the description first in this list, so one value makes two fields and the value
    // is at index 1.
    ASSERT_EQ(txxx->fieldList().size(), 2u);
    EXPECT_EQ(Utf8(txxx->fieldList()[1]), w.userValue);
    const auto& apic = tag->frameListMap()["APIC"];
    ASSERT_FALSE(apic.isEmpty());
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(apic.front());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Utf8(picture->mimeType()), "image/png");
    EXPECT_EQ(picture->picture().size(), gPicture.size());

    ASSERT_TRUE(file.hasID3v1Tag());
    auto* old = file.ID3v1Tag();
    // ID3v1 texts go out in the tag code page (ISO-8859-1 here, as TagLib
    // reads them), '?' for what it lacks, cut to 30 bytes.
    auto inLatin1 = [](const tags::OptText& t) {
        // The limit counts Latin-1 bytes, so it is applied before decoding back to UTF-8: "Café ü
        // title" takes 12 bytes of the 30, though 14 in UTF-8. An absent text counts as empty.
        return text::DecodeCodePage(
            text::EncodeCodePageBounded(t.value_or(""), CodePage::Iso8859_1, 30),
            CodePage::Iso8859_1);
    };
    EXPECT_EQ(Utf8(old->title()), inLatin1(v1.title));
    EXPECT_EQ(Utf8(old->artist()), inLatin1(v1.artist));
    EXPECT_EQ(old->track(), static_cast<unsigned>(v1.track));
    EXPECT_EQ(old->genreNumber(), static_cast<unsigned>(v1.genre));
}

TEST(WriteInterop, TagLibMutagenAndFfmpegReadWhatWeWrite)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    SORVANE_REQUIRE_TOOL(ffmpeg, "ffmpeg");
    {
        TempDir pictureDir;
        const std::string png = pictureDir.file("cover.png");
        auto made = testing_support::RunCommand({*ffmpeg, "-v", "error", "-f", "lavfi", "-i",
                                                 "testsrc=size=160x120", "-frames:v", "1", png});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        // Kept in memory for every later Record call and size check, so the file itself is not
        // needed after this block.
        gPicture = ReadFile(png);
        ASSERT_GT(gPicture.size(), 200u);
    }
    const Script scripts[] = {
        {"ASCII", "Plain"},
        {"Latin-1", "Caf\xC3\xA9 \xC3\xBC"},
        {"Cyrillic", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    };
    for (int version : {3, 4}) {
        for (const auto& s : scripts) {
            SCOPED_TRACE(std::string(s.name) + ", version " + std::to_string(version));
            TempDir dir;
            const std::string path = testing_support::ShortMp3(dir.path(), "song.mp3").string();
            // Read before the first write, while the file has no tags, so the whole content is the
            // audio that both rounds must preserve.
            const std::string audio = ReadFile(path);
            const bool ascii = std::string(s.name) == "ASCII";

            // A rewrite first (no tags yet), leaving room; then new texts in
            // place.
            for (const std::string round : {"", " 2"}) {
                SCOPED_TRACE(round.empty() ? "rewrite" : "in place");
                tags::Id3v2Tag v2 = Record(version, s.text, round);
                // Asks for a tag larger than the first round's frames need; the slightly longer
                // texts of the second round then fit.
                if (round.empty())
                    v2.size = 8192;
                tags::Id3v1Tag v1 = tags::Id3v1FromId3v2(v2);
                tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &v2, CodePage::Iso8859_1);
                // The exact outcome is asserted, since a second rewrite would give correct tags
                // too and leave the in-place path untested.
                ASSERT_EQ(r.outcome,
                          round.empty() ? UpdateOutcome::Rewritten : UpdateOutcome::WrittenInPlace)
                    << r.status.message;

                const std::string after = ReadFile(path);
                EXPECT_EQ(AudioOf(after), audio) << "the audio bytes differ";

                Wanted w;
                w.version = version;
                w.title = s.text + " title" + round;
                w.album = s.text + " album" + round;
                w.composer = s.text + " composer" + round;
                w.commentText = s.text + " comment" + round;
                w.userValue = s.text + " value" + round;
                // Two values stay two in every version: both readers split
                // a 2.3 frame at its terminators as they split a 2.4 one.
                w.artists = {s.text + " one" + round, s.text + " two"};
                // ASCII stays in encoding 0. Other texts use UTF-8 (3) in 2.4 and UTF-16 (1) in
                // 2.3, which has no UTF-8. This holds for "Café ü" too, although Latin-1 could
                // store it.
                w.encoding = ascii ? 0 : (version == 4 ? 3 : 1);
                ExpectMutagenReads(*python, dir, path, w);
                ExpectTagLibReads(path, w, v1);

                auto decode = testing_support::RunCommand(
                    {*ffmpeg, "-v", "error", "-i", path, "-f", "null", "-"});
                EXPECT_EQ(decode.exitCode, 0) << decode.errors;
                // ffmpeg can report decoding errors and still exit with 0, so its error output,
                // limited to errors by "-v error", must be empty as well.
                EXPECT_EQ(decode.errors, "");
            }
        }
    }
}

} // namespace
