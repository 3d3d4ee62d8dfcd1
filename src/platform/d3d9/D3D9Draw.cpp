// The Direct3D 9 draw calls over GL: vertex declarations and shaders, the pipeline's programs
// (translated shaders or fixed-function keys), render and sampler states as GL state, the
// constant and per-draw uniform blocks, and the four draw calls with their bounds checks.
#include "d3d9/D3D9Pipeline.h"

#include "PlatformKernel32.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

namespace {

// Counts each compile attempt, refused ones included, because CompileSource raises it before it
// knows the result.
std::atomic<uint64_t> g_stageCompiles{0};
// Counts each allocation of the streaming store, the first one in the constructor included, so a
// growing number means that uploads are outrunning the draws.
std::atomic<uint64_t> g_streamStores{0};
// Starts at 1 because a stage id of 0 marks a stage that has no compiled shader; ~Shader tests for
// it.
std::atomic<uint64_t> g_nextStageId{1};

constexpr DWORD kFloatOne = 0x3F800000u;

// Render, sampler and stage states carry floats as raw bits in a DWORD, so the bits are copied and
// not converted: 0x3F800000 gives 1.0f, where a cast would give 1065353216.0f.
float AsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// No texture gives SAMPLER_NONE, and a kind other than cube or volume counts as 2D. The result
// goes into the pixel key, so it decides which sampler type the generated source uses.
SamplerKind KindOfTexture(const TextureStorage* texture)
{
    if (texture == nullptr) return SAMPLER_NONE;
    switch (texture->TextureKind()) {
    case Kind::CubeTexture: return SAMPLER_CUBE;
    case Kind::VolumeTexture: return SAMPLER_VOLUME;
    default: return SAMPLER_2D;
    }
}

// Number of components a declared type supplies, used for the texture coordinate sizes in the
// vertex key. Types not listed, such as FLOAT4 or the four-byte colours, count as 4.
uint8_t Components(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1: return 1;
    case DECLTYPE_FLOAT2:
    case DECLTYPE_SHORT2:
    case DECLTYPE_SHORT2N:
    case DECLTYPE_USHORT2N:
    case DECLTYPE_FLOAT16_2: return 2;
    case DECLTYPE_FLOAT3:
    case DECLTYPE_UDEC3:
    case DECLTYPE_DEC3N: return 3;
    default: return 4;
    }
}

// An unknown factor falls back to ONE for the source and ZERO for the destination, which together
// replace the target as if blending were off. For the two BOTH factors the caller must pass the
// source state again when it asks for the destination.
GLenum BlendFactorOf(DWORD factor, bool alpha, bool source)
{
    // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source one.
    if (factor == D3DBLEND_BOTHSRCALPHA) return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    if (factor == D3DBLEND_BOTHINVSRCALPHA) return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    const GLenum value = gl::BlendFactor(factor, alpha);
    return value == GL_INVALID_ENUM ? (source ? GL_ONE : GL_ZERO) : value;
}

// The caller picks what an unknown function means: ApplyRenderStates passes GL_LEQUAL for depth
// and GL_ALWAYS for stencil, so a bad stencil value does not reject pixels.
GLenum Compare(DWORD function, GLenum fallback)
{
    const GLenum value = gl::Comparison(function);
    return value == GL_INVALID_ENUM ? fallback : value;
}

GLenum StencilOp(DWORD op)
{
    const GLenum value = gl::StencilOperation(op);
    return value == GL_INVALID_ENUM ? GL_KEEP : value;
}

// The two overloads let the FixedStage template choose the generator from the type of the key
// alone.
std::string FixedFunctionSource(const FF_VERTEX_KEY& key) { return FixedFunctionVertexSource(key); }
std::string FixedFunctionSource(const FF_PIXEL_KEY& key) { return FixedFunctionPixelSource(key); }

}  // namespace

uint64_t PipelineStageCompiles() { return g_stageCompiles.load(); }
uint64_t PipelineStreamStores() { return g_streamStores.load(); }

DWORD PipelineShaderModel() { return 0x300; }

// ---- Objects ---------------------------------------------------------------------------------------

VertexDeclaration::VertexDeclaration(Device& device, std::vector<VERTEX_ELEMENT> e)
    : Object<IDirect3DVertexDeclaration9>(device, Kind::VertexDeclaration), elements(std::move(e))
{}

bool VertexDeclaration::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DVertexDeclaration9); }

// A null array asks for the count only. The count includes the end marker, which is not kept in
// the element list, so a declaration of 3 elements reports 4 and the caller's array needs room for
// 4. The incoming value of the count is not read.
HRESULT STDMETHODCALLTYPE VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count)
{
    if (count == nullptr) return D3DERR_INVALIDCALL;
    const UINT total = static_cast<UINT>(elements.size() + 1);
    if (out != nullptr) {
        static_assert(sizeof(D3DVERTEXELEMENT9) == sizeof(VERTEX_ELEMENT), "layout");
        std::memcpy(out, elements.data(), elements.size() * sizeof(VERTEX_ELEMENT));
        // Stream 0xFF with the type UNUSED is Direct3D's end marker; it is appended here so that
        // the array can be passed back to CreateVertexDeclaration.
        const VERTEX_ELEMENT end = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};
        std::memcpy(out + elements.size(), &end, sizeof end);
    }
    *count = total;
    return D3D_OK;
}

// Each variant that compiled has its own GL shader and id. The pipeline forgets the id before the
// shader is deleted, so that no cached program outlives the stage it was linked from. The pipeline
// can already be gone when a shader is released late, hence the null test.
template <class Interface, Kind K> Shader<Interface, K>::~Shader()
{
    Device& device = this->Owner();
    device.Enter();
    for (PIPELINE_STAGE& stage : stages) {
        if (stage.id != 0 && device.PipelineOf() != nullptr) device.PipelineOf()->Forget(stage.id);
        if (stage.shader != 0) glDeleteShader(stage.shader);
    }
}

template <class Interface, Kind K> bool Shader<Interface, K>::Answers(REFIID iid) const
{
    return IsEqualIID(iid, K == Kind::VertexShader ? IID_IDirect3DVertexShader9 : IID_IDirect3DPixelShader9);
}

// Works in two calls: with null data it returns the size in bytes, then it copies the tokens. A
// buffer that is too small fails with neither the data nor the size changed.
template <class Interface, Kind K> HRESULT STDMETHODCALLTYPE Shader<Interface, K>::GetFunction(void* data, UINT* size)
{
    if (size == nullptr) return D3DERR_INVALIDCALL;
    const UINT bytes = static_cast<UINT>(tokens.size() * 4);
    if (data == nullptr) {
        *size = bytes;
        return D3D_OK;
    }
    if (*size < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, tokens.data(), bytes);
    *size = bytes;
    return D3D_OK;
}

// The members of the template are defined in this source file, so both shader kinds must be
// instantiated here for other files to link against them.
template class Shader<IDirect3DVertexShader9, Kind::VertexShader>;
template class Shader<IDirect3DPixelShader9, Kind::PixelShader>;

// ---- Hooks of the device -------------------------------------------------------------------------

Pipeline* CreatePipeline(Device& device) { return new Pipeline(device); }
void DestroyPipeline(Pipeline* pipeline) { delete pipeline; }
// Nothing to do per object: the caches of the pipeline are keyed by state values, and shaders drop
// their programs by stage id in their own destructor.
void ForgetPipelineObject(Pipeline*, IUnknown*) {}

