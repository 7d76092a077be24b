#pragma once
// The tag code page setting ("Options"/"TagCodePage"): the code page of
// ID3v1 texts and of ID3v2 texts stored in 8 bits. Every page reads and
// writes tags with the stored value.

#include <vector>

#include "text/codepage.h"

namespace app {

// The stored code page, or the locale's default when none (or an unknown
// name) is stored.
text::CodePage GetTagCodePage();
// Stores the code page under its canonical name.
bool WriteTagCodePage(text::CodePage page);

// Every code page the setting offers, in the order the About page lists them.
const std::vector<text::CodePage>& TagCodePages();
// "windows-1251 (Cyrillic)": the name and the scripts it serves.
std::string TagCodePageLabel(text::CodePage page);

} // namespace app
