// Files tagged by TagLib, mutagen, eyeD3 and id3v2 in the shapes other
// programs read and write differently from each other (a comment of one
// character, several values in a version 2.3 text frame, TDRC in a 2.3 tag,
// timestamps with a time, compressed and unsynchronised pictures), then one
// field changed by a Change Tags job: TagLib and mutagen read every value
// that was not asked to change exactly as before, and the audio bytes stay.

#include <gtest/gtest.h>
#include <zlib.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>
#include <taglib/urllinkframe.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "tests/support/audio_part.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/taglib_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::TagLibFrame;
using testing_support::TempDir;

// Every value a reader gives, keyed by frame ("TPE1", "COMM:eng:desc",
// "TXXX:desc", "APIC:desc", "v1 artist"...), one entry per frame, several
// values of a frame joined with '\n'.
using Values = std::multimap<std::string, std::string>;

// The argument asks for UTF-8. TagLib's default is Latin-1, which would lose other characters and
// make TagLib's values differ from mutagen's.
std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

// `from` skips leading fields: a TXXX list of "MOOD", "calm", "warm" read from 1 gives
// "calm\nwarm". A list with nothing at or after `from` gives an empty string.
std::string Joined(const TagLib::StringList& list, unsigned from = 0)
{
    std::string out;
    for (unsigned i = from; i < list.size(); ++i)
        out += (i == from ? "" : "\n") + Utf8(list[i]);
    return out;
}

// Size and FNV-1a hash of a frame's binary part: enough to tell two apart.
std::string Digest(const TagLib::ByteVector& data)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned i = 0; i < data.size(); ++i) {
        // The cast matters where char is signed: a byte such as 0xFF would otherwise be widened to
        // all one bits and change the upper half of the hash. The multiplication below wraps
        // around, as the hash expects.
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return std::to_string(data.size()) + " bytes " + std::to_string(h);
}

// Collects every frame into one multimap, so that repeated frames with the same key stay separate
// entries. `version` is the tag's major version, 3 or 4 in these tests, and stays 0 when the file
// has no ID3v2 tag.
Values ReadWithTagLib(const std::string& path, int& version)
{
    Values v;
    version = 0;
    // The second argument tells TagLib not to read the audio properties, which are not needed
    // here.
    TagLib::MPEG::File file(path.c_str(), false);
    if (file.hasID3v2Tag()) {
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        version = static_cast<int>(tag->header()->majorVersion());
        for (TagLib::ID3v2::Frame* f : tag->frameList()) {
            const std::string id(f->frameID().data(), f->frameID().size());
            // The order of these casts matters. UserUrlLinkFrame derives from UrlLinkFrame, and
            // UserTextIdentificationFrame from TextIdentificationFrame, so the derived type must
            // be tried first. Otherwise a WXXX or TXXX frame would be filed under its bare id,
            // without its description.
            if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
                // A comment in English without a description gets the key "COMM:eng:", with the
                // last part empty. The test cases ask for exactly that form.
                v.emplace("COMM:" + std::string(c->language().data(), c->language().size()) +
                              ":" + Utf8(c->description()),
                          Utf8(c->text()));
            } else if (auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(f)) {
                v.emplace("WXXX:" + Utf8(u->description()), Utf8(u->url()));
            } else if (auto* l = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(f)) {
                v.emplace(id, Utf8(l->url()));
            } else if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
                v.emplace("APIC:" + Utf8(p->description()),
                          Utf8(p->mimeType()) + " type " + std::to_string(p->type()) + " " +
                              Digest(p->picture()));
            } else if (auto* x = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
                // Field 0 of a TXXX frame is its description, which is already in the key, so the
                // values start at 1.
                v.emplace("TXXX:" + Utf8(x->description()), Joined(x->fieldList(), 1));
            } else if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                v.emplace(id, Joined(t->fieldList()));
            } else if (auto* k = dynamic_cast<TagLib::ID3v2::UnknownFrame*>(f)) {
                // TagLib 1.13 leaves TDAT and TIME of a 2.3 tag unparsed:
                // their text, whatever encoding and terminator hold it.
                const TagLib::ByteVector d = k->data();
                // The first byte is the text encoding, and only 0 (Latin-1) and 1 (UTF-16 with a
                // byte order mark) are decoded. A frame with nothing after that byte, or with
                // another encoding, falls through to the digest.
                if (id[0] == 'T' && d.size() > 1 && (d[0] == 0 || d[0] == 1)) {
                    std::string t = Utf8(TagLib::String(d.mid(1), d[0] == 0
                                                                        ? TagLib::String::Latin1
                                                                        : TagLib::String::UTF16));
                    // Drops the terminators, so "0403" compares equal with and without a trailing
                    // NUL. If the text is nothing but NULs, find_last_not_of gives npos, npos + 1
                    // wraps to 0, and the whole string is erased.
                    t.erase(t.find_last_not_of('\0') + 1);
                    v.emplace(id, t);
                } else {
                    v.emplace(id, Digest(d));
                }
            } else {
                // Any other frame type is compared only by the text TagLib gives for it.
                v.emplace(id, Utf8(f->toString()));
            }
        }
    }
    // The ID3v1 values get keys of their own, so a stale or damaged ID3v1 tag is noticed even when
    // the ID3v2 frames are right.
    if (file.hasID3v1Tag()) {
        TagLib::ID3v1::Tag* t = file.ID3v1Tag();
        v.emplace("v1 title", Utf8(t->title()));
        v.emplace("v1 artist", Utf8(t->artist()));
        v.emplace("v1 album", Utf8(t->album()));
        v.emplace("v1 comment", Utf8(t->comment()));
        v.emplace("v1 year", std::to_string(t->year()));
        v.emplace("v1 track", std::to_string(t->track()));
        v.emplace("v1 genre", Utf8(t->genre()));
    }
    return v;
}

