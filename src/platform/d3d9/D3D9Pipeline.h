// The Direct3D 9 drawing pipeline of a device: vertex declarations and shaders (the objects it
// compiles), and the draw calls that turn the device's state into GL state, programs and
// attribute bindings. The device stores the state (DeviceState); the pipeline reads it at a draw.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "d3d9/D3D9FixedFunction.h"
#include "d3d9/D3D9Internal.h"
#include "d3d9/D3D9ShaderTranslate.h"
#include "d3d9/D3D9VertexInput.h"
#include "gl/GlProgram.h"

namespace platform::d3d9 {

class VertexDeclaration final : public Object<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device& device, std::vector<VERTEX_ELEMENT> elements);
    bool Answers(REFIID iid) const override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return OwnerInterface(device); }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    std::vector<VERTEX_ELEMENT> elements;  // without the end element
};

// A compiled GLSL stage of a shader or of a fixed-function key.
struct PIPELINE_STAGE {
    GLuint shader = 0;
    uint64_t id = 0;
    bool tried = false;
};

// What vertex and pixel shaders share: the byte code (GetFunction returns it), its translation
// and the compiled stage per variant (StageVariant bits), made at the first draw that needs it.
struct SHADER_CODE {
    std::vector<uint32_t> tokens;
    ShaderTranslation translation;
    gl::StageBindings bindings;
    PIPELINE_STAGE stages[VARIANT_COUNT];
};

template <class Interface, Kind K> class Shader final : public Object<Interface>, public SHADER_CODE {
public:
    explicit Shader(Device& device) : Object<Interface>(device, K, nullptr) {}
    ~Shader() override;
    bool Answers(REFIID iid) const override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        return Object<Interface>::OwnerInterface(device);
    }
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;
};
using VertexShader = Shader<IDirect3DVertexShader9, Kind::VertexShader>;
using PixelShader = Shader<IDirect3DPixelShader9, Kind::PixelShader>;

// GLSL stages compiled by every pipeline since start (a test counts them across state changes).
uint64_t PipelineStageCompiles();
// Streaming stores made by every pipeline since start (a test counts them over steady frames).
uint64_t PipelineStreamStores();

class Pipeline {
public:
    // The streaming store: vertices and indices given by pointer are copied into it one after
    // another, starting again at its beginning when it is full. The store is kept in
    // kStreamSegments equal parts; leaving a part puts a fence after the draws that read it, and a
    // part is written again only once its fence has passed. It starts at kStreamStartBytes (a
    // driver fills a new store with zeros, page by page, at a device's creation) and doubles, up
    // to kStreamBytes, each time a part is wanted while its draws are still being drawn; at
    // kStreamBytes the store waits for them instead and is never made again (a new store is a
    // new allocation whose pages fault in at the first write, a cost as large as the copy). A draw
    // larger than the store grows it at once.
    static constexpr size_t kStreamStartBytes = 256u << 10;
    static constexpr size_t kStreamBytes = 4u << 20;
    static constexpr size_t kStreamSegments = 4;

    explicit Pipeline(Device& device);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The draws, checked as Direct3D 9 checks them; nothing is drawn on failure.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);

    // Compiles a shader's stage for the variant (once); null stage on failure.
    const PIPELINE_STAGE& StageOf(SHADER_CODE& code, bool pixel, uint32_t variant);
    void Forget(uint64_t stageId);

private:
    struct Source;  // where a draw's vertices and indices come from
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, Source& source);
    // The GL buffers, offsets and strides of the bound streams the elements read (checked bound).
    void BoundStreams(const std::vector<VERTEX_ELEMENT>& elements, Source& source);
    bool Prepare(const std::vector<VERTEX_ELEMENT>& elements, uint32_t variant, GLuint& program,
                 const ShaderInfo*& vertexInfo);
    void ApplyRenderStates(int targetWidth, int targetHeight);
    void BindTextures(const ShaderInfo* pixelInfo, const ShaderInfo* vertexInfo, const FF_PIXEL_KEY* fixedPixel);
    GLuint SamplerFor(UINT slot);
    void UploadBlocks(const ShaderInfo* vertexInfo, const ShaderInfo* pixelInfo, bool fixed);
    const std::vector<VERTEX_ELEMENT>* CurrentElements();
    // The compiled stage of a fixed-function key (compiled on first use).
    template <class Map, class Key> const PIPELINE_STAGE& FixedStage(Map& stages, const Key& key, bool pixel);
    PIPELINE_STAGE CompileSource(const std::string& source, bool pixel);
    // Streaming storage for vertices and indices given by pointer: copies `bytes` of `data`, and
    // `moreBytes` of `more` (if not null) after them at the next 16-byte boundary, into one
    // unbroken range and returns its offset.
    size_t Stream(const void* data, size_t bytes, const void* more = nullptr, size_t moreBytes = 0);
    // A new store of `bytes` in place of the old one (which the driver keeps for the draws still
    // reading it); its parts free.
    void NewStreamStore(size_t bytes);
    // Fences the parts from `first` to `last` (the draws that read them are all given).
    void FenceStreamSegments(size_t first, size_t last);
    // Makes the parts from `first` to `last` free to write: false when one is still being read and
    // the store should rather grow.
    bool TakeStreamSegments(size_t first, size_t last);

    Device& device_;
    GLuint vertexArray_ = 0;
    GLuint streamBuffer_ = 0;
    size_t streamSize_ = 0, streamOffset_ = 0;
    size_t streamHeldFrom_ = 0;                  // the first part written since the last fence
    size_t streamSegment_ = 0;                   // the part the last upload ended in
    GLsync streamFences_[kStreamSegments] = {};  // per part: its draws, when left; null when free
    GLuint blocks_[4] = {};  // VS constants, PS constants, draw, fixed function
    std::vector<uint8_t> vsBlock_, psBlock_;
    DRAW_BLOCK drawBlock_{};
    bool drawBlockValid_ = false;
    std::unique_ptr<FIXED_FUNCTION_BLOCK> fixedBlock_;
    bool fixedBlockValid_ = false;
    std::unordered_map<FF_VERTEX_KEY, PIPELINE_STAGE, KeyHash<FF_VERTEX_KEY>, KeyEqual<FF_VERTEX_KEY>> fixedVertex_;
    std::unordered_map<FF_PIXEL_KEY, PIPELINE_STAGE, KeyHash<FF_PIXEL_KEY>, KeyEqual<FF_PIXEL_KEY>> fixedPixel_;
    gl::StageBindings fixedVertexBindings_, fixedPixelBindings_;
    std::unordered_map<uint32_t, std::vector<VERTEX_ELEMENT>> fvfElements_;
    std::unordered_map<std::string, GLuint> samplers_;  // sampler objects by their state
    FF_PIXEL_KEY lastPixelKey_{};
    uint32_t enabledAttributes_ = 0;  // attribute arrays enabled in the vertex array
};

}  // namespace platform::d3d9
