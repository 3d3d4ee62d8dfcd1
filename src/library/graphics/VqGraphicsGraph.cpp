// Graph handles: creation settings, shared images and their texture pieces, draw records,
// sub-graphs, blank graphs, the handle callbacks, checks and size queries.
#include "graphics/VqGraphicsGraph.h"

#include <algorithm>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqBaseImage.h"
#include "handle/VqASyncLoad.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

GRAPH_CREATE_DEFAULTS g_GraphCreateDefaults = [] {
    GRAPH_CREATE_DEFAULTS d{};
    d.Settings.AlphaTest = 1;
    d.Settings.TextureOption = 1;  // the texture-option-off default 0
    d.Settings.DepthBuffer = 1;    // the no-depth-buffer default 0
    return d;
}();

namespace {

GRAPH_HANDLE_DATA* Record(int graph, void* asyncContext)
{
    return Graphics_GetGraphRecord(graph, asyncContext != nullptr ? 1 : 0);
}

int DeviceMaxPieceSize()
{
    const int m = g_GraphicsSettings.MaxTextureSize;
    return m > 0 ? m : 256;
}

int ScreenColorBits() { return g_GraphicsSettings.ColorBits != 0 ? g_GraphicsSettings.ColorBits : 16; }

int FullMipChain(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++levels;
    }
    return levels;
}

// The piece list of a width x height image: row by row, squares appended on square-only devices.
int LayOutPieces(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int drawValid,
                 GRAPH_TEXTURE_PIECE* pieces)
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const int exact = drawValid != 0 && (g.Pow2Required == 0 || g.NonPow2Conditional != 0) ? 1 : 0;
    int columns[GRAPH_MAX_PIECES_PER_SIDE], rows[GRAPH_MAX_PIECES_PER_SIDE];
    const int columnCount = Graphics_SplitTextureSize(width, columns, exact, settings->MaxPieceSize);
    const int rowCount = Graphics_SplitTextureSize(height, rows, exact, settings->MaxPieceSize);
    if (columnCount < 0 || rowCount < 0 || columnCount * rowCount > GRAPH_MAX_PIECES) return -1;
    int count = 0;
    for (int j = 0, y = 0; j < rowCount; y += rows[j++]) {
        for (int i = 0, x = 0; i < columnCount; x += columns[i++]) {
            pieces[count++] = GRAPH_TEXTURE_PIECE{nullptr, x, y, 0, 0, columns[i], rows[j]};
        }
    }
    if (g.SquareTexturesOnly != 0) {
        const int base = count;
        for (int k = 0; k < base; ++k) {
            GRAPH_TEXTURE_PIECE& p = pieces[k];
            if (p.TextureWidth == p.TextureHeight) continue;
            const int s = std::min(p.TextureWidth, p.TextureHeight);
            // Mend: an exact side of 0 (a draw-valid graph of no width or height) has no squares to
            // be cut into, and the count of them would divide by it; the piece stays as it is and
            // its texture is refused by the back end.
            if (s == 0) continue;
            const bool wide = p.TextureWidth > p.TextureHeight;
            const int extra = std::max(p.TextureWidth, p.TextureHeight) / s - 1;
            if (count + extra > GRAPH_MAX_PIECES) return -1;
            for (int e = 1; e <= extra; ++e)
                pieces[count++] =
                    GRAPH_TEXTURE_PIECE{nullptr, wide ? p.X + e * s : p.X, wide ? p.Y : p.Y + e * s, 0, 0, s, s};
            p.TextureWidth = p.TextureHeight = s;
        }
    }
    for (int k = 0; k < count; ++k) {
        GRAPH_TEXTURE_PIECE& p = pieces[k];
        p.UsedWidth = std::min(p.TextureWidth, width - p.X);
        p.UsedHeight = std::min(p.TextureHeight, height - p.Y);
    }
    return count;
}

