// The test-only model builder (see VqModelBuilder.h).
#include "model/VqModelBuilder.h"

#include <cstring>
#include <vector>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelInternal.h"

namespace ViRez {

namespace {

// Carves one zero-filled block into arrays: a first pass with no block measures, the second
// hands out the pointers.
struct Carver {
    // Stays null during the measuring pass, in which Take only advances Used and hands out null
    // pointers.
    uint8_t* Block = nullptr;
    size_t Used = 0;
    template <class T> T* Take(size_t count)
    {
        // Rounds the offset up to a multiple of 16 before each array, so arrays of different
        // element types can share the block: with 20 bytes used, the next array starts at offset
        // 32. The gap counts towards Used, so both passes arrive at the same offsets.
        Used = (Used + 15) & ~static_cast<size_t>(15);
        T* p = Block != nullptr ? reinterpret_cast<T*>(Block + Used) : nullptr;
        Used += sizeof(T) * count;
        return p;
    }
};

// Runs the layout twice, so the callback must ask for the same arrays with the same counts each
// time and do nothing beyond storing pointers. If the allocation fails, the second run is skipped
// and the caller's pointers keep the nulls of the first.
template <class Layout> uint8_t* CarveBlock(Layout layout)
{
    Carver measure;
    layout(measure);
    Carver carve;
    // A layout made up only of empty arrays still gets 16 bytes, so a null result means just one
    // thing, that the allocation failed.
    carve.Block = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(measure.Used == 0 ? 16 : measure.Used));
    if (carve.Block != nullptr) layout(carve);
    return carve.Block;
}

// The result is a separate allocation that passes to the caller. Null comes back for absent or
// empty input as well as for a failed allocation, so a caller that must tell these apart has to
// look at its source pointer too.
void* CopyBlock(const void* data, int size)
{
    if (data == nullptr || size <= 0) return nullptr;
    void* copy = VQ_ALLOC(static_cast<size_t>(size));
    if (copy != nullptr) std::memcpy(copy, data, static_cast<size_t>(size));
    return copy;
}

// Bytes from one position record to the next. The first three kinds have a fixed size; a weight
// list record is a header followed directly by MaxWeightCount index and weight pairs, so with
// MaxWeightCount 4 it is the header plus four pairs, even for a vertex that uses one.
int PositionSize(const MODEL_BUILD_LIST& list)
{
    switch (list.Kind) {
    case MODEL_LIST_RIGID: return static_cast<int>(sizeof(MODEL_POSITION_RIGID));
    case MODEL_LIST_SKIN4: return static_cast<int>(sizeof(MODEL_POSITION_SKIN4));
    case MODEL_LIST_SKIN8: return static_cast<int>(sizeof(MODEL_POSITION_SKIN8));
    default:
        return static_cast<int>(sizeof(MODEL_POSITION_WEIGHT_LIST) +
                                sizeof(MODEL_MATRIX_WEIGHT) * static_cast<size_t>(list.MaxWeightCount));
    }
}

// Checks everything that the builder later uses as an index, a divisor or a 16-bit value, so the
// filling code can do without range checks of its own.
bool IsValid(const MODEL_BUILD_DESC& d)
{
    if (d.FrameCount < 1 || d.MaterialCount < 0 || d.TextureCount < 0 || d.MeshCount < 0 || d.ListCount < 0 ||
        d.RigidBodyCount < 0 || d.JointCount < 0 || d.ShapeCount < 0 || d.AttachCapacity < 0)
        return false;
    // A parent must come before its child, which rules out cycles and forces frame 0 to be a root,
    // since for i = 0 the only accepted value is -1. CreateModel relies on this when it links the
    // tree in a single forward pass.
    for (int i = 0; i < d.FrameCount; ++i)
        if (d.Frames[i].Parent < -1 || d.Frames[i].Parent >= i || d.Frames[i].ShapeCount < 0) return false;
    for (int i = 0; i < d.MaterialCount; ++i)
        if (d.Materials[i].DiffuseTexture < -1 || d.Materials[i].DiffuseTexture >= d.TextureCount) return false;
    // One of the two images may be missing, but not both.
    for (int i = 0; i < d.TextureCount; ++i)
        if (d.Textures[i].ColorImage == nullptr && d.Textures[i].AlphaImage == nullptr) return false;
    for (int i = 0; i < d.MeshCount; ++i) {
        const MODEL_BUILD_MESH& m = d.Meshes[i];
        // Frame numbers may not decrease from mesh to mesh, because a frame stores only a pointer
        // to its first mesh and a count. Frames 0, 0, 2 are accepted; 0, 2, 0 would split the run
        // of frame 0 and is refused.
        if (m.Frame < 0 || m.Frame >= d.FrameCount || (i > 0 && m.Frame < d.Meshes[i - 1].Frame)) return false;
        // A mesh always needs a material, so a description with meshes but no materials fails
        // here. VertexCount of at least 1 also keeps the modulo in FillList from dividing by zero.
        if (m.Material < 0 || m.Material >= d.MaterialCount || m.VertexCount < 1 || m.TexCoordCount < 0) return false;
    }
    for (int i = 0; i < d.ListCount; ++i) {
        const MODEL_BUILD_LIST& l = d.Lists[i];
        // The same rule as for meshes and frames: the lists of one mesh must be adjacent, as the
        // mesh keeps a first pointer and a count.
        if (l.Mesh < 0 || l.Mesh >= d.MeshCount || (i > 0 && l.Mesh < d.Lists[i - 1].Mesh)) return false;
        // The index count is stored in 16 bits, hence the upper limit of 65535.
        if (l.Kind < 0 || l.Kind > 3 || l.VertexCount < 1 || l.IndexCount < 1 || l.IndexCount > 65535) return false;
        if (l.OutlineIndexCount < 0 || l.OutlineIndexCount > 65535 || l.BoneCount < 0 || l.PackCopies < 0) return false;
        // PositionSize is stored in 16 bits as well, and only this kind has a record size that
        // depends on the description.
        if (l.Kind == MODEL_LIST_WEIGHT_LIST && (l.MaxWeightCount < 1 || PositionSize(l) > 65535)) return false;
    }
    return true;
}

// Generated geometry of one list (see the header).
bool FillList(MODELBASE_TRIANGLE_LIST& list, const MODEL_BUILD_LIST& b, int meshVertices, int frameCount)
{
    // The caller must already have set Indices, OutlineIndices and BoneFrames to their parts of
    // the shared block, as the loops below write through them. Only VertexIndices and Positions
    // are allocated here, and each is marked as owned by the list.
    list.VertexIndices = static_cast<int32_t*>(VQ_ALLOC(sizeof(int32_t) * static_cast<size_t>(b.VertexCount)));
    list.VertexIndicesOwned = 1;
    const int positionSize = PositionSize(b);
    list.Positions = VQ_ALLOC_ZEROED(static_cast<size_t>(positionSize) * static_cast<size_t>(b.VertexCount) + 16);
    list.PositionsOwned = 1;
    if (list.VertexIndices == nullptr || list.Positions == nullptr) return false;
    // With 4 mesh vertices and 6 list vertices this gives 0, 1, 2, 3, 0, 1, so several list
    // vertices can share one mesh vertex.
    for (int i = 0; i < b.VertexCount; ++i) list.VertexIndices[i] = i % meshVertices;
    // k stays below 65535, so the value fits 16 bits however many vertices the list has.
    for (int k = 0; k < b.IndexCount; ++k) list.Indices[k] = static_cast<uint16_t>(k % b.VertexCount);
    for (int k = 0; k < b.OutlineIndexCount; ++k) list.OutlineIndices[k] = static_cast<uint16_t>(k % b.VertexCount);
    for (int j = 0; j < b.BoneCount; ++j) list.BoneFrames[j] = j % frameCount;
    // A list without bones uses 1 as the divisor, which avoids a modulo by zero and makes every
    // blend index 0.
    const int bones = b.BoneCount > 0 ? b.BoneCount : 1;
    for (int i = 0; i < b.VertexCount; ++i) {
        // The cast is needed because the accessor returns a const pointer, while the record lies
        // in the writable block allocated above.
        void* record = const_cast<void*>(Model_GetListPositionRecord(&list, i));
        const auto index = [i, bones](int j) { return static_cast<uint8_t>((i + j) % bones); };
        switch (b.Kind) {
        case MODEL_LIST_RIGID: {
            auto* p = static_cast<MODEL_POSITION_RIGID*>(record);
            p->Position[0] = static_cast<float>(i);
            p->Normal[2] = 1.0f;
            break;
        }
        case MODEL_LIST_SKIN4: {
            auto* p = static_cast<MODEL_POSITION_SKIN4*>(record);
            // The block was zero-filled, so the other weights stay 0 and the first blend index
            // alone carries the full weight; the remaining indices are filled in but contribute
            // nothing.
            p->Weights[0] = 1.0f;
            p->Position[0] = static_cast<float>(i);
            p->Normal[2] = 1.0f;
            for (int j = 0; j < 4; ++j) p->Indices[j] = index(j);
            break;
        }
        case MODEL_LIST_SKIN8: {
            auto* p = static_cast<MODEL_POSITION_SKIN8*>(record);
            p->Weights[0] = 1.0f;
            p->Position[0] = static_cast<float>(i);
            p->Normal[2] = 1.0f;
            for (int j = 0; j < 4; ++j) {
                p->Indices0[j] = index(j);
                // The second group continues the sequence of the first: with 6 bones, vertex 0
                // gets 0, 1, 2, 3 here and then 4, 5, 0, 1.
                p->Indices4[j] = index(j + 4);
            }
            break;
        }
        default: {
            auto* p = static_cast<MODEL_POSITION_WEIGHT_LIST*>(record);
            p->Position[0] = static_cast<float>(i);
            p->Normal[2] = 1.0f;
            // The pairs start right behind the fixed header, in the space that PositionSize added
            // for them.
            auto* pairs = reinterpret_cast<MODEL_MATRIX_WEIGHT*>(p + 1);
            pairs[0] = {0, 1.0f};
            // A second pair exists only when MaxWeightCount is above 1; writing it without this
            // test would run into the next record. Later pairs stay zero.
            if (b.MaxWeightCount > 1) pairs[1] = {-1, 0.0f};
            break;
        }
        }
    }
    return true;
}

bool FillMeshVertices(MODELBASE_MESH& mesh, int vertexCount)
{
    // The stride depends on TexCoordCount, which the caller must set first. Each coordinate set
    // adds two floats, 8 bytes, so two sets add 16 bytes to the head.
    mesh.VertexSize = MODEL_MESH_VERTEX_HEAD_SIZE + 8 * mesh.TexCoordCount;
    mesh.VertexCount = vertexCount;
    mesh.Vertices = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(static_cast<size_t>(mesh.VertexSize) * vertexCount));
    mesh.VerticesOwned = 1;
    if (mesh.Vertices == nullptr) return false;
    for (int v = 0; v < vertexCount; ++v) {
        auto* vertex =
            reinterpret_cast<MODELBASE_MESH_VERTEX*>(mesh.Vertices + static_cast<size_t>(v) * mesh.VertexSize);
        const uint8_t colour[4] = {0x10, 0x20, 0x30, 0x40};
        std::memcpy(vertex->Diffuse, colour, 4);
        std::memcpy(vertex->Specular, colour, 4);
        // The coordinate sets follow the fixed head of the vertex. Set k of vertex v holds (v, k),
        // so vertex 3 has (3, 0) in its first set and (3, 1) in its second.
        auto* uv = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(vertex) + MODEL_MESH_VERTEX_HEAD_SIZE);
        for (int k = 0; k < mesh.TexCoordCount; ++k) {
            uv[2 * k] = static_cast<float>(v);
            uv[2 * k + 1] = static_cast<float>(k);
        }
    }
    return true;
}

