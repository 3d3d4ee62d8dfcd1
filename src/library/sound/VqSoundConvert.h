// Sound conversion: any sound the library plays becomes little-endian PCM through a conversion
// state, which probes the data for a decoder (WAV, compressed WAVE and raw MP3 through the codec
// manager, Ogg Vorbis, MP3 through a DirectShow graph) and delivers PCM block by block.
#pragma once

#include <cstdint>

#include "PlatformMmreg.h"
#include "file/VqFile.h"

namespace ViRez {

// The six settings passed to every sound load.
struct SOUND_LOAD_PARAM {
    int LibraryInternal;  // 1: the sound survives Sound_DeleteUserHandles
    int Is3D;
    int StreamMode;         // 0 memory, 2 encoded image streamed, 3 file streamed
    int DecoderOffBits;     // SOUND_DECODER_OFF_*
    int OggBytesPerSample;  // 2 (default) or 1 (8-bit output)
    int VorbisfileChoice;   // 0 or 1 (the movie module's audio)
};

// Decoder-off bits: a set bit skips that decoder when probing.
constexpr int SOUND_DECODER_OFF_WAVE = 1;         // RIFF WAVE with PCM or IEEE float
constexpr int SOUND_DECODER_OFF_ACM_WAVE = 2;     // compressed WAVE through the codec manager
constexpr int SOUND_DECODER_OFF_OGG = 4;          // Ogg Vorbis
constexpr int SOUND_DECODER_OFF_ACM_MP3 = 8;      // raw MP3 through the codec manager
constexpr int SOUND_DECODER_OFF_DIRECTSHOW = 16;  // anything a DirectShow graph decodes

enum SOUND_CONVERT_DECODER : int {
    SOUND_CONVERT_DECODER_WAVE = 0,
    SOUND_CONVERT_DECODER_ACM = 1,  // compressed WAVE and raw MP3
    SOUND_CONVERT_DECODER_OGG = 2,
    SOUND_CONVERT_DECODER_PCM = 3,  // whole PCM in memory (DirectShow)
};

// Bytes private to the decoder in a state.
constexpr int SOUND_CONVERT_DECODER_AREA_SIZE = 1024;

// One decoding of a sound stream to PCM. Used by one thread at a time.
struct SOUND_CONVERT_STATE {
    int Initialized;           // 1 after a successful SoundConvert_Setup
    int EndOfData;             // 1 once a read found no more data
    int DecoderType;           // SOUND_CONVERT_DECODER
    READ_STREAM Stream;        // copied by value; the stream stays the caller's
    int64_t FmtChunkPosition;  // stream position of the fmt chunk's data
    int FmtChunkSize;
    int64_t DataStart;    // stream position of the encoded data
    int64_t DataSize;     // bytes of encoded data
    WAVEFORMATEX Format;  // the PCM this state delivers
    alignas(16) unsigned char DecoderArea[SOUND_CONVERT_DECODER_AREA_SIZE];
    unsigned char* BlockBuffer;  // one decoded block
    int BlockSize;
    int BlockFill;      // decoded bytes in the block not yet taken
    int BlockOffset;    // where the next take starts
    int64_t Position;   // output bytes delivered since the start or the last seek
    int64_t LoopStart;  // output byte where the owning stream loops
    int OggBytesPerSample;
    int VorbisfileChoice;
};

// Starts the module once per run (loads the codec manager); -1 when already started or the codec
// manager is missing (then only the codec-manager probes fail).
int SoundConvert_Initialize();
// -1 when not started.
int SoundConvert_Terminate();

// Probes the stream's data and opens the first decoder that takes it; 0, or -1 with the state
// uninitialised and nothing held.
int SoundConvert_Setup(SOUND_CONVERT_STATE* state, const READ_STREAM* stream, int decoderOffBits, int oggBytesPerSample,
                       int vorbisfileChoice);
// Copies up to bytes PCM bytes into buffer: the count delivered (0 at the end), -1 for an
// uninitialised state or a negative count.
int SoundConvert_Read(SOUND_CONVERT_STATE* state, void* buffer, int bytes);
// Moves to a sample (frame); within 15 bytes of the current position counts as there. -1 for an
// uninitialised state or a negative sample.
int SoundConvert_SeekSample(SOUND_CONVERT_STATE* state, int sample);
// Decodes the whole sound into a new block (freed by the caller with Memory_Free) and gives its
// format and size. -1 when the total is unknown, over INT_MAX bytes or cannot be allocated.
int SoundConvert_DecodeAll(SOUND_CONVERT_STATE* state, WAVEFORMATEX* format, void** pcm, int* size);
// Frees everything the state holds; -1 for an uninitialised state.
int SoundConvert_Release(SOUND_CONVERT_STATE* state);
int SoundConvert_GetFormat(SOUND_CONVERT_STATE* state, WAVEFORMATEX* format);
// PCM length in bytes; -1 when unknown.
int64_t SoundConvert_GetTotalBytes(SOUND_CONVERT_STATE* state);
// Loop start = sample x block align.
int SoundConvert_SetLoopStart(SOUND_CONVERT_STATE* state, int sample);

// ---- Decoders: open (the probe, 0 or -1), decode one block (0, or -1 for no more data), seek to
// a sample, total PCM bytes, release. The core dispatches on the decoder type. -------------------
int SoundConvert_Wave_Open(SOUND_CONVERT_STATE* state);
int SoundConvert_Wave_DecodeBlock(SOUND_CONVERT_STATE* state);
int SoundConvert_Wave_Seek(SOUND_CONVERT_STATE* state, int sample);
int64_t SoundConvert_Wave_GetTotalBytes(SOUND_CONVERT_STATE* state);
int SoundConvert_Wave_Release(SOUND_CONVERT_STATE* state);
// 1 when the state is a WAV of plain PCM (read straight from the stream by DecodeAll).
int SoundConvert_Wave_IsPlainPcm(const SOUND_CONVERT_STATE* state);

// The codec manager ("msacm32.dll"), loaded at module start.
int SoundConvert_Platform_Initialize();
int SoundConvert_Platform_Terminate();
int SoundConvert_Acm_OpenWave(SOUND_CONVERT_STATE* state);
int SoundConvert_Acm_OpenMp3(SOUND_CONVERT_STATE* state);
int SoundConvert_Acm_DecodeBlock(SOUND_CONVERT_STATE* state);
int SoundConvert_Acm_Seek(SOUND_CONVERT_STATE* state, int sample);
int64_t SoundConvert_Acm_GetTotalBytes(SOUND_CONVERT_STATE* state);
int SoundConvert_Acm_Release(SOUND_CONVERT_STATE* state);

int SoundConvert_Ogg_Open(SOUND_CONVERT_STATE* state);
int SoundConvert_Ogg_DecodeBlock(SOUND_CONVERT_STATE* state);
int SoundConvert_Ogg_Seek(SOUND_CONVERT_STATE* state, int sample);
int64_t SoundConvert_Ogg_GetTotalBytes(SOUND_CONVERT_STATE* state);
int SoundConvert_Ogg_Release(SOUND_CONVERT_STATE* state);

// The whole sound decoded by a DirectShow graph at open, then served from memory.
int SoundConvert_DirectShowMp3_Open(SOUND_CONVERT_STATE* state);
int SoundConvert_Pcm_DecodeBlock(SOUND_CONVERT_STATE* state);
int SoundConvert_Pcm_Seek(SOUND_CONVERT_STATE* state, int sample);
int64_t SoundConvert_Pcm_GetTotalBytes(SOUND_CONVERT_STATE* state);
int SoundConvert_Pcm_Release(SOUND_CONVERT_STATE* state);

// ---- Helpers shared by the decoders ----------------------------------------------------------
// Reads exactly bytes from the state's stream; 0, or -1 when fewer came.
int SoundConvert_StreamRead(SOUND_CONVERT_STATE* state, void* buffer, int64_t bytes);
int SoundConvert_StreamSeek(SOUND_CONVERT_STATE* state, int64_t position);
int64_t SoundConvert_StreamTell(SOUND_CONVERT_STATE* state);
// The stream's length (seek to the end, tell, seek to 0); -1 when it cannot be taken.
int64_t SoundConvert_StreamSize(SOUND_CONVERT_STATE* state);
// Walks the RIFF chunks from the stream's position to the one named id (four characters): its
// size out, the stream at its data. A skipped chunk of odd size is followed by a pad byte. -1 when
// the stream ends first.
int SoundConvert_WalkToChunk(SOUND_CONVERT_STATE* state, const char* id, uint32_t* size);
// Walks from the end of the fmt chunk (FmtChunkPosition/Size, and its pad byte) to "data" and
// sets DataStart and DataSize, the size cut to what the stream of streamSize bytes holds.
int SoundConvert_FindDataChunk(SOUND_CONVERT_STATE* state, int64_t streamSize);
// A fmt chunk's format is usable: channels, rate, block align and bytes per second non-zero.
int SoundConvert_IsUsableFormat(const WAVEFORMATEX* format);

}  // namespace ViRez
