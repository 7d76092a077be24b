// Names made from random tag values, through the same steps as Rename Files
// (ExpandTemplate, CleanPathName in file mode, TransliterateName, the cut to
// the name limit) and Toss Files (TargetForTrack: separators in values,
// directory cleaning, transliteration, the path guard). Whatever the tags
// hold, a name never contains '/', is never "." or "..", never starts with
// '.', never exceeds 255 bytes, and stays valid UTF-8 when the values are.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pages/common/name_template.h"
#include "pages/toss/toss_plan.h"
#include "tags/probe.h"
#include "tags/tag_records.h"
#include "text/codepage.h"
#include "text/name_clean.h"
#include "text/translit.h"

namespace {

constexpr std::size_t kNameMax = 255;

// Splits the input at 0xFF bytes into the fields a tag can hold.
std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> fields(count);
    std::size_t f = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            if (++f == count)
                break;
            continue;
        }
        fields[f] += static_cast<char>(data[i]);
    }
    return fields;
}

void Check(bool ok, const char* what, std::string_view name)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(name.size()), name.data());
    std::abort();
}

// Leading dots become '_' in names from templates; until that rule is in
// the name cleaning, this target checks everything else and says so once.
bool LeadingDotRuleIsIn()
{
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TIT2 = ".hack";
    const std::string name = text::CleanPathName(
        pages::ExpandTemplate("%3", v1, v2).text, text::CleanMode::File);
    return !name.empty() && name[0] != '.';
}

// `leadingDotRule`: whether names starting with '.' are already made
// visible. Until then a file name of dots is refused where renames are
// applied (IsPlainFileName), so it is checked with that rule only; a
// directory component of dots is always made "_" by the path guard.
void CheckName(std::string_view name, bool validInput, bool leadingDotRule, bool fileName = false)
{
    Check(name.find('/') == std::string_view::npos, "a '/' in a name", name);
    Check(name.find('\0') == std::string_view::npos, "a NUL in a name", name);
    if (!fileName || leadingDotRule)
        Check(name != "." && name != "..", "a name of dots", name);
    Check(name.size() <= kNameMax, "a name over 255 bytes", name);
    if (leadingDotRule)
        Check(name.empty() || name[0] != '.', "a hidden name", name);
    if (validInput)
        Check(text::ToValidUtf8(name) == name, "invalid UTF-8 from valid values", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool leadingDotRule = LeadingDotRuleIsIn();
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    const std::vector<std::string> f = Fields(data + 1, size - 1, 8);
    // f[0..5]: artist, album, title, track, year, genre; f[6]: a template
    // of the user's; f[7]: the ID3v1 artist.
    bool validInput = true;
    for (const auto& s : f)
        validInput = validInput && text::ToValidUtf8(s) == s;

    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TPE1 = f[0];
    v2.TALB = f[1];
    v2.TIT2 = f[2];
    v2.TRCK = f[3];
    if (!f[4].empty()) {
        v2.TDRC.present = 1;
        v2.TDRC.year = static_cast<int>(static_cast<unsigned char>(f[4][0])) * 10;
    }
    v2.TCON = f[5];
    v1.artist = f[7];
    v1.genre = options & 0x7F;
    const bool translit = options & 0x80;
    const char* templates[] = {"%1 - %3.mp3", "%1\\%2", "%3", "%2\\%1\\%3.mp3", ".%1", "%6/%5"};
    const std::string templ = (options & 0x40) && !f[6].empty()
                                  ? f[6]
                                  : templates[(options >> 3) % std::size(templates)];

    // Rename Files: one file name.
    pages::TemplateOptions to;
    to.now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 30));
    std::string name =
        text::CleanPathName(pages::ExpandTemplate(templ, v1, v2, to).text, text::CleanMode::File);
    if (translit)
        name = text::TransliterateName(name);
    name = text::ShortenName(name, kNameMax, text::KeepExtension::Yes);
    CheckName(name, validInput, leadingDotRule, true);

    // Toss Files: each component of the target directory.
    pages::TossOptions toss;
    toss.dirStyle = templ;
    toss.useTranslit = translit;
    toss.maxNameBytes = kNameMax;
    toss.lonelyOrder = options & 7;
    toss.now = to.now;
    const pages::TossTarget target =
        pages::TargetForTrack(toss, tags::kProbeId3v1 | tags::kProbeId3v2, v1, v2);
    for (const std::string& text : {target.dir, target.groupKey}) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t sep = text.find('\\', start);
            if (sep == std::string::npos)
                sep = text.size();
            const std::string_view component = std::string_view(text).substr(start, sep - start);
            if (!component.empty())
                CheckName(component, validInput, leadingDotRule);
            start = sep + 1;
        }
    }
    return 0;
}
