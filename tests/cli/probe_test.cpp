// sorvane-cli probe, run as a program: the JSON document and the listing,
// code pages, failures and exit codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cli_json.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;
using Json = nlohmann::json;
using testing_support::CommandResult;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::Id3v1Block;
using testing_support::ParseJson;
using testing_support::RunCommand;
using testing_support::SilentMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds small MP3 files byte by byte, runs probe on them through Probe and compares what comes
// back. JSON runs are parsed by ParseJson and compared key by key, the others are searched as
// text. FullFile supplies one file with audio and both kinds of tag, shared by the JSON test and
// the listing test so that both outputs are held to the same content. Environment settings reach
// the child through ScopedEnv objects, which must be alive when Probe is called.
CommandResult Probe(std::vector<std::string> args)
{
    args.insert(args.begin(), {SORVANE_CLI, "probe"});
    return RunCommand(args);
}

// Sets an environment variable for the scope (the child inherits it).
class ScopedEnv {
public:
    // Remembers the old value before setting the new one. An empty value is set as such, not
    // removed, so the child sees a variable that exists and is empty.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    // Runs on each way out of the scope, also when an ASSERT returns early, so one case's setting
    // can't leak into the next test.
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    // Empty when the variable was unset, which differs from set to an empty string: the first is
    // put back by unsetenv, the second by setenv.
    std::optional<std::string> m_old;
};

// Version 2.4 with several values, a timestamp, the fixed fields, lists and
// a kept frame; audio; an ID3v1.1 tag.
std::string FullFile()
{
    // The first byte of a text frame names its encoding: 3 for UTF-8, 0 for Latin-1. The s suffix
    // keeps the zero bytes, where a plain C string would end. Some literals are split because a
    // hex escape takes in every hex digit after it: a zero byte written directly before 2004 or
    // Abm would be read as one longer escape.
    std::string frames = Frame24("TIT2", "\x03Заголовок"s) + Frame24("TPE1", "\x03One\0Two"s) +
                         Frame24("TDRC", "\x00"
                                         "2004-02-29T13:45:07"s) +
                         Frame24("TKEY", "\x00"
                                         "Abm"s) +
                         Frame24("TSRC", "\x00USRC17607839"s) +
                         Frame24("TLEN", "\x00"
                                         "3000"s) +
                         Frame24("COMM", "\x00"
                                         "eng"
                                         "desc\0text"s) +
                         Frame24("TXXX", "\x00"
                                         "key\0value"s) +
                         Frame24("WXXX", "\x00\0http://x.y/"s) +
                         Frame24("PRIV", "owner\0x"s, 0x4000);
    // An ID3v1 tag is looked for in the last 128 bytes of a file, so its block has to come after
    // the audio, and the ID3v2 tag goes in front.
    return testing_support::Id3v2Tag(4, frames) + SilentMp3(3) +
           Id3v1Block("V1 title", "V1 artist", "V1 album", "1999", "v1 comment", 17, 5);
}

TEST(ProbeCli, JsonDescribesEveryRecord)
{
    TempDir dir;
    const std::string path = dir.file("full.mp3");
    WriteFile(path, FullFile());
    CommandResult r = Probe({"--json", "--tag-code-page", "windows-1252", path});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r)["files"];
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const Json& f = doc[0];
    EXPECT_EQ(f["path"], path);
    // The flags add up: 2 for audio and 8 for an ID3v2 tag, as the files with just one of them
    // show further down, and 4 for the ID3v1 tag make 14.
    EXPECT_EQ(f["flags"], 14);
    EXPECT_EQ(f["result"], "read");
    EXPECT_FALSE(f.contains("reason"));

    // SilentMp3: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz.
    const Json& m = f["mpeg"];
    EXPECT_EQ(m["versionId"], 3);
    // These are the codes in the MPEG frame header, not the numbers in the names: layer 1 means
    // Layer III and version 3 means MPEG-1.
    EXPECT_EQ(m["layer"], 1);
    EXPECT_EQ(m["bitrate"], 128);
    EXPECT_EQ(m["sampleRate"], 44100);
    for (const char* key : {"protection", "privateBit", "channelMode", "modeExtension", "copyright",
                            "original", "emphasis"})
        EXPECT_TRUE(m[key].is_number()) << key;

    const Json& v1 = f["id3v1"];
    EXPECT_EQ(v1["title"], "V1 title");
    EXPECT_EQ(v1["artist"], "V1 artist");
    EXPECT_EQ(v1["album"], "V1 album");
    EXPECT_EQ(v1["year"], "1999");
    EXPECT_EQ(v1["comment"], "v1 comment");
    EXPECT_EQ(v1["genre"], 17);
    EXPECT_EQ(v1["track"], 5);

    const Json& v2 = f["id3v2"];
    EXPECT_EQ(v2["version"], 4);
    EXPECT_EQ(v2["revision"], 0);
    EXPECT_TRUE(v2["size"].is_number());
    EXPECT_EQ(v2["TIT2"], "Заголовок");
    // One value is given as a string, several as an array; the zero byte between One and Two parts
    // them.
    EXPECT_EQ(v2["TPE1"], Json::array({"One", "Two"}));
    EXPECT_TRUE(v2["TALB"].is_null());
    EXPECT_EQ(v2["TLEN"], 3000);
    // The file has no TBPM: a missing number reads 0, while the missing text TALB above is null.
    EXPECT_EQ(v2["TBPM"], 0);
    EXPECT_EQ(v2["TDRC"], (Json{{"year", 2004},
                                {"month", 2},
                                {"day", 29},
                                {"hour", 13},
                                {"minute", 45},
                                {"second", 7},
                                {"present", 1}}));
    // A missing date is still an object, and present tells it from a real one.
    EXPECT_EQ(v2["TDOR"]["present"], 0);
    EXPECT_EQ(v2["TKEY"], "Abm");
    EXPECT_EQ(v2["TSRC"], "USRC17607839");
    EXPECT_EQ(v2["comments"],
              Json::array({{{"language", "eng"}, {"description", "desc"}, {"text", "text"}}}));
    EXPECT_EQ(v2["userTexts"], Json::array({{{"description", "key"}, {"value", "value"}}}));
    EXPECT_EQ(v2["userLinks"], Json::array({{{"description", ""}, {"value", "http://x.y/"}}}));
    // Size 7 is the frame's body: the five letters of owner, the zero byte and x.
    EXPECT_EQ(v2["frames"], Json::array({{{"id", "PRIV"}, {"size", 7}, {"flags", 0x4000}}}));
    for (const char* key : {"TCOM", "TCON", "TENC", "TOPE", "TRCK", "WCOM", "WPUB", "TSST"})
        EXPECT_TRUE(v2.contains(key)) << key;
}