// The check of Graphics_CheckGraphSize on a built format and piece list (pieceCount -1: the layout
// found no room).
// Mend: a shared image of more than GRAPH_MAX_IMAGE_BYTES is refused before anything is allocated.
// A software image that large cannot be made at all (its pixels are addressed by int offsets), and
// textures that large would be asked of the device piece by piece, each piece taking its memory,
// with no refusal before the machine's memory ran out.
int CheckImageSize(const GRAPH_FORMAT& format, const GRAPH_TEXTURE_PIECE* pieces, int pieceCount, int width, int height)
{
    long long bytes = -1;
    if (format.Hardware == 0) {
        const int bytesPerPixel = format.BlendGraph != 0 ? 1 : format.ColorBits == 16 ? 2 : 4;
        if (height == 0 || width <= GRAPH_MAX_IMAGE_BYTES / height / bytesPerPixel)
            bytes = static_cast<long long>(width) * height * bytesPerPixel;
    } else if (pieceCount >= 0) {
        const PIXEL_FORMAT* pixel = BaseImage_GetStandardFormat(Graphics_GetStandardFormatIndex(&format));
        const int bytesPerPixel = (pixel != nullptr ? std::max<int>(pixel->BytesPerPixel, 1) : 16) +
                                  (format.DrawValid != 0 ? 4 : 0);  // and its depth buffer
        long long pixels = 0;
        for (int k = 0; k < pieceCount; ++k)
            pixels += static_cast<long long>(pieces[k].TextureWidth) * pieces[k].TextureHeight;
        if (format.MipLevels > 1) pixels += pixels / 3;
        bytes = pixels * bytesPerPixel * (format.CubeMap != 0 ? 6 : 1) * std::max<int>(format.MultiSampleCount, 1);
    }
    if (bytes >= 0 && bytes <= GRAPH_MAX_IMAGE_BYTES) return 0;
    return Log_WriteFormatError(u"%d x %d のグラフィックは大きすぎて作成できません\n", width, height);
}

// Drops one reference of a shared image; the last frees its textures or software image.
void ReleaseOriginal(GRAPH_ORIGINAL* original)
{
    if (original == nullptr || --original->RefCount > 0) return;
    if (original->Format.Hardware != 0) {
        Graphics_Hardware_Texture_Release(original);
    } else {
        MemImg_Release(&original->Image);
    }
    VQ_FREE(original);
}

}  // namespace

void Graphics_WaitForWindow(void* asyncContext)
{
    if (asyncContext == nullptr && ASyncLoad_IsMainThread() != 0 && Window_IsRunWhileInactive() == 0)
        Window_WaitWhileInactive();
}

// ---- Creation settings ----------------------------------------------------------------------------

void Graphics_InitGraphCreateSettings(GRAPH_CREATE_SETTINGS* settings, int colorBits, int alpha, int alphaTest)
{
    *settings = GRAPH_CREATE_SETTINGS{};
    settings->TransparentColor = 0xff00ff;
    settings->ColorBits = colorBits;
    settings->Alpha = alpha;
    settings->AlphaTest = alphaTest;
    settings->TextureOption = 1;
    settings->MipLevels = 1;
    settings->NoAlphaCompanion = 1;
}

void Graphics_InitDrawableGraphSettings(GRAPH_CREATE_SETTINGS* settings, int colorBits, int alpha)
{
    *settings = GRAPH_CREATE_SETTINGS{};
    settings->TransparentColor = 0xff00ff;
    settings->ColorBits = colorBits;
    settings->Alpha = alpha;
    settings->DrawValidAlpha = alpha;
    settings->DrawValid = 1;
    settings->MipLevels = 1;
    settings->NoAlphaCompanion = 1;
}

void Graphics_GetCurrentGraphCreateSettings(GRAPH_CREATE_SETTINGS* settings)
{
    *settings = g_GraphCreateDefaults.Settings;
}

// ---- Shared images ----------------------------------------------------------------------------

int Graphics_SplitTextureSize(int length, int* out, int exactAllowed, int maxOverride)
{
    // Mend: a negative override is no size either: taken as the maximum, it would give pieces of
    // negative length.
    const int m = maxOverride > 0 ? maxOverride : DeviceMaxPieceSize();
    if (exactAllowed != 0 && length <= m) {
        out[0] = length;
        return 1;
    }
    if (length <= 1) {
        out[0] = 1;
        return 1;
    }
    int e = m;
    while (e > 1 && e > length) e /= 2;
    if (2 * e <= m) {
        out[0] = e == length ? e : 2 * e;
        return 1;
    }
    int count = 0;
    int rest = length;
    for (;;) {
        if (count == GRAPH_MAX_PIECES_PER_SIDE) return -1;
        out[count++] = e;
        rest -= e;
        if (rest <= 0) break;
        if (rest > 3 * e / 4 && e < m) {
            out[count - 1] = 2 * e;
            break;
        }
        while (rest < e && e > 1) e /= 2;
    }
    if (count >= 2 && out[count - 1] == out[count - 2] && 2 * out[count - 1] <= m) {
        out[count - 2] *= 2;
        --count;
    }
    return count;
}

