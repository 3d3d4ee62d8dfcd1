// The platform sound output: XAudio2 or DirectSound brought up and down with the library's
// progress lines, the reverb presets, the X3DAudio listener, the silent keep-alive buffer and
// the time-critical sound thread that runs the upkeep every 10 ms.
#include "sound/VqSoundWin.h"

#include <cmath>
#include <cstring>

#include "handle/VqASyncLoad.h"
#include "sound/VqSound.h"
#include "sound/VqSoundMusic.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

// Static storage starts zeroed, and the module relies on that: null pointers and version 0 mean
// nothing is up, and the release code tests each pointer before using it.
SOUND_PLATFORM_STATE g_SoundPlatform;

namespace {

// Slept after each pass, so the real period is 10 ms plus the time the pass itself took.
constexpr int kThreadIntervalMs = 10;
// At 4 bytes per 16-bit stereo frame this is 100 frames, about 2.3 ms at 44100 Hz, which is enough
// because the buffer loops.
constexpr DWORD kSilentBytes = 400;

// The published I3DL2 presets, in the order FOREST, DEFAULT, GENERIC, PADDEDCELL, ROOM, BATHROOM,
// LIVINGROOM, STONEROOM, AUDITORIUM, CONCERTHALL, CAVE, ARENA, HANGAR, CARPETEDHALLWAY, HALLWAY,
// STONECORRIDOR, ALLEY, CITY, MOUNTAINS, QUARRY, PLAIN, PARKINGLOT, SEWERPIPE, UNDERWATER,
// SMALLROOM, MEDIUMROOM, LARGEROOM, MEDIUMHALL, LARGEHALL, PLATE.
const XAUDIO2FX_REVERB_I3DL2_PARAMETERS kPresets[SOUND_REVERB_PRESET_COUNT] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},
};

// I3DL2 to the engine's own reverb parameters: levels from hundredths of a decibel to decibels,
// delays to milliseconds within the engine's limits, the high-frequency decay ratio as an
// equaliser gain, fixed speaker positions and equaliser cut-offs.
template <class Native> void ConvertPreset(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& in, Native& out)
{
    // Clears the whole structure first, so a field this function does not assign reads as zero in
    // either version's layout.
    out = Native{};
    out.WetDryMix = in.WetDryMix;
    // Seconds become milliseconds, capped at 300 and then cut to a whole number. The preset with
    // 0.300f lands a hair above 300 as a float and is brought back to 300.
    const double reflections = in.ReflectionsDelay * 1000.0;
    out.ReflectionsDelay = UINT(reflections > 300.0 ? 300.0 : reflections);
    // The cap is lower here than for the reflections: a delay of 0.100f gives 100 ms and is stored
    // as 85.
    const double reverb = in.ReverbDelay * 1000.0;
    out.ReverbDelay = BYTE(reverb > 85.0 ? 85.0 : reverb);
    out.RearDelay = 5;
    out.PositionLeft = 6;
    out.PositionRight = 6;
    out.PositionMatrixLeft = 27;
    out.PositionMatrixRight = 27;
    // Percent is scaled to the range 0 to 15 and truncated: 100 gives 15, 79 gives 11 (from 11.85)
    // and 21 gives 3 (from 3.15).
    out.EarlyDiffusion = BYTE(in.Diffusion * 15.0f / 100.0f);
    out.LateDiffusion = out.EarlyDiffusion;
    out.LowEQCutoff = 4;
    out.HighEQCutoff = 6;
    // Whole equaliser steps, truncated toward zero. A ratio of 0.54 gives 4 * -0.268 = -1.07, so
    // -1; a ratio of 1.30 gives 0.46, so 0.
    int step = int(4.0 * std::log10(double(in.DecayHFRatio)));
    // Ratios above 1 have a positive logarithm; flipping the sign makes step zero or negative in
    // both cases, so one formula serves both gains below.
    if (in.DecayHFRatio >= 1.0f) step = -step;
    // Keeps step + 8 from going negative, which would wrap round to a large value in the BYTE.
    if (step < -8) step = -8;
    // 8 is the unchanged gain and smaller values cut: step -1 gives 7, step -8 gives 0, step 0
    // leaves 8.
    const BYTE lowered = BYTE(step < 0 ? step + 8 : 8);
    // With a ratio of 1 or more the high frequencies ring longer, so the decay time is stretched
    // to theirs and the low band is cut instead. For 2.91 s and a ratio of 1.30 the stored time is
    // about 3.78 s. Below 1 the time stays as given and the high band is cut.
    if (in.DecayHFRatio >= 1.0f) {
        out.LowEQGain = lowered;
        out.HighEQGain = 8;
        out.DecayTime = in.DecayTime * in.DecayHFRatio;
    } else {
        out.LowEQGain = 8;
        out.HighEQGain = lowered;
        out.DecayTime = in.DecayTime;
    }
    out.RoomFilterFreq = in.HFReference;
    // Hundredths of a decibel to decibels: -1000 becomes -10, and -10000 becomes -100.
    out.RoomFilterMain = float(in.Room) / 100.0f;
    out.RoomFilterHF = float(in.RoomHF) / 100.0f;
    out.ReflectionsGain = float(in.Reflections) / 100.0f;
    out.ReverbGain = float(in.Reverb) / 100.0f;
    out.Density = in.Density;
    out.RoomSize = 100.0f;
}

