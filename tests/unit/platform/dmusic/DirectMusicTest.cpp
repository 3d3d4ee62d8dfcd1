// DirectMusic: the classes and InitAudio, segments from MIDI images played sample-timed through
// the mixer's manual clock (download, repeats, stop, primary and secondary segments, master
// volume), the loader's cache, and arguments a hostile caller hands in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MidiTestSupport.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Drives DirectMusic through its COM interfaces and checks return codes, object lifetimes and the
// samples that come out. Every test starts with a new loader and performance; the usual path is
// Load or LoadTwoNotes to get a segment, PlaySegmentEx to start it, and Render to move the music
// on and collect the mixer's output. InitAudio has to come before playing and is left to the
// tests, because some of them check the state before it. A test releases its own segments and
// states, while TearDown releases the shared objects and then compares the live object count with
// the one SetUp took.
class DirectMusicTest : public testing::Test {
protected:
    void SetUp() override
    {
        PlatformTest::SetAudioManualClock(true);
        // Compared with 0 rather than S_OK because S_FALSE (COM already initialised on this
        // thread) is also a success, and it needs the matching CoUninitialize just the same.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
        // Taken before the loader and performance exist, so the comparison in TearDown covers
        // these two as well as whatever the test makes.
        baseline_ = PlatformTest::LiveDirectMusicObjectCount();
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                   reinterpret_cast<void**>(&loader_)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                                   reinterpret_cast<void**>(&performance_)),
                  S_OK);
    }
    void TearDown() override
    {
        // The pointers are checked because googletest runs TearDown even after a failed ASSERT in
        // SetUp, when either object may not have been created.
        if (performance_ != nullptr) {
            performance_->CloseDown();
            performance_->Release();
        }
        // The cache still holds segments that a test has already released, so the count can get
        // back to the baseline only after the loader is gone.
        if (loader_ != nullptr) loader_->Release();
        if (sound_ != nullptr) sound_->Release();
        // EXPECT and not ASSERT: a fatal failure would return here and skip the COM and switch
        // resets below, which later tests depend on.
        EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), baseline_) << "every object released";
        EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
        CoUninitialize();
        PlatformTest::SetAudioManualClock(false);
        // ASwitchedOffLibraryHasNoClass ends with the device still marked missing and relies on
        // this reset.
        PlatformTest::SetAudioDeviceMissing(false);
        PlatformTest::ResetModuleSwitches();
    }
    void InitAudio()
    {
        // The null first and third arguments ask for no IDirectMusic pointer and pass no window.
        // The returned DirectSound reference stays in sound_ until TearDown releases it.
        ASSERT_EQ(performance_->InitAudio(nullptr, &sound_, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64,
                                          DMUS_AUDIOF_ALL, nullptr),
                  S_OK);
        ASSERT_NE(sound_, nullptr);
    }
    // A segment of the MIDI image through the loader's memory path; the loader's cache keeps it too.
    IDirectMusicSegment8* Load(const std::vector<uint8_t>& image, HRESULT* result = nullptr)
    {
        DMUS_OBJECTDESC desc{};
        desc.dwSize = sizeof(desc);
        // Only fields flagged here count as filled in;
        // TheLoaderCachesUntilReleasedAndRefusesBadData shows that a descriptor without
        // DMUS_OBJ_CLASS is refused.
        desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
        desc.guidClass = CLSID_DirectMusicSegment;
        desc.pbMemData = const_cast<uint8_t*>(image.data());
        desc.llMemLength = static_cast<LONGLONG>(image.size());
        // Starts as a non-null dummy, so a caller that sees nullptr after a failed load knows that
        // GetObject cleared the pointer itself.
        IDirectMusicSegment8* segment = reinterpret_cast<IDirectMusicSegment8*>(1);
        const HRESULT r = loader_->GetObject(&desc, IID_IDirectMusicSegment8, reinterpret_cast<void**>(&segment));
        if (result != nullptr) *result = r;
        return segment;
    }
    // Each call gives a separate segment, even from the same image, which the primary and
    // secondary test depends on. The caller owns the returned reference. With download false the
    // segment can be played but stays silent.
    IDirectMusicSegment8* LoadTwoNotes(bool download = true)
    {
        IDirectMusicSegment8* segment = Load(miditest::TwoNoteFile());
        EXPECT_NE(segment, nullptr);
        if (segment == nullptr) return nullptr;
        // Marks the segment as standard MIDI content so that the right instruments are picked; it
        // has to be set before Download, which acts on it. 0xFFFFFFFF addresses all track groups.
        EXPECT_EQ(segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr), S_OK);
        if (download) {
            EXPECT_EQ(segment->Download(performance_), S_OK);
        }
        return segment;
    }
    static std::vector<float> Render(int frames) { return miditest::RenderMixer(frames); }
    static double Energy(const std::vector<float>& stereo)
    {
        // Sums the squares over both channels, so halving the amplitude gives a quarter of the
        // result. The sum is exactly 0.0 only when every sample is zero, which is why tests for
        // silence can compare without a tolerance.
        double sum = 0;
        for (float v : stereo) sum += double(v) * v;
        return sum;
    }
    // S_OK means playing and S_FALSE means not playing. Both are success codes, so results must be
    // compared by value and not with SUCCEEDED.
    HRESULT Playing(IDirectMusicSegment8* segment) { return performance_->IsPlaying(segment, nullptr); }

    int baseline_ = 0;
    IDirectMusicLoader8* loader_ = nullptr;
    IDirectMusicPerformance8* performance_ = nullptr;
    IDirectSound* sound_ = nullptr;
};

}  // namespace

