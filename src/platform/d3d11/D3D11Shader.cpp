// Shaders from the layer's container, compiled at creation, and input layouts that place the
// vertex elements on the shader's inputs by semantic.
#include <cstring>

#include "d3d11/D3D11Internal.h"

namespace platform::d3d11 {

VertexShader::VertexShader(Device& device) : Child(device, Kind::VertexShader, IID_IUnknown) {}
// ForgetStage gets the id before the GL shader goes, so the program bookkeeping is told while the
// stage still exists. When CompileStage failed, shader is 0 and there is no GL object to delete.
VertexShader::~VertexShader()
{
    Owner().Enter();
    Owner().Gl().Programs().ForgetStage(id);
    if (shader != 0) glDeleteShader(shader);
}

PixelShader::PixelShader(Device& device) : Child(device, Kind::PixelShader, IID_IUnknown) {}
PixelShader::~PixelShader()
{
    Owner().Enter();
    Owner().Gl().Programs().ForgetStage(id);
    if (shader != 0) glDeleteShader(shader);
}

InputLayout::InputLayout(Device& device) : Child(device, Kind::InputLayout, IID_IUnknown) {}

// Fills the object in place: container, then binding lists, then GL shader, then id. On failure
// the object is left partly filled, and the caller has to release it.
HRESULT Device::CompileStage(const void* code, SIZE_T size, ShaderStage stage, ShaderStageObject& object)
{
    // Anything but the layer's container (compiled Direct3D byte code included) is refused.
    if (!ParseShaderContainer(code, size, object.container) || object.container.stage != stage) return E_INVALIDARG;
    const ShaderContainer& c = object.container;
    // The position of an input in the container becomes its attribute number, so the third input
    // is bound to 2 whatever its semantic index is.
    for (size_t i = 0; i < c.inputs.size(); ++i) object.bindings.attributes.emplace_back(InputName(c.inputs[i].semantic, c.inputs[i].index), static_cast<int>(i));
    // Each stage has 14 constant slots, and the pixel stage is shifted by 14 so that the two never
    // share a number. Slot bits 0 and 2 give 0 and 2 for a vertex shader but 14 and 16 for a pixel
    // shader.
    for (uint32_t slot = 0; slot < 14; ++slot)
        if ((c.constantSlots >> slot) & 1)
            object.bindings.blocks.emplace_back(ConstantBlockName(stage, slot), static_cast<int>(stage == ShaderStage::Vertex ? slot : 14 + slot));
    for (uint32_t slot = 0; slot < 16; ++slot)
        if ((c.textureSlots >> slot) & 1) object.bindings.samplers.emplace_back(TextureName(slot), static_cast<int>(slot));
    for (uint32_t target = 0; target < c.targets; ++target) object.bindings.outputs.emplace_back(TargetName(target), static_cast<int>(target));
    Enter();
    // The results of both TakeError calls are dropped. Success is judged only by whether the
    // compile gave a non-zero shader.
    gl_->TakeError();
    object.shader = gl::CompileStage(stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, c.source.data(), c.source.size(), nullptr);
    gl_->TakeError();
    if (object.shader == 0) return E_INVALIDARG;
    // Drawn only after a successful compile, so a failed one uses up no id.
    object.id = NextStageId();
    return S_OK;
}

// The container is checked before out is looked at, so a call with a null out still validates and
// answers S_FALSE for good input. That path never reaches the GL compile, so source that GL would
// refuse goes unnoticed there. CompileStage parses the container again, this time into the object
// that keeps it.
HRESULT Device::CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage*, ID3D11VertexShader** out)
{
    CountCall(Call::CreateVertexShader);
    if (out != nullptr) *out = nullptr;
    ShaderContainer probe;
    if (!ParseShaderContainer(code, codeSize, probe) || probe.stage != ShaderStage::Vertex) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    // Asked only once the arguments are valid and an object is wanted, so refused calls and
    // S_FALSE calls do not reach it.
    if (TakeCreationFailure(Call::CreateVertexShader)) return E_OUTOFMEMORY;
    auto* shader = new VertexShader(*this);
    const HRESULT hr = CompileStage(code, codeSize, ShaderStage::Vertex, *shader);
    if (FAILED(hr)) {
        // The new object is dropped through its reference count, and *out is still null from the
        // top of the method.
        shader->Release();
        return hr;
    }
    *out = shader;
    return S_OK;
}

