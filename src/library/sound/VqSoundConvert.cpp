// Sound conversion core: module start and end, probing, block reading, seeking, whole decoding.
#include "sound/VqSoundConvert.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "memory/VqMemory.h"

namespace ViRez {

namespace {

// Turns a sound stream into PCM by choosing a decoder once and then forwarding work to it by
// DecoderType. Setup copies the stream, tries the probe table in order and allocates one block
// buffer; Read drains that buffer and asks the decoder to refill it when empty. Seeking, whole
// decoding and release go through the same dispatch helpers, so the decoder that opened the state
// keeps serving it. BlockFill, BlockOffset, Position and EndOfData carry progress between calls. A
// state needs a successful Setup before Read, SeekSample, DecodeAll or Release will accept it.
struct SOUND_CONVERT_MODULE {
    int Started;
};

SOUND_CONVERT_MODULE g_soundConvert;

// A seek this close to the current position counts as there.
constexpr int64_t kSeekTolerance = 15;

// An unlisted decoder type gives -1, which Read takes as the end of the data.
int DecodeBlock(SOUND_CONVERT_STATE* state)
{
    switch (state->DecoderType) {
    case SOUND_CONVERT_DECODER_WAVE: return SoundConvert_Wave_DecodeBlock(state);
    case SOUND_CONVERT_DECODER_ACM: return SoundConvert_Acm_DecodeBlock(state);
    case SOUND_CONVERT_DECODER_OGG: return SoundConvert_Ogg_DecodeBlock(state);
    case SOUND_CONVERT_DECODER_PCM: return SoundConvert_Pcm_DecodeBlock(state);
    }
    return -1;
}

int DecoderSeek(SOUND_CONVERT_STATE* state, int sample)
{
    switch (state->DecoderType) {
    case SOUND_CONVERT_DECODER_WAVE: return SoundConvert_Wave_Seek(state, sample);
    case SOUND_CONVERT_DECODER_ACM: return SoundConvert_Acm_Seek(state, sample);
    case SOUND_CONVERT_DECODER_OGG: return SoundConvert_Ogg_Seek(state, sample);
    case SOUND_CONVERT_DECODER_PCM: return SoundConvert_Pcm_Seek(state, sample);
    }
    return -1;
}

// Picks the release by DecoderType, so that field must still hold the value the opening probe
// left.
int DecoderRelease(SOUND_CONVERT_STATE* state)
{
    switch (state->DecoderType) {
    case SOUND_CONVERT_DECODER_WAVE: return SoundConvert_Wave_Release(state);
    case SOUND_CONVERT_DECODER_ACM: return SoundConvert_Acm_Release(state);
    case SOUND_CONVERT_DECODER_OGG: return SoundConvert_Ogg_Release(state);
    case SOUND_CONVERT_DECODER_PCM: return SoundConvert_Pcm_Release(state);
    }
    return -1;
}

// The probes in their order, with the bit that skips each and whether a failure seeks back to 0.
struct PROBE {
    int OffBit;
    // On 0 the probe has taken the stream; Setup then relies on its DecoderType and BlockSize.
    int (*Open)(SOUND_CONVERT_STATE*);
    int RewindAfterFailure;
};

// Order decides when several decoders could take the same data: the first to return 0 wins and
// later entries are not tried.
const PROBE kProbes[] = {
    {SOUND_DECODER_OFF_WAVE, SoundConvert_Wave_Open, 1},
    {SOUND_DECODER_OFF_ACM_WAVE, SoundConvert_Acm_OpenWave, 1},
    {SOUND_DECODER_OFF_OGG, SoundConvert_Ogg_Open, 1},
    {SOUND_DECODER_OFF_ACM_MP3, SoundConvert_Acm_OpenMp3, 0},
    {SOUND_DECODER_OFF_DIRECTSHOW, SoundConvert_DirectShowMp3_Open, 0},
};

}  // namespace

int SoundConvert_Initialize()
{
    if (g_soundConvert.Started) return -1;
    // Set before the platform call, so a failed load still counts as started: a second Initialize
    // gives -1, and Terminate is still accepted.
    g_soundConvert.Started = 1;
    return SoundConvert_Platform_Initialize() == 0 ? 0 : -1;
}

int SoundConvert_Terminate()
{
    if (!g_soundConvert.Started) return -1;
    SoundConvert_Platform_Terminate();
    g_soundConvert.Started = 0;
    return 0;
}

// The state is wiped without looking at its old contents, so one still in use has to go through
// Release first or its block buffer is lost.
int SoundConvert_Setup(SOUND_CONVERT_STATE* state, const READ_STREAM* stream, int decoderOffBits, int oggBytesPerSample,
                       int vorbisfileChoice)
{
    if (state == nullptr || stream == nullptr) return -1;
    std::memset(state, 0, sizeof *state);
    // The options and the stream go in after the wipe and before the probes, which receive nothing
    // but the state.
    state->OggBytesPerSample = oggBytesPerSample;
    state->VorbisfileChoice = vorbisfileChoice;
    state->Stream = *stream;
    state->LoopStart = 0;
    SoundConvert_StreamSeek(state, 0);

    bool opened = false;
    for (const PROBE& probe : kProbes) {
        // A skipped probe has not touched the stream, so no rewind is needed here.
        if (decoderOffBits & probe.OffBit) continue;
        if (probe.Open(state) == 0) {
            opened = true;
            break;
        }
        if (probe.RewindAfterFailure) SoundConvert_StreamSeek(state, 0);
    }
    if (!opened) {
        state->Initialized = 0;
        return -1;
    }

    state->BlockBuffer =
        state->BlockSize > 0 ? static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(state->BlockSize))) : nullptr;
    // Reached with a decoder already open, for a BlockSize of 0 or less as well as a failed
    // allocation. Initialized is still 0, so SoundConvert_Release would refuse the state; the
    // decoder is released directly.
    if (state->BlockBuffer == nullptr) {
        DecoderRelease(state);
        state->Initialized = 0;
        return -1;
    }
    state->BlockFill = 0;
    state->BlockOffset = 0;
    state->Position = 0;
    state->EndOfData = 0;
    state->Initialized = 1;
    return 0;
}

