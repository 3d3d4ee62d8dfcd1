// The conversion core over WAV data: chunk walking, float conversion, seeking, whole decoding,
// cut and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SoundTestSupport.h"

using namespace ViRez;
using namespace soundtest;

namespace {

// Sample i is i * 7 - 1000, so no value repeats and a wrong read position shows in a comparison.
// Counts up to 4824 stay within int16_t (4823 * 7 - 1000 = 32761).
std::vector<int16_t> Ramp(int count)
{
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i * 7 - 1000);
    return v;
}

} // namespace

// The chunk walk has to pass over chunks it does not know, wherever they stand, and count the pad
// byte after an odd-sized one; missing that byte would put the search for "data" one byte off.
TEST(SoundConvertWaveTest, ListBeforeFmtAndOddChunkBeforeData)
{
    const std::vector<int16_t> samples = Ramp(2000);
    Bytes chunks;
    PutChunk(chunks, "LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 0, 0});
    PutChunk(chunks, "fmt ", FmtBody(1, 2, 22050, 16));
    PutChunk(chunks, "odd!", Bytes{1, 2, 3});  // 3 bytes and a pad byte
    PutChunk(chunks, "data", AsBytes(samples));
    MemorySound s(Riff(chunks));
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_WAVE);
    EXPECT_EQ(s.State.Format.wFormatTag, 1);
    EXPECT_EQ(s.State.Format.nChannels, 2);
    EXPECT_EQ(s.State.Format.nSamplesPerSec, 22050u);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 16);
    EXPECT_EQ(s.State.Format.cbSize, 0) << "a 16-byte fmt chunk has no extra size";
    EXPECT_EQ(s.State.BlockSize, 88200) << "one second of output";
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 4000);
    // 333 is no multiple of the 4-byte frame, so reads end inside frames: twelve of them take 3996
    // bytes and the last gets the remaining 4.
    EXPECT_EQ(s.ReadAll(333), AsBytes(samples)) << "odd read sizes across blocks";
    EXPECT_EQ(s.State.EndOfData, 1);
    // The stream stands at its end here, so whole decoding gives these bytes only if it goes back
    // to the start first.
    EXPECT_EQ(s.DecodeAll(), AsBytes(samples)) << "whole decoding starts over";
}

TEST(SoundConvertWaveTest, FloatBecomesSixteenBitsTowardZeroAndClamped)
{
    const float values[] = {1.0f, -1.0f, 0.5f, -0.5f, 0.99999f, 2.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e-6f, -1e-6f};
    // Values are scaled by 32768, cut toward zero and clamped: 0.5 gives 16384, 1.0 gives 32768
    // and is held at 32767, 0.99999 gives 32767.67 and becomes 32767. -1e-6 tells cutting from
    // rounding down, which would give -1. NaN becomes 0.
    const int16_t expected[] = {32767, -32768, 16384, -16384, 32767, 32767, -32768, 0, 0, 0};
    Bytes data(sizeof values);
    std::memcpy(data.data(), values, sizeof values);
    Bytes chunks;
    PutChunk(chunks, "fmt ", FmtBody(3, 2, 8000, 32));
    PutChunk(chunks, "data", data);
    MemorySound s(Riff(chunks));
    ASSERT_EQ(s.Setup(), 0);
    // Format describes the output, not the file: 32-bit floats are reported as 16-bit PCM, with 2
    // * 2 = 4 bytes a frame and 8000 * 4 = 32000 bytes a second. The total is in output bytes too:
    // 40 bytes of floats become 20.
    EXPECT_EQ(s.State.Format.wFormatTag, 1);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 16);
    EXPECT_EQ(s.State.Format.nBlockAlign, 4);
    EXPECT_EQ(s.State.Format.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 20);
    const Bytes pcm = s.DecodeAll();
    ASSERT_EQ(pcm.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(pcm.data(), expected, sizeof expected), 0);
}