TEST_F(DirectMusicTest, InitAudioMakesTheDirectSoundObjectAndThePortIsListed)
{
    IDirectMusic* music = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC, IID_IDirectMusic, reinterpret_cast<void**>(&music)),
        S_OK);
    IDirectMusic8* music8 = nullptr;
    ASSERT_EQ(music->QueryInterface(IID_IDirectMusic8, reinterpret_cast<void**>(&music8)), S_OK);
    DMUS_PORTCAPS caps{};
    // The record is zero-initialised, so dwSize is still 0 at this call.
    EXPECT_EQ(music8->EnumPort(0, &caps), E_INVALIDARG) << "size not set";
    EXPECT_EQ(music8->EnumPort(0, nullptr), E_POINTER);
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(music8->EnumPort(0, &caps), S_OK);
    EXPECT_EQ(caps.dwClass, DMUS_PC_OUTPUTCLASS);
    EXPECT_NE(caps.dwFlags & DMUS_PC_SOFTWARESYNTH, 0u);
    EXPECT_NE(caps.wszDescription[0], 0);
    // Index 1 is past the only port; S_FALSE is how the enumeration signals its end.
    EXPECT_EQ(music8->EnumPort(1, &caps), S_FALSE);
    music8->Release();
    music->Release();

    // With the same two null arguments an initialised performance answers E_POINTER (see
    // ForeignObjectsAreRefusedByAddress), so the initialisation check comes before the argument
    // check.
    EXPECT_EQ(performance_->IsPlaying(nullptr, nullptr), DMUS_E_NOT_INIT);
    DMUS_AUDIOPARAMS params{};
    params.dwSize = sizeof(params);
    // The record is read and written: the test asks for 22050 Hz, and InitAudio replaces that with
    // the actual rate and leaves the field's valid bit set.
    params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwFeatures = DMUS_AUDIOF_ALL;
    params.dwSampleRate = 22050;
    IDirectMusic* made = nullptr;
    ASSERT_EQ(performance_->InitAudio(&made, &sound_, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL,
                                      &params),
              S_OK);
    ASSERT_NE(made, nullptr);
    made->Release();
    EXPECT_EQ(params.dwSampleRate, 44100u) << "what the performance runs at";
    EXPECT_NE(params.dwValidData & DMUS_AUDIOPARAMS_SAMPLERATE, 0u);
    EXPECT_EQ(performance_->InitAudio(nullptr, nullptr, nullptr, 0, 64, 0, nullptr), DMUS_E_ALREADY_INITED);

    // The DirectSound object is a working one: a buffer plays through the same mixer.
    ASSERT_NE(sound_, nullptr);
    // The derived fields must agree: 2 channels of 16 bits make 4 bytes per frame, and 44100
    // frames of 4 bytes make 176400 bytes per second. The 4000-byte buffer below therefore holds
    // 1000 frames.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_STATIC, 4000, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    buffer->Release();

    // A bad path type or parameter record is refused before anything is made.
    IDirectMusicPerformance8* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    IDirectSound* none = nullptr;
    EXPECT_EQ(other->InitAudio(nullptr, &none, nullptr, 99, 64, 0, nullptr), E_INVALIDARG);
    // Too small for the record. The pointer none stays null through both refusals, so only the
    // performance itself needs releasing.
    params.dwSize = 4;
    EXPECT_EQ(other->InitAudio(nullptr, &none, nullptr, 0, 64, 0, &params), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    other->Release();
}

