// Copies, fills and clears: Clear within the viewport and its rectangles, ColorFill regardless
// of the viewport, StretchRect's filters, YUV surfaces into RGB targets, depth surfaces larger
// than their colour target, and the viewport reset by SetRenderTarget.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3D9TestSupport.h"

namespace d3d9test {
namespace {

class D3D9CopyTest : public D3D9Fixture {};

// Clears to black, clears a rectangle to red under a small viewport, then fills with ColorFill
// while that viewport is still set, reading the target back after each step.
TEST_F(D3D9CopyTest, ClearTakesTheViewportAndRectanglesIntersectionColorFillIgnoresTheViewport)
{
    IDirect3DSurface9* target = Target(128, 128);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // Set after the render target, because SetRenderTarget would reset it. It covers x and y from
    // 50 to 59.
    const D3DVIEWPORT9 viewport{50, 50, 10, 10, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    const D3DRECT rect{55, 40, 100, 58};  // meets the viewport in (55, 50) - (60, 58)
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> pixels = Pixels(target);
    // Captures pixels by reference, so each later assignment to pixels is what the next call sees.
    // The mask drops the top byte, which these checks leave out.
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 128 + x] & 0xFFFFFFu; };
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool inside = x >= 55 && x < 60 && y >= 50 && y < 58;
            ASSERT_EQ(at(x, y), inside ? 0xFF0000u : 0u) << x << "," << y;
        }
    // The 10x10 viewport is still in force, so the two far corners turn green only if ColorFill
    // ignores it.
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF00FF00u), D3D_OK);
    pixels = Pixels(target);
    EXPECT_EQ(at(0, 0), 0x00FF00u);
    EXPECT_EQ(at(127, 127), 0x00FF00u);
    const RECT part{10, 20, 30, 40};
    ASSERT_EQ(device->ColorFill(target, &part, 0xFF0000FFu), D3D_OK);
    pixels = Pixels(target);
    // Right and bottom are exclusive: (29, 39) is the last pixel filled, while (30, 39) and (9,
    // 20) lie just outside and keep the green.
    EXPECT_EQ(at(10, 20), 0x0000FFu);
    EXPECT_EQ(at(29, 39), 0x0000FFu);
    EXPECT_EQ(at(30, 39), 0x00FF00u);
    EXPECT_EQ(at(9, 20), 0x00FF00u);
    // SetRenderTarget on slot 0 resets the viewport to the whole target.
    D3DVIEWPORT9 now{};
    // Setting the same target again must still reset the viewport, which was 10x10 at (50, 50)
    // until now.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    EXPECT_EQ(now.Width, 128u);
    EXPECT_EQ(now.X, 0u);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(D3D9CopyTest, StretchRectPointKeepsHardEdgesAndLinearBlends)
{
    // A 2x1 source, black and white, stretched to 8x4.
    IDirect3DSurface9* source = Target(2, 1);
    const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
    ASSERT_EQ(device->ColorFill(source, &left, 0xFF000000u), D3D_OK);
    ASSERT_EQ(device->ColorFill(source, &right, 0xFFFFFFFFu), D3D_OK);
    IDirect3DSurface9* target = Target(8, 4);
    ASSERT_EQ(device->StretchRect(source, nullptr, target, nullptr, D3DTEXF_POINT), D3D_OK);
    std::vector<uint32_t> pixels = Pixels(target);
    // Pixel x samples the source at (x + 0.5) / 4: x = 3 gives 0.875, in the black texel, and x =
    // 4 gives 1.125, in the white one.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[static_cast<size_t>(2 * 8 + x)] & 0xFFFFFFu, x < 4 ? 0u : 0xFFFFFFu) << x;
    ASSERT_EQ(device->StretchRect(source, nullptr, target, nullptr, D3DTEXF_LINEAR), D3D_OK);
    pixels = Pixels(target);
    // Pixel 3 samples at 0.875, which is 0.375 of the way between the texel centres 0.5 and 1.5,
    // so about 96 is expected; the wide limits only prove that blending took place. Pixels 0 and 7
    // sample beyond the outer centres and stay pure black and white.
    const uint32_t middle = pixels[static_cast<size_t>(2 * 8 + 3)] & 0xFF;
    EXPECT_GT(middle, 0x10u);
    EXPECT_LT(middle, 0xF0u);
    EXPECT_EQ(pixels[static_cast<size_t>(2 * 8 + 0)] & 0xFF, 0u);
    EXPECT_EQ(pixels[static_cast<size_t>(2 * 8 + 7)] & 0xFF, 0xFFu);
    // Rectangles: a part of the source into a part of the target; overlaps within one surface refused.
    const RECT to{4, 0, 8, 4};
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF0000FFu), D3D_OK);
    // Only the white source texel is used and only the right half is written, so pixel 3 keeps the
    // blue fill and pixel 4 becomes white.
    ASSERT_EQ(device->StretchRect(source, &right, target, &to, D3DTEXF_NONE), D3D_OK);
    pixels = Pixels(target);
    EXPECT_EQ(pixels[3] & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(pixels[4] & 0xFFFFFFu, 0xFFFFFFu);
    // The two rectangles share columns 2 and 3 of the same surface.
    const RECT a{0, 0, 4, 4}, b{2, 0, 6, 4};
    EXPECT_EQ(device->StretchRect(target, &a, target, &b, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(source, nullptr, target, nullptr, D3DTEXF_ANISOTROPIC), D3DERR_INVALIDCALL);
    // Here the source is in system memory and the target is not, a pairing StretchRect has to
    // refuse.
    EXPECT_EQ(device->StretchRect(SystemSurface(2, 1, D3DFMT_X8R8G8B8), nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
}

// Video-range BT.601, as the platform converts YUV surfaces (within 1).
uint32_t Convert(int y, int u, int v)
{
    auto clamp = [](int value) { return static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); };
    // The factor is about 255 / 219: y = 16 gives 0 and y = 235 gives 254.9. The casts below cut
    // off the fraction, so results can lie one step under a rounding converter's.
    const double l = (y - 16) * 1.164;
    // A u or v of 128 adds no colour. Each channel is clamped on its own, then packed with red in
    // bits 16-23 and blue in the low byte, to match the pixels read back.
    return (clamp(static_cast<int>(l + (v - 128) * 1.596)) << 16) | (clamp(static_cast<int>(l - (u - 128) * 0.391 - (v - 128) * 0.813)) << 8) |
           clamp(static_cast<int>(l + (u - 128) * 2.018));
}

// Returns the largest difference in any one of the three colour channels; the top byte is left
// out. A result of 1 or less means no channel is off by more than one step.
int Near(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Writes known ramps into a locked surface of each format, stretches it at its own size into an
// RGB target and compares every pixel with Convert, then repeats a short check with ColorFill.
TEST_F(D3D9CopyTest, YuvSurfacesStretchIntoRgbTargetsAsTheConvertersMakeThem)
{
    const int width = 16, height = 8;
    // The ramps must stay within a byte over the coordinates used: Y reaches 16 + 180 + 21 = 217,
    // U reaches 60 + 105 + 35 = 200, and V falls to 200 - 105 - 77 = 18. Recheck these if the size
    // or the slopes change.
    auto Y = [](int x, int y) { return 16 + x * 12 + y * 3; };
    auto U = [](int x, int y) { return 60 + x * 15 + y * 5; };
    auto V = [](int x, int y) { return 200 - x * 15 - y * 11; };
    for (D3DFORMAT format : {D3DFMT_YV12, D3DFMT_YUY2, D3DFMT_UYVY}) {
        SCOPED_TRACE(format);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
        Keep(surface);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        const size_t pitch = static_cast<size_t>(locked.Pitch);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int cx = format == D3DFMT_YV12 ? x / 2 : x / 2, cy = format == D3DFMT_YV12 ? y / 2 : y;
                // YV12 is planar: the full Y plane, then V, then U, the last two with half the
                // pitch and half the height. With 8 rows, V starts at pitch * 8 and U at pitch *
                // 10. Each chroma byte is written by four texels, always with the same value.
                if (format == D3DFMT_YV12) {
                    bits[y * pitch + x] = static_cast<uint8_t>(Y(x, y));
                    bits[pitch * height + cy * (pitch / 2) + cx] = static_cast<uint8_t>(V(cx, cy));
                    bits[pitch * height + (pitch / 2) * (height / 2) + cy * (pitch / 2) + cx] = static_cast<uint8_t>(U(cx, cy));
                } else {
                    // The packed formats keep two pixels in four bytes with one shared U and V:
                    // YUY2 is Y0 U Y1 V, and UYVY is U Y0 V Y1. The low bit of x picks which Y is
                    // written.
                    uint8_t* pair = bits + y * pitch + (x / 2) * 4;
                    const bool yuy2 = format == D3DFMT_YUY2;
                    pair[yuy2 ? (x & 1) * 2 : 1 + (x & 1) * 2] = static_cast<uint8_t>(Y(x, y));
                    pair[yuy2 ? 1 : 0] = static_cast<uint8_t>(U(cx, cy));
                    pair[yuy2 ? 3 : 2] = static_cast<uint8_t>(V(cx, cy));
                }
            }
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
        IDirect3DSurface9* target = Target(width, height, D3DFMT_X8R8G8B8);
        // Source and target have the same size, so each pixel should take its own Y and the chroma
        // sample that covers it, with no blending between neighbouring samples.
        ASSERT_EQ(device->StretchRect(surface, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
        const std::vector<uint32_t> pixels = Pixels(target);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int cx = x / 2, cy = format == D3DFMT_YV12 ? y / 2 : y;
                ASSERT_LE(Near(pixels[static_cast<size_t>(y) * width + x], Convert(Y(x, y), U(cx, cy), V(cx, cy))), 1) << x << "," << y;
            }
        // ColorFill writes the colour's Y, U and V.
        ASSERT_EQ(device->ColorFill(surface, nullptr, 0xFF808080u), D3D_OK);
        ASSERT_EQ(device->StretchRect(surface, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
        // Grey has neutral chroma and a Y of about 126, and (126 - 16) * 1.164 = 128 brings 0x80
        // back.
        EXPECT_LE(Near(Pixels(target)[0], 0x808080u), 1);
    }
}

// Binds a 1024x512 depth surface with a 640x480 target, clears both through the device, then draws
// two quads with plain GL to show that the cleared depth really takes part in the depth test.
TEST_F(D3D9CopyTest, ADepthSurfaceLargerThanTheTargetIsUsedWithIt)
{
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(1024, 512, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr), D3D_OK);
    Keep(depth);
    IDirect3DSurface9* target = Target(640, 480);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // D24X8 has no stencil
    // Draw through the device's framebuffer with GL: a quad behind the cleared depth is
    // hidden, one in front shows.
    auto* layer = static_cast<platform::d3d9::Device*>(device);
    int width = 0, height = 0;
    // Must come before the draws, since it binds the device's framebuffer. The width reported has
    // to be the colour target's 640, not the depth surface's 1024.
    ASSERT_TRUE(layer->BindTargets(width, height));
    EXPECT_EQ(width, 640);
    const char* vs = "#version 330 core\nuniform float z;\nin vec2 p;\nvoid main() { gl_Position = vec4(p, z, 1.0); }\n";
    const char* fs = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0, 1.0, 1.0, 1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [stage, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // The shader is attached, so GL only marks it for deletion and frees it together with the
        // program.
        glDeleteShader(shader);
    }
    // An attribute location takes effect only at the next link, so this has to come before
    // glLinkProgram.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const float left[] = {-1, -1, 0, -1, -1, 1, 0, 1};   // the left half
    const float right[] = {0, -1, 1, -1, 0, 1, 1, 1};    // the right half
    glEnableVertexAttribArray(0);
    // Records the buffer bound at this moment. The later glBufferData calls refill that same
    // buffer object, so the pointer need not be set again for the second quad.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glUseProgram(program);
    // From here to the culling switch, the state that could hide or tint the quads is set by hand,
    // because the device's own calls may have left other values.
    glViewport(0, 0, 640, 480);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBufferData(GL_ARRAY_BUFFER, sizeof left, left, GL_STATIC_DRAW);
    glUniform1f(glGetUniformLocation(program, "z"), 0.5f);  // depth 0.75 after the window mapping: behind
    // The left quad's 0.75 is not less than the cleared 0.5, so GL_LESS rejects it and the left
    // half stays black.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBufferData(GL_ARRAY_BUFFER, sizeof right, right, GL_STATIC_DRAW);
    glUniform1f(glGetUniformLocation(program, "z"), -0.5f);  // depth 0.25: in front
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_DEPTH_TEST);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    // The raw GL calls above went round the device, so its record of GL state may no longer hold;
    // this comes before Pixels uses the device again.
    layer->Gl().State().Forget();
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> pixels = Pixels(target);
    // Both samples are on the middle row: x = 100 lies in the hidden left quad, x = 540 in the
    // visible right one.
    EXPECT_EQ(pixels[static_cast<size_t>(240) * 640 + 100] & 0xFFFFFFu, 0u);
    EXPECT_EQ(pixels[static_cast<size_t>(240) * 640 + 540] & 0xFFFFFFu, 0xFFFFFFu);
}

// A clear of part of a depth surface (the viewport, the scissor rectangle, the rectangles given,
// the common area of the targets and the depth surface) sets exactly that part to the value a
// clear of the whole surface stores (the nearest 16-bit step), and leaves the rest as it was.
TEST_F(D3D9CopyTest, APartialDepthClearSetsItsAreaOnly)
{
    constexpr UINT kWidth = 64, kHeight = 32;
    IDirect3DSurface9* depth = nullptr;
    // The lockable format lets the test read the stored 16-bit values directly with LockRect.
    ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                &depth, nullptr),
              D3D_OK);
    Keep(depth);
    ASSERT_EQ(device->SetRenderTarget(0, Target(48, 24)), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    // Hands its result back through a parameter because the ASSERT macros return from a void
    // function. A failure inside ends only this lambda, not the test. Rows are copied one at a
    // time, since the pitch may be larger than the 128 bytes of a row.
    auto read = [&](std::vector<uint16_t>& out) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(depth->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        out.resize(kWidth * kHeight);
        for (UINT y = 0; y < kHeight; ++y)
            std::memcpy(&out[y * kWidth], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, kWidth * 2);
        ASSERT_EQ(depth->UnlockRect(), D3D_OK);
    };
    struct Case {
        const char* name;
        D3DVIEWPORT9 viewport;
        bool scissor;
        RECT scissorRect;
        std::vector<D3DRECT> rects;
        float z;
        std::vector<RECT> expected;  // the areas set
    };
    // The expected areas are the inputs cut down by hand: the scissor rectangle's bottom of 60
    // stops at the viewport's 24, and the rectangle ending at (90, 90) stops at (48, 24). The
    // first case shows that the 48x24 target limits a clear of the 64x32 depth surface.
    const Case cases[] = {
        {"the target's area", {0, 0, 48, 24, 0, 1}, false, {}, {}, 0.25f, {{0, 0, 48, 24}}},
        {"a viewport", {4, 2, 10, 6, 0, 1}, false, {}, {}, 0.5f, {{4, 2, 14, 8}}},
        {"a viewport in a scissor rectangle",
         {0, 0, 48, 24, 0, 1},
         true,
         {20, 4, 30, 60},
         {},
         0.75f,
         {{20, 4, 30, 24}}},
        {"rectangles",
         {0, 0, 48, 24, 0, 1},
         false,
         {},
         {{1, 1, 3, 2}, {40, 20, 90, 90}},
         0.1f,
         {{1, 1, 3, 2}, {40, 20, 48, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's viewport and scissor, so that the clear to 1.0 covers the
        // target's whole area.
        D3DVIEWPORT9 whole{0, 0, 48, 24, 0, 1};
        ASSERT_EQ(device->SetViewport(&whole), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        std::vector<uint16_t> before;
        // The part outside the target is not reached by that clear, so the untouched texels are
        // compared with this snapshot instead of with a fixed value.
        read(before);
        ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, c.scissor), D3D_OK);
        // Set even when the scissor test is off; in those cases the rectangle is empty and must
        // have no effect.
        ASSERT_EQ(device->SetScissorRect(&c.scissorRect), D3D_OK);
        // Clear wants a null pointer exactly when the count is 0.
        ASSERT_EQ(device->Clear(static_cast<DWORD>(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(),
                                D3DCLEAR_ZBUFFER, 0, c.z, 0),
                  D3D_OK);
        std::vector<uint16_t> after;
        read(after);
        // Rounds to the nearest step: 0.25 gives 16383.75 and so 16384, while 0.1f lies just above
        // 0.1, giving slightly over 6553.5 and so 6554.
        const auto value = static_cast<uint16_t>(std::lrint(c.z * 65535.0));
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                bool inside = false;
                // A texel counts as inside if any of the expected rectangles holds it, with right
                // and bottom exclusive.
                for (const RECT& r : c.expected)
                    inside = inside || (static_cast<LONG>(x) >= r.left && static_cast<LONG>(x) < r.right &&
                                        static_cast<LONG>(y) >= r.top && static_cast<LONG>(y) < r.bottom);
                const uint16_t got = after[y * kWidth + x];
                if (inside) ASSERT_EQ(got, value) << x << "," << y;
                else ASSERT_EQ(got, before[y * kWidth + x]) << x << "," << y;
            }
    }
    // A clear of the whole surface stores the same value for the same depth.
    ASSERT_EQ(device->SetRenderTarget(0, Target(kWidth, kHeight)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
    // The new target is as large as the depth surface, and setting it reset the viewport, so this
    // clear reaches every texel. The depth is the 0.1f of the rectangles case, so 6554 is expected
    // again, checked at the first and last texel.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.1f, 0), D3D_OK);
    std::vector<uint16_t> whole;
    read(whole);
    EXPECT_EQ(whole[0], static_cast<uint16_t>(std::lrint(0.1f * 65535.0)));
    EXPECT_EQ(whole.back(), whole[0]);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace d3d9test