TEST(SoundConvertWaveTest, FloatFrameLargerThanItsSamplesIsCutToWholeFrames)
{
    // Block align 12 for two 4-byte samples (4 bytes of padding per frame), bytes per second
    // claiming far more than one second of frames: the output block must never overflow.
    Bytes data;
    for (int f = 0; f < 3000; ++f) {
        // The third float is the padding: taken for a sample, it would be clamped to 32767 and
        // shift the frames after it.
        const float lr[3] = {0.25f, -0.25f, 123.0f};
        data.insert(data.end(), reinterpret_cast<const unsigned char*>(lr), reinterpret_cast<const unsigned char*>(lr) + 12);
    }
    // 3000 * 12 - 5 = 35995 bytes hold 2999 whole frames, each giving two 16-bit samples, which is
    // the 2999 * 4 checked below.
    data.resize(data.size() - 5);  // a partial last frame
    Bytes chunks;
    PutChunk(chunks, "fmt ", FmtBody(3, 2, 1000, 32, 12, 1000000));
    PutChunk(chunks, "data", data);
    MemorySound s(Riff(chunks));
    ASSERT_EQ(s.Setup(), 0);
    const Bytes pcm = s.ReadAll(4096);
    ASSERT_EQ(pcm.size(), 2999u * 4);
    const int16_t first[2] = {8192, -8192};
    EXPECT_EQ(std::memcmp(pcm.data(), first, 4), 0);
    EXPECT_EQ(std::memcmp(pcm.data() + pcm.size() - 4, first, 4), 0);
}

// A seek to a byte within fifteen of the current one, either way, succeeds but leaves the position
// alone. From byte 40, sample 13 is byte 52, 12 away, so reading goes on at 40; sample 14 is byte
// 56, 16 away, so the seek is made. Backward, 7 (byte 28) stays and 6 (byte 24) moves.
TEST(SoundConvertWaveTest, SeekWithinFifteenBytesIsSkipped)
{
    const std::vector<int16_t> samples = Ramp(400);  // stereo: 200 frames of 4 bytes
    const Bytes all = AsBytes(samples);
    struct Case {
        int target;     // sample to seek to after reading 40 bytes (sample 10)
        size_t resume;  // byte the next read starts at
    };
    const Case cases[] = {{13, 40}, {14, 56}, {7, 40}, {6, 24}, {0, 0}, {150, 600}};
    for (const Case& c : cases) {
        MemorySound s(PcmWave(2, 8000, samples));
        ASSERT_EQ(s.Setup(), 0);
        unsigned char buffer[40];
        ASSERT_EQ(SoundConvert_Read(&s.State, buffer, 40), 40);
        EXPECT_EQ(SoundConvert_SeekSample(&s.State, c.target), 0);
        unsigned char next[8];
        ASSERT_EQ(SoundConvert_Read(&s.State, next, 8), 8) << c.target;
        EXPECT_EQ(std::memcmp(next, all.data() + c.resume, 8), 0) << "seek to " << c.target;
    }
}

TEST(SoundConvertWaveTest, SeekPastTheEndAndBackClearsTheEnd)
{
    MemorySound s(PcmWave(1, 8000, Ramp(100)));
    ASSERT_EQ(s.Setup(), 0);
    // Sample 1000 of 100: the seek itself succeeds, and it is the next read that gets nothing,
    // with EndOfData at 1.
    EXPECT_EQ(SoundConvert_SeekSample(&s.State, 1000), 0);
    unsigned char buffer[16];
    EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 16), 0);
    EXPECT_EQ(s.State.EndOfData, 1);
    // Seeking back has to lift the end state, or the read below would still return 0. Sample 98 of
    // mono 16-bit data is byte 196 of 200, which leaves 4 bytes for a request of 16.
    EXPECT_EQ(SoundConvert_SeekSample(&s.State, 98), 0);
    EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 16), 4) << "the last two samples";
    EXPECT_EQ(SoundConvert_SeekSample(&s.State, -1), -1) << "a negative sample is refused";
}

TEST(SoundConvertWaveTest, CutFilesLoadWhatTheyHold)
{
    const std::vector<int16_t> samples = Ramp(500);
    // The sizes written in the data chunk's header, over 1000 bytes of samples: far too large, the
    // largest 32-bit value, and a single byte too many.
    for (int64_t declared : {int64_t{5000}, int64_t{0xFFFFFFFF}, int64_t{1001}}) {
        Bytes chunks;
        PutChunk(chunks, "fmt ", FmtBody(1, 1, 8000, 16));
        PutChunk(chunks, "data", AsBytes(samples), declared);
        MemorySound s(Riff(chunks));
        ASSERT_EQ(s.Setup(), 0) << declared;
        EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 1000) << "the data size is what the stream holds";
        EXPECT_EQ(s.DecodeAll(), AsBytes(samples)) << declared;
    }
}

