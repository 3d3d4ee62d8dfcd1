// The shader container: what the parser refuses (never reading past the blob), the shader
// packer's output drawn through the device, and the sources the packer refuses.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "D3D11TestSupport.h"

namespace d3d11test {
namespace {

// Checks the byte container that carries a GLSL shader, from parsing to drawing. A valid blob is
// built, then cut short or altered, and both the parser and the device's create calls must refuse
// the result. When VQ_SHADERPACK is defined, the packer is also run as a separate process on
// source files and lists, and the files it writes are parsed, searched or drawn with. Parser and
// packer tests that need no device use plain TEST; the others use the Direct3D fixture.
std::vector<uint8_t> ValidPixel()
{
    return PixelContainer("#version 330 core\nout vec4 Target0;\nvoid main() { Target0 = vec4(1.0); }\n");
}

TEST(D3D11ShaderContainerTest, RefusesAnythingButAWellFormedContainer)
{
    ShaderContainer c;
    const std::vector<uint8_t> good = ValidPixel();
    // The unaltered blob has to pass first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(platform::d3d11::ParseShaderContainer(good.data(), good.size(), c));
    EXPECT_EQ(c.stage, ShaderStage::Pixel);
    // Every truncation, read from an exact-size copy so that a read past the end is caught.
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_FALSE(platform::d3d11::ParseShaderContainer(cut.empty() ? nullptr : cut.data(), cut.size(), c)) << size;
    }
    // Each entry overwrites one byte of a fresh copy, so damage does not add up and a refusal
    // belongs to the offset printed with it.
    struct Damage {
        size_t at;
        uint8_t value;
    } damages[] = {{0, 'D'}, {4, 2}, {6, 3}, {7, 1}, {8, 0x00}, {9, 0x40}, {12, 1}, {28, 0}, {28, 9}, {29, 1}, {32, 0xff}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        bad[d.at] = d.value;
        // One byte is not enough for this case. With byte 8 zero and byte 9 at 0x40, the
        // little-endian pair reads 0x4000, which is bit 14 alone.
        if (d.at == 8) bad[9] = 0x40;  // slot 14 does not exist
        EXPECT_FALSE(platform::d3d11::ParseShaderContainer(bad.data(), bad.size(), c)) << d.at;
    }
    std::vector<uint8_t> withNul = good;
    // The last byte is overwritten, not appended to, so the blob keeps its size and the zero byte
    // is the only thing left to refuse.
    withNul.back() = 0;
    EXPECT_FALSE(platform::d3d11::ParseShaderContainer(withNul.data(), withNul.size(), c));
    // Semantic names: upper case, digits and '_', terminated inside their 16 bytes.
    std::vector<uint8_t> vs = VertexContainer(kColorVertexSource, {Input("POSITION"), Input("COLOR")});
    ASSERT_TRUE(platform::d3d11::ParseShaderContainer(vs.data(), vs.size(), c));
    for (uint8_t value : {uint8_t('p'), uint8_t(' '), uint8_t(0)}) {
        std::vector<uint8_t> bad = vs;
        // Byte 36 is the first character of the first input's name, the P of POSITION. The values
        // try a lower-case letter, a space and an empty name.
        bad[36] = value;
        EXPECT_FALSE(platform::d3d11::ParseShaderContainer(bad.data(), bad.size(), c)) << int(value);
    }
    std::vector<uint8_t> unterminated = vs;
    // Fills the whole 16-byte name with a permitted letter, so the missing terminator is the only
    // fault and a reader must stop at the field's end.
    for (int i = 0; i < 16; ++i) unterminated[36 + static_cast<size_t>(i)] = 'A';
    EXPECT_FALSE(platform::d3d11::ParseShaderContainer(unterminated.data(), unterminated.size(), c));
}

class D3D11ShaderTest : public D3D11Fixture {};

TEST_F(D3D11ShaderTest, CompiledDirect3DCodeAndDamagedBlobsAreInvalidArguments)
{
    ID3D11PixelShader* shader = nullptr;
    // Starts with the four letters that mark compiled Direct3D bytecode; the bytes not listed are
    // zero.
    const uint8_t dxbc[64] = {'D', 'X', 'B', 'C', 1, 2, 3, 4};
    EXPECT_EQ(device->CreatePixelShader(dxbc, sizeof dxbc, nullptr, &shader), E_INVALIDARG);
    std::vector<uint8_t> good = ValidPixel();
    EXPECT_EQ(device->CreatePixelShader(good.data(), good.size() - 1, nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(nullptr, 0, nullptr, &shader), E_INVALIDARG);
    ID3D11VertexShader* vertex = nullptr;
    EXPECT_EQ(device->CreateVertexShader(good.data(), good.size(), nullptr, &vertex), E_INVALIDARG);  // a pixel shader
    // GLSL the driver refuses.
    const std::vector<uint8_t> broken = PixelContainer("#version 330 core\nout vec4 Target0;\nvoid main() { Target0 = nothing; }\n");
    // This blob is a well-formed container, so it gets past parsing and fails on the undeclared
    // name when the GLSL is compiled. The caller sees the same error code as for a damaged blob.
    EXPECT_EQ(device->CreatePixelShader(broken.data(), broken.size(), nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    // None of the failed creations may leave a shader object alive; the valid blob is tried only
    // after this count.
    EXPECT_EQ(D3D11Test::LiveObjects("PixelShader"), 0);
    EXPECT_EQ(device->CreatePixelShader(good.data(), good.size(), nullptr, &shader), S_OK);
    SafeRelease(shader);
}

#ifdef VQ_SHADERPACK
// Runs the packer through the shell and returns its exit code, or -1 if it did not exit normally.
// Arguments are wrapped in single quotes, so spaces are fine but an argument must not itself
// contain a single quote. Error output is dropped because several tests provoke failures.
int RunPacker(const std::vector<std::string>& args)
{
    std::string command = VQ_SHADERPACK;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty vector,
    // which the parser then refuses.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(D3D11ShaderTest, PackedShadersDrawWithTheirConstantSlots)
{
    const std::string folder = VQ_SHADER_SOURCES;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vqshadersXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(RunPacker({"--list", folder + "/shaders.list", dir}), 0);
    const std::vector<uint8_t> vs = ReadAll(std::string(dir) + "/tinted.vs"), ps = ReadAll(std::string(dir) + "/inverted.ps");
    ShaderContainer c;
    ASSERT_TRUE(platform::d3d11::ParseShaderContainer(vs.data(), vs.size(), c));
    // The value is a bit mask: 1u << 1 is 2, meaning slot 1 only. The pixel shader's mask of 1
    // below means slot 0, and the buffers are later bound to those same slots.
    EXPECT_EQ(c.constantSlots, 1u << 1);
    ASSERT_EQ(c.inputs.size(), 2u);
    EXPECT_EQ(c.inputs[0].semantic, "POSITION");
    EXPECT_EQ(c.inputs[0].components, 2u);
    ASSERT_TRUE(platform::d3d11::ParseShaderContainer(ps.data(), ps.size(), c));
    EXPECT_EQ(c.constantSlots, 1u);
    EXPECT_EQ(c.targets, 1u);
    ID3D11Texture2D* target = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* rtv = Target(target);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    Viewport(8, 8);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                                 {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    UsePipeline(vs, ps, elements, 2);
    // Vertex-shader slot 1 and pixel-shader slot 0 are different buffers.
    const float size[4] = {8, 8, 0, 0}, tint[4] = {1, 0.5f, 0, 1};
    // Constant buffer sizes must be multiples of 16 bytes; one four-float vector fills this
    // exactly.
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA sizeData{size, 0, 0}, tintData{tint, 0, 0};
    ID3D11Buffer* sizeBuffer = nullptr;
    ID3D11Buffer* tintBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&cb, &sizeData, &sizeBuffer), S_OK);
    ASSERT_EQ(device->CreateBuffer(&cb, &tintData, &tintBuffer), S_OK);
    Keep(sizeBuffer);
    Keep(tintBuffer);
    context->VSSetConstantBuffers(1, 1, &sizeBuffer);
    context->PSSetConstantBuffers(0, 1, &tintBuffer);
    // Two floats and four bytes make 12 bytes without padding, putting the colour at offset 8 as
    // the input layout above says.
    struct V {
        float x, y;
        uint8_t r, g, b, a;
    };
    // Corners are in pixels of the 8x8 target, in strip order, from 0 to 4 on both axes.
    const V quad[] = {{0, 0, 255, 255, 255, 255}, {4, 0, 255, 255, 255, 255}, {0, 4, 255, 255, 255, 255}, {4, 4, 255, 255, 255, 255}};
    DrawVertices(std::vector<V>(std::begin(quad), std::end(quad)), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Texel puts red in the highest byte and alpha in the lowest, which the first check masks off.
    // Green is 1 - 0.5, so 127.5 rounds to 0x80; blue is 1 - 0 = 0xFF.
    const std::vector<uint8_t> bytes = ReadBack(target);
    // Inverted: 1 - (1, 0.5, 0, 1) over the top-left 4x4 pixels only.
    EXPECT_EQ(Texel(bytes, 8, 1, 1) & 0xFFFFFF00u, 0x0080FF00u);
    // Pixel (6, 6) lies outside the quad and the target is not cleared here, so this also relies
    // on a new texture starting out as zero.
    EXPECT_EQ(Texel(bytes, 8, 6, 6), 0u);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(D3D11ShaderPackTest, RefusesSourcesThatBreakGlslangOrTheSlotConventions)
{
    const std::string folder = VQ_SHADER_SOURCES;
    const struct {
        const char* stage;
        const char* source;
    } bad[] = {{"pixel", "LooseUniform.ps.glsl"}, {"pixel", "WrongBlock.ps.glsl"}, {"vertex", "WrongInput.vs.glsl"},
               {"pixel", "Broken.ps.glsl"},       {"pixel", "WrongTexture.ps.glsl"}, {"vertex", "Tinted.ps.glsl"}};
    // Output goes to /dev/null since only the exit code matters. The last entry is a pixel source
    // given as a vertex one; the line after packs that same source for its proper stage and must
    // succeed.
    for (const auto& b : bad) EXPECT_NE(RunPacker({b.stage, folder + "/" + b.source, "/dev/null"}), 0) << b.source;
    EXPECT_EQ(RunPacker({"pixel", folder + "/Tinted.ps.glsl", "/dev/null", "INVERT=1"}), 0);
}

// A list is compiled in batches: a variant that does not compile fails the run and is named by
// its line; `#include "NAME"` takes NAME's text from beside the source.
TEST(D3D11ShaderPackTest, ListsNameTheVariantThatFailsAndExpandIncludes)
{
    char dir[] = "/tmp/vqpacklistXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the packer runs.
    auto write = [&folder](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
    };
    // Uses `tint` without declaring it, so it compiles only where the including source has already
    // declared the block, as the next file does.
    write("Shade.glsl", "vec4 Shade(vec4 c) { return c * tint; }\n");
    write("Uses.ps.glsl", "#version 330 core\nlayout(std140) uniform PsConstants0\n{\n    vec4 tint;\n};\n"
                          "in vec4 color;\nout vec4 Target0;\n#include \"Shade.glsl\"\n"
                          "void main()\n{\n#if BROKEN\n    Target0 = oops;\n#else\n    Target0 = Shade(color);\n#endif\n}\n");
    write("Missing.ps.glsl", "#version 330 core\n#include \"Nowhere.glsl\"\nout vec4 Target0;\nvoid main() {}\n");
    write("good.list", "a.ps pixel Uses.ps.glsl BROKEN=0\nb.ps pixel Uses.ps.glsl BROKEN=0 X=1\n");
    // Only the middle variant is broken, so the expected line number 2 cannot come from naming
    // simply the first or the last line of the list.
    write("bad.list", "a.ps pixel Uses.ps.glsl BROKEN=0\nb.ps pixel Uses.ps.glsl BROKEN=1\nc.ps pixel Uses.ps.glsl BROKEN=0\n");
    write("missing.list", "m.ps pixel Missing.ps.glsl\n");
    EXPECT_EQ(RunPacker({"--list", folder + "/good.list", folder}), 0);
    const std::vector<uint8_t> a = ReadAll(folder + "/a.ps");
    const std::string text(a.begin(), a.end());
    EXPECT_NE(text.find("Shade"), std::string::npos);
    EXPECT_EQ(text.find("#include"), std::string::npos);
    const std::string log = folder + "/log";
    // Built by hand because RunPacker throws error output away, and here the message itself is
    // examined.
    const std::string command = std::string(VQ_SHADERPACK) + " --list '" + folder + "/bad.list' '" + folder + "' 2>'" + log + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(log);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("bad.list:2"), std::string::npos) << message;
    EXPECT_NE(RunPacker({"--list", folder + "/missing.list", folder}), 0);
    std::system(("rm -rf '" + folder + "'").c_str());
}
#endif

} // namespace
} // namespace d3d11test
