/*
 * Drives DirectSound buffers through their public interface and checks the samples, cursors,
 * states and error codes that come back. Tests on the fixture fill a buffer with known samples,
 * start it and ask RenderAudio for a stated number of mixed frames, so output can be compared
 * sample by sample. The DirectSoundDevice tests open a device through SDL instead, where mixing
 * goes on in another thread, and so check return codes and clean endings rather than samples.
 * Buffers are released by the test that made them, before the fixture releases its object and
 * expects no voice to remain.
 */
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AudioTestSupport.h"

namespace {

// The three CTRL flags are what let a buffer accept SetFrequency, SetPan and SetVolume. The volume
// test passes a smaller set to see the calls refused with DSERR_CONTROLUNAVAIL.
constexpr DWORD kFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                         DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC;

// Holds one DirectSound object per test. A failed ASSERT in SetUp skips the test body but not
// TearDown, so TearDown has to cope with a null sound.
class DirectSound : public ManualAudio {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the object is created and torn down after it is
        // released, so the object lives wholly inside the base's settings.
        ManualAudio::SetUp();
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
        // The primary buffer test depends on this level: SetFormat succeeds under it and is
        // refused once the level drops to normal.
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        if (sound != nullptr) sound->Release();
        // Counted after the release, so that a voice outliving its buffer and its object shows up
        // in the test that leaked it.
        EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
        ManualAudio::TearDown();
    }
    // Takes the format by value because the descriptor wants a pointer to a mutable one; that
    // pointer is good for the length of the call. EXPECT is used since a gtest ASSERT cannot stand
    // in a function that returns a value, so after a failure the caller still gets the pointer as
    // the call left it.
    IDirectSoundBuffer* MakeBuffer(WAVEFORMATEX format, DWORD bytes, DWORD flags = kFlags)
    {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, {}};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return buffer;
    }
    // Copies the data in from offset 0. An ASSERT that fails here leaves this helper but not the
    // calling test, which carries on with the failure recorded.
    static void Fill(IDirectSoundBuffer* buffer, const void* data, DWORD bytes)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        // A lock that starts at 0 and fits the buffer has no reason to split, so the first part
        // must cover the request; the memcpy below fills that part alone.
        ASSERT_EQ(n1, bytes);
        std::memcpy(p1, data, n1);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    IDirectSound* sound = nullptr;
};

TEST_F(DirectSound, StereoAtFullVolumeAndCentreComesOutUnchangedAndALoopWraps)
{
    const std::vector<int16_t> ramp = Ramp(1000, 2);
    // 4000 bytes at 4 bytes a stereo frame are exactly the 1000 frames of the ramp, so the loop
    // point falls on the ramp's end.
    IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(2, 44100, 16), 4000);
    Fill(buffer, ramp.data(), 4000);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(1500);
    // 1500 frames are 3000 samples. The ramp has 2000, so from index 2000 on the comparison starts
    // again at ramp[0], which proves that the loop drops or repeats nothing.
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(out[i], ramp[i % 2000]) << i;
    DWORD play = 0, write = 0, status = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // 1500 frames played less one full turn of 1000 leaves the cursor on frame 500, byte 2000.
    EXPECT_EQ(play, 500u * 4);
    EXPECT_EQ(write, (500u + 441) * 4);  // one mix period ahead
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    buffer->Release();
}

TEST_F(DirectSound, AOnceOnlyBufferStopsAtItsEndWithTheCursorAtZeroAndStopKeepsThePosition)
{
    const std::vector<int16_t> ramp = Ramp(600, 2);
    IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(2, 44100, 16), 2400);
    Fill(buffer, ramp.data(), 2400);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    PlatformTest::RenderAudio(200);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    PlatformTest::RenderAudio(300);  // silence while stopped
    // Status starts at 1 so that the zero expected at the end has to be written by GetStatus. The
    // position 800 is 200 frames of 4 bytes; the 300 frames rendered while stopped must not move
    // it.
    DWORD play = 0, status = 1;
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 800u);
    // Play takes no position, so it goes on where Stop left the cursor: frame 200, which is sample
    // 400 of the ramp.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(800);
    for (size_t i = 0; i < 800; ++i) ASSERT_EQ(out[i], ramp[400 + i]) << i;
    // 400 of the 600 frames were left, giving 800 samples of sound; the other 400 rendered frames
    // are silence, as the buffer does not loop.
    for (size_t i = 800; i < 1600; ++i) ASSERT_EQ(out[i], 0) << i;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    buffer->Release();
}

