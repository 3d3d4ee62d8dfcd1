// Compressed WAVE and raw MP3 through the codec manager ("msacm32.dll", loaded at module start):
// the whole encoded data in memory, converted 2048 source bytes at a time by a main stream, with a
// loop-head stream decoding ahead to the loop point so that a jump back there is cheap.
#include <climits>
#include <cstring>

#include "memory/VqMemory.h"
#include "sound/VqSoundConvertAcm.h"
#include "sound/VqSoundMp3.h"

#include "PlatformWin32.h"

namespace ViRez {

namespace {

typedef MMRESULT (*ACM_FORMAT_SUGGEST)(HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, DWORD, DWORD);
typedef MMRESULT (*ACM_STREAM_OPEN)(LPHACMSTREAM, HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, LPWAVEFILTER, DWORD_PTR,
                                    DWORD_PTR, DWORD);
typedef MMRESULT (*ACM_STREAM_CLOSE)(HACMSTREAM, DWORD);
typedef MMRESULT (*ACM_METRICS)(HACMOBJ, UINT, LPVOID);
typedef MMRESULT (*ACM_STREAM_HEADER)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
typedef MMRESULT (*ACM_STREAM_SIZE)(HACMSTREAM, DWORD, LPDWORD, DWORD);

// The codec-manager table: the library and its eight entry points.
struct SOUND_CONVERT_ACM_TABLE {
    HMODULE Library;
    ACM_FORMAT_SUGGEST FormatSuggest;
    ACM_STREAM_OPEN StreamOpen;
    ACM_STREAM_CLOSE StreamClose;
    ACM_METRICS Metrics;
    ACM_STREAM_HEADER StreamPrepareHeader;
    ACM_STREAM_HEADER StreamConvert;
    ACM_STREAM_HEADER StreamUnprepareHeader;
    ACM_STREAM_SIZE StreamSize;
};

SOUND_CONVERT_ACM_TABLE g_acm;

// Source bytes per conversion, so that refills stay short; a larger codec block is taken whole.
constexpr int kPieceSize = 2048;
// The loop-head stream stops this far short of the loop start; the seek decodes the rest.
constexpr int64_t kLoopHeadMargin = 10240;
// A block taken on the format's word alone (as for WAV): a larger one must be held by the
// sound the data decodes to.
constexpr int64_t kMaxBlockSize = 64 << 20;

SOUND_CONVERT_ACM* Area(SOUND_CONVERT_STATE* state) { return reinterpret_cast<SOUND_CONVERT_ACM*>(state->DecoderArea); }

uint32_t ReadU32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

template <class T> bool Resolve(T* slot, const char* name)
{
    *slot = reinterpret_cast<T>(GetProcAddress(g_acm.Library, name));
    return *slot != nullptr;
}

int PieceSize(SOUND_CONVERT_ACM* acm)
{
    return acm->SourceFormat->nBlockAlign > kPieceSize ? acm->SourceFormat->nBlockAlign : kPieceSize;
}

HACMSTREAM OpenStream(SOUND_CONVERT_STATE* state)
{
    HACMSTREAM stream = nullptr;
    if (g_acm.StreamOpen(&stream, nullptr, Area(state)->SourceFormat, &state->Format, nullptr, 0, 0,
                         ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return nullptr;
    return stream;
}

void CloseStream(HACMSTREAM* stream)
{
    if (*stream != nullptr) g_acm.StreamClose(*stream, 0);
    *stream = nullptr;
}

// One conversion with block alignment; the bytes used on both sides out.
void Convert(HACMSTREAM stream, const unsigned char* src, int64_t srcLength, unsigned char* dst, int64_t dstLength,
             int64_t* srcUsed, int64_t* dstUsed)
{
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = const_cast<BYTE*>(src);
    header.cbSrcLength = static_cast<DWORD>(srcLength);
    header.pbDst = dst;
    header.cbDstLength = static_cast<DWORD>(dstLength);
    *srcUsed = 0;
    *dstUsed = 0;
    if (g_acm.StreamPrepareHeader(stream, &header, 0) != MMSYSERR_NOERROR) return;
    if (g_acm.StreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == MMSYSERR_NOERROR) {
        *srcUsed = header.cbSrcLengthUsed;
        *dstUsed = header.cbDstLengthUsed;
    }
    g_acm.StreamUnprepareHeader(stream, &header, 0);
}

// Frees what an open or a state holds.
void ReleaseArea(SOUND_CONVERT_ACM* acm)
{
    Memory_Free(acm->SourceFormat);
    Memory_Free(acm->LoopHeadBuffer);
    CloseStream(&acm->MainStream);
    CloseStream(&acm->LoopHeadStream);
    Memory_Free(acm->Data);
    acm->SourceFormat = nullptr;
    acm->LoopHeadBuffer = nullptr;
    acm->Data = nullptr;
}

// The common end of both probes: a PCM output suggested, the data copied into memory, both
// streams opened and the loop-head buffer allocated. The source format, data start and size are
// set. blockScale: block size = bytes per second x numerator / 3.
int FinishOpen(SOUND_CONVERT_STATE* state, int blockThirds)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    std::memset(&state->Format, 0, sizeof state->Format);
    state->Format.wFormatTag = WAVE_FORMAT_PCM;
    if (g_acm.FormatSuggest(nullptr, acm->SourceFormat, &state->Format, sizeof state->Format,
                            ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR ||
        !SoundConvert_IsUsableFormat(&state->Format))
        return -1;
    const int64_t blockSize = static_cast<int64_t>(state->Format.nAvgBytesPerSec) * blockThirds / 3;
    // Mend: the block and the data sizes are ints; larger ones are refused rather than cut.
    if (blockSize <= 0 || blockSize > INT_MAX || state->DataSize > INT_MAX) return -1;

    // Empty data gets no block (the allocator gives none for 0 bytes): the probe fails.
    acm->Data = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(state->DataSize)));
    if (acm->Data == nullptr) return -1;
    if (SoundConvert_StreamSeek(state, state->DataStart) != 0 ||
        SoundConvert_StreamRead(state, acm->Data, state->DataSize) != 0)
        return -1;
    SoundConvert_StreamSeek(state, state->DataStart);
    acm->DataSize = state->DataSize;
    acm->Consumed = 0;

    acm->MainStream = OpenStream(state);
    acm->LoopHeadStream = OpenStream(state);
    if (acm->MainStream == nullptr || acm->LoopHeadStream == nullptr) return -1;
    // Mend: a block beyond kMaxBlockSize is allocated only when the sound holds at least as much,
    // so that a few bytes whose format claims gigabytes a second allocate nothing.
    if (blockSize > kMaxBlockSize && blockSize > SoundConvert_Acm_GetTotalBytes(state)) return -1;
    state->BlockSize = static_cast<int>(blockSize);
    acm->LoopHeadBuffer = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(blockSize)));
    if (acm->LoopHeadBuffer == nullptr) return -1;
    state->DecoderType = SOUND_CONVERT_DECODER_ACM;
    return 0;
}

