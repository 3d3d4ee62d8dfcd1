// The Direct3D 9 graph-filter shaders of the embedded packages on the platform's own d3d9.dll: every
// member of the filter archive and every entry of the channel-mix table is accepted by the device,
// and a table of passes draws a small random picture (and second image) through each shader with
// the registers the filter passes set, as a pass draws it (transformed quad, FVF 0x2C4), and
// compares the result with the CPU kernel's.
#include <gtest/gtest.h>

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

struct FilterVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// The pixels of a w x h picture, 0xAARRGGBB, rows top first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

Picture Random(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (uint32_t& v : p.pixels) v = random();
    return p;
}

// A picture as the CPU kernels' work image (the caller releases it).
RASTER_IMAGE Image(const Picture& p)
{
    RASTER_IMAGE image{};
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
        p.pixels.insert(p.pixels.end(), row, row + p.w);
    }
    return p;
}

// The CPU kernel's result: `kernel` writes dest from source (and the second picture), dest
// starting as `initial`.
template <class F> Picture Cpu(const Picture& source, const Picture* second, const Picture& initial, F kernel)
{
    RASTER_IMAGE s = Image(source), d = Image(initial), b{};
    if (second != nullptr) b = Image(*second);
    kernel(&s, second != nullptr ? &b : nullptr, &d);
    Picture out = FromImage(d);
    BaseImage_Release(&s);
    BaseImage_Release(&d);
    if (second != nullptr) BaseImage_Release(&b);
    return out;
}

int MaxDifference(const Picture& a, const Picture& b, size_t* where)
{
    if (a.pixels.size() != b.pixels.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 255) -
                                   static_cast<int>((b.pixels[i] >> shift) & 255));
            if (d > worst) {
                worst = d;
                *where = i;
            }
        }
    return worst;
}

class D3D9FilterShaderTest : public D3D9PlatformDeviceTest {
protected:
    void SetUp() override
    {
        D3D9PlatformDeviceTest::SetUp();
        UsePlatformDevice();
        device_ = g_D3D9Api.Device;
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(Graphics_D3D9_ShaderPackage_Open(), 1);
    }
    void TearDown() override
    {
        for (IUnknown* o : objects_) o->Release();
        objects_.clear();
        Graphics_D3D9_ShaderPackage_Close();
        D3D9PlatformDeviceTest::TearDown();
    }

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
        if (Archive_FindMember(&code.FilterArchive, 1252, name, &offset, &size) != 0 || size < 8) return nullptr;
        const auto* image = static_cast<const uint8_t*>(Archive_WaitImageLoaded(&code.FilterArchive));
        return image != nullptr ? Create(image + offset, size) : nullptr;
    }
    IDirect3DPixelShader9* Table(int index)
    {
        const D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
        return code.RgbaMix[index] != nullptr ? Create(code.RgbaMix[index], code.RgbaMixSize[index]) : nullptr;
    }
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
        texW = texW != 0 ? texW : p.w;
        texH = texH != 0 ? texH : p.h;
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(texW, texH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int row = 0; row < texH; ++row) std::memset(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, 0x5a, texW * 4);
        for (int row = 0; row < p.h; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + (row + y) * locked.Pitch + x * 4,
                        p.pixels.data() + static_cast<size_t>(row) * p.w, static_cast<size_t>(p.w) * 4);
        t->UnlockRect(0);
        return Keep(t);
    }

    IDirect3DTexture9* Target(int w, int h)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        return Keep(t);
    }

    // One pass: the quad (0, 0)-(w, h) of the target over the source's whole texture (and the second
    // image's at texture coordinate 1), the constants from c0, point or linear sampling.
    void Draw(IDirect3DPixelShader9* shader, const std::vector<float>& constants, IDirect3DTexture9* source,
              IDirect3DTexture9* second, IDirect3DTexture9* target, int w, int h, bool linear, uint32_t clear = 0)
    {
        ASSERT_NE(shader, nullptr);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
        surface->Release();
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        for (DWORD s = 0; s < 2; ++s) {
            const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            device_->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
            device_->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
            device_->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        device_->SetTexture(0, source);
        device_->SetTexture(1, second);
        ASSERT_EQ(device_->SetPixelShader(shader), D3D_OK);
        if (!constants.empty())
            ASSERT_EQ(device_->SetPixelShaderConstantF(0, constants.data(), static_cast<UINT>(constants.size() / 4)),
                      D3D_OK);
        const float x0 = -0.5f, y0 = -0.5f, x1 = w - 0.5f, y1 = h - 0.5f;
        const FilterVertex v[4] = {{x0, y0, 0, 1, 0xffffffff, 0, 0, 0, 0, 0},
                                   {x1, y0, 0, 1, 0xffffffff, 0, 1, 0, 1, 0},
                                   {x0, y1, 0, 1, 0xffffffff, 0, 0, 1, 0, 1},
                                   {x1, y1, 0, 1, 0xffffffff, 0, 1, 1, 1, 1}};
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FilterVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        device_->SetPixelShader(nullptr);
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
        size_t where = 0;
        const int difference = MaxDifference(gpu, cpu, &where);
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
    for (const char* name : kNames) EXPECT_NE(Named(name), nullptr) << name;
    static const char kLetters[] = "RGBA";
    char name[32];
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
        EXPECT_GT(g_D3D9ShaderCode.RgbaMixSize[i], 0) << i;
        EXPECT_NE(Table(i), nullptr) << i;
    }
}

