// The WAV decoder of the conversion core: RIFF WAVE with PCM, or IEEE float turned into 16 bits.
#include <climits>
#include <cmath>
#include <cstring>

#include "memory/VqMemory.h"
#include "sound/VqSoundConvert.h"

namespace ViRez {

namespace {

// Decoder area of a WAV state.
struct SOUND_CONVERT_WAVE {
    unsigned char* FloatBlock;  // one second of float source data
    int FloatBlockSize;
    int SourceRate;
    WAVEFORMATEX Source;  // the fmt chunk's first 18 bytes (extra size 0 when 16 long)
};
static_assert(sizeof(SOUND_CONVERT_WAVE) <= SOUND_CONVERT_DECODER_AREA_SIZE);

// A block of one second taken on the header's word alone: no real format comes near it (8
// channels of 32-bit samples at 384 kHz are 12 MiB a second). A larger one must be held by the
// data.
constexpr int64_t kMaxBlockSize = 64 << 20;

SOUND_CONVERT_WAVE* Area(SOUND_CONVERT_STATE* state)
{
    return reinterpret_cast<SOUND_CONVERT_WAVE*>(state->DecoderArea);
}
const SOUND_CONVERT_WAVE* Area(const SOUND_CONVERT_STATE* state)
{
    return reinterpret_cast<const SOUND_CONVERT_WAVE*>(state->DecoderArea);
}

uint32_t ReadU32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int16_t FloatToShort(float sample)
{
    const double v = static_cast<double>(sample) * 32768.0;
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(static_cast<int>(v));  // toward zero
}

}  // namespace

int SoundConvert_WalkToChunk(SOUND_CONVERT_STATE* state, const char* id, uint32_t* size)
{
    for (;;) {
        unsigned char header[8];
        if (SoundConvert_StreamRead(state, header, 8) != 0) return -1;
        const uint32_t chunkSize = ReadU32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return 0;
        }
        const int64_t next = SoundConvert_StreamTell(state) + chunkSize + (chunkSize & 1);
        if (SoundConvert_StreamSeek(state, next) != 0) return -1;
    }
}

int SoundConvert_FindDataChunk(SOUND_CONVERT_STATE* state, int64_t streamSize)
{
    const int64_t fmtEnd = state->FmtChunkPosition + state->FmtChunkSize;
    if (SoundConvert_StreamSeek(state, fmtEnd + (state->FmtChunkSize & 1)) != 0) return -1;
    uint32_t dataSize = 0;
    if (SoundConvert_WalkToChunk(state, "data", &dataSize) != 0) return -1;
    state->DataStart = SoundConvert_StreamTell(state);
    // A size past the end of the stream (a cut file, or 0xFFFFFFFF from a writer that never
    // finished) holds only what the stream has.
    const int64_t available = streamSize - state->DataStart;
    state->DataSize = dataSize < available ? dataSize : (available > 0 ? available : 0);
    return 0;
}

int SoundConvert_Wave_Open(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_WAVE* wave = Area(state);
    wave->FloatBlock = nullptr;
    const int64_t streamSize = SoundConvert_StreamSize(state);
    unsigned char head[12];
    if (streamSize < 12 || SoundConvert_StreamRead(state, head, 12) != 0) return -1;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;

    uint32_t fmtSize = 0;
    if (SoundConvert_WalkToChunk(state, "fmt ", &fmtSize) != 0) return -1;
    const int64_t fmtPosition = SoundConvert_StreamTell(state);
    // Mend: a chunk shorter than the 16-byte record would be read past its end, and one longer
    // than the stream holds is not read (nor allocated): not a WAV.
    if (fmtSize < 16 || fmtPosition + fmtSize > streamSize) return -1;
    unsigned char* chunk = static_cast<unsigned char*>(VQ_ALLOC(fmtSize));
    if (chunk == nullptr) return -1;
    if (SoundConvert_StreamRead(state, chunk, fmtSize) != 0) {
        Memory_Free(chunk);
        return -1;
    }
    state->FmtChunkPosition = fmtPosition;
    state->FmtChunkSize = static_cast<int>(fmtSize);
    std::memset(state->DecoderArea, 0, sizeof state->DecoderArea);
    std::memset(&state->Format, 0, sizeof state->Format);
    WAVEFORMATEX source = {};
    std::memcpy(&source, chunk, fmtSize < sizeof source ? fmtSize : sizeof source);
    Memory_Free(chunk);
    if (fmtSize == 16) source.cbSize = 0;
    // Mend: no channels, rate, block or bytes per second: each is a divisor or a size further on.
    if (!SoundConvert_IsUsableFormat(&source)) return -1;

    int64_t blockSize = 0;
    if (source.wFormatTag == WAVE_FORMAT_PCM) {
        state->Format = source;
        if (fmtSize == 16) state->Format.wBitsPerSample = static_cast<WORD>(source.nBlockAlign / source.nChannels * 8);
        blockSize = state->Format.nAvgBytesPerSec;
    } else if (source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        // Mend: 32-bit samples only, each frame holding one per channel. A narrower frame would be
        // read past its end (and past the block at the last frame), and samples of another width
        // read as 32-bit floats would be noise; such files go on to the later decoders.
        if (source.wBitsPerSample != 32 || source.nBlockAlign < source.nChannels * 4) return -1;
        state->Format.wFormatTag = WAVE_FORMAT_PCM;
        state->Format.nChannels = source.nChannels;
        state->Format.nSamplesPerSec = source.nSamplesPerSec;
        state->Format.wBitsPerSample = 16;
        state->Format.nBlockAlign = static_cast<WORD>(source.nChannels * 2);
        const int64_t bytesPerSecond = static_cast<int64_t>(state->Format.nBlockAlign) * source.nSamplesPerSec;
        // One second of source frames: never more frames than the output block holds.
        const int64_t floatBlockSize = static_cast<int64_t>(source.nBlockAlign) * source.nSamplesPerSec;
        if (floatBlockSize > INT_MAX) return -1;
        state->Format.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSecond);
        blockSize = bytesPerSecond;
        wave->FloatBlockSize = static_cast<int>(floatBlockSize);
    } else {
        return -1;
    }
    // Mend: the block sizes are ints; a second of more bytes than an int holds is refused.
    if (blockSize <= 0 || blockSize > INT_MAX) return -1;
    wave->Source = source;
    wave->SourceRate = static_cast<int>(source.nSamplesPerSec);

    if (SoundConvert_FindDataChunk(state, streamSize) != 0) return -1;
    // Mend: the blocks are sized from the header alone; one beyond kMaxBlockSize is allocated only
    // when the data holds at least as much, so that a few bytes claiming gigabytes a second
    // allocate nothing. (The float block is the larger: twice the output's at least.)
    const int64_t largest = source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? wave->FloatBlockSize : blockSize;
    if (largest > kMaxBlockSize && largest > state->DataSize) return -1;

    if (source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        wave->FloatBlock = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(wave->FloatBlockSize)));
        if (wave->FloatBlock == nullptr) return -1;
    }
    state->DecoderType = SOUND_CONVERT_DECODER_WAVE;
    state->BlockSize = static_cast<int>(blockSize);
    return 0;
}