TEST(ProbeCli, NullRecordsAndVersion22Ids)
{
    TempDir dir;
    const std::string bare = dir.file("bare.mp3");
    const std::string v22 = dir.file("v22.mp3");
    // Long enough to hold a 128-byte ID3v1 tag, but with no tag marker or MPEG sync in it.
    WriteFile(bare, std::string(300, 'x'));
    WriteFile(v22, testing_support::Id3v2Tag(2, Frame22("TT2", "\x00T"s) + Frame22("PIC", "img"s)));
    CommandResult r = Probe({"--json", "--tag-code-page", "iso-8859-1", bare, v22});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r)["files"];
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["flags"], 0);
    EXPECT_EQ(doc[0]["result"], "read") << "a file with nothing in it is no failure";
    EXPECT_TRUE(doc[0]["mpeg"].is_null());
    EXPECT_TRUE(doc[0]["id3v1"].is_null());
    EXPECT_TRUE(doc[0]["id3v2"].is_null());
    EXPECT_EQ(doc[1]["flags"], 8);
    EXPECT_EQ(doc[1]["id3v2"]["version"], 2);
    // TT2 is reported under its four-letter name TIT2, whereas PIC, a frame that is merely kept,
    // stays under the id it has in the file.
    EXPECT_EQ(doc[1]["id3v2"]["TIT2"], "T");
    EXPECT_EQ(doc[1]["id3v2"]["frames"], Json::array({{{"id", "PIC"}, {"size", 3}, {"flags", 0}}}));
}

TEST(ProbeCli, TagCodePage)
{
    TempDir dir;
    const std::string path = dir.file("cp1251.mp3");
    // "Кино" in Windows-1251, in ID3v1 and in an 8-bit ID3v2.3 frame.
    WriteFile(path, testing_support::Id3v2Tag(3, Frame23("TPE1", "\x00\xCA\xE8\xED\xEE"s)) +
                        SilentMp3(2) + Id3v1Block("", "\xCA\xE8\xED\xEE", "", "", "", 1));
    struct Case {
        std::vector<std::string> option;
        const char* variable; // SORVANE_TAG_CODE_PAGE; empty counts as unset
        const char* locale;
        // The bytes CA E8 ED EE are Кино in windows-1251 and Êèíî in windows-1252, so the artist
        // alone shows which code page was used.
        const char* artist;
        const char* codePage;
        bool detected;
    };
    const Case cases[] = {
        {{"--tag-code-page", "windows-1251"}, "", "C", "Кино", "windows-1251", false},
        {{"--tag-code-page", "CP1251"}, "", "C", "Кино", "windows-1251", false},
        {{"--tag-code-page", "Windows-1252"}, "", "ru_RU.UTF-8", "Êèíî", "windows-1252", false},
        // Nothing given: Automatic, whatever the locale.
        {{}, "", "ru_RU.UTF-8", "Кино", "windows-1251", true},
        {{}, "", "C", "Кино", "windows-1251", true},
        {{"--tag-code-page", "auto"}, "", "C", "Кино", "windows-1251", true},
        // The variable sets the default; the option still wins.
        {{}, "windows-1252", "ru_RU.UTF-8", "Êèíî", "windows-1252", false},
        {{}, "AUTO", "C", "Кино", "windows-1251", true},
        {{"--tag-code-page", "windows-1251"}, "windows-1252", "C", "Кино", "windows-1251", false},
        {{"--tag-code-page", "auto"}, "windows-1252", "C", "Кино", "windows-1251", true},
    };
    for (const auto& c : cases) {
        // LC_ALL outranks the other locale variables, so the machine's own settings can't sway the
        // case. Both objects live for one turn of the loop.
        ScopedEnv all("LC_ALL", c.locale);
        ScopedEnv variable("SORVANE_TAG_CODE_PAGE", c.variable);
        std::vector<std::string> args = c.option;
        args.push_back("--json");
        args.push_back(path);
        CommandResult r = Probe(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        Json doc = ParseJson(r)["files"];
        const std::string where = std::string(c.locale) + ", variable '" + c.variable + "'";
        EXPECT_EQ(doc[0]["id3v1"]["artist"], c.artist) << where;
        EXPECT_EQ(doc[0]["id3v2"]["TPE1"], c.artist) << where;
        EXPECT_EQ(doc[0]["codePage"], c.codePage) << where;
        EXPECT_EQ(doc[0]["detected"], c.detected) << where;
    }

    // A name nobody knows is a usage error that says where it came from.
    ScopedEnv variable("SORVANE_TAG_CODE_PAGE", "koi8-r");
    CommandResult bad = Probe({path});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.errors.find("SORVANE_TAG_CODE_PAGE"), std::string::npos) << bad.errors;
    EXPECT_NE(bad.errors.find("koi8-r"), std::string::npos) << bad.errors;
}