MODEL_NODE_STATE OpaqueVisible()
{
    MODEL_NODE_STATE s{};
    s.Visible = 1;
    for (float& c : s.ColorScale) c = 1.0f;
    s.Opacity = 1.0f;
    return s;
}

// Writes only the three diagonal entries, so the frame must come from zero-filled memory.
// DoubleMatrices decides which of the two matrices is set; the other is left as it was.
void SetIdentity(MODEL_FRAME& frame)
{
    if (g_DrawState.DoubleMatrices != 0) {
        for (int i = 0; i < 3; ++i) frame.WorldD.m[i][i] = 1.0;
    } else {
        for (int i = 0; i < 3; ++i) frame.WorldF.m[i][i] = 1.0f;
    }
}

// Change bits in preorder: bit 0 the whole Model, then each frame followed by its meshes and its
// children's subtrees, so that a frame's bits (its subtree's) are one run [First, End).
struct FrameBits {
    int First;
    int End;
};

// Walks the frame tree depth first with an explicit stack and hands out bit numbers from 1. Take a
// root frame 0 with one mesh and a child frame 1 with one mesh: frame 0 gets bit 1, its mesh bit
// 2, frame 1 bit 3 and its mesh bit 4, so the runs are [1, 5) and [3, 5).
void NumberFrames(const MODELBASE_HANDLE_DATA* base, std::vector<FrameBits>& frameBits, std::vector<int>& meshBits)
{
    const int frames = base->FrameCount;
    std::vector<std::vector<int>> children(static_cast<size_t>(frames));
    std::vector<int> roots;
    for (int f = 0; f < frames; ++f) {
        const int parent = base->Frames[f].Parent;
        (parent < 0 ? roots : children[static_cast<size_t>(parent)]).push_back(f);
    }
    frameBits.assign(static_cast<size_t>(frames), FrameBits{});
    meshBits.assign(static_cast<size_t>(base->MeshCount), 0);
    struct Item {
        int Frame;
        bool Exit;
    };
    std::vector<Item> stack;
    // Pushed in reverse, so that the stack yields the roots in index order; the children below are
    // handled likewise.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, false});
    int next = 1;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.Exit) {
            // By now the whole subtree has been numbered, so next is one past its last bit.
            frameBits[static_cast<size_t>(item.Frame)].End = next;
            continue;
        }
        frameBits[static_cast<size_t>(item.Frame)].First = next++;
        const MODELBASE_FRAME& frame = base->Frames[item.Frame];
        for (int j = 0; j < frame.MeshCount; ++j)
            meshBits[static_cast<size_t>(frame.Meshes + j - base->Meshes)] = next++;
        // The exit entry goes in beneath the children and is therefore popped only after all of
        // them and their descendants. Pushing it after them would close the run before the
        // children had their bits.
        stack.push_back({item.Frame, true});
        const std::vector<int>& kids = children[static_cast<size_t>(item.Frame)];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
    }
}

}  // namespace