TEST(SoundConvertWaveTest, MalformedFilesFailTheProbeCleanly)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    auto withFmt = [](const Bytes& fmt, bool data = true) {
        Bytes chunks;
        PutChunk(chunks, "fmt ", fmt);
        if (data) PutChunk(chunks, "data", Bytes(64, 1));
        return Riff(chunks);
    };
    Bytes shortFmt = FmtBody(1, 2, 8000, 16);
    shortFmt.resize(8);
    cases.push_back({"8-byte fmt", withFmt(shortFmt)});
    cases.push_back({"zero channels", withFmt(FmtBody(1, 0, 8000, 16, 4))});
    cases.push_back({"zero rate", withFmt(FmtBody(1, 2, 0, 16, 4, 100))});
    cases.push_back({"zero block align", withFmt(FmtBody(1, 2, 8000, 16, 0, 100))});
    cases.push_back({"zero bytes per second", withFmt(FmtBody(1, 2, 8000, 16, 4, 0))});
    cases.push_back({"huge bytes per second", withFmt(FmtBody(1, 2, 8000, 16, 4, 0xFFFFFFF0))});
    cases.push_back({"64-bit float", withFmt(FmtBody(3, 2, 8000, 64))});
    // Two 32-bit channels need 8 bytes a frame; with a block align of 4 each frame would overlap
    // the next.
    cases.push_back({"float frame smaller than its samples", withFmt(FmtBody(3, 2, 8000, 32, 4))});
    cases.push_back({"no data chunk", withFmt(FmtBody(1, 2, 8000, 16), false)});
    cases.push_back({"not RIFF", Bytes(100, 'x')});
    cases.push_back({"empty", Bytes{}});
    cases.push_back({"RIFF only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}});
    Bytes hugeFmt{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xF0, 0xFF, 0xFF, 0xFF};
    hugeFmt.resize(200, 0);
    cases.push_back({"fmt larger than the file", hugeFmt});
    for (const Case& c : cases) {
        MemorySound s(c.file);
        const int before = Memory_GetAllocCount();
        EXPECT_EQ(s.Setup(), -1) << c.name;
        EXPECT_EQ(s.State.Initialized, 0) << c.name;
        EXPECT_EQ(Memory_GetAllocCount(), before) << c.name << ": nothing held";
        unsigned char buffer[4];
        EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 4), -1) << c.name;
        EXPECT_EQ(SoundConvert_Release(&s.State), -1) << c.name;
    }
}

// An empty data chunk opens with no data; decoding it whole gets no block (the allocator gives
// none for 0 bytes), so a sound held in memory cannot be made of it.
TEST(SoundConvertWaveTest, AnEmptyDataChunkOpensAndDecodesToNoBlock)
{
    for (const int tag : {1, 3}) {
        Bytes chunks;
        PutChunk(chunks, "fmt ", FmtBody(tag, 2, 22050, tag == 1 ? 16 : 32));
        PutChunk(chunks, "data", Bytes{});
        MemorySound s(Riff(chunks));
        ASSERT_EQ(s.Setup(), 0) << tag;
        EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 0) << tag;
        unsigned char buffer[4];
        EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 4), 0) << tag;
        WAVEFORMATEX format{};
        // A non-null start value, so that the null check below proves the call itself cleared the
        // pointer on failure.
        void* pcm = reinterpret_cast<void*>(1);
        int size = -1;
        const int before = Memory_GetAllocCount();
        EXPECT_EQ(SoundConvert_DecodeAll(&s.State, &format, &pcm, &size), -1) << tag;
        EXPECT_EQ(pcm, nullptr) << tag;
        EXPECT_EQ(Memory_GetAllocCount(), before) << tag;
    }
}