TEST_F(DirectMusicTest, ASegmentPlaysSampleTimedThroughTheMixerAndEnds)
{
    InitAudio();
    IDirectMusicSegment8* segment = LoadTwoNotes();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(Playing(segment), S_FALSE);
    IDirectMusicSegmentState* state = nullptr;
    // Flags 0 make this a primary segment and start time 0 means as soon as possible, so the first
    // note is expected from frame 0 of the next Render.
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, &state, nullptr, nullptr), S_OK);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Playing(segment), S_OK);
    EXPECT_EQ(performance_->IsPlaying(nullptr, state), S_OK);

    // The piece is one second long, 44100 frames at 44100 Hz, so this call renders exactly one
    // play.
    miditest::ExpectTwoNotesFrom(Render(44100), 0);
    EXPECT_EQ(Playing(segment), S_FALSE) << "the piece ends with its last frame";
    EXPECT_EQ(performance_->IsPlaying(nullptr, state), S_FALSE);
    // Another tenth of a second must be exactly silent: no note or reverb tail may run past the
    // end of the piece.
    const std::vector<float> after = Render(4410);
    EXPECT_EQ(Energy(after), 0.0);

    IDirectMusicSegment* of = nullptr;
    // The state still names its segment after the play has ended. GetSegment hands out a
    // reference, which is released separately from the test's own.
    ASSERT_EQ(state->GetSegment(&of), S_OK);
    EXPECT_EQ(of, segment);
    of->Release();
    state->Release();
    segment->Release();
}

TEST_F(DirectMusicTest, RepeatsPlayFromTheTopUntilStopped)
{
    InitAudio();
    IDirectMusicSegment8* segment = LoadTwoNotes();
    ASSERT_NE(segment, nullptr);
    // Repeats count the extra passes: 2 gives three plays, starting at frames 0, 44100 and 88200.
    ASSERT_EQ(segment->SetRepeats(2), S_OK);
    DWORD repeats = 0;
    EXPECT_EQ(segment->GetRepeats(&repeats), S_OK);
    EXPECT_EQ(repeats, 2u);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    const std::vector<float> out = Render(3 * 44100);
    for (long pass = 0; pass < 3; ++pass)
        miditest::ExpectTwoNotesFrom(out, pass * 44100, "play " + std::to_string(pass));
    EXPECT_EQ(Playing(segment), S_FALSE) << "three plays, then the end";

    // Without end, until StopEx: silence from the next pass on.
    ASSERT_EQ(segment->SetRepeats(DMUS_SEG_REPEAT_INFINITE), S_OK);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    // Five whole passes (220500 frames) and the first 441 frames, 10 ms, of the next. An onset
    // within those last frames shows that the piece started over once more.
    const std::vector<float> loops = Render(5 * 44100 + 441);
    EXPECT_EQ(Playing(segment), S_OK);
    const long fifth = miditest::Onset(loops, 0, 5 * 44100);
    EXPECT_GE(fifth, 5 * 44100);
    EXPECT_LT(fifth, 5 * 44100 + 441);
    // Time 0 and flags 0 stop at once: the segment counts as ended before another frame is
    // rendered.
    ASSERT_EQ(performance_->StopEx(segment, 0, 0), S_OK);
    EXPECT_EQ(Playing(segment), S_FALSE);
    EXPECT_EQ(Energy(Render(4410)), 0.0);
    segment->Release();
}

