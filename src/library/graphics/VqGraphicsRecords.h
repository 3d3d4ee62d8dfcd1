// The records of the graphics core's handle types as far as the core itself reads them. Not
// built yet: graphs, shaders, buffers and shadow maps keep only what start, end and draw-target
// selection read, until their modules are built.
#pragma once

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

struct GRAPH_HANDLE_DATA {
    HANDLE_HEADER Header;
    int CreateOption;  // the last word of the creation settings; non-zero outlives the first pass
    int Width, Height;
    int DrawValid;  // the graph can be a draw target
    int HasAlpha;
    MEMIMG Image;  // software path: the graph's image view
};

struct SHADER_HANDLE_DATA {
    HANDLE_HEADER Header;
};
struct BUFFER_HANDLE_DATA {
    HANDLE_HEADER Header;
};
struct CONSTANT_BUFFER_HANDLE_DATA {
    HANDLE_HEADER Header;
};
struct SHADOWMAP_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Width, Height;
};

}  // namespace ViRez
