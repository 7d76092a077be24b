// The tag code page under Automatic, through ProbeTrack and UpdateTrackTags:
// files whose 8-bit texts are in one page or another, alone or beside
// Unicode frames.
#include "tags/code_page_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/probe.h"
#include "tags/tag_update.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
using testing_support::Frame23;
using text::CodePage;
using text::TagCodePage;

namespace {

struct Probe {
    int flags = -1;
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
    text::CodePageDecision used;
};

Probe ProbeFile(const std::string& path, const TagCodePage& choice,
                tags::FrameBodies bodies = tags::FrameBodies::All)
{
    Probe p;
    p.flags = tags::ProbeTrack(path, p.header, p.id3v1, p.id3v2, choice, bodies, &p.used);
    return p;
}

std::string In(CodePage page, const char* utf8) { return text::EncodeCodePage(utf8, page); }

// An 8-bit text frame body: encoding byte 0, then the bytes.
std::string Latin(const std::string& bytes) { return "\x00"s + bytes; }

// UTF-16 with a little-endian BOM.
std::string Utf16(const char* utf8)
{
    return "\x01"s + text::EncodeUtf16(utf8, text::ByteOrder::LittleEndian, text::Bom::Yes);
}

// A version 2.3 tag whose every kind of 8-bit text is in `page`: text
// frames, a comment with its description, a user text with its
// description, a link's description.
std::string EightBitTag(CodePage page, const char* artist, const char* title, const char* album)
{
    const std::string a = In(page, artist);
    const std::string t = In(page, title);
    const std::string l = In(page, album);
    std::string frames = Frame23("TPE1", Latin(a)) + Frame23("TIT2", Latin(t)) +
                         Frame23("TALB", Latin(l)) + Frame23("TCOM", Latin(a)) +
                         Frame23("COMM", "\x00XXX"s + l + "\x00"s + t) +
                         Frame23("TXXX", "\x00"s + t + "\x00"s + a) +
                         Frame23("WXXX", "\x00"s + a + "\x00http://example.org/"s);
    return testing_support::Id3v2Tag(3, frames);
}

struct FileCase {
    const char* name;
    CodePage page;
    const char* artist;
    const char* title;
    const char* album;
};

// Under Automatic, a file reads exactly as under its own page named, every
// record field alike, and the probe says which page it found.
TEST(AutomaticCodePage, EveryEightBitTextOfAFileReadsInItsPage)
{
    const FileCase cases[] = {
        {"russian", CodePage::Windows1251, "Кино", "Группа крови", "Группа крови"},
        {"ukrainian", CodePage::Windows1251, "Океан Ельзи", "Обійми", "Земля"},
        {"german", CodePage::Windows1252, "Die Ärzte", "Schrei nach Liebe", "Die Bestie in Menschengestalt"},
        {"polish", CodePage::Windows1250, "Czesław Niemen", "Dziwny jest ten świat", "Sukces"},
        {"greek", CodePage::Windows1253, "Μίκης Θεοδωράκης", "Ζορμπάς", "Ζορμπάς"},
    };
    testing_support::TempDir dir;
    for (const TagCodePage locale :
         {TagCodePage::Automatic(CodePage::Windows1252), TagCodePage::Automatic(CodePage::Windows1251)}) {
        for (const FileCase& c : cases) {
            const std::string path = dir.file(std::string(c.name) + ".mp3");
            testing_support::Id3v1Fields v1;
            v1.artist = In(c.page, c.artist);
            v1.title = In(c.page, c.title);
            testing_support::WriteFile(
                path, testing_support::TaggedMp3(EightBitTag(c.page, c.artist, c.title, c.album),
                                                 testing_support::Id3v1Block(v1)));
            const Probe automatic = ProbeFile(path, locale);
            const Probe named = ProbeFile(path, c.page);
            EXPECT_EQ(automatic.flags, named.flags) << c.name;
            EXPECT_EQ(automatic.id3v1, named.id3v1) << c.name;
            EXPECT_EQ(automatic.id3v2, named.id3v2) << c.name;
            EXPECT_EQ(automatic.id3v2.TPE1, c.artist) << c.name;
            EXPECT_EQ(automatic.id3v1.title, c.title) << c.name;
            EXPECT_TRUE(automatic.used.detected) << c.name;
            // Pages that read these texts alike are one answer.
            EXPECT_EQ(text::DecodeCodePage(In(c.page, c.album), automatic.used.page), c.album)
                << c.name;
            EXPECT_EQ(named.used, (text::CodePageDecision{c.page, false})) << c.name;
            // Names built from tags read the text frames only: the same page.
            const Probe textOnly = ProbeFile(path, locale, tags::FrameBodies::TextOnly);
            EXPECT_EQ(textOnly.id3v2.TPE1, c.artist) << c.name;
            EXPECT_EQ(textOnly.used, automatic.used) << c.name;
        }
    }
}

// The collections these tags come from: an ID3v1 tag in windows-1251 beside
// an ID3v2 tag a later tagger wrote in UTF-16.
TEST(AutomaticCodePage, Id3v1InWindows1251BesideUnicodeId3v2)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("mixed.mp3");
    const std::string id3v2 = testing_support::Id3v2Tag(
        3, Frame23("TPE1", Utf16("Ёлка")) + Frame23("TIT2", Utf16("Прованс")));
    testing_support::Id3v1Fields v1;
    v1.artist = In(CodePage::Windows1251, "Ёлка");
    v1.title = In(CodePage::Windows1251, "Прованс");
    testing_support::WriteFile(path,
                               testing_support::TaggedMp3(id3v2, testing_support::Id3v1Block(v1)));
    const Probe p = ProbeFile(path, TagCodePage::Automatic(CodePage::Windows1252));
    EXPECT_EQ(p.id3v1.artist, "Ёлка");
    EXPECT_EQ(p.id3v1.title, "Прованс");
    EXPECT_EQ(p.id3v2.TPE1, "Ёлка");
    EXPECT_EQ(p.used, (text::CodePageDecision{CodePage::Windows1251, true}));

