/*
 * Checks the XAudio2 engine, its older COM form and X3DAudio by what they put out. Fixture tests
 * queue PCM on a source voice, start it and let RenderAudio run the mixing passes, then compare
 * the samples, the voice's state and what a Recorder noted from the callbacks. Sample data is
 * handed over by pointer, so vectors have to outlive the voice's use of them. The module test has
 * no fixture and must undo its own switches, while the X3DAudio test needs no engine, as it works
 * on plain structures.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioTestSupport.h"

namespace {

// Records what the voice reports; optionally feeds it from a PCM block in chunks of at most
// `chunk` frames, as a streaming program does.
class Recorder final : public IXAudio2VoiceCallback {
public:
    // Notes how many bytes the pass lacks and, when a feed is set, submits buffers until the need
    // is met or the feed runs out. A need of 1000 frames with the default chunk of 735 would go
    // out as 735 and then 265. The voice pointer must be set before the first pass that feeds.
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT bytes) override
    {
        required.push_back(bytes);
        while (feed != nullptr && bytes > 0 && fed < feedFrames) {
            const UINT frames = std::min({chunk, feedFrames - fed, bytes / 4});
            // Fewer than 4 bytes do not make a stereo frame; without this exit the loop would go
            // on submitting nothing.
            if (frames == 0) break;
            XAUDIO2_BUFFER buffer{};
            buffer.AudioBytes = frames * 4;
            // Two samples a frame, so the offset in samples is twice the frames already fed.
            buffer.pAudioData = reinterpret_cast<const BYTE*>(feed + size_t(fed) * 2);
            buffer.pContext = this;
            ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, nullptr), S_OK);
            fed += frames;
            // Cannot wrap below zero, since frames was capped at bytes / 4.
            bytes -= frames * 4;
        }
    }
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override { ++passEnds; }
    void STDMETHODCALLTYPE OnStreamEnd() override { ++streamEnds; }
    void STDMETHODCALLTYPE OnBufferStart(void*) override { ++bufferStarts; }
    // Keeps the contexts in the order of arrival, which lets a test tell which buffer ended first.
    void STDMETHODCALLTYPE OnBufferEnd(void* context) override { ended.push_back(context); }
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}

    std::vector<UINT> required;
    std::vector<void*> ended;
    int passEnds = 0, streamEnds = 0, bufferStarts = 0;
    // Filled in by the test after creation, because the voice needs the callback object before it
    // exists itself. Unused while feed is null.
    IXAudio2SourceVoice* voice = nullptr;
    const int16_t* feed = nullptr;
    UINT feedFrames = 0, fed = 0, chunk = 735;
};

class XAudio2 : public ManualAudio {
protected:
    void SetUp() override
    {
        ManualAudio::SetUp();
        ASSERT_EQ(XAudio2Create(&engine, 0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
        // One mastering voice per engine is the limit, so the tests share this one as the end of
        // every path.
        ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, nullptr, nullptr, AudioCategory_GameEffects), S_OK);
    }
    void TearDown() override
    {
        // Releasing the engine also takes down voices that a test left behind, so the count below
        // is zero even for tests that do not destroy theirs.
        if (engine != nullptr) engine->Release();
        EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
        ManualAudio::TearDown();
    }
    // Sets the highest frequency ratio to 2, which the ratio test relies on. With no send list the
    // voice goes straight to the mastering voice.
    IXAudio2SourceVoice* Source(WAVEFORMATEX format, IXAudio2VoiceCallback* callback,
                                const XAUDIO2_VOICE_SENDS* sends = nullptr)
    {
        IXAudio2SourceVoice* voice = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, callback, sends, nullptr), S_OK);
        return voice;
    }
    // Describes the vector's samples without copying them: the vector must stay alive and
    // unchanged until the voice is done with the buffer, so a temporary must not be passed.
    static XAUDIO2_BUFFER Whole(const std::vector<int16_t>& samples, void* context, UINT flags = 0)
    {
        XAUDIO2_BUFFER buffer{};
        buffer.Flags = flags;
        buffer.AudioBytes = UINT(samples.size() * 2);
        buffer.pAudioData = reinterpret_cast<const BYTE*>(samples.data());
        buffer.pContext = context;
        return buffer;
    }
    static HRESULT Submit(IXAudio2SourceVoice* voice, const std::vector<int16_t>& samples, void* context,
                          UINT flags = 0)
    {
        // The descriptor may be a local, as just the samples it points at are needed after the
        // call.
        const XAUDIO2_BUFFER buffer = Whole(samples, context, flags);
        return voice->SubmitSourceBuffer(&buffer, nullptr);
    }
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
};

TEST_F(XAudio2, QueuedBuffersPlayInOrderUnchangedAndReportTheirEnds)
{
    const std::vector<int16_t> ramp = Ramp(1000, 2);
    // 600 samples are 300 stereo frames, leaving 700 for the second buffer. The join falls inside
    // the first pass of 441 frames, so a gap there would show in the comparison.
    const std::vector<int16_t> first(ramp.begin(), ramp.begin() + 600);
    const std::vector<int16_t> second(ramp.begin() + 600, ramp.end());
    Recorder recorder;
    IXAudio2SourceVoice* voice = Source(PcmFormat(2, 44100, 16), &recorder);
    // Used for their addresses alone, as contexts that tell the two buffers apart.
    int a = 0, b = 0;
    const long submitted = PlatformTest::AudioSubmitCount();  // the process's count so far
    ASSERT_EQ(Submit(voice, first, &a), S_OK);
    // The end-of-stream flag on the last buffer is what brings the single OnStreamEnd counted
    // below.
    ASSERT_EQ(Submit(voice, second, &b, XAUDIO2_END_OF_STREAM), S_OK);
    EXPECT_EQ(PlatformTest::AudioSubmitCount() - submitted, 2);
    ASSERT_EQ(voice->Start(0, XAUDIO2_COMMIT_NOW), S_OK);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(1200);
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], ramp[i]) << i;
    // The queue holds 1000 frames and 1200 are rendered, so the last 200 are silence.
    for (size_t i = 2000; i < 2400; ++i) ASSERT_EQ(out[i], 0) << i;
    ASSERT_EQ(recorder.ended.size(), 2u);
    EXPECT_EQ(recorder.ended[0], &a);
    EXPECT_EQ(recorder.ended[1], &b);
    EXPECT_EQ(recorder.streamEnds, 1);
    EXPECT_EQ(recorder.bufferStarts, 2);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state, 0);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_EQ(state.SamplesPlayed, 1000u);
    // Each pass asks for what it lacks, one frame beyond the pass included: passes of 441, 441
    // and 318 frames; the third finds 118 frames queued.
    ASSERT_EQ(recorder.required.size(), 3u);
    // With 1000 frames queued the first pass lacks nothing. Two passes take 882, leaving 118; the
    // third needs 319, so it asks for 201 frames, or 804 bytes.
    EXPECT_EQ(recorder.required[0], 0u);
    EXPECT_EQ(recorder.required[2], (319u - 118u) * 4);
    voice->DestroyVoice();
}

TEST_F(XAudio2, AFedVoiceGetsChunksWhenItAsksAndStopKeepsItsQueue)
{
    const std::vector<int16_t> ramp = Ramp(3000, 2);
    Recorder recorder;
    recorder.feed = ramp.data();
    recorder.feedFrames = 3000;
    IXAudio2SourceVoice* voice = Source(PcmFormat(2, 44100, 16), &recorder);
    // Has to be in place before the first RenderAudio, where the callback begins to submit.
    recorder.voice = voice;
    voice->Start(0, 0);
    std::vector<int16_t> out = PlatformTest::RenderAudio(441);
    // An empty queue makes the first pass ask for its 441 frames and the one beyond. Later passes
    // find that extra frame waiting and ask for 441.
    EXPECT_EQ(recorder.required[0], 442u * 4);
    // Replaces the first pass's output, so the comparison below starts at frame 441 of the ramp,
    // sample 882. The renders of two and three passes must join without a gap.
    out = PlatformTest::RenderAudio(441 * 2);
    const std::vector<int16_t> tail = PlatformTest::RenderAudio(441 * 3);
    out.insert(out.end(), tail.begin(), tail.end());
    ASSERT_EQ(out.size(), 441u * 5 * 2);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ramp[441 * 2 + i]) << i;
    // Six passes took 442 plus five times 441, that is 2647 frames, which is less than the 3000 on
    // offer, so the feed did not run dry.
    EXPECT_EQ(recorder.fed, 441u * 6 + 1);
    voice->Stop(0, 0);
    EXPECT_EQ(PlatformTest::RenderAudio(10)[0], 0);
    voice->DestroyVoice();
}

TEST_F(XAudio2, FrequencyRatioVolumesAndMatrixShapeTheOutput)
{
    std::vector<int16_t> constant(4000, 10000);
    Recorder recorder;
    IXAudio2SourceVoice* voice = Source(PcmFormat(1, 44100, 16), &recorder);
    Submit(voice, constant, nullptr);
    // With one source channel the matrix has one entry per output: full level to the left, none to
    // the right.
    const float onlyLeft[2] = {1.0f, 0.0f};
    ASSERT_EQ(voice->SetOutputMatrix(master, 1, 2, onlyLeft, 0), S_OK);
    const float half = 0.5f;
    ASSERT_EQ(voice->SetChannelVolumes(1, &half, 0), S_OK);
    // The count must match the voice's own channels, and this voice is mono.
    EXPECT_EQ(voice->SetChannelVolumes(2, onlyLeft, 0), E_INVALIDARG);
    ASSERT_EQ(voice->SetFrequencyRatio(0.5f, 0), S_OK);
    voice->Start(0, 0);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(882);
    // Index 100 is the left side of frame 50: 10000 times the channel volume of 0.5. The input is
    // constant, so resampling at the new ratio does not change the value.
    EXPECT_EQ(out[100], 5000);
    EXPECT_EQ(out[101], 0);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state, 0);
    // At a ratio of 0.5, 882 output frames consume 441 source frames; SamplesPlayed counts the
    // source side.
    EXPECT_EQ(state.SamplesPlayed, 441u);
    float ratio = 0;
    voice->SetFrequencyRatio(8.0f, 0);  // limited by the maximum ratio given at creation
    voice->GetFrequencyRatio(&ratio);
    EXPECT_EQ(ratio, 2.0f);
    voice->DestroyVoice();
}

TEST_F(XAudio2, ASubmixWithReverbAppliesItsWetLevelWhenEnabled)
{
    IUnknown* reverb = nullptr;
    ASSERT_EQ(CreateAudioReverb(&reverb), S_OK);
    // The TRUE makes the reverb active from the start, so the first render below already goes
    // through it; 2 is its output channel count.
    XAUDIO2_EFFECT_DESCRIPTOR effect{reverb, TRUE, 2};
    XAUDIO2_EFFECT_CHAIN chain{1, &effect};
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 44100, 0, 0, nullptr, &chain), S_OK);
    // The effect goes on being used after this, so the submix must hold a reference of its own.
    reverb->Release();
    XAUDIO2FX_REVERB_PARAMETERS parameters{};
    parameters.WetDryMix = 25.0f;
    ASSERT_EQ(submix->SetEffectParameters(0, &parameters, sizeof(parameters), 0), S_OK);
    // The size has to be that of the structure this reverb expects; the older version's structure
    // is turned away.
    EXPECT_EQ(submix->SetEffectParameters(0, &parameters, sizeof(XAUDIO2FX_REVERB_PARAMETERS27), 0), E_INVALIDARG);

    std::vector<int16_t> constant(8000, 8000);
    // The filter flag on the send is needed for SetOutputFilterParameters to be accepted for this
    // destination later on.
    XAUDIO2_SEND_DESCRIPTOR send{XAUDIO2_SEND_USEFILTER, submix};
    XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* voice = Source(PcmFormat(2, 44100, 16), nullptr, &sends);
    Submit(voice, constant, nullptr);
    voice->Start(0, 0);
    // A wet share of 25 percent turns 8000 into 2000. With the effect disabled the signal passes
    // through whole, at 8000.
    EXPECT_EQ(PlatformTest::RenderAudio(10)[0], 2000);
    submix->DisableEffect(0, 0);
    EXPECT_EQ(PlatformTest::RenderAudio(10)[0], 8000);
    XAUDIO2_FILTER_PARAMETERS filter{LowPassFilter, 0.5f, 1.0f};
    EXPECT_EQ(voice->SetOutputFilterParameters(submix, &filter, 0), S_OK);
    EXPECT_EQ(voice->SetOutputFilterParameters(master, &filter, 0), XAUDIO2_E_INVALID_CALL);  // not a destination
    // Destroying the submix ends the sends to it.
    submix->DestroyVoice();
    // The source still has most of its 4000 frames queued, so the silence comes from the lost send
    // and not from the end of the data.
    EXPECT_EQ(PlatformTest::RenderAudio(10)[0], 0);
    voice->DestroyVoice();
}

// A flush empties the queue, but its callbacks wait for the next mixing pass: the list is still
// empty right after the call and holds both contexts after a render, although the voice was not
// started.
TEST_F(XAudio2, FlushDropsTheWaitingBuffersAndReportsThemOnTheMixingPass)
{
    const std::vector<int16_t> ramp = Ramp(300, 2);
    Recorder recorder;
    IXAudio2SourceVoice* voice = Source(PcmFormat(2, 44100, 16), &recorder);
    int a = 0, b = 0;
    Submit(voice, ramp, &a);
    Submit(voice, ramp, &b);
    ASSERT_EQ(voice->FlushSourceBuffers(), S_OK);  // stopped: all go
    EXPECT_TRUE(recorder.ended.empty());
    PlatformTest::RenderAudio(10);
    ASSERT_EQ(recorder.ended.size(), 2u);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state, 0);
    EXPECT_EQ(state.BuffersQueued, 0u);
    voice->DestroyVoice();
}

TEST_F(XAudio2, BadFormatsAndBuffersAreRefused)
{
    IXAudio2SourceVoice* voice = nullptr;
    // In turn: 24-bit samples, no channels, a rate just under the lowest of 1000, and a block size
    // of 3 bytes where two 16-bit channels take 4.
    for (WAVEFORMATEX format : {PcmFormat(2, 44100, 24), PcmFormat(0, 44100, 16), PcmFormat(2, 999, 16),
                                WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 0, 3, 16, 0}}) {
        EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(voice, nullptr);
    }
    voice = Source(PcmFormat(2, 44100, 16), nullptr);
    std::vector<int16_t> samples(100);
    XAUDIO2_BUFFER buffer = Whole(samples, nullptr);
    // 100 samples are 200 bytes or 50 stereo frames; 198 bytes would end in the middle of a frame.
    buffer.AudioBytes = 198;  // not whole frames
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer, nullptr), XAUDIO2_E_INVALID_CALL);
    // Built afresh so that the play range is the one thing wrong with it: it would end at frame 60
    // of 50.
    buffer = Whole(samples, nullptr);
    buffer.PlayBegin = 40;
    buffer.PlayLength = 20;  // past the end
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer, nullptr), XAUDIO2_E_INVALID_CALL);
    EXPECT_EQ(voice->SubmitSourceBuffer(nullptr, nullptr), E_INVALIDARG);
    // 64 buffers is the queue's limit. The voice is not started, so none drain and the next one
    // must fail. That all 64 fit also shows that the refused ones above took no place.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(Submit(voice, samples, nullptr), S_OK);
    EXPECT_EQ(Submit(voice, samples, nullptr), XAUDIO2_E_INVALID_CALL);
    IXAudio2MasteringVoice* second = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&second, 0, 0, 0, nullptr, nullptr, AudioCategory_GameEffects),
              XAUDIO2_E_INVALID_CALL);
    // Counts the one good source voice; neither the mastering voice nor the refused attempts
    // appear.
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 1);
    // Releasing the engine takes the voice with it.
}

TEST(XAudio2Modules, TheComClassOfTheOlderEngineAndSwitchedOffComponents)
{
    // There is no fixture here, so the switches set in this test have to be put back before it
    // ends.
    PlatformTest::SetAudioManualClock(true);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IXAudio2_7* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2_7,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    // The 2.7 object comes from COM without being set up, so calls fail until Initialize, a step
    // that XAudio2Create includes in the newer interface.
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0, nullptr), XAUDIO2_E_INVALID_CALL);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    XAUDIO2_DEVICE_DETAILS details{};
    ASSERT_EQ(engine->GetDeviceDetails(0, &details), S_OK);
    EXPECT_EQ(details.OutputFormat.dwChannelMask, SPEAKER_STEREO);
    EXPECT_EQ(details.OutputFormat.Format.nSamplesPerSec, 44100u);
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0, nullptr), S_OK);
    IUnknown* reverb = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioReverb_7, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&reverb)),
              S_OK);
    reverb->Release();
    engine->Release();

    void* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2_6, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);
    // Switching a module off also takes away the COM classes it provides, so creation now fails as
    // if the class had not been registered.
    PlatformTest::SetModuleDisabled("xaudio2_7.dll", true);
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2_7, &none),
              REGDB_E_CLASSNOTREG);
    PlatformTest::SetModuleDisabled("xaudio2_8.dll", true);
    // The switch was given in lower case and still applies here: module names are matched without
    // regard to case.
    EXPECT_EQ(LoadLibraryW(u"XAudio2_8.dll"), nullptr);
    // Needed before the next load, which expects the same library to be there again.
    PlatformTest::ResetModuleSwitches();
    HMODULE module = LoadLibraryW(u"XAudio2_8.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"XAudio2Create", "CreateAudioVolumeMeter", "CreateAudioReverb", "X3DAudioInitialize",
                             "X3DAudioCalculate"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
    module = LoadLibraryW(u"X3DAudio1_7.dll");
    EXPECT_NE(GetProcAddress(module, "X3DAudioCalculate"), nullptr);
    FreeLibrary(module);

    // Without a device the mastering voice cannot be made.
    PlatformTest::SetAudioDeviceMissing(true);
    IXAudio2* modern = nullptr;
    // Creating the engine does not need a device; the lack of one comes to light when the
    // mastering voice is made.
    ASSERT_EQ(XAudio2Create(&modern, 0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    EXPECT_EQ(modern->CreateMasteringVoice(&master, 0, 44100, 0, nullptr, nullptr, AudioCategory_GameEffects),
              XAUDIO2_E_DEVICE_INVALIDATED);
    // The pointer was last set by the older engine above, so null here shows that the failed call
    // cleared it.
    EXPECT_EQ(master, nullptr);
    modern->Release();
    PlatformTest::SetAudioDeviceMissing(false);
    PlatformTest::SetAudioManualClock(false);
    CoUninitialize();
}

TEST(X3DAudio, DistancePanConeAndDoppler)
{
    X3DAUDIO_HANDLE instance;
    ASSERT_EQ(X3DAudioInitialize(SPEAKER_STEREO, X3DAUDIO_SPEED_OF_SOUND, instance), S_OK);
    X3DAUDIO_LISTENER listener{};
    // Front along +z and top along +y put +x on the listener's right.
    listener.OrientFront = {0, 0, 1};
    listener.OrientTop = {0, 1, 0};
    X3DAUDIO_DISTANCE_CURVE_POINT points[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    // The curve runs over normalised distance, the real distance divided by CurveDistanceScaler:
    // with 14, full volume at 0 falls in a straight line to silence at 14 units.
    X3DAUDIO_DISTANCE_CURVE linear{points, 2};
    X3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0, 0, 1};
    emitter.OrientTop = {0, 1, 0};
    emitter.ChannelCount = 1;
    emitter.pVolumeCurve = &linear;
    emitter.CurveDistanceScaler = 14.0f;
    emitter.DopplerScaler = 1.0f;
    float matrix[2] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    // The caller provides the matrix, one float per pair of source and output channels, here 1
    // times 2. Each call overwrites it.
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = 1;
    dsp.DstChannelCount = 2;
    const UINT flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER | X3DAUDIO_CALCULATE_REVERB;

    emitter.Position = {7, 0, 0};  // halfway out, to the right
    X3DAudioCalculate(instance, &listener, &emitter, flags, &dsp);
    EXPECT_NEAR(matrix[0], 0.0f, 1e-5);
    // 7 of 14 units is halfway down the curve, so 0.5, and a source exactly to the right puts it
    // all on that side.
    EXPECT_NEAR(matrix[1], 0.5f, 1e-5);
    EXPECT_NEAR(dsp.EmitterToListenerDistance, 7.0f, 1e-5);

    emitter.Position = {0, 0, 20};  // past the curve's end
    X3DAudioCalculate(instance, &listener, &emitter, flags, &dsp);
    // 20 / 14 is beyond the last point, where the curve holds its final value of 0 rather than
    // going negative.
    EXPECT_EQ(matrix[0], 0.0f);
    EXPECT_EQ(matrix[1], 0.0f);

    emitter.Position = {0, 0, 5};
    emitter.Velocity = {0, 0, -10};  // approaching
    X3DAudioCalculate(instance, &listener, &emitter, flags, &dsp);
    // The emitter moves at 10 units a second towards the listener, so the pitch rises: 343.5 /
    // 333.5 is about 1.03.
    EXPECT_NEAR(dsp.DopplerFactor, 343.5f / (343.5f - 10.0f), 1e-4);
    EXPECT_NEAR(matrix[0], matrix[1], 1e-5);  // straight ahead: centred
}

} // namespace
