#include "text/path_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "text/name_clean.h"
#include "text/translit.h"

namespace {

// The road of a tag value into a directory text, as the Toss Files page
// takes it: separators out of the value, substitution into the template,
// directory-mode cleaning, transliteration, then the component guard.
std::string DirectoryFromValue(std::string_view templ, std::string_view value)
{
    std::string dir = text::ReplaceAllNoCase("%1", text::ReplaceSeparators(value),
                                             text::DirectoryTemplateSeparators(templ));
    dir = text::CleanPathName(dir, text::CleanMode::Directory);
    dir = text::TransliterateName(dir);
    return text::GuardDirectoryText(dir, 255);
}

TEST(PathGuard, HostileTagValuesStayOneComponentUnderTheFolder)
{
    struct Case {
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"Queen", "\\Queen\\"},
        {"AC/DC", "\\AC DC\\"},
        {"..", "\\_\\"},
        {".", "\\_\\"},
        {"...", "\\_\\"},
        {"..\x01", "\\_\\"}, // the control becomes a space, the space is trimmed
        {".. ", "\\_\\"},
        {". .", "\\_ .\\"}, // not only dots: a name, its leading dot made visible
        {" ..", "\\_.\\"}, // the space goes, then the leading dot
        {"a/../../b", "\\a .. .. b\\"},
        {"..\\..\\etc", "\\_. .. etc\\"},
        {"\\\\server\\share", "\\server share\\"},
        {"/", "\\"}, // nothing left: the chosen folder itself
        {"", "\\"},
        {"..\\", "\\_\\"},
        {"Ж/..", "\\Zh ..\\"},
        {std::string(300, 'x'), "\\" + std::string(255, 'x') + "\\"},
        {std::string(300, '.'), "\\_\\"},
        {std::string(254, 'x') + "Жук", "\\" + std::string(254, 'x') + "Z\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryFromValue("\\%1", c.value), c.expected) << "value '" << c.value << "'";
}

TEST(PathGuard, DotComponentsOfTheTemplateItselfAreReplaced)
{
    struct Case {
        std::string templ;
        std::string expected;
    };
    const Case cases[] = {
        {"..\\%1", "_\\A\\"},
        {"../%1", "_\\A\\"},
        {"/%1/./..", "\\A\\_\\_\\"},
        {"\\%1\\...\\x", "\\A\\_\\x\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryFromValue(c.templ, "A"), c.expected) << "template '" << c.templ << "'";
}

TEST(PathGuard, ComponentRules)
{
    struct Case {
        std::string dir;
        std::string dots;    // ReplaceDotComponents
        std::string short10; // ShortenComponents to 10 bytes
    };
    const Case cases[] = {
        {"", "", ""},
        {"\\", "\\", "\\"},
        {"..", "_", ".."},
        {"\\..\\", "\\_\\", "\\..\\"},
        {"\\.\\..\\...\\", "\\_\\_\\_\\", "\\.\\..\\...\\"},
        {"\\a.\\.b\\..c\\", "\\a.\\.b\\..c\\", "\\a.\\.b\\..c\\"},
        {"\\\\..\\\\", "\\\\_\\\\", "\\\\..\\\\"},
        {"\\abcdefghijkl\\..........xy\\", "\\abcdefghijkl\\..........xy\\",
         "\\abcdefghij\\..........\\"},
        {"ЖЖЖЖЖЖ\\b", "ЖЖЖЖЖЖ\\b", "ЖЖЖЖЖ\\b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::ReplaceDotComponents(c.dir), c.dots) << c.dir;
        EXPECT_EQ(text::ShortenComponents(c.dir, 10), c.short10) << c.dir;
    }
    // A cut that leaves only dots is caught because the dot rule comes last.
    EXPECT_EQ(text::GuardDirectoryText("\\..........xy\\", 10), "\\_\\");
}

TEST(PathGuard, PlainFileNames)
{
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"song.mp3", true},
        {"..mp3", true},
        {"...", true},
        {". .", true},
        {"a\\b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::IsPlainFileName(c.name), c.plain) << "'" << c.name << "'";
}

} // namespace
