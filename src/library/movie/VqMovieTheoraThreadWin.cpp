// The Theora player's decode thread with its stock of decoded pictures, and the main thread's
// seek and advance requests.
#include <cstring>

#include "memory/VqMemory.h"
#include "movie/VqMovieTheora.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

// A plane copied row by row into a block of |stride| x rows bytes (libtheora may hand out
// bottom-up planes with a negative stride); false when the block cannot be had.
bool CopyPlane(uint8_t** block, const unsigned char* source, int stride, int rows, size_t size)
{
    if (*block == nullptr) *block = static_cast<uint8_t*>(VQ_ALLOC(size == 0 ? 1 : size));
    if (*block == nullptr) return false;
    const int pitch = stride < 0 ? -stride : stride;
    for (int r = 0; r < rows; ++r)
        std::memcpy(*block + static_cast<size_t>(r) * pitch, source + static_cast<ptrdiff_t>(r) * stride, pitch);
    return true;
}

// Step 10 of a pass: the decoder's picture into the empty entry; false when a plane block could
// not be allocated.
bool StorePicture(MOVIE_THEORA_DECODER* d, MOVIE_THEORA_STOCK_FRAME* f)
{
    yuv_buffer yuv;
    std::memset(&yuv, 0, sizeof yuv);
    if (theora_decode_YUVout(&d->state, &yuv) != 0) return false;
    const int yStride = yuv.y_stride < 0 ? -yuv.y_stride : yuv.y_stride;
    const int uvStride = yuv.uv_stride < 0 ? -yuv.uv_stride : yuv.uv_stride;
    if (f->yStride != yStride || f->yWidth != yuv.y_width || f->yHeight != yuv.y_height) {
        VQ_FREE(f->y);
        f->y = nullptr;
    }
    if (f->uvStride != uvStride || f->uvWidth != yuv.uv_width || f->uvHeight != yuv.uv_height) {
        VQ_FREE(f->u);
        VQ_FREE(f->v);
        f->u = f->v = nullptr;
    }
    f->yWidth = yuv.y_width;
    f->yHeight = yuv.y_height;
    f->yStride = yStride;
    f->uvWidth = yuv.uv_width;
    f->uvHeight = yuv.uv_height;
    f->uvStride = uvStride;
    const size_t ySize = static_cast<size_t>(yStride) * yuv.y_height;
    const size_t uvSize = static_cast<size_t>(uvStride) * yuv.uv_height;
    return CopyPlane(&f->y, yuv.y, yuv.y_stride, yuv.y_height, ySize) &&
           CopyPlane(&f->u, yuv.u, yuv.uv_stride, yuv.uv_height, uvSize) &&
           CopyPlane(&f->v, yuv.v, yuv.uv_stride, yuv.uv_height, uvSize);
}

// Takes the next packet of the video stream; false at the end of the data.
bool NextPacket(MOVIE_THEORA_DECODER* d)
{
    while (ogg_stream_packetout(&d->videoStream, &d->packet) != 1) {
        if (Movie_Theora_PageOut(d) > 0) {
            ogg_stream_pagein(&d->videoStream, &d->page);
            continue;
        }
        // A read that gives nothing ends the data as well, so a failing stream cannot spin here.
        if (d->fileOps.Eof(d->stream) != 0 || Movie_Theora_ReadMore(d) == 0) return false;
    }
    return true;
}

}  // namespace

int Movie_Theora_SeekFrame(MOVIE_THEORA_DECODER* d, int timeFrame)
{
    VQ_LOCK(&d->lock);
    const int frames = d->frameCount.load();
    int frame = timeFrame < 0 ? 0 : timeFrame;
    if (frame >= frames) frame = frames - 1;
    const int target = d->frameToPacket[frame];
    if (target == d->wantedPacket.load()) {
        VQ_UNLOCK(&d->lock);
        return 0;
    }
    d->imageDone = 0;
    d->surfaceFilled = 0;
    d->pauseRequest = 1;
    VQ_UNLOCK(&d->lock);
    for (;;) {
        VQ_LOCK(&d->lock);
        const int state = d->threadState.load();
        VQ_UNLOCK(&d->lock);
        if (state == MOVIE_THEORA_THREAD_PAUSED) break;
        Sleep(0);
    }
    VQ_LOCK(&d->lock);
    d->wantedPacket = target;
    d->currentFrame = frame;
    d->seekTarget = target;
    d->seekRequest = 1;
    // The end of the data belongs to the old position; the frame output must wait for the seek.
    d->endOfData = 0;
    d->planeAllocFailed = 0;
    d->pauseRequest = 0;
    VQ_UNLOCK(&d->lock);
    return 0;
}

