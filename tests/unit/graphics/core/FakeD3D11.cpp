// The recording Direct3D 11 back end (see FakeD3D11.h), linked instead of the library's own.
#include "FakeD3D11.h"

#include <algorithm>
#include <sstream>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/filter/VqGraphFilter.h"
#include "model/VqModelBackEnd.h"

#include <set>

namespace FakeD3D11 {

// Stands in for the Direct3D 11 device in tests: each operation logs its name and arguments in
// g_Log and answers with a result the test can script, while texture contents live in plain
// memory. The hardware operations are generated by macro, and each passes through Record, which
// logs and looks up the result, then through an After overload picked by argument types, which
// adds the side effects a caller needs to see. Pixel stores hang off the texture pieces, and
// g_Images lists the originals that own them. Tests set the globals first, run library code, then
// inspect the log or GraphPixel.
std::vector<Call> g_Log;
// Scripted return values by operation name; a name with no entry answers 0. An entry stays in
// force for every later call of that name until it is changed or Reset runs.
std::map<std::string, int> g_Results;
Caps g_Caps;
int g_InitializeResult = 0;
// Width and height pairs for which device initialization fails, so a test can refuse one
// resolution and accept another.
std::vector<std::pair<int, int>> g_RefusedSizes;
int g_ExpandCompressed = 0;
std::vector<unsigned int> g_LastVertexColors;
int g_FilterPasses = 1;
ViRez::GRAPH_FILTER_CONTEXT g_LastFilterContext{};

namespace {

using ViRez::GRAPH_ORIGINAL;
using Pixels = std::vector<unsigned int>;
// Originals whose pieces currently own a pixel store. Membership is what allows a store to be
// wiped, read back or deleted.
std::set<GRAPH_ORIGINAL*> g_Images;

// BackEnd points to a slot that holds the Pixels pointer, not to the pixels themselves. Returning
// the slot by reference lets creation and release assign it even through a const piece.
Pixels*& PieceStore(const ViRez::GRAPH_TEXTURE_PIECE& piece) { return *static_cast<Pixels**>(piece.BackEnd); }

}  // namespace

int LiveTextureImages() { return static_cast<int>(g_Images.size()); }

// Finds the piece covering the graph coordinate and returns its stored ARGB word, or 0 when the
// graph has no record or no piece covers the point. With GraphX 256, TextureX 0, GraphY and
// TextureY 0 and a 512-wide texture, point (260, 2) reads word 2 * 512 + 4 = 1028.
unsigned int GraphPixel(int graph, int x, int y)
{
    const ViRez::GRAPH_HANDLE_DATA* record = ViRez::Graphics_GetGraphRecord(graph, 1);
    if (record == nullptr) return 0;
    for (int i = 0; i < record->DrawInfoCount; ++i) {
        const ViRez::GRAPH_TEXTURE_DRAW_INFO& d = record->DrawInfo[i];
        // The right and bottom edges are exclusive, so a point on the seam between two pieces
        // belongs to the later one only.
        if (x < d.GraphX || y < d.GraphY || x >= d.GraphX + d.Width || y >= d.GraphY + d.Height) continue;
        const Pixels* store = PieceStore(*d.Piece);
        return (
            *store)[static_cast<size_t>(y - d.GraphY + d.TextureY) * d.Piece->TextureWidth + x - d.GraphX + d.TextureX];
    }
    return 0;
}

// Zeroes the pixels but keeps each vector and its size, so pointers into the stores stay valid.
void WipeTextures()
{
    for (GRAPH_ORIGINAL* original : g_Images)
        for (int k = 0; k < original->PieceCount; ++k)
            std::fill(PieceStore(original->Pieces[k])->begin(), PieceStore(original->Pieces[k])->end(), 0u);
}

// The operations that keep texture pieces; the others only record.
template <class... A> int After(const char*, int recorded, const A&...) { return recorded; }

// The non-template overloads win over the template only when the argument types match exactly,
// hence the const references to pointers. If an operation's parameter type changes, the call can
// fall back to the template and silently do nothing but record.
int After(const char* name, int recorded, GRAPH_ORIGINAL* const& original, void* const&)
{
    // Other operations can share this parameter list, so the name decides. A scripted failure
    // creates no stores, as a failed device call would leave no texture.
    if (std::string(name) != "Texture_Create" || recorded < 0 || original == nullptr) return recorded;
    for (int k = 0; k < original->PieceCount; ++k) {
        const ViRez::GRAPH_TEXTURE_PIECE& p = original->Pieces[k];
        PieceStore(p) = new Pixels(static_cast<size_t>(p.TextureWidth) * p.TextureHeight, 0u);
    }
    g_Images.insert(original);
    return recorded;
}

int After(const char* name, int recorded, GRAPH_ORIGINAL* const& original)
{
    // The erase comes last in the condition, so it runs only for a real release. An original that
    // is not in the set, such as one released twice, passes through without a second delete.
    if (std::string(name) != "Texture_Release" || original == nullptr || g_Images.erase(original) == 0) return recorded;
    for (int k = 0; k < original->PieceCount; ++k) {
        delete PieceStore(original->Pieces[k]);
        PieceStore(original->Pieces[k]) = nullptr;
    }
    return recorded;
}

int After(const char*, int recorded, GRAPH_ORIGINAL* const&, const int& colorKind, int* const& expandColor,
          const int& alphaKind, int* const& expandAlpha)
{
    // Expansion is reported only when the switch is on and that part has a nonzero kind: with the
    // switch at 1, colorKind 3 and alphaKind 0 give 1 and 0.
    if (expandColor != nullptr) *expandColor = g_ExpandCompressed != 0 && colorKind != 0 ? 1 : 0;
    if (expandAlpha != nullptr) *expandAlpha = g_ExpandCompressed != 0 && alphaKind != 0 ? 1 : 0;
    return recorded;
}

// Copies a source rectangle into every piece of the graph it overlaps, converting each pixel to an
// ARGB word. The graph must have a record with an original, otherwise the call answers -1 although
// it is already logged.
int After(const char*, int recorded, const RECT* const& source, const int& destX, const int& destY, const int& graph,
          ViRez::RASTER_IMAGE* const& color, ViRez::RASTER_IMAGE* const& alpha, const int&, const int& useKey,
          const int& /* whole-image flag */, const int&)
{
    if (recorded < 0 || source == nullptr || color == nullptr) return recorded;
    const ViRez::GRAPH_HANDLE_DATA* record = ViRez::Graphics_GetGraphRecord(graph, 1);
    if (record == nullptr || record->Original == nullptr) return -1;
    const int key = record->Original->TransparentColor;
    const POINT origin{source->left, source->top};
    const int w = source->right - source->left, h = source->bottom - source->top;
    for (int i = 0; i < record->DrawInfoCount; ++i) {
        const ViRez::GRAPH_TEXTURE_DRAW_INFO& d = record->DrawInfo[i];
        RECT pr, sr;
        // A nonzero result means there is nothing to copy for this piece. Otherwise pr is the
        // target area inside the piece's texture and sr the matching area of the source image.
        if (ViRez::Graphics_ClipRectToTexturePiece(&d, &origin, w, h, destX, destY, &pr, &sr) != 0) continue;
        Pixels& store = *PieceStore(*d.Piece);
        for (int y = 0; y < sr.bottom - sr.top; ++y) {
            for (int x = 0; x < sr.right - sr.left; ++x) {
                int r = 0, g = 0, b = 0, a = 255;
                ViRez::BaseImage_ReadPixel(color, sr.left + x, sr.top + y, &r, &g, &b, &a);
                // Formats without alpha count as opaque, whatever the pixel read left in a.
                if (ViRez::BaseImage_HasAlpha(&color->Format) == 0) a = 255;
                if (alpha != nullptr) {
                    int ar = 0, ag = 0, ab = 0, aa = 0;
                    ViRez::BaseImage_ReadPixel(alpha, sr.left + x, sr.top + y, &ar, &ag, &ab, &aa);
                    // A separate alpha image supplies opacity through its red channel and replaces
                    // the colour image's own alpha.
                    a = ar;
                }
                // The key test runs last, so it overrides both alpha sources. With key 0xff00ff, a
                // pixel of 255, 0, 255 is stored as 0x00ff00ff: transparent, but with its colour
                // kept.
                if (useKey != 0 && ((r << 16) | (g << 8) | b) == (key & 0xffffff)) a = 0;
                store[static_cast<size_t>(pr.top + y) * d.Piece->TextureWidth + pr.left + x] =
                    (static_cast<unsigned>(a) << 24) | (static_cast<unsigned>(r) << 16) |
                    (static_cast<unsigned>(g) << 8) | static_cast<unsigned>(b);
            }
        }
    }
    return recorded;
}

int After(const char*, int recorded, const ViRez::VERTEX2D* const& vertices, const int& count, const int&,
          ViRez::GRAPH_HANDLE_DATA* const&, const int&, const int&, const int&, const int&)
{
    // Cleared even when vertices is null, so the list always describes the latest draw and not an
    // earlier one.
    g_LastVertexColors.clear();
    for (int i = 0; vertices != nullptr && i < count; ++i) g_LastVertexColors.push_back(vertices[i].Color);
    return recorded;
}

// The filter engine's framing as a device without usable shaders: one pass straight into the
// run's destination, so that the CPU kernels write into it.
int After(const char*, int recorded, ViRez::GRAPH_FILTER_CONTEXT* const& context, ViRez::GRAPH_FILTER_PARAMS* const&)
{
    // Copied before PassNum and UseWorkTexture are overwritten, so tests see the context as the
    // caller filled it in.
    if (context != nullptr) g_LastFilterContext = *context;
    if (recorded >= 0 && context != nullptr) {
        context->PassNum = g_FilterPasses;
        context->UseWorkTexture = 0;
    }
    return recorded;
}

int After(const char*, int recorded, ViRez::GRAPH_FILTER_CONTEXT* const& context, int* const&, int* const& passDest)
{
    if (recorded >= 0 && context != nullptr && passDest != nullptr) *passDest = context->DestGrHandle;
    return recorded;
}

// Read access to a rectangle of a graph's texture piece, as the words kept in memory (ARGB8).
int After(const char*, int recorded, const RECT* const& rect, ViRez::RASTER_IMAGE* const& out, const int&,
          ViRez::GRAPH_HANDLE_DATA* const& graph, const int&, const int&, const int& piece)
{
    if (recorded < 0 || rect == nullptr || out == nullptr || graph == nullptr || graph->Original == nullptr)
        return recorded;
    const GRAPH_ORIGINAL* original = graph->Original;
    // Membership in g_Images is checked before the store is touched, because a piece without one
    // has no pixels to point at.
    if (piece < 0 || piece >= original->PieceCount || g_Images.count(const_cast<GRAPH_ORIGINAL*>(original)) == 0)
        return -1;
    const ViRez::GRAPH_TEXTURE_PIECE& p = original->Pieces[piece];
    if (rect->left < 0 || rect->top < 0 || rect->right > p.TextureWidth || rect->bottom > p.TextureHeight) return -1;
    Pixels& store = *PieceStore(p);
    *out = ViRez::RASTER_IMAGE{};
    out->Format = *ViRez::BaseImage_GetStandardFormat(ViRez::STANDARD_FORMAT_ARGB8);
    out->Width = rect->right - rect->left;
    out->Height = rect->bottom - rect->top;
    // The pitch spans the whole texture row, not the rectangle, since the image is a view into the
    // store: a 10-pixel-wide rectangle in a 256-wide texture still has a pitch of 1024 bytes.
    out->Pitch = p.TextureWidth * 4;
    // Points into the piece's store without copying, so it holds only until the texture is
    // released. The offset counts words: top 2, left 5 and width 256 give 517.
    out->Pixels = store.data() + static_cast<size_t>(rect->top) * p.TextureWidth + rect->left;
    return recorded;
}

// Restores the scripted settings and empties the log. Pixel stores are kept, since they belong to
// originals that may still be alive and are freed through Texture_Release.
void Reset()
{
    g_Log.clear();
    g_Results.clear();
    g_Caps = Caps{};
    g_InitializeResult = 0;
    g_RefusedSizes.clear();
    g_ExpandCompressed = 0;
    g_LastVertexColors.clear();
    g_FilterPasses = 1;
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const Call& c : g_Log) names.push_back(c.Name);
    return names;
}