// Works in three stages: validate the description, try out the textures, then create the handle
// and fill its record. From the handle onwards each failure leaves through fail(), which deletes
// the handle.
int ModelBuilder_CreateModelBase(const MODEL_BUILD_DESC* desc)
{
    if (desc == nullptr || !IsValid(*desc)) return -1;
    const MODEL_BUILD_DESC& d = *desc;
    // A trial decode whose images are released at once. Doing it before the handle is created
    // means that a texture that does not decode returns -1 without a half-filled record to undo.
    for (int i = 0; i < d.TextureCount; ++i) {
        const MODEL_BUILD_TEXTURE& t = d.Textures[i];
        RASTER_IMAGE color{}, alpha{};
        if (ModelCreateTextureColorBaseImage(&color, &alpha, t.ColorImage, t.ColorImageSize, t.AlphaImage,
                                             t.AlphaImageSize, t.Bump, t.BumpScale, 0) != 0)
            return -1;
        BaseImage_Release(&color);
        BaseImage_Release(&alpha);
    }
    const int handle = Handle_Create(HANDLE_TYPE_MODEL_BASE, 0, -1);
    if (handle < 0) return -1;
    auto* base = Model_GetModelBaseRecord(handle, 0);
    base->RefCount = 1;
    base->PackDraw = d.PackDraw;
    base->MaterialOrder = d.MaterialOrder;
    const auto fail = [handle]() {
        Handle_Delete(handle);
        return -1;
    };

    // All lists share one index array and one bone array, so their total sizes must be known
    // before the block is laid out. Outline indices are counted with the ordinary ones.
    size_t indexTotal = 0, boneTotal = 0;
    for (int i = 0; i < d.ListCount; ++i) {
        indexTotal += static_cast<size_t>(d.Lists[i].IndexCount) + d.Lists[i].OutlineIndexCount;
        boneTotal += static_cast<size_t>(d.Lists[i].BoneCount);
    }
    uint16_t* indices = nullptr;
    int32_t* bones = nullptr;
    base->DataBlock = CarveBlock([&](Carver& c) {
        base->Frames = c.Take<MODELBASE_FRAME>(d.FrameCount);
        base->Materials = c.Take<MODELBASE_MATERIAL>(d.MaterialCount);
        base->Meshes = c.Take<MODELBASE_MESH>(d.MeshCount);
        base->TriangleLists = c.Take<MODELBASE_TRIANGLE_LIST>(d.ListCount);
        base->Shapes = c.Take<MODELBASE_SHAPE>(d.ShapeCount);
        indices = c.Take<uint16_t>(indexTotal);
        bones = c.Take<int32_t>(boneTotal);
    });
    if (base->DataBlock == nullptr) return fail();
    // Counts are stored only after the block exists, so none of them describes an array that could
    // not be allocated.
    base->FrameCount = d.FrameCount;
    base->MaterialCount = d.MaterialCount;
    base->ShapeCount = d.ShapeCount;
    base->RigidBodyCount = d.RigidBodyCount;
    base->JointCount = d.JointCount;

    for (int i = 0; i < d.FrameCount; ++i) {
        MODELBASE_FRAME& f = base->Frames[i];
        std::memcpy(f.BoxMin, d.Frames[i].BoxMin, sizeof f.BoxMin);
        std::memcpy(f.BoxMax, d.Frames[i].BoxMax, sizeof f.BoxMax);
        f.Parent = d.Frames[i].Parent;
        f.NoCulling = d.Frames[i].NoCulling;
        f.ShapeCount = d.Frames[i].ShapeCount;
        // Each frame has its own normal record, allocated outside the data block and therefore
        // marked as owned.
        f.Normals = static_cast<MODELBASE_NORMAL*>(VQ_ALLOC_ZEROED(sizeof(MODELBASE_NORMAL)));
        f.NormalsOwned = 1;
        if (f.Normals == nullptr) return fail();
        // A right-angled basis: the normal along z, the tangent along x and the binormal along y.
        // The other components are already zero.
        f.Normals->Normal[2] = f.Normals->Tangent[0] = f.Normals->Binormal[1] = 1.0f;
    }
    for (int i = 0; i < d.MaterialCount; ++i) {
        const MODEL_BUILD_MATERIAL& b = d.Materials[i];
        MODELBASE_MATERIAL& m = base->Materials[i];
        m.NormalLayerCount = b.NormalLayerCount;
        std::memcpy(m.Diffuse, b.Diffuse, sizeof m.Diffuse);
        m.DiffuseTexture = b.DiffuseTexture;
        m.BlendMode = b.BlendMode;
        m.BlendParam = b.BlendParam;
        m.SphereMapTexture = -1;
        m.DiffuseLayerCount = b.DiffuseTexture >= 0 ? 1 : 0;
    }

    // Allocated apart from the data block, with room for at least one entry, so that null means a
    // failed allocation even when there are no textures.
    base->Textures = static_cast<MODELBASE_TEXTURE*>(
        VQ_ALLOC_ZEROED(sizeof(MODELBASE_TEXTURE) * (d.TextureCount > 0 ? d.TextureCount : 1)));
    if (base->Textures == nullptr) return fail();
    base->TexturesOwned = 1;
    base->TextureCount = d.TextureCount;
    // Every entry is set to -1 before the loop that can fail. If the second of three textures
    // fails, the third must not be left with the zero from the allocation, as only negative values
    // count as no graph here.
    for (int i = 0; i < d.TextureCount; ++i) base->Textures[i].Graph = -1;
    for (int i = 0; i < d.TextureCount; ++i) {
        const MODEL_BUILD_TEXTURE& b = d.Textures[i];
        MODELBASE_TEXTURE& t = base->Textures[i];
        t.ColorImage = CopyBlock(b.ColorImage, b.ColorImageSize);
        t.ColorImageSize = t.ColorImage != nullptr ? b.ColorImageSize : 0;
        t.AlphaImage = CopyBlock(b.AlphaImage, b.AlphaImageSize);
        t.AlphaImageSize = t.AlphaImage != nullptr ? b.AlphaImageSize : 0;
        t.HasAlpha = b.HasAlpha != 0 || b.AlphaImage != nullptr ? 1 : 0;
        t.Bump = b.Bump;
        t.BumpScale = b.BumpScale;
        // CopyBlock returns null for an absent image too, so the failure test compares with the
        // source. An image pointer given with a size of 0 or less also ends here.
        if ((b.ColorImage != nullptr && t.ColorImage == nullptr) ||
            (b.AlphaImage != nullptr && t.AlphaImage == nullptr))
            return fail();
        // Without initialised graphics on the hardware path the texture keeps its image copies and
        // a graph of -1, which is not an error.
        if (g_GraphicsSettings.Initialised != 0 && g_GraphicsSettings.HardwarePath != 0) {
            t.Graph = Model_CreateTextureGraph(0, -1, t.ColorImage, t.ColorImageSize, t.AlphaImage, t.AlphaImageSize,
                                               t.Bump, t.BumpScale);
            if (t.Graph < 0) return fail();
        }
    }

    base->MeshCount = d.MeshCount;
    for (int i = 0; i < d.MeshCount; ++i) {
        const MODEL_BUILD_MESH& b = d.Meshes[i];
        MODELBASE_MESH& m = base->Meshes[i];
        MODELBASE_FRAME& frame = base->Frames[b.Frame];
        // The first mesh that names a frame becomes the start of its run, and later ones only
        // raise the count. For mesh frames 0, 0, 2, frame 0 gets mesh 0 and count 2, frame 2 gets
        // mesh 2 and count 1, and frame 1 keeps a null pointer.
        if (frame.MeshCount++ == 0) frame.Meshes = &m;
        m.Frame = &frame;
        m.Material = &base->Materials[b.Material];
        m.HasShapes = static_cast<uint8_t>(b.HasShapes != 0);
        m.TexCoordCount = b.TexCoordCount;
        m.UseVertexDiffuse = b.UseVertexDiffuse;
        m.VertexDiffuseTransparent = b.VertexDiffuseTransparent;
        m.LateSemiTransparent = static_cast<uint8_t>(b.LateSemiTransparent != 0);
        if (!FillMeshVertices(m, b.VertexCount)) return fail();
    }
    base->TriangleListCount = d.ListCount;
    for (int i = 0; i < d.ListCount; ++i) {
        const MODEL_BUILD_LIST& b = d.Lists[i];
        MODELBASE_TRIANGLE_LIST& list = base->TriangleLists[i];
        MODELBASE_MESH& mesh = base->Meshes[b.Mesh];
        if (mesh.TriangleListCount++ == 0) mesh.TriangleLists = &list;
        list.Mesh = &mesh;
        list.Kind = static_cast<uint16_t>(b.Kind);
        list.PositionSize = static_cast<uint16_t>(PositionSize(b));
        list.VertexCount = b.VertexCount;
        list.MaxWeightCount = b.MaxWeightCount;
        list.BoneCount = b.BoneCount;
        // bones and indices act as cursors through the shared arrays and move on by exactly what
        // each list uses. Two lists with 6 + 4 and 3 + 0 indices take entries 0-5 and 6-9, then
        // 10-12, which matches indexTotal of 13.
        list.BoneFrames = bones;
        bones += b.BoneCount;
        list.IndexCount = static_cast<uint16_t>(b.IndexCount);
        list.Indices = indices;
        indices += b.IndexCount;
        list.OutlineIndexCount = static_cast<uint16_t>(b.OutlineIndexCount);
        list.OutlineIndices = b.OutlineIndexCount != 0 ? indices : nullptr;
        indices += b.OutlineIndexCount;
        list.PackCopiesPerDraw = b.PackCopies;
        if (!FillList(list, b, d.Meshes[b.Mesh].VertexCount, d.FrameCount)) return fail();
    }
    return handle;
}

