// Reading and writing the shader container.
#include "d3d11/ShaderContainer.h"

#include <cstring>

namespace platform::d3d11 {

namespace {

// Turns a shader's description and source into one block of bytes and back, and builds the names
// by which its inputs, constant blocks, textures and targets are known. The block is a fixed
// header, then one fixed-size entry per input, then the source up to the last byte, with numbers
// stored low byte first. Parsing checks each field before it is relied on, while writing checks
// nothing, so a caller must fill in a description that the parser would accept.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Widened before the shift, since a top byte of 0x80 or more would not fit a signed int.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Low byte first: 0x1234 is stored as 34 12. The caller must have sized the vector.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

bool NameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

} // namespace

// Fills out as it goes, so after a false result its content is partly new and must not be used.
bool ParseShaderContainer(const void* data, size_t size, ShaderContainer& out)
{
    // Makes the fixed header offsets below readable without further checks.
    if (data == nullptr || size < kShaderContainerHeader) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (std::memcmp(p, "VQSC", 4) != 0 || Read16(p + 4) != kShaderContainerVersion) return false;
    const uint8_t stage = p[6];
    if (stage != 1 && stage != 2) return false;
    out.stage = static_cast<ShaderStage>(stage);
    const size_t inputCount = p[7];
    // At most 32 inputs, and none for a pixel shader.
    if (inputCount > 32 || (out.stage == ShaderStage::Pixel && inputCount != 0)) return false;
    out.constantSlots = Read16(p + 8);
    // Only the low fourteen bits may be set, one for each constant buffer slot of a Direct3D 11
    // stage.
    if (out.constantSlots & ~0x3FFFu) return false;
    out.textureSlots = Read16(p + 10);
    if (out.stage == ShaderStage::Vertex && out.textureSlots != 0) return false;
    for (int i = 0; i < 16; ++i) {
        const uint8_t kind = p[12 + i];
        // Mask and kinds must agree: a mask of 0x0005 needs kinds other than 0 in slots 0 and 2
        // and 0 in the rest.
        const bool used = (out.textureSlots >> i) & 1;
        if (kind > 5 || used != (kind != 0)) return false;
        out.textureKinds[i] = static_cast<TextureKind>(kind);
    }
    out.targets = p[28];
    // A pixel shader writes one to eight targets, a vertex shader none.
    if (out.stage == ShaderStage::Pixel ? (out.targets < 1 || out.targets > 8) : out.targets != 0) return false;
    if (p[29] != 0 || p[30] != 0 || p[31] != 0) return false;
    const size_t sourceSize = Read32(p + 32);
    const size_t inputsEnd = kShaderContainerHeader + inputCount * kShaderContainerInput;
    // The sizes must add up exactly, with no bytes left over. Testing inputsEnd first keeps the
    // unsigned subtraction from wrapping.
    if (inputsEnd > size || size - inputsEnd != sourceSize || sourceSize == 0) return false;
    out.inputs.clear();
    for (size_t i = 0; i < inputCount; ++i) {
        const uint8_t* e = p + kShaderContainerHeader + i * kShaderContainerInput;
        size_t length = 0;
        while (length < 16 && e[length] != 0) ++length;
        // The name field has 16 bytes and needs a zero at its end, so a name has 1 to 15
        // characters.
        if (length == 0 || length == 16) return false;
        for (size_t k = 0; k < length; ++k)
            if (!NameCharacter(static_cast<char>(e[k]))) return false;
        // Nothing may follow the terminator, so a name has just one valid encoding.
        for (size_t k = length; k < 16; ++k)
            if (e[k] != 0) return false;
        ShaderInput input;
        input.semantic.assign(reinterpret_cast<const char*>(e), length);
        input.index = e[16];
        if (e[17] > 2 || e[18] < 1 || e[18] > 4 || e[19] != 0) return false;
        input.type = static_cast<ComponentType>(e[17]);
        input.components = e[18];
        // A semantic and index pair must be unique, as InputName makes the variable's name from
        // it.
        for (const ShaderInput& other : out.inputs)
            if (other.semantic == input.semantic && other.index == input.index) return false;
        out.inputs.push_back(std::move(input));
    }
    const char* source = reinterpret_cast<const char*>(p + inputsEnd);
    // With no zero byte inside, the source has the same length when read as a C string.
    if (std::memchr(source, 0, sourceSize) != nullptr) return false;
    out.source.assign(source, sourceSize);
    return true;
}

std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& c)
{
    // The vector starts zeroed, which supplies the reserved bytes, the name padding and byte 19 of
    // the entries.
    std::vector<uint8_t> out(kShaderContainerHeader + c.inputs.size() * kShaderContainerInput + c.source.size());
    std::memcpy(out.data(), "VQSC", 4);
    Put16(out, 4, kShaderContainerVersion);
    out[6] = static_cast<uint8_t>(c.stage);
    out[7] = static_cast<uint8_t>(c.inputs.size());
    Put16(out, 8, c.constantSlots);
    Put16(out, 10, c.textureSlots);
    for (int i = 0; i < 16; ++i) out[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(c.textureKinds[i]);
    out[28] = static_cast<uint8_t>(c.targets);
    Put32(out, 32, static_cast<uint32_t>(c.source.size()));
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        uint8_t* e = out.data() + kShaderContainerHeader + i * kShaderContainerInput;
        // Stopping at 15 keeps the terminator: a name of 20 characters is stored as its first 15.
        std::memcpy(e, c.inputs[i].semantic.data(), c.inputs[i].semantic.size() < 15 ? c.inputs[i].semantic.size() : 15);
        e[16] = static_cast<uint8_t>(c.inputs[i].index);
        e[17] = static_cast<uint8_t>(c.inputs[i].type);
        e[18] = static_cast<uint8_t>(c.inputs[i].components);
    }
    std::memcpy(out.data() + kShaderContainerHeader + c.inputs.size() * kShaderContainerInput, c.source.data(), c.source.size());
    return out;
}

// TEXCOORD with index 1 gives in_TEXCOORD1.
std::string InputName(const std::string& semantic, uint32_t index) { return "in_" + semantic + std::to_string(index); }

// The stage prefix keeps slot 0 of both stages apart: VsConstants0 and PsConstants0.
std::string ConstantBlockName(ShaderStage stage, uint32_t slot)
{
    return (stage == ShaderStage::Vertex ? "VsConstants" : "PsConstants") + std::to_string(slot);
}

std::string TextureName(uint32_t slot) { return "Texture" + std::to_string(slot); }
std::string TargetName(uint32_t slot) { return "Target" + std::to_string(slot); }

} // namespace platform::d3d11
