#pragma once
// The tag code page of one file. A named page reads the tags at once. Under
// Automatic the tags are read a first time with the bytes of their 8-bit
// texts kept apart (text::CodePage::Undecided); those texts, the ID3v1
// fields and the ID3v2 texts stored with encoding byte 0, descriptions
// included, are decided together, and only the tag that holds such texts
// is read again with the page decided.

#include <cstdio>

#include "tags/id3v1.h"
#include "tags/tag_records.h"
#include "tags/tag_text.h"
#include "text/codepage.h"
#include "text/codepage_detect.h"

namespace tags {

// Reads the ID3v1 tag from the file's last 128 bytes (an empty span: the
// file has none) and the ID3v2 tag from the file's first bytes, as
// ReadId3v1 and ReadId3v2 do, and returns kProbeId3v1 and kProbeId3v2 of
// what was read. `used`, when given, receives the page the texts were read
// with and whether it was detected.
int ReadTagsWithCodePage(ByteSpan id3v1Block, ByteSpan fileStart, Id3v1Tag& id3v1,
                         Id3v2Tag& id3v2, const text::TagCodePage& choice,
                         text::CodePageDecision* used);
// The same from an open stream (one that is no regular file).
int ReadTagsWithCodePage(std::FILE* file, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
                         const text::TagCodePage& choice, text::CodePageDecision* used);

// The page an ID3v1 tag is written in: the named page; under Automatic one
// page for all its fields (text::ChooseCodePageFor), so that the detector
// reads them back together.
text::CodePage Id3v1CodePage(const Id3v1Tag& tag, const text::TagCodePage& choice);

} // namespace tags