int Count(const std::string& name)
{
    return static_cast<int>(std::count_if(g_Log.begin(), g_Log.end(), [&](const Call& c) { return c.Name == name; }));
}

namespace {

// Pointers are logged only as "null" or "ptr", so expected logs don't depend on addresses. The
// branches need if constexpr because the rectangle fields compile only for RECT pointers.
template <class T> std::string Text(const T& value)
{
    std::ostringstream out;
    if constexpr (std::is_same_v<T, const RECT*> || std::is_same_v<T, RECT*>) {
        // Rectangles by value, so that tests see what was passed.
        if (value == nullptr) {
            out << "null";
        } else {
            out << value->left << ',' << value->top << ',' << value->right << ',' << value->bottom;
        }
    } else if constexpr (std::is_pointer_v<T>) {
        out << (value == nullptr ? "null" : "ptr");
    } else {
        out << value;
    }
    return out.str();
}

// Arguments become text before the After step runs, so the log shows what was passed in, not what
// was written through output pointers.
template <class... A> int Record(const char* name, const A&... args)
{
    g_Log.push_back(Call{name, {Text(args)...}});
    // The back end forms its vertex colour from the draw state on every colour update.
    if (std::string(name) == "DrawColor_Update")
        g_Log.back().Args.push_back(
            Text(ViRez::Graphics_GetDrawDiffuseColor(ViRez::g_GraphicsSettings.BgraVertexColors)));
    // Uses find rather than operator[], so looking up an unscripted name adds no entry to
    // g_Results.
    const auto it = g_Results.find(name);
    return it != g_Results.end() ? it->second : 0;
}

}  // namespace

}  // namespace FakeD3D11