TEST(ProbeCli, UnreadableFilesFailTheRunButNotTheOthers)
{
    TempDir dir;
    const std::string good = dir.file("good.mp3");
    WriteFile(good, SilentMp3(2));
    const std::string missing = dir.file("missing.mp3");
    // A missing file first and a folder last: the good file between them must still be read, and
    // the results must keep the order of the arguments.
    CommandResult r =
        Probe({"--json", "--tag-code-page", "windows-1252", missing, good, dir.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    const Json all = ParseJson(r);
    EXPECT_EQ(all["summary"], (Json{{"total", 3}, {"read", 1}, {"failed", 2}}));
    const Json& doc = all["files"];
    ASSERT_EQ(doc.size(), 3u);
    // A failed file also has flags 0, like a readable one with nothing in it; result is what tells
    // them apart.
    EXPECT_EQ(doc[0]["flags"], 0);
    EXPECT_EQ(doc[0]["result"], "failed");
    EXPECT_EQ(doc[0]["reason"], "No such file or directory");
    EXPECT_EQ(doc[1]["flags"], 2);
    EXPECT_EQ(doc[1]["result"], "read");
    EXPECT_EQ(doc[2]["result"], "failed");
    EXPECT_EQ(doc[2]["reason"], "Is a directory");
    EXPECT_NE(r.errors.find(missing), std::string::npos) << r.errors;

    CommandResult text = Probe({"--tag-code-page", "windows-1252", missing});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.output.find("error: No such file or directory"), std::string::npos)
        << text.output;
}

TEST(ProbeCli, UsageErrorsExitTwo)
{
    TempDir dir;
    const std::string good = dir.file("good.mp3");
    WriteFile(good, SilentMp3(2));
    const std::vector<std::string> cases[] = {
        {},                                  // no file
        {"--tag-code-page", "koi8-r", good}, // not a code page we have
        {"--no-such-option", good},
        {"--tag-code-page"},
    };
    for (const auto& args : cases) {
        CommandResult r = Probe(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args[0]) << r.errors;
        EXPECT_TRUE(r.output.empty()) << r.output;
    }
}

TEST(ProbeCli, ListingShowsWhatWasRead)
{
    TempDir dir;
    const std::string path = dir.file("full.mp3");
    WriteFile(path, FullFile());
    CommandResult r = Probe({"--tag-code-page", "windows-1252", path});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // Each piece is searched for on its own, so order and layout are left free. Several values are
    // joined here as One; Two, where the JSON has an array.
    for (const char* expected :
         {"flags: 14", "MPEG-1 Layer III, 128 kbit/s, 44100 Hz", "ID3v1.1:", "\"V1 artist\"",
          "17 (Rock)", "ID3v2.4.0", "TIT2: \"Заголовок\"", "TPE1: \"One; Two\"",
          "TDRC: 2004-02-29 13:45:07", "COMM [eng] \"desc\": \"text\"", "PRIV: 7 bytes kept"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
}

TEST(ProbeCli, NamesThatAreNotUtf8)
{
    TempDir dir;
    const std::string path = dir.file("caf\xE9.mp3");
    WriteFile(path, SilentMp3(2));
    CommandResult r = Probe({"--json", "--tag-code-page", "windows-1252", path});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r)["files"];
    // JSON text must be UTF-8, so the lone byte E9 becomes U+FFFD. The printed path no longer
    // names the file; flags 2 below shows that it was opened by its real bytes.
    EXPECT_EQ(doc[0]["path"], dir.file("caf\uFFFD.mp3"));
    EXPECT_EQ(doc[0]["flags"], 2);
}

} // namespace