TEST_F(DirectSound, LockSplitsAtTheEndAndUnlockWritesBothParts)
{
    IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(1, 44100, 16), 4000);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // 3600 plus 1000 runs 600 bytes past the end of the 4000, so the lock gives 400 bytes at the
    // tail and 600 from the start.
    ASSERT_EQ(buffer->Lock(3600, 1000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(n2, 600u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    // An unknown pointer is refused and loses nothing.
    char foreign[8];
    EXPECT_EQ(buffer->Unlock(foreign, 8, nullptr, 0), DSERR_INVALIDPARAM);
    // Succeeds although the call before it was refused, which shows that the refusal left the lock
    // in place.
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM);  // already unlocked
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored and the whole buffer comes back in
    // one part.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 4000u);
    const auto* bytes = static_cast<const unsigned char*>(p1);
    // The second part landed on bytes 0 to 599 and the first on 3600 to 3999. Byte 600 was not
    // locked and still holds zero, so nothing spilled past the second part.
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[599], 0x22);
    EXPECT_EQ(bytes[600], 0);
    EXPECT_EQ(bytes[3600], 0x11);
    EXPECT_EQ(bytes[3999], 0x11);
    buffer->Unlock(p1, n1, p2, n2);
    // Out of range: refused.
    EXPECT_EQ(buffer->Lock(4000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // Starts inside the buffer, but asks for one frame pair more than its 4000 bytes; a lock may
    // wrap, yet not cover more than the buffer.
    EXPECT_EQ(buffer->Lock(0, 4004, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DirectSound, VolumeAndPanAttenuateInHundredthsOfADecibel)
{
    std::vector<int16_t> constant(2000, 10000);
    // Volume and pan are in hundredths of a decibel, so the gain is 10 to the power of value /
    // 2000: -2000 gives 0.1 and turns 10000 into 1000. A positive pan lowers the left side and a
    // negative one the right; the other side stays as it was.
    struct Case {
        LONG volume, pan;
        double left, right;
    } cases[] = {
        {-2000, 0, 1000, 1000},                                   // x 0.1
        {0, 5000, 10000 * std::pow(10.0, -2.5), 10000},           // left -50 dB
        {0, -2000, 10000, 1000},                                  // right -20 dB
        {-10000, 0, 0, 0},                                        // silent
    };
    for (const Case& c : cases) {
        // A new buffer per case keeps the volume and pan of one case out of the next.
        IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(2, 44100, 16), 4000);
        Fill(buffer, constant.data(), 4000);
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        const std::vector<int16_t> out = PlatformTest::RenderAudio(100);
        // The tolerance of 1 allows for whole-number samples: 50 dB down, 10000 becomes about
        // 31.6.
        EXPECT_NEAR(out[0], c.left, 1.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], c.right, 1.0) << c.volume << " " << c.pan;
        buffer->Release();
    }
    IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(2, 44100, 16), 4000);
    // Volume can only attenuate, so 1 lies just above its top of 0, and -10001 lies just below the
    // lowest pan.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(-10001), DSERR_INVALIDPARAM);
    buffer->Release();
    // Without the control the call is refused.
    buffer = MakeBuffer(PcmFormat(2, 44100, 16), 4000, DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME);
    // Refused even for 0, the centre: what counts is the missing control flag, not whether the
    // value would change the sound.
    EXPECT_EQ(buffer->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    buffer->Release();
}

TEST_F(DirectSound, HalfTheFrequencyHalvesTheCursorSpeedAndInterpolates)
{
    std::vector<int16_t> samples(4000);
    // A slope of 4 a frame makes the point halfway between two frames a whole number, so
    // interpolation can be checked exactly. The largest value, 1999 times 4, stays well inside 16
    // bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i / 2) * 4);  // both channels 4 x frame
    IDirectSoundBuffer* buffer = MakeBuffer(PcmFormat(2, 44100, 16), 8000);
    Fill(buffer, samples.data(), 8000);
    ASSERT_EQ(buffer->SetFrequency(22050), DS_OK);
    DWORD frequency = 0;
    buffer->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 22050u);
    buffer->Play(0, 0, 0);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(882);
    DWORD play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    // At half the mixing rate, 882 output frames use up 441 source frames.
    EXPECT_EQ(play, 441u * 4);
    // Output frame 10 reads source frame 5, value 20. Frame 11 reads position 5.5, between 20 and
    // 24, hence 22.
    EXPECT_EQ(out[2 * 10], 20);      // frame 5
    EXPECT_EQ(out[2 * 11], 22);      // halfway between frames 5 and 6
    // Zero is not a rate but a request to go back to the one in the buffer's format, here 44100.
    ASSERT_EQ(buffer->SetFrequency(0), DS_OK);
    buffer->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 44100u);
    EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DirectSound, EightBitMonoPlaysOnBothSidesAndSumsSaturate)
{
    // Eight-bit samples are unsigned with silence at 0x80, so this is 64 above the middle; scaled
    // to 16 bits it becomes 64 times 256, or 16384.
    std::vector<unsigned char> eight(100, 0x80 + 64);
    IDirectSoundBuffer* a = MakeBuffer(PcmFormat(1, 44100, 8), 100);
    Fill(a, eight.data(), 100);
    std::vector<int16_t> loud(200, 30000);
    IDirectSoundBuffer* b = MakeBuffer(PcmFormat(2, 44100, 16), 400);
    Fill(b, loud.data(), 400);
    a->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = PlatformTest::RenderAudio(10);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], 16384);
    b->Play(0, 0, DSBPLAY_LOOPING);
    out = PlatformTest::RenderAudio(441 * 2);
    // Index 882 is the left sample of frame 441. The sum there, 16384 plus 30000, is 46384 and
    // must stop at 32767 instead of wrapping to a negative value.
    EXPECT_EQ(out[441 * 2], 32767);
    EXPECT_EQ(out[441 * 2 + 1], 32767);
    a->Release();
    b->Release();
}