namespace {

// The length in tokens of a stream given without a size, walked as Direct3D 9 walks it: token by
// token to the end token; 0 when it runs over the limit or a token is malformed on the way.
size_t WalkShaderTokens(const DWORD* code)
{
    constexpr size_t kLimit = 1u << 20;
    if (code == nullptr) return 0;
    // The high word of the version token tells the kind: 0xFFFE is a vertex shader, 0xFFFF a pixel
    // shader. Anything else is refused before the walk reads further.
    const uint32_t version = code[0] >> 16;
    if (version != 0xFFFE && version != 0xFFFF) return 0;
    const bool sm2 = ((code[0] >> 8) & 0xFF) >= 2;
    size_t pos = 1;
    while (pos < kLimit) {
        const uint32_t token = code[pos];
        // The whole token is compared, as only the exact value 0x0000FFFF ends the stream. The
        // returned count includes the version and the end token.
        if (token == 0x0000FFFFu) return pos + 1;
        // A comment token holds its length in DWORDs in bits 16 to 30. Its body must be jumped
        // over, because it may contain arbitrary data that looks like an end token.
        if ((token & 0xFFFF) == 0xFFFE) {
            pos += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        // Parameter tokens have bit 31 set and instruction tokens do not, so a set bit here means
        // the walk is out of step with the instructions.
        if (token & 0x80000000u) return 0;
        ++pos;
        // From version 2 on an instruction stores its parameter count in bits 24 to 27: for
        // 0x02000001 the walk moves on 1 + 2 = 3 tokens. Version 1 has no such count, so
        // parameters are skipped for as long as bit 31 is set.
        if (sm2) {
            pos += (token >> 24) & 15;
        } else {
            while (pos < kLimit && (code[pos] & 0x80000000u)) ++pos;
            // def in SM1: four literal tokens follow the destination.
            if ((token & 0xFFFF) == 81) pos += 4;
        }
    }
    return 0;
}

// Shared by both shader kinds. The bytecode is measured, copied and translated before an object
// exists, so bad input costs nothing to undo, and the output pointer is cleared first so that it
// is null after a later failure.
template <class ShaderType, class Interface>
HRESULT CreateShader(Device& device, const DWORD* function, Interface** out, bool pixel)
{
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const size_t count = WalkShaderTokens(function);
    if (count == 0) return D3DERR_INVALIDCALL;
    std::vector<uint32_t> tokens(function, function + count);
    ShaderTranslation translation;
    // The kind found in the bytecode must match the entry point: a pixel shader given to
    // CreateVertexShader is refused here.
    if (!TranslateShader(tokens.data(), tokens.size() * 4, translation) || translation.info.pixel != pixel)
        return D3DERR_INVALIDCALL;
    // Asked for only after validation, so that malformed bytecode still reports an invalid call
    // and does not use up a creation failure.
    if (TakeCreationFailure(pixel ? Call::CreatePixelShader : Call::CreateVertexShader)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* shader = new ShaderType(device);
    shader->tokens = std::move(tokens);
    shader->translation = std::move(translation);
    // The stage is compiled now (its first variant; the others differ in defines only), so that
    // a shader that is accepted draws: a GLSL the driver refuses is refused here, with its log.
    if (Pipeline* pipeline = device.PipelineOf()) {
        device.Enter();
        // A refused stage has shader 0. The new object is then released and the output stays null.
        // The compiled stage stays in the shader's own table, so the first plain draw finds it
        // ready.
        if (pipeline->StageOf(*shader, pixel, 0).shader == 0) {
            shader->Release();
            return D3DERR_INVALIDCALL;
        }
    }
    *out = shader;
    return D3D_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    CountCall(Call::CreateVertexShader);
    return CreateShader<VertexShader>(*this, function, shader, false);
}

HRESULT STDMETHODCALLTYPE Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    CountCall(Call::CreatePixelShader);
    return CreateShader<PixelShader>(*this, function, shader, true);
}

HRESULT STDMETHODCALLTYPE Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                          IDirect3DVertexDeclaration9** declaration)
{
    CountCall(Call::CreateVertexDeclaration);
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    std::vector<VERTEX_ELEMENT> list;
    // The cast relies on VERTEX_ELEMENT having the layout of D3DVERTEXELEMENT9; GetDeclaration
    // asserts that their sizes agree.
    if (!ReadDeclaration(reinterpret_cast<const VERTEX_ELEMENT*>(elements), list)) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateVertexDeclaration)) return D3DERR_OUTOFVIDEOMEMORY;
    *declaration = new VertexDeclaration(*this, std::move(list));
    return D3D_OK;
}

// The device's draw entry points count the call and forward it. The checks are in the pipeline,
// and without a pipeline the draw is an invalid call.
HRESULT STDMETHODCALLTYPE Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    CountCall(Call::DrawPrimitive);
    return pipeline_ ? pipeline_->DrawPrimitive(type, startVertex, primitiveCount) : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                                       UINT vertexCount, UINT startIndex, UINT primitiveCount)
{
    CountCall(Call::DrawIndexedPrimitive);
    return pipeline_
               ? pipeline_->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount)
               : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                                  UINT stride)
{
    CountCall(Call::DrawPrimitiveUP);
    return pipeline_ ? pipeline_->DrawPrimitiveUP(type, primitiveCount, vertices, stride) : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                         UINT primitiveCount, const void* indices,
                                                         D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    CountCall(Call::DrawIndexedPrimitiveUP);
    return pipeline_ ? pipeline_->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices,
                                                         indexFormat, vertices, stride)
                     : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*,
                                                  IDirect3DVertexDeclaration9*, DWORD)
{
    CountCall(Call::ProcessVertices);
    return D3DERR_INVALIDCALL;  // software vertex processing into a buffer is not offered
}

// ---- The pipeline ----------------------------------------------------------------------------------

struct Pipeline::Source {
    // Holds what one draw reads, indexed by stream number. Bound buffers and uploaded user memory
    // are both reduced to this form, so that Draw needs a single path; streams the declaration
    // does not use stay zero.
    GLuint buffers[kMaxStreams] = {};
    size_t offsets[kMaxStreams] = {};  // byte offset of vertex 0 of each stream
    UINT strides[kMaxStreams] = {};
    GLint first = 0;  // DrawArrays' first vertex
    bool indexed = false;
    // This field, the offset and the type below matter only when indexed is set; first matters
    // only when it is not.
    GLuint indexBuffer = 0;
    // A byte offset into the index buffer, not an index number.
    size_t indexOffset = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
    // Added by GL to each index after it is fetched; it can be negative.
    GLint baseVertex = 0;
};

// Creates the GL objects that live as long as the pipeline and the binding tables shared by all
// fixed-function stages. Device::Enter comes before the first GL call.
Pipeline::Pipeline(Device& device) : device_(device), fixedBlock_(new FIXED_FUNCTION_BLOCK())
{
    device_.Enter();
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &streamBuffer_);
    // NewStreamStore allocates for whichever buffer is bound to GL_ARRAY_BUFFER, so the bind must
    // come first.
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    NewStreamStore(kStreamStartBytes);
    glGenBuffers(4, blocks_);
    // The order is fixed by position: 0 vertex constants, 1 pixel constants, 2 the per-draw block,
    // 3 the fixed-function block. UploadBlocks uses the same indices, so both must change
    // together.
    const size_t sizes[4] = {ConstantBlockBytes(false), ConstantBlockBytes(true), sizeof(DRAW_BLOCK),
                             sizeof(FIXED_FUNCTION_BLOCK)};
    for (int i = 0; i < 4; ++i) {
        glBindBuffer(GL_UNIFORM_BUFFER, blocks_[i]);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(sizes[i]), nullptr, GL_DYNAMIC_DRAW);
    }
    // CPU images of the constant blocks, of the same size as their GL buffers, because
    // UploadBlocks writes a whole image at once.
    vsBlock_.assign(ConstantBlockBytes(false), 0);
    psBlock_.assign(ConstantBlockBytes(true), 0);
    // Makes GL take the point size from the vertex shader instead of from glPointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes a triangle's first vertex, as Direct3D does
    // Attribute n is named vq_v followed by n and sits at location n, here 0 to 14. The name must
    // match the generated source and the number must match what FixedFunctionLocation returns.
    for (int i = 0; i < 15; ++i) fixedVertexBindings_.attributes.emplace_back("vq_v" + std::to_string(i), i);
    for (int i = 0; i < kFixedStages; ++i) fixedPixelBindings_.samplers.emplace_back("vq_s" + std::to_string(i), i);
    fixedPixelBindings_.outputs.emplace_back("vq_Target0", 0);
    // Both fixed stages see the same two blocks, at the binding points UploadBlocks fills.
    for (gl::StageBindings* b : {&fixedVertexBindings_, &fixedPixelBindings_}) {
        b->blocks.emplace_back("D3D9Draw", kDrawBinding);
        b->blocks.emplace_back("D3D9FixedFunction", kFixedFunctionBinding);
    }
}