namespace ViRez {

using FakeD3D11::Record;

// Emits the comma only when arguments follow, so operations without parameters still expand to
// valid calls.
#define VQ_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
// Defines one back end function per listed operation. Record is an argument of After, so logging
// always precedes the side effects. The logged name is target, which is also the key for
// g_Results.
#define VQ_HARDWARE_OP_AS(type, name, target, params, args, none)                                \
    type Graphics_D3D11_##target params                                                          \
    {                                                                                            \
        return FakeD3D11::After(#target, Record(#target VQ_COMMA_ARGS args) VQ_COMMA_ARGS args); \
    }
#define VQ_HARDWARE_OP(type, name, params, args, none) VQ_HARDWARE_OP_AS(type, name, name, params, args, none)
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP_AS
#undef VQ_HARDWARE_OP

int D3D11API_Device_IsCreated() { return Record("D3D11API_Device_IsCreated"); }

// Logs the requested mode before any refusal, so failed attempts appear in the log too. Failure
// comes from g_RefusedSizes or g_InitializeResult, not from g_Results, and leaves the graphics
// settings untouched.
int Graphics_D3D11_Device_Initialize()
{
    Record("Device_Initialize", g_GraphicsSettings.EffectiveWidth, g_GraphicsSettings.EffectiveHeight,
           g_GraphicsSettings.ColorBits);
    for (const auto& size : FakeD3D11::g_RefusedSizes)
        if (size.first == g_GraphicsSettings.EffectiveWidth && size.second == g_GraphicsSettings.EffectiveHeight)
            return -1;
    if (FakeD3D11::g_InitializeResult != 0) return -1;
    const FakeD3D11::Caps& c = FakeD3D11::g_Caps;
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.SubtractSupported = c.Subtract;
    g.SquareTexturesOnly = c.SquareOnly;
    g.NonPow2Conditional = c.NonPow2Conditional;
    g.Pow2Required = c.Pow2Required;
    g.MaxTextureWidth = c.MaxWidth;
    g.MaxTextureHeight = c.MaxHeight;
    // The single limit is the smaller side: 4096 by 2048 gives 2048.
    g.MaxTextureSize = c.MaxWidth < c.MaxHeight ? c.MaxWidth : c.MaxHeight;
    g.RenderTargetSlots = c.RenderTargetSlots;
    g.ProgrammableShaders = c.Shaders;
    g.BgraVertexColors = c.Bgra;
    g.ExactPixelCenter = 1;
    g.HardwarePath = 1;
    return 0;
}

int Graphics_D3D11_Device_ApplyStartupState() { return Record("Device_ApplyStartupState"); }

int Graphics_D3D11_Device_Terminate()
{
    g_GraphicsSettings.HardwarePath = 0;
    return Record("Device_Terminate");
}

// The recorded result is returned last, so even a scripted failure goes through the whole loss and
// restore sequence.
int Graphics_D3D11_Device_Rebuild(int newMode, int width, int height, int bits, int refresh)
{
    const int result = Record("Device_Rebuild", newMode, width, height, bits, refresh);
    g_Lights.ForceAll = 1;
    // Must precede the restore callbacks, or it would erase whatever they load again. Graphs that
    // are not reloaded then read as 0.
    FakeD3D11::WipeTextures();
    Graphics_DeleteGraphsReleasedOnDeviceLost();
    Graphics_RunRestoreCallbacks();
    return result;
}

int Graphics_D3D11_Present() { return Record("Present"); }
int Graphics_D3D11_GetShaderModelVersion() { return Record("GetShaderModelVersion"); }
// The format is fixed; a scripted result for this name has no effect.
const PIXEL_FORMAT* Graphics_D3D11_GetScreenColorFormat()
{
    Record("GetScreenColorFormat");
    return BaseImage_GetStandardFormat(STANDARD_FORMAT_XRGB8);
}
int Graphics_D3D11_VertexBatch_Flush(int leading, int fromLoadingThread)
{
    return Record("VertexBatch_Flush", leading, fromLoadingThread);
}
int Graphics_D3D11_SetWorldMatrix(const MAT4F* matrix) { return Record("SetWorldMatrix", matrix); }
int Graphics_D3D11_SetTextureTransform(int enable, const MAT4F* matrix)
{
    return Record("SetTextureTransform", enable, matrix);
}
int Graphics_D3D11_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* buffer)
{
    return Record("ShaderConstantBuffer_Release", buffer);
}
// The log shows first and count, but the data only as null or not, so its contents can't be
// checked from there.
int Graphics_D3D11_Buffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    return Record("Buffer_SetData", buffer, first, data, count);
}

}  // namespace ViRez