// A block of one second is sized from the header: beyond 64 MiB only when the data holds as
// much. A fmt chunk of any length the file holds is read.
TEST(SoundConvertWaveTest, BlocksBeyondAnyRealRateAreTakenWhenTheDataHoldsThem)
{
    constexpr int kRate = (64 << 20) + 4;  // 8-bit mono: a second of 64 MiB and 4 bytes
    auto wave = [](size_t dataBytes) {
        Bytes chunks;
        PutChunk(chunks, "fmt ", FmtBody(1, 1, kRate, 8));
        Bytes data(dataBytes, 0x80);
        // The last byte differs from the rest. The read from two bytes before the end has to
        // return it second, which shows that the seek landed exactly there.
        data[dataBytes - 1] = 0x7F;
        PutChunk(chunks, "data", data);
        return Riff(chunks);
    };
    MemorySound held(wave(static_cast<size_t>(kRate)));
    ASSERT_EQ(held.Setup(), 0);
    EXPECT_EQ(held.State.BlockSize, kRate);
    ASSERT_EQ(SoundConvert_SeekSample(&held.State, kRate - 2), 0);
    unsigned char last[4] = {};
    EXPECT_EQ(SoundConvert_Read(&held.State, last, 4), 2);
    EXPECT_EQ(last[1], 0x7F);
    // The same header over 64 bytes: a second's block the data cannot justify allocates nothing.
    MemorySound claimed(wave(64));
    const int before = Memory_GetAllocCount();
    EXPECT_EQ(claimed.Setup(), -1);
    EXPECT_EQ(Memory_GetAllocCount(), before);
    // A fmt chunk longer than any format record with its extra bytes.
    Bytes fmt = FmtBody(1, 1, 8000, 8);
    // An extra size of 0 follows the 16 bytes, so the chunk's other 65546 bytes are not declared
    // as format data; FmtChunkSize still gives the full 65564.
    PutU16(fmt, 0);
    fmt.resize(18 + 0x10000 + 10, 0xEE);
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", Bytes{1, 2, 3, 4});
    MemorySound longFmt(Riff(chunks));
    ASSERT_EQ(longFmt.Setup(), 0);
    EXPECT_EQ(longFmt.State.FmtChunkSize, int(fmt.size()));
    EXPECT_EQ(longFmt.DecodeAll(), (Bytes{1, 2, 3, 4}));
}

TEST(SoundConvertWaveTest, PcmFmtLongerThanEighteenBytesAndEightBitData)
{
    Bytes fmt = FmtBody(1, 1, 11025, 8);
    PutU16(fmt, 0);
    // 16 + 2 + 3 = 21 bytes, so the data chunk is found only if the pad byte is passed over.
    fmt.insert(fmt.end(), {9, 9, 9});  // odd-sized chunk: pad byte before data
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", Bytes{0x80, 0x81, 0x7F});
    MemorySound s(Riff(chunks));
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.FmtChunkSize, 21);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 8);
    EXPECT_EQ(s.DecodeAll(), (Bytes{0x80, 0x81, 0x7F}));
}

// A state takes calls only once it is set up: before that Read and SeekSample give -1, and so does
// a second Release. While it is set up, a negative read size is an error but a size of 0 is a
// valid read of nothing.
TEST(SoundConvertWaveTest, HostileCallsOnStates)
{
    MemorySound s(PcmWave(1, 8000, Ramp(10)));
    unsigned char buffer[4];
    EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 4), -1) << "not set up";
    EXPECT_EQ(SoundConvert_SeekSample(&s.State, 0), -1);
    EXPECT_EQ(SoundConvert_Setup(nullptr, &s.Stream, 0, 2, 0), -1);
    EXPECT_EQ(SoundConvert_Setup(&s.State, nullptr, 0, 2, 0), -1);
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(SoundConvert_Read(&s.State, buffer, -5), -1);
    EXPECT_EQ(SoundConvert_Read(&s.State, buffer, 0), 0);
    EXPECT_EQ(SoundConvert_Release(&s.State), 0);
    EXPECT_EQ(SoundConvert_Release(&s.State), -1) << "released twice";
}

TEST(SoundConvertWaveTest, NothingKnownFailsWithEveryDecoderOn)
{
    MemorySound s(Bytes(4096, 0x11));
    EXPECT_EQ(s.Setup(), -1);
    EXPECT_EQ(s.State.Initialized, 0);
}
