#pragma once
// Dates in ID3v2 tags. Version 2.4 writes a timestamp as one text,
// yyyy-MM-ddTHH:mm:ss or a leading part of it ("2001", "2001-05-07T10:30");
// versions 2.3 and 2.2 spread the same over TYER (yyyy), TDAT (DDMM) and
// TIME (HHMM). A date keeps the text it was read as (Id3Timestamp::text), so
// that a rewrite gives back its precision ("T00:00:01" included) and odd
// values ("Unknown", "-500", "12345") as they stand.

#include <string>
#include <string_view>

#include "tags/tag_records.h"

namespace tags {

// The numbers of a timestamp text. A text in the standard spelling gives
// each part it holds; any other text its leading number as the year (0 when
// it has none: "Unknown"). Present whenever the text is not empty. The text
// itself is not stored in the result.
Id3Timestamp ParseTimestampText(std::string_view text);

// How many parts (1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second) a text
// in the standard spelling holds: four digits of year, then "-MM", "-dd",
// "THH", ":mm", ":ss", each complete; 0 for any other text.
int TimestampParts(std::string_view text);

// Whether the timestamp's stored text still says what its numbers say (a
// caller that changed the numbers has made the text stale).
bool TextAgrees(const Id3Timestamp& stamp);

// Whether the timestamp holds a date to write: present, and either read
// from a text or with a year other than 0 (a year 0 the program made is no
// date anyone gave).
bool HasDate(const Id3Timestamp& stamp);

// The text a timestamp is written as: the text it was read as while that
// agrees with the numbers; otherwise made from the numbers with the
// precision they show (month and day when not 0, the time when any of its
// parts is not 0).
std::string TimestampText(const Id3Timestamp& stamp);

// The year as it stands: the first four characters of a text in the
// standard spelling, another text whole, else the number.
std::string TimestampYear(const Id3Timestamp& stamp);

// Removes the frames kept whole that readers of the tag's version take for
// its recording date, so that a new year does not stand beside an old date:
// TYER, TDAT, TIME and TDRC in versions 2.3 and 2.2 (TYE, TDA, TIM), TDRC in
// 2.4. A date frame of the other version's spelling in a 2.4 tag (TYER)
// stays: readers of 2.4 go by TDRC.
void RemoveKeptDateFrames(Id3v2Tag& tag);

} // namespace tags
