// Fuzz target for DirectMusic's loader and performance: the input is a MIDI image. The loader
// makes a segment of it from memory; a segment is downloaded, played with 0-2 repeats (the first
// byte), mixed, stopped and released from the loader's cache.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/SequencerMix.h"

namespace {

struct Music {
    IDirectMusicLoader8* Loader = nullptr;
    IDirectMusicPerformance8* Performance = nullptr;
    IDirectSound* Sound = nullptr;
    Music()
    {
        PlatformTest::SetAudioManualClock(true);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // As a program finds the components: this also links in their COM classes.
        for (const char16_t* library : {u"dmloader.dll", u"dmime.dll", u"dsound.dll"}) LoadLibraryW(library);
        CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                         reinterpret_cast<void**>(&Loader));
        CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                         reinterpret_cast<void**>(&Performance));
        if (Performance != nullptr)
            Performance->InitAudio(nullptr, &Sound, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL,
                                   nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Music music;
    if (music.Loader == nullptr || music.Sound == nullptr) {
        std::fprintf(stderr, "DirectMusic did not start\n");
        std::abort();
    }
    if (size == 0) return 0;
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = const_cast<uint8_t*>(data);
    desc.llMemLength = static_cast<LONGLONG>(size);
    IDirectMusicSegment8* segment = nullptr;
    if (FAILED(music.Loader->GetObject(&desc, IID_IDirectMusicSegment8, reinterpret_cast<void**>(&segment)))) return 0;
    segment->SetRepeats(data[0] % 3);
    segment->Download(music.Performance);
    if (SUCCEEDED(music.Performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr))) {
        std::vector<float> out(2 * 4410);
        for (int i = 0; i < 10 && music.Performance->IsPlaying(segment, nullptr) == S_OK; ++i)
            platform::SequencerMix_Run(out.data(), 4410);
        music.Performance->StopEx(segment, 0, 0);
    }
    segment->Unload(music.Performance);
    music.Loader->ReleaseObjectByUnknown(segment);
    segment->Release();
    return 0;
}
