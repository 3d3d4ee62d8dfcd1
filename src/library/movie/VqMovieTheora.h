// The library's own Ogg Theora player: the decoder record, the open with its header and index
// scans, the decode thread with its stock of decoded pictures, and the frame output into a 32-bit
// image (and, under Direct3D 9, a YUV surface). Reads through a FILE_ACCESS_OPS table.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <atomic>
#include <cstdint>

#include "PlatformWin32.h"
#include "file/VqFile.h"
#include "graphics/image/VqBaseImage.h"
#include "handle/VqThread.h"

namespace ViRez {

// Values of threadState.
enum MOVIE_THEORA_THREAD_STATE : int {
    MOVIE_THEORA_THREAD_IDLE = 0,
    MOVIE_THEORA_THREAD_DECODING = 1,
    MOVIE_THEORA_THREAD_SEEKING = 2,
    MOVIE_THEORA_THREAD_ENDED = 3,
    MOVIE_THEORA_THREAD_PAUSED = 4,
};

constexpr int MOVIE_THEORA_INDEX_STEP = 1000;  // index arrays grow by this many entries
constexpr int MOVIE_THEORA_READ_SIZE = 4096;   // bytes per read of more data

struct MOVIE_THEORA_PAGE {
    int fileOffset;   // where reading restarts (the first entry: 0)
    int firstPacket;  // the data packet that made the entry
    int packetCount;  // data packets counted for the entry
};

// One decoded picture: copies of the three planes. An emptied entry keeps its blocks.
struct MOVIE_THEORA_STOCK_FRAME {
    int filled;
    int packet;
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yWidth, yHeight, yStride;
    int uvWidth, uvHeight, uvStride;
};

struct MOVIE_THEORA_INFO {
    double fps;
    int frameCount;
    int width;   // frame_width
    int height;  // frame_height
};

struct MOVIE_THEORA_DECODER {
    TRACED_LOCK lock;
    std::atomic<int> threadState;
    int pauseRequest, endRequest, seekRequest;
    int running;
    int seekTarget;
    int endOfData;
    int planeAllocFailed;  // a plane block could not be allocated (treated like endOfData)
    int idleSinceMs;
    HANDLE thread;
    DWORD threadId;
    FILE_ACCESS_OPS fileOps;
    FILE_STREAM_ID stream;
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state videoStream;
    ogg_packet packet;
    theora_info info;
    theora_comment comment;
    theora_state state;
    int streamReady;  // videoStream was initialised
    int stateReady;   // theora_decode_init succeeded
    int serialNo;
    MOVIE_THEORA_PAGE* pages;
    int pageCount, pageCapacity;
    int* frameToPacket;
    int frameCapacity;
    uint8_t* keyFlags;
    int keyCapacity;
    int64_t packetCount;
    std::atomic<int> frameCount;
    std::atomic<int> currentFrame;
    std::atomic<int> wantedPacket;
    int decodedPacket;
    int headerCount;
    MOVIE_THEORA_STOCK_FRAME* stock;
    int stockCount;
    RASTER_IMAGE image;  // X8R8G8B8, coded size info.width x info.height
    std::atomic<int> imageDone;
    int noYuvSurface;
    int surfaceValid;
    std::atomic<int> surfaceLost;
    uint32_t surfaceFormat;
    std::atomic<int> surfaceFilled;
    void* surface;  // the platform's YUV surface (Direct3D 9 only), null otherwise
};

// ---- Open, index, close ------------------------------------------------------------------------
// Null when the stream is not an Ogg file with a Theora stream, or on failure (logged).
MOVIE_THEORA_DECODER* Movie_Theora_Open(const FILE_ACCESS_OPS* ops, FILE_STREAM_ID stream, int stockCount,
                                        int noYuvSurface, int asyncFlag);
int Movie_Theora_GetInfo(MOVIE_THEORA_DECODER* decoder, MOVIE_THEORA_INFO* out);
RASTER_IMAGE* Movie_Theora_GetImage(MOVIE_THEORA_DECODER* decoder);
// The picture's place in the coded image (offset_x, offset_y).
void Movie_Theora_GetPictureOffset(MOVIE_THEORA_DECODER* decoder, int* x, int* y);
int Movie_Theora_GetCurrentFrame(MOVIE_THEORA_DECODER* decoder);
// Ends the thread (waiting for it to exit) and frees everything but the stream. 0.
int Movie_Theora_Close(MOVIE_THEORA_DECODER* decoder);
int Movie_Theora_ReadHeaders(MOVIE_THEORA_DECODER* decoder);

// ---- Thread and requests -----------------------------------------------------------------------
int Movie_Theora_AdvanceFrame(MOVIE_THEORA_DECODER* decoder, int step);
int Movie_Theora_SeekFrame(MOVIE_THEORA_DECODER* decoder, int timeFrame);
int Movie_Theora_StartDecodeThread(MOVIE_THEORA_DECODER* decoder);
DWORD WINAPI Movie_Theora_DecodeThreadMain(void* decoder);
int Movie_Theora_DecodeStep(MOVIE_THEORA_DECODER* decoder);
int Movie_Theora_DecodePackets(MOVIE_THEORA_DECODER* decoder, int n);
// Reading more data (0 at the end of the data, else the bytes read) and restarting reading.
int Movie_Theora_ReadMore(MOVIE_THEORA_DECODER* decoder);
void Movie_Theora_RestartReading(MOVIE_THEORA_DECODER* decoder);
// The next whole page from the sync layer into page (1), or 0 when more data is needed; bytes
// the sync layer skips to find a page do not end the search.
int Movie_Theora_PageOut(MOVIE_THEORA_DECODER* decoder);

// ---- Frame output --------------------------------------------------------------------------------
// 1 when the wanted picture was found (and converted as asked), 0 when nothing had to be done or
// the picture cannot come.
int Movie_Theora_ConvertFrame(MOVIE_THEORA_DECODER* decoder, int toImage, int toSurface, int asyncFlag);
// The stock entry's picture into a 32-bit B, G, R, 255 image of at least yWidth x yHeight.
void Movie_Theora_ConvertToImage(const MOVIE_THEORA_STOCK_FRAME* frame, RASTER_IMAGE* image);
// The entry in the surface's packing (YV12, YUY2, UYVY FOURCC) into locked memory (bits, pitch);
// 4:2:0 entries only, others leave the memory as it is. 0, or -1 for an unknown packing.
int Movie_Theora_PackYuv(const MOVIE_THEORA_STOCK_FRAME* frame, uint32_t fourcc, uint8_t* bits, int pitch);
int Movie_Theora_CreateYuvSurface(MOVIE_THEORA_DECODER* decoder);
void Movie_Theora_ReleaseYuvSurface(MOVIE_THEORA_DECODER* decoder);
void Movie_Theora_RecreateYuvSurface(MOVIE_THEORA_DECODER* decoder, int asyncFlag);
void* Movie_Theora_Platform_GetYuvSurface(MOVIE_THEORA_DECODER* decoder);
void* Movie_Theora_GetYuvSurface(MOVIE_THEORA_DECODER* decoder);
int Movie_Theora_CopyToYuvSurface(MOVIE_THEORA_DECODER* decoder, MOVIE_THEORA_STOCK_FRAME* frame, int asyncFlag);
int Movie_Theora_SetYuvSurfaceLost(MOVIE_THEORA_DECODER* decoder);

// FOURCC codes of the surface formats, in memory order.
constexpr uint32_t MOVIE_FOURCC_YV12 = 0x32315659;
constexpr uint32_t MOVIE_FOURCC_YUY2 = 0x32595559;
constexpr uint32_t MOVIE_FOURCC_UYVY = 0x59565955;

}  // namespace ViRez
