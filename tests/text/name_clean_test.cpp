#include "text/name_clean.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using text::CleanMode;
using text::KeepExtension;

std::string Repeat(std::string_view s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(ReplaceAllNoCase, ReplacesEveryOccurrenceLeftToRight)
{
    struct Case {
        std::string pattern, replacement, text, expected;
    };
    const Case cases[] = {
        {"%1", "Queen", "%1 - %1.mp3", "Queen - Queen.mp3"},
        {"%7", "x", "%1 - %2", "%1 - %2"},              // no occurrence
        {"%1", "%1%1", "%1", "%1%1"},                   // the replacement is not searched again
        {"ab", "x", "cABcab", "cxcx"},                  // a to z compared without case
        {"%a", "X", "Hello %A World", "Hello X World"}, // text around keeps its case
        {"aa", "b", "aaa", "ba"},                       // occurrences never overlap
        {"aa", "b", "aaaa", "bb"},
        {"%1", "", "a%1b%1", "ab"},
        {"%1", "x", "", ""},
        {"longer", "x", "long", "long"},
        {"ж", "x", "Жж", "Жx"},               // Cyrillic letters only in the same case
        {"\\\\", "\\", "a\\\\\\b", "a\\\\b"}, // three backslashes: one pair joined
        {"", "x", "abc", "abc"},              // an empty pattern changes nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::ReplaceAllNoCase(c.pattern, c.replacement, c.text), c.expected)
            << "pattern '" << c.pattern << "' in '" << c.text << "'";
}

TEST(ReplaceAllNoCase, HasNoLengthLimit)
{
    // Far beyond the 4095 characters a fixed buffer would hold.
    const std::string text = Repeat("%1-", 5000);
    const std::string out = text::ReplaceAllNoCase("%1", "Artist", text);
    EXPECT_EQ(out, Repeat("Artist-", 5000));
    const std::string pattern = Repeat("p", 2000);
    EXPECT_EQ(text::ReplaceAllNoCase(pattern, "x", "a" + Repeat("P", 4000) + "b"), "axxb");
}

struct CleanCase {
    std::string input;
    CleanMode mode;
    std::string expected;
};

void CheckClean(const std::vector<CleanCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(text::CleanPathName(c.input, c.mode), c.expected)
            << "input '" << c.input << "' in " << (c.mode == CleanMode::File ? "file" : "directory")
            << " mode";
}

TEST(CleanPathName, ReplacesCharactersThatDoNotBelongInNames)
{
    CheckClean({
        {"AC/DC: Live?", CleanMode::File, "AC DC  Live"},
        {"x\"*:<>?|y", CleanMode::File, "x       y"},
        {"a\x7F"
         "b",
         CleanMode::File, "a b"},
        {"a\x1F"
         "b",
         CleanMode::File,
         "a\x1F"
         "b"}, // 0x1F is kept
        {"a\x1E"
         "b",
         CleanMode::File, "a b"},
        {"a\x01"
         "b\tc\nd",
         CleanMode::File, "a b c d"},
        {"a\\b", CleanMode::File, "a b"},
        {"a\\\\b", CleanMode::File, "a  b"},    // no backslash survives file mode
        {"a/b", CleanMode::Directory, "a/b\\"}, // directory mode keeps '/'
        {"Жук – «Live»", CleanMode::File, "Жук – «Live»"},
        {"\xC0\xFF", CleanMode::File, "\xC0\xFF"}, // bytes from 0x80 up are kept
        {"~!@#$%^&()[]{};',.", CleanMode::File, "~!@#$%^&()[]{};',."},
    });
}

TEST(CleanPathName, AllControlsUpTo0x1EBecomeSpaces)
{
    for (int c = 0x01; c <= 0x1F; ++c) {
        const std::string in = std::string("a") + static_cast<char>(c) + "b";
        const std::string expected = c == 0x1F ? in : std::string("a b");
        EXPECT_EQ(text::CleanPathName(in, CleanMode::File), expected) << "control " << c;
        EXPECT_EQ(text::CleanPathName(in, CleanMode::Directory), expected + "\\")
            << "control " << c;
    }
}

TEST(CleanPathName, TrailingSpacesGoOthersStay)
{
    CheckClean({
        {"  a  ", CleanMode::File, "  a"},
        {"   ", CleanMode::File, ""},
        {"a? ", CleanMode::File, "a"},
        {"", CleanMode::File, ""},
        {"A \\B \\", CleanMode::Directory, "A \\B \\"},
        {"", CleanMode::Directory, "\\"},
        {"   ", CleanMode::Directory, "\\"},
        {"Artist", CleanMode::Directory, "Artist\\"},
        {"Artist\\", CleanMode::Directory, "Artist\\"},
        {"\\Artist\\\\\\Album", CleanMode::Directory, "\\Artist\\Album\\"},
        {"\\\\", CleanMode::Directory, "\\"},
        {"a\\ ", CleanMode::Directory, "a\\"},
    });
}

TEST(CleanPathName, RunsOfBackslashesJoinAsFourPassesDo)
{
    for (std::size_t n = 1; n <= 38; ++n)
        EXPECT_EQ(text::CleanPathName("A" + std::string(n, '\\') + "B", CleanMode::Directory),
                  "A\\B\\")
            << n << " backslashes";
    // 39 -> 11 -> 5 -> 3 -> 2: the one run the passes leave as two.
    EXPECT_EQ(text::CleanPathName("A" + std::string(39, '\\') + "B", CleanMode::Directory),
              "A\\\\B\\");
    EXPECT_EQ(text::CleanPathName("A" + std::string(40, '\\') + "B", CleanMode::Directory),
              "A\\B\\");
    // A trailing run of 39 stays two; the text ends in a backslash already.
    EXPECT_EQ(text::CleanPathName("A" + std::string(39, '\\'), CleanMode::Directory), "A\\\\");
}

TEST(CleanPathName, EndsAtEmbeddedNulAndHasNoLengthLimit)
{
    EXPECT_EQ(text::CleanPathName(std::string("ab\0cd", 5), CleanMode::File), "ab");
    EXPECT_EQ(text::CleanPathName(std::string("\0cd", 3), CleanMode::Directory), "\\");
    const std::string longName = Repeat("Ж", 6000);
    EXPECT_EQ(text::CleanPathName(longName, CleanMode::Directory), longName + "\\");
}

TEST(ShortenName, CutsAtCharacterBoundaryKeepingTheExtension)
{
    struct Case {
        std::string name;
        std::size_t max;
        KeepExtension keep;
        std::string expected;
    };
    const std::string a300(300, 'a');
    const Case cases[] = {
        {"short.mp3", 255, KeepExtension::Yes, "short.mp3"},
        {std::string(255, 'a'), 255, KeepExtension::No, std::string(255, 'a')},
        {a300 + ".mp3", 255, KeepExtension::Yes, std::string(251, 'a') + ".mp3"},
        {a300 + ".mp3", 255, KeepExtension::No, std::string(255, 'a')},
        // Two-byte letters: 251 bytes hold 125 of them, not half of the 126th.
        {Repeat("Ж", 200) + ".mp3", 255, KeepExtension::Yes, Repeat("Ж", 125) + ".mp3"},
        {Repeat("Ж", 200), 255, KeepExtension::Yes, Repeat("Ж", 127)},
        // Three- and four-byte characters.
        {Repeat("語", 100), 255, KeepExtension::No, Repeat("語", 85)},
        {Repeat("🎵", 100) + ".mp3", 255, KeepExtension::Yes, Repeat("🎵", 62) + ".mp3"},
        // An extension that leaves no room for one character of the stem.
        {"a." + std::string(300, 'b'), 255, KeepExtension::Yes, "a." + std::string(253, 'b')},
        {"ЖЖЖ.mp3", 5, KeepExtension::Yes, "ЖЖ"},
        // A leading dot starts no extension.
        {"." + a300, 255, KeepExtension::Yes, "." + std::string(254, 'a')},
        {"abc", 0, KeepExtension::Yes, ""},
        // Bytes that are not UTF-8 count one by one.
        {std::string(300, '\xFF') + ".mp3", 255, KeepExtension::Yes,
         std::string(251, '\xFF') + ".mp3"},
    };
    for (const auto& c : cases) {
        const std::string out = text::ShortenName(c.name, c.max, c.keep);
        EXPECT_EQ(out, c.expected) << "name of " << c.name.size() << " bytes, max " << c.max;
        EXPECT_LE(out.size(), c.max);
    }
}

TEST(MakeNameVisible, NamesShowWhatTheyAre)
{
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {".38 Special", "_38 Special"},
        {".hack", "_hack"},
        {"..two", "_.two"},
        {"  spaced  ", "spaced"},
        {" .dot", "_dot"},           // the dot that leads once the space went
        {"   ", ""},                 // nothing left to show
        {"a.b", "a.b"},              // a dot inside stays
        {"x\u202Egpj.exe", "x_gpj.exe"}, // right-to-left override
        {"\u202A\u202B\u202C\u202D", "____"},
        {"\u2066a\u2069", "_a_"},    // isolates
        {"\uFEFFname", "_name"},      // byte order mark
        {"a\u0080b\u009Fc", "a_b_c"}, // C1 controls
        {"\u00A0\u2065\u2070\u202F", "\u00A0\u2065\u2070\u202F"}, // their neighbours stay
        {"\x1F", "\x1F"},              // kept, as name cleaning keeps it
        {"\xC2", "\xC2"},              // a cut character is not taken for one of them
        {"Кино", "Кино"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::MakeNameVisible(c.name), c.expected) << c.name;
}

} // namespace
