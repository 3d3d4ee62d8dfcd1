// Fuzz target for sound conversion: the first byte picks one decoder alone (WAV, compressed WAVE,
// Ogg Vorbis, raw MP3 through the codec manager, the DirectShow graph) or all of them through
// setup and whole decoding; the rest is the file. Each opened state is read in odd pieces,
// sought, read again, decoded whole and released. The MP3 frame-header parser gets every
// 4-byte window.
#include <cstdint>
#include <cstring>
#include <vector>

#include "file/VqFile.h"
#include "memory/VqMemory.h"
#include "sound/VqSoundConvert.h"
#include "sound/VqSoundMp3.h"
#include "system/VqSystemWinFunctions.h"

#include "PlatformWin32.h"

using namespace ViRez;

namespace {

constexpr int kAll = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_ACM_MP3 |
                     SOUND_DECODER_OFF_DIRECTSHOW;

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    SoundConvert_Initialize();
    WinAPI_LoadFunctions();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Exercise(const uint8_t* data, size_t size, int offBits, int oggBytes, int choice, bool wholeFirst)
{
    MEMORY_STREAM* memory = File_OpenMemoryStream(data, size);
    READ_STREAM stream{*File_GetMemoryStreamOps(), memory};
    SOUND_CONVERT_STATE state;
    if (SoundConvert_Setup(&state, &stream, offBits, oggBytes, choice) == 0) {
        WAVEFORMATEX format;
        void* pcm = nullptr;
        int bytes = 0;
        if (wholeFirst && SoundConvert_DecodeAll(&state, &format, &pcm, &bytes) == 0) Memory_Free(pcm);
        std::vector<uint8_t> buffer(7777);
        SoundConvert_SetLoopStart(&state, 3000);
        for (int i = 0; i < 40 && SoundConvert_Read(&state, buffer.data(), 1000 + i * 97) > 0; ++i) {
        }
        SoundConvert_SeekSample(&state, 3000);
        SoundConvert_Read(&state, buffer.data(), 4096);
        SoundConvert_SeekSample(&state, 10);
        SoundConvert_Read(&state, buffer.data(), 333);
        SoundConvert_GetTotalBytes(&state);
        if (!wholeFirst && SoundConvert_DecodeAll(&state, &format, &pcm, &bytes) == 0) Memory_Free(pcm);
        SoundConvert_Release(&state);
    }
    File_MemoryStream_Close(memory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Start();
    const uint8_t selector = data[0];
    ++data;
    --size;
    for (size_t i = 0; i + 4 <= size && i < 4096; ++i) {
        MP3_FRAME_INFO info;
        Mp3_ParseFrameHeader(data + i, &info);
    }
    const int oggBytes = (selector & 0x10) ? 1 : 2;
    const int choice = (selector >> 5) & 1;
    switch (selector % 6) {
    case 0: Exercise(data, size, kAll & ~SOUND_DECODER_OFF_WAVE, oggBytes, choice, false); break;
    case 1: Exercise(data, size, kAll & ~SOUND_DECODER_OFF_ACM_WAVE, oggBytes, choice, false); break;
    case 2: Exercise(data, size, kAll & ~SOUND_DECODER_OFF_OGG, oggBytes, choice, false); break;
    case 3: Exercise(data, size, kAll & ~SOUND_DECODER_OFF_ACM_MP3, oggBytes, choice, false); break;
    case 4: Exercise(data, size, kAll & ~SOUND_DECODER_OFF_DIRECTSHOW, oggBytes, choice, false); break;
    default: Exercise(data, size, 0, oggBytes, choice, true); break;
    }
    return 0;
}