// The model module's Direct3D 11 half on the recording back end: no buffers, nothing drawn.
namespace ViRez {
namespace {
// Both buffer stubs answer -1, so model code never gets a buffer, while the remaining stubs answer
// 0. None of them writes to g_Log.
int NoModelBuffers(int, int, int) { return -1; }
int NoModelBuffer(int, int) { return -1; }
int NoRelease(int) { return 0; }
int NoTerminateBase(MODELBASE_HANDLE_DATA*) { return 0; }
int NoTerminateList(MODELBASE_TRIANGLE_LIST*) { return 0; }
int NoTerminate() { return 0; }
int NoShapes(int) { return 0; }
int NoBegin(MODEL_HANDLE_DATA*) { return 0; }
int NoMesh(MODEL_MESH*, int) { return 0; }
int NoEnd() { return 0; }
}  // namespace
// Filled by position, so the entries must follow the member order of MODEL_BACKEND_OPS. NoRelease
// serves two neighbouring slots.
const MODEL_BACKEND_OPS g_ModelD3D11BackEnd = {NoModelBuffers,  NoModelBuffer,   NoRelease,   NoRelease,
                                               NoTerminateBase, NoTerminateList, NoTerminate, NoShapes,
                                               NoBegin,         NoMesh,          NoEnd};
}  // namespace ViRez
