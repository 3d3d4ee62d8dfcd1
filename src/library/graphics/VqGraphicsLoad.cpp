// Graph loading: load requests run now or on a loading worker, decoding, set-up of a graph from
// images, transfers into graphs, remembered sources, the graph-reload callback and the deletion
// of graphs released on device loss.
#include "graphics/VqGraphicsLoad.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "file/VqFile.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "handle/VqASyncLoad.h"
#include "memory/VqMemory.h"
#include "movie/VqMovieOpenParam.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// The default entries of g_GraphMovieOps. Each one refuses, so while RefuseMovie is installed a
// file that does not decode as an image ends in Graphics_SetupMovieGraph with -1 from OpenFile,
// before a movie handle exists.
int RefuseMovie(const char16_t*, const MOVIE_OPEN_PARAM*, int, void*) { return -1; }
int NoMovieInfo(int, GRAPH_MOVIE_INFO*) { return -1; }
RASTER_IMAGE* NoMovieFrame(int) { return nullptr; }
int NoMovieCallback(int, GRAPH_MOVIE_FRAME_CALLBACK, int) { return -1; }
int NoMovieUpdate(int) { return -1; }
int NoMovieSurface(int, GRAPH_HANDLE_DATA*) { return -1; }

// Looks a graph up for the side that asks. A load passes its asyncContext, which turns into the
// flag 1 and lets it reach the graph it is still filling; a caller with no context passes 0 and
// gets null for a graph that is still loading.
GRAPH_HANDLE_DATA* Record(int graph, void* asyncContext)
{
    return Graphics_GetGraphRecord(graph, asyncContext != nullptr ? 1 : 0);
}

// An alpha width of 0 bits means that the pixels carry no alpha of their own.
int ImageAlphaBits(const RASTER_IMAGE* image) { return image->Format.AlphaWidth; }

// A copy of an image record followed by its pixels, in one block at out (size ImageBlockSize).
int64_t ImageBlockSize(const RASTER_IMAGE* image)
{
    const int64_t data = BaseImage_GetTotalDataSize(image);
    // A negative pixel size is handed on as -1 instead of being added to the record size, so that
    // Graphics_RememberGraphSource can refuse the image before it allocates anything.
    return data < 0 ? -1 : static_cast<int64_t>(sizeof(RASTER_IMAGE)) + data;
}

// The caller provides a block of at least ImageBlockSize bytes. Only the first
// sizeof(RASTER_IMAGE) bytes are the record; the pixels start directly behind it.
RASTER_IMAGE* CopyImageInto(uint8_t* out, const RASTER_IMAGE* image)
{
    auto* copy = reinterpret_cast<RASTER_IMAGE*>(out);
    *copy = *image;
    // The copied record still points at the source's pixels here. Pointing it into its own block
    // makes the copy independent of the source's lifetime and lets one free release record and
    // pixels together.
    copy->Pixels = out + sizeof(RASTER_IMAGE);
    std::memcpy(copy->Pixels, image->Pixels, static_cast<size_t>(BaseImage_GetTotalDataSize(image)));
    return copy;
}

// The edge spreading of a keyed colour image into a new ARGB8 image: keyed pixels transparent,
// and each keyed pixel beside (left, above, right, below) a visible one takes that one's colour,
// so that filtering at the picture's edges blends towards its own colours, not the key's.
int SpreadEdgeColor(const RASTER_IMAGE* color, int key, RASTER_IMAGE* out)
{
    // On success the new pixels in out belong to the caller, who releases them. The work takes two
    // passes: the first writes each output pixel, the second changes colours at keyed places only,
    // so it needs the first to be complete.
    if (BaseImage_CreateARGB8(color->Width, color->Height, out) != 0) return -1;
    const int kr = (key >> 16) & 0xff, kg = (key >> 8) & 0xff, kb = key & 0xff;
    const int w = color->Width, h = color->Height;
    auto* src = const_cast<RASTER_IMAGE*>(color);
    auto at = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->Pixels) + static_cast<size_t>(y) * out->Pitch) +
               x;
    };
    const bool hasAlpha = ImageAlphaBits(color) != 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            BaseImage_ReadPixel(src, x, y, &r, &g, &b, &a);
            // The key is compared by red, green and blue alone; a pixel's own alpha plays no part
            // in it.
            const bool keyed = r == kr && g == kg && b == kb;
            // A keyed pixel gets alpha 0. Others keep their alpha if the image has an alpha
            // channel and become opaque if it has none, because the value read for a missing
            // channel is not relied on.
            const uint32_t alpha = keyed ? 0u : hasAlpha ? static_cast<uint32_t>(a) : 255u;
            *at(x, y) = (alpha << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                        static_cast<uint32_t>(b);
        }
    }
    // Neighbours are tested in the source, not in out, so a colour spreads exactly one pixel. In a
    // row of key, key, red, the middle pixel takes red with alpha 0 and the left one keeps the
    // key's colour. With several visible neighbours the last in scan order wins: above, left,
    // right, then below.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            BaseImage_ReadPixel(src, x, y, &r, &g, &b, &a);
            if (r == kr && g == kg && b == kb) continue;
            const uint32_t rgb =
                (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
            static const int kDx[4] = {-1, 0, 1, 0}, kDy[4] = {0, -1, 0, 1};
            for (int n = 0; n < 4; ++n) {
                const int nx = x + kDx[n], ny = y + kDy[n];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                int nr = 0, ng = 0, nb = 0, na = 0;
                BaseImage_ReadPixel(src, nx, ny, &nr, &ng, &nb, &na);
                // The stored value has no alpha bits, so the pixel stays fully transparent and
                // only its hidden colour changes.
                if (nr == kr && ng == kg && nb == kb) *at(nx, ny) = rgb;
            }
        }
    }
    return 0;
}

// The absolute form of a name in buffer (FILE_PATH_UNITS units); the name itself, whole, when it
// cannot be resolved there.
const char16_t* AbsoluteName(const char16_t* name, char16_t* buffer)
{
    // The result may point into buffer, so buffer has to outlive each use of the returned name.
    return File_ResolveFullPath(name, buffer, nullptr, FILE_PATH_UNITS) == 0 ? buffer : name;
}

// Counts the pictures kept for graphs, the order a restore reloads them in.
std::atomic<uint64_t> g_GraphSourcesKept{0};

}  // namespace

// OpenFile, GetInfo, GetFrameImage and SetFrameCallback are called without a null check, so a
// replacement table must fill them. UpdateFrame and TransferFrameSurface are tested before use and
// may be null.
GRAPH_MOVIE_OPS g_GraphMovieOps = {&RefuseMovie,     &NoMovieInfo,   &NoMovieFrame,
                                   &NoMovieCallback, &NoMovieUpdate, &NoMovieSurface};

// ---- Requests ---------------------------------------------------------------------------------------

void Graphics_InitGraphLoadRequest(GRAPH_LOAD_REQUEST* request)
{
    // Clearing comes first because the lines below fill parts of the same record. Afterwards the
    // request has no source and Reuse 0, which means a new graph, and it carries its own settings,
    // so a queued load does not read the global defaults for them later.
    std::memset(static_cast<void*>(request), 0, sizeof *request);
    BaseImage_SnapshotLoadSettings(&request->Setup.Loader, 0);
    Movie_InitOpenParam(&request->Setup.MovieOpen);
    request->Setup.Settings = g_GraphCreateDefaults.Settings;
    request->Setup.Options = g_GraphCreateDefaults.Load;
    request->Graph = -1;
}

// The flag is inverted on its way to the option: 0 becomes 1 and any other value becomes 0.
int LoadGraphFile(const char* name, int flag) { return Graphics_LoadGraphFileChar(name, flag == 0 ? 1 : 0, 0, 0); }

