// Stream sounds: up to three sources decoded while they play into a one-second buffer, refilled
// by the upkeep to keep 0.375-0.75 s ahead of the play cursor, with loop counts, an endless loop
// point, the play position across wraps and loop jumps, and buffers shared between streams.
#include <cstring>

#include "ViRez.h"
#include "memory/VqMemory.h"
#include "sound/VqSound.h"
#include "sound/VqSoundWin.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"

namespace ViRez {

// Plays sounds through a ring buffer that is rewritten while the hardware cursor runs round it.
// AddSreamSound opens the sources, Sound_PrepareStream makes the first fill, and
// Sound_RefillStream then writes behind the data already queued, asking Sound_AdvanceStreamSource
// what follows when a source runs out. SourcePosition counts what has been decoded, PlayPosition
// what has been heard; a loop jump is written well before it is heard, and LoopPending bridges
// that gap. The Sound lock guards this state and is taken again by nested calls, so it must be
// re-entrant.
void Sound_ApplyPlaySettings(SOUND_HANDLE_DATA* s, SOUND_PLAY_BUFFER* b);  // VqSoundPlay.cpp

namespace {

bool Ready() { return Sound_Platform_IsReady() != 0; }

int BytesPerSecond(const SOUND_HANDLE_DATA* s) { return int(s->Format.nAvgBytesPerSec); }
int Block(const SOUND_HANDLE_DATA* s) { return s->Format.nBlockAlign; }

// Buffer arithmetic in bytes: length, first fill, window and step.
int LengthL(const SOUND_HANDLE_DATA* s)
{
    const int a = Block(s);
    // Rounded up to whole blocks, so that a sample never straddles the ring's end. 44100 Hz 16-bit
    // stereo has 176400 bytes a second and 4-byte blocks, which gives 176400.
    return a * int((int64_t(BytesPerSecond(s) & 0xFFFFFF) + a - 1) / a);
}
int FirstFillF(const SOUND_HANDLE_DATA* s)
{
    const int a = Block(s);
    // Three quarters of a second, rounded down: 132300 bytes in the same format.
    return a * int((int64_t(BytesPerSecond(s)) * 192 / 256) / a);
}
int WindowW(const SOUND_HANDLE_DATA* s)
{
    const int a = Block(s);
    const int64_t three = int64_t(BytesPerSecond(s)) * 192 / 256;
    // Rounded up where the first fill is rounded down. The window is therefore never shorter than
    // the first fill, and a cursor at 0 lies inside it when playback starts.
    return a * int((three + a - 1) / a);
}
int StepS(const SOUND_HANDLE_DATA* s)
{
    const int a = Block(s);
    // An eighth of a second in whole blocks: 176400 / 8 = 22050, cut to 22048.
    return a * ((BytesPerSecond(s) / 8) / a);
}

int Wrap(int value, int length)
{
    // The remainder keeps the sign of a negative value, hence the correction: for a length of
    // 176400, 22048 - 132300 = -110252 becomes 66148.
    value %= length;
    return value < 0 ? value + length : value;
}

// The one or two regions of a buffer lock and how far they are filled.
struct RegionCursor {
    int Start;
    unsigned char* Part[2];
    int Length[2];
    int Free[2];
    int Filled;
    // Ring offset of the next byte to be written. Region 2 begins at the ring's start, so Start is
    // not added there. Meaningful only while a byte is still free, which holds when
    // Sound_AdvanceStreamSource asks.
    int Offset() const { return Free[0] > 0 ? Start + Length[0] - Free[0] : Length[1] - Free[1]; }
};

// Writes n bytes of silence into the free room of region 1, then region 2.
void Sound_FillSilence(SOUND_HANDLE_DATA* s, RegionCursor* r, int n)
{
    const int value = s->Format.wBitsPerSample == 8 ? 127 : 0;
    for (int i = 0; i < 2 && n > 0; ++i) {
        const int take = n < r->Free[i] ? n : r->Free[i];
        if (take <= 0 || r->Part[i] == nullptr) continue;
        std::memset(r->Part[i] + (r->Length[i] - r->Free[i]), value, size_t(take));
        r->Free[i] -= take;
        r->Filled += take;
        n -= take;
    }
}

// Reads decoded PCM into the free room of region 1, then region 2, until n bytes came or a read
// gives nothing; returns the bytes read.
int SoundConvert_ReadToRegions(RegionCursor* r, SOUND_CONVERT_STATE* state, int n)
{
    int total = 0;
    for (int i = 0; i < 2 && n > 0; ++i) {
        while (n > 0 && r->Free[i] > 0 && r->Part[i] != nullptr) {
            const int want = n < r->Free[i] ? n : r->Free[i];
            const int got = SoundConvert_Read(state, r->Part[i] + (r->Length[i] - r->Free[i]), want);
            // Ends the whole read and not just this region; a total of 0 tells WriteStream that
            // the source has run out.
            if (got <= 0) return total;
            r->Free[i] -= got;
            r->Filled += got;
            n -= got;
            total += got;
        }
    }
    return total;
}

void SeekCurrentSource(SOUND_HANDLE_DATA* s)
{
    // SourcePosition is in bytes, while the converter seeks in samples.
    SoundConvert_SeekSample(&s->Sources[s->CurrentSource].Convert, int(s->SourcePosition / Block(s)));
}

// Resets the counters only. The callers clear LoopPending and RefillActive themselves, since data
// still in the ring may depend on them.
void Rewind(SOUND_HANDLE_DATA* s)
{
    s->SourcePosition = 0;
    s->PlayPosition = 0;
    s->PassCount = 0;
    s->CurrentSource = 0;
}

// Called when the current source gave nothing more: a loop jump, the next source or the tail.
int Sound_AdvanceStreamSource(SOUND_HANDLE_DATA* s, RegionCursor* r, int cursor)
{
    ++s->PassCount;
    SOUND_STREAM_SOURCE& current = s->Sources[s->CurrentSource];
    if (current.LoopCount == -1) {
        // LoopBufferOffset has room for one jump. Until the cursor has passed it, -1 makes
        // WriteStream stop early, and a later refill tries again.
        if (s->LoopPending != 0) return -1;
        s->SourcePosition = int64_t(current.LoopStart) * Block(s);
        s->LoopStartBytes = s->SourcePosition;
        s->LoopPending = 1;
        // The ring offset where the first byte after the jump will land;
        // Sound_UpdateStreamPosition compares the cursor with it.
        s->LoopBufferOffset = r->Offset();
        SeekCurrentSource(s);
        return 0;
    }
    // PassCount already includes the pass that just ended, so LoopCount 0 gives one pass and
    // LoopCount 2 gives three.
    if (current.LoopCount < s->PassCount) {
        const bool last = s->CurrentSource + 1 >= s->SourceCount;
        // Looping the whole stream also needs the single jump slot. PassCount keeps its raised
        // value, so the next attempt comes back to this branch.
        if (last && s->StreamPlayType == SOUND_PLAY_LOOP && s->LoopPending != 0) return -1;
        s->PassCount = 0;
        if (!last) {
            ++s->CurrentSource;
        } else {
            // Remembered for the next play: if the play type then changes, Sound_PrepareStreamPlay
            // uses it to start over.
            s->PlayedToEnd = 1;
            if (s->StreamPlayType != SOUND_PLAY_LOOP) {
                s->Tail = 1;
                // These two offsets bound the data not yet heard. Sound_RefillStream ends the
                // stream once the cursor has left the stretch between them.
                s->EndWritePosition = r->Offset();
                s->EndCursor = cursor;
                // Silence goes in straight after the data, so that the cursor does not run into
                // what the ring held from an earlier lap.
                Sound_FillSilence(s, r, StepS(s));
                return 0;
            }
            s->CurrentSource = 0;
            // Going back to source 0 is recorded as a jump to byte 0, so PlayPosition starts again
            // from 0 when the cursor gets there.
            s->LoopStartBytes = 0;
            s->LoopPending = 1;
            s->LoopBufferOffset = r->Offset();
        }
    }
    // Shared by a counted repeat, a change of source and the restart of the whole stream. A
    // counted repeat sets no pending jump, so PlayPosition goes on growing through it.
    s->SourcePosition = 0;
    SeekCurrentSource(s);
    return 0;
}

// Writes n bytes at the write position: decoded data, loop jumps, source changes, the tail.
int WriteStream(SOUND_HANDLE_DATA* s, SOUND_PLAY_BUFFER* b, int at, int n, int cursor)
{
    RegionCursor r{};
    void* p1 = nullptr;
    void* p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (SoundBuffer_LockRegion(b, at, n, &p1, &n1, &p2, &n2) != 0) return -1;
    r.Start = at;
    r.Part[0] = static_cast<unsigned char*>(p1);
    r.Part[1] = static_cast<unsigned char*>(p2);
    r.Length[0] = r.Free[0] = n1;
    r.Length[1] = r.Free[1] = n2;
    int remaining = n;
    while (s->Tail == 0 && remaining > 0) {
        const int index = s->CurrentSource;
        SOUND_STREAM_SOURCE& source = s->Sources[index];
        int want = remaining;
        if (source.EndSample != -1) {
            // With EndSample set, the request is cut to what is left before it. Nothing left means
            // want 0, which the code below treats like a source that has run out.
            const int64_t left = int64_t(source.EndSample) * Block(s) - s->SourcePosition;
            if (left < want) want = int(left > 0 ? left : 0);
        }
        const int got = want > 0 ? SoundConvert_ReadToRegions(&r, &source.Convert, want) : 0;
        if (got > 0) {
            s->SourcePosition += got;
            remaining -= got;
        } else if (Sound_AdvanceStreamSource(s, &r, cursor) != 0) {
            break;
        }
        // Taken from Filled and not from got, because the silence written by
        // Sound_AdvanceStreamSource takes up room as well.
        remaining = n - r.Filled;
        if (s->CurrentSource == index && source.EndSample != -1 &&
            s->SourcePosition >= int64_t(source.EndSample) * Block(s))
            break;
    }
    // Reports the bytes really written to each region, which may be fewer than were locked.
    SoundBuffer_UnlockRegion(b, p1, n1 - r.Free[0], p2, n2 - r.Free[1]);
    // Can be less than n when a pending jump or an EndSample ended the loop. The caller moves the
    // write position by this amount only, leaving no gap.
    return r.Filled;
}

// Writes n bytes of silence at the write position (the tail after the data's end).
void WriteSilence(SOUND_HANDLE_DATA* s, SOUND_PLAY_BUFFER* b, int at, int n)
{
    void* p1 = nullptr;
    void* p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (SoundBuffer_LockRegion(b, at, n, &p1, &n1, &p2, &n2) != 0) return;
    RegionCursor r{at, {static_cast<unsigned char*>(p1), static_cast<unsigned char*>(p2)}, {n1, n2}, {n1, n2}, 0};
    Sound_FillSilence(s, &r, n);
    SoundBuffer_UnlockRegion(b, p1, n1, p2, n2);
}

// Whether the cursor lies in [from, to] on the ring.
bool Between(int cursor, int from, int to)
{
    // When from is greater than to, the range runs over the ring's end: from 150000 to 20000
    // contains both 160000 and 10000.
    return from <= to ? cursor >= from && cursor <= to : cursor >= from || cursor <= to;
}

}  // namespace

int Sound_GetStreamPlayBuffer(int handle, SOUND_HANDLE_DATA* s, SOUND_PLAY_BUFFER** buffer, int take)
{
    if (s->Stream == 0) {
        *buffer = &s->Buffers[0];
        return 0;
    }
    SOUND_HANDLE_DATA* owner = s;
    if (s->SharedBufferSource != -1) {
        // A stream without a buffer of its own uses the one in the record named by
        // SharedBufferSource, and handle still names the stream that is asking.
        owner = Sound_GetData(s->SharedBufferSource, &handle);
        if (owner == nullptr) return -1;
    }
    if (owner->BufferOwner != -1 && owner->BufferOwner != handle) {
        // Without take, a buffer held by another stream is refused; with it, that stream is
        // stopped first.
        if (take == 0) return -1;
        const int previous = owner->BufferOwner;
        owner->BufferOwner = -1;
        Sound_StopStream(previous);
    }
    // Set after the stop, because Sound_StopStream writes this field itself. A free buffer is
    // claimed here even when take is 0.
    owner->BufferOwner = handle;
    *buffer = &owner->Buffers[0];
    return 0;
}

int AddSreamSound(SOUND_LOAD_PARAM* param, READ_STREAM* stream, int loopCount, int handle, int sourceType, int* ownCopy,
                  int unionHandle, int* asyncCall)
{
    // Source types 0, 2 and 3 only: 1 has no meaning.
    if (!Ready() || (sourceType != 0 && sourceType != 2 && sourceType != 3)) return -1;
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall != nullptr ? &handle : nullptr);
    if (s == nullptr) return -1;
    if (s->SourceCount > 0) {
        if (s->Stream == 0) {
            Log_WriteTextUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SOUND_PLAY_BUFFER* b = nullptr;
        // A stream may gain sources only while it is not playing, as the refill walks the same
        // source list.
        if (Sound_GetStreamPlayBuffer(handle, s, &b, 0) == 0 && SoundBuffer_IsPlaying(b) == 1) {
            Log_WriteTextUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (s->SourceCount >= SOUND_MAX_SOURCES) {
            Log_WriteTextUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    const int index = s->SourceCount;
    SOUND_STREAM_SOURCE& source = s->Sources[index];
    std::memset(static_cast<void*>(&source), 0, sizeof(source));
    source.Type = sourceType;
    source.EndSample = -1;
    s->SourceOpened[index] = 0;
    stream->Ops.Seek(stream->Data, 0, SEEK_SET);
    // Undoes a half-opened source from the top down: the converter reads through the memory
    // stream, and that reads the image. SourceCount has not been raised yet, so the cleared slot
    // remains free.
    auto fail = [&](const char16_t* message) {
        if (message != nullptr) Log_WriteTextUtf16(message);
        if (source.Convert.Initialized != 0) SoundConvert_Release(&source.Convert);
        if (source.Memory != nullptr) File_MemoryStream_Close(source.Memory);
        if (source.Image != nullptr) VQ_FREE(source.Image);
        std::memset(static_cast<void*>(&source), 0, sizeof(source));
        return -1;
    };
    auto openImage = [&]() {
        source.Memory = File_OpenMemoryStream(source.Image, size_t(source.ImageSize));
        if (source.Memory == nullptr) return -1;
        source.Stream = READ_STREAM{*File_GetMemoryStreamOps(), source.Memory};
        return SoundConvert_Setup(&source.Convert, &source.Stream, param->DecoderOffBits, param->OggBytesPerSample,
                                  param->VorbisfileChoice);
    };
    // Type 0 decodes everything now and streams from the resulting PCM image, type 2 keeps the
    // encoded bytes in memory and decodes them during playback, and type 3 reads the caller's
    // stream during playback.
    if (sourceType == 0) {
        void* whole = nullptr;
        int wholeSize = 0;
        if (Sound_ReadWholeStream(stream, &whole, &wholeSize) != 0) return fail(u"音声データの読み込みに失敗しました");
        MEMORY_STREAM* memory = File_OpenMemoryStream(whole, size_t(wholeSize));
        READ_STREAM temporary{*File_GetMemoryStreamOps(), memory};
        auto* convert = static_cast<SOUND_CONVERT_STATE*>(VQ_ALLOC_ZEROED(sizeof(SOUND_CONVERT_STATE)));
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        int pcmSize = 0;
        int result = memory != nullptr && convert != nullptr ? 0 : -1;
        if (result == 0)
            result = SoundConvert_Setup(convert, &temporary, param->DecoderOffBits, param->OggBytesPerSample,
                                        param->VorbisfileChoice);
        if (result == 0) {
            result = SoundConvert_DecodeAll(convert, &format, &pcm, &pcmSize);
            SoundConvert_Release(convert);
        }
        if (convert != nullptr) VQ_FREE(convert);
        if (memory != nullptr) File_MemoryStream_Close(memory);
        VQ_FREE(whole);
        // Checked only after the temporary converter, stream and bytes have been released, so
        // success and failure share one clean-up.
        if (result != 0) return fail(u"音声データの変換に失敗しました");
        result = Sound_BuildWaveImage(&source.Image, &source.ImageSize, &format, 18, pcm, pcmSize);
        VQ_FREE(pcm);
        if (result != 0 || openImage() != 0) return fail(nullptr);
        *ownCopy = 1;
    } else if (sourceType == 2) {
        if (Sound_ReadWholeStream(stream, &source.Image, &source.ImageSize) != 0)
            return fail(u"音声データの読み込みに失敗しました");
        if (openImage() != 0) return fail(u"音声データのオープンに失敗しました");
        *ownCopy = 1;
    } else {
        // Only the small descriptor is copied. The data behind it stays the caller's, and ownCopy
        // 0 reports that it must remain open for as long as the source is used.
        source.Stream = *stream;
        if (SoundConvert_Setup(&source.Convert, &source.Stream, param->DecoderOffBits, param->OggBytesPerSample,
                               param->VorbisfileChoice) != 0)
            return fail(u"音声データのオープンに失敗しました");
        *ownCopy = 0;
    }
    WAVEFORMATEX format{};
    SoundConvert_GetFormat(&source.Convert, &format);
    if (index > 0) {
        // All sources go into the same ring and share its block size and rate, so a later source
        // must match the first one's format exactly.
        if (std::memcmp(&format, &s->Format, sizeof(WAVEFORMATEX)) != 0)
            return fail(u"フォーマットの違う音声データは同時に使うことは出来ません");
    } else {
        s->Format = format;
        SOUND_HANDLE_DATA* shared = unionHandle != -1 ? Sound_GetData(unionHandle) : nullptr;
        // Another stream's buffer is shared only if that stream has its own (sharing does not
        // chain) and the formats are equal. Otherwise the request is dropped without an error and
        // a buffer is created.
        const bool useShared = shared != nullptr && shared != s && shared->Stream != 0 &&
                               shared->SharedBufferSource == -1 &&
                               std::memcmp(&shared->Format, &format, sizeof(WAVEFORMATEX)) == 0;
        if (!useShared) {
            if (Sound_CreatePlayBuffers(&format, 0, 1, 1, handle, -1, asyncCall) != 0) return fail(nullptr);
            s->SharedBufferSource = -1;
            s->Frequency = int(format.nSamplesPerSec);
        } else {
            Sound_Lock();
            s->Stream = 1;
            s->BufferCount = 1;
            // Puts the record into the list that Sound_RefillAllStreams walks.
            Sound_ListLink(SOUND_LIST_STREAM, &s->StreamNode, handle, s);
            s->SharedBufferSource = unionHandle;
            ++shared->UserCount;
            Sound_Unlock();
        }
        s->StreamBufferBytes = LengthL(s);
        s->UserCount = 0;
        s->BufferOwner = -1;
        s->DeferredDelete = 0;
    }
    source.LoopCount = int8_t(loopCount);
    // Raised only after the last step that can fail, so a source that is counted is fully set up.
    ++s->SourceCount;
    int64_t total = 0;
    for (int i = 0; i < s->SourceCount; ++i) {
        const int64_t bytes = SoundConvert_GetTotalBytes(&s->Sources[i].Convert);
        // Summed again over all sources; one whose length is reported as 0 or less adds nothing.
        if (bytes > 0) total += bytes / Block(s);
    }
    s->TotalSamples = int(total);
    return 0;
}

int Sound_AddStreamFile(SOUND_LOAD_PARAM* param, const char16_t* path, int loopCount, int handle, int sourceType,
                        int unionHandle, int* asyncCall)
{
    const FILE_STREAM_ID file = File_Open(path, 0, 1, 0);
    if (file == 0) {
        Log_WriteFormat(u"Sound File Open Error : %s \n", path);
        return -1;
    }
    READ_STREAM stream{*File_GetStreamOps(), reinterpret_cast<void*>(file)};
    int ownCopy = 0;
    if (AddSreamSound(param, &stream, loopCount, handle, sourceType, &ownCopy, unionHandle, asyncCall) != 0) {
        File_Close(file);
        Log_WriteFormat(u"Sound File Setup Error : %s \n", path);
        return -1;
    }
    // With ownCopy 0 the source goes on reading from this file, so it has to stay open.
    if (ownCopy != 0) File_Close(file);
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, &handle);
    if (s != nullptr) s->SourceOpened[s->SourceCount - 1] = 1;
    return 0;
}

int Sound_AddStreamMemImage(SOUND_LOAD_PARAM* param, const void* image, int size, int loopCount, int handle,
                            int sourceType, int unionHandle, int* asyncCall)
{
    MEMORY_STREAM* memory = File_OpenMemoryStream(image, size_t(size));
    if (memory == nullptr) {
        Log_WriteTextUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    READ_STREAM stream{*File_GetMemoryStreamOps(), memory};
    int ownCopy = 0;
    // Type 3 becomes 2 because the memory stream is closed right after this call; a source still
    // reading through it during playback would be left without data.
    const int result = AddSreamSound(param, &stream, loopCount, handle, sourceType == 3 ? 2 : sourceType, &ownCopy,
                                     unionHandle, asyncCall);
    File_MemoryStream_Close(memory);
    if (result != 0) {
        Log_WriteTextUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, &handle);
    if (s != nullptr) s->SourceOpened[s->SourceCount - 1] = 1;
    return 0;
}

int Sound_AddStreamWithDefaults(READ_STREAM* stream, int loopCount, int handle, int sourceType, int* ownCopy,
                                int unionHandle)
{
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    return AddSreamSound(&param, stream, loopCount, handle, sourceType, ownCopy, unionHandle, nullptr);
}

int Sound_PrepareStream(int handle, int* asyncCall)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall != nullptr ? &handle : nullptr);
    if (s == nullptr || s->Stream == 0) return 0;
    if (asyncCall == nullptr && Sound_IsStreamPlaying(handle) == 1) return 0;
    SOUND_PLAY_BUFFER* b = nullptr;
    // RefillActive already set means that the ring still holds prepared audio. It is left alone,
    // which lets a stopped stream resume where its cursor stands.
    if (Sound_GetStreamPlayBuffer(handle, s, &b, 0) != 0 || s->RefillActive != 0) return 0;
    SoundBuffer_SetPlayPosition(b, 0);
    // Tells Sound_RefillStream to make the long first fill at offset 0 in place of a normal step.
    s->WritePosition = SOUND_STREAM_UNFILLED;
    s->WindowStart = -1;
    s->LastCursor = 0;
    s->Tail = 0;
    // Goes to SourcePosition; this is where a position set by Sound_SetCurrentPosition takes
    // effect.
    SeekCurrentSource(s);
    Sound_Lock();
    // Must be set before the refill below, which returns at once while it is 0.
    s->RefillActive = 1;
    Sound_Unlock();
    Sound_RefillStream(handle, asyncCall);
    return 0;
}

int Sound_RefillStream(int handle, int* asyncCall)
{
    if (!Ready() || g_SoundSystem.Initialised == 0) return -1;
    // A stream whose load is still running is refilled only by that load (its first fill).
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall);
    if (s == nullptr) return -1;
    SOUND_PLAY_BUFFER* b = nullptr;
    if (s->Stream == 0 || s->RefillActive == 0 || Sound_GetStreamPlayBuffer(handle, s, &b, 0) != 0) return 0;
    Sound_Lock();
    int result = 0;
    do {
        // The record was found before the lock was held, so the lookup is repeated in case the
        // handle was deleted in between.
        if (Sound_GetData(handle, asyncCall) != s) {
            result = -1;
            break;
        }
        // Comes before any writing: if the cursor has passed a loop jump, this clears LoopPending
        // and the write below may place the next one.
        Sound_UpdateStreamPosition(handle, -1, asyncCall);
        const int length = LengthL(s);
        int cursor = 0;
        SoundBuffer_GetPlayPosition(b, &cursor, nullptr);
        const int g = s->WritePosition;
        if (s->Tail != 0) {
            // The data left to hear lies between p and e on the ring. With p = 100000 and e =
            // 20000 it runs over the ring's end, and the tail is over for a cursor from 20001 to
            // 99999.
            const int p = s->EndCursor;
            const int e = s->EndWritePosition;
            // Mend: data that ended where the cursor stood (a stream of no samples, ended at its
            // first fill) has been played by then; its tail is over once the cursor moves at all.
            // Tested against either order of the two alone, it would never be over, and the
            // stream would play silence for good.
            const bool over = p == e ? cursor != p : p < e ? (cursor < p || cursor > e) : (cursor > e && cursor < p);
            if (over) {
                SoundBuffer_StopPlay(b, 0);
                s->Tail = 0;
                s->LoopPending = 0;
                Rewind(s);
                // Makes the next play fill the ring again from the start that Rewind has just set.
                s->RefillActive = 0;
                break;
            }
            // Until the end is reached, silence is added step by step under the same window rule
            // as data, so old audio never follows the tail.
            if (Between(cursor, Wrap(g - WindowW(s), length), g)) {
                WriteSilence(s, b, g, StepS(s));
                s->WritePosition = Wrap(g + StepS(s), length);
                s->WindowStart = Wrap(s->WritePosition - WindowW(s), length);
            }
            break;
        }
        const int playing = SoundBuffer_IsPlaying(b);
        int bytes;
        int at = g;
        if (playing != 1) {
            // A buffer that is not playing gets its first fill and nothing more; its cursor stands
            // still, so further writes would run over unheard data.
            if (g != SOUND_STREAM_UNFILLED) break;
            bytes = FirstFillF(s);
            at = 0;
        } else {
            // More than the window between cursor and write position means either that enough is
            // queued or that the cursor has overtaken it. The ring cannot tell the two apart, so
            // nothing is written.
            if (g == SOUND_STREAM_UNFILLED || !Between(cursor, Wrap(g - WindowW(s), length), g)) {
                result = -1;
                break;
            }
            const int ahead = g >= cursor ? g - cursor : g + length - cursor;
            // The lead in 1/512 s, in 64 bits: (G - cursor) x 512 overflows 32 bits at high rates.
            const int64_t k = int64_t(ahead) * 512 / BytesPerSecond(s);
            // Below 192/512 s (0.375 s) the lead is brought up to that mark, otherwise one step is
            // added. At 176400 bytes a second, 22052 bytes ahead give k = 64, and (192 - 64) *
            // 176400 / 512 = 44100 bytes are written.
            bytes = k < 192 ? Block(s) * int(((192 - k) * BytesPerSecond(s) / 512) / Block(s)) : StepS(s);
        }
        const int written = WriteStream(s, b, at, bytes, cursor);
        if (written < 0) {
            result = -1;
            break;
        }
        if (g == SOUND_STREAM_UNFILLED) {
            s->WritePosition = written;
            s->WindowStart = 0;
        } else {
            s->WritePosition = Wrap(g + written, length);
            s->WindowStart = Wrap(s->WritePosition - WindowW(s), length);
        }
    } while (false);
    Sound_Unlock();
    return result;
}

int Sound_UpdateStreamPosition(int handle, int cursor, int* asyncCall)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, asyncCall);
    SOUND_PLAY_BUFFER* b = nullptr;
    if (s == nullptr || s->Stream == 0 || s->RefillActive == 0 || Sound_GetStreamPlayBuffer(handle, s, &b, 0) != 0)
        return 0;
    if (cursor == -1 && SoundBuffer_GetPlayPosition(b, &cursor, nullptr) != 0) return 0;
    const int d = s->LastCursor;
    const int c = cursor;
    // Without this, an unmoved cursor would be counted below as a full lap.
    if (c == d) return 0;
    const int length = LengthL(s);
    if (s->LoopPending != 0) {
        const int j = s->LoopBufferOffset;
        bool passed = false;
        int64_t position = 0;
        // The cursor moved forward over the jump. With j = 50000, a move from 48000 to 52000 puts
        // the position 2000 bytes past LoopStartBytes.
        if (d < c && d < j && j <= c) {
            passed = true;
            position = c - j + s->LoopStartBytes;
        } else if (c < d && d < j) {
            passed = true;
            // The jump lay before the ring's end and the cursor has wrapped since. With length
            // 176400, j = 175000 and c = 600, it is 2000 bytes past the jump.
            position = int64_t(length) + c - j + s->LoopStartBytes;
        } else if (c < d && j <= c) {
            // A cursor that stands on the jump after a wrap has reached it, as it has before a
            // wrap: were it not passed, no later cursor would pass it, and the stream, which
            // writes no second jump while one is pending, would stop writing.
            passed = true;
            position = c - j + s->LoopStartBytes;
        }
        if (passed) {
            // Replaced and not added to, since what is heard from the jump on belongs to the
            // loop's start.
            s->PlayPosition = position;
            s->LoopPending = 0;
            s->LastCursor = c;
            return 0;
        }
    }
    // A cursor that went backwards has wrapped once. Whole laps between two calls cannot be seen,
    // so calls must come more often than once per ring length, about a second.
    s->PlayPosition += c > d ? c - d : c + length - d;
    s->LastCursor = c;
    return 0;
}

