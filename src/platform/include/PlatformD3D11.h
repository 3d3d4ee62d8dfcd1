// Direct3D 11: the device, its immediate context, resources, views, state objects and shaders,
// drawn with OpenGL 3.3 core. Shader "byte code" is the layer's shader container (GLSL 330 with
// reflection, made by the shader packer). The library reaches the device through
// D3D11CreateDevice of "d3d11.dll".
#pragma once

#include "PlatformDxgi.h"

// Descriptors filled in by the caller go to the Create methods of ID3D11Device, which return
// reference-counted objects through their last parameter. Views select part of a resource, and the
// context binds views, buffers, shaders and state objects before Draw or DrawIndexed uses them.
// The interfaces carry a subset of Direct3D 11's methods, so their virtual tables differ from the
// system's: caller and implementation must be built against the same declarations, and adding or
// moving a virtual method shifts the slots after it.
#define D3D11_SDK_VERSION 7u

// The top hex digit is the major version and the next one the minor, so 0xa100 is 10.1 and a plain
// numeric comparison ranks two levels.
typedef enum D3D_FEATURE_LEVEL {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100
} D3D_FEATURE_LEVEL;

typedef enum D3D_DRIVER_TYPE {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5
} D3D_DRIVER_TYPE;

#define D3D11_CREATE_DEVICE_SINGLETHREADED 0x1u
#define D3D11_CREATE_DEVICE_DEBUG 0x2u
#define D3D11_CREATE_DEVICE_BGRA_SUPPORT 0x20u

// The usage decides how data gets in and out: DEFAULT is filled by UpdateSubresource or the GPU,
// IMMUTABLE needs its data at creation because nothing can write it later, DYNAMIC is mapped for
// writing, and STAGING cannot be bound but can be mapped to read back what CopyResource put there.
typedef enum D3D11_USAGE {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3
} D3D11_USAGE;

// Bits to combine. A view needs the matching bit on its resource, so a depth texture that is
// sampled later is created with 0x40 | 0x8 = 0x48.
#define D3D11_BIND_VERTEX_BUFFER 0x1u
#define D3D11_BIND_INDEX_BUFFER 0x2u
#define D3D11_BIND_CONSTANT_BUFFER 0x4u
#define D3D11_BIND_SHADER_RESOURCE 0x8u
#define D3D11_BIND_STREAM_OUTPUT 0x10u
#define D3D11_BIND_RENDER_TARGET 0x20u
#define D3D11_BIND_DEPTH_STENCIL 0x40u
#define D3D11_BIND_UNORDERED_ACCESS 0x80u

// Separate bits, though a DYNAMIC resource takes WRITE alone; a STAGING one may have both,
// 0x30000.
#define D3D11_CPU_ACCESS_WRITE 0x10000u
#define D3D11_CPU_ACCESS_READ 0x20000u

#define D3D11_RESOURCE_MISC_GENERATE_MIPS 0x1u
#define D3D11_RESOURCE_MISC_SHARED 0x2u
#define D3D11_RESOURCE_MISC_TEXTURECUBE 0x4u

// CheckFormatSupport combines these in one value, so test them with a mask: 0x4220 is a 2D texture
// (0x20) that can be sampled (0x200) and rendered to (0x4000).
#define D3D11_FORMAT_SUPPORT_BUFFER 0x1u
#define D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER 0x2u
#define D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER 0x4u
#define D3D11_FORMAT_SUPPORT_TEXTURE2D 0x20u
#define D3D11_FORMAT_SUPPORT_TEXTURE3D 0x40u
#define D3D11_FORMAT_SUPPORT_TEXTURECUBE 0x80u
#define D3D11_FORMAT_SUPPORT_SHADER_LOAD 0x100u
#define D3D11_FORMAT_SUPPORT_SHADER_SAMPLE 0x200u
#define D3D11_FORMAT_SUPPORT_MIP 0x1000u
#define D3D11_FORMAT_SUPPORT_RENDER_TARGET 0x4000u
#define D3D11_FORMAT_SUPPORT_BLENDABLE 0x8000u
#define D3D11_FORMAT_SUPPORT_DEPTH_STENCIL 0x10000u
#define D3D11_FORMAT_SUPPORT_CPU_LOCKABLE 0x20000u

// Compare these by equality, not as bits: READ_WRITE happens to be READ | WRITE, but
// WRITE_NO_OVERWRITE is 5, which has the READ bit set and allows no reading. WRITE_DISCARD leaves
// the old contents undefined; WRITE_NO_OVERWRITE is the caller's promise not to touch data that
// submitted draws still use.
typedef enum D3D11_MAP {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5
} D3D11_MAP;
#define D3D11_MAP_FLAG_DO_NOT_WAIT 0x100000u