// Programs are forgotten before the shaders they were linked from are deleted. Samplers, fences
// and buffers belong to the pipeline and go with it.
Pipeline::~Pipeline()
{
    device_.Enter();
    for (auto& entry : fixedVertex_) {
        device_.Gl().Programs().ForgetStage(entry.second.id);
        if (entry.second.shader) glDeleteShader(entry.second.shader);
    }
    for (auto& entry : fixedPixel_) {
        device_.Gl().Programs().ForgetStage(entry.second.id);
        if (entry.second.shader) glDeleteShader(entry.second.shader);
    }
    for (auto& entry : samplers_) glDeleteSamplers(1, &entry.second);
    glDeleteBuffers(4, blocks_);
    for (GLsync& fence : streamFences_)
        if (fence != nullptr) glDeleteSync(fence);
    glDeleteBuffers(1, &streamBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    // GL may hand out the deleted names again, and a state cache that still believed them bound
    // would then skip a bind that is needed. The cache is therefore cleared last.
    device_.Gl().State().Forget();
}

void Pipeline::Forget(uint64_t stageId) { device_.Gl().Programs().ForgetStage(stageId); }

// Returns a stage marked as tried whether or not it compiled; failure shows as shader 0 and id 0.
// The driver's log goes to the debugger output.
PIPELINE_STAGE Pipeline::CompileSource(const std::string& source, bool pixel)
{
    PIPELINE_STAGE stage;
    stage.tried = true;
    ++g_stageCompiles;
    std::string log;
    stage.shader = gl::CompileStage(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, source.data(), source.size(), &log);
    if (stage.shader != 0) {
        // Ids come from a counter and are not handed out twice, whereas GL can reuse the name of a
        // deleted shader. That makes the id fit to identify a stage in the program cache.
        stage.id = g_nextStageId++;
    } else {
        // Once per stage and variant: a failed stage is not compiled again.
        const std::string line = std::string("Direct3D 9: the GL driver refuses a translated ") +
                                 (pixel ? "pixel" : "vertex") + " shader: " + (log.empty() ? "(no log)" : log) + "\n";
        OutputDebugStringA(line.c_str());
    }
    return stage;
}

// Compiles a variant of a translated shader on first use and keeps it in the shader object. For
// vertex stages the other variant bits are cleared first, so a draw with flat shading and fog
// shares its vertex stage with one that is only flat.
const PIPELINE_STAGE& Pipeline::StageOf(SHADER_CODE& code, bool pixel, uint32_t variant)
{
    // Vertex stages differ in the interpolation only.
    if (!pixel) variant &= VARIANT_FLAT;
    // The mask keeps the index inside the table, which needs VARIANT_COUNT to be a power of two.
    PIPELINE_STAGE& stage = code.stages[variant & (VARIANT_COUNT - 1)];
    // A refused variant was also tried, so it comes back with shader 0 and is not compiled again
    // on each draw.
    if (stage.tried) return stage;
    // The binding table is built once per shader and serves all variants, since they differ in
    // defines only. An empty block list is the sign that it has not been built yet, so at least
    // one block must be added below.
    if (code.bindings.blocks.empty()) {
        const ShaderInfo& info = code.translation.info;
        gl::StageBindings& b = code.bindings;
        b.blocks.emplace_back(pixel ? "D3D9PsConstants" : "D3D9VsConstants",
                              pixel ? kPsConstantsBinding : kVsConstantsBinding);
        b.blocks.emplace_back("D3D9Draw", kDrawBinding);
        if (!pixel) {
            // The register number of an input is also its attribute location.
            for (const ShaderInput& in : info.inputs)
                b.attributes.emplace_back("vq_v" + std::to_string(in.reg), static_cast<int>(in.reg));
            for (int s = 0; s < 4; ++s)
                if (info.samplers[s] != SAMPLER_NONE)
                    b.samplers.emplace_back("vq_vs_s" + std::to_string(s), kVertexSamplerUnit + s);
        } else {
            // Pixel sampler n reads texture unit n, while vertex samplers start at
            // kVertexSamplerUnit. BindTextures uses the same numbering.
            for (int s = 0; s < 16; ++s) b.samplers.emplace_back("vq_s" + std::to_string(s), s);
            for (uint32_t t = 0; t < info.colorTargets; ++t)
                b.outputs.emplace_back("vq_Target" + std::to_string(t), static_cast<int>(t));
        }
    }
    const PIPELINE_STAGE made = CompileSource(WithVariant(code.translation.glsl, variant), pixel);
    stage = made;
    return stage;
}

// Looks a key up and generates and compiles its stage only when the key is new. A refused stage is
// stored as well, so the same state does not cause another compile.
template <class Map, class Key> const PIPELINE_STAGE& Pipeline::FixedStage(Map& stages, const Key& key, bool pixel)
{
    auto found = stages.find(key);
    if (found == stages.end()) {
        found = stages.emplace(key, CompileSource(WithVariant(FixedFunctionSource(key), key.Variant), pixel)).first;
    }
    return found->second;
}

// Elements of the current vertex layout, or null when there is none. An explicit declaration wins
// over the FVF code; an FVF is expanded once and then found by its value. A code that cannot be
// expanded gives null and is not stored.
const std::vector<VERTEX_ELEMENT>* Pipeline::CurrentElements()
{
    DeviceState& s = device_.State();
    if (s.declaration != nullptr) return &static_cast<VertexDeclaration*>(s.declaration)->elements;
    if (s.fvf == 0) return nullptr;
    auto found = fvfElements_.find(s.fvf);
    if (found != fvfElements_.end()) return &found->second;
    std::vector<VERTEX_ELEMENT> elements;
    if (!ElementsFromFvf(s.fvf, elements, nullptr)) return nullptr;
    return &fvfElements_.emplace(s.fvf, std::move(elements)).first->second;
}

// Chooses a vertex and a pixel stage, each either a translated shader or a fixed-function stage in
// any mix, gets the program for the pair, then binds its textures and uniforms. False means a
// stage or the program was refused. A null vertexInfo tells Draw that the vertex stage is
// fixed-function.
bool Pipeline::Prepare(const std::vector<VERTEX_ELEMENT>& elements, uint32_t variant, GLuint& program,
                       const ShaderInfo*& vertexInfo)
{
    DeviceState& s = device_.State();
    const DWORD* rs = s.renderStates;
    gl::StageRef vertexRef, pixelRef;
    vertexInfo = nullptr;
    const ShaderInfo* pixelInfo = nullptr;
    const bool pretransformed = IsPretransformed(elements);

    if (s.vertexShader != nullptr) {
        auto* shader = static_cast<VertexShader*>(s.vertexShader);
        const PIPELINE_STAGE& stage = StageOf(*shader, false, variant);
        if (stage.shader == 0) return false;
        vertexRef = {stage.id, stage.shader, &shader->bindings};
        vertexInfo = &shader->translation.info;
    } else {
        // The key holds only what changes the generated source. Values such as matrices, colours
        // and light positions go into the uniform block, so changing them does not create another
        // program.
        FF_VERTEX_KEY key;
        key.Variant = static_cast<uint8_t>(variant & VARIANT_FLAT);
        key.Pretransformed = pretransformed;
        for (const VERTEX_ELEMENT& e : elements) {
            if (e.Usage == USAGE_NORMAL && e.UsageIndex == 0) key.HasNormal = 1;
            if (e.Usage == USAGE_PSIZE && e.UsageIndex == 0) key.HasPointSize = 1;
            if (e.Usage == USAGE_COLOR && e.UsageIndex == 0) key.HasDiffuse = 1;
            if (e.Usage == USAGE_COLOR && e.UsageIndex == 1) key.HasSpecular = 1;
            // Records how many components each coordinate set has, for example 2 for a FLOAT2 in
            // TEXCOORD0.
            if (e.Usage == USAGE_TEXCOORD && e.UsageIndex < 8) key.TexCoordSizes[e.UsageIndex] = Components(e.Type);
        }
        // Vertices that arrive already transformed are not lit, whatever the lighting state says.
        key.Lighting = rs[D3DRS_LIGHTING] != 0 && !pretransformed;
        key.NormalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
        key.LocalViewer = rs[D3DRS_LOCALVIEWER] != 0;
        key.SpecularEnable = rs[D3DRS_SPECULARENABLE] != 0;
        key.ColorVertex = rs[D3DRS_COLORVERTEX] != 0;
        // The defined material sources are 0 for the material, 1 for the diffuse and 2 for the
        // specular vertex colour. Larger values are clamped, so they cannot create further keys.
        key.DiffuseSource = static_cast<uint8_t>(std::min<DWORD>(rs[D3DRS_DIFFUSEMATERIALSOURCE], 2));
        key.AmbientSource = static_cast<uint8_t>(std::min<DWORD>(rs[D3DRS_AMBIENTMATERIALSOURCE], 2));
        key.SpecularSource = static_cast<uint8_t>(std::min<DWORD>(rs[D3DRS_SPECULARMATERIALSOURCE], 2));
        key.EmissiveSource = static_cast<uint8_t>(std::min<DWORD>(rs[D3DRS_EMISSIVEMATERIALSOURCE], 2));
        if (rs[D3DRS_FOGENABLE] && !pretransformed) {
            // Table (pixel) fog is computed with the same formulas from the vertex's depth.
            const DWORD mode = rs[D3DRS_FOGTABLEMODE] != 0 ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
            // Direct3D defines the fog modes 0 to 3; a value above that turns fog off in the
            // vertex stage.
            key.FogMode = static_cast<uint8_t>(mode <= 3 ? mode : 0);
            key.RangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        }
        if (key.Lighting) {
            // Enabled lights are packed in order: with a disabled light between two enabled ones,
            // those two take slots 0 and 1. UploadBlocks packs by the same rule, and the two loops
            // must agree or a light would be computed with the kind of another. Lights beyond
            // kFixedLights are ignored.
            int slot = 0;
            for (const LightSlot& light : s.lights) {
                if (!light.enabled || slot >= kFixedLights) continue;
                const DWORD type = light.light.Type;
                key.LightKinds[slot++] = type == D3DLIGHT_POINT  ? FF_LIGHT_POINT
                                         : type == D3DLIGHT_SPOT ? FF_LIGHT_SPOT
                                                                 : FF_LIGHT_DIRECTIONAL;
            }
        }
        for (int st = 0; st < kFixedStages; ++st) {
            // The low bits name the coordinate set and the high word says how coordinates are
            // generated: 0x00020001 gives set 1 and generation mode 2, the camera-space position.
            const DWORD index = s.textureStageStates[st][D3DTSS_TEXCOORDINDEX];
            key.StageCoordIndex[st] = static_cast<uint8_t>(index & 7);
            key.StageTexGen[st] = static_cast<uint8_t>(std::min<DWORD>(index >> 16, 4));
            // The low byte is the number of transformed components. The mask drops the PROJECTED
            // flag, which is handled in the pixel key.
            key.StageTransform[st] =
                static_cast<uint8_t>(std::min<DWORD>(s.textureStageStates[st][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF, 4));
        }
        const PIPELINE_STAGE& stage = FixedStage(fixedVertex_, key, false);
        if (stage.shader == 0) return false;
        vertexRef = {stage.id, stage.shader, &fixedVertexBindings_};
    }

    if (s.pixelShader != nullptr) {
        auto* shader = static_cast<PixelShader*>(s.pixelShader);
        // Fog applies to pixel shaders before 3.0 only.
        const uint32_t pixelVariant = shader->translation.info.major >= 3 ? variant & ~uint32_t{VARIANT_FOG} : variant;
        const PIPELINE_STAGE& stage = StageOf(*shader, true, pixelVariant);
        if (stage.shader == 0) return false;
        pixelRef = {stage.id, stage.shader, &shader->bindings};
        pixelInfo = &shader->translation.info;
    } else {
        // Built like the vertex key: operations, arguments and texture kinds shape the source,
        // while colours and bump values stay in uniforms.
        FF_PIXEL_KEY key;
        key.Variant = static_cast<uint8_t>(variant);
        key.SpecularEnable = rs[D3DRS_SPECULARENABLE] != 0;
        for (int st = 0; st < kFixedStages; ++st) {
            const DWORD* t = s.textureStageStates[st];
            FF_STAGE_KEY& k = key.Stages[st];
            const DWORD colorOp = t[D3DTSS_COLOROP];
            // An operation outside the known range ends the stages too. The stages after it keep
            // their default key, so leftover state there does not lead to a new program.
            if (colorOp < TOP_SELECTARG1 || colorOp > TOP_LERP) break;  // DISABLE ends the stages
            k.ColorOp = static_cast<uint8_t>(colorOp);
            // The six bits kept are the argument selector and the complement and alpha-replicate
            // flags.
            k.ColorArg0 = static_cast<uint8_t>(t[D3DTSS_COLORARG0] & 0x3F);
            k.ColorArg1 = static_cast<uint8_t>(t[D3DTSS_COLORARG1] & 0x3F);
            k.ColorArg2 = static_cast<uint8_t>(t[D3DTSS_COLORARG2] & 0x3F);
            const DWORD alphaOp = t[D3DTSS_ALPHAOP];
            // Unlike the colour operation, a disabled or unknown alpha operation does not end the
            // stages; it only becomes DISABLE for this one.
            k.AlphaOp =
                static_cast<uint8_t>(alphaOp >= TOP_DISABLE && alphaOp <= TOP_LERP ? alphaOp : DWORD{TOP_DISABLE});
            k.AlphaArg0 = static_cast<uint8_t>(t[D3DTSS_ALPHAARG0] & 0x3F);
            k.AlphaArg1 = static_cast<uint8_t>(t[D3DTSS_ALPHAARG1] & 0x3F);
            k.AlphaArg2 = static_cast<uint8_t>(t[D3DTSS_ALPHAARG2] & 0x3F);
            k.ResultTemp = t[D3DTSS_RESULTARG] == D3DTA_TEMP;
            TextureStorage* texture = s.textureStorage[st];
            // A texture object without a GL texture counts as no texture, and BindTextures then
            // skips the stage as well.
            k.TextureKind = (texture != nullptr && texture->texture != 0) ? KindOfTexture(texture) : SAMPLER_NONE;
            const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
            // Keeps the component to divide by: COUNT3 with PROJECTED is 0x103 and gives 3, while
            // PROJECTED alone is 0x100 and gives 4.
            if (flags & D3DTTFF_PROJECTED)
                k.Projected = static_cast<uint8_t>((flags & 0xFF) >= 2 && (flags & 0xFF) <= 4 ? (flags & 0xFF) : 4);
        }
        const PIPELINE_STAGE& stage = FixedStage(fixedPixel_, key, true);
        if (stage.shader == 0) return false;
        pixelRef = {stage.id, stage.shader, &fixedPixelBindings_};
        // The local key ends with this block, and BindTextures below still has to read it.
        lastPixelKey_ = key;
    }
    // Textures and uniforms come after this, so a pair that does not give a program changes
    // neither.
    program = device_.Gl().Programs().Get(vertexRef, pixelRef);
    if (program == 0) return false;
    BindTextures(pixelInfo, vertexInfo, s.pixelShader == nullptr ? &lastPixelKey_ : nullptr);
    // The fixed-function block is needed as soon as one of the two stages is fixed-function.
    UploadBlocks(vertexInfo, pixelInfo, s.vertexShader == nullptr || s.pixelShader == nullptr);
    return true;
}

// Returns a GL sampler object for the states of a slot. Slots with equal states share one object,
// and objects are kept until the pipeline is destroyed, so each combination is set up once.
GLuint Pipeline::SamplerFor(UINT slot)
{
    const DWORD* ss = device_.State().samplerStates[slot];
    DWORD key[9] = {ss[D3DSAMP_ADDRESSU],    ss[D3DSAMP_ADDRESSV],      ss[D3DSAMP_ADDRESSW],
                    ss[D3DSAMP_BORDERCOLOR], ss[D3DSAMP_MAGFILTER],     ss[D3DSAMP_MINFILTER],
                    ss[D3DSAMP_MIPFILTER],   ss[D3DSAMP_MIPMAPLODBIAS], ss[D3DSAMP_MAXANISOTROPY]};
    // The nine DWORDs lie side by side without padding, so their raw bytes serve as an exact
    // lookup key. A state that affects the sampler must be part of it, or two different samplers
    // would be taken for one.
    const std::string name(reinterpret_cast<const char*>(key), sizeof key);
    auto found = samplers_.find(name);
    if (found != samplers_.end()) return found->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    auto address = [](DWORD mode) {
        const GLenum value = gl::AddressMode(mode);
        return value == GL_INVALID_ENUM ? GL_REPEAT : value;
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(key[0])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(key[1])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(key[2])));
    float border[4];
    ColorToFloats(key[3], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    const DWORD mag = key[4], min = key[5], mip = key[6];
    // Everything but POINT and NONE counts as linear, anisotropic filtering included.
    const bool minLinear = min != D3DTEXF_POINT && min != D3DTEXF_NONE;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
    // GL joins the minification and mip filters in one value: linear with a POINT mip filter
    // becomes GL_LINEAR_MIPMAP_NEAREST. Without a mip filter the plain form stays.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip != D3DTEXF_NONE) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    // With mip filtering off the level of detail is capped at 0, the largest level.
    if (mip == D3DTEXF_NONE) glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 0.0f);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(key[7]));
    const gl::Capabilities& caps = device_.Gl().Caps();
    if (caps.anisotropic && (min == D3DTEXF_ANISOTROPIC || mag == D3DTEXF_ANISOTROPIC)) {
        // The state is clamped to what the driver offers: with a limit of 8, a request for 16
        // becomes 8, and 0 becomes 1.
        const float anisotropy = std::clamp(static_cast<float>(std::max<DWORD>(key[8], 1)), 1.0f, caps.maxAnisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    samplers_.emplace(name, sampler);
    return sampler;
}

// Binds only what the chosen stages sample. At most one of pixelInfo and fixedPixel is set,
// depending on which kind of pixel stage is in use.
void Pipeline::BindTextures(const ShaderInfo* pixelInfo, const ShaderInfo* vertexInfo, const FF_PIXEL_KEY* fixedPixel)
{
    DeviceState& s = device_.State();
    gl::StateCache& state = device_.Gl().State();
    // A slot without a texture binds name 0, so the unit does not keep the texture of an earlier
    // draw. It then needs no sampler.
    auto bind = [&](UINT slot, unsigned unit) {
        TextureStorage* texture = s.textureStorage[slot];
        const GLuint name = texture != nullptr ? texture->GlTexture() : 0;
        state.BindTexture(unit, texture != nullptr ? texture->target : GL_TEXTURE_2D, name);
        if (name != 0) state.BindSampler(unit, SamplerFor(slot));
    };
    if (pixelInfo != nullptr) {
        // Besides the samplers the translation reports, a version 1 pixel shader has its first
        // eight slots bound in any case.
        for (UINT i = 0; i < 16; ++i)
            if (pixelInfo->samplers[i] != SAMPLER_NONE || (pixelInfo->major == 1 && i < 8)) bind(i, i);
    } else if (fixedPixel != nullptr) {
        // Stops at the first disabled stage, which is also where the key ends.
        for (UINT i = 0; i < kFixedStages && fixedPixel->Stages[i].ColorOp != TOP_DISABLE; ++i)
            if (fixedPixel->Stages[i].TextureKind != SAMPLER_NONE) bind(i, i);
    }
    // Vertex samplers live in slots 17 to 20 of the state arrays, above the pixel samplers 0 to
    // 15, and go to their own range of texture units.
    if (vertexInfo != nullptr)
        for (UINT i = 0; i < 4; ++i)
            if (vertexInfo->samplers[i] != SAMPLER_NONE) bind(17 + i, kVertexSamplerUnit + i);
}

// Brings up to four uniform blocks up to date and binds them. The constant blocks are large and
// follow dirty flags; the per-draw and fixed-function blocks are rebuilt and written only when
// their bytes differ from the last upload.
void Pipeline::UploadBlocks(const ShaderInfo* vertexInfo, const ShaderInfo* pixelInfo, bool fixed)
{
    DeviceState& s = device_.State();
    const DWORD* rs = s.renderStates;
    gl::StateCache& state = device_.Gl().State();
    // Per draw: viewport, fog and the alpha test.
    DRAW_BLOCK draw{};
    draw.Viewport[0] = static_cast<float>(s.viewport.X);
    draw.Viewport[1] = static_cast<float>(s.viewport.Y);
    // An empty viewport is passed as 1 by 1, so the block does not carry a zero size.
    draw.Viewport[2] = static_cast<float>(std::max<DWORD>(s.viewport.Width, 1));
    draw.Viewport[3] = static_cast<float>(std::max<DWORD>(s.viewport.Height, 1));
    ColorToFloats(rs[D3DRS_FOGCOLOR] | 0xFF000000u, draw.FogColor);
    draw.FogParams[0] = AsFloat(rs[D3DRS_FOGSTART]);
    draw.FogParams[1] = AsFloat(rs[D3DRS_FOGEND]);
    draw.FogParams[2] = AsFloat(rs[D3DRS_FOGDENSITY]);
    const DWORD func = rs[D3DRS_ALPHAFUNC];
    // With the alpha test off or an unknown function the block says ALWAYS, which lets every pixel
    // through.
    draw.AlphaTest[0] = rs[D3DRS_ALPHATESTENABLE] && func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS
                            ? static_cast<int32_t>(func)
                            : D3DCMP_ALWAYS;
    draw.AlphaTest[1] = static_cast<int32_t>(rs[D3DRS_ALPHAREF] & 0xFF);
    for (UINT st = 0; st < kMaxTextureStages; ++st) {
        const DWORD* t = s.textureStageStates[st];
        // Relies on the four bump matrix states having consecutive numbers.
        for (int i = 0; i < 4; ++i) draw.BumpEnv[st][i] = AsFloat(t[D3DTSS_BUMPENVMAT00 + i]);
        draw.BumpLuminance[st][0] = AsFloat(t[D3DTSS_BUMPENVLSCALE]);
        draw.BumpLuminance[st][1] = AsFloat(t[D3DTSS_BUMPENVLOFFSET]);
    }
    // The compare is by bytes, so the block must start zeroed. The valid flag forces the first
    // upload, when the GL buffer has no contents yet.
    if (!drawBlockValid_ || std::memcmp(&draw, &drawBlock_, sizeof draw) != 0) {
        glBindBuffer(GL_UNIFORM_BUFFER, blocks_[2]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof draw, &draw);
        drawBlock_ = draw;
        drawBlockValid_ = true;
    }
    state.BindUniformBuffer(kDrawBinding, blocks_[2]);

    // Refills one whole constant block: float registers first, then integers and booleans at their
    // own offsets. A float register takes 16 bytes, so c10 starts at byte 160. Booleans are
    // widened to 4 bytes and normalised to 0 or 1.
    auto constants = [&](bool pixel) {
        std::vector<uint8_t>& block = pixel ? psBlock_ : vsBlock_;
        const size_t floats = (pixel ? kPsFloatConstants : kVsFloatConstants) * 16;
        std::memcpy(block.data(), pixel ? &s.pixelConstantsF[0][0] : &s.vertexConstantsF[0][0], floats);
        std::memcpy(block.data() + ConstantBlockIntOffset(pixel),
                    pixel ? &s.pixelConstantsI[0][0] : &s.vertexConstantsI[0][0], kIntConstants * 16);
        const BOOL* bools = pixel ? s.pixelConstantsB : s.vertexConstantsB;
        for (uint32_t i = 0; i < kBoolConstants; ++i) {
            const int32_t value = bools[i] != 0;
            std::memcpy(block.data() + ConstantBlockBoolOffset(pixel) + i * 4, &value, 4);
        }
        glBindBuffer(GL_UNIFORM_BUFFER, blocks_[pixel ? 1 : 0]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(block.size()), block.data());
    };
    if (vertexInfo != nullptr) {
        // The flag is cleared only after an upload. Constants set while fixed-function draws run
        // therefore stay marked until a shader needs them.
        if (s.dirty & kDirtyVertexConstants) {
            constants(false);
            s.dirty &= ~kDirtyVertexConstants;
        }
        state.BindUniformBuffer(kVsConstantsBinding, blocks_[0]);
    }
    if (pixelInfo != nullptr) {
        if (s.dirty & kDirtyPixelConstants) {
            constants(true);
            s.dirty &= ~kDirtyPixelConstants;
        }
        state.BindUniformBuffer(kPsConstantsBinding, blocks_[1]);
    }

    if (!fixed) return;
    FIXED_FUNCTION_BLOCK block{};
    const float* world = &s.transforms[TransformSlot(D3DTS_WORLD)].m[0][0];
    const float* view = &s.transforms[TransformSlot(D3DTS_VIEW)].m[0][0];
    const float* projection = &s.transforms[TransformSlot(D3DTS_PROJECTION)].m[0][0];
    SetBlockMatrices(block, world, view, projection);
    for (int st = 0; st < kFixedStages; ++st) {
        // A matrix is 16 floats, 64 bytes. The texture transforms are numbered consecutively from
        // D3DTS_TEXTURE0.
        std::memcpy(block.TextureMatrix[st],
                    &s.transforms[TransformSlot(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + st))].m[0][0], 64);
        const DWORD* t = s.textureStageStates[st];
        ColorToFloats(t[D3DTSS_CONSTANT], block.StageConstant[st]);
        block.BumpMatrix[st][0] = AsFloat(t[D3DTSS_BUMPENVMAT00]);
        block.BumpMatrix[st][1] = AsFloat(t[D3DTSS_BUMPENVMAT01]);
        block.BumpMatrix[st][2] = AsFloat(t[D3DTSS_BUMPENVMAT10]);
        block.BumpMatrix[st][3] = AsFloat(t[D3DTSS_BUMPENVMAT11]);
        block.BumpLuminance[st][0] = AsFloat(t[D3DTSS_BUMPENVLSCALE]);
        block.BumpLuminance[st][1] = AsFloat(t[D3DTSS_BUMPENVLOFFSET]);
    }
    MATERIAL_9 material;
    static_assert(sizeof(MATERIAL_9) == sizeof(D3DMATERIAL9), "layout");
    // Copied into a type with the same layout, because the block helpers do not take the Direct3D
    // structure.
    std::memcpy(&material, &s.material, sizeof material);
    SetBlockMaterial(block, material);
    ColorToFloats(rs[D3DRS_AMBIENT], block.GlobalAmbient);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], block.TextureFactor);
    // Must skip and number lights exactly as Prepare does for LightKinds, so that slot n here has
    // the kind recorded in the key.
    int slot = 0;
    for (const LightSlot& light : s.lights) {
        if (!light.enabled || slot >= kFixedLights) continue;
        LIGHT_9 l;
        static_assert(sizeof(LIGHT_9) == sizeof(D3DLIGHT9), "layout");
        std::memcpy(&l, &light.light, sizeof l);
        SetBlockLight(block.Lights[slot++], l, view);
    }
    if (!fixedBlockValid_ || std::memcmp(&block, fixedBlock_.get(), sizeof block) != 0) {
        glBindBuffer(GL_UNIFORM_BUFFER, blocks_[3]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
        *fixedBlock_ = block;
        fixedBlockValid_ = true;
    }
    state.BindUniformBuffer(kFixedFunctionBinding, blocks_[3]);
}