TEST_F(DirectSound, BadFormatsAndSizesAreRefusedWithoutAVoice)
{
    // Format faults give DSERR_BADFORMAT and size faults DSERR_INVALIDPARAM. The PCM entry written
    // out in full claims a block of 3 bytes where two 16-bit channels need 4; the float entry is
    // consistent in itself and is refused for its format tag.
    struct Case {
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT expected;
    } cases[] = {
        {PcmFormat(2, 44100, 24), 4000, DSERR_BADFORMAT},
        {PcmFormat(0, 44100, 16), 4000, DSERR_BADFORMAT},
        {PcmFormat(9, 44100, 16), 4000, DSERR_BADFORMAT},
        {PcmFormat(2, 99, 16), 4000, DSERR_BADFORMAT},
        {PcmFormat(2, 200001, 16), 4000, DSERR_BADFORMAT},
        {WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 3, 16, 0}, 4000, DSERR_BADFORMAT},
        {WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0}, 4000, DSERR_BADFORMAT},
        {PcmFormat(2, 44100, 16), 0, DSERR_INVALIDPARAM},
        {PcmFormat(2, 44100, 16), 0x10000000, DSERR_INVALIDPARAM},
    };
    for (Case& c : cases) {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kFlags, c.bytes, 0, &c.format, {}};
        // Starts as a non-null marker, so the null check below proves that the failing call
        // cleared the pointer.
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected);
        EXPECT_EQ(buffer, nullptr);
    }
    DSBUFFERDESC bad{12, kFlags, 4000, 0, nullptr, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(sound->CreateSoundBuffer(&bad, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(sound->CreateSoundBuffer(nullptr, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
}

TEST_F(DirectSound, ThePrimaryBufferTakesAFormatAtPriorityLevel)
{
    // A primary buffer is described with no size and no format; its format comes later through
    // SetFormat.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);
    WAVEFORMATEX read{};
    EXPECT_EQ(primary->GetFormat(&read, sizeof(read), nullptr), DS_OK);
    EXPECT_EQ(read.nSamplesPerSec, 44100u);
    EXPECT_EQ(read.nChannels, 2);
    // The primary buffer stands for the mixed output, so it takes no voice of its own.
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
    DSCAPS caps{};
    // DirectSound structures carry their own size, which the caller fills in before the call.
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(sound->GetCaps(&caps), DS_OK);
    EXPECT_TRUE(caps.dwFlags & DSCAPS_PRIMARYSTEREO);
    EXPECT_TRUE(caps.dwFlags & DSCAPS_PRIMARY16BIT);
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);
    sound->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
    // The level is looked at when SetFormat is called, so a primary buffer made at priority level
    // loses the right as soon as the level drops.
    EXPECT_EQ(primary->SetFormat(&format), DSERR_PRIOLEVELNEEDED);
    primary->Release();
}

TEST_F(DirectSound, ReachedThroughComAndTheModuleAndAbsentWithoutADevice)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IDirectSound* viaCom = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&viaCom)),
              S_OK);
    IDirectSoundBuffer* buffer = nullptr;
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kFlags, 4000, 0, const_cast<WAVEFORMATEX*>(&format), {}};
    // An object from CoCreateInstance has not been tied to a device yet; it refuses work until
    // Initialize, which in turn succeeds once. DirectSoundCreate does both steps at once.
    EXPECT_EQ(viaCom->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_UNINITIALIZED);
    EXPECT_EQ(viaCom->Initialize(nullptr), DS_OK);
    EXPECT_EQ(viaCom->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
    viaCom->Release();

    HMODULE module = LoadLibraryW(u"DSOUND.DLL");
    ASSERT_NE(module, nullptr);
    auto enumerate = reinterpret_cast<decltype(&DirectSoundEnumerateW)>(GetProcAddress(module, "DirectSoundEnumerateW"));
    ASSERT_NE(enumerate, nullptr);
    std::vector<std::u16string> names;
    // The callback captures nothing, as it must convert to a plain function pointer, so the list
    // travels through the context argument. Returning TRUE asks for the next entry.
    enumerate(
        [](GUID*, LPCWSTR description, LPCWSTR, LPVOID context) -> BOOL {
            static_cast<std::vector<std::u16string>*>(context)->push_back(description);
            return TRUE;
        },
        &names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], u"Primary Sound Driver");
    FreeLibrary(module);

    PlatformTest::SetAudioDeviceMissing(true);
    // The non-null marker shows that the failed creation writes null. The fixture's own object was
    // made before the device went missing.
    IDirectSound* none = reinterpret_cast<IDirectSound*>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &none, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(none, nullptr);
    CoUninitialize();
}