// Bytes left in the block stay for the next call. With 100 decoded bytes waiting and 60 asked for,
// 60 are copied, BlockFill becomes 40 and BlockOffset 60; the next read starts there.
int SoundConvert_Read(SOUND_CONVERT_STATE* state, void* buffer, int bytes)
{
    if (state == nullptr || !state->Initialized || bytes < 0) return -1;
    if (state->EndOfData || bytes == 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int copied = 0;
    while (copied < bytes) {
        if (state->BlockFill <= 0) {
            state->BlockOffset = 0;
            state->BlockFill = 0;
            // Any non-zero result ends the sound. Bytes copied so far are still returned, and
            // later reads give 0 until a seek clears EndOfData.
            if (DecodeBlock(state) != 0) {
                state->EndOfData = 1;
                return copied;
            }
            // A decoder may succeed without producing bytes; going round again rechecks BlockFill
            // and asks for another block.
            continue;
        }
        const int take = state->BlockFill < bytes - copied ? state->BlockFill : bytes - copied;
        std::memcpy(out + copied, state->BlockBuffer + state->BlockOffset, static_cast<size_t>(take));
        copied += take;
        state->BlockFill -= take;
        state->BlockOffset += take;
        state->Position += take;
    }
    return copied;
}

int SoundConvert_SeekSample(SOUND_CONVERT_STATE* state, int sample)
{
    if (state == nullptr || !state->Initialized || sample < 0) return -1;
    // Widened before multiplying: sample 600000000 at 4 bytes a frame is byte 2400000000, beyond
    // an int.
    const int64_t target = static_cast<int64_t>(sample) * state->Format.nBlockAlign;
    const int64_t distance = target > state->Position ? target - state->Position : state->Position - target;
    // With 4-byte frames and Position 400, sample 103 (byte 412) is 12 away and nothing moves;
    // sample 104 (byte 416) is 16 away and the decoder seeks.
    if (distance <= kSeekTolerance) return 0;
    DecoderSeek(state, sample);
    state->EndOfData = 0;
    return 0;
}

// The caller's state is moved by this call. Once the arguments pass the first check, a failure
// leaves the outputs as null and 0.
int SoundConvert_DecodeAll(SOUND_CONVERT_STATE* state, WAVEFORMATEX* format, void** pcm, int* size)
{
    if (state == nullptr || !state->Initialized || format == nullptr || pcm == nullptr || size == nullptr) return -1;
    *pcm = nullptr;
    *size = 0;
    const int64_t total = SoundConvert_GetTotalBytes(state);
    // Mend: the size is handed on as an int; a total beyond it (or an unknown one) is refused
    // rather than cut. A total of 0 gets no block, as the allocator gives none for 0 bytes.
    if (total < 0 || total > INT_MAX) return -1;
    unsigned char* block = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(total)));
    if (block == nullptr) return -1;

    // From the start (a state that delivered nothing yet stands there already).
    if (state->Position != 0 || state->EndOfData) {
        // Calls the decoder directly because SeekSample would treat a Position of 1 to 15 as
        // already at the start and lose those bytes.
        DecoderSeek(state, 0);
        state->EndOfData = 0;
    }

    int64_t got = 0;
    if (SoundConvert_Wave_IsPlainPcm(state)) {
        // Straight from the stream, which stands at the data start; a short file keeps what it holds.
        SoundConvert_StreamSeek(state, state->DataStart);
        // An element size of 1 makes the returned count a byte count.
        got = static_cast<int64_t>(state->Stream.Ops.Read(block, 1, static_cast<size_t>(total), state->Stream.Data));
        if (got > total) got = total;
    } else {
        // May deliver less than total when the decoder ends early; the size handed out is what was
        // delivered, while the block keeps its full allocation.
        const int n = SoundConvert_Read(state, block, static_cast<int>(total));
        got = n > 0 ? n : 0;
    }
    *format = state->Format;
    *pcm = block;
    *size = static_cast<int>(got);
    return 0;
}