// GetType reports one of these, which tells the holder of a plain ID3D11Resource which derived
// interface it has.
typedef enum D3D11_RESOURCE_DIMENSION {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4
} D3D11_RESOURCE_DIMENSION;

// Selects which union member of the view descriptor is read. The three view enums are numbered
// separately, so a value must not be carried from one to another.
typedef enum D3D11_SRV_DIMENSION {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_BUFFER = 1,
    D3D11_SRV_DIMENSION_TEXTURE1D = 2,
    D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
    D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_SRV_DIMENSION_TEXTURE3D = 8,
    D3D11_SRV_DIMENSION_TEXTURECUBE = 9
} D3D11_SRV_DIMENSION;

// Agrees with the shader-resource numbering up to 8 but has no cube entry: a cube face is rendered
// to as one slice of a TEXTURE2DARRAY view.
typedef enum D3D11_RTV_DIMENSION {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_BUFFER = 1,
    D3D11_RTV_DIMENSION_TEXTURE1D = 2,
    D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_RTV_DIMENSION_TEXTURE3D = 8
} D3D11_RTV_DIMENSION;

// Without a buffer entry the numbers sit one lower than in the other two enums: TEXTURE2D is 3
// here and 4 there, where 4 here means an array.
typedef enum D3D11_DSV_DIMENSION {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE1D = 1,
    D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
    D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6
} D3D11_DSV_DIMENSION;

#define D3D11_CLEAR_DEPTH 0x1u
#define D3D11_CLEAR_STENCIL 0x2u

// Lists take separate vertices for each primitive and strips share them: two triangles need 6
// vertices as a list and 4 as a strip. UNDEFINED is the state before a topology is set, and
// nothing can be drawn with it.
typedef enum D3D11_PRIMITIVE_TOPOLOGY {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5
} D3D11_PRIMITIVE_TOPOLOGY;

typedef enum D3D11_INPUT_CLASSIFICATION {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1
} D3D11_INPUT_CLASSIFICATION;
// As AlignedByteOffset, places an element right after the previous one in the same slot, with
// alignment if needed: after three 32-bit floats at offset 0 the next element starts at 12.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffffu

typedef enum D3D11_FILL_MODE { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 } D3D11_FILL_MODE;
// Which side counts as front is decided by FrontCounterClockwise in the rasterizer descriptor, so
// the two must be changed together.
typedef enum D3D11_CULL_MODE { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 } D3D11_CULL_MODE;

// The new value is the left operand and the stored one the right. Numbering starts at 1, so a
// zero-filled descriptor holds no valid function. Less one, the value is a set of accepted
// outcomes (less 1, equal 2, greater 4): LESS_EQUAL is 4 - 1 = 3 = 1 | 2, the same order as GL's
// comparison constants from GL_NEVER.
typedef enum D3D11_COMPARISON_FUNC {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8
} D3D11_COMPARISON_FUNC;

typedef enum D3D11_DEPTH_WRITE_MASK { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 } D3D11_DEPTH_WRITE_MASK;

// The SAT forms stop at the ends of the range while the plain ones wrap: with eight bits, INCR_SAT
// keeps 255 at 255 and INCR turns it into 0.
typedef enum D3D11_STENCIL_OP {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8
} D3D11_STENCIL_OP;

// The numbering skips 12 and 13, so a translation table indexed by value needs room for the gap.
// The SRC1 factors read the pixel shader's second color output, and the COLOR factors are not
// valid for the alpha channel.
typedef enum D3D11_BLEND {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
    D3D11_BLEND_SRC1_COLOR = 16,
    D3D11_BLEND_INV_SRC1_COLOR = 17,
    D3D11_BLEND_SRC1_ALPHA = 18,
    D3D11_BLEND_INV_SRC1_ALPHA = 19
} D3D11_BLEND;

typedef enum D3D11_BLEND_OP {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5
} D3D11_BLEND_OP;

#define D3D11_COLOR_WRITE_ENABLE_RED 1u
#define D3D11_COLOR_WRITE_ENABLE_GREEN 2u
#define D3D11_COLOR_WRITE_ENABLE_BLUE 4u
#define D3D11_COLOR_WRITE_ENABLE_ALPHA 8u
#define D3D11_COLOR_WRITE_ENABLE_ALL 15u

typedef enum D3D11_TEXTURE_ADDRESS_MODE {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5
} D3D11_TEXTURE_ADDRESS_MODE;

// The value is a bit field: 0x01 is linear between mips, 0x04 linear magnification, 0x10 linear
// minification, 0x40 anisotropic and 0x80 comparison. MIN_LINEAR_MAG_POINT_MIP_LINEAR is thus 0x10
// + 0x01 = 0x11, and ANISOTROPIC is 0x40 with the three linear bits, 0x55.
typedef enum D3D11_FILTER {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0x00,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x01,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5
} D3D11_FILTER;