// Translates the complete render state for each draw and hands it to the state cache. The target
// size comes from BindTargets and serves only when the viewport is empty.
void Pipeline::ApplyRenderStates(int targetWidth, int targetHeight)
{
    DeviceState& s = device_.State();
    const DWORD* rs = s.renderStates;
    gl::StateCache& state = device_.Gl().State();

    gl::BlendState blend;
    const bool blending = rs[D3DRS_ALPHABLENDENABLE] != 0;
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    // Direct3D 9 has one blend setup for all targets, so it is repeated in each slot; only the
    // write masks differ.
    for (int i = 0; i < 8; ++i) {
        gl::BlendTarget& t = blend.targets[i];
        t.enable = blending;
        t.source = BlendFactorOf(rs[D3DRS_SRCBLEND], false, true);
        t.destination = BlendFactorOf(rs[D3DRS_DESTBLEND], false, false);
        // For the BOTH factors DESTBLEND is ignored: BOTHSRCALPHA gives SRC_ALPHA for the source
        // and ONE_MINUS_SRC_ALPHA for the destination, both from SRCBLEND.
        if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA || rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA)
            t.destination = BlendFactorOf(rs[D3DRS_SRCBLEND], false, false);
        GLenum op = gl::BlendOperation(rs[D3DRS_BLENDOP]);
        t.operation = op == GL_INVALID_ENUM ? GL_FUNC_ADD : op;
        if (separate) {
            t.sourceAlpha = BlendFactorOf(rs[D3DRS_SRCBLENDALPHA], true, true);
            t.destinationAlpha = BlendFactorOf(rs[D3DRS_DESTBLENDALPHA], true, false);
            op = gl::BlendOperation(rs[D3DRS_BLENDOPALPHA]);
            t.operationAlpha = op == GL_INVALID_ENUM ? GL_FUNC_ADD : op;
        } else {
            // Without separate alpha blending the colour states apply to alpha too, but are
            // translated again with the alpha flag set, because the GL factor may differ there.
            t.sourceAlpha = BlendFactorOf(rs[D3DRS_SRCBLEND], true, true);
            t.destinationAlpha = BlendFactorOf(rs[D3DRS_DESTBLEND], true, false);
            if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA || rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA)
                t.destinationAlpha = BlendFactorOf(rs[D3DRS_SRCBLEND], true, false);
            t.operationAlpha = t.operation;
        }
    }
    const DWORD masks[4] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1], rs[D3DRS_COLORWRITEENABLE2],
                            rs[D3DRS_COLORWRITEENABLE3]};
    // There are only four mask states, so the targets above index 3 keep the default of
    // gl::BlendTarget.
    for (int i = 0; i < 4; ++i) blend.targets[i].writeMask = static_cast<uint8_t>(masks[i] & 15);
    ColorToFloats(rs[D3DRS_BLENDFACTOR], blend.factor);
    state.SetBlend(blend);

    gl::DepthStencilState depth;
    depth.depthEnable = rs[D3DRS_ZENABLE] != 0;
    // Depth is written only while the depth test is on, whatever ZWRITEENABLE says.
    depth.depthWrite = depth.depthEnable && rs[D3DRS_ZWRITEENABLE] != 0;
    depth.depthFunction = Compare(rs[D3DRS_ZFUNC], GL_LEQUAL);
    depth.stencilEnable = rs[D3DRS_STENCILENABLE] != 0;
    depth.readMask = static_cast<uint8_t>(rs[D3DRS_STENCILMASK]);
    depth.writeMask = static_cast<uint8_t>(rs[D3DRS_STENCILWRITEMASK]);
    depth.reference = rs[D3DRS_STENCILREF] & 0xFF;
    depth.front = {StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                   StencilOp(rs[D3DRS_STENCILPASS]), Compare(rs[D3DRS_STENCILFUNC], GL_ALWAYS)};
    // The CCW states go to the back face, since clockwise triangles are the front faces here.
    // Without two-sided stencil both faces must behave alike, so the front is copied.
    depth.back =
        rs[D3DRS_TWOSIDEDSTENCILMODE]
            ? gl::StencilFace{StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                              StencilOp(rs[D3DRS_CCW_STENCILPASS]), Compare(rs[D3DRS_CCW_STENCILFUNC], GL_ALWAYS)}
            : depth.front;
    state.SetDepthStencil(depth);

    gl::RasterState raster;
    const DWORD cull = rs[D3DRS_CULLMODE];
    // Follows from the front face being clockwise: culling CW triangles removes GL's front faces,
    // culling CCW ones removes the back. Changing frontCounterClockwise would require swapping
    // these and the stencil faces.
    raster.cull = cull == D3DCULL_CW ? GL_FRONT : cull == D3DCULL_CCW ? GL_BACK : GL_NONE;
    raster.frontCounterClockwise = false;
    // Point fill is drawn as wireframe too.
    raster.wireframe = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME || rs[D3DRS_FILLMODE] == D3DFILL_POINT;
    raster.scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    // Direct3D gives the bias as a depth value, while GL counts in smallest depth steps. The
    // factor is 2^24 - 1, the steps of a 24-bit depth buffer: a bias of 0.0001 becomes about 1678
    // units.
    raster.depthBias = AsFloat(rs[D3DRS_DEPTHBIAS]) * 16777215.0f;
    raster.slopeBias = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    raster.multisample = rs[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    state.SetRaster(raster);

    const D3DVIEWPORT9& v = s.viewport;
    gl::Rect viewport{static_cast<int>(v.X), static_cast<int>(v.Y), static_cast<int>(v.Width),
                      static_cast<int>(v.Height)};
    // An empty viewport falls back to the whole render target.
    if (viewport.width <= 0 || viewport.height <= 0) viewport = {0, 0, targetWidth, targetHeight};
    state.SetViewport(viewport, v.MinZ, v.MaxZ);
    // GL wants a width and height where Direct3D stores edges: left 10 and right 110 give a width
    // of 100. The rectangle is left alone while the test is off.
    if (raster.scissor)
        state.SetScissorRect({static_cast<int>(s.scissor.left), static_cast<int>(s.scissor.top),
                              static_cast<int>(s.scissor.right - s.scissor.left),
                              static_cast<int>(s.scissor.bottom - s.scissor.top)});
}

