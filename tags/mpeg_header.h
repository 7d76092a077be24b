#pragma once
// The 4-byte header of an MPEG audio frame: 11 sync bits (0xFF, then the top
// three bits of the second byte), then version, layer, protection, bitrate
// index, sample-rate index, padding, private bit, channel mode, mode
// extension, copyright, original and emphasis.

#include <cstdint>
#include <optional>

#include "tags/tag_records.h"

namespace tags {

// The bitrate in kbit/s for a version id, layer and bitrate index (0 for
// free format and for index 15); nullopt for the reserved layer 0, which has
// no table.
std::optional<std::uint32_t> MpegBitrate(std::uint16_t versionId, std::uint16_t layer,
                                         unsigned index);
// The sampling rate in Hz (0 for index 3); nullopt for the reserved version
// id 1.
std::optional<std::uint32_t> MpegSampleRate(std::uint16_t versionId, unsigned index);

// Decodes the header whose second byte is b; c and d are the third and
// fourth bytes when the file holds them. Fields that come from a missing
// byte keep their values, as do the bitrate of the reserved layer 0 and the
// sampling rate of the reserved version id 1.
void DecodeMpegHeader(std::uint8_t b, std::optional<std::uint8_t> c, std::optional<std::uint8_t> d,
                      MpegHeader& header);

} // namespace tags