// Same order as CreateVertexShader: clear out, validate, answer S_FALSE for a null out, and only
// then create and compile. A vertex container is refused here even if it parses.
HRESULT Device::CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage*, ID3D11PixelShader** out)
{
    CountCall(Call::CreatePixelShader);
    if (out != nullptr) *out = nullptr;
    ShaderContainer probe;
    if (!ParseShaderContainer(code, codeSize, probe) || probe.stage != ShaderStage::Pixel) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreatePixelShader)) return E_OUTOFMEMORY;
    auto* shader = new PixelShader(*this);
    const HRESULT hr = CompileStage(code, codeSize, ShaderStage::Pixel, *shader);
    if (FAILED(hr)) {
        shader->Release();
        return hr;
    }
    *out = shader;
    return S_OK;
}

namespace {

// How GL reads one element. The size in bytes is stored rather than worked out, because components
// can be GL_BGRA, which is not a count.
struct VertexFormat {
    GLint components;
    GLenum type;
    // Set for UNORM and SNORM data, which the shader sees as floats: an unsigned byte of 255
    // arrives as 1.0.
    bool normalized;
    // Set for UINT and SINT data, which reaches the shader as integers. CreateInputLayout compares
    // it with the declared input type.
    bool integer;
    UINT bytes;
};

// Returns false and leaves out untouched for a format not listed, which makes CreateInputLayout
// refuse the element.
bool DescribeVertexFormat(DXGI_FORMAT format, VertexFormat& out)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: out = {4, GL_FLOAT, false, false, 16}; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: out = {3, GL_FLOAT, false, false, 12}; return true;
    case DXGI_FORMAT_R32G32_FLOAT: out = {2, GL_FLOAT, false, false, 8}; return true;
    case DXGI_FORMAT_R32_FLOAT: out = {1, GL_FLOAT, false, false, 4}; return true;
    case DXGI_FORMAT_R32G32B32A32_UINT: out = {4, GL_UNSIGNED_INT, false, true, 16}; return true;
    case DXGI_FORMAT_R32G32B32A32_SINT: out = {4, GL_INT, false, true, 16}; return true;
    case DXGI_FORMAT_R32G32_UINT: out = {2, GL_UNSIGNED_INT, false, true, 8}; return true;
    case DXGI_FORMAT_R32_UINT: out = {1, GL_UNSIGNED_INT, false, true, 4}; return true;
    case DXGI_FORMAT_R32_SINT: out = {1, GL_INT, false, true, 4}; return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: out = {4, GL_HALF_FLOAT, false, false, 8}; return true;
    case DXGI_FORMAT_R16G16B16A16_UNORM: out = {4, GL_UNSIGNED_SHORT, true, false, 8}; return true;
    case DXGI_FORMAT_R16G16B16A16_SNORM: out = {4, GL_SHORT, true, false, 8}; return true;
    case DXGI_FORMAT_R16G16B16A16_UINT: out = {4, GL_UNSIGNED_SHORT, false, true, 8}; return true;
    case DXGI_FORMAT_R16G16B16A16_SINT: out = {4, GL_SHORT, false, true, 8}; return true;
    case DXGI_FORMAT_R16G16_FLOAT: out = {2, GL_HALF_FLOAT, false, false, 4}; return true;
    case DXGI_FORMAT_R16G16_UNORM: out = {2, GL_UNSIGNED_SHORT, true, false, 4}; return true;
    case DXGI_FORMAT_R16G16_SNORM: out = {2, GL_SHORT, true, false, 4}; return true;
    case DXGI_FORMAT_R16G16_SINT: out = {2, GL_SHORT, false, true, 4}; return true;
    case DXGI_FORMAT_R16G16_UINT: out = {2, GL_UNSIGNED_SHORT, false, true, 4}; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: out = {4, GL_UNSIGNED_BYTE, true, false, 4}; return true;
    case DXGI_FORMAT_R8G8B8A8_SNORM: out = {4, GL_BYTE, true, false, 4}; return true;
    case DXGI_FORMAT_R8G8B8A8_UINT: out = {4, GL_UNSIGNED_BYTE, false, true, 4}; return true;
    case DXGI_FORMAT_R8G8B8A8_SINT: out = {4, GL_BYTE, false, true, 4}; return true;
    // GL reads the bytes B, G, R, A into red, green, blue, alpha when the size is GL_BGRA.
    case DXGI_FORMAT_B8G8R8A8_UNORM: out = {GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4}; return true;
    case DXGI_FORMAT_R8G8_UNORM: out = {2, GL_UNSIGNED_BYTE, true, false, 2}; return true;
    default: return false;
    }
}