int64_t Sound_GetStreamPosition(int handle)
{
    Sound_Lock();
    // Brings the count up to the present cursor first; the result is in bytes, not samples.
    Sound_UpdateStreamPosition(handle, -1, nullptr);
    SOUND_HANDLE_DATA* s = Sound_GetData(handle);
    const int64_t position = s != nullptr ? s->PlayPosition : -1;
    Sound_Unlock();
    return position;
}

namespace {

// Gets a stream sound ready to start under the Sound lock: takes its buffer (stopping another
// owner), rewinds as the play type and from-top ask, pre-fills and applies the play settings.
// 0 ready, 1 already playing (from-top 0), -1 no buffer.
int Sound_PrepareStreamPlay(int handle, SOUND_HANDLE_DATA* s, int playType, int fromTop, SOUND_PLAY_BUFFER** buffer)
{
    if (Sound_GetStreamPlayBuffer(handle, s, buffer, 1) != 0) return -1;
    SOUND_PLAY_BUFFER* b = *buffer;
    if (fromTop == 0 && SoundBuffer_IsPlaying(b) == 1) return 1;
    Sound_StopStream(handle);
    // After the end was reached, the ring holds either the silence of a single play or the start
    // of another lap. When this bit of the play type changes, that content no longer fits and the
    // stream starts over.
    if (((s->StreamPlayType ^ playType) & 2) != 0 && s->PlayedToEnd != 0) {
        s->LoopPending = 0;
        s->PlayedToEnd = 0;
        Rewind(s);
        s->RefillActive = 0;
    }
    if (fromTop != 0) {
        s->PlayedToEnd = 0;
        // PlayPosition 0 means that nothing has been heard yet, so an existing first fill is still
        // right and is kept.
        if (s->PlayPosition != 0) {
            Rewind(s);
            s->LoopPending = 0;
            s->RefillActive = 0;
        }
    }
    s->StreamPlayType = playType;
    // Its buffer lookup also claims a shared buffer again, which Sound_StopStream released above.
    Sound_PrepareStream(handle, nullptr);
    Sound_ApplyPlaySettings(s, b);
    return 0;
}

}  // namespace

