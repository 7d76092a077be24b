#pragma once
// Byte builders for tag fixtures: frames of each ID3v2 version, whole tags
// and ID3v1 blocks, as std::string so that literals read naturally.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// "\x00\x00\x02\x01" for 257: 7 bits per byte.
inline std::string SyncSafe32(std::uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 3; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
        n >>= 7;
    }
    return s;
}

inline std::string Be32(std::uint32_t n)
{
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

inline std::string Be24(std::uint32_t n)
{
    return {static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Version 2.2: 3-byte identifier, 24-bit size.
inline std::string Frame22(std::string_view id, std::string_view body)
{
    return std::string(id) + Be24(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

// Version 2.3: 4-byte identifier, 32-bit size, two flag bytes.
inline std::string Frame23(std::string_view id, std::string_view body, std::uint16_t flags = 0)
{
    return std::string(id) + Be32(static_cast<std::uint32_t>(body.size())) +
           static_cast<char>(flags >> 8) + static_cast<char>(flags & 0xFF) + std::string(body);
}

// Version 2.4: as 2.3 with a sync-safe size.
inline std::string Frame24(std::string_view id, std::string_view body, std::uint16_t flags = 0)
{
    return std::string(id) + SyncSafe32(static_cast<std::uint32_t>(body.size())) +
           static_cast<char>(flags >> 8) + static_cast<char>(flags & 0xFF) + std::string(body);
}

// "ID3", version, revision 0, flags, sync-safe size of `data`, then `data`.
inline std::string Id3v2Tag(int version, std::string_view data, std::uint8_t flags = 0)
{
    return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           SyncSafe32(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

// A 128-byte ID3v1 block; texts longer than their fields are cut.
inline std::string Id3v1Block(std::string_view title, std::string_view artist,
                              std::string_view album, std::string_view year,
                              std::string_view comment, int genre, int track = -1)
{
    std::string b(128, '\0');
    b.replace(0, 3, "TAG");
    auto put = [&b](std::size_t at, std::string_view s, std::size_t width) {
        b.replace(at, std::min(s.size(), width), s.substr(0, width));
    };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    put(97, comment, 30);
    if (track >= 0) {
        b[125] = '\0';
        b[126] = static_cast<char>(track);
    }
    b[127] = static_cast<char>(genre);
    return b;
}

} // namespace testing_support