TEST_F(D3D9FilterShaderTest, ColourFiltersMatchTheCpuKernels)
{
    const Picture src = Random(W, H, 7);
    const std::vector<float> weights = {0.299f, 0.587f, 0.114f, 0.0f};
    const FLOAT_COLOR fill{0.2f, 0.4f, 0.6f, 0.8f}, first{0.06f, 0.12f, 0.19f, 1.0f},
        second{0.94f, 0.88f, -0.2f, 0.5f};
    const float cb = 0.15f, cr = -0.2f;
    IDirect3DTexture9* source = Texture(src);
    IDirect3DTexture9* target = Target(W, H);
    const uint32_t clear = 0x80402010u;
    const Picture cleared{W, H, std::vector<uint32_t>(W * H, clear)};

    struct Row {
        const char* shader;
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
             Graphics_Filter_BrightnessClipPixels(s, d, 2, 0.45f, 1, Graphics_Filter_PackFloatColor(&fill));
         }},
        {"BrightClipFillGreater.pso", Join({{0.6f, 0.6f, 0.6f, 0.6f}, weights, Color(fill)}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) {
             Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.6f, 1, Graphics_Filter_PackFloatColor(&fill));
         }},
        {"Invert.pso", {}, [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_NegatePixels(s, d); }},
        {"TwoColor.pso", Join({{0.299f, 0.587f, 0.114f, 128.0f / 255.0f}, Color(first), Color(second)}),
         [&](const RASTER_IMAGE* s, RASTER_IMAGE* d) {
             Graphics_Filter_TwoColorPixels(s, d, 128.0f, Graphics_Filter_PackFloatColor(&first),
                                            Graphics_Filter_PackFloatColor(&second));
         }},
        {"PremultipliedAlpha.pso", {},
         [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_ToPremultipliedPixels(s, d); }},
        {"InterpolatedAlpha.pso", {},
         [](const RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_FromPremultipliedPixels(s, d); }},
    };
    for (const Row& row : rows) {
        Draw(Named(row.shader), row.constants, source, nullptr, target, W, H, false, clear);
        Expect(row.shader, Read(target),
               Cpu(src, nullptr, cleared, [&](const RASTER_IMAGE* s, const RASTER_IMAGE*, RASTER_IMAGE* d) {
                   row.kernel(s, d);
               }),
               0);
    }
}

}  // namespace