int Graphics_LoadGraphFileChar(const char* name, int option, int mirror, int movieArgument)
{
    if (name == nullptr) return -1;
    const TEXT_CODE code = Char_GetNarrowCode();
    // The first conversion has no destination and only yields the size in bytes; the second,
    // below, writes the text. A size of 0 or less counts as a name that cannot be converted.
    const int bytes = Char_ConvertString(name, code, nullptr, TEXTCODE_UTF16LE);
    if (bytes <= 0) return -1;
    char16_t local[IMAGE_NAME_UNITS];
    char16_t* wide = local;
    // Sizes are compared in UTF-16 units with 16 to spare: 40 bytes are 20 units and need room for
    // 36. The heap buffer keeps the same margin, as 32 extra bytes are 16 units.
    if (bytes / 2 + 16 > IMAGE_NAME_UNITS) {
        wide = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(bytes) + 32));
        if (wide == nullptr) return -1;
    }
    Char_ConvertString(name, code, wide, TEXTCODE_UTF16LE);
    const int result = Graphics_LoadGraphFileWide(wide, option, mirror, movieArgument);
    // The buffer can go even when the load was queued, because the submit step has packed its own
    // copy of the name into the queue's payload by then.
    if (wide != local) VQ_FREE(wide);
    return result;
}

int Graphics_LoadGraphFileWide(const char16_t* name, int option, int mirror, int movieArgument)
{
    // The request may live on the stack: Graphics_SubmitGraphLoadRequest either runs it before
    // returning or packs a copy of it for the worker.
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    request.FileName = name;
    request.Option = option;
    request.Mirror = mirror;
    request.MovieArgument = movieArgument;
    return Graphics_SubmitGraphLoadRequest(&request, System_GetAsyncLoadFlag(), nullptr);
}

// Loads from ready-made images with the caller's setup instead of the global defaults. The images
// are borrowed. When the load is queued, their records are copied but their pixels are not, so the
// pixels must stay valid and unchanged until the worker has run.
int NewGraphFromBaseImageWithSettings(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, RASTER_IMAGE* color,
                                      RASTER_IMAGE* alpha, int option, int mirror, int asyncFlag, void* asyncContext)
{
    GRAPH_LOAD_REQUEST request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.Setup = *setup;
    request.Reuse = reuse;
    // The graph argument counts only for a refill; for a new graph the submit step creates the
    // handle itself.
    request.Graph = reuse != 0 ? graph : -1;
    request.Color = color;
    request.Alpha = alpha;
    request.Option = option;
    request.Mirror = mirror;
    return Graphics_SubmitGraphLoadRequest(&request, asyncFlag, asyncContext);
}

// Loads from encoded images in memory. The request holds the two pointers, not the bytes, so for a
// queued load both buffers must stay valid until the worker has decoded them. After a successful
// load Graphics_RememberGraphSource keeps its own copy unless KeepNoSources is set.
int NewGraphFromImageSourceWithSettings(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, const void* memory,
                                        int size, const void* alphaMemory, int alphaSize, int option, int mirror,
                                        int asyncFlag)
{
    GRAPH_LOAD_REQUEST request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.Setup = *setup;
    request.Reuse = reuse;
    request.Graph = reuse != 0 ? graph : -1;
    request.Memory = memory;
    request.MemorySize = size;
    request.AlphaMemory = alphaMemory;
    request.AlphaMemorySize = alphaSize;
    request.Option = option;
    request.Mirror = mirror;
    return Graphics_SubmitGraphLoadRequest(&request, asyncFlag, nullptr);
}

int NewGraphFromBaseImage(RASTER_IMAGE* color, RASTER_IMAGE* alpha, int option, void* asyncContext)
{
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    // Only the Setup part of the initialised request is used, as a way to get the current
    // defaults. The async flag is 0, so the load runs on the calling thread; a caller that is
    // itself inside a load passes its context along.
    return NewGraphFromBaseImageWithSettings(&request.Setup, 0, -1, color, alpha, option, 0, 0, asyncContext);
}

namespace {

// Payload: the request record, then the name and the two image records (each may be absent).
int PackLoadRequest(uint8_t* payload, const GRAPH_LOAD_REQUEST* request)
{
    // Called twice with the same request: with a null payload to learn the size, then with the
    // allocated one to write. The order of the items must match the reads in
    // Graphics_LoadGraphAsyncCallback, since nothing in the payload names them.
    int offset = 0;
    ASyncLoad_PackBytes(payload, &offset, request, static_cast<int>(sizeof *request));
    ASyncLoad_PackString(payload, &offset, request->FileName);
    // The 0 or 1 tells the reader whether an image record follows; reading a record that was not
    // packed would shift what comes after it.
    ASyncLoad_PackInt(payload, &offset, request->Color != nullptr ? 1 : 0);
    if (request->Color != nullptr)
        ASyncLoad_PackBytes(payload, &offset, request->Color, static_cast<int>(sizeof(RASTER_IMAGE)));
    ASyncLoad_PackInt(payload, &offset, request->Alpha != nullptr ? 1 : 0);
    if (request->Alpha != nullptr)
        ASyncLoad_PackBytes(payload, &offset, request->Alpha, static_cast<int>(sizeof(RASTER_IMAGE)));
    return offset;
}

}  // namespace

// The worker's half of Graphics_SubmitGraphLoadRequest: it rebuilds the request from the payload
// and runs it. It returns 0 for a failed load too; the failure shows in the graph, which is
// deleted if it was to be a new one.
int Graphics_LoadGraphAsyncCallback(ASYNC_REQUEST* queued)
{
    const uint8_t* payload = queued->Payload;
    int offset = 0;
    GRAPH_LOAD_REQUEST request;
    std::memcpy(static_cast<void*>(&request), ASyncLoad_UnpackBytes(payload, &offset), sizeof request);
    // The pointers copied with the request belong to the submitter, and the name buffer was on its
    // stack. They are replaced by the payload's name and by local image records before the request
    // is run.
    request.FileName = ASyncLoad_UnpackString(payload, &offset);
    RASTER_IMAGE color, alpha;
    request.Color = nullptr;
    request.Alpha = nullptr;
    if (ASyncLoad_UnpackInt(payload, &offset) != 0) {
        std::memcpy(&color, ASyncLoad_UnpackBytes(payload, &offset), sizeof color);
        request.Color = &color;
    }
    if (ASyncLoad_UnpackInt(payload, &offset) != 0) {
        std::memcpy(&alpha, ASyncLoad_UnpackBytes(payload, &offset), sizeof alpha);
        request.Alpha = &alpha;
    }
    // The queue entry doubles as the async context. It is not null, so the graph that is still
    // loading can be found by Record and the calls below know that they run for a load.
    const int result = Graphics_RunGraphLoadRequest(&request, queued);
    // The step is ended for a failed load as well. A refilled graph survives its failure, so a
    // step left open would keep it in the loading state.
    Handle_FinishAsyncLoadStep(request.Graph);
    if (result != 0 && request.Reuse == 0) Handle_Delete(request.Graph);
    return 0;
}

