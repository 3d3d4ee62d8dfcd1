// The Theora player's open, header scan, index scan and close, over libogg and libtheora's
// theora_ interface, reading through the file-access table given at open.
#include "movie/VqMovieTheora.h"

#include <cstring>
#include <new>

#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Makes room for entry index of an index array, growing it by MOVIE_THEORA_INDEX_STEP entries;
// false when it cannot grow (the open then fails).
template <class T> bool Reserve(T** array, int* capacity, int64_t index)
{
    if (index < *capacity) return true;
    if (*capacity > 0x7fffffff - MOVIE_THEORA_INDEX_STEP) return false;
    const int grown = *capacity + MOVIE_THEORA_INDEX_STEP;
    void* block = VQ_REALLOC(*array, static_cast<size_t>(grown) * sizeof(T));
    if (block == nullptr) return false;
    *array = static_cast<T*>(block);
    *capacity = grown;
    return true;
}

// The index scan: pages, key flags and the time-frame map up to the end of the data. False when
// an index array cannot grow.
bool ScanIndex(MOVIE_THEORA_DECODER* d)
{
    int64_t pos = 0, pageStart = 0;
    int64_t t = 0;
    bool newPage = false;
    for (;;) {
        while (ogg_stream_packetout(&d->videoStream, &d->packet) != 1) {
            if (Movie_Theora_PageOut(d) > 0) {
                pageStart = pos;
                pos += d->page.header_len + d->page.body_len;
                newPage = true;
                ogg_stream_pagein(&d->videoStream, &d->page);
            } else if (Movie_Theora_ReadMore(d) == 0) {
                return true;
            }
        }
        const int k = theora_packet_iskeyframe(&d->packet);
        if (k < 0) continue;
        if (d->packetCount >= 0x7fffffff) return false;
        // A granule position names the packet's frame; frames it skips map to it. The frame is
        // taken as its number, not as its granule time over the frame time: that time is when the
        // frame ends, one frame later (and, in floating point, sometimes just short of it), so it
        // would give every page's last packet a frame of its own too many.
        if (d->packet.granulepos >= 0) t = theora_granule_frame(&d->state, d->packet.granulepos);
        if (newPage) {
            if (!Reserve(&d->pages, &d->pageCapacity, d->pageCount)) return false;
            d->pages[d->pageCount++] = {static_cast<int>(pageStart), static_cast<int>(d->packetCount), 0};
            newPage = false;
        }
        if (!Reserve(&d->keyFlags, &d->keyCapacity, d->packetCount)) return false;
        d->keyFlags[d->packetCount] = k == 1 ? 1 : 0;
        if (t >= 0x7fffffff) return false;
        int frames = d->frameCount.load();
        while (t >= frames) {
            if (!Reserve(&d->frameToPacket, &d->frameCapacity, frames)) return false;
            d->frameToPacket[frames] = static_cast<int>(d->packetCount);
            ++frames;
        }
        d->frameCount = frames;
        ++t;
        ++d->packetCount;
        if (d->pageCount > 0) ++d->pages[d->pageCount - 1].packetCount;
    }
}

}  // namespace

int Movie_Theora_ReadMore(MOVIE_THEORA_DECODER* d)
{
    char* buffer = ogg_sync_buffer(&d->sync, MOVIE_THEORA_READ_SIZE);
    if (buffer == nullptr) return 0;
    const size_t n = d->fileOps.Read(buffer, 1, MOVIE_THEORA_READ_SIZE, d->stream);
    const long wrote = n > MOVIE_THEORA_READ_SIZE ? 0 : static_cast<long>(n);
    ogg_sync_wrote(&d->sync, wrote);
    return static_cast<int>(wrote);
}

int Movie_Theora_PageOut(MOVIE_THEORA_DECODER* d)
{
    int result;
    while ((result = ogg_sync_pageout(&d->sync, &d->page)) < 0) {
    }
    return result;
}