int Sound_PlayStreamToHandle(int handle, int playType, int fromTop)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle);
    if (s == nullptr) return -1;
    Sound_Lock();
    SOUND_PLAY_BUFFER* b = nullptr;
    const int prepared = Sound_PrepareStreamPlay(handle, s, playType, fromTop, &b);
    if (prepared != 0) {
        Sound_Unlock();
        return -1;
    }
    // The buffer is always started looping, whatever the play type, because it is a ring; the
    // stream's real end is found by the tail check in Sound_RefillStream.
    SoundBuffer_StartPlay(b, 1);
    if (s->Is3D != 0 && s->InPlayingList == 0) {
        Sound_ListLink(SOUND_LIST_PLAYING_3D, &s->PlayingNode, handle, s);
        s->InPlayingList = 1;
    }
    Sound_Unlock();
    if (playType == SOUND_PLAY_WAIT) Sound_WaitWhilePlaying(handle);
    return 0;
}

int Sound_StopStream(int handle)
{
    Sound_Lock();
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, &handle);
    SOUND_PLAY_BUFFER* b = nullptr;
    if (s != nullptr && s->Stream != 0) {
        // Done before the stop, so that the part played since the last refill is counted.
        Sound_UpdateStreamPosition(handle, -1, &handle);
        if (Sound_GetStreamPlayBuffer(handle, s, &b, 0) == 0) {
            if (s->SharedBufferSource != -1) {
                SOUND_HANDLE_DATA* owner = Sound_GetData(s->SharedBufferSource, &handle);
                // Releases the shared buffer for other streams. RefillActive stays set, so the
                // audio already in the ring can be resumed.
                if (owner != nullptr) owner->BufferOwner = -1;
            }
            if (SoundBuffer_IsPlaying(b) == 1) {
                SoundBuffer_StopPlay(b, 1);
                s->Paused[0] = 0;
                s->WasPlaying[0] = 0;
            }
        }
    }
    Sound_Unlock();
    return s != nullptr ? 0 : -1;
}

