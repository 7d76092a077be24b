/*
 * Computes a CRC-32 in two parts: the longest stretch of whole 16-byte blocks goes through
 * carry-less multiplication, and zlib takes the tail of up to 15 bytes. Where the build or the
 * processor has no such instructions, or the input is under 16 bytes, zlib does it all with the
 * same result. The value passes between the two parts in zlib's inverted form, so a caller can
 * feed the result of one call into the next.
 */
#include "journal/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SORVANE_CRC_FOLD 1
#endif

namespace journal {

#ifdef SORVANE_CRC_FOLD
namespace {

// Folds `len` bytes (a multiple of 16, at least 16) into the CRC register
// `crc` (not inverted) with carry-less multiplications, then reduces the
// remainder to 32 bits (Barrett). The constants are those of the reflected
// polynomial 0xEDB88320: x^(4*128+32), x^(4*128-32) mod P for folding 64
// bytes at a time, x^(128+32), x^(128-32) for 16, x^64 for the last 64
// bits, then P and floor(x^64 / P).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t Fold(const std::uint8_t* buf,
                                                            std::size_t len, std::uint32_t crc)
{
    // Aligned to 16 bytes because _mm_load_si128 faults on an unaligned address; the input has no
    // such promise and is read with loadu.
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x0, x1, x2, x3, x4, x5;
    if (len >= 64) {
        x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        // A CRC is linear, so starting from a register equals xoring that register into the first
        // four bytes of the data.
        x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
        buf += 64;
        len -= 64;
        while (len >= 64) {
            // The low-half products are taken first, since the 0x11 multiplications below
            // overwrite the lanes they come from.
            const __m128i x5a = _mm_clmulepi64_si128(x1, x0, 0x00);
            const __m128i x6a = _mm_clmulepi64_si128(x2, x0, 0x00);
            const __m128i x7a = _mm_clmulepi64_si128(x3, x0, 0x00);
            const __m128i x8a = _mm_clmulepi64_si128(x4, x0, 0x00);
            x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
            x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
            x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
            x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
            x1 = _mm_xor_si128(_mm_xor_si128(x1, x5a),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
            x2 = _mm_xor_si128(_mm_xor_si128(x2, x6a),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
            x3 = _mm_xor_si128(_mm_xor_si128(x3, x7a),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
            x4 = _mm_xor_si128(_mm_xor_si128(x4, x8a),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
            buf += 64;
            len -= 64;
        }
        // Four lanes into one.
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
        // Each step moves x1 on by 16 bytes, so it lines up with the next lane before the two are
        // xored.
        for (const __m128i next : {x2, x3, x4}) {
            x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
            x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
            x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
        }
    } else {
        x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
        buf += 16;
        len -= 16;
    }
    // Both branches arrive with the 16-byte constants in x0, and the reduction after the loop
    // still uses their upper half.
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }
    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Keeps the low 32 bits of each 64-bit half.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    // Multiplies by the quotient constant in the upper half of poly; the next product uses the
    // polynomial in the lower half.
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Set before main runs: the processor's features are read first.
const bool kCanFold = [] {
    // Needed because this initializer may run before the constructor that fills in the processor
    // data. Until it has run, kCanFold is false and Crc32 simply uses zlib.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

} // namespace
#endif

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#ifdef SORVANE_CRC_FOLD
    if (kCanFold && n >= 16) {
        // For 100 bytes this is 96: Fold loads 64, takes two steps of 16, and zlib gets the last
        // 4.
        const std::size_t folded = n & ~std::size_t{15};
        // Fold works on the raw register, so the value is inverted on the way in and back on the
        // way out.
        crc = ~Fold(p, folded, ~crc);
        p += folded;
        n -= folded;
    }
#endif
    // Also keeps an empty span's null pointer from zlib, which would answer with the initial value
    // 0 and lose crc.
    if (n == 0)
        return crc;
    return static_cast<std::uint32_t>(::crc32_z(crc, p, n));
}

} // namespace journal