// Runs or queues a load. The answer is the new handle for a new graph, 0 for a refill and -1 on
// failure. A queued load gives that answer before the picture is decoded, so it reports that the
// load was accepted and not that it worked.
int Graphics_SubmitGraphLoadRequest(GRAPH_LOAD_REQUEST* request, int asyncFlag, void* asyncContext)
{
    Graphics_WaitForWindow(asyncContext);
    // A caller that already has an async context is inside a load, so its request runs right there
    // instead of being queued again.
    const bool queue = asyncFlag != 0 && asyncContext == nullptr;
    if (request->Reuse == 0) {
        // The handle is made before any decoding so that a queued load can return it at once, and
        // so that the decoding has a graph to fill.
        request->Graph = Handle_Create(HANDLE_TYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
        if (request->Graph == -1) return -1;
    } else if (Graphics_GetGraphRecord(request->Graph, 0) == nullptr) {
        return -1;  // a graph still loading is not refilled
    } else if (asyncContext != nullptr) {
        Handle_SetAsyncLoadRequest(request->Graph, -1);  // one more loading step
    }
    int result = -1;
    if (queue) {
        // The name travels as an absolute path, so that a change of the current directory before
        // the worker runs does not change the file.
        GRAPH_LOAD_REQUEST packed = *request;
        char16_t full[FILE_PATH_UNITS];
        if (request->FileName != nullptr) packed.FileName = AbsoluteName(request->FileName, full);
        // The packing call with a null payload measures; the same request is then packed into a
        // block of that size.
        const int size = PackLoadRequest(nullptr, &packed);
        ASYNC_REQUEST* queued = size > 0 ? ASyncLoad_AllocRequest(size) : nullptr;
        if (queued != nullptr) {
            queued->Callback = &Graphics_LoadGraphAsyncCallback;
            PackLoadRequest(queued->Payload, &packed);
            // Once queued, the entry is left to the worker, so this path neither frees it nor ends
            // a loading step. When queueing fails, the entry is freed here and the code falls
            // through to the failure path with result still -1.
            if (Handle_QueueAsyncLoad(request->Graph, queued) >= 0) return request->Reuse != 0 ? 0 : request->Graph;
            ASyncLoad_FreeRequest(queued);
        }
    } else {
        result = Graphics_RunGraphLoadRequest(request, asyncContext);
    }
    // Ends the loading step opened above: by the creation with the async flag for a new graph, or
    // by Handle_SetAsyncLoadRequest for a refill. It runs on failure too, so that the count stays
    // balanced.
    if (asyncContext != nullptr) Handle_FinishAsyncLoadStep(request->Graph);
    if (result == 0) return request->Reuse != 0 ? 0 : request->Graph;
    if (request->Reuse == 0) {
        // A new graph that got no picture is removed, and the request is set back to -1 so that it
        // does not hold a dead handle. A refilled graph is the caller's and is left in place.
        Handle_Delete(request->Graph);
        request->Graph = -1;
    }
    return -1;
}

// Runs one load from start to end: decode, set up the graph, remember the source, release the
// images. The decode result steers the rest: 0 means colour and alpha, 1 means colour only, and a
// negative value means no image and nothing to release.
int Graphics_RunGraphLoadRequest(GRAPH_LOAD_REQUEST* request, void* asyncContext)
{
    RASTER_IMAGE color, alpha;
    const int decoded = Graphics_DecodeLoadRequestImages(request, &color, &alpha);
    if (decoded < 0) {
        // Only a new graph from a file goes on to the movie path. Opening the file first separates
        // two cases: a file that exists but is no readable image is tried as a movie, while one
        // that does not open is logged as missing.
        if (request->Reuse != 0 || request->FileName == nullptr) return -1;
        const FILE_STREAM_ID file = File_Open(request->FileName, 0, 1, 0);
        if (file != 0) {
            File_Close(file);
            return Graphics_SetupMovieGraph(request, asyncContext);
        }
        char16_t full[FILE_PATH_UNITS];
        return Log_PrintfError(u"画像ファイル %s がありません", AbsoluteName(request->FileName, full));
    }
    RASTER_IMAGE* alphaImage = decoded == 0 ? &alpha : nullptr;
    const int result = Graphics_SetupGraphFromImages(&request->Setup, request->Reuse, request->Graph, &color,
                                                     alphaImage, request->Option, asyncContext);
    // The source is remembered after the pictures arrived, so a failed refill keeps its former
    // one. It has to happen before the release below, which frees decoded images or flips
    // ready-made ones back.
    if (result == 0) {
        const int keep = request->Setup.Options.KeepNoSources;
        if (request->FileName != nullptr) {
            char16_t full[FILE_PATH_UNITS];
            Graphics_RememberGraphSource(keep, request->Graph, AbsoluteName(request->FileName, full), nullptr, nullptr,
                                         nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, request->Mirror, -1,
                                         asyncContext);
        } else if (request->Memory != nullptr) {
            Graphics_RememberGraphSource(keep, request->Graph, nullptr, nullptr, nullptr, nullptr, request->Memory,
                                         request->MemorySize, request->AlphaMemory, request->AlphaMemorySize, nullptr,
                                         nullptr, request->Mirror, -1, asyncContext);
        } else {
            // Copies of the images as they are used (mirrored ones as mirrored: a reload transfers
            // them as they are).
            Graphics_RememberGraphSource(keep, request->Graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                         0, &color, alphaImage, request->Mirror, -1, asyncContext);
        }
    }
    Graphics_ReleaseLoadRequestImages(request, decoded, &color, &alpha);
    return result;
}

// Takes the first source that is set, in the order file, memory, DIB, ready-made image. Returns 0
// when alpha is filled, 1 when only color is, and -1 on failure. The caller passes the result to
// Graphics_ReleaseLoadRequestImages, which needs it to know what to free.
int Graphics_DecodeLoadRequestImages(GRAPH_LOAD_REQUEST* request, RASTER_IMAGE* color, RASTER_IMAGE* alpha)
{
    std::memset(static_cast<void*>(color), 0, sizeof *color);
    std::memset(static_cast<void*>(alpha), 0, sizeof *alpha);
    int result = -1;
    const IMAGE_LOAD_SETTINGS* loader = &request->Setup.Loader;
    if (request->FileName != nullptr) {
        // Mode 2 asks for colour alone, here because NoAlphaCompanion is set; the memory branch
        // below uses it when there is no alpha data and uses 1 when there is.
        const int mode = request->Setup.Settings.NoAlphaCompanion != 0 ? 2 : 0;
        result = BaseImage_LoadWithAlphaImageCore(loader, request->FileName, nullptr, 0, 0, nullptr, 0, mode, color,
                                                  alpha, 0);
    } else if (request->Memory != nullptr) {
        const int mode = request->AlphaMemory != nullptr ? 1 : 2;
        result = BaseImage_LoadWithAlphaImageCore(loader, nullptr, request->Memory,
                                                  static_cast<size_t>(request->MemorySize), 1, request->AlphaMemory,
                                                  static_cast<size_t>(request->AlphaMemorySize), mode, color, alpha, 0);
    } else if (request->Dib != nullptr) {
        if (BaseImage_DIBToImage(request->Dib, request->DibBits, color, 1) < 0) return -1;
        result = 1;
        if (request->AlphaDib != nullptr && request->AlphaDibBits != nullptr) {
            if (BaseImage_DIBToImage(request->AlphaDib, request->AlphaDibBits, alpha, 1) < 0) {
                // With a result of -1 the release step does nothing, so the colour image made a
                // moment ago has to be freed here.
                BaseImage_Release(color);
                return -1;
            }
            result = 0;
        }
    } else if (request->Color != nullptr) {
        *color = *request->Color;
        // Only the record is copied; its pixels are still the caller's. That is why the release
        // step must not free them.
        result = 1;
        if (request->Alpha != nullptr) {
            *alpha = *request->Alpha;
            result = 0;
        }
    }
    if (result >= 0 && request->Mirror == 1) {
        // The flip works in place. For ready-made images it therefore changes the caller's own
        // pixels until the release step undoes it, and they must not be used elsewhere in the
        // meantime.
        BaseImage_FlipHorizontal(color);
        if (result == 0) BaseImage_FlipHorizontal(alpha);
    }
    return result;
}

void Graphics_ReleaseLoadRequestImages(GRAPH_LOAD_REQUEST* request, int decodeResult, RASTER_IMAGE* color,
                                       RASTER_IMAGE* alpha)
{
    if (decodeResult < 0) return;
    // The same test order as in the decoding: without a file, memory or DIB the images were the
    // caller's. Decoded images are freed, ready-made ones are kept.
    const bool readyMade = request->FileName == nullptr && request->Memory == nullptr && request->Dib == nullptr;
    if (!readyMade) {
        BaseImage_Release(color);
        if (decodeResult == 0) BaseImage_Release(alpha);
    } else if (request->Mirror == 1) {
        // A second horizontal flip restores the original pixels, so the caller gets the images
        // back as they were.
        BaseImage_FlipHorizontal(color);
        if (decodeResult == 0) BaseImage_FlipHorizontal(alpha);
    }
}

int Graphics_SetupGraphFromImages(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, RASTER_IMAGE* color,
                                  RASTER_IMAGE* alpha, int option, void* asyncContext)
{
    // A private copy, because the top-left option below may replace the transparent colour, and
    // setup is the caller's constant.
    GRAPH_CREATE_SETTINGS settings = setup->Settings;
    const int colorKey = setup->Options.ColorKeyOff == 0 ? 1 : 0;
    RASTER_IMAGE spread{};
    RASTER_IMAGE* image = color;
    // Spreading needs a key colour to work on, so it is skipped when the colour key is off, and it
    // applies to new graphs only. From here on image is the picture to transfer, either the
    // caller's or the spread copy.
    if (reuse == 0 && setup->Options.EdgeSpreading != 0 && colorKey != 0) {
        if (SpreadEdgeColor(color, settings.TransparentColor, &spread) != 0) return -1;
        image = &spread;
    }
    BaseImage_DeriveUnusedBits(&image->Format);
    if (alpha != nullptr) BaseImage_DeriveUnusedBits(&alpha->Format);
    if (setup->Options.TopLeftTransparent != 0) {
        int r = 0, g = 0, b = 0, a = 0;
        BaseImage_ReadPixel(image, 0, 0, &r, &g, &b, &a);
        // Packs the first pixel as 0xRRGGBB, the form the key is unpacked from elsewhere: red 255,
        // green 0, blue 255 gives 0xFF00FF.
        settings.TransparentColor = (r << 16) | (g << 8) | b;
    }
    int result = 0;
    if (reuse != 0) {
        int w = 0, h = 0;
        // A nonzero answer means that the size was not obtained there. The record looked up with
        // the context is used instead, which also works for a graph that is in the middle of its
        // load.
        if (GetDrawTargetSize(graph, &w, &h) != 0 && Record(graph, asyncContext) != nullptr) {
            w = Record(graph, asyncContext)->Width;
            h = Record(graph, asyncContext)->Height;
        }
        // A refill keeps the graph's storage, so the sizes must be equal and nothing is scaled or
        // cropped. A 64x32 image for a 64x64 graph is refused with -1 before any pixel changes.
        if (w != image->Width || h != image->Height ||
            (alpha != nullptr && (alpha->Width != w || alpha->Height != h))) {
            result = -1;
        } else {
            // A refill whose pixels did not arrive fails: the graph keeps its old picture, and
            // answering 0 would tell the caller it holds the new one.
            result = Graphics_BltImageToGraphAt(image, alpha, 0, 0, graph, colorKey, asyncContext) < 0 ? -1 : 0;
        }
    } else {
        result = Graphics_CreateGraphOriginalForImage(&settings, graph, image, alpha, option, asyncContext);
        if (result == 0) Graphics_BltImageToGraphAt(image, alpha, 0, 0, graph, colorKey, asyncContext);
    }
    // Only the spread copy was made here; color and alpha remain the caller's to release.
    if (image == &spread) BaseImage_Release(&spread);
    return result;
}

int Graphics_CreateGraphOriginalForImage(const GRAPH_CREATE_SETTINGS* settings, int graph, RASTER_IMAGE* color,
                                         RASTER_IMAGE* alpha, int, void* asyncContext)
{
    if (g_GraphicsSettings.Initialised == 0) return -1;
    Graphics_WaitForWindow(asyncContext);
    // The alpha image supplies one value for each colour pixel, so both must have the same size.
    if (alpha != nullptr && (alpha->Width != color->Width || alpha->Height != color->Height)) return -1;
    GRAPH_CREATE_SETTINGS s = *settings;
    // An image with six faces turns the graph into a cube map whatever the settings say. This
    // works on the copy s and leaves the caller's settings alone.
    if (color->CubeFaces == 6) s.CubeMap = 1;
    const int hasAlpha = ImageAlphaBits(color) != 0 || alpha != nullptr ? 1 : 0;
    // A palette is kept only for a one-byte image without any alpha. An 8-bit picture that comes
    // with a separate alpha image is made as an alpha graph instead.
    const int palette = color->Format.BytesPerPixel == 1 && hasAlpha == 0 ? 1 : 0;
    // Size, compression kind and mip count come from the image. A mip count of 0 or less is passed
    // as -1, so an image without a count does not ask for zero levels.
    return Graphics_CreateGraphOriginal(&s, graph, color->Width, color->Height, 0, hasAlpha, palette,
                                        color->Format.CompressedKind, color->MipCount > 0 ? color->MipCount : -1,
                                        asyncContext) == 0
               ? 0
               : -1;
}

// ---- Transfers -----------------------------------------------------------------------------------

int BltBmpOrBaseImageToGraph3(const RECT* source, int destX, int destY, int graph, RASTER_IMAGE* color,
                              RASTER_IMAGE* alpha, int blendGraph, int colorKey, int wholeImage, void* asyncContext)
{
    if (g_GraphicsSettings.Initialised == 0) return -1;
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    if (record == nullptr || record->Original == nullptr || color == nullptr) return -1;
    // An empty or inverted rectangle is a success with nothing to do, unlike one that is clipped
    // away further down, which gives -1.
    if (static_cast<int64_t>(source->right) <= source->left || static_cast<int64_t>(source->bottom) <= source->top)
        return 0;
    // Mend: a source rectangle that starts left of or above the image would be read from before the
    // image's first pixel (its right and bottom are cut to what the images hold, below); it is
    // refused. A destination left of or above the graph is the transfer's to clip.
    if (source->left < 0 || source->top < 0) return -1;
    int width = source->right - source->left, height = source->bottom - source->top;
    GRAPH_ORIGINAL* original = record->Original;
    // The records are copied because expansion replaces their pixels and format. The caller's
    // records stay untouched, and the pixels are shared until expand gives a copy its own.
    RASTER_IMAGE colorCopy = *color;
    RASTER_IMAGE alphaCopy{};
    if (alpha != nullptr) alphaCopy = *alpha;
    // A cube graph takes only images with faces, and an ordinary graph only images without.
    if ((original->Format.CubeMap != 0) != (colorCopy.CubeFaces != 0)) return -1;
    int expandColor = 0, expandAlpha = 0;
    // The device decides which compressed kinds it can take as they are. A graph in main memory
    // has no such choice: the branch below expands any compressed image.
    if (original->Format.Hardware != 0)
        Graphics_Hardware_Texture_CheckDXTConversion(original, colorCopy.Format.CompressedKind, &expandColor,
                                                     alphaCopy.Format.CompressedKind, &expandAlpha);
    if (original->Format.Hardware == 0) {
        expandColor = colorCopy.Format.CompressedKind != 0 ? 1 : 0;
        expandAlpha = alphaCopy.Format.CompressedKind != 0 ? 1 : 0;
    }
    // Expansion works on private copies of the pixels (it frees what it expands); the caller's
    // images stay as they are.
    void* expanded[2] = {nullptr, nullptr};
    // Gives image an expanded private copy of its pixels and notes it in expanded for the free at
    // the end. If the expansion fails, the copy is freed at once and the slot stays null, so it is
    // not freed twice.
    const auto expand = [&](RASTER_IMAGE* image, int slot) {
        const int64_t bytes = BaseImage_GetTotalDataSize(image);
        void* copy = bytes > 0 && image->Pixels != nullptr ? VQ_ALLOC(static_cast<size_t>(bytes)) : nullptr;
        if (copy == nullptr) return -1;
        std::memcpy(copy, image->Pixels, static_cast<size_t>(bytes));
        image->Pixels = copy;
        if (BaseImage_ExpandCompressed(image) != 0) {
            VQ_FREE(copy);
            return -1;
        }
        expanded[slot] = image->Pixels;
        return 0;
    };
    int result = 0;
    if ((expandColor != 0 && expand(&colorCopy, 0) != 0) ||
        (expandAlpha != 0 && alpha != nullptr && expand(&alphaCopy, 1) != 0)) {
        result = Log_WriteFormatError(u"標準イメージ用のメモリ確保に失敗しました\n");
    } else if (original->Format.Hardware != 0) {
        // Mend: only what both images hold is read. The rectangle would be read whole, past the
        // right or bottom edge of an image smaller than it (a graph refilled or restored from a
        // picture that shrank, a frame smaller than its graph).
        RECT clipped{source->left, source->top, std::min<int>(source->right, colorCopy.Width),
                     std::min<int>(source->bottom, colorCopy.Height)};
        // The alpha image can be smaller than the colour image, so it narrows the rectangle
        // further. A rectangle from 0 to 128 over a colour width of 100 and an alpha width of 90
        // ends at 90.
        if (alpha != nullptr) {
            clipped.right = std::min<int>(clipped.right, alphaCopy.Width);
            clipped.bottom = std::min<int>(clipped.bottom, alphaCopy.Height);
        }
        if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) {
            result = -1;
        } else {
            // The destination goes down unclipped. Any negative answer of the back end is reduced
            // to -1 and any other to 0, the two results this function reports after a transfer.
            result = Graphics_Hardware_BltBmpOrBaseImageToGraph3(
                         &clipped, destX, destY, graph, &colorCopy, alpha != nullptr ? &alphaCopy : nullptr, blendGraph,
                         colorKey, wholeImage, asyncContext != nullptr ? 1 : 0) < 0
                         ? -1
                         : 0;
        }
    } else {
        // The clipping is done in 64 bits, so that positions far outside the graph do not overflow
        // when they are added or subtracted.
        int64_t left = source->left, top = source->top, w = width, h = height, x = destX, y = destY;
        // Mend: a destination left of or above the graph writes the part of the rectangle that
        // lands in the graph, as the device path writes what of it each texture piece holds. Placed
        // as it is, the rectangle would start before the graph: in its shared image's pixels of
        // other graphs, or before the image's first pixel.
        if (x < 0) left -= x, w += x, x = 0;
        // The source start and the height are corrected while y still holds its negative value. A
        // destY of -10 with top 0 and height 64 gives top 10, height 54 and y 0.
        if (y < 0) top -= y, h += y, y = 0;
        // With wholeImage the destination is measured in the shared image, otherwise in the
        // graph's own part of it. The part's offset is added after the clipping: for a graph at X
        // 32 with width 16, x 4 leaves at most 12 columns, written from column 36.
        if (wholeImage != 0) {
            w = std::min<int64_t>(w, original->Width - x);
            h = std::min<int64_t>(h, original->Height - y);
        } else {
            w = std::min<int64_t>(w, record->Width - x);
            h = std::min<int64_t>(h, record->Height - y);
            x += record->X;
            y += record->Y;
        }
        // Mend: only what both images hold is read (as on the device path).
        w = std::min<int64_t>(w, colorCopy.Width - left);
        h = std::min<int64_t>(h, colorCopy.Height - top);
        if (alpha != nullptr) {
            w = std::min<int64_t>(w, alphaCopy.Width - left);
            h = std::min<int64_t>(h, alphaCopy.Height - top);
        }
        // Nothing of the rectangle lands in the graph, or nothing of it is held: the transfer's own
        // rule for a clipped width or height of 0 or less, -1.
        if (w <= 0 || h <= 0) {
            result = -1;
        } else {
            result = MemImg_TransferRect(
                         &colorCopy, alpha != nullptr && alphaCopy.Pixels != nullptr ? &alphaCopy : nullptr,
                         &original->Image, static_cast<int>(left), static_cast<int>(top), static_cast<int>(w),
                         static_cast<int>(h), static_cast<int>(x), static_cast<int>(y), colorKey) < 0
                         ? -1
                         : 0;
            MEMIMG_STORAGE* storage = original->Image.Storage;
            // The new picture may have brought a new palette, so the index of the transparent
            // colour is looked up again after a successful transfer.
            if (result == 0 && original->Format.Palette == 1 && storage->PaletteFlag != 0) {
                const int c = g_GraphCreateDefaults.Settings.TransparentColor;
                const int type = storage->FormatType;
                const uint32_t key = BaseImage_PackColor(MemImg_GetPixelFormat(type, 0, 0), (c >> 16) & 0xff,
                                                         (c >> 8) & 0xff, c & 0xff, 255);
                // Index 0 stands when no entry matches. Of several equal entries the first is
                // taken.
                int index = 0;
                for (int i = 0; i < 256; ++i) {
                    // For type 1 the entries are 32 bits wide and compared on their low 24 bits,
                    // so the top byte does not matter. Other types are read as 16-bit entries and
                    // compared whole.
                    const uint32_t entry = type == 1 ? static_cast<const uint32_t*>(storage->PaletteTable)[i] & 0xffffff
                                                     : static_cast<const uint16_t*>(storage->PaletteTable)[i];
                    if (entry == (type == 1 ? key & 0xffffff : key & 0xffff)) {
                        index = i;
                        break;
                    }
                }
                storage->TransparentColor = static_cast<uint32_t>(index);
            }
        }
    }
    // Reached by the success and failure paths after the expansion, so one expanded image is freed
    // even when the second could not be made.
    for (void* pixels : expanded)
        if (pixels != nullptr) VQ_FREE(pixels);
    return result;
}

