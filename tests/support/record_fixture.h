#pragma once
// Tag records built field by field for a test. Header-only.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tags/tag_records.h"

namespace testing_support {

// A frame kept as bytes (one the program does not read): its identifier,
// body and the two header flag bytes.
inline tags::FrameRecord KeptFrame(std::string_view id, std::string_view body,
                                   std::uint16_t flags = 0)
{
    tags::FrameRecord f;
    std::copy(id.begin(), id.end(), f.id.begin());
    f.data.assign(body.begin(), body.end());
    f.size = static_cast<std::uint32_t>(f.data.size());
    f.flags = flags;
    return f;
}

// A timestamp to the precision given (0: that part absent).
inline tags::Id3Timestamp Stamp(int y, int mo = 0, int d = 0, int h = 0, int mi = 0, int s = 0,
                                int present = 1)
{
    tags::Id3Timestamp t;
    t.year = y;
    t.month = static_cast<std::uint16_t>(mo);
    t.day = static_cast<std::uint16_t>(d);
    t.hour = static_cast<std::uint16_t>(h);
    t.minute = static_cast<std::uint16_t>(mi);
    t.second = static_cast<std::uint16_t>(s);
    t.present = present;
    return t;
}

} // namespace testing_support