int SoundConvert_Wave_DecodeBlock(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_WAVE* wave = Area(state);
    const int64_t remaining = state->DataSize - (SoundConvert_StreamTell(state) - state->DataStart);
    if (remaining <= 0) return -1;
    if (wave->Source.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) {
        const int64_t want = remaining < state->BlockSize ? remaining : state->BlockSize;
        const size_t got = state->Stream.Ops.Read(state->BlockBuffer, 1, static_cast<size_t>(want), state->Stream.Data);
        if (got == 0) return -1;
        state->BlockFill = static_cast<int>(got);
        return 0;
    }
    const int64_t want = remaining < wave->FloatBlockSize ? remaining : wave->FloatBlockSize;
    const size_t got = state->Stream.Ops.Read(wave->FloatBlock, 1, static_cast<size_t>(want), state->Stream.Data);
    if (got == 0) return -1;
    const int sourceAlign = wave->Source.nBlockAlign;
    const int channels = wave->Source.nChannels;
    const size_t frames = got / static_cast<size_t>(sourceAlign);
    int16_t* out = reinterpret_cast<int16_t*>(state->BlockBuffer);
    for (size_t f = 0; f < frames; ++f) {
        const unsigned char* frame = wave->FloatBlock + f * static_cast<size_t>(sourceAlign);
        for (int c = 0; c < channels; ++c) {
            float sample;
            std::memcpy(&sample, frame + c * 4, 4);
            *out++ = FloatToShort(sample);
        }
    }
    state->BlockFill = static_cast<int>(frames) * state->Format.nBlockAlign;
    return 0;
}

int SoundConvert_Wave_Seek(SOUND_CONVERT_STATE* state, int sample)
{
    const SOUND_CONVERT_WAVE* wave = Area(state);
    SoundConvert_StreamSeek(state, state->DataStart + static_cast<int64_t>(sample) * wave->Source.nBlockAlign);
    state->Position = static_cast<int64_t>(sample) * state->Format.nBlockAlign;
    state->BlockFill = 0;
    state->BlockOffset = 0;
    return 0;
}

int64_t SoundConvert_Wave_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    const SOUND_CONVERT_WAVE* wave = Area(state);
    if (wave->Source.wFormatTag == WAVE_FORMAT_PCM) return state->DataSize;
    if (wave->Source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return state->DataSize / (wave->Source.wBitsPerSample / 16);
    return -1;
}

int SoundConvert_Wave_Release(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_WAVE* wave = Area(state);
    Memory_Free(wave->FloatBlock);
    wave->FloatBlock = nullptr;
    return 0;
}

int SoundConvert_Wave_IsPlainPcm(const SOUND_CONVERT_STATE* state)
{
    return state->DecoderType == SOUND_CONVERT_DECODER_WAVE && Area(state)->Source.wFormatTag == WAVE_FORMAT_PCM ? 1
                                                                                                                 : 0;
}

}  // namespace ViRez
