// The records of the graphics core's handle types: graphs with their shared images, texture
// pieces and draw records; the shader, buffer and shadow-map records (VqGraphicsShader.h).
#pragma once

#include <cstdint>

#include "ViRez.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqHandle.h"

namespace ViRez {

enum GRAPHICS_HANDLE_TYPE {
    HANDLE_TYPE_GRAPH = 1,
    HANDLE_TYPE_SHADER = 12,
    HANDLE_TYPE_VERTEX_BUFFER = 15,
    HANDLE_TYPE_INDEX_BUFFER = 16,
    HANDLE_TYPE_SHADOW_MAP = 18,
    HANDLE_TYPE_SHADER_CONSTANT_BUFFER = 19,
};

// Limits of one shared image's texture pieces.
constexpr int GRAPH_MAX_PIECES_PER_SIDE = 32;
constexpr int GRAPH_MAX_PIECES = 256;
// The most bytes one shared image may take (its textures with their levels, faces and samples, or
// its software image): a size beyond it is refused before anything is allocated.
constexpr long long GRAPH_MAX_IMAGE_BYTES = 1LL << 31;
// Bytes of the back end's area of one texture piece (its device objects).
constexpr int GRAPH_PIECE_BACKEND_AREA_SIZE = 80;
// Draw records inside the base graph record; more grow the record.
constexpr int GRAPH_BASE_DRAW_INFO_COUNT = 4;

struct GRAPH_SOURCE;

// One texture of a shared image.
struct GRAPH_TEXTURE_PIECE {
    void* BackEnd;              // the piece's back-end area
    int X, Y;                   // in the shared image
    int UsedWidth, UsedHeight;  // texture size clipped to the image's right and bottom edges
    int TextureWidth, TextureHeight;
};

// The shared, counted image behind graphs: texture pieces (device path) or one software image.
// One block: this header, the piece array, then one back-end area per piece.
struct GRAPH_ORIGINAL {
    int RefCount;
    int FormatCode;  // device path: standard format index; software path: 27-30
    GRAPH_FORMAT Format;
    int TransparentColor;  // 0x00RRGGBB
    int Width, Height;
    int DepthFlag;    // device path: a depth buffer for a draw-valid graph
    int DepthFormat;  // 0 16-bit, 1 24-bit, 2 32-bit
    int MipLevels;
    int PieceCount;
    GRAPH_TEXTURE_PIECE* Pieces;
    MEMIMG Image;  // software path: the pixels
};

// One texture piece as far as it overlaps a graph. Corners top-left, top-right, bottom-left,
// bottom-right; each x, y (graph pixels), u, v.
struct GRAPH_TEXTURE_DRAW_INFO {
    int GraphX, GraphY;      // where the piece's visible part starts in the graph
    int TextureX, TextureY;  // and in the piece
    int Width, Height;
    float Corners[4][4];
    uint8_t Diagonal[4];  // 1: the corner lies on or above the bottom-left to top-right diagonal
    GRAPH_TEXTURE_PIECE* Piece;
};

// GRAPH_CREATE_SETTINGS, how graphs are created, is public (ViRez.h).

// The four options of a load.
struct GRAPH_LOAD_OPTIONS {
    int ColorKeyOff;
    int EdgeSpreading;
    int TopLeftTransparent;
    int KeepNoSources;
};

struct GRAPH_CREATE_DEFAULTS {
    GRAPH_CREATE_SETTINGS Settings;
    GRAPH_LOAD_OPTIONS Load;
};

struct GRAPH_HANDLE_DATA {
    HANDLE_HEADER Header;
    int* LostFlag;  // receives 1 when the graph is deleted
    int Movie;      // the movie whose frames this graph shows, -1 when none
    GRAPH_SOURCE* Source;
    int SourceX, SourceY;  // the source image's point at the graph's (0, 0)
    GRAPH_ORIGINAL* Original;
    int X, Y;  // the graph's rectangle in the shared image
    int Width, Height;
    int ReleaseOnDeviceLost;
    int CreateOption;  // the last word of the creation settings; non-zero outlives the first pass
    int DrawValid;     // copies of the format's draw-valid and alpha bytes
    int HasAlpha;
    MEMIMG Image;  // software path: the graph's view of the shared image
    int DrawInfoCount;
    GRAPH_TEXTURE_DRAW_INFO DrawInfo[GRAPH_BASE_DRAW_INFO_COUNT];  // grown past four
};

}  // namespace ViRez
