// The audio compression manager as a hostile caller meets it: stale handles, unprepared headers,
// formats no codec takes, partial blocks, and the module's table.
#include <gtest/gtest.h>

#include <vector>

#include "PlatformMsacm32.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Fills in an IMA ADPCM format at 22050 Hz with 4 bits per sample. The channel count and block
// size are taken unchecked, so callers can build invalid formats too; cbSize stays 0 and the
// average byte rate is the same for any block size.
WAVEFORMATEX Ima(int channels, int blockAlign)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = 22050;
    f.nBlockAlign = static_cast<WORD>(blockAlign);
    f.wBitsPerSample = 4;
    f.nAvgBytesPerSec = 11100;
    return f;
}

} // namespace

// Follows one stream through its life: suggest a PCM format, open, ask for sizes, prepare the
// header, convert, unprepare, close. The calls at the end repeat steps out of order and must be
// refused with an error code.
TEST(Msacm32Test, SuggestOpenConvertWholeBlocksAndClose)
{
    WAVEFORMATEX src = Ima(1, 36);  // 4 header bytes + 32 data bytes: 65 samples
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    // The tag flag fixes just the format tag; the call fills in the rest: 16 bits, one channel and
    // 22050 * 2 = 44100 bytes per second.
    ASSERT_EQ(acmFormatSuggest(nullptr, &src, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
    EXPECT_EQ(pcm.wBitsPerSample, 16);
    EXPECT_EQ(pcm.nChannels, 1);
    EXPECT_EQ(pcm.nAvgBytesPerSec, 44100u);
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &src, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
    DWORD out = 0;
    // 118 source bytes hold three blocks of 36, and the 10 left over add nothing: 3 * 65 samples *
    // 2 bytes = 390.
    EXPECT_EQ(acmStreamSize(stream, 36 * 3 + 10, &out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 3u * 65 * 2) << "whole blocks";

    // A decoded block takes 130 bytes, so the 265-byte destination holds two blocks with 5 bytes
    // spare. The destination, not the source, ends the conversion: 72 bytes used, 260 written.
    std::vector<BYTE> in(36 * 3 + 10, 0x77), dst(65 * 2 * 2 + 5);
    in[0] = 0x10;  // predictor 16, step index 0
    in[1] = in[2] = 0;
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = in.data();
    h.cbSrcLength = static_cast<DWORD>(in.size());
    h.pbDst = dst.data();
    h.cbDstLength = static_cast<DWORD>(dst.size());
    EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 72u) << "two blocks fit the destination";
    EXPECT_EQ(h.cbDstLengthUsed, 260u);
    // The first sample of a block is the predictor from its header, stored low byte first.
    EXPECT_EQ(static_cast<int16_t>(dst[0] | dst[1] << 8), 16);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &h, 0), ACMERR_UNPREPARED);
    h.cbStruct = 8;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE) << "closed twice";
    EXPECT_EQ(acmStreamSize(stream, 10, &out, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamConvert(reinterpret_cast<HACMSTREAM>(&out), &h, 0), MMSYSERR_INVALHANDLE) << "a foreign pointer";
}

TEST(Msacm32Test, FormatsNoCodecTakes)
{
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    struct Case {
        const char* name;
        WAVEFORMATEX format;
    };
    // Each format below fails for its own reason. The odd block, for instance, has 37 - 4 = 33
    // data bytes, which do not divide into 4-byte words.
    WAVEFORMATEX unknown = Ima(1, 36);
    unknown.wFormatTag = 0x1234;
    WAVEFORMATEX noChannels = Ima(0, 36);
    WAVEFORMATEX oddBlock = Ima(1, 37);
    WAVEFORMATEX msShort = Ima(2, 10);
    msShort.wFormatTag = WAVE_FORMAT_ADPCM;  // no coefficient table (cbSize 0)
    WAVEFORMATEX mp3 = Ima(2, 1);
    mp3.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.nSamplesPerSec = 44101;
    const Case cases[] = {{"unknown tag", unknown}, {"no channels", noChannels}, {"block not of whole words", oddBlock},
                          {"MS ADPCM without coefficients", msShort}, {"MP3 at no MPEG rate", mp3}};
    for (const Case& c : cases) {
        // A modifiable copy, since the cases are const and acmFormatSuggest takes a pointer to
        // non-const.
        WAVEFORMATEX f = c.format;
        EXPECT_EQ(acmFormatSuggest(nullptr, &f, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE) << c.name;
        // Starts non-null so the check below proves that a failed open clears the handle.
        HACMSTREAM stream = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&stream, nullptr, &f, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE) << c.name;
        EXPECT_EQ(stream, nullptr) << c.name;
    }
    WAVEFORMATEX ima = Ima(1, 36);
    WAVEFORMATEX eightBit = pcm;
    eightBit.nChannels = 1;
    eightBit.nSamplesPerSec = 22050;
    eightBit.wBitsPerSample = 8;
    eightBit.nBlockAlign = 1;
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &ima, &eightBit, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE) << "only 16-bit output";
    // 4 bytes cannot hold a WAVEFORMATEX, so the size is refused before the otherwise usable
    // formats matter.
    EXPECT_EQ(acmFormatSuggest(nullptr, &ima, &pcm, 4, 0), MMSYSERR_INVALPARAM) << "no room for the format";
}

TEST(Msacm32Test, LoadedByNameWithItsEightFunctions)
{
    HMODULE module = LoadLibraryW(u"msacm32.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"acmFormatSuggest", "acmStreamOpen", "acmStreamClose", "acmMetrics", "acmStreamPrepareHeader",
                             "acmStreamConvert", "acmStreamUnprepareHeader", "acmStreamSize"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    DWORD size = 0;
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    EXPECT_GE(size, 32u);
    FreeLibrary(module);
    // The switch outlasts this test, so it is turned back off; otherwise later loads of the module
    // in the same process would fail.
    PlatformTest::SetModuleDisabled("msacm32.dll", true);
    EXPECT_EQ(LoadLibraryW(u"msacm32.dll"), nullptr);
    PlatformTest::SetModuleDisabled("msacm32.dll", false);
}
