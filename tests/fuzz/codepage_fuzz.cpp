// libFuzzer target over the code-page detector. The input's first byte picks
// the locale's page; the rest is split at NUL into a file's texts, every
// third one given as a Unicode reference when it is valid UTF-8 (as the
// readers pass them). Besides the sanitizers' findings it stops when the
// detector answers with a page the program does not know, claims a
// detection where no byte above 0x7F leaves anything to decide, answers
// differently for the same input, or picks a page that does not decode the
// texts to valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "text/codepage.h"
#include "text/codepage_detect.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "codepage_fuzz: %s\n", what);
    std::abort();
}

bool Known(text::CodePage page)
{
    for (text::CodePage known : text::KnownCodePages())
        if (known == page)
            return true;
    return false;
}

bool HasHighByte(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) > 0x7F)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto known = text::KnownCodePages();
    const text::CodePage locale = known[data[0] % known.size()];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string_view> texts;
    std::vector<std::string_view> references;
    std::size_t start = 0;
    for (std::size_t index = 0; start <= rest.size(); ++index) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view piece = rest.substr(start, end - start);
        if (index % 3 == 2 && text::IsValidUtf8(piece))
            references.push_back(piece);
        else
            texts.push_back(piece);
        start = end + 1;
    }

    const text::CodePageDecision decision = text::DetectCodePage(texts, locale, references);
    if (!Known(decision.page))
        Broken("a page the program does not know");
    bool anyHigh = false;
    for (std::string_view t : texts)
        anyHigh = anyHigh || HasHighByte(t);
    if (!anyHigh && (decision.detected || decision.page != locale))
        Broken("a decision without a byte to decide on");
    if (text::DetectCodePage(texts, locale, references) != decision)
        Broken("two answers for one input");
    for (std::string_view t : texts)
        if (!text::IsValidUtf8(text::DecodeCodePage(t, decision.page)))
            Broken("the chosen page does not decode a text");
    return 0;
}