int Graphics_BuildGraphFormat(GRAPH_FORMAT* format, const GRAPH_CREATE_SETTINGS* settings, int width, int height,
                              int alpha, int palette, int compressedKind, int mipRequest)
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    GRAPH_FORMAT& f = *format;
    f = GRAPH_FORMAT{};
    f.Hardware = static_cast<uint8_t>(g.HardwarePath != 0 ? 1 : 0);
    f.TextureOption = static_cast<uint8_t>(settings->TextureOption);
    f.CubeMap = static_cast<uint8_t>(settings->CubeMap);
    f.CompressedKind = static_cast<uint8_t>(compressedKind);
    // The image's or the settings' level count. Mend: held to 1 .. the full chain of the size. An
    // image record may claim more levels than its size halves to (its file's header, a caller's
    // stale field), and no device makes such a texture: the picture would be lost, the graph
    // failing; and the count is kept in one byte, where 256 levels would read as 0 and 257 as 1.
    const int fullChain = FullMipChain(width, height);
    int mips = mipRequest;
    if (mips == -1) mips = settings->MipLevels == -1 ? fullChain : settings->MipLevels;
    f.MipLevels = static_cast<uint8_t>(std::clamp(mips, 1, fullChain));
    if (settings->DrawValid != 0) {
        f.DrawValid = 1;
        f.AlphaChannel = static_cast<uint8_t>(settings->DrawValidAlpha);
        f.MipLevels = 1;
        f.TextureOption = 0;
        f.MultiSampleCount = static_cast<uint8_t>(settings->MultiSampleCount);
        f.MultiSampleQuality = static_cast<uint8_t>(settings->MultiSampleQuality);
    } else {
        f.AlphaChannel = static_cast<uint8_t>(alpha);
        f.AlphaTest = static_cast<uint8_t>(settings->AlphaTest);
        f.BlendGraph = static_cast<uint8_t>(settings->BlendGraph);
    }
    if (f.Hardware != 0) {
        f.ColorBits = static_cast<uint8_t>(settings->ColorBits != 0 ? settings->ColorBits
                                           : alpha == 1             ? 32
                                                                    : ScreenColorBits());
        if (f.AlphaChannel != 0) f.AlphaTest = 0;
        if (f.BlendGraph != 0) {
            f.ColorBits = 32;
            f.AlphaChannel = 1;
            f.AlphaTest = 0;
            f.DrawValid = 0;
        }
        if (f.DrawValid != 0) {
            f.ChannelCount = static_cast<uint8_t>(settings->ChannelCount);
            f.ChannelBits = static_cast<uint8_t>(settings->ChannelBits);
            f.FloatChannels = static_cast<uint8_t>(settings->FloatChannels);
        }
    } else {
        f.CompressedKind = 0;
        f.ColorBits = static_cast<uint8_t>(settings->ColorBits != 0 ? settings->ColorBits : ScreenColorBits());
        f.Palette = static_cast<uint8_t>(palette);
        f.AlphaTest = f.FloatChannels = f.ChannelCount = f.ChannelBits = 0;
        f.SoftwarePath = 1;
        f.TextureOption = 0;
        f.CubeMap = 0;
        f.DrawValid = static_cast<uint8_t>(f.BlendGraph != 0 ? 0 : 1);
        f.MipLevels = 0;
    }
    return 0;
}

int Graphics_CheckGraphSize(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int alpha)
{
    if (settings == nullptr || width < 0 || height < 0) return -1;
    GRAPH_FORMAT format;
    Graphics_BuildGraphFormat(&format, settings, width, height, alpha, 0, 0, -1);
    GRAPH_TEXTURE_PIECE pieces[GRAPH_MAX_PIECES];
    const int pieceCount = format.Hardware != 0 ? LayOutPieces(settings, width, height, format.DrawValid, pieces) : 0;
    return CheckImageSize(format, pieces, pieceCount, width, height);
}

