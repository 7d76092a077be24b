#pragma once
// Deciding the code page of a file's 8-bit tag texts: the page under which
// they read most like words of that page's languages, by letter-bigram
// models built from word lists (text/codepage_models.h).

#include <span>
#include <string_view>

#include "text/codepage.h"

namespace text {

struct CodePageDecision {
    CodePage page = CodePage::Windows1252;
    // The texts' evidence chose the page; false when there was nothing to
    // decide (no byte above 0x7F) or too little to go on, and the locale's
    // page was taken for want of better.
    bool detected = false;

    bool operator==(const CodePageDecision&) const = default;
};

// `texts`: the raw bytes of one file's 8-bit texts, decided together.
// `references`: the same file's texts from Unicode frames, as UTF-8; an
// ID3v1 field is often a cut copy of one of them, which settles its page.
// Pages that read the texts alike are one choice, named by the locale's
// page when it is among them, else by the first known page.
CodePageDecision DetectCodePage(std::span<const std::string_view> texts, CodePage localePage,
                                std::span<const std::string_view> references = {});

} // namespace text