#define D3D11_FLOAT32_MAX 3.402823466e+38f
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffffu
// Must agree with the length of RenderTarget in D3D11_BLEND_DESC, which is written there as a
// plain 8.
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8u
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128u
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16u
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14u
#define D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT 32u
#define D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16u
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384u
#define D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION 2048u
// An element is four 32-bit components, 16 bytes, so the largest constant buffer a shader can see
// is 4096 * 16 = 65536 bytes.
#define D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT 4096u

typedef struct D3D11_BUFFER_DESC {
    // A constant buffer's size must be a multiple of 16 bytes: 20 bytes of constants need a
    // ByteWidth of 32.
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
} D3D11_BUFFER_DESC;

typedef struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    // 0 asks for the full chain down to 1x1: a 256x64 texture gets 9 levels, as the larger side
    // decides. A multisampled texture has exactly one.
    UINT MipLevels;
    // Six for a cube texture, one slice per face, together with D3D11_RESOURCE_MISC_TEXTURECUBE.
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

typedef struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    // Unlike an array size, the depth halves with each mip level: 16 slices at level 0 are 4 at
    // level 2.
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE3D_DESC;

// Creation takes an array of these, one per subresource, with the mips of a slice together: index
// = mip + slice * MipLevels, so mip 1 of slice 2 in a 4-level texture is 9.
typedef struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    // Bytes from one row to the next, or from one row of 4x4 blocks in a block-compressed format:
    // 256 texels at 8 bytes a block are 64 * 8 = 512.
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

typedef struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    // Chosen by the device and possibly larger than the row's own bytes, so copy row by row with
    // this pitch instead of assuming tightly packed texels.
    UINT RowPitch;
    UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// The right, bottom and back edges are exclusive: left 16 and right 48 cover 32 texels. For a
// buffer, left and right are bytes and the other axes run from 0 to 1.
typedef struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
} D3D11_BOX;

// The origin is the target's top-left corner with y downwards, whereas GL counts window y from the
// bottom. Depth from 0 to 1 is mapped to MinDepth + z * (MaxDepth - MinDepth).
typedef struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
} D3D11_VIEWPORT;

// Holds edges, not a size: right and bottom are exclusive pixel positions, in contrast to the
// width and height of a viewport.
typedef RECT D3D11_RECT;

typedef struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    // Must be 0 for per-vertex data; for per-instance data, the number of instances that share one
    // element before the next is read.
    UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

// A zero-filled descriptor is not the default state: fill and cull modes have no value 0, and a
// zero DepthClipEnable turns off the depth clipping that the default has on.
typedef struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    // The rectangles of RSSetScissorRects have no effect on draws while this is false.
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

// One of the three operations runs per sample: StencilFailOp when the stencil test fails,
// StencilDepthFailOp when it passes but depth fails, StencilPassOp when both pass.
typedef struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
} D3D11_DEPTH_STENCILOP_DESC;

typedef struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    // Applied to both the reference and the stored value before they are compared: with 0x0f, 0x31
    // and 0x21 count as equal. The write mask limits which bits an operation may change.
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
} D3D11_DEPTH_STENCIL_DESC;

typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;

typedef struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    // When false, RenderTarget[0] applies to all bound targets and the other seven entries are
    // ignored.
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

typedef struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    // Used by the anisotropic filters, from 1 to 16. In the same way ComparisonFunc matters to the
    // COMPARISON filters and BorderColor to BORDER addressing.
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

typedef struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    // Counted from MostDetailedMip; 0xffffffff means all the remaining levels, so starting at 2 in
    // a 9-level texture gives 7.
    UINT MipLevels;
} D3D11_TEX2D_SRV;
typedef struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;
typedef struct D3D11_TEX2DMS_SRV {
    // A multisampled texture has a single level, so there is nothing to select; the member stands
    // in for an otherwise empty struct.
    UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_SRV;
typedef struct D3D11_TEX3D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D11_TEX3D_SRV;
typedef struct D3D11_TEXCUBE_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D11_TEXCUBE_SRV;

// ViewDimension says which union member is valid; reading another misinterprets the same bytes.
// Format must be a concrete one even where the resource's format is typeless. By Direct3D's
// convention a null descriptor means the whole resource in its own format.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX2DMS_SRV Texture2DMS;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_TEXCUBE_SRV TextureCube;
    };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef struct D3D11_TEX2D_RTV {
    UINT MipSlice;
} D3D11_TEX2D_RTV;
typedef struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;
typedef struct D3D11_TEX2DMS_RTV {
    UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_RTV;
typedef struct D3D11_TEX3D_RTV {
    UINT MipSlice;
    // Counted in the slices of the chosen mip, not of level 0; a WSize of 0xffffffff takes the
    // slices from here to the end.
    UINT FirstWSlice;
    UINT WSize;
} D3D11_TEX3D_RTV;

typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
        D3D11_TEX2DMS_RTV Texture2DMS;
        D3D11_TEX3D_RTV Texture3D;
    };
} D3D11_RENDER_TARGET_VIEW_DESC;

