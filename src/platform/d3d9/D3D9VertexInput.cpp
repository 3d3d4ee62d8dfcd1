// FVF codes and vertex declarations as element lists, with their GL attribute formats.
#include "d3d9/D3D9VertexInput.h"

namespace platform::d3d9 {

// Turns either Direct3D 9 description of a vertex, an FVF code or a declaration array, into one
// list of VERTEX_ELEMENT, then maps elements to GL attribute formats and locations.
// ElementsFromFvf computes the offsets itself, while ReadDeclaration checks and copies those the
// caller gives. Locations come from a fixed numbering or from a shader's inputs. The last
// functions turn a primitive type and count into a vertex count and a GL mode. No state is kept
// between calls.
uint32_t DeclTypeSize(uint32_t type)
{
    static const uint8_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    // Types past the table's 17 entries have size 0.
    return type < sizeof kSizes ? kSizes[type] : 0;
}

namespace {

// Appends at the running offset in stream 0 and moves the offset on, so the order of calls is the
// memory layout.
void Add(std::vector<VERTEX_ELEMENT>& elements, uint32_t& offset, uint8_t type, uint8_t usage, uint8_t index)
{
    elements.push_back({0, static_cast<uint16_t>(offset), type, 0, usage, index});
    offset += DeclTypeSize(type);
}

}  // namespace

bool ElementsFromFvf(uint32_t fvf, std::vector<VERTEX_ELEMENT>& elements, uint32_t* stride)
{
    elements.clear();
    const uint32_t known = FVF_POSITION_MASK | FVF_NORMAL | FVF_PSIZE | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEXCOUNT_MASK |
                           FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;
    if (fvf & ~known) return false;
    const uint32_t position = fvf & FVF_POSITION_MASK;
    const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    // Each coordinate set owns two size bits from bit 16 up: with one set, bits 18 and above must
    // be clear. With eight sets the shift would be 32, undefined for a 32-bit value, hence the
    // test for fewer than eight.
    if (texCount > 8) return false;
    // Size bits of coordinate sets the code does not have must be clear.
    if (texCount < 8 && (fvf >> (16 + 2 * texCount)) != 0) return false;
    if ((fvf & FVF_LASTBETA_UBYTE4) && (fvf & FVF_LASTBETA_D3DCOLOR)) return false;
    uint32_t offset = 0;
    int betas = 0;
    switch (position) {
    // Without a position, colours and coordinates are still accepted, but a normal or point size
    // is not. A code of 0 succeeds with an empty list and stride 0.
    case 0:
        if (fvf != 0 && (fvf & (FVF_NORMAL | FVF_PSIZE))) return false;
        break;
    case FVF_XYZ: Add(elements, offset, DECLTYPE_FLOAT3, USAGE_POSITION, 0); break;
    case FVF_XYZRHW: Add(elements, offset, DECLTYPE_FLOAT4, USAGE_POSITIONT, 0); break;
    case FVF_XYZW: Add(elements, offset, DECLTYPE_FLOAT4, USAGE_POSITION, 0); break;
    case 0x006:
    case 0x008:
    case 0x00A:
    case 0x00C:
    case 0x00E:
        Add(elements, offset, DECLTYPE_FLOAT3, USAGE_POSITION, 0);
        // 0x006 gives 1 beta and 0x00E gives 5.
        betas = static_cast<int>((position - 0x004) / 2);
        break;
    default: return false;
    }
    // The position may already be in the list here, so callers must go by the return value; stride
    // is written only on success.
    if ((fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) && betas == 0) return false;
    if (betas > 0) {
        // A LASTBETA flag turns the last beta into four bytes of blend indices. For 0x008 with
        // UBYTE4, one float weight sits at offset 12 and the indices at 16.
        const bool lastIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
        const int weights = lastIndices ? betas - 1 : betas;
        if (weights > 0)
            Add(elements, offset,
                static_cast<uint8_t>(DECLTYPE_FLOAT1 + weights - 1 > DECLTYPE_FLOAT4 ? DECLTYPE_FLOAT4
                                                                                     : DECLTYPE_FLOAT1 + weights - 1),
                USAGE_BLENDWEIGHT, 0);
        // No element type holds five floats, so the fifth weight gets no element, but its 4 bytes
        // must still be skipped. For 0x00E without a LASTBETA flag, the weights start at 12 and
        // the next field at 32.
        if (weights > 4) offset += 4 * static_cast<uint32_t>(weights - 4);
        if (lastIndices)
            Add(elements, offset, (fvf & FVF_LASTBETA_UBYTE4) ? DECLTYPE_UBYTE4 : DECLTYPE_D3DCOLOR, USAGE_BLENDINDICES,
                0);
    }
    if (fvf & FVF_NORMAL) Add(elements, offset, DECLTYPE_FLOAT3, USAGE_NORMAL, 0);
    if (fvf & FVF_PSIZE) Add(elements, offset, DECLTYPE_FLOAT1, USAGE_PSIZE, 0);
    if (fvf & FVF_DIFFUSE) Add(elements, offset, DECLTYPE_D3DCOLOR, USAGE_COLOR, 0);
    if (fvf & FVF_SPECULAR) Add(elements, offset, DECLTYPE_D3DCOLOR, USAGE_COLOR, 1);
    for (uint32_t t = 0; t < texCount; ++t) {
        // Indexed by the set's two size bits; clear bits mean two floats, and the value 3 means
        // one.
        static const uint8_t kSizeTypes[] = {DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1};
        Add(elements, offset, kSizeTypes[(fvf >> (16 + 2 * t)) & 3], USAGE_TEXCOORD, static_cast<uint8_t>(t));
    }
    // Position, normal and one two-float coordinate set give 12 + 12 + 8 = 32.
    if (stride) *stride = offset;
    return true;
}

bool ReadDeclaration(const VERTEX_ELEMENT* declaration, std::vector<VERTEX_ELEMENT>& elements)
{
    elements.clear();
    if (declaration == nullptr) return false;
    // Runs one step past the element limit so that a full declaration can still be followed by its
    // end marker. The marker is tested before anything else, and nothing after it is read.
    for (size_t i = 0; i <= kMaxDeclElements; ++i) {
        const VERTEX_ELEMENT e = declaration[i];
        if (e.Stream == 0xFF && e.Type == DECLTYPE_UNUSED) return true;
        if (i == kMaxDeclElements) break;
        // The list counts only when true is returned: a rejection here or below leaves the
        // elements read so far in it.
        if (e.Stream >= kDeclStreams || e.Type >= DECLTYPE_UNUSED || e.Method > 6 || e.Usage > USAGE_SAMPLE ||
            (e.Offset & 3) != 0)
            return false;
        if (e.UsageIndex > 15) return false;
        // A usage and index pair may occur once, even across streams, because attribute locations
        // are looked up by that pair.
        for (const VERTEX_ELEMENT& other : elements)
            if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return false;
        elements.push_back(e);
    }
    // The limit was reached without an end marker.
    elements.clear();
    return false;
}

bool IsPretransformed(const std::vector<VERTEX_ELEMENT>& elements)
{
    for (const VERTEX_ELEMENT& e : elements)
        if (e.Usage == USAGE_POSITIONT) return true;
    return false;
}

AttributeFormat AttributeFormatOf(uint32_t declType)
{
    switch (declType) {
    case DECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // GL accepts GL_BGRA as a size only for normalised data.
    case DECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};  // bytes B, G, R, A
    case DECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};         // 0-255 as integers
    case DECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case DECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case DECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case DECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case DECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case DECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    // GL takes this packed type with four components, not three, so the top two bits arrive as the
    // fourth.
    case DECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case DECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case DECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    // A size of 0 marks a type with no GL format.
    default: return {0, GL_INVALID_ENUM, GL_FALSE};
    }
}