int Graphics_BltImageToGraphAt(RASTER_IMAGE* color, RASTER_IMAGE* alpha, int x, int y, int graph, int colorKey,
                               void* asyncContext)
{
    if (g_GraphicsSettings.Initialised == 0) return -1;
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    if (record == nullptr || record->Original == nullptr) return -1;
    // Remembered so that Graphics_ReloadAllGraphs can transfer the same part of the picture after
    // a device loss.
    record->SourceX = x;
    record->SourceY = y;
    // The part read has the graph's own size and lands at its corner. For a 64x32 graph and the
    // point (100, 20) it runs from (100, 20) to (164, 52).
    const RECT source{x, y, x + record->Width, y + record->Height};
    return BltBmpOrBaseImageToGraph3(&source, 0, 0, graph, color, alpha, record->Original->Format.BlendGraph, colorKey,
                                     0, asyncContext);
}

int BltBaseImageToGraphPos(RASTER_IMAGE* color, RASTER_IMAGE* alpha, const RECT* source, int x, int y, int graph,
                           int colorKey, void* asyncContext)
{
    if (g_GraphicsSettings.Initialised == 0) return -1;
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    if (record == nullptr || record->Original == nullptr) return -1;
    // Stores the image position that corresponds to the graph's corner, not the rectangle's start:
    // left 50 placed at x 10 gives 40. A reload then puts the same image pixels in the same
    // places.
    record->SourceX = source->left - x;
    record->SourceY = source->top - y;
    return BltBmpOrBaseImageToGraph3(source, x, y, graph, color, alpha, record->Original->Format.BlendGraph, colorKey,
                                     0, asyncContext);
}