const char16_t* OkNo(DWORD flags, DWORD bit) { return (flags & bit) != 0 ? u"OK" : u"NO"; }

// Takes down whatever part of the XAudio2 start was reached, so it serves both the normal end and
// a failed start. The order matters: the voice belongs to the engine, and the engine's code lives
// in the library, so the libraries are freed last.
void ReleaseXAudio2()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    if (p.MasteringVoice != nullptr) p.MasteringVoice->DestroyVoice();
    p.MasteringVoice = nullptr;
    if (p.XAudio2 != nullptr) p.XAudio2->Release();
    if (p.XAudio2Com != nullptr) p.XAudio2Com->Release();
    p.XAudio2 = nullptr;
    p.XAudio2Com = nullptr;
    // Version 0 is what makes the thread start and the termination take their DirectSound branches
    // after a fallback.
    p.XAudio2Version = 0;
    if (p.XAudio2Library != nullptr) FreeLibrary(p.XAudio2Library);
    if (p.X3DAudioLibrary != nullptr) FreeLibrary(p.X3DAudioLibrary);
    p.XAudio2Library = nullptr;
    p.X3DAudioLibrary = nullptr;
    // These pointed into the libraries just freed, so a later call through one of them would jump
    // into unmapped code.
    p.XAudio2Create = nullptr;
    p.CreateAudioVolumeMeter = nullptr;
    p.CreateAudioReverb = nullptr;
    p.X3DAudioInitialize = nullptr;
    p.X3DAudioCalculate = nullptr;
}

// The caller names the type through decltype of the field being filled, so the cast follows the
// field's declaration. A name the library does not export gives null; StartXAudio28 tests this for
// XAudio2Create and Sound_Platform_CreateReverb for CreateAudioReverb.
template <class F> F Proc(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// 0 when XAudio2 2.8 is up; -1 to fall back.
int StartXAudio28()
{
    // Expects XAudio2Library to be loaded already. On failure it leaves its partial state in
    // place, and Sound_Platform_Initialize clears that with ReleaseXAudio2.
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    Log_WriteTextUtf16(u"XAudio2_8.dll を使用します\n");
    p.XAudio2Create = Proc<decltype(p.XAudio2Create)>(p.XAudio2Library, "XAudio2Create");
    p.CreateAudioVolumeMeter = Proc<decltype(p.CreateAudioVolumeMeter)>(p.XAudio2Library, "CreateAudioVolumeMeter");
    p.CreateAudioReverb = Proc<decltype(p.CreateAudioReverb)>(p.XAudio2Library, "CreateAudioReverb");
    // In this version the X3DAudio functions come from the same library as the engine, so
    // X3DAudioLibrary stays null on this path.
    p.X3DAudioInitialize = Proc<decltype(p.X3DAudioInitialize)>(p.XAudio2Library, "X3DAudioInitialize");
    p.X3DAudioCalculate = Proc<decltype(p.X3DAudioCalculate)>(p.XAudio2Library, "X3DAudioCalculate");
    Log_WriteTextUtf16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
    // A missing entry point is turned into E_FAIL, so it is logged and handled like an engine that
    // refused to start.
    const HRESULT result =
        p.XAudio2Create != nullptr ? p.XAudio2Create(&p.XAudio2, 0, XAUDIO2_DEFAULT_PROCESSOR) : E_FAIL;
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"初期化に失敗しました\n");
        Log_Printf(u"エラーコード %x", unsigned(result));
        return -1;
    }
    Log_WriteTextUtf16(u"成功 Ver2.8\n");
    p.XAudio2Version = 8;
    // The channel count is left to the device, while the rate is the library's own output rate,
    // the same one the submix voices are created with.
    if (FAILED(p.XAudio2->CreateMasteringVoice(&p.MasteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                               UINT(g_SoundSystem.OutputSampleRate), 0, nullptr, nullptr,
                                               AudioCategory_GameEffects))) {
        Log_WriteTextUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
        return -1;
    }
    // Converted once here; Sound_Platform_GetReverbPreset then only copies a finished entry. Each
    // engine family has its own table because the parameter structures are different types.
    for (int i = 0; i < SOUND_REVERB_PRESET_COUNT; ++i) ConvertPreset(kPresets[i], p.Presets28[i]);
    return 0;
}

