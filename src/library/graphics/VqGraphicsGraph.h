// Graph handles: creation settings, shared images and their texture pieces, draw records,
// sub-graphs, blank graphs, the white graph, the handle callbacks, checks and size queries.
#pragma once

#include "graphics/VqGraphicsRecords.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// The current defaults of graphs the user loads (transparent colour black, alpha test 1, ...).
extern GRAPH_CREATE_DEFAULTS g_GraphCreateDefaults;

// Waits while the window is inactive, but only on the main thread and outside a load (a loading
// worker never waits).
void Graphics_WaitForWindow(void* asyncContext);

// ---- Creation settings ----------------------------------------------------------------------
// Internal defaults: magenta key, the given bits, alpha and alpha test, texture option 1, mip
// levels 1, no alpha companion.
void Graphics_InitGraphCreateSettings(GRAPH_CREATE_SETTINGS* settings, int colorBits, int alpha, int alphaTest);
// Defaults of a draw-valid graph (its alpha is the given one).
void Graphics_InitDrawableGraphSettings(GRAPH_CREATE_SETTINGS* settings, int colorBits, int alpha);
void Graphics_GetCurrentGraphCreateSettings(GRAPH_CREATE_SETTINGS* settings);

// ---- Shared images ----------------------------------------------------------------------------
// Cuts one side into texture pieces (at most GRAPH_MAX_PIECES_PER_SIDE lengths into out). The
// number of pieces, or -1 when more would be needed (nothing written past the limit).
int Graphics_SplitTextureSize(int length, int* out, int exactAllowed, int maxOverride);
int Graphics_BuildGraphFormat(GRAPH_FORMAT* format, const GRAPH_CREATE_SETTINGS* settings, int width, int height,
                              int alpha, int palette, int compressedKind, int mipRequest);
// 0 when the renderer can hold a shared image of width x height made with these settings, else
// -1 with a log line: no image may take more than GRAPH_MAX_IMAGE_BYTES, and on a device its pieces
// must fit the layout's room (32 a side, 256 in all). A negative size: -1 without a line; a size of
// 0 passes here (the creation itself fails on it).
int Graphics_CheckGraphSize(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int alpha);
// Gives the graph a new shared image of width x height; 0 / -1. A failure after the block was made
// leaves it attached (it goes with the graph). More than 32 pieces a side or 256 in all: -1 before
// anything is allocated, and so is a size Graphics_CheckGraphSize refuses. A negative size is
// refused at once; a size of 0 fails with the log line of its path (no draw record, no software
// image).
int Graphics_CreateGraphOriginal(const GRAPH_CREATE_SETTINGS* settings, int graph, int width, int height, int ignored,
                                 int alpha, int palette, int compressedKind, int mipRequest, void* asyncContext);
// The draw records (device path; grows the record past four) or the software view; 0 / -1.
int Graphics_BuildTextureDrawInfo(int graph, void* asyncContext);

// ---- Graphs -------------------------------------------------------------------------------------
// A graph showing (x, y, width, height) of the source, the size clipped to the source; -1 when x or
// y lies outside it or the size is negative. A width or height of 0 gives a graph of that size on
// the software path and -1 (with the draw records' log line) on a device.
int CreateSubGraph(int x, int y, int width, int height, int sourceGraph);
int CreateSubGraphEx(int x, int y, int width, int height, int sourceGraph, void* asyncContext);
int Graphics_SetupSubGraph(int graph, int x, int y, int width, int height, int sourceGraph, void* asyncContext);
int Graphics_AttachSubGraph(int graph, int x, int y, int width, int height, int sourceGraph, void* asyncContext);
// A graph with an empty shared image; negative sizes, sizes of 0 (their creation fails) and sizes
// beyond the renderer give -1. With asyncFlag and no context the creation is queued and the pending
// handle returned at once (a size of 0 then fails on the loader, which deletes the handle).
int CreateBlankGraph(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int ignored, int asyncFlag,
                     void* asyncContext);
// The 8x8 opaque white graph, made on first use and after a device reset deleted it; -1 when it
// cannot be made.
int Graphics_GetWhiteGraph();

// ---- Callbacks, checks and queries ----------------------------------------------------------------
int Graphics_OnGraphCreate(HANDLE_HEADER* record);
int Graphics_OnGraphDelete(HANDLE_HEADER* record);
int Graphics_OnBufferDelete(HANDLE_HEADER* record);
int Graphics_IsValidGraph(int graph);
GRAPH_HANDLE_DATA* Graphics_GetGraphRecord(int graph, int allowLoading);
int Graphics_IsMultiSampleGraph(int graph);
int GetGraphSurfaceSize(int graph, int* width, int* height);
int SetGraphReleaseOnDeviceLost(int graph, int flag);
int SetGraphLostFlag(int graph, int* flag);
// Queues a copy of the payload for a pending graph with the asynchronous loader (the callback
// runs on a worker with the request as its context); 0, or -1 with nothing queued.
int Graphics_QueueGraphRequest(ASYNC_REQUEST_CALLBACK callback, int graph, const void* payload, int size);
// Deletes every graph with a shared image and the release-on-device-lost flag.
int Graphics_DeleteGraphsReleasedOnDeviceLost();

}  // namespace ViRez