namespace {

// Image records over a colour DIB section and, when given, an alpha one (into images[0] and [1]);
// color and alpha then point at them. 0 / -1.
template <class Image>
int ImagesFromDibSections(const PIXEL_FORMAT* formatTemplate, HBITMAP colorDib, HBITMAP alphaDib,
                          RASTER_IMAGE images[2], Image** color, Image** alpha)
{
    // The records take their pixels from the DIB sections, so both bitmaps must outlive the use of
    // images. Nothing is written to color or alpha on failure.
    if (Graphics_ImageFromDibSection(formatTemplate, colorDib, &images[0]) != 0) return -1;
    if (alphaDib != nullptr && Graphics_ImageFromDibSection(formatTemplate, alphaDib, &images[1]) != 0) return -1;
    *color = &images[0];
    *alpha = alphaDib != nullptr ? &images[1] : nullptr;
    return 0;
}

}  // namespace

int Graphics_BltBitmapOrImageToGraph(const PIXEL_FORMAT* formatTemplate, HBITMAP colorDib, HBITMAP alphaDib,
                                     int useBitmaps, RASTER_IMAGE* color, RASTER_IMAGE* alpha, int x, int y, int graph)
{
    if (g_GraphicsSettings.Initialised == 0) return -1;
    RASTER_IMAGE dibImages[2];
    // With bitmaps, color and alpha are replaced by records over the DIB sections, so whatever the
    // caller passed for them is ignored.
    if (useBitmaps != 0) {
        if (ImagesFromDibSections(formatTemplate, colorDib, alphaDib, dibImages, &color, &alpha) != 0) return -1;
    } else {
        // Clearing the handles matters for the remembering below, which prefers a DIB to the
        // images when it is given one.
        colorDib = alphaDib = nullptr;
    }
    if (color == nullptr) return -1;
    const GRAPH_CREATE_DEFAULTS& defaults = g_GraphCreateDefaults;
    const int result =
        Graphics_BltImageToGraphAt(color, alpha, x, y, graph, defaults.Load.ColorKeyOff == 0 ? 1 : 0, nullptr);
    // Leaves before the source is touched: the graph still remembers its former source when the
    // transfer failed.
    if (result != 0) return result;
    // Either the handles or the images are passed on, not both. For bitmaps the called function
    // builds its own records from the handles and copies the pixels.
    Graphics_RememberGraphSource(defaults.Load.KeepNoSources, graph, nullptr, formatTemplate, colorDib, alphaDib,
                                 nullptr, 0, nullptr, 0, useBitmaps != 0 ? nullptr : color,
                                 useBitmaps != 0 ? nullptr : alpha, 0, -1, nullptr);
    return 0;
}