namespace {

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32. Stream places both pieces of an
// upload with it, and DrawIndexedPrimitiveUP repeats the sum to find its indices.
constexpr size_t StreamAligned(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

// How long a wait for the draws that read a part of the streaming store may take before the
// store is made anew instead (the draws of a part written a whole store ago).
constexpr GLuint64 kStreamWaitNs = 1000000000u;
// Together with the one-second wait above, a part is waited for at most about five seconds.
constexpr int kStreamWaits = 5;

}  // namespace

// Gives the streaming buffer fresh storage and starts again at its beginning. streamBuffer_ must
// be bound to GL_ARRAY_BUFFER. The old fences guard storage that is no longer written, so they are
// dropped without waiting.
void Pipeline::NewStreamStore(size_t bytes)
{
    for (GLsync& fence : streamFences_) {
        if (fence != nullptr) glDeleteSync(fence);
        fence = nullptr;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
    ++g_streamStores;
    streamSize_ = bytes;
    streamOffset_ = 0;
    streamHeldFrom_ = 0;
    streamSegment_ = 0;
}

// Sets a fence for each part from first to last, both included. It signals when all GL commands
// issued so far are done, so the draws that read these parts must have been issued already. An
// older fence is replaced, as the newer one covers it.
void Pipeline::FenceStreamSegments(size_t first, size_t last)
{
    for (size_t i = first; i <= last && i < kStreamSegments; ++i) {
        if (streamFences_[i] != nullptr) glDeleteSync(streamFences_[i]);
        streamFences_[i] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

// Makes the parts from first to last writable again, or returns false when one is still in use. A
// part without a fence is free. After false some parts may already have lost their fences, so the
// caller must replace the store, as Stream does.
bool Pipeline::TakeStreamSegments(size_t first, size_t last)
{
    for (size_t i = first; i <= last && i < kStreamSegments; ++i) {
        GLsync& fence = streamFences_[i];
        if (fence == nullptr) continue;
        // The zero timeout only asks for the state. The waits below also flush, since a fence
        // still sitting in the command queue might otherwise not be reached.
        GLenum result = glClientWaitSync(fence, 0, 0);
        // A store still growing grows rather than wait; a full-sized one waits for its oldest draws.
        for (int wait = 0; result == GL_TIMEOUT_EXPIRED && streamSize_ >= kStreamBytes && wait < kStreamWaits; ++wait)
            result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kStreamWaitNs);
        if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED) return false;
        glDeleteSync(fence);
        fence = nullptr;
    }
    return true;
}

// Copies one or two pieces into the streaming buffer and returns the byte offset of the first. The
// buffer is used as a ring cut into equal parts; fences tell when the GPU has finished with a
// part. The bytes must not be zero, as the last part touched is found from aligned - 1, and the
// caller must draw before it streams again.
size_t Pipeline::Stream(const void* data, size_t bytes, const void* more, size_t moreBytes)
{
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    const size_t first = StreamAligned(bytes);
    const size_t aligned = first + StreamAligned(moreBytes);
    // The upload must fit in one run, so a store that is too small is at least doubled.
    if (aligned > streamSize_) NewStreamStore(std::max(aligned, streamSize_ * 2));
    // Maps a byte offset to its part. With 1024 bytes in 4 parts, offset 300 would fall in part 1.
    // The minimum keeps the few bytes left over by an uneven division in the last part.
    const auto segmentOf = [this](size_t offset) {
        return std::min(offset / (streamSize_ / kStreamSegments), kStreamSegments - 1);
    };
    size_t start = streamOffset_;
    bool taken = false;
    // An upload is not split across the end; the rest of the store is left unused and writing
    // resumes at 0.
    if (start + aligned > streamSize_) {
        // Back to the beginning: the parts written since the last fence are left.
        FenceStreamSegments(streamHeldFrom_, streamSegment_);
        start = 0;
        taken = TakeStreamSegments(0, segmentOf(aligned - 1));
        if (taken) streamHeldFrom_ = 0;
    } else {
        // Parts wholly behind this upload are left; the parts it reaches into are taken.
        const size_t startSegment = segmentOf(start);
        // If parts from 1 on are held and this upload starts in part 3, parts 1 and 2 receive
        // their fences now. The part it starts in stays held, because more draws will read from
        // it.
        if (startSegment > streamHeldFrom_) {
            FenceStreamSegments(streamHeldFrom_, std::min(startSegment - 1, streamSegment_));
            streamHeldFrom_ = startSegment;
        }
        const size_t endSegment = segmentOf(start + aligned - 1);
        // Parts up to streamSegment_ were taken by earlier uploads, so only those beyond it have
        // to be checked.
        taken = endSegment <= streamSegment_ || TakeStreamSegments(streamSegment_ + 1, endSegment);
    }
    // The size doubles until it reaches kStreamBytes and then stays the same. It does not shrink,
    // so the upload still fits at offset 0.
    if (!taken) {
        // A part is still being read: a new store takes the old one's place (the driver keeps
        // the old one for its draws).
        NewStreamStore(std::min(streamSize_ * 2, std::max(kStreamBytes, streamSize_)));
        start = 0;
    }
    streamSegment_ = segmentOf(start + aligned - 1);
    const size_t offset = start;
    // The padding after the last piece is not mapped, but the padding between the two pieces is.
    const size_t length = more != nullptr ? first + moreBytes : bytes;
    // The unsynchronised flag tells GL not to wait for draws that use the buffer. This is correct
    // only because the fences above have shown the range to be free.
    void* target = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (target != nullptr) {
        std::memcpy(target, data, bytes);
        if (more != nullptr) std::memcpy(static_cast<uint8_t*>(target) + first, more, moreBytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        // When mapping fails the same bytes go through glBufferSubData, so the offsets stay valid
        // either way.
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
        if (more != nullptr)
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset + first), static_cast<GLsizeiptr>(moreBytes),
                            more);
    }
    // Moves on by the aligned size, so the next upload also starts on a multiple of 16.
    streamOffset_ = offset + aligned;
    return offset;
}

// The common end of the four draw calls. The caller has checked the bounds, entered the device and
// filled the source. Targets are bound first because their size feeds the render states; program,
// textures and uniforms follow, then the vertex layout and the draw.
HRESULT Pipeline::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, Source& source)
{
    const std::vector<VERTEX_ELEMENT>* elements = CurrentElements();
    const GLenum mode = PrimitiveMode(type);
    const uint64_t vertices = VertexCountOf(type, primitiveCount);
    // GL takes the vertex count as a signed 32-bit number, hence the upper limit.
    if (elements == nullptr || mode == GL_INVALID_ENUM || vertices == 0 || vertices > 0x7FFFFFFF)
        return D3DERR_INVALIDCALL;
    DeviceState& s = device_.State();
    int width = 0, height = 0;
    // A pixel shader that counts rows from the target's top draws into the texture, whose rows
    // GL counts that way too.
    const bool readsRows =
        s.pixelShader != nullptr && static_cast<PixelShader*>(s.pixelShader)->translation.info.readsRows;
    const DWORD* rs = s.renderStates;
    // True when neither the depth nor the stencil test is on; BindTargets is told that this draw
    // needs no depth surface.
    const bool depthUnused = rs[D3DRS_ZENABLE] == D3DZB_FALSE && rs[D3DRS_STENCILENABLE] == FALSE;
    if (!device_.BindTargets(width, height, !readsRows, false, depthUnused)) return D3DERR_INVALIDCALL;
    // Collects the state that is compiled into the stages. An alpha test with ALWAYS rejects
    // nothing, so it is left out and shares the plain variant.
    uint32_t variant = 0;
    if (rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT) variant |= VARIANT_FLAT;
    if (rs[D3DRS_FOGENABLE]) variant |= VARIANT_FOG;
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS) variant |= VARIANT_ALPHA_TEST;
    GLuint program = 0;
    const ShaderInfo* vertexInfo = nullptr;
    if (!Prepare(*elements, variant, program, vertexInfo)) return D3DERR_INVALIDCALL;
    ApplyRenderStates(width, height);
    gl::StateCache& state = device_.Gl().State();
    state.UseProgram(program);
    state.BindVertexArray(vertexArray_);
    uint32_t enabled = 0;
    for (const VERTEX_ELEMENT& e : *elements) {
        const int location = vertexInfo != nullptr ? ShaderLocation(*vertexInfo, e.Usage, e.UsageIndex)
                                                   : FixedFunctionLocation(e.Usage, e.UsageIndex);
        // Elements the vertex stage does not read are skipped, and if two elements map to one
        // location the first wins.
        if (location < 0 || location >= 16 || (enabled & (1u << location))) continue;
        const AttributeFormat format = AttributeFormatOf(e.Type);
        // glVertexAttribPointer records the buffer bound at that moment, so the bind must come
        // right before it, for each element anew.
        glBindBuffer(GL_ARRAY_BUFFER, source.buffers[e.Stream]);
        // The pointer is a byte offset into that buffer: a stream offset of 64 and an element
        // offset of 12 give 76.
        glVertexAttribPointer(static_cast<GLuint>(location), format.size, format.type, format.normalized,
                              static_cast<GLsizei>(source.strides[e.Stream]),
                              reinterpret_cast<const void*>(source.offsets[e.Stream] + e.Offset));
        if (!(enabledAttributes_ & (1u << location))) glEnableVertexAttribArray(static_cast<GLuint>(location));
        enabled |= 1u << location;
    }
    // Turns off attributes left from the previous draw, whose buffers may be gone. If 0, 1 and 2
    // were on and this draw uses 0 and 2, only 1 is disabled. The mask mirrors the vertex array
    // object, so nothing else may enable attributes on it.
    for (GLuint i = 0; i < 16; ++i)
        if ((enabledAttributes_ & ~enabled) & (1u << i)) glDisableVertexAttribArray(i);
    enabledAttributes_ = enabled;
    if (source.indexed) {
        // The element buffer binding belongs to the vertex array object, so this has to follow
        // BindVertexArray.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, source.indexBuffer);
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(vertices), source.indexType,
                                 reinterpret_cast<const void*>(source.indexOffset), source.baseVertex);
    } else {
        glDrawArrays(mode, source.first, static_cast<GLsizei>(vertices));
    }
    device_.Gl().DrawIssued(vertices);
    return D3D_OK;
}