// mutagen's reading, frames as stored (no translation to version 2.4).
constexpr const char* kMutagenValues = R"(
import sys, json, re, zlib
from mutagen.id3 import ID3, ID3NoHeaderError, TextFrame, UrlFrame
try:
    t = ID3(sys.argv[1], translate=False)
except ID3NoHeaderError:
    print(json.dumps({"version": 0, "values": []}))
    sys.exit(0)
out = []
for f in t.values():
    i = f.FrameID
    if i == "COMM":
        out.append(["COMM:%s:%s" % (f.lang, f.desc), "\n".join(f.text)])
    elif i == "TXXX":
        out.append(["TXXX:" + f.desc, "\n".join(f.text)])
    elif i == "WXXX":
        out.append(["WXXX:" + f.desc, f.url])
    elif i == "APIC":
        out.append(["APIC:" + f.desc, "%s type %d %d bytes %d" % (f.mime, f.type, len(f.data),
                                                                  zlib.crc32(f.data))])
    elif isinstance(f, TextFrame):
        out.append([i, "\n".join(str(x) for x in f.text)])
    elif isinstance(f, UrlFrame):
        out.append([i, f.url])
    else:
        out.append([i, re.sub(r"encoding=<[^>]*>, ", "", repr(f))])
print(json.dumps({"version": t.version[1], "values": out}, ensure_ascii=False))
)";

// Runs the script above in a Python process and turns its JSON into the same kind of map.
// `version` stays -1 if the output can't be parsed, which sets that apart from 0, a file without a
// tag. The picture checksum is another one than Digest uses, so values are compared only within
// one reader.
Values ReadWithMutagen(const std::string& python, const TempDir& dir, const std::string& path,
                       int& version)
{
    Values v;
    version = -1;
    auto run = testing_support::RunPythonScript(python, dir.path(), kMutagenValues, {path});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // With exceptions turned off, bad JSON gives a discarded value. It is reported together with
    // what Python printed, instead of ending the test with an exception.
    auto j = nlohmann::json::parse(run.output, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "mutagen said: " << run.output << run.errors;
        return v;
    }
    version = j["version"];
    for (auto& pair : j["values"])
        v.emplace(pair[0].get<std::string>(), pair[1].get<std::string>());
    return v;
}

