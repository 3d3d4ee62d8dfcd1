// The Direct3D 9 graph-filter shaders of the embedded packages on the platform's own d3d9.dll: every
// member of the filter archive and every entry of the channel-mix table is accepted by the device,
// and a table of passes draws a small random picture (and second image) through each shader with
// the registers the filter passes set, as a pass draws it (transformed quad, FVF 0x2C4), and
// compares the result with the CPU kernel's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "D3D9PlatformTestSupport.h"
#include "file/VqArchive_Reader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderCode.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

// The field order and sizes have to match the vertex format in Draw: position with rhw at byte 0,
// diffuse at 16, specular at 20, and the two coordinate pairs at 24 and 32, 40 bytes in all. The
// format constants 0x4, 0x40, 0x80 and 0x200 add up to 0x2C4.
struct FilterVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// The pixels of a w x h picture, 0xAARRGGBB, rows top first.
struct Picture {
    int w = 0, h = 0;
    // Packed without padding, so pixel (x, y) is at y x w + x. Images and locked textures have a
    // pitch of their own and are therefore copied row by row.
    std::vector<uint32_t> pixels;
};

Picture Random(int w, int h, unsigned seed)
{
    // A fixed seed gives the same picture on every run. All 32 bits are random, so alpha varies as
    // much as the colours do.
    std::mt19937 random(seed);
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (uint32_t& v : p.pixels) v = random();
    return p;
}

// A picture as the CPU kernels' work image (the caller releases it).
RASTER_IMAGE Image(const Picture& p)
{
    RASTER_IMAGE image{};
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_EQ(BaseImage_CreateARGB8(p.w, p.h, &image), 0);
    for (int y = 0; y < p.h; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch,
                    p.pixels.data() + static_cast<size_t>(y) * p.w, static_cast<size_t>(p.w) * 4);
    return image;
}

Picture FromImage(const RASTER_IMAGE& image)
{
    Picture p{static_cast<int>(image.Width), static_cast<int>(image.Height), {}};
    for (int y = 0; y < p.h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) +
                                                            static_cast<size_t>(y) * image.Pitch);
        // Takes w pixels of the row and leaves out the padding that the pitch may add.
        p.pixels.insert(p.pixels.end(), row, row + p.w);
    }
    return p;
}

// The CPU kernel's result: `kernel` writes dest from source (and the second picture), dest
// starting as `initial`.
template <class F> Picture Cpu(const Picture& source, const Picture* second, const Picture& initial, F kernel)
{
    // The destination starts as `initial`, because a kernel may leave pixels untouched. On the
    // device those pixels keep the clear colour, so both sides must start from the same one.
    RASTER_IMAGE s = Image(source), d = Image(initial), b{};
    if (second != nullptr) b = Image(*second);
    kernel(&s, second != nullptr ? &b : nullptr, &d);
    Picture out = FromImage(d);
    BaseImage_Release(&s);
    BaseImage_Release(&d);
    if (second != nullptr) BaseImage_Release(&b);
    return out;
}

// Gives the largest difference of one channel in one pixel: 0x10203040 against 0x10233040 gives 3.
// Pictures of unequal size give 1000, above every tolerance in use. `where` is written just when a
// difference is found, so the caller has to initialise it.
int MaxDifference(const Picture& a, const Picture& b, size_t* where)
{
    if (a.pixels.size() != b.pixels.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            // Both bytes become int before the subtraction; unsigned values would wrap around when
            // the second is larger.
            const int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 255) -
                                   static_cast<int>((b.pixels[i] >> shift) & 255));
            if (d > worst) {
                worst = d;
                *where = i;
            }
        }
    return worst;
}

// Draws with a real device instead of the recording fake. Named and Table supply shaders, Texture
// and Target the pictures, Draw runs one pass, Read fetches the result and Expect compares it with
// the kernel's. Objects made on the way go through Keep and live until TearDown.
class D3D9FilterShaderTest : public D3D9PlatformDeviceTest {
protected:
    void SetUp() override
    {
        D3D9PlatformDeviceTest::SetUp();
        UsePlatformDevice();
        // The pointer is borrowed from the global device record, so the fixture does not release
        // it. It can be read once UsePlatformDevice has run.
        device_ = g_D3D9Api.Device;
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(Graphics_D3D9_ShaderPackage_Open(), 1);
    }
    void TearDown() override
    {
        // Shaders and textures belong to the device, so they are released before the base class
        // takes its part down.
        for (IUnknown* o : objects_) o->Release();
        objects_.clear();
        Graphics_D3D9_ShaderPackage_Close();
        D3D9PlatformDeviceTest::TearDown();
    }

