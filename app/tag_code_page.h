#pragma once
// The tag code page setting ("Options"/"TagCodePage"): the code page of
// ID3v1 texts and of ID3v2 texts stored in 8 bits, "auto" (Automatic: each
// file's texts decided on their own) or a page's name. Every page reads and
// writes tags with the stored value.

#include <string>
#include <vector>

#include "text/codepage.h"

namespace app {

// The stored setting; Automatic, with the locale's page to fall back on,
// when nothing (or an unknown name) is stored.
text::TagCodePage GetTagCodePage();
// Stores "auto" or the page's canonical name.
bool WriteTagCodePage(const text::TagCodePage& choice);

// Every choice the setting offers, in the order the About page lists them:
// Automatic first, then the known pages.
std::vector<text::TagCodePage> TagCodePages();
// "Automatic", or "windows-1251 (Cyrillic)": the name and the scripts it
// serves.
std::string TagCodePageLabel(const text::TagCodePage& choice);
// What the Change Tags page says of the setting: "ID3v1 texts: automatic",
// "ID3v1 texts: windows-1251".
std::string Id3v1CodePageNote(const text::TagCodePage& choice);

} // namespace app
