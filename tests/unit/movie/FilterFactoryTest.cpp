// The library's DirectShow filter factories and the memory stream: a filter object that cannot be
// allocated gives null (and E_OUTOFMEMORY) instead of an exception, so that the MP3 conversion
// logs the step that failed; a stream with a throughput limit hands out its bytes no sooner than
// they arrive (timed on the steered clock), one without a limit at once.
#include <gtest/gtest.h>

#include <functional>

#include "PlatformTest.h"
#include "SoundFixture.h"
#include "memory/VqMemory.h"
#include "movie/VqMovieFilterWin.h"
#include "movie/VqMovieTestHooks.h"
#include "sound/VqSoundConvert.h"

using namespace ViRez;

namespace {

class FilterFactoryTest : public SoundFixture {
protected:
    void TearDown() override
    {
        StrmBaseFilter_FailAllocationForTest(0);
        PlatformTest::SetSteeredClock(false);
        SoundFixture::TearDown();
    }
};

// A memory reader's IAsyncReader over a stream (the test releases both through Close).
struct StreamReader {
    D_CMemStream* stream = nullptr;
    D_CMemReader* reader = nullptr;
    IAsyncReader* pin = nullptr;

    StreamReader(const std::vector<uint8_t>& bytes, DWORD kbPerSecond)
    {
        stream = StrmBaseFilter_NewMemStream(bytes.data(), static_cast<DWORD>(bytes.size()), 0, kbPerSecond);
        D_CMediaType type;
        type.majortype = MEDIATYPE_Stream;
        HRESULT hr = E_FAIL;
        reader = StrmBaseFilter_NewMemReader(stream, &type, &hr);
        IPin* out = DirectShow_FindPin(StrmBaseFilter_MemReaderFilter(reader), PINDIR_OUTPUT);
        if (out != nullptr) {
            out->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&pin));
            out->Release();
        }
    }
    ~StreamReader()
    {
        if (pin != nullptr) pin->Release();
        StrmBaseFilter_DeleteMemReader(reader);
        StrmBaseFilter_DeleteMemStream(stream);
    }
};

std::vector<uint8_t> Counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

}  // namespace

TEST_F(FilterFactoryTest, EveryFactoryAnswersAFailedAllocationWithNull)
{
    static const uint8_t kData[16] = {};
    struct Case {
        const char* name;
        bool reportsResult;
        // Makes the object (hr out, may be ignored) and hands back a function that releases it,
        // or null when none was made.
        std::function<std::function<void()>(HRESULT*)> make;
    };
    D_CMemStream* shared = StrmBaseFilter_NewMemStream(kData, sizeof kData, 0, INFINITE);
    ASSERT_NE(shared, nullptr);
    D_CMediaType type;
    const Case cases[] = {
        {"memory stream", false,
         [](HRESULT*) -> std::function<void()> {
             D_CMemStream* s = StrmBaseFilter_NewMemStream(kData, sizeof kData, 0, INFINITE);
             if (s == nullptr) return nullptr;
             return [s] { StrmBaseFilter_DeleteMemStream(s); };
         }},
        {"memory reader", true,
         [&](HRESULT* hr) -> std::function<void()> {
             D_CMemReader* r = StrmBaseFilter_NewMemReader(shared, &type, hr);
             if (r == nullptr) return nullptr;
             return [r] { StrmBaseFilter_DeleteMemReader(r); };
         }},
        {"sample grabber", true,
         [](HRESULT* hr) -> std::function<void()> {
             D_CSampleGrabber* g = StrmBaseFilter_NewSampleGrabber(nullptr, hr);
             if (g == nullptr) return nullptr;
             return [g] { StrmBaseFilter_SampleGrabberFilter(g)->Release(); };
         }},
        {"movie renderer", true,
         [](HRESULT* hr) -> std::function<void()> {
             D_CMovieRender* r = StrmBaseFilter_NewMovieRender(nullptr, hr);
             if (r == nullptr) return nullptr;
             return [r] { r->Release(); };
         }},
    };
    for (const Case& c : cases) {
        const int blocks = Memory_GetAllocCount();
        StrmBaseFilter_FailAllocationForTest(1);
        HRESULT hr = S_OK;
        EXPECT_FALSE(c.make(&hr)) << c.name;
        if (c.reportsResult) {
            EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
        }
        StrmBaseFilter_FailAllocationForTest(1);
        EXPECT_FALSE(c.make(nullptr)) << c.name << ": without a result to report";
        EXPECT_EQ(Memory_GetAllocCount(), blocks) << c.name;
        // The failure was the one asked for: the next object is made, in a tracked block.
        hr = E_FAIL;
        const std::function<void()> release = c.make(&hr);
        ASSERT_TRUE(release) << c.name;
        if (c.reportsResult) {
            EXPECT_EQ(hr, S_OK) << c.name;
        }
        EXPECT_GT(Memory_GetAllocCount(), blocks) << c.name;
        release();
        EXPECT_EQ(Memory_GetAllocCount(), blocks) << c.name;
    }
    StrmBaseFilter_DeleteMemStream(shared);
    // Null is allowed where objects are deleted.
    StrmBaseFilter_DeleteMemReader(nullptr);
    StrmBaseFilter_DeleteMemStream(nullptr);
}