namespace {

// The streams a declaration reads must be bound and hold `vertexEnd` vertices (from vertex 0 at
// their offset) for every element; false otherwise.
bool StreamsHold(const DeviceState& s, const std::vector<VERTEX_ELEMENT>& elements, uint64_t firstVertex,
                 uint64_t vertexEnd)
{
    for (const VERTEX_ELEMENT& e : elements) {
        const StreamSource& stream = s.streams[e.Stream];
        if (stream.buffer == nullptr) return false;
        // The end of this element in the last vertex. With stride 32, 4 vertices and a 12-byte
        // element at offset 12 that is 3 * 32 + 12 + 12 = 120 bytes; the unused tail of the last
        // vertex need not exist.
        const uint64_t need = stream.offset + (vertexEnd - 1) * stream.stride + e.Offset + DeclTypeSize(e.Type);
        // A vertexEnd of 0 makes the subtraction above wrap, so it is refused whatever the sum
        // came to.
        if (vertexEnd == 0 || firstVertex >= vertexEnd || need > stream.buffer->size) return false;
    }
    return true;
}

// The smallest and largest index of `count` indices.
template <class T> void IndexRange(const uint8_t* data, uint64_t count, uint32_t& low, uint32_t& high)
{
    // Starts inverted, so the first index sets both ends. Callers reject a count of zero, which
    // would leave low above high.
    low = 0xFFFFFFFFu;
    high = 0;
    for (uint64_t i = 0; i < count; ++i) {
        T value;
        // Copied rather than dereferenced, because index data in user memory need not be aligned.
        std::memcpy(&value, data + i * sizeof(T), sizeof(T));
        low = std::min<uint32_t>(low, value);
        high = std::max<uint32_t>(high, value);
    }
}

}  // namespace

