// The Ogg Vorbis decoder of the conversion core, over vorbisfile reading the state's stream.
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "sound/VqSoundConvert.h"

namespace ViRez {

// vorbisfile's callbacks over a READ_STREAM (the state's own copy); the stream stays the caller's.
size_t SoundConvert_Ogg_ReadCallback(void* buffer, size_t size, size_t count, void* source);
int SoundConvert_Ogg_SeekCallback(void* source, ogg_int64_t offset, int origin);
long SoundConvert_Ogg_TellCallback(void* source);
int SoundConvert_Ogg_Close(void* source);

namespace {

// Decoder area of an Ogg Vorbis state.
struct SOUND_CONVERT_OGG {
    int Opened;
    OggVorbis_File File;
    int BytesPerSample;
};
static_assert(sizeof(SOUND_CONVERT_OGG) <= SOUND_CONVERT_DECODER_AREA_SIZE);

constexpr int kBlockSize = 4096;

SOUND_CONVERT_OGG* Area(SOUND_CONVERT_STATE* state) { return reinterpret_cast<SOUND_CONVERT_OGG*>(state->DecoderArea); }

const ov_callbacks kCallbacks = {SoundConvert_Ogg_ReadCallback, SoundConvert_Ogg_SeekCallback, SoundConvert_Ogg_Close,
                                 SoundConvert_Ogg_TellCallback};

}  // namespace

size_t SoundConvert_Ogg_ReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    if (source == nullptr) return static_cast<size_t>(-1);
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return stream->Ops.Read(buffer, size, count, stream->Data);
}

int SoundConvert_Ogg_SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    if (source == nullptr) return -1;
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return stream->Ops.Seek(stream->Data, offset, origin);
}

long SoundConvert_Ogg_TellCallback(void* source)
{
    if (source == nullptr) return -1;
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return static_cast<long>(stream->Ops.Tell(stream->Data));
}

int SoundConvert_Ogg_Close(void*) { return 0; }

int SoundConvert_Ogg_Open(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    ogg->Opened = 0;
    void* source = &state->Stream;
    if (state->VorbisfileChoice == 1) {
        if (ov_test_callbacks(source, &ogg->File, nullptr, 0, kCallbacks) != 0) return -1;
        if (ov_test_open(&ogg->File) != 0) {
            ov_clear(&ogg->File);
            return -1;
        }
    } else if (ov_open_callbacks(source, &ogg->File, nullptr, 0, kCallbacks) != 0) {
        return -1;
    }
    ogg->Opened = 1;
    const vorbis_info* info = ov_info(&ogg->File, -1);
    const int bytesPerSample = state->OggBytesPerSample == 1 ? 1 : 2;
    const ogg_int64_t frames = ov_pcm_total(&ogg->File, -1);
    // A stream without information, or one whose PCM would not fit the 32-bit totals, is refused.
    if (info == nullptr || info->channels <= 0 || info->rate <= 0 || frames < 0 ||
        static_cast<int64_t>(frames) * info->channels * bytesPerSample > 0x7FFFFFFF) {
        ov_clear(&ogg->File);
        ogg->Opened = 0;
        return -1;
    }
    std::memset(&state->Format, 0, sizeof state->Format);
    state->Format.wFormatTag = WAVE_FORMAT_PCM;
    state->Format.nChannels = static_cast<WORD>(info->channels);
    state->Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    state->Format.wBitsPerSample = static_cast<WORD>(bytesPerSample * 8);
    state->Format.nBlockAlign = static_cast<WORD>(bytesPerSample * info->channels);
    state->Format.nAvgBytesPerSec = static_cast<DWORD>(info->rate) * state->Format.nBlockAlign;
    state->Format.cbSize = 0;
    ogg->BytesPerSample = bytesPerSample;
    state->BlockSize = kBlockSize;
    state->DataSize = static_cast<int64_t>(frames) * info->channels * bytesPerSample;
    state->DecoderType = SOUND_CONVERT_DECODER_OGG;
    return 0;
}

int SoundConvert_Ogg_DecodeBlock(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    for (;;) {
        int section = 0;
        const long got = ov_read(&ogg->File, reinterpret_cast<char*>(state->BlockBuffer), kBlockSize, 0,
                                 ogg->BytesPerSample, ogg->BytesPerSample == 1 ? 0 : 1, &section);
        if (got > 0) {
            state->BlockFill = static_cast<int>(got);
            return 0;
        }
        // A hole in the data reads on; the end or a decoding error ends the data.
        if (got != OV_HOLE) return -1;
    }
}

int SoundConvert_Ogg_Seek(SOUND_CONVERT_STATE* state, int sample)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    ov_pcm_seek(&ogg->File, sample);
    state->BlockFill = 0;
    state->BlockOffset = 0;
    state->Position = static_cast<int64_t>(sample) * state->Format.nBlockAlign;
    return 0;
}

int64_t SoundConvert_Ogg_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    const ogg_int64_t frames = ov_pcm_total(&ogg->File, -1);
    if (frames < 0) return -1;
    const vorbis_info* info = ov_info(&ogg->File, -1);
    return static_cast<int64_t>(frames) * info->channels * ogg->BytesPerSample;
}

int SoundConvert_Ogg_Release(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    if (ogg->Opened) {
        ov_clear(&ogg->File);
        ogg->Opened = 0;
    }
    return 0;
}

}  // namespace ViRez