int OpenWave(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    const int64_t streamSize = SoundConvert_StreamSize(state);
    unsigned char head[12];
    if (streamSize < 12 || SoundConvert_StreamRead(state, head, 12) != 0) return -1;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;

    // "fmt " first; only a "bext" chunk may stand before it.
    unsigned char chunk[8];
    if (SoundConvert_StreamRead(state, chunk, 8) != 0) return -1;
    if (std::memcmp(chunk, "bext", 4) == 0) {
        const uint32_t size = ReadU32(chunk + 4);
        if (SoundConvert_StreamSeek(state, SoundConvert_StreamTell(state) + size + (size & 1)) != 0 ||
            SoundConvert_StreamRead(state, chunk, 8) != 0)
            return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const uint32_t fmtSize = ReadU32(chunk + 4);
    const int64_t fmtPosition = SoundConvert_StreamTell(state);
    // Mend: as for WAV, a chunk shorter than the 16-byte record or longer than the stream holds.
    if (fmtSize < 16 || fmtPosition + fmtSize > streamSize) return -1;
    const size_t formatSize = fmtSize < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : fmtSize;
    acm->SourceFormat = static_cast<WAVEFORMATEX*>(VQ_ALLOC_ZEROED(formatSize));
    if (acm->SourceFormat == nullptr || SoundConvert_StreamRead(state, acm->SourceFormat, fmtSize) != 0) return -1;
    state->FmtChunkPosition = fmtPosition;
    state->FmtChunkSize = static_cast<int>(fmtSize);
    WAVEFORMATEX* source = acm->SourceFormat;
    if (fmtSize == 16) {
        source->cbSize = 0;
        if (source->wFormatTag == WAVE_FORMAT_PCM && source->nChannels != 0)
            source->wBitsPerSample = static_cast<WORD>(source->nBlockAlign / source->nChannels * 8);
    }
    // Mend: the extra bytes a codec reads are those the chunk holds (none in a chunk of 17 bytes,
    // whose extra size is cut in half), so that it reads nothing past the format's block.
    const uint32_t extra = fmtSize > 18 ? fmtSize - 18 : 0;
    if (source->cbSize > extra) source->cbSize = static_cast<WORD>(extra);
    if (!SoundConvert_IsUsableFormat(source)) return -1;

    if (SoundConvert_FindDataChunk(state, streamSize) != 0) return -1;
    return FinishOpen(state, 3);
}

int OpenMp3(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    const int64_t streamSize = SoundConvert_StreamSize(state);
    if (streamSize <= 0) return -1;

    // ID3v2 at the start: the synchsafe size plus the header (and the footer of version 4).
    int64_t tagSize = 0;
    unsigned char id3[10];
    if (streamSize >= 10 && SoundConvert_StreamRead(state, id3, 10) == 0 && std::memcmp(id3, "ID3", 3) == 0) {
        tagSize = ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F)) + 10;
        if (id3[3] == 4 && (id3[5] & 0x10)) tagSize += 10;
        if (tagSize >= streamSize) return -1;
    }
    // ID3v1 at the end: the last 128 bytes are no audio.
    int64_t audioEnd = streamSize;
    unsigned char tag[3];
    if (streamSize > 128 && SoundConvert_StreamSeek(state, streamSize - 128) == 0 &&
        SoundConvert_StreamRead(state, tag, 3) == 0 && std::memcmp(tag, "TAG", 3) == 0)
        audioEnd = streamSize - 128;

    // Frame by frame from the end of the tag.
    if (SoundConvert_StreamSeek(state, tagSize) != 0) return -1;
    int64_t firstFrame = -1;
    int64_t end = audioEnd;
    // The codec gives every frame at the first frame's rate: a frame of another rate counts
    // the samples it resamples to.
    int firstRate = 0;
    double scaledSamples = 0;
    for (;;) {
        unsigned char header[4];
        if (SoundConvert_StreamRead(state, header, 1) != 0) break;
        if (header[0] != 0xFF) continue;
        if (SoundConvert_StreamRead(state, header + 1, 1) != 0) break;
        if ((header[1] & 0xF0) != 0xF0) continue;
        if (SoundConvert_StreamRead(state, header + 2, 2) != 0) break;
        MP3_FRAME_INFO frame;
        if (Mp3_ParseFrameHeader(header, &frame) != 0 || frame.FrameLength == 0) return -1;
        const int64_t start = SoundConvert_StreamTell(state) - 4;
        if (firstFrame < 0) {
            firstFrame = start;
            firstRate = frame.SampleRate;
        }
        if (frame.SampleRate == firstRate) acm->TotalSamples += frame.SamplesPerFrame;
        else scaledSamples += static_cast<double>(frame.SamplesPerFrame) * firstRate / frame.SampleRate;
        const int64_t frameEnd = start + frame.FrameLength;
        if (frameEnd < audioEnd) {
            if (SoundConvert_StreamSeek(state, frameEnd) != 0) break;
            continue;
        }
        end = frameEnd < audioEnd ? frameEnd : audioEnd;
        break;
    }
    if (firstFrame < 0) return -1;
    acm->TotalSamples += static_cast<int64_t>(scaledSamples + 0.5);

    unsigned char header[4];
    MP3_FRAME_INFO first;
    if (SoundConvert_StreamSeek(state, firstFrame) != 0 || SoundConvert_StreamRead(state, header, 4) != 0 ||
        Mp3_ParseFrameHeader(header, &first) != 0)
        return -1;
    DWORD formatSize = 0;
    if (g_acm.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize) != MMSYSERR_NOERROR) formatSize = 32;
    if (formatSize < 32) formatSize = 32;
    acm->SourceFormat = static_cast<WAVEFORMATEX*>(VQ_ALLOC_ZEROED(formatSize));
    if (acm->SourceFormat == nullptr) return -1;
    MPEGLAYER3WAVEFORMAT mp3{};
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = static_cast<WORD>(first.Channels);
    mp3.wfx.nSamplesPerSec = static_cast<DWORD>(first.SampleRate);
    mp3.wfx.nAvgBytesPerSec = static_cast<DWORD>(first.Bitrate * 1000 / 8);
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.wBitsPerSample = 0;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.fdwFlags = static_cast<DWORD>(first.Padding);
    mp3.nBlockSize = static_cast<WORD>(first.FrameLength);
    mp3.nFramesPerBlock = 1;
    mp3.nCodecDelay = 700;
    std::memcpy(acm->SourceFormat, &mp3, sizeof mp3);

    state->DataStart = firstFrame;
    state->DataSize = end - firstFrame;
    if (state->DataSize <= 0) return -1;
    return FinishOpen(state, 4);
}

}  // namespace