TEST_F(DirectMusicTest, OnlyDownloadedSegmentsSound)
{
    InitAudio();
    IDirectMusicSegment8* segment = LoadTwoNotes(false);
    ASSERT_NE(segment, nullptr);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Playing(segment), S_OK) << "it plays, without instruments";
    EXPECT_EQ(Energy(Render(22050)), 0.0);

    ASSERT_EQ(segment->Download(performance_), S_OK);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_GT(Energy(Render(22050)), 1.0);
    ASSERT_EQ(segment->Unload(performance_), S_OK);
    // Only half of the one-second piece is rendered before each new play, so the exact silence
    // expected here also means that the earlier, audible play no longer sounds.
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Energy(Render(22050)), 0.0) << "unloaded";

    BOOL on = TRUE;
    // The segment is unloaded at this point, so sound from the next play can only come from the
    // automatic download.
    ASSERT_EQ(performance_->SetGlobalParam(GUID_PerfAutoDownload, &on, sizeof(on)), S_OK);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_GT(Energy(Render(22050)), 1.0) << "downloaded as it starts";
    segment->Release();
}

TEST_F(DirectMusicTest, MasterVolumeScalesTheMusic)
{
    InitAudio();
    IDirectMusicSegment8* segment = LoadTwoNotes();
    ASSERT_NE(segment, nullptr);
    // Renders the whole piece each time so that the energies can be compared. The checks inside
    // are EXPECT because ASSERT needs a function returning void, and this one returns the energy.
    auto playedEnergy = [&](LONG volume) {
        EXPECT_EQ(performance_->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume)), S_OK);
        EXPECT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
        return Energy(Render(44100));
    };
    const double full = playedEnergy(0);
    const double lower = playedEnergy(-600);  // -6 dB: half the amplitude, a quarter of the energy
    ASSERT_GT(full, 1.0);
    // Volume is in hundredths of a decibel and energy goes with 10^(dB/10): -600 is -6 dB, or
    // 10^-0.6, about 0.251.
    EXPECT_NEAR(lower / full, std::pow(10.0, -0.6), 0.02);
    // An out-of-range volume is accepted with S_OK and limited; the value read back below shows
    // that the limited one is stored.
    EXPECT_EQ(playedEnergy(DMUS_VOLUME_MIN - 5000), 0.0) << "clamped to -200 dB";
    LONG read = 1;
    ASSERT_EQ(performance_->GetGlobalParam(GUID_PerfMasterVolume, &read, sizeof(read)), S_OK);
    EXPECT_EQ(read, DMUS_VOLUME_MIN);
    // Two bytes are too few for a LONG. The next call has the right size but no data, which gives
    // the pointer error instead.
    EXPECT_EQ(performance_->SetGlobalParam(GUID_PerfMasterVolume, &read, 2), E_INVALIDARG);
    EXPECT_EQ(performance_->SetGlobalParam(GUID_PerfMasterVolume, nullptr, 4), E_POINTER);
    segment->Release();
}

