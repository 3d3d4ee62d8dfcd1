// The vertex declarations of the library's vertex kinds and of model vertices, made at device
// set-up and released with the device.
#include <cstring>

#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9StateCache.h"

namespace ViRez {

// Builds the Direct3D 9 vertex declarations from compact tables and keeps them in two global
// arrays. An element list is picked by number, turned into D3DVERTEXELEMENT9 entries and closed
// with the end marker, and the device makes a declaration from it. Kind declarations come straight
// from a table; model declarations join a base list with a varying number of texture coordinates.
// Create releases the old set first, and Release unbinds the current declaration before it frees
// them, so both belong to the life of the device.
IDirect3DVertexDeclaration9* g_D3D9KindDeclarations[D3D9_KIND_DECLARATIONS];
// Indexed by the number that Graphics_D3D9_VertexDeclarations_ModelElements splits into tangent,
// skin and extra coordinates.
IDirect3DVertexDeclaration9* g_D3D9ModelDeclarations[D3D9_MODEL_DECLARATIONS];

namespace {

// The longest list is a model's: 10 base elements, 8 texture coordinates and the end marker make
// 19.
constexpr int kMaxElements = 20;

// One element: usage, usage index, type, offset (stream 0, default method).
struct ELEMENT {
    BYTE Usage, UsageIndex, Type;
    WORD Offset;
};

constexpr BYTE P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, C = D3DDECLUSAGE_COLOR, T = D3DDECLUSAGE_TEXCOORD,
               TG = D3DDECLUSAGE_TANGENT, B = D3DDECLUSAGE_BINORMAL, BI = D3DDECLUSAGE_BLENDINDICES,
               BW = D3DDECLUSAGE_BLENDWEIGHT;
constexpr BYTE F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, CL = D3DDECLTYPE_D3DCOLOR,
               U4 = D3DDECLTYPE_UBYTE4;

struct ELEMENT_LIST {
    // Tells the used entries from the zeroed rest, which would otherwise read as position elements
    // at offset 0.
    int Count;
    ELEMENT Elements[10];
};

// The seven different element lists of the eleven kind declarations, and the list of each
// (2 repeats 0, 4 repeats 3, 9 repeats 7, 10 repeats 8).
const ELEMENT_LIST kKindLists[7] = {
    {3, {{P, 0, F4, 0}, {C, 0, CL, 16}, {T, 0, F2, 20}}},
    {2, {{P, 0, F4, 0}, {C, 0, CL, 16}}},
    {5, {{P, 0, F4, 0}, {C, 0, CL, 16}, {C, 1, CL, 20}, {T, 0, F2, 24}, {T, 1, F2, 32}}},
    {2, {{P, 0, F3, 0}, {C, 0, CL, 12}}},
    {3, {{P, 0, F3, 0}, {C, 0, CL, 12}, {T, 0, F2, 16}}},
    {6, {{P, 0, F3, 0}, {N, 0, F3, 12}, {C, 0, CL, 24}, {C, 1, CL, 28}, {T, 0, F2, 32}, {T, 1, F2, 40}}},
    {9,
     {{P, 0, F3, 0},
      {P, 1, F4, 12},
      {N, 0, F3, 28},
      {TG, 0, F3, 40},
      {B, 0, F3, 52},
      {C, 0, CL, 64},
      {C, 1, CL, 68},
      {T, 0, F2, 72},
      {T, 1, F2, 80}}},
};
const int kKindList[D3D9_KIND_DECLARATIONS] = {0, 1, 0, 2, 2, 3, 4, 5, 6, 5, 6};

// The base elements of the model declarations by (tangent, skin), with the base vertex size.
struct MODEL_BASE {
    ELEMENT_LIST List;
    // The first byte after the base elements, where the texture coordinates begin; it has to
    // follow the last offset in the list, as 92 + 4 = 96 does in the largest one.
    int Size;
};
// Each skin step adds 20 bytes (4 indices and 4 weights), so 32 grows to 52 and 72; tangent and
// binormal add 24 to each of these.
const MODEL_BASE kModelBases[2][3] = {
    {
        {{4, {{P, 0, F3, 0}, {N, 0, F3, 12}, {C, 0, CL, 24}, {C, 1, CL, 28}}}, 32},
        {{6, {{P, 0, F3, 0}, {BI, 0, U4, 12}, {BW, 0, F4, 16}, {N, 0, F3, 32}, {C, 0, CL, 44}, {C, 1, CL, 48}}}, 52},
        {{8,
          {{P, 0, F3, 0},
           {BI, 0, U4, 12},
           {BI, 1, U4, 16},
           {BW, 0, F4, 20},
           {BW, 1, F4, 36},
           {N, 0, F3, 52},
           {C, 0, CL, 64},
           {C, 1, CL, 68}}},
         72},
    },
    {
        {{6, {{P, 0, F3, 0}, {TG, 0, F3, 12}, {B, 0, F3, 24}, {N, 0, F3, 36}, {C, 0, CL, 48}, {C, 1, CL, 52}}}, 56},
        {{8,
          {{P, 0, F3, 0},
           {BI, 0, U4, 12},
           {BW, 0, F4, 16},
           {TG, 0, F3, 32},
           {B, 0, F3, 44},
           {N, 0, F3, 56},
           {C, 0, CL, 68},
           {C, 1, CL, 72}}},
         76},
        {{10,
          {{P, 0, F3, 0},
           {BI, 0, U4, 12},
           {BI, 1, U4, 16},
           {BW, 0, F4, 20},
           {BW, 1, F4, 36},
           {TG, 0, F3, 52},
           {B, 0, F3, 64},
           {N, 0, F3, 76},
           {C, 0, CL, 88},
           {C, 1, CL, 92}}},
         96},
    },
};

D3DVERTEXELEMENT9 Element(const ELEMENT& e)
{
    D3DVERTEXELEMENT9 out{};
    out.Stream = 0;
    out.Offset = e.Offset;
    out.Type = e.Type;
    out.Method = D3DDECLMETHOD_DEFAULT;
    out.Usage = e.Usage;
    out.UsageIndex = e.UsageIndex;
    return out;
}

// Writes no end marker; the count returned tells the caller where to put it or further elements.
int Emit(const ELEMENT_LIST& list, D3DVERTEXELEMENT9* out)
{
    for (int i = 0; i < list.Count; ++i) out[i] = Element(list.Elements[i]);
    return list.Count;
}

const D3DVERTEXELEMENT9 kEnd = D3DDECL_END();

}  // namespace

int Graphics_D3D9_VertexDeclarations_KindElements(int number, D3DVERTEXELEMENT9* out)
{
    // A number out of range or a null output writes nothing and gives 0. Otherwise out needs room
    // for one entry more than the count returned, as the marker is not counted.
    if (number < 0 || number >= D3D9_KIND_DECLARATIONS || out == nullptr) return 0;
    const int count = Emit(kKindLists[kKindList[number]], out);
    out[count] = kEnd;
    return count;
}

int Graphics_D3D9_VertexDeclarations_ModelElements(int number, D3DVERTEXELEMENT9* out)
{
    if (number < 0 || number >= D3D9_MODEL_DECLARATIONS || out == nullptr) return 0;
    // The number is 27 x tangent + 9 x skin + extra. For 41 this gives tangent 1, skin 1 and extra
    // 5, so the base is the 76-byte list.
    const int tangent = number / 27, skin = number / 9 % 3, extra = number % 9;
    const MODEL_BASE& base = kModelBases[tangent][skin];
    int count = Emit(base.List, out);
    // Each extra is four floats, 16 bytes, with its own usage index: for number 41 they sit at 76,
    // 92, 108, 124 and 140.
    for (int k = 0; k < extra; ++k)
        out[count++] = Element({T, static_cast<BYTE>(k), F4, static_cast<WORD>(base.Size + 16 * k)});
    out[count] = kEnd;
    return count;
}

int Graphics_D3D9_VertexDeclarations_Create()
{
    // Frees an earlier set first, as the loops below overwrite the pointers.
    Graphics_D3D9_VertexDeclarations_Release();
    D3DVERTEXELEMENT9 elements[kMaxElements];
    for (int i = 0; i < D3D9_MODEL_DECLARATIONS; ++i) {
        Graphics_D3D9_VertexDeclarations_ModelElements(i, elements);
        D3D9API_Device_CreateVertexDeclaration(elements, &g_D3D9ModelDeclarations[i]);
    }
    for (int i = 0; i < D3D9_KIND_DECLARATIONS; ++i) {
        Graphics_D3D9_VertexDeclarations_KindElements(i, elements);
        D3D9API_Device_CreateVertexDeclaration(elements, &g_D3D9KindDeclarations[i]);
    }
    return 0;
}

int Graphics_D3D9_VertexDeclarations_Release()
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    // The vertex shader and the declaration are taken off the device before the objects are
    // released. The forced case unbinds even when the cache believes that none is set.
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    if (c.VertexDeclaration != nullptr || c.Force != 0) {
        D3D9API_Device_SetVertexDeclaration(nullptr);
        c.VertexDeclaration = nullptr;
        // The vertex format and the declaration replace each other on the device, so the cached
        // code is cleared together with the pointer.
        c.Fvf = 0;
        c.DrawDirty = 1;
    }
    // Taken by reference so that the array slot itself becomes null, which lets a second release
    // or a new create run over it.
    for (IDirect3DVertexDeclaration9*& declaration : g_D3D9ModelDeclarations) {
        if (declaration != nullptr) D3D9API_Object_Release(declaration);
        declaration = nullptr;
    }
    for (IDirect3DVertexDeclaration9*& declaration : g_D3D9KindDeclarations) {
        if (declaration != nullptr) D3D9API_Object_Release(declaration);
        declaration = nullptr;
    }
    return 0;
}

}  // namespace ViRez