int SoundConvert_Platform_Initialize()
{
    if (g_acm.Library != nullptr) return 0;
    g_acm.Library = LoadLibraryW(u"msacm32.dll");
    if (g_acm.Library == nullptr) return -1;
    if (!Resolve(&g_acm.FormatSuggest, "acmFormatSuggest") || !Resolve(&g_acm.StreamOpen, "acmStreamOpen") ||
        !Resolve(&g_acm.StreamClose, "acmStreamClose") || !Resolve(&g_acm.Metrics, "acmMetrics") ||
        !Resolve(&g_acm.StreamPrepareHeader, "acmStreamPrepareHeader") ||
        !Resolve(&g_acm.StreamConvert, "acmStreamConvert") ||
        !Resolve(&g_acm.StreamUnprepareHeader, "acmStreamUnprepareHeader") ||
        !Resolve(&g_acm.StreamSize, "acmStreamSize")) {
        SoundConvert_Platform_Terminate();
        return -1;
    }
    return 0;
}

int SoundConvert_Platform_Terminate()
{
    if (g_acm.Library != nullptr) FreeLibrary(g_acm.Library);
    std::memset(&g_acm, 0, sizeof g_acm);
    return 0;
}

int SoundConvert_Acm_OpenWave(SOUND_CONVERT_STATE* state)
{
    if (g_acm.Library == nullptr) return -1;
    SOUND_CONVERT_ACM* acm = Area(state);
    std::memset(acm, 0, sizeof *acm);
    acm->TotalSamples = -1;
    if (OpenWave(state) == 0) return 0;
    ReleaseArea(acm);
    return -1;
}

