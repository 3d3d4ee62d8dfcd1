// The audio family's components: the export tables of "dsound.dll", "xaudio2_8.dll",
// "xaudio2_7.dll" and "X3DAudio1_7.dll", and its COM classes (DirectSound, the XAudio2 engine
// and reverb of "xaudio2_7.dll"), registered with ole32 when the program starts.
#include "audio/AudioInternal.h"
#include "core/PlatformModule.h"
#include "core/ComClasses.h"

namespace platform {
namespace {

// "xaudio2_7.dll" answers through its COM classes only.
HRESULT DllCanUnloadNow()
{
    return S_FALSE;
}

const bool g_classesRegistered = [] {
    RegisterComClass(CLSID_DirectSound, &audio::DirectSound_CreateObject);
    RegisterComClass(CLSID_XAudio2_7, &audio::XAudio2_CreateEngine27);
    RegisterComClass(CLSID_AudioReverb_7, &audio::XAudio2_CreateReverb27);
    return true;
}();

} // namespace

const PlatformModule& DsoundModule()
{
    static const ModuleExport exports[] = {
        {"DirectSoundCreate", Export(&DirectSoundCreate)},
        {"DirectSoundEnumerateW", Export(&DirectSoundEnumerateW)},
    };
    static const PlatformModule module = ModuleTable("dsound.dll", exports);
    return module;
}

const PlatformModule& XAudio28Module()
{
    static const ModuleExport exports[] = {
        {"XAudio2Create", Export(&XAudio2Create)},
        {"CreateAudioVolumeMeter", Export(&CreateAudioVolumeMeter)},
        {"CreateAudioReverb", Export(&CreateAudioReverb)},
        {"X3DAudioInitialize", Export(&X3DAudioInitialize)},
        {"X3DAudioCalculate", Export(&X3DAudioCalculate)},
    };
    static const PlatformModule module = ModuleTable("xaudio2_8.dll", exports);
    return module;
}

const PlatformModule& XAudio27Module()
{
    static const ModuleExport exports[] = {
        {"DllCanUnloadNow", Export(&DllCanUnloadNow)},
    };
    static const PlatformModule module = ModuleTable("xaudio2_7.dll", exports);
    return module;
}

const PlatformModule& X3DAudio17Module()
{
    static const ModuleExport exports[] = {
        {"X3DAudioInitialize", Export(&X3DAudioInitialize)},
        {"X3DAudioCalculate", Export(&X3DAudioCalculate)},
    };
    static const PlatformModule module = ModuleTable("x3daudio1_7.dll", exports);
    return module;
}

} // namespace platform
