// Multisampling: the types GL offers, multisampled render targets, depth surfaces and back
// buffers, StretchRect as their resolve and into them, D3DRS_MULTISAMPLEANTIALIAS, and the locks and read-backs
// the platform refuses on multisampled surfaces.
#include "D3D9TestSupport.h"

namespace d3d9test {
namespace {

// DrawTriangle's corner coordinates and the fixed points the tests probe, such as x 14, y 20, are
// laid out for this side length, so a change here means working them out again.
constexpr UINT kSize = 32;


// Pixels strictly between black and white in the red channel of 0xAARRGGBB pixels.
int Intermediate(const std::vector<uint32_t>& pixels)
{
    int count = 0;
    for (uint32_t p : pixels) {
        // One channel is enough because the triangle is white on black: an edge pixel of
        // 0xFF808080 has red 0x80 and counts, while the blue fill 0xFF0000FF has red 0 and does
        // not.
        const uint32_t red = (p >> 16) & 0xFF;
        count += red != 0 && red != 255 ? 1 : 0;
    }
    return count;
}

// A multisampled surface cannot be read back directly, so the helpers work as a chain:
// Multisampled makes the surface, DrawTriangle fills it, and Resolved copies it to a plain target
// whose pixels can be compared.
class D3D9MultisampleTest : public D3D9Fixture {
protected:
    IDirect3DSurface9* Multisampled(D3DMULTISAMPLE_TYPE type, UINT size = kSize)
    {
        IDirect3DSurface9* surface = nullptr;
        // Quality 0 and a non-lockable surface are what the device accepts for a plain sample
        // count. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(device->CreateRenderTarget(size, size, D3DFMT_A8R8G8B8, type, 0, FALSE, &surface, nullptr), D3D_OK)
            << type;
        return Keep(surface);
    }