int SoundConvert_Acm_OpenMp3(SOUND_CONVERT_STATE* state)
{
    if (g_acm.Library == nullptr) return -1;
    SOUND_CONVERT_ACM* acm = Area(state);
    std::memset(acm, 0, sizeof *acm);
    acm->TotalSamples = 0;
    if (OpenMp3(state) == 0) return 0;
    ReleaseArea(acm);
    return -1;
}

int SoundConvert_Acm_DecodeBlock(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    const int piece = PieceSize(acm);

    // The loop-head stream decodes ahead towards the loop start, one piece per call.
    if (state->LoopStart != acm->LoopHeadProduced) {
        if (state->LoopStart < acm->LoopHeadProduced) {
            CloseStream(&acm->LoopHeadStream);
            acm->LoopHeadStream = OpenStream(state);
            acm->LoopHeadProduced = 0;
            acm->LoopHeadConsumed = 0;
        }
        if (acm->LoopHeadStream != nullptr && acm->LoopHeadProduced + kLoopHeadMargin < state->LoopStart &&
            acm->LoopHeadConsumed < acm->DataSize) {
            const int64_t left = acm->DataSize - acm->LoopHeadConsumed;
            const int64_t room = state->LoopStart - acm->LoopHeadProduced;
            int64_t used = 0, produced = 0;
            Convert(acm->LoopHeadStream, acm->Data + acm->LoopHeadConsumed, left < piece ? left : piece,
                    acm->LoopHeadBuffer, room < state->BlockSize ? room : state->BlockSize, &used, &produced);
            acm->LoopHeadConsumed += used;
            acm->LoopHeadProduced += produced;
        }
    }

    if (acm->Consumed >= acm->DataSize || acm->MainStream == nullptr) return -1;
    const int64_t left = acm->DataSize - acm->Consumed;
    int64_t used = 0, produced = 0;
    Convert(acm->MainStream, acm->Data + acm->Consumed, left < piece ? left : piece, state->BlockBuffer,
            state->BlockSize, &used, &produced);
    state->BlockFill = static_cast<int>(produced);
    acm->Consumed += used;
    if (produced == 0) {
        acm->Consumed = acm->DataSize;
        return -1;
    }
    return 0;
}

