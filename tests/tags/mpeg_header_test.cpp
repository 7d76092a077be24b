#include "tags/mpeg_header.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeMpegHeader, FieldsOfACommonHeader)
{
    // FF FB 90 64: MPEG-1 Layer III, no CRC, 128 kbit/s, 44.1 kHz, joint
    // stereo, mode extension 2, original.
    tags::MpegHeader h;
    tags::DecodeMpegHeader(0xFB, 0x90, 0x64, h);
    tags::MpegHeader expected;
    expected.versionId = 3;
    expected.layer = 1;
    expected.protection = 1;
    expected.bitrate = 128;
    expected.sampleRate = 44100;
    expected.privateBit = 0;
    expected.channelMode = 1;
    expected.modeExtension = 2;
    expected.copyright = 0;
    expected.original = 1;
    expected.emphasis = 0;
    EXPECT_EQ(h, expected);

    // Every bit of the fourth byte set: mono, extension 3, copyright,
    // original, emphasis 3; the private bit of the third.
    tags::MpegHeader all;
    tags::DecodeMpegHeader(0xFA, 0x91, 0xFF, all);
    EXPECT_EQ(all.protection, 0);
    EXPECT_EQ(all.privateBit, 1);
    EXPECT_EQ(all.channelMode, 3);
    EXPECT_EQ(all.modeExtension, 3u);
    EXPECT_EQ(all.copyright, 1);
    EXPECT_EQ(all.original, 1);
    EXPECT_EQ(all.emphasis, 3);
}

TEST(DecodeMpegHeader, BitrateAndSampleRateTables)
{
    struct Case {
        std::uint8_t b;
        std::uint8_t c;
        std::uint32_t bitrate;
        std::uint32_t sampleRate;
    };
    const Case cases[] = {
        {0xFB, 0x80, 112, 44100}, // MPEG-1 Layer III, index 8
        {0xF3, 0x80, 64, 22050},  // MPEG-2 Layer III, index 8
        {0xE3, 0x80, 64, 11025},  // MPEG-2.5 Layer III, index 8
        {0xFD, 0x84, 128, 48000}, // MPEG-1 Layer II, index 8
        {0xFF, 0x88, 256, 32000}, // MPEG-1 Layer I, index 8
        {0xF7, 0x84, 128, 24000}, // MPEG-2 Layer I, index 8
        {0xF5, 0x88, 64, 16000},  // MPEG-2 Layer II, index 8
        {0xFB, 0xE0, 320, 44100}, // MPEG-1 Layer III, index 14
        {0xFF, 0xE0, 448, 44100}, // MPEG-1 Layer I, index 14
        {0xF3, 0xE0, 160, 22050}, // MPEG-2 Layer III, index 14
        {0xF7, 0xE0, 256, 22050}, // MPEG-2 Layer I, index 14
        {0xE3, 0x18, 8, 8000},    // MPEG-2.5 Layer III, index 1
        {0xFB, 0x00, 0, 44100},   // free format
        {0xFB, 0xF0, 0, 44100},   // index 15 has no bitrate
        {0xFB, 0x9C, 128, 0},     // sample-rate index 3 has no rate
        {0xEB, 0x90, 80, 7},      // reserved version id 1: the MPEG-2 row; sample rate kept
    };
    for (const auto& c : cases) {
        tags::MpegHeader h;
        h.sampleRate = 7;
        tags::DecodeMpegHeader(c.b, c.c, 0, h);
        EXPECT_EQ(h.bitrate, c.bitrate) << std::hex << int(c.b) << ' ' << int(c.c);
        EXPECT_EQ(h.sampleRate, c.sampleRate) << std::hex << int(c.b) << ' ' << int(c.c);
    }
}

TEST(DecodeMpegHeader, ReservedLayerAndMissingBytesKeepValues)
{
    tags::MpegHeader h;
    h.bitrate = 99;
    tags::DecodeMpegHeader(0xF9, 0x90, 0x00, h); // layer 0
    EXPECT_EQ(h.layer, 0);
    EXPECT_EQ(h.bitrate, 99u);
    EXPECT_EQ(h.sampleRate, 44100u);

    // The file ended after the sync: only the second byte's fields change.
    tags::MpegHeader cut;
    cut.sampleRate = 5;
    cut.channelMode = 2;
    tags::DecodeMpegHeader(0xFB, std::nullopt, std::nullopt, cut);
    EXPECT_EQ(cut.versionId, 3);
    EXPECT_EQ(cut.layer, 1);
    EXPECT_EQ(cut.sampleRate, 5u);
    EXPECT_EQ(cut.channelMode, 2);
}

} // namespace
