// Files tagged by mutagen (through the system Python) read by ProbeTrack:
// versions 2.3 and 2.4, texts in Latin-1, UTF-16 with BOM, UTF-16BE and
// UTF-8, several values in one version 2.4 frame, comments, user texts and
// links, full dates. Each file is also read by TagLib, and the main fields
// must agree.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/mp3_tools.h"
#include "tests/support/tag_oracle.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::ExpectedComment;
using testing_support::ExpectedDate;
using testing_support::ExpectedId3v2;
using testing_support::ExpectedUserText;
using text::CodePage;

// One row of the table drives the whole write, probe and compare cycle of the first test. The
// frames are mutagen's input and `expected` is what must come back, so a change to a frame string
// has to be followed in each row that uses it.
struct MutagenCase {
    // Shown in the trace of a failure and also used as the file name ("latin1_24" gives
    // latin1_24.mp3), so it may hold only characters that a file name can hold.
    const char* name;
    // The version mutagen is told to save. `expected.version` is the version read back, and the
    // two are equal in each row.
    int version;
    // Python expressions over m = mutagen.id3, one frame per line.
    const char* frames;
    CodePage page; // the tag code page for the probe
    ExpectedId3v2 expected;
};

// The same frames go into a version 2.4 and a version 2.3 file; mutagen
// turns them into what 2.3 can hold (UTF-16 for UTF-8 and UTF-16BE, '/'
// between values, TYER/TDAT/TIME for TDRC).
constexpr const char* kLatin1 = R"(
m.TPE1(encoding=0, text=['Björk Guðmundsdóttir'])
m.TALB(encoding=0, text=['Homogénic'])
m.TIT2(encoding=0, text=['Jóga'])
m.TRCK(encoding=0, text=['3/10'])
m.TCON(encoding=0, text=['Electronic'])
m.TDRC(encoding=0, text=['1997-09-22'])
)";

// The note 🎵 is U+1F3B5 and takes two UTF-16 units, D83C DFB5. A reader that converted unit by
// unit would break it, while the right UTF-8 is the four bytes F0 9F 8E B5. In the WXXX frame the
// encoding covers the description only; the URL is Latin-1 in any case.
constexpr const char* kUtf16 = R"(
m.TPE1(encoding=1, text=['Ζωή Σταύρου'])
m.TALB(encoding=1, text=['Ålbum ✓'])
m.TIT2(encoding=1, text=['Music 🎵 outside the BMP'])
m.TCOM(encoding=1, text=['Ёжик'])
m.COMM(encoding=1, lang='deu', desc='Kommentar', text=['Grüße'])
m.TXXX(encoding=1, desc='Ключ', text=['Значение'])
m.WXXX(encoding=1, desc='Heimseite', url='http://example.de/')
)";

// Encoding 2 has no BOM, so the byte order must follow from the encoding byte alone: Ω is stored
// as 03 A9, and the wrong order would give U+A903. The empty comment description is just its
// two-byte terminator, which must be passed over as a pair for the text to start at the right
// byte.
constexpr const char* kUtf16BigEndian = R"(
m.TPE1(encoding=2, text=['Ωmega'])
m.TIT2(encoding=2, text=['Tïtle'])
m.COMM(encoding=2, lang='eng', desc='', text=['Straße'])
)";

// Characters of one, two and three bytes are mixed here: 'P' takes one, 'А' two and '日' three.
constexpr const char* kUtf8 = R"(
m.TPE1(encoding=3, text=['Анна Иванова'])
m.TALB(encoding=3, text=['日本語のアルバム'])
m.TIT2(encoding=3, text=['Çà et là'])
m.COMM(encoding=3, lang='eng', desc='', text=['Plain ünïcode'])
m.TXXX(encoding=3, desc='Stimmung', text=['ruhig'])
)";

// Several values in one frame, in each encoding.
constexpr const char* kSeveralValues = R"(
m.TPE1(encoding=3, text=['Ана', 'Björk'])
m.TCOM(encoding=1, text=['Één', 'Twee', 'Drie'])
m.TPE2(encoding=2, text=['Eins', 'Zwei'])
m.TALB(encoding=0, text=['One', 'Two'])
m.TCON(encoding=0, text=['Rock', 'Jazz'])
)";

