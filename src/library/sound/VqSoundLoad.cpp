// Loading sounds: a file decoded whole into PCM shared by one to ten play buffers, or, when long
// or asked for, a stream sound; on a loading worker when asynchronous loading is on.
#include <climits>
#include <cstdint>
#include <cstring>

#include "ViRez.h"
#include "handle/VqASyncLoad.h"
#include "memory/VqMemory.h"
#include "sound/VqSound.h"
#include "sound/VqSoundWin.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// The most bytes of a WAVEFORMATEX that Sound_BuildWaveImage copies into an image.
constexpr int kFormatSize = 18;

bool Ready() { return Sound_Platform_IsReady() != 0; }

// The narrow path in the program's code as UTF-16; the caller frees it unless it is `local`.
char16_t* WidePath(const char* path, char16_t* local, int localUnits)
{
    if (path == nullptr) return nullptr;
    const TEXT_CODE code = Char_GetNarrowCode();
    // This first call, with no destination, only measures: the result is a count of bytes, not of
    // UTF-16 units.
    const int bytes = Char_ConvertString(path, code, nullptr, TEXTCODE_UTF16LE);
    if (bytes <= 0) return nullptr;
    // Half the bytes plus 16 units of slack: 40 bytes ask for 36 units, which fit a local array of
    // 512 and need no allocation.
    const int units = bytes / 2 + 16;
    char16_t* wide = units <= localUnits ? local : static_cast<char16_t*>(VQ_ALLOC(size_t(units) * 2));
    if (wide == nullptr) return nullptr;
    Char_ConvertString(path, code, wide, TEXTCODE_UTF16LE);
    return wide;
}

// Runs twice for each request: with a null payload only the offset advances, which gives the size
// to allocate, then the same calls write the fields. The order here must match the unpacking in
// Sound_LoadRequestCallback.
void Pack(uint8_t* payload, int* offset, const SOUND_LOAD_PARAM* param, int handle, const char16_t* path,
          int bufferCount, int unionHandle)
{
    ASyncLoad_PackBytes(payload, offset, param, sizeof(SOUND_LOAD_PARAM));
    ASyncLoad_PackInt(payload, offset, handle);
    ASyncLoad_PackString(payload, offset, path);
    ASyncLoad_PackInt(payload, offset, bufferCount);
    ASyncLoad_PackInt(payload, offset, unionHandle);
}

// Performs a queued load from the fields Pack wrote, read back in the same order. The caller got
// its handle when the request was queued, so a failure can only show by deleting that handle.
int Sound_LoadRequestCallback(ASYNC_REQUEST* request)
{
    int offset = 0;
    SOUND_LOAD_PARAM param;
    // A local copy, since the load may change StreamMode in the parameters it is given.
    std::memcpy(&param, ASyncLoad_UnpackBytes(request->Payload, &offset), sizeof(param));
    const int handle = ASyncLoad_UnpackInt(request->Payload, &offset);
    const char16_t* path = ASyncLoad_UnpackString(request->Payload, &offset);
    const int bufferCount = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int unionHandle = ASyncLoad_UnpackInt(request->Payload, &offset);
    // The functions below test whether this pointer is null, so passing its address is what marks
    // the load as running inside a request.
    int asyncCall = 1;
    const int result = Sound_LoadFileIntoHandle(&param, handle, path, bufferCount, unionHandle, &asyncCall);
    // The step is ended on success and failure alike, and before the handle may be deleted.
    const int finished = Handle_FinishAsyncLoadStep(handle);
    if (result != 0) {
        Handle_Delete(handle);
        return result;
    }
    return finished;
}

}  // namespace

// Takes a snapshot of the global defaults. A queued request packs these values, so changing the
// defaults later does not affect it.
void Sound_InitLoadParam(SOUND_LOAD_PARAM* param)
{
    param->LibraryInternal = 0;
    param->Is3D = g_SoundSystem.Default3D;
    param->StreamMode = g_SoundSystem.DefaultStreamMode;
    param->DecoderOffBits = g_SoundSystem.DefaultDecoderOff;
    param->OggBytesPerSample = g_SoundSystem.DefaultOggBytesPerSample;
    param->VorbisfileChoice = g_SoundSystem.DefaultVorbisfile;
}