TEST_F(DirectMusicTest, APrimarySegmentReplacesThePrimaryOneAndSecondariesPlayAlong)
{
    InitAudio();
    IDirectMusicSegment8* first = LoadTwoNotes();
    IDirectMusicSegment8* second = LoadTwoNotes();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_NE(first, second);
    ASSERT_EQ(performance_->PlaySegmentEx(first, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    Render(441);
    ASSERT_EQ(performance_->PlaySegmentEx(second, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Playing(first), S_OK);
    EXPECT_EQ(Playing(second), S_OK);
    // The second segment is already sounding as a secondary one; playing it again with flags 0
    // makes it primary and so displaces the first.
    ASSERT_EQ(performance_->PlaySegmentEx(second, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Playing(first), S_FALSE) << "the new primary segment ended the old one";
    EXPECT_EQ(Playing(second), S_OK);
    // Null for both segment and state stops everything, which has to include both plays of the
    // second segment for the check below to hold.
    ASSERT_EQ(performance_->Stop(nullptr, nullptr, 0, 0), S_OK);
    EXPECT_EQ(Playing(second), S_FALSE);
    first->Release();
    second->Release();
}

TEST_F(DirectMusicTest, TheLoaderCachesUntilReleasedAndRefusesBadData)
{
    InitAudio();
    // Counted after InitAudio, so the differences below come from the segment alone.
    const int before = PlatformTest::LiveDirectMusicObjectCount();
    IDirectMusicSegment8* segment = LoadTwoNotes();
    ASSERT_NE(segment, nullptr);
    segment->Release();
    EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), before + 1) << "the cache holds it";
    // The test's own reference is already gone, so the pointer is only good for finding the cache
    // entry; dropping that entry destroys the segment.
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(segment), S_OK);
    EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), before);
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(segment), S_FALSE) << "found by address, never read";
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(nullptr), E_POINTER);

    HRESULT result = S_OK;
    std::vector<uint8_t> garbage(300, 0x4D);
    EXPECT_EQ(Load(garbage, &result), nullptr);
    EXPECT_EQ(result, DMUS_E_UNSUPPORTED_STREAM);
    std::vector<uint8_t> cut = miditest::TwoNoteFile();
    // A standard MIDI header chunk takes 14 bytes, so 10 bytes end in the middle of it.
    cut.resize(10);
    EXPECT_EQ(Load(cut, &result), nullptr);
    EXPECT_EQ(result, DMUS_E_UNSUPPORTED_STREAM);

    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_MEMORY;
    desc.pbMemData = garbage.data();
    desc.llMemLength = LONGLONG(1) << 40;  // far past the data: refused by size, never read
    // Non-null to begin with, so the nullptr check after the call proves that a refusal clears it.
    void* object = &desc;
    EXPECT_EQ(loader_->GetObject(&desc, IID_IDirectMusicSegment8, &object), DMUS_E_LOADER_NOCLASSID);
    EXPECT_EQ(object, nullptr);
    desc.dwValidData |= DMUS_OBJ_CLASS;
    desc.guidClass = CLSID_DirectMusicSegment;
    EXPECT_EQ(loader_->GetObject(&desc, IID_IDirectMusicSegment8, &object), DMUS_E_UNSUPPORTED_STREAM);
    // A negative length is an invalid argument, unlike the oversized one above, which is reported
    // as an unreadable stream.
    desc.llMemLength = -1;
    EXPECT_EQ(loader_->GetObject(&desc, IID_IDirectMusicSegment8, &object), E_INVALIDARG);
    desc.dwSize = sizeof(desc) - 8;
    EXPECT_EQ(loader_->GetObject(&desc, IID_IDirectMusicSegment8, &object), E_INVALIDARG);
    EXPECT_EQ(loader_->GetObject(nullptr, IID_IDirectMusicSegment8, &object), E_POINTER);
    // Starts from an empty descriptor so that the memory flag and the negative length do not carry
    // over into the file case.
    desc = DMUS_OBJECTDESC{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FULLPATH;
    desc.guidClass = CLSID_DirectMusicSegment;
    // The size of the literal includes its terminator: 20 UTF-16 units, 40 bytes.
    std::memcpy(desc.wszFileName, u"/nonexistent/vq.mid", sizeof(u"/nonexistent/vq.mid"));
    EXPECT_EQ(loader_->GetObject(&desc, IID_IDirectMusicSegment8, &object), DMUS_E_LOADER_FAILEDOPEN);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), before);
}

TEST_F(DirectMusicTest, AFileLoadsByPath)
{
    InitAudio();
    // The process id keeps test runs that share the temporary directory from writing to the same
    // file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vqdm" + std::to_string(getpid()) + ".mid");
    const std::vector<uint8_t> image = miditest::TwoNoteFile();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string text = path.string();
    std::u16string wide(text.begin(), text.end());
    IDirectMusicSegment8* segment = nullptr;
    ASSERT_EQ(loader_->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide.data(),
                                          reinterpret_cast<void**>(&segment)),
              S_OK);
    // Removed before the download and the play, which shows that the loaded segment no longer
    // needs the file.
    std::filesystem::remove(path);
    ASSERT_EQ(segment->Download(performance_), S_OK);
    ASSERT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    miditest::ExpectTwoNotesFrom(Render(22050 + 441), 0);
    segment->Release();
}