// Used only in failure messages. Line breaks inside a value are written as "\n", so that each
// entry keeps to one line.
std::string Show(const Values& v)
{
    std::string out;
    for (const auto& [key, value] : v) {
        std::string shown;
        for (char c : value)
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += "  " + key + " = \"" + shown + "\"\n";
    }
    return out;
}

// The values `before` with `key` holding `value` instead.
Values With(Values v, const std::string& key, const std::string& value)
{
    // All entries under the key give way to a single one: two TPE1 frames before become one
    // expected frame after. If there was none, the entry is added. `v` is a copy, so the caller's
    // map of old values stays as it was.
    auto [first, last] = v.equal_range(key);
    if (first == last) {
        v.emplace(key, value);
    } else {
        v.erase(first, last);
        v.emplace(key, value);
    }
    return v;
}

// The file's tags replaced by a mutagen tag holding `frames` (expressions
// over the module `m`), saved as `version` exactly as given: a 2.3 tag keeps
// TDRC, and several values stay separated by NUL (v23_sep=None).
CommandResult MutagenAsGiven(const std::string& python, const std::string& file, int version,
                             const std::string& frames)
{
    // m.delete takes away the ID3v1 and the ID3v2 tag, so nothing of the copied file's own tags is
    // left. `frames` is pasted in as Python source and has to be a comma-separated list of
    // expressions; the file and the version come in as arguments.
    const std::string script = "import sys\n"
                               "import mutagen.id3 as m\n"
                               "m.delete(sys.argv[1])\n"
                               "t = m.ID3()\n"
                               "for f in [" +
                               frames +
                               "]:\n"
                               "    t.add(f)\n"
                               "t.save(sys.argv[1], v2_version=int(sys.argv[2]), v23_sep=None)\n";
    return testing_support::RunPythonScript(python, fs::path(file).parent_path(), script,
                                            {file, std::to_string(version)});
}

std::string Zlib(const std::string& data)
{
    // compressBound gives the largest size the result can have. compress then writes the real
    // length back into `size`, and the buffer is cut to that; without the cut the frame would end
    // in stray zero bytes.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(size);
    return out;
}