TEST(DirectSoundDevice, OpensAndClosesTheDummyDevice)
{
    // Set before the create call, which opens the device. Without the fixture the sound goes to
    // SDL's dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kFlags, 44100 * 4, 0, const_cast<WAVEFORMATEX*>(&format), {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(buffer->Stop(), DS_OK);
    buffer->Release();
    sound->Release();
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
}

// Works the buffer's calls 2000 times against the device's mixing thread. What is heard depends on
// timing, so the test asserts return codes; its worth lies in the races and bad accesses that a
// crash or a sanitizer would reveal.
TEST(DirectSoundDevice, PlayStopAndLockWhileTheDeviceMixes)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kFlags, 4410 * 4, 0, const_cast<WAVEFORMATEX*>(&format), {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    for (int i = 0; i < 2000; ++i) {
        // One start in three plays once, so the buffer may also stop by itself between the calls,
        // while the others loop.
        buffer->Play(0, 0, i % 3 == 0 ? 0 : DSBPLAY_LOOPING);
        DWORD play = 0, write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // Locks 441 frames from the write cursor of a 4410-frame buffer. Near the end the region
        // splits, hence the check of p2 below. The cursor has to stay below the buffer's size, as
        // an offset equal to it is refused.
        ASSERT_EQ(buffer->Lock(write, 1764, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memset(p1, i & 0xFF, n1);
        if (p2 != nullptr) std::memset(p2, i & 0xFF, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
        buffer->SetVolume(-(i % 1000));
        if (i % 7 == 0) buffer->Stop();
    }
    buffer->Release();
    sound->Release();
}

} // namespace

// A failed open must not fix the choice of driver for the rest of the process: two attempts fail,
// then the changed environment is obeyed. The child's exit code, 2 to 5, names the step that went
// wrong.
TEST(DirectSoundDevice, AnAttemptAfterAMissingDeviceChoosesTheDriverAfresh)
{
    // This style runs the test binary again for the child instead of going on from a bare fork, so
    // it inherits no threads and no audio state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: a device that is not there, then the dummy driver.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("AUDIODEV", "vq-no-such-device", 1);
            IDirectSound* sound = nullptr;
            if (DirectSoundCreate(nullptr, &sound, nullptr) != DSERR_NODRIVER || sound != nullptr) std::exit(2);
            if (DirectSoundCreate(nullptr, &sound, nullptr) != DSERR_NODRIVER) std::exit(3);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK) std::exit(4);
            sound->Release();
            // Closed and opened once more.
            if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK) std::exit(5);
            sound->Release();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

namespace {
// Set in the child below: its end waits after every object of the process is destroyed, so
// that the device's thread runs its passes then (the program's destructors run before this).
bool g_holdTheEnd = false;
// Waits 0.2 seconds, time for roughly 17 callbacks of 512 frames at 44100 Hz. The flag stays false
// outside the child, so an ordinary run ends without the delay.
__attribute__((destructor)) void HoldTheEnd()
{
    if (g_holdTheEnd) usleep(200000);
}

// Leaves with 7 while the buffer still loops, releasing neither it nor the device on purpose.
// Codes 2 to 4 mean that the setup failed.
void EndWhileMixing()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound* sound = nullptr;
    if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK) std::exit(2);
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kFlags, 4410 * 4, 0, const_cast<WAVEFORMATEX*>(&format), {}};
    IDirectSoundBuffer* buffer = nullptr;
    if (sound->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) std::exit(3);
    if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) std::exit(4);
    // Set once the buffer plays, so that the failure exits above do not wait. std::exit then
    // destroys the static objects while the device's thread is running.
    g_holdTheEnd = true;
    std::exit(7);
}
}  // namespace

// A program that ends with a buffer playing and the device open (a game returning from main
// without EndLibrary): the device's thread mixes on while the process's objects are destroyed,
// and what it reads must still be there (the sanitizer build sees a use after free otherwise).
TEST(DirectSoundDevice, AProgramEndingWhileTheDeviceMixesEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndWhileMixing(), testing::ExitedWithCode(7), "");
}
