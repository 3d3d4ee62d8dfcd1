// DXGI: the factory, its one adapter (the GL renderer), an output per monitor of the layer,
// swap chains that present a texture into a window. The library reaches them through
// CreateDXGIFactory of "dxgi.dll".
#pragma once

#include "PlatformOle32.h"

// Declares the DXGI records, enums and pure abstract COM interfaces through which a program finds
// a display and shows a picture; the interface methods have no bodies here. Control runs from
// CreateDXGIFactory to the factory, from there to its adapter and the adapter's outputs.
// CreateSwapChain joins a device, a window and a filled description. The caller then draws into
// buffer 0 and shows it with Present. Methods report success through an HRESULT and hand objects
// or records back through pointer parameters.
typedef float FLOAT;
typedef uint8_t UINT8;

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005)
// The top bit is clear here (0x087A against 0x887A in the errors above), so SUCCEEDED accepts this
// code. A caller that wants to notice a hidden window has to compare with it explicitly.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001)

// Values are written out because the numbering has gaps: without the explicit 27,
// R8G8B8A8_TYPELESS would follow R32G32_SINT (18) as 19. The name gives channel order and bit
// widths, the suffix how the bits are read; TYPELESS fixes only the layout and leaves the reading
// to a view.
typedef enum DXGI_FORMAT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32A32_UINT = 3,
    DXGI_FORMAT_R32G32B32A32_SINT = 4,
    DXGI_FORMAT_R32G32B32_TYPELESS = 5,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R32G32B32_UINT = 7,
    DXGI_FORMAT_R32G32B32_SINT = 8,
    DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R16G16B16A16_UINT = 12,
    DXGI_FORMAT_R16G16B16A16_SNORM = 13,
    DXGI_FORMAT_R16G16B16A16_SINT = 14,
    DXGI_FORMAT_R32G32_TYPELESS = 15,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R32G32_UINT = 17,
    DXGI_FORMAT_R32G32_SINT = 18,
    DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R8G8B8A8_SNORM = 31,
    DXGI_FORMAT_R8G8B8A8_SINT = 32,
    DXGI_FORMAT_R16G16_TYPELESS = 33,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R16G16_UNORM = 35,
    DXGI_FORMAT_R16G16_UINT = 36,
    DXGI_FORMAT_R16G16_SNORM = 37,
    DXGI_FORMAT_R16G16_SINT = 38,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R32_SINT = 43,
    // This and the next three share one 32-bit layout, 24 bits of depth and 8 of stencil. The D24
    // form is for depth-stencil use, while the two X forms read just the depth or just the stencil
    // part.
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
    DXGI_FORMAT_R8G8_TYPELESS = 48,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R8G8_UINT = 50,
    DXGI_FORMAT_R8G8_SNORM = 51,
    DXGI_FORMAT_R8G8_SINT = 52,
    DXGI_FORMAT_R16_TYPELESS = 53,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_D16_UNORM = 55,
    DXGI_FORMAT_R16_UNORM = 56,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R16_SNORM = 58,
    DXGI_FORMAT_R16_SINT = 59,
    DXGI_FORMAT_R8_TYPELESS = 60,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_R8_UINT = 62,
    DXGI_FORMAT_R8_SNORM = 63,
    DXGI_FORMAT_R8_SINT = 64,
    DXGI_FORMAT_A8_UNORM = 65,
    // BC formats store 4 x 4 pixel blocks, so sizes count blocks, not pixels: BC1 takes 8 bytes a
    // block, BC2 and BC3 take 16. A 256 x 256 BC1 image is 64 * 64 * 8 = 32768 bytes.
    DXGI_FORMAT_BC1_TYPELESS = 70,
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC1_UNORM_SRGB = 72,
    DXGI_FORMAT_BC2_TYPELESS = 73,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC2_UNORM_SRGB = 75,
    DXGI_FORMAT_BC3_TYPELESS = 76,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_BC3_UNORM_SRGB = 78,
    DXGI_FORMAT_B5G6R5_UNORM = 85,
    DXGI_FORMAT_B5G5R5A1_UNORM = 86,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
    // Not a pixel format; it makes the enum's underlying type wide enough for a 32-bit value.
    DXGI_FORMAT_FORCE_UINT = 0xffffffff
} DXGI_FORMAT;

// A fraction keeps rates exact that a whole number cannot: 60000 / 1001 is about 59.94 Hz. Nothing
// in the type rules out a zero denominator, so check it before dividing.
typedef struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
} DXGI_RATIONAL;

typedef enum DXGI_MODE_SCANLINE_ORDER {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
    DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
    DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3
} DXGI_MODE_SCANLINE_ORDER;

typedef enum DXGI_MODE_SCALING {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2
} DXGI_MODE_SCALING;

// From IDENTITY on, the angle is (value - 1) * 90 degrees: ROTATE270 is (4 - 1) * 90. UNSPECIFIED
// (0) does not fit that formula and needs its own case.
typedef enum DXGI_MODE_ROTATION {
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_MODE_ROTATION_IDENTITY = 1,
    DXGI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_MODE_ROTATION_ROTATE270 = 4
} DXGI_MODE_ROTATION;

typedef struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