    // Takes over the caller's reference without adding one; TearDown releases it. A null pointer
    // passes through and is not stored.
    template <class T> T* Keep(T* o)
    {
        if (o != nullptr) objects_.push_back(o);
        return o;
    }

    // The filter archive's member as a device shader; null when missing or refused.
    IDirect3DPixelShader9* Named(const char* name)
    {
        D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
        int offset = 0, size = 0;
        // Code shorter than 8 bytes cannot hold even the version token and the end token of 4
        // bytes each, so it is refused before the image is touched.
        if (Archive_FindMember(&code.FilterArchive, 1252, name, &offset, &size) != 0 || size < 8) return nullptr;
        // The offset found above counts from the start of the loaded archive image, so the code
        // has to wait until that is in memory.
        const auto* image = static_cast<const uint8_t*>(Archive_WaitImageLoaded(&code.FilterArchive));
        return image != nullptr ? Create(image + offset, size) : nullptr;
    }
    IDirect3DPixelShader9* Table(int index)
    {
        const D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
        return code.RgbaMix[index] != nullptr ? Create(code.RgbaMix[index], code.RgbaMixSize[index]) : nullptr;
    }
    // CreatePixelShader gets no length and reads up to the end token. The token count is therefore
    // checked first: an entry of 100 bytes has to hold exactly 25 tokens, otherwise null is
    // returned and the device does not see the code.
    IDirect3DPixelShader9* Create(const void* code, int size)
    {
        // The code's own end token lies within the entry.
        if (Graphics_D3D9_Shader_CodeTokens(code, size) * 4 != size) return nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        if (device_->CreatePixelShader(static_cast<const DWORD*>(code), &shader) != D3D_OK) return nullptr;
        return Keep(shader);
    }