namespace {

// Cuts the placed rectangle to a piece and gives the common part in both coordinate systems. A
// piece at (64, 0) of 64x64 with texture offset 0, and a 100x50 rectangle at (10, 5) with origin
// (0, 0), share x 64 to 110 and y 5 to 55: pieceRect is (0, 5, 46, 55) and sourceRect is (54, 0,
// 100, 50).
int ClipRect(int pieceX, int pieceY, int pieceW, int pieceH, int textureX, int textureY, const POINT* origin, int width,
             int height, int x, int y, RECT* pieceRect, RECT* sourceRect)
{
    // The source rectangle placed at (x, y), in the coordinates the piece's part starts at; the
    // ends in 64 bits, so that a point far out (either way) never wraps.
    const int64_t left = std::max(x, pieceX), top = std::max(y, pieceY);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, int64_t{pieceX} + pieceW);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, int64_t{pieceY} + pieceH);
    // Right and bottom are exclusive, so rectangles that merely touch share nothing. On -1 the two
    // output rectangles are not written.
    if (right <= left || bottom <= top) return -1;
    // Both results are offsets from the same four edges, which gives them equal sizes; the copy
    // between them is one to one.
    const auto at = [](int64_t base, int64_t offset) { return static_cast<LONG>(base + offset); };
    *pieceRect = RECT{at(textureX, left - pieceX), at(textureY, top - pieceY), at(textureX, right - pieceX),
                      at(textureY, bottom - pieceY)};
    *sourceRect =
        RECT{at(origin->x, left - x), at(origin->y, top - y), at(origin->x, right - x), at(origin->y, bottom - y)};
    return 0;
}

}  // namespace

int Graphics_ClipRectToTexturePiece(const GRAPH_TEXTURE_DRAW_INFO* info, const POINT* origin, int width, int height,
                                    int x, int y, RECT* pieceRect, RECT* sourceRect)
{
    // A draw piece is a part of a texture, so its offset in that texture is added to pieceRect.
    // Graphics_ClipRectToImageArea passes 0 instead and gets positions relative to the piece
    // itself.
    return ClipRect(info->GraphX, info->GraphY, info->Width, info->Height, info->TextureX, info->TextureY, origin,
                    width, height, x, y, pieceRect, sourceRect);
}

int Graphics_ClipRectToImageArea(const GRAPH_TEXTURE_PIECE* piece, const POINT* origin, int width, int height, int x,
                                 int y, RECT* pieceRect, RECT* sourceRect)
{
    return ClipRect(piece->X, piece->Y, piece->UsedWidth, piece->UsedHeight, 0, 0, origin, width, height, x, y,
                    pieceRect, sourceRect);
}

// ---- Sources -------------------------------------------------------------------------------------

void Graphics_ReleaseGraphSource(GRAPH_HANDLE_DATA* record)
{
    GRAPH_SOURCE* source = record->Source;
    // The graph lets go first, then the count drops, and the last holder frees the source. One
    // free is enough because name, data and images lie in the same block as the record.
    record->Source = nullptr;
    if (source != nullptr && --source->RefCount <= 0) VQ_FREE(source);
}

int Graphics_ShareGraphSource(int graph, int shareWith, void* asyncContext)
{
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    GRAPH_HANDLE_DATA* other = Record(shareWith, asyncContext);
    if (record == nullptr || other == nullptr) return -1;
    // Besides saving work, this protects a graph that is asked to share with itself: releasing
    // first would drop the only reference and lose the source.
    if (record->Source == other->Source) return 0;
    Graphics_ReleaseGraphSource(record);
    record->Source = other->Source;
    if (record->Source != nullptr) ++record->Source->RefCount;
    return 0;
}

int Graphics_RememberGraphSource(int keepNoSources, int graph, const char16_t* fileName,
                                 const PIXEL_FORMAT* formatTemplate, HBITMAP colorDib, HBITMAP alphaDib,
                                 const void* memory, int size, const void* alphaMemory, int alphaSize,
                                 const RASTER_IMAGE* color, const RASTER_IMAGE* alpha, int mirror, int shareWith,
                                 void* asyncContext)
{
    // Gives the graph a source of its own, copied from the first of file name, memory or images
    // that is present, or a share in another graph's source. DIB sections are turned into images
    // before that choice.
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    if (record == nullptr) return -1;
    GRAPH_HANDLE_DATA* other = shareWith != -1 ? Record(shareWith, asyncContext) : nullptr;
    // The former source goes first, so the graph ends up with none when sources are not kept or a
    // later step fails. The input must not point into that source, since this may be its last
    // reference.
    Graphics_ReleaseGraphSource(record);
    // DIB sections become image records over their pixels, copied below as images are.
    RASTER_IMAGE dibImages[2];
    if (colorDib != nullptr &&
        ImagesFromDibSections(formatTemplate, colorDib, alphaDib, dibImages, &color, &alpha) != 0)
        return -1;
    if (keepNoSources != 0) return 0;
    if (other != nullptr) {
        record->Source = other->Source;
        if (record->Source != nullptr) ++record->Source->RefCount;
        return 0;
    }
    if (fileName == nullptr && memory == nullptr && color == nullptr) return 0;
    // Record and data are allocated as one block. The sum is kept in 64 bits because two images
    // can be large.
    int64_t bytes = sizeof(GRAPH_SOURCE);
    const char16_t* failure = nullptr;
    if (fileName != nullptr) {
        // Two bytes for each unit and for the terminating zero: a name of 10 units takes 22 bytes.
        bytes += (static_cast<int64_t>(Char_StrLen(TEXTCODE_UTF16LE, fileName)) + 1) * 2;
        failure = u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n";
    } else if (memory != nullptr) {
        bytes += static_cast<int64_t>(size) + (alphaMemory != nullptr ? alphaSize : 0);
        failure = u"転送する画像データを保存するメモリ領域の確保に失敗しました\n";
    } else {
        const int64_t c = ImageBlockSize(color), a = alpha != nullptr ? ImageBlockSize(alpha) : 0;
        if (c < 0 || a < 0)
            return Log_WriteFormatError(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        // The 16 extra bytes cover the rounding between the two image blocks, which takes at most
        // 15.
        bytes += c + a + 16;
        failure = u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n";
    }
    auto* block = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(static_cast<size_t>(bytes)));
    if (block == nullptr) return Log_WriteFormatError(failure);
    auto* source = reinterpret_cast<GRAPH_SOURCE*>(block);
    uint8_t* data = block + sizeof(GRAPH_SOURCE);
    if (fileName != nullptr) {
        source->FileName = reinterpret_cast<char16_t*>(data);
        std::memcpy(data, fileName, static_cast<size_t>(bytes) - sizeof(GRAPH_SOURCE));
    } else if (memory != nullptr) {
        source->Memory = data;
        source->MemorySize = size;
        std::memcpy(data, memory, static_cast<size_t>(size));
        if (alphaMemory != nullptr) {
            // The alpha data follows the colour data directly, with no gap, just as the size above
            // was summed.
            source->AlphaMemory = data + size;
            source->AlphaMemorySize = alphaSize;
            std::memcpy(data + size, alphaMemory, static_cast<size_t>(alphaSize));
        }
    } else {
        // Records stay aligned: the colour block is rounded up to 16 bytes.
        source->Color = CopyImageInto(data, color);
        if (alpha != nullptr) {
            // Adding 15 and clearing the low four bits rounds up: a colour block of 1000 bytes
            // puts the alpha record at offset 1008.
            const int64_t offset = (ImageBlockSize(color) + 15) & ~int64_t{15};
            source->Alpha = CopyImageInto(data + offset, alpha);
        }
    }
    source->Mirror = mirror;
    source->RefCount = 1;
    // The counter is atomic because loads on a worker also come through here. The first source
    // gets 1, and later ones get higher numbers. A shared source keeps its number, so the graphs
    // sharing it compare as equal in the reload order.
    source->Kept = g_GraphSourcesKept.fetch_add(1, std::memory_order_relaxed) + 1;
    record->Source = source;
    return 0;
}

