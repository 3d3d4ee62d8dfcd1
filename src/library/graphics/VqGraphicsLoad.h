// Graph loading: load requests run now or on a loading worker, decoding, set-up of a graph from
// images, transfers into graphs, remembered sources and the reload after device re-creation.
#pragma once

#include "PlatformWin32.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "movie/VqMovieOpenParam.h"

namespace ViRez {

struct ASYNC_REQUEST;

// Where a graph's pixels came from: one block, the header followed by the data it owns. Only one
// of file name, images and memory image is set.
struct GRAPH_SOURCE {
    char16_t* FileName;  // absolute path
    RASTER_IMAGE* Color;
    RASTER_IMAGE* Alpha;
    void* Memory;
    int MemorySize;
    void* AlphaMemory;
    int AlphaMemorySize;
    int Mirror;
    int RefCount;   // sub-graphs share their parent's source
    uint64_t Kept;  // when it was kept (counts up): of graphs sharing a texture, older pictures reload first
};

// What a load takes from the current settings.
struct GRAPH_LOAD_SETUP {
    IMAGE_LOAD_SETTINGS Loader;
    MOVIE_OPEN_PARAM MovieOpen;  // the movie module's open settings, for a file that proves to be a movie
    GRAPH_CREATE_SETTINGS Settings;
    GRAPH_LOAD_OPTIONS Options;
};

// One load; exactly one source kind is used, in the order file name, memory image, DIB, images.
struct GRAPH_LOAD_REQUEST {
    GRAPH_LOAD_SETUP Setup;
    int Reuse;  // 1: refill Graph
    int Graph;  // -1 until created
    const char16_t* FileName;
    const void* Memory;
    int MemorySize;
    const void* AlphaMemory;
    int AlphaMemorySize;
    const BITMAPINFO* Dib;
    const void* DibBits;
    const BITMAPINFO* AlphaDib;
    const void* AlphaDibBits;
    RASTER_IMAGE* Color;  // ready-made images (not owned by the load)
    RASTER_IMAGE* Alpha;
    int Option;  // carried for the caller
    int Mirror;
    int MovieArgument;
};

int LoadGraphFile(const char* name, int flag);
int Graphics_LoadGraphFileChar(const char* name, int option, int mirror, int movieArgument);
int Graphics_LoadGraphFileWide(const char16_t* name, int option, int mirror, int movieArgument);
// A cleared request with what a load takes from the current settings: the image loader's, the
// movie module's open settings, the graph creation defaults and the load options.
void Graphics_InitGraphLoadRequest(GRAPH_LOAD_REQUEST* request);
int NewGraphFromBaseImageWithSettings(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, RASTER_IMAGE* color,
                                      RASTER_IMAGE* alpha, int option, int mirror, int asyncFlag, void* asyncContext);
int NewGraphFromImageSourceWithSettings(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, const void* memory,
                                        int size, const void* alphaMemory, int alphaSize, int option, int mirror,
                                        int asyncFlag);
int NewGraphFromBaseImage(RASTER_IMAGE* color, RASTER_IMAGE* alpha, int option, void* asyncContext);
// A new handle, 0 for a refill, or -1 (a new handle deleted; a graph to refill that is still
// loading is refused). Without a context it first waits while the window is inactive; a queued
// request carries its file name as an absolute path.
int Graphics_SubmitGraphLoadRequest(GRAPH_LOAD_REQUEST* request, int asyncFlag, void* asyncContext);
int Graphics_RunGraphLoadRequest(GRAPH_LOAD_REQUEST* request, void* asyncContext);
// The loading worker's side of a queued request: unpacks the request from the payload, runs it,
// ends the graph's loading step and deletes a new graph whose load failed. 0.
int Graphics_LoadGraphAsyncCallback(ASYNC_REQUEST* queued);
// -1 failure, 0 colour and alpha image, 1 colour only.
int Graphics_DecodeLoadRequestImages(GRAPH_LOAD_REQUEST* request, RASTER_IMAGE* color, RASTER_IMAGE* alpha);
void Graphics_ReleaseLoadRequestImages(GRAPH_LOAD_REQUEST* request, int decodeResult, RASTER_IMAGE* color,
                                       RASTER_IMAGE* alpha);
int Graphics_SetupGraphFromImages(const GRAPH_LOAD_SETUP* setup, int reuse, int graph, RASTER_IMAGE* color,
                                  RASTER_IMAGE* alpha, int option, void* asyncContext);
int Graphics_CreateGraphOriginalForImage(const GRAPH_CREATE_SETTINGS* settings, int graph, RASTER_IMAGE* color,
                                         RASTER_IMAGE* alpha, int option, void* asyncContext);

// Transfers the source rectangle of the images to (destX, destY) of the graph; 0 (also for an
// empty rectangle) or -1 (a negative destination, cube-flag mismatch, failed expansion or
// transfer). Compressed images the device cannot take are expanded on private copies.
int BltBmpOrBaseImageToGraph3(const RECT* source, int destX, int destY, int graph, RASTER_IMAGE* color,
                              RASTER_IMAGE* alpha, int blendGraph, int colorKey, int wholeImage, void* asyncContext);
// The image area at (x, y) of the graph's size, clipped to what the image holds, into the graph.
int Graphics_BltImageToGraphAt(RASTER_IMAGE* color, RASTER_IMAGE* alpha, int x, int y, int graph, int colorKey,
                               void* asyncContext);
int BltBaseImageToGraphPos(RASTER_IMAGE* color, RASTER_IMAGE* alpha, const RECT* source, int x, int y, int graph,
                           int colorKey, void* asyncContext);
// The part of the source rectangle (origin, width x height) placed at (x, y) of the graph that
// falls on the draw record's piece: as a rectangle of the piece's texture and of the source. -1
// when disjoint.
int Graphics_ClipRectToTexturePiece(const GRAPH_TEXTURE_DRAW_INFO* info, const POINT* origin, int width, int height,
                                    int x, int y, RECT* pieceRect, RECT* sourceRect);
int Graphics_ClipRectToImageArea(const GRAPH_TEXTURE_PIECE* piece, const POINT* origin, int width, int height, int x,
                                 int y, RECT* pieceRect, RECT* sourceRect);

// Remembers where the graph's pixels came from: a file name, a memory image, DIB sections (their
// pixels with the format template, copied as images) or images (copied). 0; -1 when the copy
// cannot be made (a DIB section that is not one, or whose pixel size differs from the template's).
int Graphics_RememberGraphSource(int keepNoSources, int graph, const char16_t* fileName,
                                 const PIXEL_FORMAT* formatTemplate, HBITMAP colorDib, HBITMAP alphaDib,
                                 const void* memory, int size, const void* alphaMemory, int alphaSize,
                                 const RASTER_IMAGE* color, const RASTER_IMAGE* alpha, int mirror, int shareWith,
                                 void* asyncContext);
// Transfers DIB sections (useBitmaps 1, their pixels read with the format template) or images to
// (x, y) of the graph as Graphics_BltImageToGraphAt with the default colour key, then remembers
// them as the graph's source. 0, or the transfer's failure; -1 before graphics start.
int Graphics_BltBitmapOrImageToGraph(const PIXEL_FORMAT* formatTemplate, HBITMAP colorDib, HBITMAP alphaDib,
                                     int useBitmaps, RASTER_IMAGE* color, RASTER_IMAGE* alpha, int x, int y, int graph);
// An image record over a DIB section's pixels (not owned) in the template's format: width, height,
// the row bytes rounded up to 4 as pitch. 0, or -1 for anything but a DIB section whose pixel size
// is the template's.
int Graphics_ImageFromDibSection(const PIXEL_FORMAT* formatTemplate, HBITMAP dib, RASTER_IMAGE* out);
int Graphics_ShareGraphSource(int graph, int shareWith, void* asyncContext);
// Decodes a remembered file or memory picture as the restore after device re-creation does: the
// file with its alpha companion, the memory image with its alpha memory image, mirrored as it was.
// -1 (a failed decode is logged, and a source of images is not decoded), 0 colour and alpha image,
// 1 colour only; the caller releases what was decoded.
int Graphics_DecodeGraphSource(const GRAPH_SOURCE* source, const IMAGE_LOAD_SETTINGS* loader, RASTER_IMAGE* color,
                               RASTER_IMAGE* alpha);
void Graphics_ReleaseGraphSource(GRAPH_HANDLE_DATA* record);
// The graph slots a device restore reloads from their pictures, in the order it reloads them:
// oldest kept picture first, ties in slot order. The count (the list in *out, freed with VQ_FREE;
// null when empty), or -1 when the list cannot be allocated.
int Graphics_GraphReloadOrder(int** out);

// What movie graphs use of the movie services: the movie module installs its own when it starts
// (until then a movie graph's open is refused); a test may install others.
struct GRAPH_MOVIE_INFO {
    int Width, Height;    // of the movie's picture
    int RightHalfAlpha;   // the alpha is carried in the picture's right half
    int FramesHaveAlpha;  // the frames carry alpha
    int Theora;           // an Ogg Theora movie
    int FrameMode;
};
using GRAPH_MOVIE_FRAME_CALLBACK = void (*)(int graph);
struct GRAPH_MOVIE_OPS {
    // The movie (or -1), opened with the open settings the load took.
    int (*OpenFile)(const char16_t* name, const MOVIE_OPEN_PARAM* param, int argument, void* asyncContext);
    int (*GetInfo)(int movie, GRAPH_MOVIE_INFO* info);  // 0 / -1
    RASTER_IMAGE* (*GetFrameImage)(int movie);          // the current frame as an image; null: no frame
    int (*SetFrameCallback)(int movie, GRAPH_MOVIE_FRAME_CALLBACK callback, int graph);
    int (*UpdateFrame)(int movie);  // steps the movie; its frame callback puts a new frame into the graph
    // A device graph's frame through the movie's own YUV surface: converted into it and stretched
    // into the graph's texture (0, also when nothing new is there), or -1 when the movie has no
    // such surface and the graph takes the frame image.
    int (*TransferFrameSurface)(int movie, GRAPH_HANDLE_DATA* graph);
};
extern GRAPH_MOVIE_OPS g_GraphMovieOps;
// Opens the request's file as a movie and gives the graph a shared image of its size; 0 / -1.
int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* request, void* asyncContext);
// Puts the movie's current frame into the graph.
void Graphics_UpdateMovieGraph(int graph);
// Brings the graph's movie (if any) up to now before the graph is drawn: steps its clock and
// frame, which puts a new frame into the graph. 0, or -1 for a graph without a movie.
int Graphics_UpdateGraphMovie(int graph);

}  // namespace ViRez