// Must run after StreamsHold, which has made sure that each stream read here has a buffer.
// Elements that share a stream write the same values again.
void Pipeline::BoundStreams(const std::vector<VERTEX_ELEMENT>& elements, Source& source)
{
    for (const VERTEX_ELEMENT& e : elements) {
        StreamSource& stream = device_.State().streams[e.Stream];
        source.buffers[e.Stream] = stream.buffer->GlBuffer();
        source.offsets[e.Stream] = stream.offset;
        source.strides[e.Stream] = stream.stride;
    }
}

// Checks everything on the CPU side first, so a refused call issues no GL commands. StreamsHold
// gets the range from startVertex up to, but not including, its end.
HRESULT Pipeline::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    const std::vector<VERTEX_ELEMENT>* elements = CurrentElements();
    const uint64_t vertices = VertexCountOf(type, primitiveCount);
    if (elements == nullptr || vertices == 0) return D3DERR_INVALIDCALL;
    DeviceState& s = device_.State();
    if (!StreamsHold(s, *elements, startVertex, startVertex + vertices)) return D3DERR_INVALIDCALL;
    device_.Enter();
    Source source;
    BoundStreams(*elements, source);
    source.first = static_cast<GLint>(startVertex);
    return Draw(type, primitiveCount, source);
}