// Returns the new handle, or -1 with the handle already deleted. Without queueing, the load is
// complete on return; with it, the handle comes back before the load has finished.
int Sound_LoadFileWithParam(SOUND_LOAD_PARAM* param, const char16_t* path, int bufferCount, int unionHandle,
                            int asyncFlag, int* asyncCall)
{
    if (!Ready() || path == nullptr) return -1;
    const int handle = Sound_CreateHandle(param->Is3D, param->LibraryInternal, asyncCall);
    if (handle == -1) return -1;
    char16_t full[FILE_PATH_UNITS];
    if (File_ResolveFullPath(path, full, nullptr) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    // A non-null asyncCall means the caller is already in an asynchronous call, so the load then
    // runs directly instead of being queued again.
    if (asyncFlag != 0 && asyncCall == nullptr) {
        int size = 0;
        // Measuring pass. The path packed is the resolved one in `full`, so the request does not
        // depend on the caller's string.
        Pack(nullptr, &size, param, handle, full, bufferCount, unionHandle);
        ASYNC_REQUEST* request = size > 0 ? ASyncLoad_AllocRequest(size) : nullptr;
        if (request != nullptr) {
            request->Callback = &Sound_LoadRequestCallback;
            int offset = 0;
            Pack(request->Payload, &offset, param, handle, full, bufferCount, unionHandle);
            if (Handle_QueueAsyncLoad(handle, request) >= 0) return handle;
            // A request that could not be queued still belongs to this function, so it is freed
            // before the handle is deleted.
            ASyncLoad_FreeRequest(request);
        }
        Handle_Delete(handle);
        return -1;
    }
    const int result = Sound_LoadFileIntoHandle(param, handle, full, bufferCount, unionHandle, asyncCall);
    if (asyncCall != nullptr) Handle_FinishAsyncLoadStep(handle);
    if (result != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

// Fills a handle that already exists and returns 0 or -1. It does not delete the handle on
// failure; each caller in this file does that.
int Sound_LoadFileIntoHandle(SOUND_LOAD_PARAM* param, int handle, const char16_t* fullPath, int bufferCount,
                             int unionHandle, int* asyncCall)
{
    if (!Ready()) return -1;
    // A stream sound gets the path itself, so the file is not read whole here.
    if (param->StreamMode != 0) {
        if (Sound_AddStreamFile(param, fullPath, 0, handle, param->StreamMode, unionHandle, asyncCall) != 0) return -1;
        Sound_PrepareStream(handle, asyncCall);
        return 0;
    }
    void* image = nullptr;
    int size = 0;
    if (Sound_ReadWholeFile(fullPath, &image, &size) != 0) {
        Log_Printf(u"Sound File Load Error : %s", fullPath);
        return -1;
    }
    // Paired with the Handle_FinishAsyncLoadStep after the decoding, which runs whatever the
    // result.
    if (asyncCall != nullptr) Handle_SetAsyncLoadRequest(handle, -1);
    // The count is cut to SOUND_MAX_BUFFERS here because the callee refuses a larger one instead
    // of lowering it.
    const int result = Sound_LoadFromMemoryImage(
        param, handle, image, size, bufferCount > SOUND_MAX_BUFFERS ? SOUND_MAX_BUFFERS : bufferCount, -1, asyncCall);
    if (asyncCall != nullptr) Handle_FinishAsyncLoadStep(handle);
    if (result != 0) Log_Printf(u"Sound File Setup Error : %s", fullPath);
    VQ_FREE(image);
    return result;
}

// The loop runs at most twice. The first pass decodes to PCM; if the sound is too long or its
// buffers cannot be made, StreamMode is set and the second pass takes the stream branch, which
// returns either way. A StreamMode set by the caller goes there at once.
int Sound_LoadFromMemoryImage(SOUND_LOAD_PARAM* param, int handle, const void* image, int size, int bufferCount,
                              int unionHandle, int* asyncCall)
{
    if (!Ready() || bufferCount > SOUND_MAX_BUFFERS) return -1;
    // Mend: a null image, or a negative size taken as a huge unsigned one, would be read as memory that
    // is not there. An empty image goes on and fails in the conversion's set-up.
    if (image == nullptr || size < 0) return -1;
    if (bufferCount < 1) bufferCount = 1;
    for (;;) {
        if (param->StreamMode != 0) {
            if (Sound_AddStreamMemImage(param, image, size, 0, handle, param->StreamMode, unionHandle, asyncCall) != 0)
                return -1;
            Sound_PrepareStream(handle, asyncCall);
            return 0;
        }
        MEMORY_STREAM* memory = File_OpenMemoryStream(image, size_t(size));
        if (memory == nullptr) return -1;
        READ_STREAM stream{*File_GetMemoryStreamOps(), memory};
        SOUND_CONVERT_STATE* convert = static_cast<SOUND_CONVERT_STATE*>(VQ_ALLOC_ZEROED(sizeof(SOUND_CONVERT_STATE)));
        if (convert == nullptr) {
            File_MemoryStream_Close(memory);
            return -1;
        }
        if (SoundConvert_Setup(convert, &stream, param->DecoderOffBits, param->OggBytesPerSample,
                               param->VorbisfileChoice) != 0) {
            Log_WriteTextUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            VQ_FREE(convert);
            File_MemoryStream_Close(memory);
            return -1;
        }
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        int pcmSize = 0;
        const int decoded = SoundConvert_DecodeAll(convert, &format, &pcm, &pcmSize);
        if (decoded != 0) Log_WriteTextUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
        // The converter reads through the memory stream, so it is released before that stream is
        // closed. The decoded PCM is a separate block and outlives both.
        SoundConvert_Release(convert);
        VQ_FREE(convert);
        File_MemoryStream_Close(memory);
        if (decoded != 0) return -1;
        // Mend: a format of no bytes per second or no block would divide by zero here and in the
        // buffers; no decoder gives one, so no file reaches this test.
        if (format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0 ||
            pcmSize / int(format.nAvgBytesPerSec) > SOUND_MEMORY_SECONDS_LIMIT ||
            Sound_CreatePlayBuffers(&format, pcmSize, 0, bufferCount, handle, -1, asyncCall) != 0) {
            // Reached when the whole seconds exceed the limit or the buffers fail. At 176400 bytes
            // a second, 17640000 bytes count as 100 seconds; the division drops any part of a
            // second. The stream decodes from the image again, so this PCM is not needed.
            VQ_FREE(pcm);
            // This writes to the caller's parameters, so the caller finds StreamMode 2 after a
            // fallback.
            param->StreamMode = 2;
            continue;
        }
        SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall != nullptr ? &handle : nullptr);
        if (s == nullptr) {
            VQ_FREE(pcm);
            return -1;
        }
        s->Frequency = int(format.nSamplesPerSec);
        // The count has its own block, reached through the handle's pointer, and starts at 1 for
        // this handle.
        int* references = static_cast<int*>(VQ_ALLOC(sizeof(int)));
        if (references == nullptr) {
            Log_WriteTextUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
            VQ_FREE(pcm);
            return -1;
        }
        s->Format = format;
        // From here the handle holds the PCM, which is why the error returns below do not free it
        // while those above do.
        s->Pcm = pcm;
        s->PcmSize = pcmSize;
        s->PcmReferences = references;
        *references = 1;
        // Goes by BufferCount, not by the count asked for, since fewer buffers may have been made.
        for (int i = 0; i < s->BufferCount; ++i) {
            void* part1 = nullptr;
            void* part2 = nullptr;
            int bytes1 = 0, bytes2 = 0;
            if (SoundBuffer_LockRegion(&s->Buffers[i], 0, pcmSize, &part1, &bytes1, &part2, &bytes2) != 0) {
                Log_WriteTextUtf16(u"サウンドデータの転送に失敗しました_1");
                return -1;
            }
            std::memcpy(part1, pcm, size_t(bytes1));
            // A locked region can come in two parts, the second continuing where the first ended:
            // of 1000 bytes with bytes1 at 600, part2 receives bytes 600 to 999.
            if (part2 != nullptr) std::memcpy(part2, static_cast<unsigned char*>(pcm) + bytes1, size_t(bytes2));
            if (SoundBuffer_UnlockRegion(&s->Buffers[i], part1, bytes1, part2, bytes2) != 0) {
                Log_WriteTextUtf16(u"サウンドデータの転送に失敗しました_2");
                return -1;
            }
        }
        return 0;
    }
}

// Makes the buffers of a handle without filling them. With a sourceHandle, the format and size
// come from that sound and the arguments are ignored; a source cannot be combined with a stream.
int Sound_CreatePlayBuffers(const WAVEFORMATEX* format, int size, int stream, int count, int handle, int sourceHandle,
                            int* asyncCall)
{
    if (!Ready()) return -1;
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall != nullptr ? &handle : nullptr);
    if (s == nullptr) return -1;
    SOUND_HANDLE_DATA* source = nullptr;
    if (sourceHandle != -1) {
        source = Sound_GetData(sourceHandle);
        if (source == nullptr || stream != 0) return -1;
        format = &source->Format;
        size = source->PcmSize;
    }
    if (stream != 0) {
        const int block = format->nBlockAlign;
        // One second of sound rounded up to whole frames: 22050 bytes with a block of 4 become
        // 5513 frames, or 22052 bytes. The mask keeps the low 24 bits of the rate, which bounds
        // the buffer. The block is a divisor, so it must not be 0.
        const int bytes = block * int((int64_t(format->nAvgBytesPerSec & 0xFFFFFF) + block - 1) / block);
        if (SoundBuffer_Create(&s->Buffers[0], bytes, format, nullptr, s->Is3D) != 0) {
            Log_WriteTextUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
            return -1;
        }
        s->BufferCount = 1;
    } else {
        int made = -1;
        if (source != nullptr) made = SoundBuffer_Clone(&s->Buffers[0], &source->Buffers[0], s->Is3D);
        // Without a source, `made` is still -1 and the buffer is created afresh. A failed clone of
        // the source ends up here too, using the source's format and size.
        if (made != 0) made = SoundBuffer_Create(&s->Buffers[0], size, format, nullptr, s->Is3D);
        if (made != 0) {
            Log_WriteTextUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
            return -1;
        }
        s->BufferCount = 1;
        SOUND_PLAY_BUFFER* original = source != nullptr ? &source->Buffers[0] : &s->Buffers[0];
        for (int i = 1; i < count; ++i) {
            // A failed clone ends the loop but is no error: if 5 are asked for and the one at
            // index 2 fails, BufferCount stays 2 and the call returns 0. Only the first buffer is
            // required.
            if (SoundBuffer_Clone(&s->Buffers[i], original, s->Is3D) != 0) break;
            s->BufferCount = i + 1;
        }
        // Clears every slot, not just those of the buffers made.
        for (int& skip : s->TransferSkip) skip = 0;
    }
    s->Stream = stream;
    if (stream != 0) {
        // Only stream sounds join this list, and the link is made under the sound lock once the
        // buffer exists.
        Sound_Lock();
        Sound_ListLink(SOUND_LIST_STREAM, &s->StreamNode, handle, s);
        Sound_Unlock();
    }
    return 0;
}

// On success the caller owns the block and frees it with VQ_FREE; on failure the outputs are left
// untouched.
int Sound_ReadWholeFile(const char16_t* path, void** data, int* size)
{
    const FILE_STREAM_ID file = File_Open(path, 0, 1, 0);
    if (file == 0) {
        Log_Printf(u"File Open Error : %s", path);
        return -1;
    }
    // The length is the position at the end; without the seek back, the read would start there.
    File_Seek(file, 0, SEEK_END);
    const int64_t length = File_Tell(file);
    File_Seek(file, 0, SEEK_SET);
    // An empty file gets no block: the allocator refuses 0 bytes. Mend: a file of 2 GiB or more is
    // refused without asking: its size does not fit the int size handed on, which would come out
    // cut or negative.
    void* buffer = length >= 0 && length < INT32_MAX ? VQ_ALLOC(size_t(length)) : nullptr;
    // One exit for a negative length, a length too large, an empty file and a failed allocation.
    if (buffer == nullptr) {
        Log_Printf(u"File Load : Memory Alloc Error : %s", path);
        File_Close(file);
        return -1;
    }
    File_Read(buffer, size_t(length), 1, file);
    File_Close(file);
    *data = buffer;
    *size = int(length);
    return 0;
}

// The stream version of Sound_ReadWholeFile. The stream stays open for its owner, and its earlier
// position is not restored.
int Sound_ReadWholeStream(READ_STREAM* stream, void** data, int* size)
{
    stream->Ops.Seek(stream->Data, 0, SEEK_END);
    const int64_t length = stream->Ops.Tell(stream->Data);
    stream->Ops.Seek(stream->Data, 0, SEEK_SET);
    // As for a whole file: an empty stream gets no block; Mend: one of 2 GiB or more is refused.
    void* buffer = length >= 0 && length < INT32_MAX ? VQ_ALLOC(size_t(length)) : nullptr;
    if (buffer == nullptr) {
        Log_WriteTextUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    stream->Ops.Read(buffer, size_t(length), 1, stream->Data);
    *data = buffer;
    *size = int(length);
    return 0;
}

// Wraps PCM in a WAVE image: 12 bytes of RIFF head, an 8-byte fmt header, the format, an 8-byte
// data header and the PCM. The three fixed parts are the 28. For 1000 bytes of PCM and a
// formatSize of 18 the image has 1046 bytes, with the PCM at offset 46. The caller owns the block.
int Sound_BuildWaveImage(void** image, int* imageSize, const WAVEFORMATEX* format, int formatSize, const void* pcm,
                         int pcmSize)
{
    // Mend: the size is added in 64 bits, and an image whose size an int cannot hold gets no block.
    // Added as ints, PCM within a format's size of INT_MAX overflowed to a negative size.
    const int64_t wide = int64_t{pcmSize} + formatSize + 28;
    const int total = wide >= 28 && wide <= INT_MAX && pcmSize >= 0 && formatSize >= 0 ? int(wide) : -1;
    auto* out = total > 0 ? static_cast<unsigned char*>(VQ_ALLOC(size_t(total))) : nullptr;
    if (out == nullptr) {
        Log_WriteTextUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    // Writes the low byte first whatever the machine's byte order: 1038 becomes 0E 04 00 00.
    auto put32 = [](unsigned char* at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 1038 for an image of 1046.
    put32(out + 4, uint32_t(total - 8));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, uint32_t(formatSize));
    // Zeroed first because at most 18 bytes are copied: a formatSize of 40 leaves bytes 18 to 39
    // of the chunk at zero. A formatSize of 16 copies only 16.
    std::memset(out + 20, 0, size_t(formatSize));
    std::memcpy(out + 20, format, size_t(formatSize < kFormatSize ? formatSize : kFormatSize));
    std::memcpy(out + 20 + formatSize, "data", 4);
    put32(out + 24 + formatSize, uint32_t(pcmSize));
    std::memcpy(out + 28 + formatSize, pcm, size_t(pcmSize));
    *image = out;
    *imageSize = total;
    return 0;
}

int LoadSoundFromFile(const char* path, int bufferCount, int unionHandle)
{
    char16_t local[512];
    char16_t* wide = WidePath(path, local, 512);
    if (wide == nullptr) return -1;
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    const int handle =
        Sound_LoadFileWithParam(&param, wide, bufferCount, unionHandle, System_GetAsyncLoadFlag(), nullptr);
    // Freeing is possible even when the load is only queued, as the request holds its own packed
    // path.
    if (wide != local) VQ_FREE(wide);
    return handle;
}

// Keeps a single sound in FileSoundHandle, so each call first deletes the one before. The load
// runs directly, whatever the asynchronous loading flag says, because playback starts right after
// it. Returns 0 or -1, not the handle.
int PlaySoundFromFileWide(const char16_t* path, int playType)
{
    SOUND_SYSTEM_STATE& g = g_SoundSystem;
    if (!Ready() || path == nullptr) return -1;
    if (g.FileSoundHandle != -1) {
        Handle_Delete(g.FileSoundHandle);
        g.FileSoundHandle = -1;
    }
    int handle = Sound_CreateHandle(g.Default3D, 0, nullptr);
    if (handle == -1) return -1;
    char16_t full[FILE_PATH_UNITS];
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    if (File_ResolveFullPath(path, full, nullptr) != 0 ||
        Sound_LoadFileIntoHandle(&param, handle, full, 1, -1, nullptr) != 0) {
        Handle_Delete(handle);
        handle = -1;
    }
    // Stored on failure too: the -1 tells the next call that there is nothing to delete.
    g.FileSoundHandle = handle;
    if (handle == -1) return -1;
    PlaySoundToHandle(handle, playType, 1);
    return 0;
}

int PlaySoundFromFile(const char* path, int playType)
{
    char16_t local[512];
    char16_t* wide = WidePath(path, local, 512);
    if (wide == nullptr) return -1;
    const int result = PlaySoundFromFileWide(wide, playType);
    if (wide != local) VQ_FREE(wide);
    return result;
}

}  // namespace ViRez