int Graphics_CreateGraphOriginal(const GRAPH_CREATE_SETTINGS* settings, int graph, int width, int height, int,
                                 int alpha, int palette, int compressedKind, int mipRequest, void* asyncContext)
{
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 1);
    if (record == nullptr || settings == nullptr) return -1;
    // Mend: a negative size would be laid out as texture pieces and a software image of negative
    // size (a huge one to the device and the allocator). A size of 0 is made as any other: its
    // piece holds no pixel of the image, so its draw records cannot be built, and a software image
    // of no pixels cannot be had; either fails with its own log line.
    if (width < 0 || height < 0) return -1;
    GRAPH_FORMAT format;
    Graphics_BuildGraphFormat(&format, settings, width, height, alpha, palette, compressedKind, mipRequest);
    GRAPH_TEXTURE_PIECE pieces[GRAPH_MAX_PIECES];
    int pieceCount = 0;
    if (format.Hardware != 0) pieceCount = LayOutPieces(settings, width, height, format.DrawValid, pieces);
    if (CheckImageSize(format, pieces, pieceCount, width, height) != 0) return -1;
    const size_t size = sizeof(GRAPH_ORIGINAL) + static_cast<size_t>(pieceCount) * sizeof(GRAPH_TEXTURE_PIECE) +
                        static_cast<size_t>(pieceCount) * GRAPH_PIECE_BACKEND_AREA_SIZE;
    auto* original = static_cast<GRAPH_ORIGINAL*>(VQ_ALLOC_ZEROED(size));
    if (original == nullptr)
        return Log_WriteFormatError(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    // A previous shared image of a refilled graph goes first.
    if (g_GraphicsSettings.HardwarePath == 0) MemImg_Release(&record->Image);
    ReleaseOriginal(record->Original);
    record->Original = original;
    original->Format = format;
    original->TransparentColor = settings->TransparentColor;
    original->RefCount = 1;
    original->Width = width;
    original->Height = height;
    record->X = record->Y = 0;
    record->Width = width;
    record->Height = height;
    record->CreateOption = settings->NoAlphaCompanion;
    record->DrawValid = format.DrawValid;
    record->HasAlpha = format.AlphaChannel;
    if (format.Hardware != 0) {
        original->FormatCode = Graphics_GetStandardFormatIndex(&format);
        original->PieceCount = pieceCount;
        original->MipLevels = format.MipLevels;
        original->Pieces = reinterpret_cast<GRAPH_TEXTURE_PIECE*>(original + 1);
        auto* areas = reinterpret_cast<uint8_t*>(original->Pieces + pieceCount);
        for (int k = 0; k < pieceCount; ++k) {
            original->Pieces[k] = pieces[k];
            original->Pieces[k].BackEnd = areas + static_cast<size_t>(k) * GRAPH_PIECE_BACKEND_AREA_SIZE;
        }
        if (format.DrawValid != 0 && settings->DepthBuffer != 0) {
            original->DepthFlag = 1;
            original->DepthFormat = settings->DepthBits == 24 ? 1 : settings->DepthBits == 32 ? 2 : 0;
        }
        if (Graphics_Hardware_Texture_Create(original, asyncContext) < 0) return -1;
    } else if (format.BlendGraph != 0) {
        if (MemImg_Create(&original->Image, width, height, -1, 0, 2, 0, 0, 0, nullptr) != 0)
            return Log_WriteFormatError(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
    } else {
        const int type = format.ColorBits == 16 ? 0 : 1;
        original->FormatCode = (type == 0 ? 27 : 29) + (format.AlphaChannel != 0 ? 1 : 0);
        uint32_t key = 0xffff;
        if (format.Palette == 0) {
            const int c = g_GraphCreateDefaults.Settings.TransparentColor;
            key = BaseImage_PackColor(MemImg_GetPixelFormat(type, format.AlphaChannel, 0), (c >> 16) & 0xff,
                                      (c >> 8) & 0xff, c & 0xff, 255);
        }
        if (MemImg_Create(&original->Image, width, height, -1, key, type, format.Palette, format.AlphaChannel, 0,
                          nullptr) != 0)
            return Log_WriteFormatError(u"メモリイメージの作成に失敗しました\n");
    }
    return Graphics_BuildTextureDrawInfo(graph, asyncContext) == 0 ? 0 : -1;
}

int Graphics_BuildTextureDrawInfo(int graph, void* asyncContext)
{
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    if (record == nullptr || record->Original == nullptr) return -1;
    GRAPH_ORIGINAL* original = record->Original;
    if (original->Format.Hardware == 0) {
        MemImg_Release(&record->Image);
        MemImg_MakeSubImage(&record->Image, &original->Image, record->X, record->Y, record->Width, record->Height);
        return MemImg_IsValid(&record->Image) != 0 ? 0 : -1;
    }
    // Half-open intervals intersect when the later start lies before the earlier end: an empty
    // one (a graph or a piece of no width or height) meets nothing.
    const auto meet = [](int start1, int size1, int start2, int size2) {
        return std::max<int64_t>(start1, start2) < std::min<int64_t>(int64_t{start1} + size1, int64_t{start2} + size2);
    };
    const auto overlaps = [&](const GRAPH_TEXTURE_PIECE& p) {
        return meet(p.X, p.UsedWidth, record->X, record->Width) && meet(p.Y, p.UsedHeight, record->Y, record->Height);
    };
    int count = 0;
    for (int k = 0; k < original->PieceCount; ++k) count += overlaps(original->Pieces[k]) ? 1 : 0;
    if (count == 0) return Log_WriteFormatError(u"テクスチャ描画情報の作成に失敗しました\n");
    if (count > GRAPH_BASE_DRAW_INFO_COUNT) {
        const int size = static_cast<int>(sizeof(GRAPH_HANDLE_DATA) +
                                          (count - GRAPH_BASE_DRAW_INFO_COUNT) * sizeof(GRAPH_TEXTURE_DRAW_INFO));
        if (Handle_ResizeData(graph, size) != 0)
            return Log_WriteFormatError(u"画像描画情報格納用メモリの確保に失敗しました\n");
        record = Record(graph, asyncContext);
        if (record == nullptr) return -1;
    }
    record->DrawInfoCount = count;
    const double w = record->Width, h = record->Height;
    GRAPH_TEXTURE_DRAW_INFO* info = record->DrawInfo;
    for (int k = 0; k < original->PieceCount; ++k) {
        GRAPH_TEXTURE_PIECE& p = original->Pieces[k];
        if (!overlaps(p)) continue;
        GRAPH_TEXTURE_DRAW_INFO& d = *info++;
        d.Piece = &p;
        d.GraphX = std::max(p.X - record->X, 0);
        d.TextureX = std::max(record->X - p.X, 0);
        d.GraphY = std::max(p.Y - record->Y, 0);
        d.TextureY = std::max(record->Y - p.Y, 0);
        d.Width = std::min(p.UsedWidth - d.TextureX, record->Width - d.GraphX);
        d.Height = std::min(p.UsedHeight - d.TextureY, record->Height - d.GraphY);
        for (int c = 0; c < 4; ++c) {
            const int right = c & 1, bottom = c >> 1;
            const int x = d.GraphX + right * d.Width, y = d.GraphY + bottom * d.Height;
            d.Corners[c][0] = static_cast<float>(x);
            d.Corners[c][1] = static_cast<float>(y);
            d.Corners[c][2] = static_cast<float>(d.TextureX + right * d.Width) / static_cast<float>(p.TextureWidth);
            d.Corners[c][3] = static_cast<float>(d.TextureY + bottom * d.Height) / static_cast<float>(p.TextureHeight);
            d.Diagonal[c] = static_cast<uint8_t>(y <= h - x * (h / w) ? 1 : 0);
        }
    }
    return 0;
}

// ---- Graphs -----------------------------------------------------------------------------------

int Graphics_AttachSubGraph(int graph, int x, int y, int width, int height, int sourceGraph, void* asyncContext)
{
    GRAPH_HANDLE_DATA* record = Record(graph, asyncContext);
    GRAPH_HANDLE_DATA* source = Record(sourceGraph, asyncContext);
    // Mend: a graph is no sub-graph of itself: its own shared image would be let go (freed, when it
    // held the last reference) before it is taken again.
    if (record == nullptr || source == nullptr || source->Original == nullptr || record == source) return -1;
    if (g_GraphicsSettings.HardwarePath == 0) MemImg_Release(&record->Image);
    ReleaseOriginal(record->Original);
    record->Original = source->Original;
    ++record->Original->RefCount;
    Graphics_ShareGraphSource(graph, sourceGraph, asyncContext);
    record->SourceX = source->SourceX + x;
    record->SourceY = source->SourceY + y;
    record->X = source->X + x;
    record->Y = source->Y + y;
    record->Width = width;
    record->Height = height;
    record->CreateOption = source->CreateOption;
    record->DrawValid = source->DrawValid;
    record->HasAlpha = source->HasAlpha;
    return Graphics_BuildTextureDrawInfo(graph, asyncContext);
}

int Graphics_SetupSubGraph(int graph, int x, int y, int width, int height, int sourceGraph, void* asyncContext)
{
    const GRAPH_HANDLE_DATA* source = Record(sourceGraph, asyncContext);
    if (source == nullptr || Record(graph, asyncContext) == nullptr) return -1;
    if (x < 0 || y < 0 || x >= source->Width || y >= source->Height) return -1;
    // Mend: a negative width or height would clip to a negative size, whose draw records reach
    // back from the rectangle's corner: the graph would draw the source's pixels left of (above)
    // the rectangle, mirrored. A size of 0 is clipped and attached as any other.
    if (width < 0 || height < 0) return -1;
    const int w = static_cast<int>(std::min<int64_t>(width, static_cast<int64_t>(source->Width) - x));
    const int h = static_cast<int>(std::min<int64_t>(height, static_cast<int64_t>(source->Height) - y));
    return Graphics_AttachSubGraph(graph, x, y, w, h, sourceGraph, asyncContext);
}

int CreateSubGraphEx(int x, int y, int width, int height, int sourceGraph, void* asyncContext)
{
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
    if (graph == -1) return -1;
    if (Graphics_SetupSubGraph(graph, x, y, width, height, sourceGraph, asyncContext) != 0) {
        Handle_Delete(graph);
        return -1;
    }
    if (asyncContext != nullptr) Handle_FinishAsyncLoadStep(graph);
    return graph;
}

int CreateSubGraph(int x, int y, int width, int height, int sourceGraph)
{
    return CreateSubGraphEx(x, y, width, height, sourceGraph, nullptr);
}

namespace {

struct BLANK_GRAPH_REQUEST {
    GRAPH_CREATE_SETTINGS Settings;
    int Graph, Width, Height, Ignored, Alpha;
};

int BlankGraphAsyncCallback(ASYNC_REQUEST* request)
{
    BLANK_GRAPH_REQUEST r;
    std::memcpy(&r, request->Payload, sizeof r);
    const int result =
        Graphics_CreateGraphOriginal(&r.Settings, r.Graph, r.Width, r.Height, r.Ignored, r.Alpha, 0, 0, -1, request);
    Handle_FinishAsyncLoadStep(r.Graph);
    if (result != 0) Handle_Delete(r.Graph);
    return 0;
}

}  // namespace

int Graphics_QueueGraphRequest(ASYNC_REQUEST_CALLBACK callback, int graph, const void* payload, int size)
{
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(size);
    if (request == nullptr) return -1;
    request->Callback = callback;
    std::memcpy(request->Payload, payload, static_cast<size_t>(size));
    if (Handle_QueueAsyncLoad(graph, request) < 0) {
        ASyncLoad_FreeRequest(request);
        return -1;
    }
    return 0;
}

int CreateBlankGraph(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int ignored, int asyncFlag,
                     void* asyncContext)
{
    // Sizes are Graphics_CreateGraphOriginal's to judge (also for a queued creation, below).
    if (settings == nullptr) return -1;
    Graphics_WaitForWindow(asyncContext);
    const bool queue = asyncFlag != 0 && asyncContext == nullptr;
    // A size the renderer cannot hold is refused now, not on the loader's thread.
    if (queue && Graphics_CheckGraphSize(settings, width, height, settings->Alpha) != 0) return -1;
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
    if (graph == -1) return -1;
    if (queue) {
        const BLANK_GRAPH_REQUEST r{*settings, graph, width, height, ignored, settings->Alpha};
        if (Graphics_QueueGraphRequest(&BlankGraphAsyncCallback, graph, &r, static_cast<int>(sizeof r)) == 0)
            return graph;
        Handle_Delete(graph);
        return -1;
    }
    const int result =
        Graphics_CreateGraphOriginal(settings, graph, width, height, ignored, settings->Alpha, 0, 0, -1, asyncContext);
    if (asyncContext != nullptr) Handle_FinishAsyncLoadStep(graph);
    if (result != 0) {
        Handle_Delete(graph);
        return -1;
    }
    return graph;
}

// ---- Callbacks, checks and queries --------------------------------------------------------------

int Graphics_OnGraphCreate(HANDLE_HEADER* header)
{
    reinterpret_cast<GRAPH_HANDLE_DATA*>(header)->Movie = -1;
    return 0;
}

int Graphics_OnGraphDelete(HANDLE_HEADER* header)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    auto* record = reinterpret_cast<GRAPH_HANDLE_DATA*>(header);
    const int handle = header->Handle;
    if (record->Movie > 0) Handle_Delete(record->Movie);
    record->Movie = -1;
    // The draw target falls back to the front screen on every path (the software path has no
    // render-target slots and would otherwise keep drawing into this graph's image).
    if (g.Initialised != 0 && (d.DrawTarget == handle || d.RenderTargets[0] == handle)) SelectDrawTarget(SCREEN_FRONT);
    // Mend: the software path's blend image is let go with its graph. Kept, the text drawing, which
    // blends with it unchecked, would go on reading the graph's image after the handle is gone,
    // and after its last graph freed it, read freed memory.
    if (d.BlendGraph == handle) g.BlendGraphImage = nullptr;
    if (g.HardwarePath != 0) {
        for (int slot = 1; slot < g.RenderTargetSlots && slot < 8; ++slot) {
            if (d.RenderTargets[slot] != handle) continue;
            if (Graphics_Hardware_RenderTarget_SetSlot(slot, -1, 0) >= 0) {
                d.RenderTargets[slot] = -1;
                d.SurfaceIndex[slot] = 0;
                Graphics_Hardware_RenderTargets_Apply();
            }
        }
    }
    if (d.DepthTarget == handle && g.Initialised != 0) {
        Graphics_WaitForWindow(nullptr);
        if (Graphics_Hardware_DepthTarget_Check(-2, nullptr) >= 0) {
            d.DepthTarget = -2;
            Graphics_ApplyDepthTarget();
        }
    }
    MemImg_Release(&record->Image);
    ReleaseOriginal(record->Original);
    record->Original = nullptr;
    Graphics_ReleaseGraphSource(record);
    if (record->LostFlag != nullptr) *record->LostFlag = 1;
    return 0;
}