// Builds the instance records in the same order as the base arrays, so element i of a Model's
// frames, meshes, textures or lists belongs to element i of the base. Pointers into the base are
// turned into instance pointers by subtracting the start of the base array.
int ModelBuilder_CreateModel(int baseHandle)
{
    MODELBASE_HANDLE_DATA* base = Model_GetModelBaseRecord(baseHandle, 1);
    if (base == nullptr) return -1;
    const int frames = base->FrameCount, meshes = base->MeshCount;
    std::vector<FrameBits> frameBits;
    std::vector<int> meshBits;
    // Comes before any allocation, because the numbering determines how many mask words the block
    // must hold.
    NumberFrames(base, frameBits, meshBits);
    // One bit for the whole Model plus one for each frame and mesh, rounded up to 32-bit words: 31
    // frames and meshes fit in one word, 32 need two.
    const int words = (1 + frames + meshes + 31) / 32;
    size_t maskWordTotal = 0;
    // A frame's mask covers only the words its run touches. Bits [30, 35) touch words 0 and 1 and
    // so need two mask words, although only five bits are set.
    for (const FrameBits& b : frameBits) maskWordTotal += static_cast<size_t>((b.End - 1) / 32 - b.First / 32 + 1);

    const int handle = Handle_Create(HANDLE_TYPE_MODEL, 0, -1);
    if (handle < 0) return -1;
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 0);
    const int capacity = 2;
    MODEL_CHANGE_CHECK* checks = nullptr;
    uint32_t* maskWords = nullptr;
    MODEL_TRIANGLE_LIST_BUFFER* buffers = nullptr;
    MODEL_MATERIAL* materials = nullptr;
    model->DataBlock = CarveBlock([&](Carver& c) {
        model->Frames = c.Take<MODEL_FRAME>(frames);
        model->Meshes = c.Take<MODEL_MESH>(meshes);
        materials = c.Take<MODEL_MATERIAL>(base->MaterialCount);
        model->Textures = c.Take<MODEL_TEXTURE>(base->TextureCount);
        model->TriangleLists = c.Take<MODEL_TRIANGLE_LIST>(base->TriangleListCount);
        buffers = c.Take<MODEL_TRIANGLE_LIST_BUFFER>(base->TriangleListCount);
        model->RigidBodies = c.Take<MODEL_RIGID_BODY>(base->RigidBodyCount);
        model->Joints = c.Take<MODEL_JOINT>(base->JointCount);
        model->FrameAttach = c.Take<MODEL_FRAME_ATTACH>(static_cast<size_t>(frames) * capacity);
        model->ChangeFlags = c.Take<uint32_t>(words);
        checks = c.Take<MODEL_CHANGE_CHECK>(static_cast<size_t>(frames) + meshes);
        maskWords = c.Take<uint32_t>(maskWordTotal);
    });
    model->AttachSlots = static_cast<MODEL_ATTACH_SLOT*>(VQ_ALLOC_ZEROED(sizeof(MODEL_ATTACH_SLOT) * capacity));
    if (model->DataBlock == nullptr || model->AttachSlots == nullptr) {
        Handle_Delete(handle);
        return -1;
    }
    model->AttachCapacity = capacity;
    model->ChangeFlagsSize = words * 4;
    // Sets every bit, the unused ones at the end of the last word included, so a new Model starts
    // out as changed throughout.
    Memory_Fill(model->ChangeFlags, 0xFF, static_cast<uint32_t>(model->ChangeFlagsSize));
    model->State = OpaqueVisible();

    for (int i = 0; i < base->MaterialCount; ++i) {
        const MODELBASE_MATERIAL& b = base->Materials[i];
        materials[i].BaseMaterial = &base->Materials[i];
        std::memcpy(materials[i].Diffuse, b.Diffuse, sizeof b.Diffuse);
        materials[i].DiffuseLayerCount = b.DiffuseTexture >= 0 ? 1 : 0;
        materials[i].DiffuseTexture = b.DiffuseTexture;
        materials[i].BlendMode = b.BlendMode;
        materials[i].BlendParam = b.BlendParam;
        // No further layers, ramps or sphere map; a white ambient and an outline of width 0.
        materials[i].SecondDiffuseTexture = materials[i].SpecularTexture = -1;
        materials[i].DiffuseGradTexture = materials[i].SpecularGradTexture = -1;
        materials[i].SphereMapTexture = -1;
        for (int c = 0; c < 4; ++c) materials[i].Ambient[c] = 1.0f;
        materials[i].OutlineColor[3] = 1.0f;
    }
    for (int i = 0; i < base->TextureCount; ++i) {
        MODEL_TEXTURE& texture = model->Textures[i];
        texture.BaseTexture = &base->Textures[i];
        texture.OwnGraph = -1;
        texture.AddressU = texture.AddressV = 1;
        texture.ScaleU = texture.ScaleV = 1.0f;
        texture.Filter = 1;
    }
    // Depth test and write on, LESS_EQUAL.
    model->ZEnable = model->ZWrite = 1;
    model->ZFunc = 4;
    model->MaxAnisotropy = 1;
    // Tree links: children in index order, the roots chained as siblings after frame 0.
    std::vector<MODEL_FRAME*> lastChild(static_cast<size_t>(frames), nullptr);
    MODEL_FRAME* lastRoot = nullptr;
    for (int f = 0; f < frames; ++f) {
        MODEL_FRAME& frame = model->Frames[f];
        frame.Model = model;
        frame.BaseFrame = &base->Frames[f];
        frame.Own = OpaqueVisible();
        SetIdentity(frame);
        const int parent = base->Frames[f].Parent;
        // A reference to the last sibling linked so far, either among the roots or under this
        // parent, so the assignment at the end of the loop updates the right tail. With parents
        // -1, 0, 0, -1, frame 1 becomes the first child of frame 0, frame 2 follows frame 1, and
        // frame 3 follows frame 0 as a root.
        MODEL_FRAME*& previous = parent < 0 ? lastRoot : lastChild[static_cast<size_t>(parent)];
        if (parent >= 0) {
            frame.Parent = &model->Frames[parent];
            if (previous == nullptr) frame.Parent->FirstChild = &frame;
        }
        if (previous != nullptr) previous->NextSibling = &frame;
        previous = &frame;
    }
    uint32_t* mask = maskWords;
    for (int f = 0; f < frames; ++f) {
        MODEL_FRAME& frame = model->Frames[f];
        const FrameBits& b = frameBits[static_cast<size_t>(f)];
        const int firstWord = b.First / 32;
        MODEL_CHANGE_CHECK& check = checks[f];
        check.MaskWords = mask;
        check.MaskWordCount = (b.End - 1) / 32 - firstWord + 1;
        // Mask words are relative to the first word of the run. For bits [30, 35) the first word
        // gets bits 30 and 31, and the second gets bits 0 to 2.
        for (int bit = b.First; bit < b.End; ++bit) mask[bit / 32 - firstWord] |= 1u << (bit % 32);
        // A run holds at least the frame's own bit, so mask[0] exists and its lowest set bit is
        // that own bit, which ModelBuilder_MarkFrameChanged depends on.
        check.FirstMask = mask[0];
        mask += check.MaskWordCount;
        frame.ChangeCheck = &check;
        // Points at the flag word that mask word 0 applies to; further mask words line up with the
        // flag words after it.
        frame.ChangeWord = model->ChangeFlags + firstWord;
    }
    for (int i = 0; i < meshes; ++i) {
        MODEL_MESH& mesh = model->Meshes[i];
        const MODELBASE_MESH& baseMesh = base->Meshes[i];
        MODEL_FRAME& frame = model->Frames[baseMesh.Frame - base->Frames];
        if (frame.Meshes == nullptr) frame.Meshes = &mesh;
        mesh.Frame = &frame;
        mesh.BaseMesh = &base->Meshes[i];
        mesh.Material = &materials[baseMesh.Material - base->Materials];
        mesh.Own = OpaqueVisible();
        mesh.BlendMode = -1;
        mesh.BlendParam = -1;
        // A mesh without lists has a null pointer in the base, which must not enter the
        // subtraction; its instance pointer stays null as well.
        if (baseMesh.TriangleListCount > 0)
            mesh.TriangleLists = &model->TriangleLists[baseMesh.TriangleLists - base->TriangleLists];
        const int bit = meshBits[static_cast<size_t>(i)];
        // The frames' checks come first in the shared array and the meshes' follow. A mesh covers
        // a single bit, so FirstMask is enough and its MaskWords and MaskWordCount stay zero.
        MODEL_CHANGE_CHECK& check = checks[frames + i];
        check.FirstMask = 1u << (bit % 32);
        mesh.ChangeCheck = &check;
        mesh.ChangeWord = model->ChangeFlags + bit / 32;
    }
    for (int i = 0; i < base->TriangleListCount; ++i) {
        model->TriangleLists[i].Mesh = &model->Meshes[base->TriangleLists[i].Mesh - base->Meshes];
        model->TriangleLists[i].Buffer = &buffers[i];
    }
    // The base is touched only from here on, after the last return of -1, so a Model that could
    // not be built never shows up in its chain or counts. New Models are appended at the tail.
    model->BaseHandle = baseHandle;
    model->Base = base;
    model->PrevModel = base->LastModel;
    if (base->LastModel != nullptr) {
        base->LastModel->NextModel = model;
    } else {
        base->FirstModel = model;
    }
    base->LastModel = model;
    ++base->ModelCount;
    ++base->RefCount;
    if (base->VertexBuffersSetUp != 0) Model_SetupModelVertexBuffer(handle, 0);
    return handle;
}

