/*
 * Turns ID3v2 timestamp texts into numbers and back, keeping the spelling that was read for as
 * long as it still fits. TextAgrees parses the stored text again and compares the numbers.
 * HasDate, TimestampText and TimestampYear go through it, so a stamp whose numbers were changed
 * falls back to them. RemoveKeptDateFrames stands apart and works on a tag's frame list.
 */
#include "tags/tag_dates.h"

#include <algorithm>

#include "tags/tag_text.h"

namespace tags {

namespace {

bool Digits(std::string_view s, std::size_t at, std::size_t n)
{
    if (at + n > s.size())
        return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at),
                       s.begin() + static_cast<std::ptrdiff_t>(at + n),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::uint16_t Part(std::string_view s, std::size_t at)
{
    // substr throws for a start past the end, hence the cap on `at`. The clamp makes a pair such
    // as "-5" 0, where the cast alone would give 65531.
    return static_cast<std::uint16_t>(
        std::clamp<std::int32_t>(ParseNumber(s.substr(std::min(at, s.size()), 2)), 0, 0xFFFF));
}

std::string TwoDigits(unsigned value)
{
    value %= 100;
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string YearText(std::int32_t year)
{
    if (year >= 0 && year <= 9999) {
        std::string s = std::to_string(year);
        return std::string(4 - s.size(), '0') + s;
    }
    return std::to_string(year);
}

// The text is left out on purpose: a freshly parsed stamp has none, so the record's own == would
// fail.
bool SameNumbers(const Id3Timestamp& a, const Id3Timestamp& b)
{
    return a.present == b.present && a.year == b.year && a.month == b.month && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

} // namespace

int TimestampParts(std::string_view s)
{
    if (!Digits(s, 0, 4))
        return 0;
    static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
    int parts = 1;
    std::size_t at = 4;
    // "2001-05" passes one separator and ends at 7, giving 2; "2001-5" gives 0.
    for (char separator : kSeparators) {
        if (at == s.size())
            return parts;
        if (s[at] != separator || !Digits(s, at + 1, 2))
            return 0;
        at += 3;
        ++parts;
    }
    return at == s.size() ? parts : 0;
}

Id3Timestamp ParseTimestampText(std::string_view s)
{
    Id3Timestamp stamp;
    if (s.empty())
        return stamp;
    stamp.present = 1;
    // The fifth character is tested too, or "12345" would become the year 1234.
    if (!Digits(s, 0, 4) || Digits(s, 4, 1)) {
        // Not a four-digit year: "-500", "12345", "99", "Unknown".
        stamp.year = ParseNumber(s);
        return stamp;
    }
    // Each part is taken when the text holds all its characters; the
    // separators are not checked ("2001/05/07" gives its day too). A part
    // the text does not hold stays 0.
    stamp.year = ParseNumber(s.substr(0, 4));
    if (s.size() >= 7)
        stamp.month = Part(s, 5);
    if (s.size() >= 10)
        stamp.day = Part(s, 8);
    if (s.size() >= 13)
        stamp.hour = Part(s, 11);
    if (s.size() >= 16)
        stamp.minute = Part(s, 14);
    if (s.size() >= 19)
        stamp.second = Part(s, 17);
    return stamp;
}

bool TextAgrees(const Id3Timestamp& stamp)
{
    // Text that is not empty parses as present, so a stamp with present 0 does not agree.
    return !stamp.text.empty() && SameNumbers(ParseTimestampText(stamp.text), stamp);
}

bool HasDate(const Id3Timestamp& stamp)
{
    return stamp.present == 1 && (stamp.year != 0 || TextAgrees(stamp));
}

std::string TimestampText(const Id3Timestamp& t)
{
    if (TextAgrees(t))
        return t.text;
    std::string s = YearText(t.year);
    // The first missing part ends the text: without a month, a day or time is not written either.
    if (t.month == 0)
        return s;
    s += '-' + TwoDigits(t.month);
    if (t.day == 0)
        return s;
    s += '-' + TwoDigits(t.day);
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return s;
    s += 'T' + TwoDigits(t.hour) + ':' + TwoDigits(t.minute);
    if (t.second != 0)
        s += ':' + TwoDigits(t.second);
    return s;
}

std::string TimestampYear(const Id3Timestamp& stamp)
{
    if (!TextAgrees(stamp))
        return std::to_string(stamp.year);
    if (TimestampParts(stamp.text) > 0)
        return stamp.text.substr(0, 4);
    return stamp.text;
}

void RemoveKeptDateFrames(Id3v2Tag& tag)
{
    // A new record's version 0 counts as older too.
    const bool older = tag.version <= 3;
    auto isDate = [older](const FrameRecord& f) {
        const std::string_view four(f.id.data(), 4);
        // A version 2.2 identifier has a NUL as its fourth character.
        const std::string_view three(f.id.data(), f.id[3] == '\0' ? 3 : 4);
        if (four == "TDRC")
            return true;
        if (!older)
            return false;
        return four == "TYER" || four == "TDAT" || four == "TIME" || three == "TYE" ||
               three == "TDA" || three == "TIM";
    };
    std::erase_if(tag.frames, isDate);
}

} // namespace tags
