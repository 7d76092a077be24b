#pragma once
// SHA-256 (FIPS 180-4): the journal names stored tag bytes by their hash and
// checks a file's tags against what a job wrote.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace journal {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    Digest Finish();

private:
    void Block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> m_h;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;
};

Digest HashBytes(std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, 64 characters.
std::string DigestHex(const Digest& digest);

} // namespace journal