    // A white triangle with slanted edges over black, scaled to a size x size target.
    void DrawTriangle(IDirect3DSurface9* target, UINT size = kSize)
    {
        // An ASSERT here ends just this helper, not the calling test. The target stays bound after
        // the helper returns.
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        // Direct3D wants a bound depth surface to match the target's sample type and be at least
        // as large, so none is kept while targets of differing types are drawn.
        device->SetDepthStencilSurface(nullptr);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        // At the default size the factor is 1. A size of 64 would give 2 and move the corner (3,
        // 30) to (6, 60).
        const float s = static_cast<float>(size) / kSize;
        // None of the three edges is horizontal or vertical, so they cut through many pixels and
        // leave some of them partly covered.
        const ColorVertex v[3] = {{3 * s, 30 * s, 0.5f, 1, 0xFFFFFFFFu},
                                  {11 * s, 2 * s, 0.5f, 1, 0xFFFFFFFFu},
                                  {30 * s, 19 * s, 0.5f, 1, 0xFFFFFFFFu}};
        device->SetFVF(kColorFvf);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // The resolve: StretchRect of the whole multisampled surface into a plain target, read back.
    std::vector<uint32_t> Resolved(IDirect3DSurface9* multisampled)
    {
        IDirect3DSurface9* plain = Target(kSize, kSize, D3DFMT_A8R8G8B8);
        // Null rectangles take both surfaces whole. The source has to be kSize on a side, or the
        // copy would be scaled and positions would no longer match. A plain source works too and
        // is simply copied.
        EXPECT_EQ(device->StretchRect(multisampled, nullptr, plain, nullptr, D3DTEXF_NONE), D3D_OK);
        return Pixels(plain);
    }
};

TEST_F(D3D9MultisampleTest, TypesFollowWhatGlOffers)
{
    struct Case {
        D3DFORMAT format;
        D3DMULTISAMPLE_TYPE type;
        // Two refusals are told apart: a count that the enumeration has but the device does not
        // offer, such as 3, is not available, while a value past the enumeration's 16, such as 17,
        // is an invalid call.
        HRESULT result;
        DWORD levels;
    } cases[] = {
        {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3D_OK, 1},
        {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {D3DFMT_D16, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_3_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {D3DFMT_DXT1, D3DMULTISAMPLE_4_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {D3DFMT_X8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(17), D3DERR_INVALIDCALL, 0},
        {D3DFMT_X8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(0x7fffffff), D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        // 77 matches no expected count, so a call that leaves the output unwritten fails the
        // comparison, also where 0 is expected on refusal.
        DWORD levels = 77;
        EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, c.format, TRUE, c.type, &levels), c.result)
            << c.format << " " << c.type;
        EXPECT_EQ(levels, c.levels) << c.format << " " << c.type;
    }
    // NONMASKABLE: one quality level per count offered, the count of 4 among them.
    DWORD levels = 0;
    ASSERT_EQ(
        d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &levels),
        D3D_OK);
    EXPECT_GE(levels, 1u);
    IDirect3DSurface9* surface = nullptr;
    // Qualities run from 0 to levels - 1. With 3 levels, 3 would be the first value refused here
    // and 2 the last one accepted below.
    EXPECT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, levels, FALSE,
                                         &surface, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, levels - 1, FALSE,
                                         &surface, nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    // The description gives back the type and quality as requested, not the sample count they
    // stand for.
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(desc.MultiSampleQuality, levels - 1);
    surface->Release();
}

TEST_F(D3D9MultisampleTest, HostileCallersAreRefusedCleanly)
{
    const long before = D3D9Test::LiveObjects(device);
    // A non-null start value shows that a refused creation clears the caller's pointer.
    IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(1);
    // Counts above what GL offers, a quality beyond the levels, lockable multisampled surfaces.
    EXPECT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_3_SAMPLES, 0, FALSE, &surface,
                                         nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    // Four samples have one quality level, so 0 is the sole valid quality and 1 is already out of
    // range.
    EXPECT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 1, FALSE, &surface,
                                         nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE, &surface, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_16_SAMPLES, 0, TRUE,
                                                &surface, nullptr),
              D3DERR_INVALIDCALL);
    // D16 with four samples is offered, as the type table above expects, so what is refused here
    // is the lockable format.
    EXPECT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE,
                                                &surface, nullptr),
              D3DERR_INVALIDCALL);
    // Compared before the next surface is made, since that one would raise the count. Equality
    // means the refused creations left no object behind.
    EXPECT_EQ(D3D9Test::LiveObjects(device), before);
    // A multisampled surface is never locked nor read back; its contents stay as they were.
    IDirect3DSurface9* ms = Multisampled(D3DMULTISAMPLE_4_SAMPLES);
    // Drawn before the refused calls so that the resolve at the end of the test can show the
    // picture outlived them.
    DrawTriangle(ms);
    D3DLOCKED_RECT locked{};
    locked.pBits = reinterpret_cast<void*>(1);
    EXPECT_EQ(ms->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(locked.pBits, nullptr);
    EXPECT_EQ(ms->UnlockRect(), D3DERR_INVALIDCALL);
    // Size and format equal the source's, which leaves multisampling as the reason for the
    // refusal.
    IDirect3DSurface9* copy = SystemSurface(kSize, kSize, D3DFMT_A8R8G8B8);
    EXPECT_EQ(device->GetRenderTargetData(ms, copy), D3DERR_INVALIDCALL);
    // Nothing from or into a multisampled depth surface.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE, &depth,
                                                nullptr),
              D3D_OK);
    Keep(depth);
    IDirect3DSurface9* plainDepth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &plainDepth,
                                                nullptr),
              D3D_OK);
    Keep(plainDepth);
    EXPECT_EQ(device->StretchRect(depth, nullptr, plainDepth, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // The three edges are together about 84 pixels long, so 20 blended pixels is a loose bound
    // that does not depend on the exact sample positions.
    EXPECT_GE(Intermediate(Resolved(ms)), 20);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(D3D9MultisampleTest, StretchRectResolvesTheEdgesOnlyWithSamplesAndAntialiasingOn)
{
    struct Case {
        D3DMULTISAMPLE_TYPE type;
        BOOL antialias;
        // Whether blended edge pixels are expected. With two of four samples white, a pixel
        // averages (255 + 255 + 0 + 0) / 4, about 127, and counts. With antialiasing off a pixel's
        // samples are covered together, so the average stays 0 or 255.
        bool between;
    } cases[] = {{D3DMULTISAMPLE_NONE, TRUE, false},
                 {D3DMULTISAMPLE_4_SAMPLES, TRUE, true},
                 {D3DMULTISAMPLE_4_SAMPLES, FALSE, false}};
    for (const Case& c : cases) {
        IDirect3DSurface9* target =
            c.type == D3DMULTISAMPLE_NONE ? Target(kSize, kSize, D3DFMT_A8R8G8B8) : Multisampled(c.type);
        // Must be set before the draw, because it governs how the triangle covers samples.
        // DrawTriangle leaves this state alone.
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, c.antialias);
        DrawTriangle(target);
        const std::vector<uint32_t> pixels = Resolved(target);
        if (c.between) EXPECT_GE(Intermediate(pixels), 20) << c.type;
        else EXPECT_EQ(Intermediate(pixels), 0) << c.type << " antialias " << c.antialias;
        EXPECT_EQ(pixels[20 * kSize + 14], 0xFFFFFFFFu);  // inside
        EXPECT_EQ(pixels[2 * kSize + 29], 0xFF000000u);   // outside
    }
    // The last case left the state off, and it persists on the device. The surfaces below need
    // blended edges again.
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    // A part resolved into a part, and a resolve stretched on the way (through a texture of its own).
    IDirect3DSurface9* ms = Multisampled(D3DMULTISAMPLE_4_SAMPLES);
    DrawTriangle(ms);
    const std::vector<uint32_t> whole = Resolved(ms);
    IDirect3DSurface9* plain = Target(kSize, kSize, D3DFMT_A8R8G8B8);
    device->SetRenderTarget(0, plain);
    // Blue occurs nowhere in the picture, so a pixel that is still blue was not written by the
    // copy.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    // Right and bottom are exclusive, so columns and rows 0 to 15 are written. Target pixel (6,
    // 12) takes source pixel (14, 20), and (20, 20) stays blue.
    const RECT from{8, 8, 24, 24}, to{0, 0, 16, 16};
    ASSERT_EQ(device->StretchRect(ms, &from, plain, &to, D3DTEXF_NONE), D3D_OK);
    std::vector<uint32_t> pixels = Pixels(plain);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) ASSERT_EQ(pixels[y * kSize + x], whole[(y + 8) * kSize + x + 8]) << x << "," << y;
    EXPECT_EQ(pixels[20 * kSize + 20], 0xFF0000FFu);
    const RECT big{0, 0, kSize, kSize}, small{0, 0, kSize / 2, kSize / 2};
    ASSERT_EQ(device->StretchRect(ms, &big, plain, &small, D3DTEXF_POINT), D3D_OK);
    pixels = Pixels(plain);
    // At half size, pixel (7, 10) covers source columns 14 to 15 and rows 20 to 21. That block
    // lies wholly inside the triangle, so the result is white whichever of the four the point
    // filter picks.
    EXPECT_EQ(pixels[10 * kSize + 7], whole[20 * kSize + 14]);
    // Into a multisampled surface (a multisampled screen's sub back buffer and back buffer): each
    // pixel's resolved colour in all of its samples, one to one or stretched, from a multisampled
    // or a plain source.
    IDirect3DSurface9* other = Multisampled(D3DMULTISAMPLE_4_SAMPLES);
    ASSERT_EQ(device->StretchRect(ms, nullptr, other, nullptr, D3DTEXF_NONE), D3D_OK);
    // Four equal samples average to their own value, so resolving a second time must reproduce the
    // first result exactly, blended edges included.
    EXPECT_EQ(Resolved(other), whole);
    device->SetRenderTarget(0, other);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(device->StretchRect(ms, &big, other, &small, D3DTEXF_POINT), D3D_OK);
    pixels = Resolved(other);
    EXPECT_EQ(pixels[10 * kSize + 7], whole[20 * kSize + 14]);
    EXPECT_EQ(pixels[20 * kSize + 20], 0xFF0000FFu);
    // The source is the half-size picture that the earlier stretch left in the corner of plain, so
    // nothing may overwrite it in between. Enlarged, (14, 20) comes from its (7, 10), white, and
    // (29, 2) from its (14, 1), black.
    ASSERT_EQ(device->StretchRect(plain, &small, other, &big, D3DTEXF_POINT), D3D_OK);
    pixels = Resolved(other);
    EXPECT_EQ(pixels[20 * kSize + 14], whole[20 * kSize + 14]);
    EXPECT_EQ(pixels[2 * kSize + 29], 0xFF000000u);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Has no drawing helpers because its test draws through devices it creates itself, while
// DrawTriangle is tied to the fixture's device.
class D3D9MultisampleDeviceTest : public D3D9Fixture {};

TEST_F(D3D9MultisampleDeviceTest, FourSampleBackBufferIsPresentedResolved)
{
    HWND other = MakeWindow(64, 64);
    ASSERT_NE(other, nullptr);
    D3DPRESENT_PARAMETERS p = Parameters(other, 64, 64);
    p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* made = nullptr;
    // As on the platform: DISCARD only, and no lockable back buffer.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made),
              D3DERR_INVALIDCALL);
    // The obstacles are removed one at a time: the swap effect is now acceptable, but the flags
    // from Parameters still ask for a lockable back buffer.
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made),
              D3DERR_INVALIDCALL);
    p.Flags = 0;
    // With the flags cleared, the count of 3 is the remaining obstacle: the same parameters
    // succeed below with no samples or four.
    p.MultiSampleType = D3DMULTISAMPLE_3_SAMPLES;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(made, nullptr);
    SafeRelease(device);  // one device at a time
    // The plain pass is the control. It draws the same picture and must show no blended pixels, so
    // those in the second pass come from the samples and not from presenting.
    for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES}) {
        p.MultiSampleType = type;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made), D3D_OK)
            << type;
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(made->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        EXPECT_EQ(desc.MultiSampleType, type);
        D3DLOCKED_RECT locked{};
        // Refused in both passes, as the flags no longer ask for a lockable back buffer.
        EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
        back->Release();
        // Depth is cleared to 1 along with the colour so that the triangle at 0.5 passes the test
        // against the automatic depth surface.
        made->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // DrawTriangle's corners doubled for the 64 pixel window: (3, 30) becomes (6, 60).
        const ColorVertex v[3] = {
            {6, 60, 0.5f, 1, 0xFFFFFFFFu}, {22, 4, 0.5f, 1, 0xFFFFFFFFu}, {60, 38, 0.5f, 1, 0xFFFFFFFFu}};
        made->SetFVF(kColorFvf);
        made->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        made->SetRenderState(D3DRS_LIGHTING, FALSE);
        made->BeginScene();
        ASSERT_EQ(made->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex)), D3D_OK);
        made->EndScene();
        ASSERT_EQ(made->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        D3D9Test::Frame frame;
        ASSERT_TRUE(D3D9Test::GetPresentedFrame(made, frame));
        ASSERT_EQ(frame.width, 64);
        // The edges are twice as long as in the 32 pixel tests, hence twice their bound of 20. The
        // point (28, 40) checked next is likewise (14, 20) doubled.
        if (type == D3DMULTISAMPLE_NONE) EXPECT_EQ(Intermediate(frame.pixels), 0);
        else EXPECT_GE(Intermediate(frame.pixels), 40);
        EXPECT_EQ(frame.At(28, 40), 0xFFFFFFFFu);
        // Released inside the loop because the next pass creates another device for the same
        // window and stores it in the same pointer.
        SafeRelease(made);
    }
}

}  // namespace
}  // namespace d3d9test