// mutagen keys comments by description and language, and user texts and links by description. The
// two frames of each kind differ in that key, so both stay in the tag; with equal keys the second
// would replace the first.
constexpr const char* kListsAndDate = R"(
m.COMM(encoding=0, lang='eng', desc='', text=['Main comment'])
m.COMM(encoding=3, lang='fra', desc='Note', text=['Très bien'])
m.TXXX(encoding=0, desc='CATALOG', text=['ABC-123'])
m.TXXX(encoding=3, desc='', text=['no description'])
m.WXXX(encoding=0, desc='', url='http://example.org/a')
m.WXXX(encoding=3, desc='Ünïcode', url='http://example.org/b?x=1')
m.TDRC(encoding=0, text=['2004-03-15T10:20:30'])
m.TRCK(encoding=0, text=['7/12'])
)";

// Latin-1 bytes that are Cyrillic in Windows-1251: an 8-bit text is read
// in the tag code page.
constexpr const char* kCodePage = R"(
m.TPE1(encoding=0, text=['Àëèñà'])
m.TIT2(encoding=0, text=['Ïåñíÿ'])
)";

// Each frame string has a 2.4 row and a 2.3 row. Expected texts with several values need the `s`
// suffix: without it "Ана\0Björk" would end at the zero and compare as "Ана" alone. A value
// starting with an octal digit must not directly follow `\0`, since the digit would become part of
// the escape. In the code page rows the byte C0, written as À, is expected as the Cyrillic А, and
// EB, written as ë, as л.
const MutagenCase kCases[] = {
    {"latin1_24",
     4,
     kLatin1,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TPE1", "Björk Guðmundsdóttir"},
                {"TALB", "Homogénic"},
                {"TIT2", "Jóga"},
                {"TRCK", "3/10"},
                {"TCON", "Electronic"}},
      .recorded = ExpectedDate{1997, 9, 22}}},
    {"latin1_23",
     3,
     kLatin1,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TPE1", "Björk Guðmundsdóttir"},
                {"TALB", "Homogénic"},
                {"TIT2", "Jóga"},
                {"TRCK", "3/10"},
                {"TCON", "Electronic"}},
      .recorded = ExpectedDate{1997, 9, 22}}},
    {"utf16_24",
     4,
     kUtf16,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TPE1", "Ζωή Σταύρου"},
                {"TALB", "Ålbum ✓"},
                {"TIT2", "Music 🎵 outside the BMP"},
                {"TCOM", "Ёжик"}},
      .comments = {{"deu", "Kommentar", "Grüße"}},
      .userTexts = {{"Ключ", "Значение"}},
      .userLinks = {{"Heimseite", "http://example.de/"}}}},
    {"utf16_23",
     3,
     kUtf16,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TPE1", "Ζωή Σταύρου"},
                {"TALB", "Ålbum ✓"},
                {"TIT2", "Music 🎵 outside the BMP"},
                {"TCOM", "Ёжик"}},
      .comments = {{"deu", "Kommentar", "Grüße"}},
      .userTexts = {{"Ключ", "Значение"}},
      .userLinks = {{"Heimseite", "http://example.de/"}}}},
    {"utf16be_24",
     4,
     kUtf16BigEndian,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TPE1", "Ωmega"}, {"TIT2", "Tïtle"}},
      .comments = {{"eng", "", "Straße"}}}},
    {"utf16be_as_utf16_23",
     3,
     kUtf16BigEndian,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TPE1", "Ωmega"}, {"TIT2", "Tïtle"}},
      .comments = {{"eng", "", "Straße"}}}},
    {"utf8_24",
     4,
     kUtf8,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TPE1", "Анна Иванова"}, {"TALB", "日本語のアルバム"}, {"TIT2", "Çà et là"}},
      .comments = {{"eng", "", "Plain ünïcode"}},
      .userTexts = {{"Stimmung", "ruhig"}}}},
    {"utf8_as_utf16_23",
     3,
     kUtf8,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TPE1", "Анна Иванова"}, {"TALB", "日本語のアルバム"}, {"TIT2", "Çà et là"}},
      .comments = {{"eng", "", "Plain ünïcode"}},
      .userTexts = {{"Stimmung", "ruhig"}}}},
    {"several_values_24",
     4,
     kSeveralValues,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TPE1", "Ана\0Björk"s},
                {"TCOM", "Één\0Twee\0Drie"s},
                {"TPE2", "Eins\0Zwei"s},
                {"TALB", "One\0Two"s},
                {"TCON", "Rock\0Jazz"s}}}},
    // Version 2.3 has one value per frame: mutagen joins them with '/',
    // which stays part of the text.
    {"several_values_joined_23",
     3,
     kSeveralValues,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TPE1", "Ана/Björk"},
                {"TCOM", "Één/Twee/Drie"},
                {"TPE2", "Eins/Zwei"},
                {"TALB", "One/Two"},
                {"TCON", "Rock/Jazz"}}}},
    {"lists_and_full_date_24",
     4,
     kListsAndDate,
     CodePage::Iso8859_1,
     {.version = 4,
      .texts = {{"TRCK", "7/12"}},
      .comments = {{"eng", "", "Main comment"}, {"fra", "Note", "Très bien"}},
      .userTexts = {{"CATALOG", "ABC-123"}, {"", "no description"}},
      .userLinks = {{"", "http://example.org/a"}, {"Ünïcode", "http://example.org/b?x=1"}},
      .recorded = ExpectedDate{2004, 3, 15, 10, 20, 30}}},
    // TYER, TDAT and TIME: version 2.3 keeps no seconds.
    {"lists_and_full_date_23",
     3,
     kListsAndDate,
     CodePage::Iso8859_1,
     {.version = 3,
      .texts = {{"TRCK", "7/12"}},
      .comments = {{"eng", "", "Main comment"}, {"fra", "Note", "Très bien"}},
      .userTexts = {{"CATALOG", "ABC-123"}, {"", "no description"}},
      .userLinks = {{"", "http://example.org/a"}, {"Ünïcode", "http://example.org/b?x=1"}},
      .recorded = ExpectedDate{2004, 3, 15, 10, 20, 0}}},
    {"code_page_24",
     4,
     kCodePage,
     CodePage::Windows1251,
     {.version = 4, .texts = {{"TPE1", "Алиса"}, {"TIT2", "Песня"}}}},
    {"code_page_23",
     3,
     kCodePage,
     CodePage::Windows1251,
     {.version = 3, .texts = {{"TPE1", "Алиса"}, {"TIT2", "Песня"}}}},
};

