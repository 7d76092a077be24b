/*
 * Decodes the bytes behind the first sync byte of an MPEG audio frame header and looks up bitrate
 * and sampling rate in constant tables. DecodeMpegHeader takes version and layer from the second
 * byte first, because both lookups for the third byte need them. The sync bits are not checked
 * here, so the caller must have found the sync.
 */
#include "tags/mpeg_header.h"

#include <array>

namespace tags {

namespace {

using BitrateRow = std::array<std::uint16_t, 16>;

// kbit/s by bitrate index; index 0 is free format, 15 is not allowed (0).
// MPEG-1 (ISO/IEC 11172-3):
constexpr BitrateRow kMpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                     256, 288, 320, 352, 384, 416, 448, 0};
constexpr BitrateRow kMpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 160, 192, 224, 256, 320, 384, 0};
constexpr BitrateRow kMpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                     112, 128, 160, 192, 224, 256, 320, 0};
// The lower sampling frequencies (ISO/IEC 13818-3), shared by MPEG-2.5:
constexpr BitrateRow kMpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 144, 160, 176, 192, 224, 256, 0};
constexpr BitrateRow kMpeg2Layer23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                      64, 80, 96, 112, 128, 144, 160, 0};

} // namespace

std::optional<std::uint32_t> MpegBitrate(std::uint16_t versionId, std::uint16_t layer,
                                         unsigned index)
{
    if (layer == 0 || layer > 3 || index > 15)
        return std::nullopt;
    const BitrateRow* row;
    // The layer bits count backwards: 3 is Layer I, 2 is Layer II, 1 is Layer III. Each version id
    // but 3 takes the lower tables, even the reserved 1, which only MpegSampleRate turns down.
    if (versionId == 3)
        row = layer == 3 ? &kMpeg1Layer1 : layer == 2 ? &kMpeg1Layer2 : &kMpeg1Layer3;
    else
        row = layer == 3 ? &kMpeg2Layer1 : &kMpeg2Layer23;
    return (*row)[index];
}

std::optional<std::uint32_t> MpegSampleRate(std::uint16_t versionId, unsigned index)
{
    // Indexed by the raw version id, so the reserved id needs its row of zeros to keep MPEG-2 and
    // MPEG-1 in place.
    static constexpr std::array<std::array<std::uint32_t, 4>, 4> kRates = {{
        {11025, 12000, 8000, 0},  // MPEG-2.5
        {0, 0, 0, 0},             // reserved
        {22050, 24000, 16000, 0}, // MPEG-2
        {44100, 48000, 32000, 0}, // MPEG-1
    }};
    if (versionId == 1 || versionId > 3 || index > 3)
        return std::nullopt;
    return kRates[versionId][index];
}

void DecodeMpegHeader(std::uint8_t b, std::optional<std::uint8_t> c, std::optional<std::uint8_t> d,
                      MpegHeader& header)
{
    header.versionId = (b >> 3) & 3;
    header.layer = (b >> 1) & 3;
    header.protection = b & 1;
    if (c) {
        // Bytes 0xFB 0x90 give version 3, layer 1 and bitrate index 9, so 128 kbit/s; rate index 0
        // then gives 44100 Hz.
        if (auto rate = MpegBitrate(header.versionId, header.layer, *c >> 4))
            header.bitrate = *rate;
        if (auto rate = MpegSampleRate(header.versionId, (*c >> 2) & 3))
            header.sampleRate = *rate;
        // Bit 1, the padding bit, is not stored.
        header.privateBit = *c & 1;
    }
    if (d) {
        header.channelMode = *d >> 6;
        // Has a meaning only in joint stereo (channelMode 1), but is stored for every mode.
        header.modeExtension = (*d >> 4) & 3;
        header.copyright = (*d >> 3) & 1;
        header.original = (*d >> 2) & 1;
        header.emphasis = *d & 3;
    }
}

} // namespace tags