// Every 0xFF followed by a byte of 0xE0 or more, or by 0x00, gets a 0x00
// after it, as ID3v2 unsynchronisation stores it.
std::string Unsynchronise(const std::string& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        // FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00. The second is needed because a
        // reader drops the zero after each FF and would otherwise lose a real one. An FF at the
        // very end gets a zero too, since the byte that will follow it is not known here.
        if (static_cast<unsigned char>(data[i]) == 0xFF &&
            (i + 1 == data.size() || static_cast<unsigned char>(data[i + 1]) >= 0xE0 ||
             data[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

// A picture whose bytes need unsynchronisation: JPEG markers, and runs of
// 0xFF before bytes of 0xE0 and more.
std::string Picture()
{
    std::string p = testing_support::PseudoRandomBytes(3000, "\xFF\xD8\xFF\xE0");
    // Puts FF E7 pairs at fixed distances, so that the need for unsynchronisation doesn't hang on
    // the pseudo-random bytes. The bound i + 1 < p.size() keeps the second byte of a pair inside
    // the string.
    for (std::size_t i = 100; i + 1 < p.size(); i += 97) {
        p[i] = '\xFF';
        p[i + 1] = '\xE7';
    }
    return p;
}

std::string ApicBody(const std::string& picture)
{
    // The length is given because the text holds NULs, and a plain C string would end at the first
    // byte. It adds up as encoding 1, "image/jpeg" 10, NUL 1, picture type 1, "cover" 5, NUL 1,
    // which makes 19. The literal is split after \x03 because the "c" of "cover" is a hex digit
    // and would be read as part of the escape.
    return std::string("\0image/jpeg\0\x03" "cover\0", 19) + picture;
}

// The leading zero byte says Latin-1. No terminator is written after the text. Any version but 3
// gets a version 2.4 frame header.
std::string Latin1Frame(int version, const char* id, const std::string& text)
{
    const std::string body = std::string(1, '\0') + text;
    return version == 3 ? testing_support::Frame23(id, body) : testing_support::Frame24(id, body);
}

// The file's tags replaced by `tag` (whole ID3v2 bytes) in front of its audio.
CommandResult PutTag(const std::string& file, const std::string& tag)
{
    // AudioOf takes the audio out of the old file first, so the new tag replaces the old ones and
    // doesn't pile up in front of them. The result is always exit code 0, which only serves to fit
    // Case::tag.
    const std::string audio = testing_support::AudioOf(testing_support::ReadFile(file));
    testing_support::WriteFile(file, tag + audio);
    return {0, "", ""};
}

// One row of a test: how to tag a fresh copy, whether the job changes the version, and what must
// be there beforehand.
struct Case {
    const char* name;
    // Called with the path of an untagged or freshly copied track, which it tags in place. An exit
    // code other than 0 ends the check.
    std::function<CommandResult(const std::string& file)> tag;
    std::optional<int> setVersion; // also change the version
    // Keys that must be in the tag before (the shape the case is about, as
    // the tools read it), so that a tool that wrote something else is seen.
    std::vector<std::string> expect;
};

// The tests differ only in how they tag the file; Check does the rest for each case. One short MP3
// is made for the whole suite, and each case works on its own copy, so no case sees another's
// tags.
class ChangeTagsKeepsValues : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. s_dir already exists then,
    // because static members are initialised before the tests run.
    static void SetUpTestSuite() { s_mp3 = testing_support::ShortMp3(s_dir->path()); }

    static inline std::unique_ptr<TempDir> s_dir = std::make_unique<TempDir>();
    static inline fs::path s_mp3;

    // Sets the artist (and the version, when the case asks) with Change Tags;
    // TagLib and mutagen must read the artist changed and everything else as
    // it was before.
    void Check(const std::vector<Case>& cases)
    {
        SORVANE_REQUIRE_MUTAGEN(python);
        for (const Case& c : cases) {
            // Adds the case's name to each failure reported inside the loop, which otherwise would
            // look the same for all cases.
            SCOPED_TRACE(c.name);
            TempDir dir;
            const std::string path = dir.file("track.mp3");
            testing_support::CopyFile(s_mp3, path);
            auto tagged = c.tag(path);
            // An ASSERT leaves Check at once, so the cases after a failed tagging are not run. The
            // EXPECTs further down let the loop go on.
            ASSERT_EQ(tagged.exitCode, 0) << tagged.output << tagged.errors;
            const std::string before = testing_support::ReadFile(path);
            // The reading script gets a folder apart from the one the Change Tags job works on.
            TempDir scripts;
            int taglibVersion = 0, mutagenVersion = 0;
            const Values taglibBefore = ReadWithTagLib(path, taglibVersion);
            const Values mutagenBefore = ReadWithMutagen(*python, scripts, path, mutagenVersion);
            // Both readers must see each key before the job runs. Otherwise a tool that quietly
            // wrote another shape would let the case pass without testing what its name says.
            for (const auto& key : c.expect) {
                EXPECT_TRUE(taglibBefore.count(key)) << "TagLib does not see " << key << " in\n"
                                                     << Show(taglibBefore);
                EXPECT_TRUE(mutagenBefore.count(key)) << "mutagen does not see " << key << " in\n"
                                                      << Show(mutagenBefore);
            }

            pages::ChangeTagsOptions options;
            options.tagCodePage = text::CodePage::Windows1252;
            // Artist is the only field asked to change, so every other difference found afterwards
            // is a failure.
            options.Field(pages::ChangeField::Artist).change = true;
            options.Field(pages::ChangeField::Artist).text = "New Artist";
            options.setVersion = c.setVersion;
            // The hook adds to this vector through a reference while the job runs, so it has to be
            // declared before the call and outlive it.
            std::vector<pages::TrackChange> changes;
            pages::ChangeTagsHooks hooks;
            hooks.onFile = [&changes](const pages::TrackChange& t) { changes.push_back(t); };
            (void)pages::ChangeFolderTags(dir.path().string(), options, hooks);
            // The folder holds one track, so exactly one report is due. This has to be an ASSERT
            // because changes[0] is read right after it.
            ASSERT_EQ(changes.size(), 1u);
            // Written and Rewritten both count as success; which of the two the job reports is
            // left open.
            EXPECT_TRUE(changes[0].result == pages::ChangeResult::Written ||
                        changes[0].result == pages::ChangeResult::Rewritten)
                << changes[0].reason;
            // A loss that the job itself reports fails the case, even if both readers should find
            // all values in place.
            for (const auto& loss : changes[0].losses)
                ADD_FAILURE() << "reported lost: " << loss.Text();

            const std::string after = testing_support::ReadFile(path);
            // Only the audio parts are compared, since the tag in front of them may grow or
            // shrink.
            EXPECT_EQ(testing_support::AudioOf(after), testing_support::AudioOf(before))
                << "the audio bytes changed";

            int taglibAfterVersion = 0, mutagenAfterVersion = 0;
            // What is wanted is built from what was read before, with just the artist replaced. A
            // frame that is lost, doubled or changed in any other way therefore shows up as a
            // difference between the maps.
            Values taglibWant = With(taglibBefore, "TPE1", "New Artist");
            if (taglibWant.count("v1 artist"))
                taglibWant = With(taglibWant, "v1 artist", "New Artist");
            // The mutagen script gives no "v1" keys, so there is only TPE1 to replace here.
            const Values mutagenWant = With(mutagenBefore, "TPE1", "New Artist");
            const Values taglibAfter = ReadWithTagLib(path, taglibAfterVersion);
            const Values mutagenAfter =
                ReadWithMutagen(*python, scripts, path, mutagenAfterVersion);
            // Without a requested version the tag has to keep the one TagLib saw before the job: a
            // 2.3 tag may not turn into 2.4 just because the artist changed. Both readers have to
            // agree on it.
            const int wantVersion = c.setVersion ? *c.setVersion : taglibVersion;
            EXPECT_EQ(taglibAfterVersion, wantVersion);
            EXPECT_EQ(mutagenAfterVersion, wantVersion);
            EXPECT_EQ(taglibAfter, taglibWant) << "TagLib before:\n"
                                               << Show(taglibBefore) << "TagLib after:\n"
                                               << Show(taglibAfter);
            EXPECT_EQ(mutagenAfter, mutagenWant) << "mutagen before:\n"
                                                 << Show(mutagenBefore) << "mutagen after:\n"
                                                 << Show(mutagenAfter);
        }
    }
};

TEST_F(ChangeTagsKeepsValues, TagLibTags)
{
    const std::string picture = Picture();
    // Returns a function that does the tagging later, when Check reaches the case. Everything it
    // needs is captured by value, so it doesn't depend on locals of the outer call.
    auto taglib = [picture](int version, bool v1) {
        return [picture, version, v1](const std::string& file) {
            std::string error = testing_support::TagLibWrite(
                file, version,
                {TagLibFrame::Text("TPE1", {"Old Artist"}),
                 TagLibFrame::Text("TIT2", {"Song"}),
                 TagLibFrame::Text("TCOM", {"Carl", "Dora"}),
                 TagLibFrame::Comment("", "x"),
                 TagLibFrame::Comment("Other", "y", "deu"),
                 TagLibFrame::UserText("MOOD", {"calm", "warm"}),
                 TagLibFrame::Picture("image/jpeg", picture, "cover")},
                v1);
            // TagLibWrite reports trouble as text, and an empty text means success. Here that
            // becomes an exit code, with the text as the error output that Check prints.
            return CommandResult{error.empty() ? 0 : 1, "", error};
        };
    };
    // In the first case the file also has an ID3v1 tag, so the "v1 artist" branch of Check comes
    // into play. The last one changes the version too, and the values must come through the
    // conversion.
    Check({
        {"2.4 with ID3v1", taglib(4, true), std::nullopt, {"COMM:eng:", "TCOM", "APIC:cover"}},
        {"2.3", taglib(3, false), std::nullopt, {"COMM:eng:", "TCOM", "APIC:cover"}},
        {"2.3 to 2.4", taglib(3, false), 4, {"COMM:eng:"}},
    });
}

TEST_F(ChangeTagsKeepsValues, TagLibTimestamps)
{
    // Nothing but the version and the timestamp varies between these cases. A job that shortened
    // the stamp, say from "2002-01-01T00:00:01" to the date alone, would change the value read
    // back and fail.
    auto stamped = [](int version, std::string stamp) {
        return [version, stamp](const std::string& file) {
            std::string error = testing_support::TagLibWrite(
                file, version,
                {TagLibFrame::Text("TPE1", {"Old Artist"}), TagLibFrame::Text("TDRC", {stamp})});
            return CommandResult{error.empty() ? 0 : 1, "", error};
        };
    };
    Check({
        {"2.4, a second after midnight", stamped(4, "2002-01-01T00:00:01"), std::nullopt,
         {"TDRC"}},
        {"2.4, to the minute", stamped(4, "1999-12-31T23:59"), std::nullopt, {"TDRC"}},
        // TagLib stores it as TYER, TDAT and TIME.
        {"2.3, a date and a time", stamped(3, "2002-03-04T05:06"), std::nullopt, {"TIME"}},
    });
}

TEST_F(ChangeTagsKeepsValues, MutagenTags)
{
    // Check asks for mutagen as well, but here Python already takes part in writing the tags, so
    // its path is needed before Check is called.
    SORVANE_REQUIRE_MUTAGEN(python);
    const std::string py = *python;
    auto mutagen = [py](int version, std::string frames) {
        return [py, version, frames](const std::string& file) {
            return MutagenAsGiven(py, file, version, frames);
        };
    };
    // Encoding 1 (UTF-16 with a byte order mark) exists in both tag versions, so these two frames
    // can go into each case. Encoding 3, UTF-8, came with version 2.4 and is used only there. The
    // comma at the end lets further frames be appended.
    const std::string common = "m.TPE1(encoding=1, text=['Old Artist']),"
                               "m.COMM(encoding=1, lang='eng', desc='', text=['x']),";
    Check({
        {"2.3 holding TDRC to the second and no TYER",
         mutagen(3, common + "m.TDRC(encoding=1, text=['2002-01-01T00:00:01'])"),
         std::nullopt,
         {"TDRC"}},
        {"2.3 holding several values",
         mutagen(3, common + "m.TCOM(encoding=1, text=['Carl', 'Dora']),"
                             "m.TXXX(encoding=1, desc='MOOD', text=['calm', 'warm'])"),
         std::nullopt,
         {"TCOM", "TXXX:MOOD"}},
        {"2.4 full timestamps",
         mutagen(4, common + "m.TDRC(encoding=3, text=['2002-01-01T00:00:01']),"
                             "m.TDOR(encoding=3, text=['1970-01-01T00:00:00']),"
                             "m.TCOM(encoding=3, text=['Carl', 'Dora'])"),
         std::nullopt,
         {"TDRC", "TDOR"}},
    });
}

TEST_F(ChangeTagsKeepsValues, EyeD3AndId3v2Tags)
{
    SORVANE_REQUIRE_TOOL(eyed3, "eyeD3");
    SORVANE_REQUIRE_TOOL(id3v2, "id3v2");
    const std::string e = *eyed3;
    const std::string i = *id3v2;
    auto eyed3Tag = [e](const char* version, const char* encoding) {
        return [e, version, encoding](const std::string& file) {
            // --no-config keeps a user's own eyeD3 settings from changing the tag that is written.
            return testing_support::RunCommand(
                {e, "--no-config", "-Q", version, "--encoding", encoding, "-a", "Old Artist",
                 "-t", "Song", "--comment", "x", "--recording-date", "2002-01-01T00:00:01",
                 "--text-frame", "TCOM:Carl", file});
        };
    };
    // The eyeD3 2.3 case asks for no particular key, but its values before and after the job are
    // still compared in full.
    Check({
        {"eyeD3 2.4", eyed3Tag("--to-v2.4", "utf8"), std::nullopt, {"TDRC"}},
        {"eyeD3 2.3", eyed3Tag("--to-v2.3", "utf16"), std::nullopt, {}},
        {"id3v2, a comment of one character",
         [i](const std::string& file) {
             // The comment argument reads description, text, language. "Comment:x:eng" therefore
             // gives the key "COMM:eng:Comment" with the value "x".
             return testing_support::RunCommand(
                 {i, "-a", "Old Artist", "-t", "Song", "-y", "2001", "-c", "Comment:x:eng", file});
         },
         std::nullopt,
         {"COMM:eng:Comment"}},
    });
}

TEST_F(ChangeTagsKeepsValues, CompressedAndUnsynchronisedPictures)
{
    using testing_support::Be32;
    using testing_support::Frame23;
    using testing_support::Frame24;
    using testing_support::SyncSafe32;
    // The plain body is kept beside the compressed one because the frames below have to state its
    // size before compression or unsynchronisation.
    const std::string apic = ApicBody(Picture());
    const std::string compressed = Zlib(apic);
    // `flags` goes into the header of the whole tag, not of a frame. It is 0 except in the case
    // where the complete tag is unsynchronised.
    auto tag = [](int version, std::string frames, std::uint8_t flags = 0) {
        return [version, frames, flags](const std::string& file) {
            return PutTag(file, testing_support::Id3v2Tag(version, frames, flags));
        };
    };
    // The text frames are built once for each version, because a 2.3 frame header holds a plain
    // size and a 2.4 header a sync-safe one.
    const std::string text3 = Latin1Frame(3, "TPE1", "Old Artist") + Latin1Frame(3, "TIT2", "Song");
    const std::string text4 = Latin1Frame(4, "TPE1", "Old Artist") + Latin1Frame(4, "TIT2", "Song");
    // 2.3: the compression flag, then the decompressed size before the data.
    const std::string compressed23 =
        text3 + Frame23("APIC", Be32(static_cast<std::uint32_t>(apic.size())) + compressed, 0x0080);
    // 2.4: compression with its data length indicator.
    const std::string compressed24 =
        text4 +
        Frame24("APIC", SyncSafe32(static_cast<std::uint32_t>(apic.size())) + compressed, 0x0009);
    // 2.4: one frame unsynchronised, with its data length indicator.
    const std::string unsync24 =
        text4 + Frame24("APIC", SyncSafe32(static_cast<std::uint32_t>(apic.size())) +
                                    Unsynchronise(apic),
                        0x0003);
    // The picture is compared by its decoded bytes, so the job may store it in another form as
    // long as the readers get the same picture. In the 2.4 frame flags, 0x0009 is compression (8)
    // plus data length indicator (1), and 0x0003 is unsynchronisation (2) plus the same indicator.
    // For the whole-tag case the frames are built first and unsynchronised together, so their
    // sizes are those before the extra zeros.
    Check({
        {"2.3, compressed", tag(3, compressed23), std::nullopt, {"APIC:cover"}},
        {"2.4, compressed", tag(4, compressed24), std::nullopt, {"APIC:cover"}},
        {"2.4, an unsynchronised frame", tag(4, unsync24), std::nullopt, {"APIC:cover"}},
        {"2.3, the whole tag unsynchronised", tag(3, Unsynchronise(text3 + Frame23("APIC", apic)), 0x80),
         std::nullopt,
         {"APIC:cover"}},
        {"2.3 compressed, to 2.4", tag(3, compressed23), 4, {"APIC:cover"}},
        {"2.4 unsynchronised, to 2.3", tag(4, unsync24), 3, {"APIC:cover"}},
    });
}

} // namespace