int Sound_IsStreamPlaying(int handle)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, &handle);
    if (s == nullptr) return -1;
    SOUND_HANDLE_DATA* owner = s->SharedBufferSource != -1 ? Sound_GetData(s->SharedBufferSource, &handle) : s;
    if (owner == nullptr) return -1;
    // The buffer may be sounding, but for another stream, so this one counts as not playing.
    if (owner->BufferOwner != -1 && owner->BufferOwner != handle) return 0;
    if (s->Paused[0] != 0) return s->WasPlaying[0] != 0 ? 1 : 0;
    return SoundBuffer_IsPlaying(&owner->Buffers[0]) == 1 ? 1 : 0;
}

int Sound_RefillAllStreams()
{
    if (!Ready()) return -1;
    Sound_Lock();
    for (HANDLE_LIST_NODE* n = g_SoundSystem.ListFirst[SOUND_LIST_STREAM].Next;
         n != &g_SoundSystem.ListLast[SOUND_LIST_STREAM]; n = n->Next) {
        auto* s = static_cast<SOUND_HANDLE_DATA*>(n->Data);
        // The result is ignored, so a stream that cannot be written now does not keep the others
        // from being refilled.
        if (s->RefillActive != 0) Sound_RefillStream(n->Handle, nullptr);
    }
    Sound_Unlock();
    return 0;
}