TEST_F(DirectMusicTest, ForeignObjectsAreRefusedByAddress)
{
    // Before InitAudio nothing plays.
    IDirectMusicSegment8* segment = LoadTwoNotes(false);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(performance_->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), DMUS_E_NOT_INIT);
    InitAudio();
    // Objects that are no segment or performance, and an address that is no object at all.
    IUnknown* foreign = loader_;
    // Aligned like a real object but filled with a pattern that is no usable vtable pointer, so a
    // method call through it would most likely crash. Getting an error code back shows that the
    // address was looked up and not used.
    alignas(16) unsigned char junk[64];
    std::memset(junk, 0xEE, sizeof junk);
    IUnknown* bogus = reinterpret_cast<IUnknown*>(junk);
    IDirectMusicSegmentState* state = reinterpret_cast<IDirectMusicSegmentState*>(junk);
    for (IUnknown* object : {foreign, bogus}) {
        EXPECT_EQ(performance_->PlaySegmentEx(object, nullptr, nullptr, 0, 0, &state, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(performance_->StopEx(object, 0, 0), E_INVALIDARG);
        EXPECT_EQ(segment->Download(object), E_INVALIDARG);
        EXPECT_EQ(segment->Unload(object), E_INVALIDARG);
        // Not being in the cache is no error here, hence S_FALSE where the calls above give
        // E_INVALIDARG.
        EXPECT_EQ(loader_->ReleaseObjectByUnknown(object), S_FALSE);
    }
    EXPECT_EQ(performance_->IsPlaying(reinterpret_cast<IDirectMusicSegment*>(junk), nullptr), S_FALSE);
    EXPECT_EQ(performance_->PlaySegmentEx(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(segment->Download(nullptr), E_POINTER);
    EXPECT_EQ(performance_->IsPlaying(nullptr, nullptr), E_POINTER);
    segment->Release();
}

TEST_F(DirectMusicTest, ASwitchedOffLibraryHasNoClass)
{
    struct Case {
        const char* library;
        const CLSID* classId;
        const IID* iid;
    };
    const Case cases[] = {
        {"dmloader.dll", &CLSID_DirectMusicLoader, &IID_IDirectMusicLoader8},
        {"dmime.dll", &CLSID_DirectMusicPerformance, &IID_IDirectMusicPerformance8},
        {"dmime.dll", &CLSID_DirectMusicSegment, &IID_IDirectMusicSegment8},
        {"dmusic.dll", &CLSID_DirectMusic, &IID_IDirectMusic},
    };
    for (const Case& c : cases) {
        PlatformTest::SetModuleDisabled(c.library, true);
        // Points at itself just to be non-null, so the check below shows that the failed creation
        // cleared it.
        void* object = &object;
        EXPECT_EQ(CoCreateInstance(*c.classId, nullptr, CLSCTX_INPROC, *c.iid, &object), REGDB_E_CLASSNOTREG)
            << c.library;
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(LoadLibraryW(std::u16string(c.library, c.library + std::strlen(c.library)).c_str()), nullptr);
        // Switched back on before the creation is tried again; its success shows that the switch
        // caused the refusal, and the next case starts with the library available.
        PlatformTest::SetModuleDisabled(c.library, false);
        ASSERT_EQ(CoCreateInstance(*c.classId, nullptr, CLSCTX_INPROC, *c.iid, &object), S_OK) << c.library;
        static_cast<IUnknown*>(object)->Release();
    }
    // Without an output device InitAudio fails and leaves nothing behind.
    PlatformTest::SetAudioDeviceMissing(true);
    // The performance was created in SetUp while a device was still present, so it is InitAudio
    // that notices the missing one. As sound_ stays null, TearDown has no DirectSound object to
    // release.
    EXPECT_EQ(performance_->InitAudio(nullptr, &sound_, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, 0, nullptr),
              DSERR_NODRIVER);
    EXPECT_EQ(sound_, nullptr);
}