// The range of vertices is measured from the CPU copy of the index buffer, not taken from minIndex
// and vertexCount, which the caller may state wrongly and which are otherwise unused.
HRESULT Pipeline::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                       UINT startIndex, UINT primitiveCount)
{
    const std::vector<VERTEX_ELEMENT>* elements = CurrentElements();
    const uint64_t count = VertexCountOf(type, primitiveCount);
    DeviceState& s = device_.State();
    if (elements == nullptr || count == 0 || s.indices == nullptr) return D3DERR_INVALIDCALL;
    IndexBuffer& indices = *s.indices;
    const uint32_t indexSize = indices.format == D3DFMT_INDEX32 ? 4 : 2;
    // The sum is made in 64 bits so that it cannot wrap. The second test ensures that the CPU copy
    // covers the whole buffer before it is scanned.
    if ((static_cast<uint64_t>(startIndex) + count) * indexSize > indices.size || indices.memory.size() < indices.size)
        return D3DERR_INVALIDCALL;
    uint32_t low = 0, high = 0;
    const uint8_t* data = indices.memory.data() + static_cast<size_t>(startIndex) * indexSize;
    if (indexSize == 4) IndexRange<uint32_t>(data, count, low, high);
    else IndexRange<uint16_t>(data, count, low, high);
    // Signed 64-bit arithmetic, since the base may be negative: base -10 with indices 12 to 20
    // reads vertices 2 to 10. Only a result below 0 is refused, not a negative base itself.
    const int64_t first = static_cast<int64_t>(baseVertex) + low;
    const int64_t last = static_cast<int64_t>(baseVertex) + high;
    if (first < 0 || last >= 0x7FFFFFFF) return D3DERR_INVALIDCALL;
    (void)minIndex;
    (void)vertexCount;
    if (!StreamsHold(s, *elements, static_cast<uint64_t>(first), static_cast<uint64_t>(last) + 1))
        return D3DERR_INVALIDCALL;
    device_.Enter();
    Source source;
    BoundStreams(*elements, source);
    source.indexed = true;
    source.indexBuffer = indices.GlBuffer();
    // In bytes: start index 6 with 16-bit indices is offset 12.
    source.indexOffset = static_cast<size_t>(startIndex) * indexSize;
    source.indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    source.baseVertex = baseVertex;
    return Draw(type, primitiveCount, source);
}

namespace {

// After a draw from user memory stream 0 (and the indices) are unbound, as Direct3D 9 does.
void ResetUserStreams(DeviceState& s, bool indices)
{
    // Unbind gives up the binding the device held on the buffer, so it must come before the
    // pointer is cleared.
    StreamSource& stream = s.streams[0];
    if (stream.buffer != nullptr) stream.buffer->Unbind();
    stream.buffer = nullptr;
    stream.offset = 0;
    stream.stride = 0;
    if (indices && s.indices != nullptr) {
        s.indices->Unbind();
        s.indices = nullptr;
    }
    // The dirty bits record that the bindings changed without a call from the application.
    s.dirty |= kDirtyStreams | (indices ? kDirtyIndices : 0u);
}

// User memory is a single stream, so an element on another stream cannot be served. Each element
// must also end within the stride, or the last vertex would be read past the copied data.
bool UserElementsFit(const std::vector<VERTEX_ELEMENT>& elements, UINT stride)
{
    for (const VERTEX_ELEMENT& e : elements)
        if (e.Stream != 0 || e.Offset + DeclTypeSize(e.Type) > stride) return false;
    return true;
}

}  // namespace

// Copies the vertices into the streaming buffer and draws from there, so the caller may reuse its
// memory on return.
HRESULT Pipeline::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    const std::vector<VERTEX_ELEMENT>* elements = CurrentElements();
    const uint64_t count = VertexCountOf(type, primitiveCount);
    if (elements == nullptr || count == 0 || vertices == nullptr || stride == 0 || !UserElementsFit(*elements, stride))
        return D3DERR_INVALIDCALL;
    const uint64_t bytes = count * stride;
    // Uploads are limited to 1 GiB, which also bounds how far the streaming store is asked to
    // grow.
    if (bytes > (1u << 30)) return D3DERR_INVALIDCALL;
    device_.Enter();
    Source source;
    source.offsets[0] = Stream(vertices, static_cast<size_t>(bytes));
    source.buffers[0] = streamBuffer_;
    source.strides[0] = stride;
    const HRESULT result = Draw(type, primitiveCount, source);
    // Runs after a failed Draw too; only calls refused by the checks above leave the application's
    // bindings in place.
    ResetUserStreams(device_.State(), false);
    return result;
}

// Like DrawPrimitiveUP, but with the indices copied as well. The indices are scanned first,
// because the highest one decides how many vertices have to be copied.
HRESULT Pipeline::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                         const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    const std::vector<VERTEX_ELEMENT>* elements = CurrentElements();
    const uint64_t count = VertexCountOf(type, primitiveCount);
    if (elements == nullptr || count == 0 || indices == nullptr || vertices == nullptr || stride == 0 ||
        vertexCount == 0 || !UserElementsFit(*elements, stride))
        return D3DERR_INVALIDCALL;
    if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    const uint32_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    if (count * indexSize > (1u << 30)) return D3DERR_INVALIDCALL;
    uint32_t low = 0, high = 0;
    if (indexSize == 4) IndexRange<uint32_t>(static_cast<const uint8_t*>(indices), count, low, high);
    else IndexRange<uint16_t>(static_cast<const uint8_t*>(indices), count, low, high);
    // The vertices read are those the call names; an index outside them is refused.
    const uint64_t end = static_cast<uint64_t>(minIndex) + vertexCount;
    if (low < minIndex || high >= end) return D3DERR_INVALIDCALL;
    // Copies from vertex 0 and not from minIndex, so the indices can be used unchanged with a base
    // vertex of 0. A highest index of 2 with stride 20 copies 60 bytes.
    const uint64_t bytes = (static_cast<uint64_t>(high) + 1) * stride;
    if (bytes > (1u << 30)) return D3DERR_INVALIDCALL;
    device_.Enter();
    // Vertices and indices go in as one piece, so that neither can start the store again under
    // the other.
    Source source;
    const size_t indexBytes = static_cast<size_t>(count * indexSize);
    source.offsets[0] = Stream(vertices, static_cast<size_t>(bytes), indices, indexBytes);
    source.buffers[0] = streamBuffer_;
    source.strides[0] = stride;
    source.indexed = true;
    // Repeats the padding Stream puts between the pieces: after 60 bytes of vertices the indices
    // begin 64 bytes past the first offset. The two sums must stay the same.
    source.indexOffset = source.offsets[0] + StreamAligned(static_cast<size_t>(bytes));
    // One GL buffer serves as vertex and index buffer at once, which GL allows.
    source.indexBuffer = streamBuffer_;
    source.indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const HRESULT result = Draw(type, primitiveCount, source);
    ResetUserStreams(device_.State(), true);
    return result;
}

}  // namespace platform::d3d9