void Movie_Theora_RestartReading(MOVIE_THEORA_DECODER* d)
{
    ogg_sync_reset(&d->sync);
    if (d->streamReady) ogg_stream_reset(&d->videoStream);
    const int64_t offset = d->pageCount > 0 ? d->pages[0].fileOffset : 0;
    d->fileOps.Seek(d->stream, offset, SEEK_SET);
}

int Movie_Theora_ReadHeaders(MOVIE_THEORA_DECODER* d)
{
    // Find the Theora stream among the beginning-of-stream pages.
    bool found = false;
    while (!found) {
        if (Movie_Theora_ReadMore(d) == 0) break;
        while (Movie_Theora_PageOut(d) > 0) {
            if (ogg_page_bos(&d->page) == 0) {
                // Past the beginning pages without a Theora stream: there is none.
                if (!d->streamReady) return -1;
                ogg_stream_pagein(&d->videoStream, &d->page);
                found = true;
                break;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&d->page)) != 0) return -1;
            ogg_stream_pagein(&test, &d->page);
            ogg_packet packet;
            if (!d->streamReady && ogg_stream_packetout(&test, &packet) == 1 &&
                theora_decode_header(&d->info, &d->comment, &packet) == 0) {
                d->serialNo = ogg_page_serialno(&d->page);
                d->headerCount = 1;
                d->videoStream = test;
                d->streamReady = 1;
                found = true;
                break;
            }
            ogg_stream_clear(&test);
        }
    }
    if (!d->streamReady) return -1;
    do {
        while (d->headerCount < 3) {
            const int r = ogg_stream_packetout(&d->videoStream, &d->packet);
            if (r == 0) break;
            if (r < 0) return -1;
            if (theora_decode_header(&d->info, &d->comment, &d->packet) != 0) return -1;
            ++d->headerCount;
        }
        if (Movie_Theora_PageOut(d) > 0) ogg_stream_pagein(&d->videoStream, &d->page);
        else if (Movie_Theora_ReadMore(d) == 0) return -1;
    } while (d->headerCount < 3);
    return 1;
}