int Graphics_OnBufferDelete(HANDLE_HEADER* header)
{
    Graphics_Hardware_Buffer_Release(reinterpret_cast<BUFFER_HANDLE_DATA*>(header));
    return 0;
}

int Graphics_IsValidGraph(int graph) { return Graphics_GetGraphRecord(graph, 0) != nullptr ? 1 : 0; }

GRAPH_HANDLE_DATA* Graphics_GetGraphRecord(int graph, int allowLoading)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_GRAPH].Initialised == 0) return nullptr;
    return reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetTypedData(graph, HANDLE_TYPE_GRAPH, allowLoading ? 0 : 1));
}

int Graphics_IsMultiSampleGraph(int graph)
{
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    return record != nullptr && record->Original != nullptr && record->Original->Format.Hardware != 0 &&
                   record->Original->Format.MultiSampleCount != 0
               ? 1
               : 0;
}

int GetGraphSurfaceSize(int graph, int* width, int* height)
{
    int w = 0, h = 0;
    if (const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0)) {
        if (record->Original != nullptr && record->Original->Format.Hardware != 0 && record->Original->PieceCount > 0) {
            w = record->Original->Pieces[0].TextureWidth;
            h = record->Original->Pieces[0].TextureHeight;
        } else {
            w = record->Width;
            h = record->Height;
        }
    } else if (const auto* map = reinterpret_cast<const SHADOWMAP_HANDLE_DATA*>(
                   Handle_GetTypedData(graph, HANDLE_TYPE_SHADOW_MAP, 1))) {
        w = map->Width;
        h = map->Height;
    } else {
        return -1;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int SetGraphReleaseOnDeviceLost(int graph, int flag)
{
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 1);
    if (record == nullptr) return -1;
    record->ReleaseOnDeviceLost = flag != 0 ? 1 : 0;
    return 0;
}

int SetGraphLostFlag(int graph, int* flag)
{
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    record->LostFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

int Graphics_DeleteGraphsReleasedOnDeviceLost()
{
    HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLE_TYPE_GRAPH];
    if (m.Initialised == 0) return 0;
    for (int slot = m.LowestSlot; slot <= m.HighestSlot; ++slot) {
        const auto* record = reinterpret_cast<const GRAPH_HANDLE_DATA*>(m.Slots[slot]);
        if (record == nullptr || record->Original == nullptr || record->ReleaseOnDeviceLost == 0) continue;
        Handle_Delete(record->Header.Handle);
    }
    return 0;
}

}  // namespace ViRez