// Only a is folded to upper case, so the second name must already be upper case to match.
bool SameName(const char* a, const std::string& upper)
{
    size_t i = 0;
    for (; a[i] != 0; ++i) {
        if (i >= upper.size()) return false;
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    // Refuses a name that is only a prefix: "POS" against "POSITION" ends with i at 3, not 8.
    return i == upper.size();
}

} // namespace

// Works in two passes: the elements are checked and translated, then each shader input is looked
// up among them. Zero elements are accepted, even with a null array, as long as the shader has no
// inputs.
HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T codeSize, ID3D11InputLayout** out)
{
    CountCall(Call::CreateInputLayout);
    if (out != nullptr) *out = nullptr;
    if (count > 32 || (count > 0 && elements == nullptr)) return E_INVALIDARG;
    ShaderContainer shader;
    if (!ParseShaderContainer(code, codeSize, shader) || shader.stage != ShaderStage::Vertex) return E_INVALIDARG;
    std::vector<VertexAttribute> attributes;
    // For each input slot, the byte just past the element declared last in it, which is where an
    // appended element starts.
    UINT next[32] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        VertexFormat format;
        // The InputSlot test must come before next is indexed, as that array has 32 entries.
        if (e.SemanticName == nullptr || e.SemanticName[0] == 0 || e.InputSlot >= 32 || !DescribeVertexFormat(e.Format, format)) return E_INVALIDARG;
        if (e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA && e.InputSlotClass != D3D11_INPUT_PER_INSTANCE_DATA) return E_INVALIDARG;
        VertexAttribute a;
        // Folding to upper case here makes the duplicate test below ignore case. The length is
        // tested before each append, so 64 characters pass and a 65th is refused.
        for (const char* c = e.SemanticName; *c != 0; ++c) {
            char u = *c;
            if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 'a' + 'A');
            if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') || a.semantic.size() >= 64) return E_INVALIDARG;
            a.semantic += u;
        }
        a.semanticIndex = e.SemanticIndex;
        for (const VertexAttribute& other : attributes)
            if (other.semantic == a.semantic && other.semanticIndex == a.semanticIndex) return E_INVALIDARG;
        a.slot = e.InputSlot;
        // In one slot, an R32G32B32_FLOAT at 0 followed by an appended R8G8B8A8_UNORM and
        // R32G32_FLOAT gives offsets 0, 12 and 16. An explicit offset also moves the point from
        // which later appended elements go on.
        a.offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next[e.InputSlot] : e.AlignedByteOffset;
        // Tests the start of the element, not its end, so 2048 itself is allowed. It also keeps
        // the sum on the next line far from overflowing.
        if (a.offset > 2048) return E_INVALIDARG;
        next[e.InputSlot] = a.offset + format.bytes;
        a.components = format.components;
        a.type = format.type;
        a.normalized = format.normalized;
        a.integer = format.integer;
        a.instanced = e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
        a.stepRate = e.InstanceDataStepRate;
        // A bad element ends the whole call, so attributes[i] always belongs to elements[i]. The
        // lookup below relies on that.
        attributes.push_back(std::move(a));
    }
    // Every input of the shader needs an element of a matching kind.
    for (const ShaderInput& input : shader.inputs) {
        const VertexAttribute* found = nullptr;
        for (UINT i = 0; i < count; ++i)
            if (SameName(elements[i].SemanticName, input.semantic) && elements[i].SemanticIndex == input.index) found = &attributes[i];
        // Normalized formats count as float here, so R8G8B8A8_UNORM fits a float input while
        // R8G8B8A8_UINT does not. Elements that no input asks for are not an error.
        if (found == nullptr || found->integer != (input.type != ComponentType::Float)) return E_INVALIDARG;
    }
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateInputLayout)) return E_OUTOFMEMORY;
    auto* layout = new InputLayout(*this);
    layout->attributes = std::move(attributes);
    *out = layout;
    return S_OK;
}

} // namespace platform::d3d11