// ---- Device loss -----------------------------------------------------------------------------------

// Graphs sharing one texture overlap: a sub-graph covers part of its parent, and each keeps its own
// picture once a filter rewrote it. The picture kept last holds what the texture showed then, so
// pictures reload oldest first; graphs whose pictures were kept together (a parent and the
// sub-graphs sharing its picture) reload in slot order, one decode serving them.
int Graphics_GraphReloadOrder(int** out)
{
    const HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLE_TYPE_GRAPH];
    *out = nullptr;
    // With no graph slots the answer is 0 and a null list, which differs from -1, the answer for a
    // list that could not be allocated.
    if (m.Initialised == 0 || m.HighestSlot < m.LowestSlot) return 0;
    // Room for the whole slot range, though only graphs that can be restored are listed. The
    // caller frees the block, also when the count is 0.
    auto* slots = static_cast<int*>(VQ_ALLOC(static_cast<size_t>(m.HighestSlot - m.LowestSlot + 1) * sizeof(int)));
    if (slots == nullptr) return -1;
    int count = 0;
    for (int slot = m.LowestSlot; slot <= m.HighestSlot; ++slot) {
        const auto* record = reinterpret_cast<const GRAPH_HANDLE_DATA*>(m.Slots[slot]);
        if (record != nullptr && record->Source != nullptr && record->Original != nullptr) slots[count++] = slot;
    }
    const auto kept = [&](int slot) { return reinterpret_cast<const GRAPH_HANDLE_DATA*>(m.Slots[slot])->Source->Kept; };
    // The sort has to be stable to keep slot order among equal numbers. Slots 3, 4 and 5 with the
    // numbers 7, 2 and 7 come out as 4, 3, 5.
    std::stable_sort(slots, slots + count, [&](int a, int b) { return kept(a) < kept(b); });
    *out = slots;
    return count;
}

int SetGraphReloadCallback(GRAPH_RELOAD_CALLBACK callback)
{
    // A null callback brings back the built-in reload, so the stored pointer is not left null
    // here.
    g_GraphicsSettings.ReloadCallback = callback != nullptr ? callback : &Graphics_ReloadAllGraphs;
    return 0;
}

int Graphics_DecodeGraphSource(const GRAPH_SOURCE* source, const IMAGE_LOAD_SETTINGS* loader, RASTER_IMAGE* color,
                               RASTER_IMAGE* alpha)
{
    // Answers as the loader does, and a nonnegative result leaves color, and with 0 also alpha,
    // for the caller to release. A source that holds image copies gives -1;
    // Graphics_ReloadAllGraphs transfers those directly and does not ask for a decode.
    int result = -1;
    if (source->FileName != nullptr) {
        result = BaseImage_LoadWithAlphaImageCore(loader, source->FileName, nullptr, 0, 0, nullptr, 0, 0, color, alpha,
                                                  source->Mirror);
        if (result < 0) Log_Printf(u"Image File Load Error : %s", source->FileName);
    } else if (source->Memory != nullptr) {
        result =
            BaseImage_LoadWithAlphaImageCore(loader, nullptr, source->Memory, static_cast<size_t>(source->MemorySize),
                                             1, source->AlphaMemory, static_cast<size_t>(source->AlphaMemorySize),
                                             source->AlphaMemory != nullptr ? 1 : 2, color, alpha, source->Mirror);
        if (result < 0) Log_WriteTextUtf16(u"メモリからの画像データのローができませんでした");
    }
    return result;
}

void Graphics_ReloadAllGraphs()
{
    Log_WriteTextUtf16(u"グラフィックを復帰します\n");
    HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLE_TYPE_GRAPH];
    const int colorKey = g_GraphCreateDefaults.Load.ColorKeyOff == 0 ? 1 : 0;
    IMAGE_LOAD_SETTINGS loader;
    BaseImage_SnapshotLoadSettings(&loader, 0);
    RASTER_IMAGE color{}, alpha{};
    int held = -1;  // decode result of the held images, -1 none
    const GRAPH_SOURCE* heldSource = nullptr;
    // Can be called at any time: with held at -1 there is nothing to free, and a second call has
    // no effect. A held value of 0 means that there is an alpha image to free as well.
    const auto release = [&] {
        if (held >= 0) {
            BaseImage_Release(&color);
            if (held == 0) BaseImage_Release(&alpha);
        }
        held = -1;
        heldSource = nullptr;
    };
    int* order = nullptr;
    int count = Graphics_GraphReloadOrder(&order);
    // Without a list, the loop walks the slot range itself. That range can contain empty slots and
    // graphs without a source, which is why the loop tests each record again.
    if (count < 0) {
        Log_WriteTextUtf16(u"The graphs are reloaded in slot order: the reload order could not be allocated\n");
        count = m.HighestSlot - m.LowestSlot + 1;
    }
    for (int i = 0; i < count; ++i) {
        auto* record = reinterpret_cast<GRAPH_HANDLE_DATA*>(m.Slots[order != nullptr ? order[i] : m.LowestSlot + i]);
        if (record == nullptr || record->Source == nullptr || record->Original == nullptr) continue;
        const GRAPH_SOURCE* s = record->Source;
        const int graph = record->Header.Handle;
        // Kept image copies need no decoding and go straight to the graph. The held images stay as
        // they are for a later graph.
        if (s->Color != nullptr) {
            Graphics_BltImageToGraphAt(s->Color, s->Alpha, record->SourceX, record->SourceY, graph, colorKey, nullptr);
            continue;
        }
        // Decoded images are reused for a neighbour in the order with the same mirroring and the
        // same file name. Memory sources are compared by address, and as each source has its own
        // copy, this matches graphs that share one source.
        const bool same =
            heldSource != nullptr && held >= 0 && heldSource->Mirror == s->Mirror &&
            (s->FileName != nullptr ? heldSource->FileName != nullptr &&
                                          Char_StrCmp(TEXTCODE_UTF16LE, heldSource->FileName, s->FileName) == 0
                                    : heldSource->Memory == s->Memory && heldSource->AlphaMemory == s->AlphaMemory);
        if (!same) {
            // The held images are freed before the next decode writes over their records. If that
            // decode fails, nothing is held, the graph is skipped and the next one starts with a
            // decode of its own.
            release();
            const int result = Graphics_DecodeGraphSource(s, &loader, &color, &alpha);
            if (result < 0) continue;
            held = result;
            heldSource = s;
        }
        // A picture that shrank since it was loaded gives what it still holds: the transfer reads
        // only what lies inside the images.
        Graphics_BltImageToGraphAt(&color, held == 0 ? &alpha : nullptr, record->SourceX, record->SourceY, graph,
                                   colorKey, nullptr);
    }
    // Frees the images of the last decode, which the loop keeps in case another graph follows.
    release();
    if (order != nullptr) VQ_FREE(order);
    Log_WriteTextUtf16(u"グラフィックの復帰が完了しました\n");
}

// ---- The white graph ------------------------------------------------------------------------------

namespace {

// An 8x8 run-length TGA of opaque white, bottom-left origin, with the version 2 footer.
constexpr uint8_t kWhiteTga[84] = {0,    0,    10,   0,    0,    0,    0,    0,    0,    0,    0,    0,    8,    0,
                                   8,    0,    32,   0x08, 0x87, 0xff, 0xff, 0xff, 0xff, 0x87, 0xff, 0xff, 0xff, 0xff,
                                   0x87, 0xff, 0xff, 0xff, 0xff, 0x87, 0xff, 0xff, 0xff, 0xff, 0x87, 0xff, 0xff, 0xff,
                                   0xff, 0x87, 0xff, 0xff, 0xff, 0xff, 0x87, 0xff, 0xff, 0xff, 0xff, 0x87, 0xff, 0xff,
                                   0xff, 0xff, 0,    0,    0,    0,    0,    0,    0,    0,    'T',  'R',  'U',  'E',
                                   'V',  'I',  'S',  'I',  'O',  'N',  '-',  'X',  'F',  'I',  'L',  'E',  '.',  0};

int g_WhiteGraph = -1;

}  // namespace