    // A texture of the picture inside a texture of texW x texH at (x, y).
    IDirect3DTexture9* Texture(const Picture& p, int texW = 0, int texH = 0, int x = 0, int y = 0)
    {
        // A size of 0 stands for the size of the picture, which then fills the texture exactly.
        texW = texW != 0 ? texW : p.w;
        texH = texH != 0 ? texH : p.h;
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(texW, texH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Fills the whole texture with a known pattern first. A shader that samples outside the
        // picture then mixes in 0x5a bytes and the comparison shows it.
        for (int row = 0; row < texH; ++row) std::memset(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, 0x5a, texW * 4);
        // The picture starts y rows down and x x 4 bytes in; at (3, 1) that is one pitch plus 12
        // bytes. The caller has to make sure that it fits, as nothing is clipped.
        for (int row = 0; row < p.h; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + (row + y) * locked.Pitch + x * 4,
                        p.pixels.data() + static_cast<size_t>(row) * p.w, static_cast<size_t>(p.w) * 4);
        t->UnlockRect(0);
        return Keep(t);
    }

    IDirect3DTexture9* Target(int w, int h)
    {
        IDirect3DTexture9* t = nullptr;
        // Direct3D 9 requires the default pool for render targets, and such a texture cannot
        // simply be locked. Read therefore copies it to system memory.
        EXPECT_EQ(device_->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        return Keep(t);
    }

    // One pass: the quad (0, 0)-(w, h) of the target over the source's texture from (0, 0) to (um, vm)
    // (and the second image's at texture coordinate 1 alike), the constants from c0, point or linear
    // sampling.
    void Draw(IDirect3DPixelShader9* shader, const std::vector<float>& constants, IDirect3DTexture9* source,
              IDirect3DTexture9* second, IDirect3DTexture9* target, int w, int h, bool linear, uint32_t clear = 0,
              float um = 1.0f, float vm = 1.0f)
    {
        // Named and Table give null for a missing or refused shader, and this turns it into a test
        // failure. It leaves just Draw, so the comparison after it still runs.
        ASSERT_NE(shader, nullptr);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
        // The new target is set before the textures are bound. In a two-pass filter the source is
        // the previous target, which must no longer be the render target when it is sampled.
        ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
        // The device holds its own reference to the render target, so the one from GetSurfaceLevel
        // can go at once.
        surface->Release();
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
        // Switches off what could drop or change the shader's output: depth test, culling,
        // blending and alpha test. The target then holds exactly what the shader returns.
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        for (DWORD s = 0; s < 2; ++s) {
            const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            device_->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
            device_->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
            device_->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            // Clamping repeats the edge texels when a coordinate leaves the texture, instead of
            // wrapping to the other side.
            device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        device_->SetTexture(0, source);
        device_->SetTexture(1, second);
        ASSERT_EQ(device_->SetPixelShader(shader), D3D_OK);
        if (!constants.empty()) {
            // The count is in registers of four floats, so the vector's length has to be a
            // multiple of 4; a remainder would be dropped by the division.
            ASSERT_EQ(device_->SetPixelShaderConstantF(0, constants.data(), static_cast<UINT>(constants.size() / 4)),
                      D3D_OK);
        }
        // Direct3D 9 has pixel centres at whole coordinates, so the quad is moved by half a pixel.
        // At w = 16 it runs from -0.5 to 15.5, and pixel 0 samples at u = 0.5 / 16, the centre of
        // texel 0. Without the shift, samples would fall on texel borders.
        const float x0 = -0.5f, y0 = -0.5f, x1 = w - 0.5f, y1 = h - 0.5f;
        // Strip order: top left, top right, bottom left, bottom right. Both coordinate sets are
        // equal, so the second image is read at the same relative place as the source.
        const FilterVertex v[4] = {{x0, y0, 0, 1, 0xffffffff, 0, 0, 0, 0, 0},
                                   {x1, y0, 0, 1, 0xffffffff, 0, um, 0, um, 0},
                                   {x0, y1, 0, 1, 0xffffffff, 0, 0, vm, 0, vm},
                                   {x1, y1, 0, 1, 0xffffffff, 0, um, vm, um, vm}};
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FilterVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        device_->SetPixelShader(nullptr);
        // Unbinds the textures, so the next pass may use one of them as its target.
        device_->SetTexture(0, nullptr);
        device_->SetTexture(1, nullptr);
    }

    Picture Read(IDirect3DTexture9* target)
    {
        D3DSURFACE_DESC desc{};
        target->GetLevelDesc(0, &desc);
        IDirect3DSurface9 *surface = nullptr, *copy = nullptr;
        Picture p{static_cast<int>(desc.Width), static_cast<int>(desc.Height), {}};
        EXPECT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
        // GetRenderTargetData needs a system-memory surface of the same size and format as the
        // target, hence the values from its description.
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->GetRenderTargetData(surface, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < p.h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            p.pixels.insert(p.pixels.end(), row, row + p.w);
        }
        copy->UnlockRect();
        copy->Release();
        surface->Release();
        return p;
    }

    void Expect(const char* what, const Picture& gpu, const Picture& cpu, int tolerance)
    {
        // Starts at 0, so the message below has a valid index even when the pictures are equal.
        size_t where = 0;
        const int difference = MaxDifference(gpu, cpu, &where);
        // The index is turned back into a position: 37 at width 16 is 5,2. The checks on width and
        // size keep the message itself from dividing by zero or reading past the end when a
        // picture is empty.
        EXPECT_LE(difference, tolerance) << what << " at " << where % (cpu.w != 0 ? cpu.w : 1) << ","
                                         << where / (cpu.w != 0 ? cpu.w : 1) << " gpu " << std::hex
                                         << (where < gpu.pixels.size() ? gpu.pixels[where] : 0) << " cpu "
                                         << (where < cpu.pixels.size() ? cpu.pixels[where] : 0);
    }

    IDirect3DDevice9* device_ = nullptr;
    std::vector<IUnknown*> objects_;
};

constexpr int W = 16, H = 8;

std::vector<float> Color(const FLOAT_COLOR& c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

// Lines the parts up from c0 on. As each part used here has four floats, part n becomes register
// cn, and a part of another length would shift the registers behind it.
std::vector<float> Join(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(D3D9FilterShaderTest, EveryFilterShaderAndChannelMixEntryIsAcceptedByTheDevice)
{
    static const char* const kNames[] = {
        "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
        "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipFillLess.pso", "BrightClipGreater.pso",
        "BrightClipFillGreater.pso", "Hsb_RGB_TO_HSB.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_HLOCK.pso", "Invert.pso",
        "Level.pso", "TwoColor.pso", "GradientMap.pso", "GradientMapRev.pso", "PremultipliedAlpha.pso",
        "InterpolatedAlpha.pso", "BasBF_Normal.pso", "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso",
        "BasBF_Screen.pso", "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso",
        "BasBF_Lighten.pso", "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso",
        "BasBF_Normal_AlphaCh.pso", "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso",
        "BasBF_PMA_Multiple_AOnly.pso", "RGBAMix_Base.pso"};
    // Looks the name up in the archive and creates the shader on the device, so a missing member,
    // a wrong length and refused code fail alike.
    for (const char* name : kNames) EXPECT_NE(Named(name), nullptr) << name;
    static const char kLetters[] = "RGBA";
    char name[32];
    // Builds 16 names, four per blend letter. For c = 0 and a = 3 the first pattern gives
    // RGBAMix_SRSRSRBA.pso; the second takes the three colours from the source in order.
    for (int a = 0; a < 4; ++a) {
        for (int c = 0; c < 3; ++c) {
            std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c.pso", kLetters[c], kLetters[c], kLetters[c],
                          kLetters[a]);
            EXPECT_NE(Named(name), nullptr) << name;
        }
        std::snprintf(name, sizeof name, "RGBAMix_SRSGSBB%c.pso", kLetters[a]);
        EXPECT_NE(Named(name), nullptr) << name;
    }
    // Names that differ in one character, and the Direct3D 11 hue shader, are not members.
    EXPECT_EQ(Named("Mono.ps"), nullptr);
    EXPECT_EQ(Named("Hsb_HSB_BASE.pso"), nullptr);
    for (int i = 0; i < D3D9_RGBA_MIX_SHADER_ENTRIES; ++i) {
        // The size is checked apart from the shader, so the output tells an empty table entry from
        // code that the device refuses.
        EXPECT_GT(g_D3D9ShaderCode.RgbaMixSize[i], 0) << i;
        EXPECT_NE(Table(i), nullptr) << i;
    }
}

TEST_F(D3D9FilterShaderTest, ColourFiltersMatchTheCpuKernels)
{
    const Picture src = Random(W, H, 7);
    const std::vector<float> weights = {0.299f, 0.587f, 0.114f, 0.0f};
    // One component of `second` is below zero. The shader gets it as a float and the kernel as a
    // packed colour, and both have to arrive at the same pixel.
    const FLOAT_COLOR fill{0.2f, 0.4f, 0.6f, 0.8f}, first{0.06f, 0.12f, 0.19f, 1.0f},
        second{0.94f, 0.88f, -0.2f, 0.5f};
    // The chroma offsets for the Mono row. Its second register holds what they add to red, green
    // and blue, here about -0.28, 0.19 and 0.27.
    const float cb = 0.15f, cr = -0.2f;
    IDirect3DTexture9* source = Texture(src);
    IDirect3DTexture9* target = Target(W, H);
    // A clear colour with four different bytes, so that pixels a clip filter leaves out are
    // recognised and compared as well.
    const uint32_t clear = 0x80402010u;
    const Picture cleared{W, H, std::vector<uint32_t>(W * H, clear)};

    struct Row {
        const char* shader;
        // The registers from c0 on, in the order the shader reads them. The kernel beside them
        // gets the same settings in its own form; the two have to be changed together.
        std::vector<float> constants;
        std::function<void(const RASTER_IMAGE*, RASTER_IMAGE*)> kernel;
    };
    const Row rows[] = {
        {"Mono.pso",
         Join({weights, {cr * 1.402f, cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f}}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_MonotonePixels(s, d, cb, cr); }},
        {"BrightClipLess.pso", Join({{0.5f, 0.5f, 0.5f, 0.5f}, weights}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_BrightnessClipPixels(s, d, 2, 0.5f, 0, 0); }},
        {"BrightClipGreater.pso", Join({{0.3f, 0.3f, 0.3f, 0.3f}, weights}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.3f, 0, 0); }},
        {"BrightClipFillLess.pso", Join({{0.45f, 0.45f, 0.45f, 0.45f}, weights, Color(fill)}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) {
             // Kernel mode 2 goes with the Less shaders and mode 5 with the Greater ones. The last
             // two arguments switch the fill on and give its colour, packed here while the shader
             // gets four floats.
             Graphics_Filter_BrightnessClipPixels(s, d, 2, 0.45f, 1, Graphics_Filter_PackFloatColor(&fill));
         }},
        {"BrightClipFillGreater.pso", Join({{0.6f, 0.6f, 0.6f, 0.6f}, weights, Color(fill)}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) {
             Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.6f, 1, Graphics_Filter_PackFloatColor(&fill));
         }},
        {"Invert.pso", {}, [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_NegatePixels(s, d); }},
        {"TwoColor.pso", Join({{0.299f, 0.587f, 0.114f, 128.0f / 255.0f}, Color(first), Color(second)}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) {
             // The kernel takes the threshold on the 0 to 255 scale, the shader as 128 / 255 in
             // the fourth component of c0.
             Graphics_Filter_TwoColorPixels(s, d, 128.0f, Graphics_Filter_PackFloatColor(&first),
                                            Graphics_Filter_PackFloatColor(&second));
         }},
        {"PremultipliedAlpha.pso", {},
         [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_ToPremultipliedPixels(s, d); }},
        {"InterpolatedAlpha.pso", {},
         [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_FromPremultipliedPixels(s, d); }},
    };
    for (const Row& row : rows) {
        // Point sampling at equal sizes hands the shader the exact source pixel, which makes a
        // tolerance of 0 possible.
        Draw(Named(row.shader), row.constants, source, nullptr, target, W, H, false, clear);
        Expect(row.shader, Read(target),
               Cpu(src, nullptr, cleared, [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                   row.kernel(s, d);
               }),
               0);
    }
}

TEST_F(D3D9FilterShaderTest, LookupFiltersReadTheSecondImageAsTheCpuKernelsDo)
{
    const Picture src = Random(W, H, 21);
    IDirect3DTexture9* source = Texture(src);
    IDirect3DTexture9* target = Target(W, H);
    const Picture none{W, H, std::vector<uint32_t>(W * H)};
    // Truncates to a whole byte value but keeps it as a float: 0.5 becomes 127, not 128. Rounding
    // would move the bounds by one level.
    const auto byte = [](float v) { return static_cast<float>(static_cast<int>(v * 255.0f)); };
    // Levels: the gamma table as the core's 256 x 1 graph holds it.
    const struct {
        float min, max, gamma, outMin, outMax;
    } levels[] = {{30 / 255.0f, 220 / 255.0f, 1.5f, 10 / 255.0f, 240 / 255.0f},
                  {100 / 255.0f, 100 / 255.0f, 0.7f, 0.0f, 1.0f},     // equal bounds: a step
                  {200 / 255.0f, 50 / 255.0f, 1.0f, 240 / 255.0f, 20 / 255.0f}};  // reversed
    for (const auto& l : levels) {
        Picture gamma{256, 1, std::vector<uint32_t>(256)};
        for (int i = 0; i < 256; ++i) {
            const double v = std::pow(i / 255.0, 1.0 / l.gamma) * 255.0;
            // The multiplication copies the byte into all four channels, 0x80 to 0x80808080, so
            // the lookup gives the same value whichever channel is read.
            gamma.pixels[i] = (v > 255.0 ? 255u : static_cast<uint32_t>(v)) * 0x01010101u;
        }
        // c0 holds the lower bound, the scale and the output range as fractions; c1 holds start
        // and span of both ranges in byte values; c2 starts with the texel size of the gamma
        // table. A scale of -1 marks equal or reversed bounds, where 1 / (max - min) would divide
        // by zero or turn negative.
        const std::vector<float> c = {l.min,
                                      l.max > l.min ? 1.0f / (l.max - l.min) : -1.0f,
                                      l.outMin,
                                      l.outMax,
                                      byte(l.min),
                                      byte(l.max) - byte(l.min),
                                      byte(l.outMin),
                                      byte(l.outMax) - byte(l.outMin),
                                      1.0f / 256.0f,
                                      1.0f,
                                      0.0f,
                                      0.0f};
        Draw(Named("Level.pso"), c, source, Texture(gamma), target, W, H, true);
        Expect("Level", Read(target), Cpu(src, nullptr, none, [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                   Graphics_Filter_LevelsPixels(s, d, l.min, l.max, l.gamma, l.outMin, l.outMax);
               }),
               0);
    }
    // Gradient map: a 97-texel gradient at (3, 1) of a 128 x 4 texture.
    const Picture gradient = Random(97, 1, 23);
    // The gradient lies inside a larger texture, so the shader has to apply the offset and the
    // width. A slip of one texel would read the 0x5a filling around it.
    IDirect3DTexture9* gradientTexture = Texture(gradient, 128, 4, 3, 1);
    for (int reverse = 0; reverse < 2; ++reverse) {
        uint32_t table[256];
        // Spreads 97 texels over 256 brightness levels: (255 x 97) >> 8 is 96, the last texel, so
        // the index stays in range. The reversed map stores the same entries from the other end.
        for (int i = 0; i < 256; ++i) table[reverse != 0 ? 255 - i : i] = gradient.pixels[(i * 97) >> 8];
        // After the weights, c1 gives the gradient's position and width in texels, and c2 the
        // texel size that turns them into texture coordinates.
        const std::vector<float> c = {0.299f, 0.587f, 0.114f, 0.0f, 3.0f, 1.0f, 97.0f, 0.0f, 1.0f / 128, 1.0f / 4, 0, 0};
        Draw(Named(reverse != 0 ? "GradientMapRev.pso" : "GradientMap.pso"), c, source, gradientTexture, target, W, H,
             false);
        Expect(reverse != 0 ? "GradientMapRev" : "GradientMap", Read(target),
               Cpu(src, nullptr, none,
                   [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                       Graphics_Filter_GradientMapPixels(s, d, table);
                   }),
               0);
    }
}

TEST_F(D3D9FilterShaderTest, HueSaturationBrightnessInTwoPassesAndWithHueLock)
{
    const Picture src = Random(W, H, 31);
    IDirect3DTexture9* source = Texture(src);
    // Holds the values between the two passes. It has 8 bits per channel, so hue, saturation and
    // brightness are rounded there before they are turned back.
    IDirect3DTexture9* work = Target(W, H);
    IDirect3DTexture9* target = Target(W, H);
    const Picture none{W, H, std::vector<uint32_t>(W * H)};
    const struct {
        int mode;
        // The hue is counted in steps of 60 degrees, so 200 degrees is written 200 / 60. The last
        // case, 6.5, goes past a full turn and has to wrap around.
        float hue6, saturation, bright;
    } cases[] = {{0, 1.0f, 0.5f, 0.2f}, {0, 3.4f, -0.4f, -0.3f}, {0, 5.9f, 0.0f, 0.0f}, {0, 0.0f, -1.0f, 1.0f},
                 {1, 200 / 60.0f, -0.4f, -0.3f}, {1, 6.5f, 0.3f, 0.1f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.hue6));
        // A positive saturation is sent five times as large, 0.5 as 2.5, and a negative one as it
        // is. The kernel gets the plain value and does its own scaling.
        const std::vector<float> c = {k.hue6, k.saturation > 0.0f ? k.saturation * 5.0f : k.saturation, k.bright, 0.0f,
                                      0.5f,   0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
        // Mode 0 converts to HSB and back in two passes with the same constants; mode 1, the hue
        // lock, does it all in one shader.
        if (k.mode == 0) {
            Draw(Named("Hsb_RGB_TO_HSB.pso"), c, source, nullptr, work, W, H, false);
            Draw(Named("Hsb_HSB_TO_RGB.pso"), c, work, nullptr, target, W, H, false);
        } else {
            Draw(Named("Hsb_HSB_HLOCK.pso"), c, source, nullptr, target, W, H, false);
        }
        Expect("Hsb", Read(target), Cpu(src, nullptr, none, [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                   Graphics_Filter_HueSatBrightPixels(s, d, k.mode, k.hue6, k.saturation, k.bright);
               }),
               0);
    }
}

TEST_F(D3D9FilterShaderTest, GaussianBlursAndShrinksMatchTheCpuKernels)
{
    // The picture sits at the top left of a larger texture whose other texels are not the
    // picture's: the bounds in c21 keep the taps inside, as the kernel repeats the edge pixels.
    const Picture src = Random(W, H, 41);
    IDirect3DTexture9* source = Texture(src, 32, 16);
    // As large as the source texture, not as the picture, so the second pass can use the same
    // coordinate range, texel size and bounds as the first.
    IDirect3DTexture9* work = Target(32, 16);
    IDirect3DTexture9* target = Target(W, H);
    const Picture none{W, H, std::vector<uint32_t>(W * H)};
    for (const int widthClass : {8, 16, 32}) {
        const float* weights = Graphics_Filter_GetGaussWeights(widthClass, widthClass * 25.0f);
        // 22 registers: c0 the texture size, c1 onwards the weights, c5 to c20 the tap offsets and
        // c21 the bounds. The widest blur has 16 weights and fills c1 to c4, just short of the
        // offsets.
        std::vector<float> c(22 * 4, 0.0f);
        c[0] = 32.0f;
        c[1] = 16.0f;
        for (int i = 0; i < widthClass / 2; ++i) c[4 + i] = weights[i];
        // The centres of the picture's first and last pixels, in texture units: 0.5 / 32 to 15.5 /
        // 32 across. A linear tap held inside them cannot mix in a texel beyond the picture.
        const std::vector<float> bounds = {0.5f / 32, 0.5f / 16, (W - 0.5f) / 32, (H - 0.5f) / 16};
        std::copy(bounds.begin(), bounds.end(), c.begin() + 84);
        std::vector<float> vertical = c;
        for (int j = 0; j < 16; ++j) {
            // The offsets run 0, 1.5, 3.5, 5.5 and so on. Each one after the first lies midway
            // between two texels, so a linear sample reads the average of both, and 16 taps reach
            // about twice as far.
            const float o = j == 0 ? 0.0f : 2.0f * j - 0.5f;
            c[(5 + j) * 4] = o / 32;
            // The copy was made before any offset was written, so this pass has y offsets alone.
            // They are divided by the height 16, not by the width 32.
            vertical[(5 + j) * 4 + 1] = o / 16;
        }
        // The name for class 8 has a leading zero that to_string would not write.
        const std::string name = widthClass == 8 ? "Gauss_08Pixel_PS.pso" : "Gauss_" + std::to_string(widthClass) + "Pixel_PS.pso";
        IDirect3DPixelShader9* shader = Named(name.c_str());
        // The end coordinates are 16 / 32 and 8 / 16, both 0.5, so the quad covers just the
        // picture in the top left of the texture.
        Draw(shader, c, source, nullptr, work, W, H, true, 0, W / 32.0f, H / 16.0f);
        Draw(shader, vertical, work, nullptr, target, W, H, true, 0, W / 32.0f, H / 16.0f);
        Expect(name.c_str(), Read(target), Cpu(src, nullptr, none, [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                   RASTER_IMAGE temp{};
                   ASSERT_EQ(BaseImage_CreateARGB8(W, H, &temp), 0);
                   Graphics_Filter_GaussBlurPixels(s, &temp, d, widthClass, weights);
                   BaseImage_Release(&temp);
               }),
               3);
    }
    // Shrinks of a 32 x 16 picture: one offset per register, in texture units.
    const Picture big = Random(32, 16, 43);
    IDirect3DTexture9* bigTexture = Texture(big);
    for (const int factor : {2, 4, 8}) {
        std::vector<float> c;
        // One tap without offset is enough here: the centre of a target pixel falls on the corner
        // shared by a 2 x 2 block of texels, and linear sampling averages the four.
        if (factor == 2) c = {0, 0, 0, 0};
        // Each tap averages 2 x 2 texels, so the taps stand two texels apart. Reach 1 gives
        // offsets -1 and 1, 4 taps for 16 texels; reach 3 gives -3, -1, 1 and 3, 16 taps for 64
        // texels.
        const int reach = factor == 4 ? 1 : 3;
        for (int y = -reach; factor != 2 && y <= reach; y += 2)
            for (int x = -reach; x <= reach; x += 2) c.insert(c.end(), {x / 32.0f, y / 16.0f, 0.0f, 0.0f});
        const int w = 32 / factor, h = 16 / factor;
        IDirect3DTexture9* small = Target(w, h);
        const std::string name = "DownScaleX" + std::to_string(factor) + ".pso";
        Draw(Named(name.c_str()), c, bigTexture, nullptr, small, w, h, true);
        const Picture initial{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
        RASTER_IMAGE s = Image(big), d = Image(initial);
        Graphics_Filter_ShrinkPixels(&s, &d, factor);
        // A tolerance of 2 leaves room for the rounding of the linear sampler, which the kernel's
        // own averaging does not share.
        Expect(name.c_str(), Read(small), FromImage(d), 2);
        BaseImage_Release(&s);
        BaseImage_Release(&d);
    }
}

TEST_F(D3D9FilterShaderTest, BlendsAndChannelMixesMatchTheCpuKernels)
{
    const Picture src = Random(W, H, 51), blendPixels = Random(W, H, 53);
    IDirect3DTexture9* source = Texture(src);
    IDirect3DTexture9* blend = Texture(blendPixels);
    IDirect3DTexture9* target = Target(W, H);
    const Picture none{W, H, std::vector<uint32_t>(W * H)};
    // Indexed by the blend type number, so the order has to follow the type constants. A new type
    // needs its shader name at the matching place.
    static const char* const kBlends[] = {"Normal",    "",          "Multiple",   "Difference",    "Add",
                                          "Screen",    "Overlay",   "Dodge",      "Burn",          "Darken",
                                          "Lighten",   "SoftLight", "HardLight",  "Exclusion",     "Normal_AlphaCh",
                                          "Add_AlphaCh", "Multiple_AOnly", "PMA_Multiple_AOnly"};
    for (const float ratio : {200 / 255.0f, 1.0f}) {
        for (int type = 0; type < GRAPH_BLEND_TYPE_COUNT; ++type) {
            // This type has no BasBF shader in the list; the channel mixes further down cover it.
            if (type == GRAPH_BLEND_RGBA_SELECT_MIX) continue;
            const std::string name = std::string("BasBF_") + kBlends[type] + ".pso";
            // The first register repeats the ratio in all four components. Linear sampling does no
            // harm here: the quad maps texels to pixels one to one, so each sample falls on a
            // texel centre.
            Draw(Named(name.c_str()), {ratio, ratio, ratio, ratio, 1, 1, 1, 1}, source, blend, target, W, H, true);
            Expect(name.c_str(), Read(target),
                   Cpu(src, &blendPixels, none,
                       [&](const RASTER_IMAGE* s, const RASTER_IMAGE* b, RASTER_IMAGE* d) {
                           Graphics_Filter_BlendPixels(s, b, d, type, ratio);
                       }),
                   0);
        }
    }
    // Channel mixes: the shader the back end picks for the selectors, as drawn with them.
    static const char kLetters[] = "RGBA";
    // `sel` goes to the shader and `drawn` to the kernel; the calls below pass the same values for
    // both. Selectors 0 to 3 mean red, green, blue and alpha of the source, 4 to 7 the same
    // channels of the second image. The shader gets them with 0.5 added, 6 as 6.5.
    const auto check = [&](IDirect3DPixelShader9* shader, const char* what, const int sel[4], const int drawn[4]) {
        Draw(shader, {sel[0] + 0.5f, sel[1] + 0.5f, sel[2] + 0.5f, sel[3] + 0.5f}, source, blend, target, W, H, false);
        Expect(what, Read(target),
               Cpu(src, &blendPixels, none, [&](const RASTER_IMAGE* s, const RASTER_IMAGE* b, RASTER_IMAGE* d) {
                   Graphics_Filter_ChannelMixPixels(s, b, d, drawn[0], drawn[1], drawn[2], drawn[3]);
               }),
               0);
    };
    // The general shader takes any selector for any channel. {6, 5, 4, 7}, for instance, reads the
    // second image alone, with red and blue exchanged.
    for (const auto& sel : std::vector<std::array<int, 4>>{{2, 1, 0, 3}, {6, 5, 4, 7}, {0, 5, 2, 3}, {3, 3, 3, 4}, {7, 0, 4, 1}})
        check(Named("RGBAMix_Base.pso"), "RGBAMix_Base", sel.data(), sel.data());
    char name[32];
    for (int a = 0; a < 4; ++a) {
        for (int c = 0; c < 3; ++c) {
            std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c.pso", kLetters[c], kLetters[c], kLetters[c], kLetters[a]);
            // The letters of the name as selectors: one source channel for the three colours, and
            // the alpha from the second image, hence a + 4.
            const int sel[4] = {c, c, c, a + 4};
            check(Named(name), name, sel, sel);
        }
        std::snprintf(name, sizeof name, "RGBAMix_SRSGSBB%c.pso", kLetters[a]);
        const int sel[4] = {0, 1, 2, a + 4};
        check(Named(name), name, sel, sel);
    }
    // Table entries: the identity, its reverse, each channel everywhere, and mixed orders (every entry
    // is compiled by the device in the first test; drawing all 256 would take seconds).
    for (const int i : {27, 228, 0, 85, 170, 255, 4, 64, 57, 99, 141, 198, 114, 177}) {
        // The index packs four selectors of two bits, red on top. 27 is 00 01 10 11 and gives 0,
        // 1, 2, 3, the identity; 228 gives 3, 2, 1, 0. Two bits reach just the source's channels,
        // so the second image plays no part.
        const int sel[4] = {i >> 6, (i >> 4) & 3, (i >> 2) & 3, i & 3};
        check(Table(i), ("table entry " + std::to_string(i)).c_str(), sel, sel);
    }
}

}  // namespace