MOVIE_THEORA_DECODER* Movie_Theora_Open(const FILE_ACCESS_OPS* ops, FILE_STREAM_ID stream, int stockCount,
                                        int noYuvSurface, int asyncFlag)
{
    if (ops == nullptr || stream == 0 || stockCount <= 0) return nullptr;
    char magic[4] = {};
    if (ops->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    ops->Seek(stream, 0, SEEK_SET);

    void* block = VQ_ALLOC_ZEROED(sizeof(MOVIE_THEORA_DECODER));
    if (block == nullptr) {
        Log_WriteTextCp932("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    MOVIE_THEORA_DECODER* d = new (block) MOVIE_THEORA_DECODER();
    Thread_InitLock(&d->lock);
    d->headerCount = 0;
    d->wantedPacket = -1;
    d->currentFrame = -1;
    d->noYuvSurface = noYuvSurface;
    ogg_sync_init(&d->sync);
    theora_info_init(&d->info);
    theora_comment_init(&d->comment);
    d->fileOps = *ops;
    d->stream = stream;

    if (Movie_Theora_ReadHeaders(d) != 1) {
        Movie_Theora_Close(d);
        return nullptr;
    }
    // The frame is taken at any size the header gives: libtheora's header check has refused a
    // frame rate with a zero term and a picture outside the coded frame, and every size below is
    // counted in 64 bits. A frame whose image or planes cannot be had fails with its allocation.
    const theora_info& info = d->info;

    VQ_LOCK(&d->lock);
    auto fail = [d]() -> MOVIE_THEORA_DECODER* {
        VQ_UNLOCK(&d->lock);
        Movie_Theora_Close(d);
        return nullptr;
    };
    if (theora_decode_init(&d->state, &d->info) != 0) return fail();
    d->stateReady = 1;
    Movie_Theora_RestartReading(d);

    // The index arrays start with room for one step each.
    const struct {
        bool ready;
        const char* message;
    } indexes[] = {
        {Reserve(&d->pages, &d->pageCapacity, 0), "Theora ページ情報格納用メモリの確保に失敗しました\n"},
        {Reserve(&d->keyFlags, &d->keyCapacity, 0), "Theora キーフレーム情報格納用メモリの確保に失敗しました\n"},
        {Reserve(&d->frameToPacket, &d->frameCapacity, 0),
         "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n"},
    };
    for (const auto& index : indexes) {
        if (!index.ready) {
            Log_WriteTextCp932(index.message);
            return fail();
        }
    }

    // A stream without a data packet has no frame to show; an index that cannot grow is lost.
    if (!ScanIndex(d) || d->frameCount.load() == 0 || d->pageCount == 0) return fail();
    d->pages[0].fileOffset = 0;

    VQ_UNLOCK(&d->lock);
    Movie_Theora_RecreateYuvSurface(d, asyncFlag);
    VQ_LOCK(&d->lock);

    if (BaseImage_CreateXRGB8(static_cast<int>(info.width), static_cast<int>(info.height), &d->image) == -1) {
        Log_WriteTextCp932("Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        return fail();
    }
    d->stockCount = stockCount;
    d->stock = static_cast<MOVIE_THEORA_STOCK_FRAME*>(VQ_ALLOC_ZEROED(sizeof(MOVIE_THEORA_STOCK_FRAME) * stockCount));
    if (d->stock == nullptr) {
        Log_WriteTextCp932("Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        return fail();
    }
    if (Movie_Theora_StartDecodeThread(d) < 0) return fail();

    VQ_UNLOCK(&d->lock);
    Movie_Theora_SeekFrame(d, 0);
    VQ_LOCK(&d->lock);
    d->running = 1;
    VQ_UNLOCK(&d->lock);
    Movie_Theora_ConvertFrame(d, 1, 1, asyncFlag);
    return d;
}

int Movie_Theora_GetInfo(MOVIE_THEORA_DECODER* d, MOVIE_THEORA_INFO* out)
{
    out->fps = static_cast<double>(d->info.fps_numerator) / static_cast<double>(d->info.fps_denominator);
    out->frameCount = d->frameCount.load();
    out->width = static_cast<int>(d->info.frame_width);
    out->height = static_cast<int>(d->info.frame_height);
    return 0;
}

RASTER_IMAGE* Movie_Theora_GetImage(MOVIE_THEORA_DECODER* d) { return &d->image; }

void Movie_Theora_GetPictureOffset(MOVIE_THEORA_DECODER* d, int* x, int* y)
{
    *x = static_cast<int>(d->info.offset_x);
    *y = static_cast<int>(d->info.offset_y);
}

int Movie_Theora_GetCurrentFrame(MOVIE_THEORA_DECODER* d) { return d->currentFrame.load(); }

int Movie_Theora_Close(MOVIE_THEORA_DECODER* d)
{
    if (d == nullptr) return 0;
    if (d->thread != nullptr) {
        VQ_LOCK(&d->lock);
        d->endRequest = 1;
        VQ_UNLOCK(&d->lock);
        while (d->threadState.load() != MOVIE_THEORA_THREAD_ENDED) Sleep(1);
        // The thread has said goodbye; its exit is waited for so that nothing it touches is freed
        // under it.
        WaitForSingleObject(d->thread, INFINITE);
        CloseHandle(d->thread);
        d->thread = nullptr;
    }
    if (d->stock != nullptr) {
        for (int i = 0; i < d->stockCount; ++i) {
            VQ_FREE(d->stock[i].y);
            VQ_FREE(d->stock[i].u);
            VQ_FREE(d->stock[i].v);
        }
        VQ_FREE(d->stock);
    }
    Movie_Theora_ReleaseYuvSurface(d);
    VQ_FREE(d->pages);
    VQ_FREE(d->keyFlags);
    VQ_FREE(d->frameToPacket);
    BaseImage_Release(&d->image);
    if (d->streamReady) ogg_stream_clear(&d->videoStream);
    if (d->stateReady) theora_clear(&d->state);
    theora_comment_clear(&d->comment);
    theora_info_clear(&d->info);
    ogg_sync_clear(&d->sync);
    Thread_DeleteLock(&d->lock);
    d->~MOVIE_THEORA_DECODER();
    VQ_FREE(d);
    return 0;
}

}  // namespace ViRez