int Graphics_GetWhiteGraph()
{
    // One graph is made at the first call and then reused. A value of 0 or less means that there
    // is none at present, and a failed creation leaves it that way, so the next call tries again.
    if (g_WhiteGraph > 0) return g_WhiteGraph;
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    Graphics_InitGraphCreateSettings(&request.Setup.Settings, 16, 1, 0);
    // The transparent colour is set here instead of being taken from the defaults. The picture is
    // white, 0xffffff, which differs from this key, so none of its pixels are keyed out.
    request.Setup.Settings.TransparentColor = 0xff00ff;
    request.Memory = kWhiteTga;
    request.MemorySize = static_cast<int>(sizeof kWhiteTga);
    // The async flag is 0 whatever the global setting says, because the caller gets the handle for
    // immediate use.
    const int graph = Graphics_SubmitGraphLoadRequest(&request, 0, nullptr);
    if (graph < 0) return -1;
    g_WhiteGraph = graph;
    // The handle system gets the address of g_WhiteGraph, tying the remembered handle to the
    // deletion of the graph. The variable is set before that, so the notice covers the current
    // value.
    Handle_SetDeleteNotify(graph, &g_WhiteGraph);
    SetGraphReleaseOnDeviceLost(graph, 1);
    return graph;
}

// ---- Movies -------------------------------------------------------------------------------------

int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* request, void* asyncContext)
{
    const GRAPH_MOVIE_OPS& ops = g_GraphMovieOps;
    // The movie comes back as a handle of its own. Until it is stored in the graph's record, the
    // failure paths here have to delete it themselves.
    const int movie = ops.OpenFile(request->FileName, &request->Setup.MovieOpen, request->MovieArgument, asyncContext);
    if (movie < 0) return Log_WriteFormatError(u"Image File Load Error : %s \n", request->FileName);
    GRAPH_HANDLE_DATA* record = Record(request->Graph, asyncContext);
    GRAPH_MOVIE_INFO info{};
    if (record == nullptr || ops.GetInfo(movie, &info) != 0) {
        Handle_Delete(movie);
        return -1;
    }
    // Kept in the record from here on, so that a failed graph takes the movie with it.
    record->Movie = movie;
    GRAPH_CREATE_SETTINGS& s = request->Setup.Settings;
    s.ColorBits = g_GraphicsSettings.ColorBits != 0 ? g_GraphicsSettings.ColorBits : 16;
    s.Alpha = info.FramesHaveAlpha;
    // Settings meant for still pictures are cleared, so the defaults of the caller do not leak
    // into a movie's graph.
    s.ChannelBits = s.AlphaTest = s.CubeMap = s.TextureOption = s.MipLevels = 0;
    if (info.Theora != 0 && info.RightHalfAlpha == 0) {
        s.DrawValid = 1;
        s.DrawValidAlpha = s.FloatChannels = s.DepthBuffer = s.ChannelCount = s.MultiSampleCount = 0;
        s.MultiSampleQuality = 0;
    }
    // With the alpha stored in the right half, half of the frame's width is picture: a frame 1280
    // wide gives a graph 640 wide.
    const int width = info.RightHalfAlpha != 0 ? info.Width / 2 : info.Width;
    const int alpha = info.RightHalfAlpha != 0 || info.FramesHaveAlpha != 0 ? 1 : 0;
    // No movie is deleted here on failure: it already belongs to the record, and the code that
    // submitted the load deletes the graph.
    if (Graphics_CreateGraphOriginal(&s, request->Graph, width, info.Height, 0, alpha, 0, 0, -1, asyncContext) != 0)
        return Log_PrintfError(u"Graph Handle Setup Error : %s", request->FileName);
    // Connected last, when the graph has its storage, so that a frame that arrives finds something
    // to be written to.
    ops.SetFrameCallback(movie, &Graphics_UpdateMovieGraph, request->Graph);
    return 0;
}

int Graphics_UpdateGraphMovie(int graph)
{
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    // A Movie of 0 or less means that the graph has none. The lookup passes 0, so a graph that is
    // still loading is refused too.
    if (record == nullptr || record->Movie <= 0) return -1;
    return g_GraphMovieOps.UpdateFrame != nullptr ? g_GraphMovieOps.UpdateFrame(record->Movie) : -1;
}

// Copies the movie's current frame into the graph. Three routes are tried in order of directness:
// a surface transfer by the movie itself, the device transfer from an image, and for a graph in
// main memory a row copy or a converting transfer.
void Graphics_UpdateMovieGraph(int graph)
{
    const GRAPH_MOVIE_OPS& ops = g_GraphMovieOps;
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    GRAPH_MOVIE_INFO info{};
    if (record == nullptr || record->Original == nullptr || ops.GetInfo(record->Movie, &info) != 0) return;
    // Only an answer of 0 ends the update here; otherwise the frame is fetched as an image below.
    if (record->Original->Format.Hardware != 0 && ops.TransferFrameSurface != nullptr &&
        ops.TransferFrameSurface(record->Movie, record) == 0)
        return;
    RASTER_IMAGE* frame = ops.GetFrameImage(record->Movie);
    if (frame == nullptr || frame->Pixels == nullptr) return;
    // With the alpha in the right half: the left half is the colour, the right half the alpha.
    RASTER_IMAGE color = *frame, alpha = *frame;
    if (info.RightHalfAlpha != 0) {
        color.Width = alpha.Width = frame->Width / 2;
        // The alpha record starts half a row in and keeps the frame's pitch, so each row still
        // steps over both halves. At 1280 pixels of 4 bytes the offset is 640 times 4, or 2560
        // bytes.
        alpha.Pixels =
            static_cast<uint8_t*>(frame->Pixels) + static_cast<size_t>(color.Width) * frame->Format.BytesPerPixel;
    }
    RASTER_IMAGE* alphaImage = info.RightHalfAlpha != 0 ? &alpha : nullptr;
    if (record->Original->Format.Hardware != 0) {
        // The graph reads the part of the frame that matches its own place in the shared image,
        // and writes it from its own corner.
        const RECT source{record->X, record->Y, record->X + record->Width, record->Y + record->Height};
        BltBmpOrBaseImageToGraph3(&source, 0, 0, graph, &color, alphaImage, 0, 0, 0, nullptr);
        return;
    }
    MEMIMG& image = record->Original->Image;
    const MEMIMG_STORAGE* storage = image.Storage;
    const PIXEL_FORMAT& f = frame->Format;
    const PIXEL_FORMAT& g = *storage->Format;
    // Equal colour depth and masks mean that the bytes of a pixel can be copied without
    // conversion.
    const bool sameLayout = f.ColorBits == g.ColorBits && f.RedMask == g.RedMask && f.GreenMask == g.GreenMask &&
                            f.BlueMask == g.BlueMask && f.AlphaMask == g.AlphaMask;
    if (sameLayout && info.RightHalfAlpha == 0 && info.FrameMode != 2) {
        // Rows as they are (only between equal layouts), each as wide as the graph's own pixels.
        const int rows = std::min(std::min(info.Height, frame->Height), image.Height);
        // The width is the smallest of movie, frame and image, as is the row count above, so
        // neither side is read or written past its rows. The two pitches may differ, hence the
        // copy row by row.
        const size_t bytes = static_cast<size_t>(std::min(std::min(info.Width, frame->Width), image.Width)) *
                             static_cast<size_t>(MemImg_BytesPerPixel(storage));
        for (int y = 0; y < rows; ++y)
            std::memcpy(image.Pixels + static_cast<size_t>(y) * storage->Pitch,
                        static_cast<const uint8_t*>(frame->Pixels) + static_cast<size_t>(y) * frame->Pitch, bytes);
        return;
    }
    // The general route converts between layouts and merges a separate alpha. The size is cut to
    // what both graph and frame hold, and the colour key is off, so no frame colour is treated as
    // transparent.
    MemImg_TransferRect(&color, alphaImage, &image, 0, 0, std::min(record->Width, color.Width),
                        std::min(record->Height, color.Height), 0, 0, 0);
}

}  // namespace ViRez