    // A single letter says nothing on its own; the file's Unicode title,
    // of which the ID3v1 title is a copy, does.
    const std::string single = dir.file("single.mp3");
    testing_support::Id3v1Fields one;
    one.title = In(CodePage::Windows1251, "Я");
    testing_support::WriteFile(
        single, testing_support::TaggedMp3(
                    testing_support::Id3v2Tag(3, Frame23("TIT2", Utf16("Я"))),
                    testing_support::Id3v1Block(one)));
    const Probe q = ProbeFile(single, TagCodePage::Automatic(CodePage::Windows1252));
    EXPECT_EQ(q.id3v1.title, "Я");
    EXPECT_EQ(q.used, (text::CodePageDecision{CodePage::Windows1251, true}));
}

TEST(AutomaticCodePage, PureAsciiNeedsNoDecision)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("ascii.mp3");
    testing_support::Id3v1Fields v1;
    v1.artist = "Queen";
    testing_support::WriteFile(
        path, testing_support::TaggedMp3(
                  testing_support::Id3v2Tag(3, Frame23("TPE1", Latin("Queen")) +
                                                   Frame23("TIT2", Utf16("Bohemian Rhapsody"))),
                  testing_support::Id3v1Block(v1)));
    const Probe p = ProbeFile(path, TagCodePage::Automatic(CodePage::Windows1251));
    EXPECT_EQ(p.used, (text::CodePageDecision{CodePage::Windows1251, false}));
    const Probe named = ProbeFile(path, CodePage::Windows1251);
    EXPECT_EQ(p.id3v1, named.id3v1);
    EXPECT_EQ(p.id3v2, named.id3v2);
}

// What Automatic writes into an ID3v1 tag, it reads back: one page for the
// whole tag, the locale's when it holds the texts.
TEST(AutomaticCodePage, Id3v1WrittenUnderAutomaticReadsBack)
{
    struct Case {
        const char* artist;
        const char* title;
        CodePage locale;
        CodePage written;
    };
    const Case cases[] = {
        {"Кино", "Звезда по имени Солнце", CodePage::Windows1252, CodePage::Windows1251},
        {"Björk", "Jóga", CodePage::Windows1251, CodePage::Windows1252},
        {"Μίκης Θεοδωράκης", "Ζορμπάς", CodePage::Windows1252, CodePage::Windows1253},
        {"Queen", "Innuendo", CodePage::Windows1251, CodePage::Windows1251},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("w.mp3");
        testing_support::WriteFile(path, testing_support::TaggedMp3(""));
        tags::Id3v1Tag tag = tags::NewId3v1Tag();
        tag.artist = c.artist;
        tag.title = c.title;
        const TagCodePage choice = TagCodePage::Automatic(c.locale);
        EXPECT_EQ(tags::Id3v1CodePage(tag, choice), c.written) << c.artist;
        tags::UpdateResult r = tags::UpdateTrackTags(path, &tag, nullptr, choice);
        ASSERT_TRUE(r.ok()) << r.status.message;
        const std::string bytes = testing_support::ReadFile(path);
        ASSERT_GE(bytes.size(), 128u);
        EXPECT_EQ(bytes.substr(bytes.size() - 128 + 33, text::EncodeCodePage(c.artist, c.written).size()),
                  text::EncodeCodePage(c.artist, c.written))
            << c.artist;
        const Probe p = ProbeFile(path, choice);
        EXPECT_EQ(p.id3v1.artist, c.artist);
        EXPECT_EQ(p.id3v1.title, c.title);
    }
}

} // namespace