int Sound_ConvertToStream(int handle)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle);
    if (s == nullptr) return -1;
    if (s->Stream != 0) return 0;
    void* image = nullptr;
    int imageSize = 0;
    if (Sound_BuildWaveImage(&image, &imageSize, &s->Format, 18, s->Pcm, s->PcmSize) != 0) return -1;
    // The settings are read now because the old record is deleted further down. Channel 0 stands
    // for all channels when the volume is put back.
    const int volume = Sound_GetChannelVolume(0, handle);
    const int position = Sound_GetCurrentPosition(handle);
    const int frequency = s->Frequency;
    const int pan = s->Pan;
    const int is3D = s->Is3D;
    const int internal = s->LibraryInternal;
    // The stream is built under a new handle first, so that a failure leaves the sound as it
    // was; then the old handle goes and the stream takes over its value.
    const int made = Sound_CreateHandle(is3D, internal, nullptr);
    MEMORY_STREAM* memory = made != -1 ? File_OpenMemoryStream(image, size_t(imageSize)) : nullptr;
    READ_STREAM stream{*File_GetMemoryStreamOps(), memory};
    int ownCopy = 0;
    // Source type 0 makes its own decoded copy, which is why the memory stream and the image can
    // be released right after.
    if (memory == nullptr || Sound_AddStreamWithDefaults(&stream, 0, made, 0, &ownCopy, -1) != 0) {
        Log_WriteTextUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
        if (memory != nullptr) File_MemoryStream_Close(memory);
        if (made != -1) Handle_Delete(made);
        VQ_FREE(image);
        return -1;
    }
    File_MemoryStream_Close(memory);
    VQ_FREE(image);
    StopSoundToHandle(handle);
    // The old handle has to go before Handle_Create can be given the same value.
    Handle_Delete(handle);
    // Move the new record into the old handle's slot: a fresh handle with the old value takes
    // the stream's sources and buffer.
    const int again = Handle_Create(HANDLETYPE_SOUND, 0, handle);
    SOUND_HANDLE_DATA* moved = again == handle ? Sound_GetData(handle) : nullptr;
    SOUND_HANDLE_DATA* from = Sound_GetData(made);
    if (moved == nullptr || from == nullptr) {
        if (from != nullptr) Handle_Delete(made);
        return -1;
    }
    Sound_Lock();
    unsigned char header[sizeof(HANDLE_HEADER)];
    // The header carries the new record's own handle identity, so it is saved and put back around
    // the copy of the whole record.
    std::memcpy(header, static_cast<void*>(&moved->Header), sizeof(HANDLE_HEADER));
    std::memcpy(static_cast<void*>(moved), static_cast<void*>(from), sizeof(SOUND_HANDLE_DATA));
    std::memcpy(static_cast<void*>(&moved->Header), header, sizeof(HANDLE_HEADER));
    // The list nodes and the buffer's callback now live in the moved record.
    moved->StreamNode = HANDLE_LIST_NODE{};
    moved->Node3D = HANDLE_LIST_NODE{};
    moved->PlayingNode = HANDLE_LIST_NODE{};
    moved->InPlayingList = 0;
    Sound_ListLink(SOUND_LIST_STREAM, &moved->StreamNode, handle, moved);
    if (is3D != 0) Sound_ListLink(SOUND_LIST_3D, &moved->Node3D, handle, moved);
    // So do the buffer's pointers into itself: the voice callback's owner and the emitter's cone
    // and azimuths.
    SOUND_PLAY_BUFFER& buffer = moved->Buffers[0];
    if (buffer.Callback != nullptr) buffer.Callback->Owner = &buffer;
    if (buffer.Emitter.pCone != nullptr) buffer.Emitter.pCone = &buffer.EmitterCone;
    if (buffer.Emitter.pChannelAzimuths != nullptr) buffer.Emitter.pChannelAzimuths = buffer.ChannelAzimuths;
    // The copied owner may name the temporary handle, and Sound_GetStreamPlayBuffer would then
    // refuse this one; -1 lets the next lookup claim the buffer.
    moved->BufferOwner = -1;
    // The old record gives up what moved: its delete must free nothing.
    std::memset(static_cast<void*>(from->Sources), 0, sizeof(from->Sources));
    from->SourceCount = 0;
    from->Buffers[0].Valid = 0;
    from->Buffers[0].Pcm = nullptr;
    from->Buffers[0].Platform = nullptr;
    from->Buffers[0].Callback = nullptr;
    Sound_Unlock();
    // Safe to delete only after the sources and buffer pointers above were cleared, since until
    // then both records name the same resources.
    Handle_Delete(made);
    for (int i = 0; i < moved->SourceCount; ++i)
        if (moved->Sources[i].Memory != nullptr) moved->Sources[i].Stream.Data = moved->Sources[i].Memory;
    // Sound_GetChannelVolume and Sound_SetVolumeRaw use the same shifted scale, so the value goes
    // back unchanged.
    Sound_SetVolumeRaw(volume, handle);
    // Byte offsets carry over because the stream holds the same PCM; a failed query gave -1, which
    // is refused here and leaves the stream at its start.
    Sound_SetCurrentPosition(position, handle);
    Sound_SetFrequency(frequency, handle);
    Sound_SetPan(pan, handle);
    return 0;
}

}  // namespace ViRez