// 0 when the COM engine (2.7, else 2.6) is up; -1 to fall back.
int StartXAudio2Com()
{
    // Like StartXAudio28, it returns on failure without cleaning up and leaves that to the
    // caller's ReleaseXAudio2.
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    Log_WriteTextUtf16(u"XAudio2 インターフェースの取得を行います....  ");
    const CLSID* classes[2] = {&CLSID_XAudio2_7, &CLSID_XAudio2_6};
    int version = 0;
    // Tries the newer class first and stops at the first success: index 0 gives version 7 and
    // index 1 gives version 6. Both are asked for the same interface, so one pointer type covers
    // the two.
    for (int i = 0; i < 2 && version == 0; ++i) {
        if (SUCCEEDED(WinAPI_CoCreateInstance(*classes[i], nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2_7,
                                              reinterpret_cast<void**>(&p.XAudio2Com), 0)))
            version = 7 - i;
    }
    if (version == 0) {
        Log_WriteTextUtf16(u"XAudio2インターフェースの取得に失敗しました\n");
        return -1;
    }
    Log_WriteFormat(u"成功 Ver2.%d\n", version);
    p.XAudio2Version = version;
    Log_WriteTextUtf16(u"引き続きインターフェースの初期化処理...  ");
    // Unlike XAudio2Create, creating the COM object does not start the engine; it needs this
    // separate call before any voice can be made.
    const HRESULT result = p.XAudio2Com->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"初期化に失敗しました\n");
        Log_Printf(u"エラーコード %x", unsigned(result));
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    Log_WriteTextUtf16(u"X3DAudio.DLL の読み込み中... ");
    // The COM engine has no 3D functions of its own. If this library is missing, the whole XAudio2
    // start is given up, even though the engine itself is already running.
    p.X3DAudioLibrary = LoadLibraryW(u"X3DAudio1_7.dll");
    if (p.X3DAudioLibrary == nullptr) {
        Log_WriteTextUtf16(u"失敗、X3DAudio、XAudio2は使用しません\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    p.X3DAudioInitialize = Proc<decltype(p.X3DAudioInitialize)>(p.X3DAudioLibrary, "X3DAudioInitialize");
    p.X3DAudioCalculate = Proc<decltype(p.X3DAudioCalculate)>(p.X3DAudioLibrary, "X3DAudioCalculate");
    if (FAILED(p.XAudio2Com->CreateMasteringVoice(&p.MasteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                                  UINT(g_SoundSystem.OutputSampleRate), 0, 0, nullptr))) {
        Log_WriteTextUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
        return -1;
    }
    // Both COM versions use the one table in the 2.7 layout.
    for (int i = 0; i < SOUND_REVERB_PRESET_COUNT; ++i) ConvertPreset(kPresets[i], p.Presets27[i]);
    return 0;
}

// 0 when DirectSound is up, else -1 with the interface released.
int StartDirectSound()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    Log_WriteTextUtf16(u"DirectSound の初期化を行います\n");
    Log_WriteTextUtf16(u"DirectSound インターフェースの取得を行います....  ");
    // An object made through COM has no device yet, so Initialize has to follow before its other
    // methods are used.
    if (FAILED(WinAPI_CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                                       reinterpret_cast<void**>(&p.DirectSound), 0))) {
        p.DirectSound = nullptr;
        Log_WriteTextUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    Log_WriteTextUtf16(u"引き続きインターフェースの初期化処理...  ");
    // For failures after Initialize. Clearing DirectSound matters as much as releasing it, because
    // Sound_Platform_IsReady judges by that pointer.
    auto fail = [&p](const char16_t* message) {
        Log_WriteTextUtf16(message);
        p.DirectSound->Release();
        p.DirectSound = nullptr;
        return -1;
    };
    const HRESULT result = p.DirectSound->Initialize(nullptr);
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"初期化に失敗しました\n");
        Log_Printf(u"エラーコード %x", unsigned(result));
        p.DirectSound->Release();
        p.DirectSound = nullptr;
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    // DirectSound allows the primary buffer's format to be set only at priority level or above, so
    // this must come before SetFormat. The desktop window stands for the owner, so no window of
    // the program's own is needed.
    if (FAILED(p.DirectSound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
        return fail(u"DirectSoundの協調レベルの設定に失敗しました\n");
    // A primary buffer must be described with size 0 and no format; the format is set on it
    // afterwards.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      DSBCAPS_PRIMARYBUFFER | (g_SoundSystem.DirectSoundSoftware != 0 ? DSBCAPS_LOCSOFTWARE : 0u),
                      0,
                      0,
                      nullptr,
                      {}};
    if (FAILED(p.DirectSound->CreateSoundBuffer(&desc, &p.PrimaryBuffer, nullptr))) {
        p.PrimaryBuffer = nullptr;
        return fail(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }
    DSCAPS caps{};
    // GetCaps reads dwSize to learn which structure it was given and fails if it is not set.
    caps.dwSize = sizeof(caps);
    p.DirectSound->GetCaps(&caps);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // Picks the best format the device reports: stereo over mono, 16 bits over 8, and a rate of at
    // most 44100.
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz the next line gives
    // 176400 bytes a second.
    format.nBlockAlign = WORD(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    // A refusal is only logged and the start still counts as a success, with the primary buffer
    // keeping the format it had.
    if (FAILED(p.PrimaryBuffer->SetFormat(&format)))
        Log_WriteTextUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

// Lets go of DirectMusic's objects: the performance (stopped and closed down first) and the loader.
void ReleaseDirectMusic()
{
    // The performance may still be playing and holds on to its audio objects, so it is stopped and
    // closed down before its reference is dropped. With the pointers cleared at the end, a second
    // call does nothing.
    if (IDirectMusicPerformance8* performance = g_SoundMusic.DirectMusicPerformance) {
        performance->Stop(nullptr, nullptr, 0, 0);
        performance->CloseDown();
        performance->Release();
    }
    if (g_SoundMusic.DirectMusicLoader != nullptr) g_SoundMusic.DirectMusicLoader->Release();
    g_SoundMusic.DirectMusicPerformance = nullptr;
    g_SoundMusic.DirectMusicLoader = nullptr;
}

// MIDI mode 1: DirectMusic's loader and performance, whose audio start makes the DirectSound
// object. 0 when up; 1 without a loader (MCI plays MIDI instead); -1 on any later failure, with
// everything made so far released.
int StartDirectMusic()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    Log_WriteTextUtf16(u"DirectSound8 の初期化を行います\n");
    if (FAILED(WinAPI_CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                       reinterpret_cast<void**>(&g_SoundMusic.DirectMusicLoader), 0))) {
        g_SoundMusic.DirectMusicLoader = nullptr;
        Log_WriteTextUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        Log_WriteTextUtf16(u"前バージョンでの初期化処理に移ります\n");
        // Nothing has been made at this point, so there is nothing to release before the caller
        // switches the MIDI mode and tries again.
        return 1;
    }
    // The failures below end the start; the sound module is not up yet, so what its end would
    // release is released here.
    auto fail = [](const char16_t* message) {
        Log_WriteTextUtf16(message);
        ReleaseDirectMusic();
        return -1;
    };
    if (FAILED(WinAPI_CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                       IID_IDirectMusicPerformance8,
                                       reinterpret_cast<void**>(&g_SoundMusic.DirectMusicPerformance), 0))) {
        g_SoundMusic.DirectMusicPerformance = nullptr;
        return fail(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    }
    // This object is used only to list the ports in the log and is released before the audio
    // starts. Failing to get it still ends the start, though.
    IDirectMusic* music = nullptr;
    if (FAILED(WinAPI_CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC, IID_IDirectMusic,
                                       reinterpret_cast<void**>(&music), 0)))
        return fail(u"DirectMusic オブジェクトの取得に失敗しました\n");
    IDirectMusic8* music8 = nullptr;
    if (FAILED(music->QueryInterface(IID_IDirectMusic8, reinterpret_cast<void**>(&music8)))) {
        music->Release();
        return fail(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
    }
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof(caps);
    // EnumPort returns S_FALSE once the index passes the last port; comparing with S_OK ends the
    // loop there, where SUCCEEDED would not.
    for (DWORD index = 0; music8->EnumPort(index, &caps) == S_OK; ++index) {
        Log_Printf(u"%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                   int(index), caps.wszDescription);
        // The call has filled the structure, so it is cleared and its size set again before the
        // next port.
        caps = DMUS_PORTCAPS{};
        caps.dwSize = sizeof(caps);
    }
    music8->Release();
    music->Release();

    DMUS_AUDIOPARAMS params{};
    params.dwSize = sizeof(params);
    // Marks which fields of the structure count; without these flags the feature set and the
    // sample rate below would be ignored.
    params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwFeatures = DMUS_AUDIOF_ALL;
    params.dwSampleRate = 44100;
    IDirectMusic* madeMusic = nullptr;  // not kept: the performance holds its own
    // DirectSound is still null here, since the start runs only when no output is up. InitAudio
    // therefore creates the object and hands it back through this address, with 64 performance
    // channels on the shared stereo and reverb path.
    if (FAILED(g_SoundMusic.DirectMusicPerformance->InitAudio(
            &madeMusic, &p.DirectSound, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL, &params))) {
        // The object may have been handed back before the failure. Left set, it would make
        // Sound_Platform_IsReady report an output that is not up.
        if (p.DirectSound != nullptr) p.DirectSound->Release();
        p.DirectSound = nullptr;
        return fail(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    }
    if (madeMusic != nullptr) madeMusic->Release();
    g_SoundMusic.DirectMusicPerformance->SetGlobalParam(GUID_PerfMasterVolume, &p.DirectMusicVolume,
                                                        sizeof(p.DirectMusicVolume));
    return 0;
}

// Needs DirectSound to be up. A failure is logged and the start goes on, leaving SilentBuffer null
// for the termination to skip.
void StartSilentBuffer()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    // In field order: PCM, 2 channels, 44100 frames a second, 44100 * 4 = 176400 bytes a second, 4
    // bytes a frame, 16 bits a sample, no extra data.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // Global focus keeps the buffer playing while another program's window is in front.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      DSBCAPS_GLOBALFOCUS |
                          (g_SoundSystem.DirectSoundSoftware != 0 ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC),
                      kSilentBytes,
                      0,
                      &format,
                      {}};
    if (FAILED(p.DirectSound->CreateSoundBuffer(&desc, &p.SilentBuffer, nullptr))) {
        p.SilentBuffer = nullptr;
        Log_WriteTextUtf16(u"無音バッファの作成に失敗しました");
        return;
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // Lock may return the range in two parts when it wraps round the end. Starting at 0 with the
    // full size one part is expected, but the second is cleared as well if there is one.
    if (FAILED(p.SilentBuffer->Lock(0, kSilentBytes, &part1, &bytes1, &part2, &bytes2, 0))) {
        Log_WriteTextUtf16(u"無音バッファのロックに失敗しました");
        p.SilentBuffer->Release();
        p.SilentBuffer = nullptr;
        return;
    }
    // A new buffer's contents are not defined, so they must be written before playing. Zero bytes
    // are silence for signed 16-bit samples; for 8-bit ones they would not be.
    std::memset(part1, 0, bytes1);
    if (part2 != nullptr) std::memset(part2, 0, bytes2);
    p.SilentBuffer->Unlock(part1, bytes1, part2, bytes2);
    // Loops without end, until Sound_Platform_Terminate stops it.
    p.SilentBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

// Writes to the log and changes nothing else, so each failure simply ends the listing early.
void LogDirectSoundDevices()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    p.DirectSound->GetCaps(&caps);
    Log_WriteTextUtf16(u"DirectSound デバイスを列挙します\n");
    // Loaded only to look up the enumeration function. The matching FreeLibrary drops this one
    // reference, which must wait until the enumeration is over.
    HMODULE library = LoadLibraryW(u"DSound.DLL");
    if (library == nullptr) {
        Log_WriteTextUtf16(u"DSOUND.DLL のロードに失敗しました\n");
        return;
    }
    auto enumerate = Proc<HRESULT (*)(LPDSENUMCALLBACKW, LPVOID)>(library, "DirectSoundEnumerateW");
    if (enumerate == nullptr) {
        Log_WriteTextUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    } else {
        // Calls Sound_Platform_LogDevice once for each device before returning.
        enumerate(&Sound_Platform_LogDevice, nullptr);
        Log_Printf(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
        Log_WriteFormat(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                        caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
        Log_WriteTextUtf16(u"利用可能サンプリング精度\n");
        Log_Printf(u"  Primary    16bit = %s  8bit = %s ", OkNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                   OkNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
        Log_WriteFormat(u"  Secondary  16bit = %s  8bit = %s \n", OkNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                        OkNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
        Log_WriteTextUtf16(u"利用可能チャンネル\n");
        Log_Printf(u"  Primary    MONO = %s   STEREO = %s ", OkNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                   OkNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
        Log_WriteFormat(u"  Secondary  MONO = %s   STEREO = %s \n", OkNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                        OkNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    }
    FreeLibrary(library);
}

// The sound thread's pass: the Sound lock held over the three passes of the sound lists, then
// the SoftSound lock over the players.
void Upkeep()
{
    Sound_Lock();
    Sound_RefillAllStreams();
    Sound_ProcessDeleteOnStopList();
    Sound_UpdatePlayingList();
    Sound_Unlock();
    // The second lock is taken only after the first has been released, so this pass itself does
    // not nest the two.
    TRACED_LOCK* softSound = &g_HandleTypeManagers[HANDLETYPE_SOFTSOUND].Lock;
    VQ_LOCK(softSound);
    Sound_UpdateSoftSoundPlayers();
    Thread_LeaveLock(softSound);
}

}  // namespace

// The start's failure paths release and null these pointers, so the answer is also right after a
// failed attempt.
int Sound_Platform_IsReady()
{
    const SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    return p.DirectSound != nullptr || p.XAudio2 != nullptr || p.XAudio2Com != nullptr ? 1 : 0;
}

// Picks one output by falling back from the requested one. Each retry first clears the setting
// that led to the failed path, so the loop takes at most two rounds, and the second ends in
// DirectSound. A second start while an output is up is refused with -1.
int Sound_Platform_Initialize()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    if (Sound_Platform_IsReady() != 0) return -1;
    for (;;) {
        if (g_SoundSystem.MidiMode == 1) {
            // DirectMusic brings its own DirectSound object, so XAudio2 is switched off. It stays
            // off even if the loader is missing, and the second round then goes straight to plain
            // DirectSound.
            g_SoundSystem.XAudio2 = 0;
            const int started = StartDirectMusic();
            if (started == 1) {
                g_SoundSystem.MidiMode = 0;
                continue;
            }
            if (started != 0) return -1;
            StartSilentBuffer();
            LogDirectSoundDevices();
            break;
        }
        if (g_SoundSystem.XAudio2 != 0) {
            Log_WriteTextUtf16(u"XAudio2 の初期化を行います\n");
            // On success this indent stays open and is closed in Sound_Platform_StartThread, so
            // that call has to follow for the log to return to its level.
            Log_IndentInc();
            p.XAudio2Library = LoadLibraryW(u"XAudio2_8.dll");
            // The presence of the 2.8 library alone decides the path. If it loads but its engine
            // fails, the COM versions are not tried and the next round uses DirectSound.
            const int started = p.XAudio2Library != nullptr ? StartXAudio28() : StartXAudio2Com();
            if (started != 0) {
                ReleaseXAudio2();
                // Mend: the XAudio2 block's indent is closed when it falls back too, not only when
                // it succeeds: left open, the DirectSound start and every later log line would
                // stand one tab deeper for the rest of the run.
                Log_IndentDec();
                g_SoundSystem.XAudio2 = 0;
                continue;
            }
            if (p.XAudio2Version == 8) {
                // The 2.8 engine reports the speaker layout through the mastering voice; the COM
                // engine reports it through the details of device 0.
                p.MasteringVoice->GetChannelMask(&p.ChannelMask);
            } else {
                XAUDIO2_DEVICE_DETAILS details{};
                p.XAudio2Com->GetDeviceDetails(0, &details);
                Log_IndentInc();
                Log_Printf(u"Device Name : %s", details.DisplayName);
                Log_Printf(u"チャンネル数:%d", int(details.OutputFormat.Format.nChannels));
                Log_Printf(u"ビット精度:%dbit", int(details.OutputFormat.Format.wBitsPerSample));
                Log_Printf(u"サンプリングレート:%dHz", int(details.OutputFormat.Format.nSamplesPerSec));
                Log_IndentDec();
                p.ChannelMask = details.OutputFormat.dwChannelMask;
            }
            // Each set bit in the mask is one speaker, so 0x3 gives 2 channels and 0x3F gives 6.
            p.OutputChannels = __builtin_popcount(p.ChannelMask);
            if (p.X3DAudioInitialize != nullptr)
                p.X3DAudioInitialize(p.ChannelMask, X3DAUDIO_SPEED_OF_SOUND, p.X3DInstance);
            break;
        }
        if (StartDirectSound() != 0) return -1;
        StartSilentBuffer();
        LogDirectSoundDevices();
        break;
    }
    // Full level inside 150 degrees (5/6 of pi), falling to 0.75 outside 330 degrees (11/6 of pi).
    // The low-pass value goes from 0 to 0.25 and the reverb level from 0.708 to 1 over the same
    // span. This is set up for DirectSound too.
    p.ListenerCone =
        X3DAUDIO_CONE{X3DAUDIO_PI * 5.0f / 6.0f, X3DAUDIO_PI * 11.0f / 6.0f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    p.Listener = X3DAUDIO_LISTENER{};
    // X3DAudio wants front and top to be unit vectors at right angles, and the zeroed listener
    // does not meet that, so a facing along +z with +y up is set here.
    p.Listener.OrientFront = {0, 0, 1};
    p.Listener.OrientTop = {0, 1, 0};
    // The listener holds only a pointer, which stays valid because the cone sits in the same
    // global state.
    p.Listener.pCone = &p.ListenerCone;
    return 0;
}

BOOL Sound_Platform_LogDevice(GUID*, LPCWSTR description, LPCWSTR module, LPVOID)
{
    Log_Printf(u"Module Name : %15s   Description : %s ", module, description);
    // TRUE asks for the next device; FALSE would end the listing after this one.
    return TRUE;
}

DWORD WINAPI Sound_Platform_ThreadMain(LPVOID)
{
    // Ends on a stop request or when the sound module is no longer marked initialised. That mark
    // must therefore be set before the thread is started, or the loop ends without a single pass.
    while (g_SoundPlatform.ThreadStop.load() != 1 && g_SoundSystem.Initialised != 0) {
        Upkeep();
        Sleep(kThreadIntervalMs);
    }
    g_SoundPlatform.ThreadStop = 2;
    return 0;
}

int Sound_Platform_StartThread()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    // On a single processor no thread is made: Thread stays null and this module does not run the
    // upkeep by itself.
    if (g_Window.Settings.ProcessorCount > 1) {
        // Clears the value left by an earlier run, since a leftover 1 would end the new thread at
        // once.
        p.ThreadStop = 0;
        // Created suspended so that the time-critical priority is in place before the first pass.
        // If creation fails, the function still returns 0 and Thread stays null.
        p.Thread = CreateThread(nullptr, 0, &Sound_Platform_ThreadMain, nullptr, CREATE_SUSPENDED, &p.ThreadId);
        if (p.Thread != nullptr) {
            SetThreadPriority(p.Thread, THREAD_PRIORITY_TIME_CRITICAL);
            ResumeThread(p.Thread);
        }
    }
    if (p.XAudio2Version != 0) {
        Log_IndentDec();
        Log_WriteTextUtf16(u"XAudio2 の初期化は正常に終了しました\n");
    } else {
        Log_WriteTextUtf16(u"DirectSound の初期化は正常に終了しました\n");
    }
    return 0;
}

int Sound_Platform_StopThread()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    // Has to be called before Sound_Platform_Terminate: once the output is gone, this returns -1
    // without joining the thread.
    if (Sound_Platform_IsReady() == 0) return -1;
    if (p.Thread == nullptr) return 0;
    // The thread may be waiting for a main-thread call: keep serving those until it has ended,
    // then join it, so that no upkeep runs while the handles and locks are torn down.
    p.ThreadStop = 1;
    while (WaitForSingleObject(p.Thread, 1) == WAIT_TIMEOUT) ASyncLoad_ServeMainThreadCalls();
    // The wait has shown that the thread ended, so the handle can go. Clearing Thread lets a
    // repeated call return 0 above.
    CloseHandle(p.Thread);
    p.Thread = nullptr;
    p.ThreadId = 0;
    return 0;
}

int Sound_Platform_Terminate()
{
    SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    Sound_Midi_DeleteTempFile();
    if (g_SoundSystem.MidiMode == 0) g_SoundSystem.FileSoundHandle = -1;
    // Done before DirectSound is released below, because the performance plays through that
    // object.
    if (g_SoundSystem.MidiMode == 1) ReleaseDirectMusic();
    if (p.XAudio2Version != 0) {
        ReleaseXAudio2();
    } else if (p.DirectSound != nullptr) {
        // The buffers belong to the DirectSound object and go before it. PrimaryBuffer is null
        // after a DirectMusic start, and SilentBuffer is null if its creation failed, hence the
        // test.
        for (IDirectSoundBuffer** b : {&p.PrimaryBuffer, &p.SilentBuffer}) {
            if (*b == nullptr) continue;
            (*b)->Stop();
            (*b)->Release();
            *b = nullptr;
        }
        if (p.ExtraBuffer != nullptr) p.ExtraBuffer->Release();
        p.ExtraBuffer = nullptr;
        p.DirectSound->Release();
        p.DirectSound = nullptr;
        Log_WriteTextUtf16(u"DirectSound の終了処理は正常に終了しました\n");
    }
    return 0;
}

void Sound_CloseCaptureFile()
{
    SOUND_SYSTEM_STATE& g = g_SoundSystem;
    // One frame is two 16-bit samples, 4 bytes, so 1000 frames make 4000 bytes of data.
    const uint32_t data = uint32_t(g.CaptureFrames) * 4;
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // 12 bytes of RIFF and WAVE tags, 8 + 18 for the format chunk and 8 for the head of the data
    // chunk make 46.
    unsigned char header[46];
    // Writes the lowest byte first, as RIFF requires: 4038 (0xFC6) becomes C6 0F 00 00.
    auto put32 = [&header](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 46 - 8 = 38 plus the data, so 4000 bytes of
    // data give 4038.
    put32(4, data + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format chunk holds a full WAVEFORMATEX with its closing cbSize field, 18 bytes rather
    // than the 16 of the plain PCM form.
    put32(16, 18);
    std::memcpy(header + 20, &format, 18);
    std::memcpy(header + 38, "data", 4);
    put32(42, data);
    DWORD written = 0;
    // The sizes are known only now, so the header is written last over the first 46 bytes; the
    // samples must therefore begin at offset 46.
    SetFilePointer(g.CaptureFile, 0, nullptr, FILE_BEGIN);
    WriteFile(g.CaptureFile, header, sizeof(header), &written, nullptr);
    CloseHandle(g.CaptureFile);
    g.CaptureFile = nullptr;
    g.CaptureOpen = 0;
}

int Sound_Platform_GetReverbPreset(void* parameters, int index)
{
    const SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    // Mend: an index outside the 30 presets would be copied from beyond the tables.
    if (p.XAudio2Version == 0 || index < 0 || index >= SOUND_REVERB_PRESET_COUNT) return -1;
    // With a null target the call only checks, answering 0 when XAudio2 is running and the index
    // is valid.
    if (parameters == nullptr) return 0;
    // The target must have room for the running version's structure, since the number of bytes
    // copied depends on it.
    if (p.XAudio2Version == 8) std::memcpy(parameters, &p.Presets28[index], sizeof(p.Presets28[index]));
    else std::memcpy(parameters, &p.Presets27[index], sizeof(p.Presets27[index]));
    return 0;
}

HRESULT Sound_Platform_CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                         IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends)
{
    const SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    // At most one of the two engines is set, so the order of the tests does not matter. The ratio
    // 2.0 lets a voice be pitched up by at most one octave. With DirectSound running the call ends
    // in E_FAIL.
    if (p.XAudio2 != nullptr) return p.XAudio2->CreateSourceVoice(voice, format, 0, 2.0f, callback, sends, nullptr);
    if (p.XAudio2Com != nullptr)
        return p.XAudio2Com->CreateSourceVoice(voice, format, 0, 2.0f, callback, sends, nullptr);
    return E_FAIL;
}

HRESULT Sound_Platform_CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT channels, const XAUDIO2_EFFECT_CHAIN* chain)
{
    const SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    const UINT rate = UINT(g_SoundSystem.OutputSampleRate);
    // Uses the mastering voice's rate, so the mix needs no second resampling on its way out. The
    // null send list routes the submix to the mastering voice.
    if (p.XAudio2 != nullptr) return p.XAudio2->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
    if (p.XAudio2Com != nullptr) return p.XAudio2Com->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
    return E_FAIL;
}

HRESULT Sound_Platform_CreateReverb(IUnknown** effect)
{
    const SOUND_PLATFORM_STATE& p = g_SoundPlatform;
    *effect = nullptr;
    // The 2.8 engine makes the effect through the function looked up in its library; the COM
    // versions create it from a registered class, which 2.6 and 2.7 share here.
    if (p.XAudio2Version == 8) return p.CreateAudioReverb != nullptr ? p.CreateAudioReverb(effect) : E_FAIL;
    return WinAPI_CoCreateInstance(CLSID_AudioReverb_7, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(effect), 0);
}

}  // namespace ViRez