TEST_F(FilterFactoryTest, TheMp3ConversionLogsTheFilterItCouldNotMake)
{
    constexpr int kOnlyTheGraph = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_OGG |
                                  SOUND_DECODER_OFF_ACM_MP3;
    // The filter objects of the conversion in the order it makes them.
    const struct {
        int failing;
        const char16_t* message;
    } cases[] = {
        {1, u"MP3変換用 D_CMemStream の作成に失敗しました"},
        {2, u"MP3変換用 D_CMemReader の作成に失敗しました"},
        {3, u"MP3変換用 D_CSampleGrabber の作成に失敗しました"},
    };
    for (const auto& c : cases) {
        const int blocks = Memory_GetAllocCount();
        StrmBaseFilter_FailAllocationForTest(c.failing);
        {
            soundtest::MemorySound sound(soundtest::Bytes(4000, 0x5a));
            EXPECT_EQ(sound.Setup(kOnlyTheGraph), -1) << c.failing;
            EXPECT_EQ(sound.State.Initialized, 0) << c.failing;
        }
        EXPECT_NE(LogText().find(c.message), std::u16string::npos) << c.failing;
        EXPECT_EQ(Memory_GetAllocCount(), blocks) << c.failing << ": nothing held";
    }
}

TEST_F(FilterFactoryTest, ALimitedStreamHandsOutBytesNoSoonerThanTheyArrive)
{
    const std::vector<uint8_t> bytes = Counting(64000);
    PlatformTest::SetSteeredClock(true);
    // 100 kilobytes a second: 100 bytes a millisecond from the stream's making.
    StreamReader limited(bytes, 100);
    ASSERT_NE(limited.pin, nullptr);
    const long long start = PlatformTest::SteeredClockMicroseconds();
    std::vector<uint8_t> buffer(bytes.size());
    const struct {
        LONGLONG position;
        LONG length;
        HRESULT result;
        long long doneByMs;  // the byte after the read's last arrives then
    } reads[] = {
        {0, 20000, S_OK, 200},
        {0, 1000, S_OK, 200},          // already here: no wait
        {50000, 10000, S_OK, 600},     // a seek ahead waits for the bytes up to its end
        {63000, 4000, S_FALSE, 640},   // cut at the end of the stream
        {64000, 10, S_FALSE, 640},
    };
    for (const auto& r : reads) {
        std::fill(buffer.begin(), buffer.end(), 0);
        EXPECT_EQ(limited.pin->SyncRead(r.position, r.length, buffer.data()), r.result) << r.position;
        // The steered clock moves only by the reads' sleeps: each ends exactly at its arrival.
        EXPECT_EQ(PlatformTest::SteeredClockMicroseconds() - start, r.doneByMs * 1000) << r.position;
        const size_t copied = static_cast<size_t>(std::min<LONGLONG>(r.length, 64000 - r.position));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + copied, bytes.begin() + r.position)) << r.position;
    }
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(limited.pin->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 64000);
    EXPECT_EQ(available, 64000);

    // Without a limit (INFINITE, and 0 taken alike) no time passes.
    for (DWORD none : {static_cast<DWORD>(INFINITE), 0u}) {
        StreamReader open(bytes, none);
        ASSERT_NE(open.pin, nullptr);
        const long long before = PlatformTest::SteeredClockMicroseconds();
        EXPECT_EQ(open.pin->SyncRead(0, 64000, buffer.data()), S_OK);
        EXPECT_EQ(buffer, bytes);
        EXPECT_EQ(PlatformTest::SteeredClockMicroseconds(), before) << none;
        EXPECT_EQ(open.pin->Length(&total, &available), S_OK);
        EXPECT_EQ(available, 64000) << none;
    }
}

TEST_F(FilterFactoryTest, HostileStreamsAndReadsAreRefused)
{
    const std::vector<uint8_t> bytes = Counting(100);
    EXPECT_EQ(StrmBaseFilter_NewMemStream(nullptr, 100, 0, INFINITE), nullptr);
    EXPECT_EQ(StrmBaseFilter_NewMemStream(bytes.data(), 0, 0x80000000u, INFINITE), nullptr) << "a negative length";
    HRESULT hr = S_OK;
    D_CMediaType type;
    EXPECT_EQ(StrmBaseFilter_NewMemReader(nullptr, &type, &hr), nullptr);
    EXPECT_EQ(hr, E_POINTER);
    StreamReader reader(bytes, INFINITE);
    ASSERT_NE(reader.pin, nullptr);
    uint8_t buffer[8] = {};
    EXPECT_EQ(reader.pin->SyncRead(-1, 8, buffer), E_INVALIDARG);
    EXPECT_EQ(reader.pin->SyncRead(0, -8, buffer), E_INVALIDARG);
    EXPECT_EQ(reader.pin->SyncRead(0, 8, nullptr), E_POINTER);
    EXPECT_EQ(reader.pin->SyncRead(0x7fffffffffffLL, 8, buffer), S_FALSE);
    EXPECT_EQ(reader.pin->SyncRead(96, 8, buffer), S_FALSE);
    EXPECT_TRUE(std::equal(buffer, buffer + 4, bytes.begin() + 96));
}