int SoundConvert_Acm_Seek(SOUND_CONVERT_STATE* state, int sample)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    const int64_t target = static_cast<int64_t>(sample) * state->Format.nBlockAlign;
    if (target < state->Position) {
        if (target < acm->LoopHeadProduced) {
            // From the very start.
            CloseStream(&acm->MainStream);
            acm->MainStream = OpenStream(state);
            SoundConvert_StreamSeek(state, state->DataStart);
            acm->Consumed = 0;
            state->Position = 0;
        } else {
            // The loop-head stream, standing just before the loop point, becomes the main one.
            CloseStream(&acm->MainStream);
            acm->MainStream = acm->LoopHeadStream;
            acm->Consumed = acm->LoopHeadConsumed;
            state->Position = acm->LoopHeadProduced;
            acm->LoopHeadStream = OpenStream(state);
            acm->LoopHeadConsumed = 0;
            acm->LoopHeadProduced = 0;
        }
        state->BlockFill = 0;
        state->BlockOffset = 0;
    } else if (state->Position + state->BlockFill >= target) {
        const int skip = static_cast<int>(target - state->Position);
        state->BlockOffset += skip;
        state->BlockFill -= skip;
        state->Position = target;
        return 0;
    }

    // Forward block by block, discarding output, to the block that holds the target.
    int64_t position = state->Position + state->BlockFill;
    state->BlockFill = 0;
    state->BlockOffset = 0;
    for (;;) {
        if (SoundConvert_Acm_DecodeBlock(state) != 0) {
            state->EndOfData = 1;
            state->BlockFill = 0;
            state->Position = position;
            return 0;
        }
        if (position + state->BlockFill > target) {
            state->BlockOffset = static_cast<int>(target - position);
            state->BlockFill -= state->BlockOffset;
            state->Position = target;
            return 0;
        }
        position += state->BlockFill;
    }
}

int64_t SoundConvert_Acm_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_ACM* acm = Area(state);
    if (acm->TotalSamples >= 0) return acm->TotalSamples * state->Format.nBlockAlign;
    DWORD output = 0;
    if (acm->MainStream == nullptr || g_acm.StreamSize(acm->MainStream, static_cast<DWORD>(acm->DataSize), &output,
                                                       ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR)
        return -1;
    return output;
}

int SoundConvert_Acm_Release(SOUND_CONVERT_STATE* state)
{
    ReleaseArea(Area(state));
    return 0;
}

}  // namespace ViRez