int FixedFunctionLocation(uint32_t usage, uint32_t usageIndex)
{
    // Locations 0 to 4 exist for index 0 only; colours take 5 and 6, coordinate sets 7 to 14. Both
    // position usages share 0, and anything else gets -1.
    if (usageIndex == 0) {
        switch (usage) {
        case USAGE_POSITION:
        case USAGE_POSITIONT: return 0;
        case USAGE_BLENDWEIGHT: return 1;
        case USAGE_BLENDINDICES: return 2;
        case USAGE_NORMAL: return 3;
        case USAGE_PSIZE: return 4;
        default: break;
        }
    }
    if (usage == USAGE_COLOR && usageIndex < 2) return 5 + static_cast<int>(usageIndex);
    if (usage == USAGE_TEXCOORD && usageIndex < 8) return 7 + static_cast<int>(usageIndex);
    return -1;
}

int ShaderLocation(const ShaderInfo& info, uint32_t usage, uint32_t usageIndex)
{
    for (const ShaderInput& in : info.inputs) {
        // A shader's POSITION input also takes POSITIONT data.
        const bool same = in.usage == usage || (in.usage == USAGE_POSITION && usage == USAGE_POSITIONT);
        if (same && in.usageIndex == usageIndex) return static_cast<int>(in.reg);
    }
    // The shader has no input for this element.
    return -1;
}

uint64_t VertexCountOf(uint32_t type, uint32_t primitives)
{
    // Without this, a strip or fan of no primitives would still ask for one or two vertices.
    if (primitives == 0) return 0;
    // Widened before the arithmetic: 2,000,000,000 separate triangles need 6,000,000,000 vertices,
    // more than 32 bits hold.
    const uint64_t n = primitives;
    switch (type) {
    case 1: return n;
    case 2: return 2 * n;
    case 3: return n + 1;
    case 4: return 3 * n;
    case 5:
    // Each triangle after the first adds one vertex, so 5 triangles need 7.
    case 6: return n + 2;
    default: return 0;
    }
}

// Uses the same type numbers as VertexCountOf, and the two must stay in step; a type outside 1 to
// 6 gives GL_INVALID_ENUM here and 0 there.
GLenum PrimitiveMode(uint32_t type)
{
    switch (type) {
    case 1: return GL_POINTS;
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 4: return GL_TRIANGLES;
    case 5: return GL_TRIANGLE_STRIP;
    case 6: return GL_TRIANGLE_FAN;
    default: return GL_INVALID_ENUM;
    }
}

}  // namespace platform::d3d9