// The tests share one MP3, made once, and each works on its own copy in its own directory. mutagen
// tags a file in place, so a test that wrote to the shared file would pass its tag on to the next.
class MutagenRead : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. It uses `s_dir`, which is ready by then
    // because statics at namespace or class level are initialized before gtest runs.
    static void SetUpTestSuite() { s_mp3 = testing_support::ShortMp3(s_dir->path()); }
    // The object lives until the program ends, so it outlasts the tests that copy from its
    // directory.
    static inline std::unique_ptr<testing_support::TempDir> s_dir =
        std::make_unique<testing_support::TempDir>();
    // Empty until SetUpTestSuite has run; afterwards it is only a source for copies.
    static inline std::filesystem::path s_mp3;
};

// Each case is probed twice: once with its own code page against the table, and once in Latin-1
// against TagLib.
TEST_F(MutagenRead, TextsListsAndDatesAsMutagenWroteThem)
{
    // Brings `python` into scope, which the write below dereferences, so it has to come first.
    SORVANE_REQUIRE_MUTAGEN(python);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::string file = dir.file(std::string(c.name) + ".mp3");
        testing_support::CopyFile(s_mp3, file);
        auto wrote = testing_support::MutagenWrite(*python, file, c.version, c.frames);
        // Without a tag the checks below would mean nothing. A failure here leaves the test
        // function, so the cases after it do not run either.
        ASSERT_EQ(wrote.exitCode, 0) << wrote.errors;

        auto probed = testing_support::Probe(file, c.page);
        testing_support::ExpectId3v2(probed, c.expected);
        // The write did not ask for an ID3v1 tag, so finding one would mean that audio bytes were
        // taken for a tag.
        EXPECT_FALSE(probed.flags & tags::kProbeId3v1);

        // TagLib takes 8-bit texts as Latin-1, so this comparison needs a second probe with that
        // page. For the Windows-1251 rows the first probe gives "Алиса", where TagLib reads
        // "Àëèñà". Texts in the other encodings do not depend on the page.
        testing_support::ExpectAgreesWithTagLib(file,
                                                testing_support::Probe(file, CodePage::Iso8859_1));
    }
}

TEST_F(MutagenRead, TheAudioAfterTheTagIsFound)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    // 8-bit texts only: no byte pair in the tag looks like a frame sync.
    testing_support::TempDir dir;
    const std::string file = dir.file("audio.mp3");
    testing_support::CopyFile(s_mp3, file);
    // A UTF-16 text would begin with the BOM bytes FF FE, whose eleven leading set bits match an
    // MPEG frame sync. The Latin-1 names here contain no FF byte; their highest is F6, the ö.
    auto wrote = testing_support::MutagenWrite(*python, file, 4, kLatin1);
    ASSERT_EQ(wrote.exitCode, 0) << wrote.errors;
    auto probed = testing_support::Probe(file, CodePage::Iso8859_1);
    // Compares the whole flag set, so an additional flag fails the test just as a lacking one
    // does.
    EXPECT_EQ(probed.flags, tags::kProbeId3v2 | tags::kProbeMpeg);
    testing_support::ExpectShortMp3Audio(probed);
}

