// Fuzz target for sound loading as the game does it: the input (after one selector byte) is
// written to a file and loaded with LoadSoundFromFile, which recognises the format by content
// (WAV, compressed WAVE, Ogg Vorbis, MP3 by the codec manager or, with the codec manager's MP3
// decoder off, by DirectShow). The sound is then played to its end on the mixer's manual clock
// (at most kMaxSeconds of output), with the stream upkeep before each step as the sound thread
// runs it, and deleted. The selector picks the load's stream mode (whole sound, stream from the
// file image in memory, stream from the file) and whether MP3 skips the codec manager.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "sound/VqSound.h"
#include "sound/VqSoundConvert.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kStepFrames = 4410;
constexpr int kMaxSeconds = 30;

std::string g_folder;
std::string g_file;

void RemoveFolder()
{
    std::remove(g_file.c_str());
    rmdir(g_folder.c_str());
}

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    char folder[] = "/tmp/vq_sound_load_fuzz_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_folder = folder;
    g_file = g_folder + "/input.snd";
    std::atexit(RemoveFolder);
    PlatformTest::SetAudioManualClock(true);
    WinAPI_LoadFunctions();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_Window.Settings.ProcessorCount = 1;  // the upkeep runs when the target calls it
    if (Sound_Initialize() != 0) std::abort();
}

void PlayToTheEnd(int handle)
{
    if (PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1) != 0) return;
    for (int step = 0; step < kMaxSeconds * 44100 / kStepFrames; ++step) {
        Sound_RefillAllStreams();
        PlatformTest::RenderAudio(kStepFrames);
        if (CheckSoundPlayingToHandle(handle) != 1) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Start();
    static const int kModes[3] = {0, 2, 3};
    const int mode = kModes[data[0] % 3];
    const bool graphMp3 = (data[0] / 3) % 2 == 1;
    FILE* file = std::fopen(g_file.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    Sound_SetDefaultStreamMode(mode);
    g_SoundSystem.DefaultDecoderOff = graphMp3 ? SOUND_DECODER_OFF_ACM_MP3 : 0;
    const int handle = LoadSoundFromFile(g_file.c_str(), 1, -1);
    if (handle != -1) {
        PlayToTheEnd(handle);
        DeleteGraphOrSoundHandle(handle, 0);
    }
    PlatformTest::RenderAudio(16);
    return 0;
}