int SoundConvert_Release(SOUND_CONVERT_STATE* state)
{
    if (state == nullptr || !state->Initialized) return -1;
    Memory_Free(state->BlockBuffer);
    state->BlockBuffer = nullptr;
    DecoderRelease(state);
    // Makes a second Release return -1 instead of releasing the decoder twice.
    state->Initialized = 0;
    return 0;
}

// Checks only the pointers, so the format means something only after a successful Setup.
int SoundConvert_GetFormat(SOUND_CONVERT_STATE* state, WAVEFORMATEX* format)
{
    if (state == nullptr || format == nullptr) return -1;
    *format = state->Format;
    return 0;
}

int64_t SoundConvert_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    if (state == nullptr) return -1;
    switch (state->DecoderType) {
    case SOUND_CONVERT_DECODER_WAVE: return SoundConvert_Wave_GetTotalBytes(state);
    case SOUND_CONVERT_DECODER_ACM: return SoundConvert_Acm_GetTotalBytes(state);
    case SOUND_CONVERT_DECODER_OGG: return SoundConvert_Ogg_GetTotalBytes(state);
    case SOUND_CONVERT_DECODER_PCM: return SoundConvert_Pcm_GetTotalBytes(state);
    }
    return -1;
}

// Needs the format from Setup, which also resets LoopStart to 0. Sample 44100 with 4-byte frames
// gives byte 176400; a negative sample gives 0.
int SoundConvert_SetLoopStart(SOUND_CONVERT_STATE* state, int sample)
{
    if (state == nullptr) return -1;
    state->LoopStart = static_cast<int64_t>(sample < 0 ? 0 : sample) * state->Format.nBlockAlign;
    return 0;
}

// ---- Stream helpers ------------------------------------------------------------------------------

int SoundConvert_StreamRead(SOUND_CONVERT_STATE* state, void* buffer, int64_t bytes)
{
    if (bytes < 0) return -1;
    if (bytes == 0) return 0;
    const size_t got = state->Stream.Ops.Read(buffer, 1, static_cast<size_t>(bytes), state->Stream.Data);
    return got == static_cast<size_t>(bytes) ? 0 : -1;
}

int SoundConvert_StreamSeek(SOUND_CONVERT_STATE* state, int64_t position)
{
    return state->Stream.Ops.Seek(state->Stream.Data, position, SEEK_SET) == 0 ? 0 : -1;
}

int64_t SoundConvert_StreamTell(SOUND_CONVERT_STATE* state) { return state->Stream.Ops.Tell(state->Stream.Data); }

// The caller's stream position is lost: success leaves the stream at 0, so a parser has to seek
// back to where it was.
int64_t SoundConvert_StreamSize(SOUND_CONVERT_STATE* state)
{
    if (state->Stream.Ops.Seek(state->Stream.Data, 0, SEEK_END) != 0) return -1;
    const int64_t size = state->Stream.Ops.Tell(state->Stream.Data);
    state->Stream.Ops.Seek(state->Stream.Data, 0, SEEK_SET);
    return size;
}

// The format tag and bits per sample are not examined, so a caller that depends on them checks
// them itself.
int SoundConvert_IsUsableFormat(const WAVEFORMATEX* format)
{
    return format->nChannels != 0 && format->nSamplesPerSec != 0 && format->nBlockAlign != 0 &&
                   format->nAvgBytesPerSec != 0
               ? 1
               : 0;
}

}  // namespace ViRez