typedef struct D3D11_TEX2D_DSV {
    UINT MipSlice;
} D3D11_TEX2D_DSV;
typedef struct D3D11_TEX2D_ARRAY_DSV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_DSV;
typedef struct D3D11_TEX2DMS_DSV {
    UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_DSV;

typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    // 0 for an ordinary view that can be written.
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2D_ARRAY_DSV Texture2DArray;
        D3D11_TEX2DMS_DSV Texture2DMS;
    };
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// {db6f6ddb-ac77-4e88-8253-819df9bbf140}
inline constexpr IID IID_ID3D11Device = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
// {c0bfa96c-e089-44fb-8eaf-26f8796190da}
inline constexpr IID IID_ID3D11DeviceContext = {0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
// {dc8e63f3-d12b-4952-b47b-5e45026a862d}
inline constexpr IID IID_ID3D11Resource = {0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
// {48570b85-d1ee-4fcd-a250-eb350722b037}
inline constexpr IID IID_ID3D11Buffer = {0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
// {6f15aaf2-d208-4e89-9ab4-489535d34f9c}
inline constexpr IID IID_ID3D11Texture2D = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
// {037e866e-f56d-4357-a8af-9dabbe6e250e}
inline constexpr IID IID_ID3D11Texture3D = {0x037e866e, 0xf56d, 0x4357, {0xa8, 0xaf, 0x9d, 0xab, 0xbe, 0x6e, 0x25, 0x0e}};

struct ID3D11Device;

// GetDevice hands out a counted reference, so the caller must Release it or the device outlives
// its last real user.
struct ID3D11DeviceChild : IUnknown {
    // Adds a reference to the device.
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

struct ID3D11Texture3D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
    // Adds a reference to the resource.
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

struct ID3D11RenderTargetView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

struct ID3D11DepthStencilView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

// These add no methods; being distinct types, they let the compiler reject a vertex shader passed
// where a pixel shader belongs.
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : ID3D11DeviceChild {};

struct ID3D11BlendState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
struct ID3D11DepthStencilState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
struct ID3D11RasterizerState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

// The immediate context. Binding an object adds a reference that lasts while it is bound;
// ClearState drops them all and returns every setting to its default.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    // Fills slots start to start + count - 1 and leaves the others as they were: start 2 and count
    // 3 set slots 2, 3 and 4. A null entry unbinds its slot. Vertex and pixel stages have separate
    // slots, so a buffer used by both is set twice.
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
    // baseVertex is added to the index after it is read: an index of 5 with base 100 fetches
    // vertex 105. It is signed, so it may also move backwards.
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    virtual void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) = 0;
    // The pointer in `mapped` is valid until Unmap of the same subresource, which must come before
    // a draw uses the resource. A failed Map needs no Unmap.
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) = 0;
    // The three arrays run in parallel, `count` entries each; strides and offsets are in bytes.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets) = 0;
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // Replaces the whole set: target slots from `count` up are unbound, and a null depth view
    // leaves drawing without depth or stencil storage.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView) = 0;
    // A null state selects the default, which does not blend, and a null factor stands for 1, 1,
    // 1, 1.
    virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // A null box updates the whole subresource. The data is taken before the call returns, so the
    // caller may free or reuse its memory at once.
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch, UINT depthPitch) = 0;
    // Clears the whole view; viewports and scissor rectangles do not limit it, whereas GL's clear
    // does obey the scissor test.
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) = 0;
    virtual void STDMETHODCALLTYPE ClearState() = 0;
    // Submits the queued commands without waiting for them to finish.
    virtual void STDMETHODCALLTYPE Flush() = 0;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer) = 0;
    // `data` may be null, which leaves the contents undefined; otherwise it must hold an entry for
    // every mip of every slice.
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** view) = 0;
    // `code` is a vertex shader whose input signature the elements are matched against, so the
    // layout can serve other shaders with the same inputs.
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T codeSize, ID3D11InputLayout** layout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
    // A result of 0 levels means the format and sample count cannot be used together; otherwise
    // the valid qualities run from 0 to the result minus 1.
    virtual HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) = 0;
    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
    // Adds a reference to the context, which the caller has to release.
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// d3d11.dll's entry point. With an adapter the driver type must be D3D_DRIVER_TYPE_UNKNOWN;
// the level taken is the first of the list that the GL context meets (never 11_1); S_OK
// exactly on success.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* obtainedLevel, ID3D11DeviceContext** context);