TEST_F(MutagenRead, PictureLargerThanTheStreamBufferIsKeptWhole)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    // 300 KB of picture, which mutagen puts last: the tag is several times
    // the probe's stream buffer and ends in the picture.
    const std::string picture = testing_support::PseudoRandomBytes(300 * 1024);
    // The versions store frame sizes differently: 2.3 as a plain 32-bit number, 2.4 with seven
    // bits in each byte. A size of 307200 is 00 04 B0 00 in the first and 00 12 60 00 in the
    // second. Below 128 both forms look the same, so short texts alone would not tell them apart.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        testing_support::TempDir dir;
        const std::string file = dir.file("picture.mp3");
        testing_support::CopyFile(s_mp3, file);
        // The script opens this file by its path, so it must be written before mutagen runs. This
        // also keeps the binary data out of the Python source.
        testing_support::WriteFile(dir.path() / "cover.bin", picture);
        const std::string frames =
            "m.TIT2(encoding=1, text=['Title'])\n"
            "m.APIC(encoding=3, mime='image/jpeg', type=3, desc='Cover ✓', data=open('" +
            (dir.path() / "cover.bin").string() +
            "', 'rb').read())\n"
            "m.TXXX(encoding=3, desc='Mood', text=['calm'])\n"
            "m.COMM(encoding=1, lang='eng', desc='', text=['A comment'])\n";
        auto wrote = testing_support::MutagenWrite(*python, file, version, frames);
        ASSERT_EQ(wrote.exitCode, 0) << wrote.errors;

        auto probed = testing_support::Probe(file, CodePage::Iso8859_1);
        testing_support::ExpectId3v2(probed, {.version = version,
                                              .texts = {{"TIT2", "Title"}},
                                              .comments = {{"eng", "", "A comment"}},
                                              .userTexts = {{"Mood", "calm"}}});
        // Strictly greater, because the frame headers, the picture's description and the texts add
        // to the 307200 bytes of the picture.
        EXPECT_GT(probed.id3v2.size, 300u * 1024u);
        testing_support::ExpectPictureKept(probed.id3v2, picture);
        // The probe already used Latin-1, so the same result serves for the TagLib comparison.
        testing_support::ExpectAgreesWithTagLib(file, probed);
    }
}

TEST_F(MutagenRead, Id3v1DerivedByMutagen)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    // mutagen fills the ID3v1 tag from the frames, in Latin-1, and leaves
    // its comment empty.
    testing_support::TempDir dir;
    const std::string file = dir.file("v1.mp3");
    testing_support::CopyFile(s_mp3, file);
    // The title is longer than an ID3v1 field, the track has a total and a comment is present, so
    // the derived tag has to differ from the frames in these places.
    auto wrote = testing_support::MutagenWrite(*python, file, 4, R"(
m.TPE1(encoding=3, text=['Sigur Rós'])
m.TALB(encoding=3, text=['Ágætis byrjun'])
m.TIT2(encoding=3, text=['Svefn-g-englar, a title longer than thirty'])
m.TDRC(encoding=0, text=['1999'])
m.TRCK(encoding=0, text=['2/10'])
m.TCON(encoding=0, text=['Ambient'])
m.COMM(encoding=3, lang='eng', desc='', text=['Smáskífa'])
)",
                                               testing_support::WithId3v1::Yes);
    ASSERT_EQ(wrote.exitCode, 0) << wrote.errors;

    auto probed = testing_support::Probe(file, CodePage::Iso8859_1);
    EXPECT_EQ(probed.flags, tags::kProbeId3v1 | tags::kProbeId3v2 | tags::kProbeMpeg);
    testing_support::ExpectId3v1(probed, {.title = "Svefn-g-englar, a title longer",
                                          .artist = "Sigur Rós",
                                          .album = "Ágætis byrjun",
                                          .year = "1999",
                                          .comment = "<none>",
                                          .track = 2,
                                          .genre = 26});
    testing_support::ExpectAgreesWithTagLib(file, probed);
}

} // namespace