// Count 1 with Quality 0 means no multisampling. A zeroed record has Count 0, which is not the
// same thing.
typedef struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
} DXGI_SAMPLE_DESC;

// Bits to be combined with OR: a buffer that is drawn to and later sampled has 0x20 | 0x10 = 0x30.
typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020u
#define DXGI_USAGE_BACK_BUFFER 0x00000040u
#define DXGI_USAGE_SHARED 0x00000080u
#define DXGI_USAGE_READ_ONLY 0x00000100u
#define DXGI_USAGE_DISCARD_ON_PRESENT 0x00000200u
#define DXGI_USAGE_UNORDERED_ACCESS 0x00000400u

// Value 2 is unassigned, so the values cannot serve as a dense table index. A zeroed swap chain
// description selects DISCARD.
typedef enum DXGI_SWAP_EFFECT {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
} DXGI_SWAP_EFFECT;

#define DXGI_SWAP_CHAIN_FLAG_NONPREROTATED 1u
#define DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH 2u
#define DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE 4u

#define DXGI_MWA_NO_WINDOW_CHANGES 1u
#define DXGI_MWA_NO_ALT_ENTER 2u
#define DXGI_MWA_NO_PRINT_SCREEN 4u

// For the flags of Present. The swap chain flags and the window association flags also use 1, 2
// and 4 and are passed as UINT too, so the compiler cannot catch a constant from the wrong set.
#define DXGI_PRESENT_TEST 0x00000001u
#define DXGI_PRESENT_DO_NOT_SEQUENCE 0x00000002u
#define DXGI_PRESENT_RESTART 0x00000004u

#define DXGI_MAX_SWAP_CHAIN_BUFFERS 16u

typedef struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

// One 64-bit identifier in two halves; two are equal when both halves match. HighPart is signed
// and LowPart unsigned, so widen before joining: high 1 and low 2 give 0x100000002.
typedef struct LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID;

// Description has room for 127 characters and the terminator. The memory sizes are in bytes and
// pointer-sized, so the record's layout depends on the build's word size.
typedef struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

// The right and bottom of DesktopCoordinates are exclusive: left 1920 and right 3840 make a
// monitor 1920 pixels wide. Left and top may be negative for a monitor placed before the primary
// one.
typedef struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

// {aec22fb8-76f3-4639-9be0-28eb43a67a2e}
inline constexpr IID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
// {7b7166ec-21c7-44ae-b21a-c9ae321ae369}
inline constexpr IID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
// {2411e7e1-12ac-4ccf-bd14-9798e8534dc0}
inline constexpr IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
// {ae02eedb-c735-4690-8d52-5a8dc20213aa}
inline constexpr IID IID_IDXGIOutput = {0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
// {310d36a0-d2e7-4c0a-aa04-6a9d23b8886a}
inline constexpr IID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
// {54ec77fa-1377-44e6-8c32-88fd5f44c84c}
inline constexpr IID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
// {77db970f-6276-48ba-ba28-070143b4392c}
inline constexpr IID IID_IDXGIDevice1 = {0x77db970f, 0x6276, 0x48ba, {0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c}};

// Root of the interfaces below. Methods take their virtual table slots in declaration order, base
// first, so adding one here moves the slots of each derived interface and callers must be rebuilt.
struct IDXGIObject : IUnknown {
    // The iid names the interface wanted from the parent. By COM's rule the returned pointer
    // carries a reference that the caller releases.
    virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) = 0;
};

struct IDXGIOutput : IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    // Waits for the output's next vertical blank, on the layer's clock at the monitor's refresh.
    virtual HRESULT STDMETHODCALLTYPE WaitForVBlank() = 0;
};

struct IDXGIAdapter : IDXGIObject {
    // DXGI_ERROR_NOT_FOUND past the last output.
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIDeviceSubObject : IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) = 0;
};

struct IDXGISwapChain : IDXGIDeviceSubObject {
    // Sync interval 0 never waits; 1-4 wait that many refresh periods of the layer's clock
    // after the previous paced present.
    virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
    // Adds a reference to buffer 0 (the only buffer that can be asked for).
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) = 0;
    // Full screen is SDL's desktop full screen; output is ignored.
    virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* output) = 0;
    // Can return two results; an output handed back is a counted reference, to be released by the
    // caller.
    virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** output) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    // Width or height 0 take the window's client size; DXGI_ERROR_INVALID_CALL while a
    // reference to a buffer (or a view of it) is held outside the swap chain.
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) = 0;
};

struct IDXGIFactory : IDXGIObject {
    // One adapter: index 0; DXGI_ERROR_NOT_FOUND beyond.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) = 0;
    // device: the ID3D11Device (any of its interfaces) whose textures the swap chain holds.
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};

// The way from an existing device back to the factory: query the device for this interface, take
// its adapter, then ask the adapter's GetParent for IDXGIFactory.
struct IDXGIDevice : IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) = 0;
};

// Has its own IID, so a holder of IDXGIDevice obtains it with QueryInterface instead of a cast.
struct IDXGIDevice1 : IDXGIDevice {
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT maxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* maxLatency) = 0;
};

// dxgi.dll's entry point: iid must be IDXGIFactory's (or IUnknown's).
HRESULT CreateDXGIFactory(REFIID iid, void** factory);
