#pragma once
// CRC-32 as zlib computes it (the polynomial of gzip and PNG), which frames
// every journal record. Records are small and come one or two per file a
// job touches, so on processors that multiply without carries (PCLMULQDQ)
// the bytes are folded sixteen at a time instead of taken one by one.

#include <cstddef>
#include <cstdint>
#include <span>

namespace journal {

// The same value as zlib's crc32_z(crc, bytes, size).
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

} // namespace journal
