// A recording fake of the Direct3D 9 interfaces the call layer reaches: the extended Direct3D
// object, the device, its swap chain, surfaces, textures and vertex declarations. Every method call
// is logged with its arguments (the pointers passed too, to compare objects; the values of
// shader-constant calls, Clear's rectangles and SetViewport's viewport as data) and answers a
// scripted result (D3D_OK unless scripted). The Direct3D object answers format, depth and multisample
// checks through the tables below and makes fake devices.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeD3D9Generated.h"

namespace FakeD3D9 {

// What the Direct3D object reports.
extern D3DFORMAT g_DesktopFormat;
extern UINT g_R5G6B5ModeCount;
extern D3DCAPS9 g_Caps;  // adapter and device caps alike
// Formats CheckDeviceFormat accepts, as (usage, resource type, format); empty: every format.
struct FormatKey {
    DWORD Usage;
    D3DRESOURCETYPE Type;
    D3DFORMAT Format;
    bool operator<(const FormatKey& o) const
    {
        return Usage != o.Usage ? Usage < o.Usage : Type != o.Type ? Type < o.Type : Format < o.Format;
    }
};
extern std::set<FormatKey> g_Formats;
extern bool g_AllFormats;
// CheckDeviceMultiSampleType: the largest type accepted and the quality levels it reports.
extern int g_MaxMultiSample;
extern DWORD g_MultiSampleLevels;
// The present parameters, behaviour flags and display-mode pointer of the last device creation
// (plain or extended), successful or not.
extern D3DPRESENT_PARAMETERS g_LastPresent;
extern DWORD g_LastBehaviour;
extern bool g_LastHadDisplayMode;
extern D3DDISPLAYMODEEX g_LastDisplayMode;
// The elements of the vertex declarations created, in order.
extern std::vector<std::vector<D3DVERTEXELEMENT9>> g_Declarations;

// Vertex and index buffers: made only while g_MakeBuffers is set (otherwise creations succeed with
// a null buffer). Each one made is listed with its bytes, which outlive its release.
struct BufferRecordData {
    std::vector<unsigned char> Bytes;
    DWORD Usage = 0, Format = 0;  // format: the FVF code or the index format
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    int Locks = 0, Unlocks = 0;
    bool Released = false;
};
struct BufferRecord {
    const void* Object;  // the interface pointer handed out (compare only)
    std::shared_ptr<BufferRecordData> Data;
};
extern bool g_MakeBuffers;
// Vertex and pixel shaders: made only while g_MakeShaders is set (otherwise creations succeed with
// the out-pointer as the caller left it).
extern bool g_MakeShaders;
// Textures (with a surface per level) and depth-stencil surfaces: made only while g_MakeTextures is
// set (otherwise creations succeed with the out-pointer as the caller left it).
extern bool g_MakeTextures;
extern std::vector<BufferRecord> g_Buffers;

// Back to the defaults: an X8R8G8B8 desktop, shader-model 3.0 caps, every format offered, empty
// log and scripts.
void Reset();
// The fake Direct3D object (the caller owns one reference).
IDirect3D9Ex* CreateDirect3D();

std::vector<std::string> Names();
int Count(const std::string& name);
// The calls of one method, in order.
std::vector<Call> Calls(const std::string& name);
// The log as one text, a line per call "Name(a, b, ...)".
std::string Text();

}  // namespace FakeD3D9