int Movie_Theora_AdvanceFrame(MOVIE_THEORA_DECODER* d, int step)
{
    if (step <= 0) return 0;
    VQ_LOCK(&d->lock);
    const int frames = d->frameCount.load();
    int frame = d->currentFrame.load() + step;
    if (frame >= frames) frame -= frames;
    // Mend: a step longer than the movie (or one that overflows) comes to rest on the last frame;
    // subtracting the frame count once would leave it past the frame map's end.
    if (frame >= frames || frame < 0) frame = frames - 1;
    d->currentFrame = frame;
    d->wantedPacket = d->frameToPacket[frame];
    d->imageDone = 0;
    d->surfaceFilled = 0;
    VQ_UNLOCK(&d->lock);
    return 0;
}

int Movie_Theora_StartDecodeThread(MOVIE_THEORA_DECODER* d)
{
    d->pauseRequest = 1;
    d->threadState = MOVIE_THEORA_THREAD_IDLE;
    d->idleSinceMs = System_GetTimeMs();
    d->thread = CreateThread(nullptr, 0, &Movie_Theora_DecodeThreadMain, d, 0, &d->threadId);
    if (d->thread == nullptr) {
        Log_WriteTextCp932("Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

DWORD WINAPI Movie_Theora_DecodeThreadMain(void* decoder)
{
    MOVIE_THEORA_DECODER* d = static_cast<MOVIE_THEORA_DECODER*>(decoder);
    while (Movie_Theora_DecodeStep(d) != 2) {
    }
    return 0;
}

int Movie_Theora_DecodePackets(MOVIE_THEORA_DECODER* d, int n)
{
    // The key-frame window: decoding may start at the earlier of its last two key frames.
    const int first = d->decodedPacket;
    int k1 = -1, k0 = -1;
    for (int64_t p = first; p < static_cast<int64_t>(first) + n && p < d->packetCount; ++p) {
        if (p < 0 || d->keyFlags[p] == 0) continue;
        k0 = k1;
        k1 = static_cast<int>(p);
    }
    int key = 0;
    for (int i = 0; i < n;) {
        if (!NextPacket(d)) return -1;
        if (k0 == -1 || k0 <= d->decodedPacket) theora_decode_packetin(&d->state, &d->packet);
        const int k = theora_packet_iskeyframe(&d->packet);
        if (k < 0) continue;
        if (d->packet.granulepos >= 0)
            theora_control(&d->state, TH_DECCTL_SET_GRANPOS, &d->packet.granulepos, sizeof d->packet.granulepos);
        ++d->decodedPacket;
        key = k == 1 ? 1 : 0;
        ++i;
    }
    return key;
}

int Movie_Theora_DecodeStep(MOVIE_THEORA_DECODER* d)
{
    VQ_LOCK(&d->lock);
    if (d->endRequest == 1) {
        d->threadState = MOVIE_THEORA_THREAD_ENDED;
        VQ_UNLOCK(&d->lock);
        return 2;
    }
    if (d->pauseRequest == 1) {
        d->threadState = MOVIE_THEORA_THREAD_PAUSED;
        VQ_UNLOCK(&d->lock);
        Sleep(1);
        return 0;
    }
    if (d->seekRequest == 1) {
        d->threadState = MOVIE_THEORA_THREAD_SEEKING;
        const int target = d->seekTarget;
        VQ_UNLOCK(&d->lock);
        bool covered = false;
        for (int i = 0; i < d->pageCount && !covered; ++i)
            covered = d->pages[i].firstPacket + d->pages[i].packetCount > target;
        if (!covered) return -1;
        Movie_Theora_RestartReading(d);
        d->decodedPacket = d->pages[0].firstPacket;
        Movie_Theora_DecodePackets(d, target - d->pages[0].firstPacket + 1);
        VQ_LOCK(&d->lock);
        for (int i = 0; i < d->stockCount; ++i) d->stock[i].filled = 0;
        d->decodedPacket = target;
        d->seekRequest = 0;
        d->endOfData = 0;
        d->planeAllocFailed = 0;
        VQ_UNLOCK(&d->lock);
        return 0;
    }
    if (d->running != 0) {
        const int w = d->wantedPacket.load();
        const int dp = d->decodedPacket;
        const int s = d->stockCount;
        const int64_t n = d->packetCount;
        if (d->endOfData != 1) {
            for (int i = 0; i < s; ++i) {
                MOVIE_THEORA_STOCK_FRAME& e = d->stock[i];
                if (!e.filled) continue;
                const int64_t p = e.packet;
                const bool keep = p < w ? (w + s >= n && p <= w + s - n) : (p <= dp || p <= w + s);
                if (!keep) e.filled = 0;
            }
        }
        int empty = -1, holdsW = -1, holdsD = -1;
        for (int i = 0; i < s; ++i) {
            const MOVIE_THEORA_STOCK_FRAME& e = d->stock[i];
            if (!e.filled) {
                if (empty < 0) empty = i;
            } else {
                if (e.packet == w && holdsW < 0) holdsW = i;
                if (e.packet == dp && holdsD < 0) holdsD = i;
            }
        }
        if (empty < 0) {
            if (holdsW >= 0) {
                if (d->threadState.load() != MOVIE_THEORA_THREAD_IDLE) {
                    d->threadState = MOVIE_THEORA_THREAD_IDLE;
                    d->idleSinceMs = System_GetTimeMs();
                }
            } else {
                for (int i = 0; i < s; ++i) d->stock[i].filled = 0;
            }
        } else {
            d->threadState = MOVIE_THEORA_THREAD_DECODING;
            // The decoder's own picture is stored without decoding when it is wanted, or when it
            // can wait in the stock for the wanted one. A single-entry stock that holds neither
            // would store it only to empty it again on the next pass, so it reads ahead instead.
            if (!(holdsD < 0 && w <= dp && (w == dp || s > 1))) {
                const int step = holdsW < 0 && w > dp ? w - dp : 1;
                VQ_UNLOCK(&d->lock);
                int r;
                if (dp + step < n) {
                    r = Movie_Theora_DecodePackets(d, step);
                } else {
                    // Across the end of the stream: packets 0 to the wrapped one, from the top.
                    const int wrapped = static_cast<int>(dp + step - n);
                    Movie_Theora_RestartReading(d);
                    d->decodedPacket = 0;
                    r = Movie_Theora_DecodePackets(d, wrapped + 1);
                    // Mend: data that ends before the wrapped packet is the end of the data, as it
                    // is going forward. Marking the wrapped packet decoded all the same would
                    // store the decoder's older picture (the stream's last) under its number on
                    // this pass or the next, and the frame output would show it for the wanted
                    // frame. The count stays at the last packet taken (-1 for none), where the
                    // reading stopped.
                    d->decodedPacket = r == -1 ? d->decodedPacket - 1 : wrapped;
                }
                VQ_LOCK(&d->lock);
                if (r == -1) {
                    d->endOfData = 1;
                    VQ_UNLOCK(&d->lock);
                    Sleep(1);
                    return 0;
                }
            }
            VQ_UNLOCK(&d->lock);
            MOVIE_THEORA_STOCK_FRAME* f = &d->stock[empty];
            const bool stored = StorePicture(d, f);
            VQ_LOCK(&d->lock);
            if (stored) {
                f->filled = 1;
                f->packet = d->decodedPacket;
            } else if (d->planeAllocFailed == 0) {
                // No room for the picture: reported once, and the frame output gives up on it
                // as on the end of the data until a seek.
                d->planeAllocFailed = 1;
                Log_WriteTextCp932("Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
            }
        }
    }
    const bool longIdle =
        d->threadState.load() == MOVIE_THEORA_THREAD_IDLE && System_GetTimeMs() - d->idleSinceMs > 200;
    VQ_UNLOCK(&d->lock);
    Sleep(longIdle ? 1 : 0);
    return 0;
}

}  // namespace ViRez