void ModelBuilder_MarkModelChanged(MODEL_HANDLE_DATA* model)
{
    Memory_Fill(model->ChangeFlags, 0xFF, static_cast<uint32_t>(model->ChangeFlagsSize));
}

void ModelBuilder_MarkFrameChanged(MODEL_FRAME* frame)
{
    // Adding 1 to the complement gives the two's complement negative, and the AND keeps just the
    // lowest set bit: a run of bits 3 to 6 has mask 0x78 and yields 0x08. That bit also lies in
    // the runs of all ancestors, but not in those of the frame's children.
    const uint32_t mask = frame->ChangeCheck->FirstMask;
    *frame->ChangeWord |= mask & (~mask + 1u);
}

const MODEL_BACKEND_OPS* Model_SetBackEnd(int api, const MODEL_BACKEND_OPS* ops)
{
    // The API number indexes the table directly, so other values are turned away before the
    // access.
    if (api != GRAPHICS_API_D3D9 && api != GRAPHICS_API_D3D11) return nullptr;
    const MODEL_BACKEND_OPS* previous = g_ModelBackEnds[api];
    // Since the previous table is returned, a caller can put it back with a second call; passing
    // null selects the library's own table for that API instead.
    g_ModelBackEnds[api] =
        ops != nullptr ? ops : (api == GRAPHICS_API_D3D9 ? &g_ModelD3D9BackEnd : &g_ModelD3D11BackEnd);
    return previous;
}

}  // namespace ViRez
