// A recording Direct3D 11 back end for the graphics core's tests: every operation records its
// name and arguments and returns a scripted result (0 unless scripted).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "graphics/filter/VqGraphFilter.h"

namespace FakeD3D11 {

struct Call {
    std::string Name;
    std::vector<std::string> Args;
};

// The capability words the set-up writes into the graphics settings.
struct Caps {
    int Subtract = 1;
    int SquareOnly = 0;
    int NonPow2Conditional = 0;
    int Pow2Required = 0;
    int MaxWidth = 4096;
    int MaxHeight = 4096;
    int RenderTargetSlots = 4;
    int Shaders = 1;
    int Bgra = 0;
};

extern std::vector<Call> g_Log;
extern std::map<std::string, int> g_Results;
extern Caps g_Caps;
// Result of the device set-up: 0 accepts (writes the caps, hardware path on), -1 refuses.
extern int g_InitializeResult;
// Sizes the set-up refuses (width x height), to drive the mode-change fall-backs.
extern std::vector<std::pair<int, int>> g_RefusedSizes;

// Texture pieces are kept in memory as 0xAARRGGBB words: Texture_Create allocates them (zeroed),
// transfers write into them, a rebuild wipes them as a lost device would.
// 1: compressed images must be expanded before a transfer (CheckDXTConversion's answer).
extern int g_ExpandCompressed;
// Passes the filter preparation announces (each straight into the run's destination).
extern int g_FilterPasses;
// The context of the last filter run as the preparation received it.
extern ViRez::GRAPH_FILTER_CONTEXT g_LastFilterContext;
// The word at (x, y) of a device graph, read through its draw records; 0 outside.
unsigned int GraphPixel(int graph, int x, int y);
// The diffuse words of the vertices of the last DrawUserPrimitive2D, as the back end got them.
extern std::vector<unsigned int> g_LastVertexColors;
// Live shared images with texture pieces.
int LiveTextureImages();

void Reset();
std::vector<std::string> Names();
int Count(const std::string& name);

}  // namespace FakeD3D11
