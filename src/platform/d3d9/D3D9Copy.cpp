// Copies between resources: system memory to the device (UpdateSurface, UpdateTexture), render
// targets back to system memory (GetRenderTargetData), stretched copies between device surfaces
// (StretchRect, YUV surfaces converted to RGB on the way), fills (ColorFill) and clears (Clear).
#include <algorithm>
#include <cstring>

#include "d3d9/D3D9Internal.h"
#include "gl/GlTransfer.h"

namespace platform::d3d9 {

namespace {

// Moves texels between the memory copies, textures and window pictures behind surfaces. The entry
// points look up their surfaces, refuse what does not fit, then work on memory or have GL copy or
// clear. An image may have a memory copy, a texture or both, and memoryStale records that GL is
// ahead. The back buffer's picture can also be in its window, so UseTexture or DrawIntoWindow is
// called before its texels are read or written. StretchRect, ColorFill and Clear disturb the
// framebuffer bindings and set kDirtyTargets for the draws that follow.
RECT Whole(const Image& image) { return {0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)}; }

// Empty and mirrored rectangles fail too, because left must be below right and top below bottom.
// The casts keep the comparisons signed; the copy routines rely on this check, as they do no
// bounds checking of their own.
bool Inside(const RECT& r, const Image& image)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(image.width) && r.bottom <= static_cast<LONG>(image.height);
}

// A block format can only be addressed in whole 4x4 blocks, except that the last block may hang
// over the image's edge. In an image 10 wide, a right edge of 8 or 10 passes and one of 6 does
// not.
bool BlockAligned(const RECT& r, const Image& image)
{
    if (image.format->layout != Layout::Block) return true;
    return r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || r.right == static_cast<LONG>(image.width)) &&
           (r.bottom % 4 == 0 || r.bottom == static_cast<LONG>(image.height));
}

// Rectangles that only touch do not intersect: spans 0-10 and 10-20 give left 10 and right 10,
// hence false. The four values are computed before out is assigned, so out may be the same object
// as a or b, as Clear relies on. It is written even when the result is false.
bool Intersect(const RECT& a, const RECT& b, RECT& out)
{
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

// Marks that GL now holds newer texels than the image's memory copy.
void MarkGlWritten(Image& image)
{
    // Only an image held in both places can have one copy behind the other; with memory alone or a
    // texture alone there is nothing to mark.
    if (!image.memory.empty() && image.texture != 0) image.memoryStale = true;
}

// Copies a rectangle of texels between two memory images of one format (whole blocks for
// block formats, pixel pairs for packed YUV, the three planes for YV12).
void CopyMemory(const Image& from, const RECT& area, Image& to, LONG x, LONG y)
{
    // Both images must share this format, and the area and the target point must already be
    // checked against their images. The point has to keep the same block or pair alignment, since
    // the divisions below drop any remainder.
    const FormatInfo& f = *from.format;
    // Rows are copied one at a time because the two pitches may differ, and so that bytes outside
    // the rectangle stay as they are.
    auto copyRows = [](const uint8_t* source, size_t sourcePitch, uint8_t* target, size_t targetPitch, size_t bytes, UINT rows) {
        for (UINT r = 0; r < rows; ++r) std::memcpy(target + r * targetPitch, source + r * sourcePitch, bytes);
    };
    const UINT w = static_cast<UINT>(area.right - area.left), h = static_cast<UINT>(area.bottom - area.top);
    switch (f.layout) {
    case Layout::Block: {
        // Here f.bytes is the size of one block and the pitch spans one row of blocks. Sizes round
        // up so that a partial block at the edge is taken whole: a width of 10 copies 3 blocks,
        // and a height of 10 copies 3 block rows.
        const size_t bytes = static_cast<size_t>((w + 3) / 4) * f.bytes;
        copyRows(from.memory.data() + static_cast<size_t>(area.top / 4) * from.pitch + static_cast<size_t>(area.left / 4) * f.bytes, from.pitch,
                 to.memory.data() + static_cast<size_t>(y / 4) * to.pitch + static_cast<size_t>(x / 4) * f.bytes, to.pitch, bytes, (h + 3) / 4);
        return;
    }
    case Layout::Packed422:
        // Two neighbouring pixels share 4 bytes, so offsets and lengths count pairs: left 6 starts
        // at byte 12, and a width of 5 copies 3 pairs, or 12 bytes.
        copyRows(from.memory.data() + static_cast<size_t>(area.top) * from.pitch + static_cast<size_t>(area.left / 2) * 4, from.pitch,
                 to.memory.data() + static_cast<size_t>(y) * to.pitch + static_cast<size_t>(x / 2) * 4, to.pitch, static_cast<size_t>((w + 1) / 2) * 4, h);
        return;
    case Layout::Planar420: {
        copyRows(from.memory.data() + static_cast<size_t>(area.top) * from.pitch + static_cast<size_t>(area.left), from.pitch,
                 to.memory.data() + static_cast<size_t>(y) * to.pitch + static_cast<size_t>(x), to.pitch, w, h);
        // The two chroma planes follow the luma plane at half its pitch and half its height,
        // rounded up. With pitch 64 and height 33 the luma takes 2112 bytes and each chroma plane
        // 32 x 17 = 544.
        const size_t fromChroma = from.pitch / 2, toChroma = to.pitch / 2;
        const size_t fromPlane = fromChroma * ((from.height + 1) / 2), toPlane = toChroma * ((to.height + 1) / 2);
        // Both chroma planes have the same shape and the same order in the two images, so one loop
        // serves both without knowing which is U and which is V.
        for (int plane = 0; plane < 2; ++plane) {
            const uint8_t* source = from.memory.data() + from.pitch * from.height + plane * fromPlane;
            uint8_t* target = to.memory.data() + to.pitch * to.height + plane * toPlane;
            copyRows(source + static_cast<size_t>(area.top / 2) * fromChroma + static_cast<size_t>(area.left / 2), fromChroma,
                     target + static_cast<size_t>(y / 2) * toChroma + static_cast<size_t>(x / 2), toChroma, (w + 1) / 2, (h + 1) / 2);
        }
        return;
    }
    default:
        copyRows(from.memory.data() + static_cast<size_t>(area.top) * from.pitch + static_cast<size_t>(area.left) * f.bytes, from.pitch,
                 to.memory.data() + static_cast<size_t>(y) * to.pitch + static_cast<size_t>(x) * f.bytes, to.pitch, static_cast<size_t>(w) * f.bytes, h);
    }
}

// Clamping has to come before the narrowing: a plain conversion to uint8_t would wrap 256 round to
// 0 and turn an overbright channel dark.
uint8_t Clamp255(int value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// One pixel from Y, U, V as the platform's YUV-to-RGB copies make it: BT.601 for video-range
// Y'CbCr (luma 16-235, chroma 16-240), 14-bit fixed point truncated toward zero: 0xFFRRGGBB.
uint32_t YuvToRgb(int y, int u, int v)
{
    // With u and v at 128 only luma counts: y 16 gives 0 in each channel, and y 235 gives 219 *
    // 19070 / 16384, truncated to 254, so video white becomes 0xFFFEFEFE. Values outside the video
    // range go below 0 or above 255 and are clamped when packed.
    const int luma = (y - 16) * 19070;
    const int b = (luma + (u - 128) * 33062) / 16384;
    const int g = (luma - (u - 128) * 6406 - (v - 128) * 13320) / 16384;
    const int r = (luma + (v - 128) * 26148) / 16384;
    return 0xFF000000u | (uint32_t(Clamp255(r)) << 16) | (uint32_t(Clamp255(g)) << 8) | Clamp255(b);
}

// The Y, U and V of a pixel of a YUV image.
void YuvAt(const Image& image, UINT x, UINT y, int& Y, int& U, int& V)
{
    // The image must be a YUV one with a memory copy, and x and y must lie inside it. Whatever is
    // not Planar420 is read as a packed pair format.
    const uint8_t* m = image.memory.data();
    if (image.format->layout == Layout::Planar420) {
        // One chroma sample serves a 2x2 group of pixels, and the V plane comes before the U
        // plane. Pixel (5, 3) reads its chroma at row 1, column 2 of each plane.
        const size_t chroma = image.pitch / 2, plane = chroma * ((image.height + 1) / 2);
        const size_t at = (y / 2) * chroma + x / 2;
        Y = m[static_cast<size_t>(y) * image.pitch + x];
        V = m[image.pitch * image.height + at];
        U = m[image.pitch * image.height + plane + at];
        return;
    }
    // The pair holding the pixel starts at (x / 2) * 4, and the low bit of x picks one of its two
    // lumas. For x = 5 the pair starts at byte 8, and its second luma is byte 10 in YUY2 and byte
    // 11 in UYVY.
    const uint8_t* pair = m + static_cast<size_t>(y) * image.pitch + (x / 2) * 4;
    if (image.format->format == D3DFMT_YUY2) {
        Y = pair[(x & 1) ? 2 : 0];
        U = pair[1];
        V = pair[3];
    } else {  // UYVY
        Y = pair[(x & 1) ? 3 : 1];
        U = pair[0];
        V = pair[2];
    }
}

// Writes straight into the memory copy, so it suits surfaces without a texture; ColorFill calls it
// only for those. The colour's alpha is dropped, as these formats have no place for it. Pure red,
// 0xFFFF0000, becomes Y 82, U 90, V 240.
void FillYuv(Image& image, const RECT& area, D3DCOLOR color)
{
    const double r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    // The inverse of YuvToRgb: video-range BT.601.
    const uint8_t Y = Clamp255(static_cast<int>(16.5 + 0.257 * r + 0.504 * g + 0.098 * b));
    // The extra half makes the truncating cast round to nearest. For white the three weights
    // cancel out, leaving 128.5 and so the neutral 128.
    const uint8_t U = Clamp255(static_cast<int>(128.5 - 0.148 * r - 0.291 * g + 0.439 * b));
    const uint8_t V = Clamp255(static_cast<int>(128.5 + 0.439 * r - 0.368 * g - 0.071 * b));
    uint8_t* m = image.memory.data();
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) {
            // Chroma is stored again for each pixel of its 2x2 group. The colour is the same
            // throughout the fill, so the repeats change nothing and no special case is needed for
            // odd edges.
            if (image.format->layout == Layout::Planar420) {
                const size_t chroma = image.pitch / 2, plane = chroma * ((image.height + 1) / 2);
                const size_t at = static_cast<size_t>(y / 2) * chroma + static_cast<size_t>(x / 2);
                m[static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x)] = Y;
                m[image.pitch * image.height + at] = V;
                m[image.pitch * image.height + plane + at] = U;
                continue;
            }
            uint8_t* pair = m + static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x / 2) * 4;
            if (image.format->format == D3DFMT_YUY2) {
                pair[(x & 1) ? 2 : 0] = Y;
                pair[1] = U;
                pair[3] = V;
            } else {
                pair[(x & 1) ? 3 : 1] = Y;
                pair[0] = U;
                pair[2] = V;
            }
        }
}

// Turns the packed ARGB order into the R, G, B, A order glClearColor takes. 0x80FF0000 gives 1, 0,
// 0 and about 0.502.
void ColorToFloats(D3DCOLOR color, float out[4])
{
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

} // namespace

// Returns 0 for an image without a texture, and callers also treat 0 from the cache as failure.
// Depth images go to the depth attachment and others to the first colour attachment, so the result
// serves as read or draw framebuffer for a blit of the matching kind.
GLuint Device::FramebufferOf(const Image& image)
{
    if (image.texture == 0) return 0;
    gl::FramebufferKey key;
    if (image.format->layout == Layout::Depth) {
        key.depth = image.AsAttachment();
        key.depthHasStencil = HasStencil(*image.format);
    } else {
        key.colors[0] = image.AsAttachment();
    }
    return gl_->Framebuffers().Get(key);
}

// Wraps a bare texture name as an attachment, leaving the attachment's other fields at their
// defaults. StretchRect uses it for its scratch texture.
bool Device::ResolveImage(const Image& image, const RECT& area, GLuint plain, LONG x, LONG y)
{
    gl::Attachment target;
    target.texture = plain;
    return ResolveImage(image, area, target, x, y);
}

// The box carries one width and height for both sides, so a resolve never scales; StretchRect
// resolves into a scratch texture first when the sizes differ. The targets are marked dirty
// whatever the outcome, so that the next draw binds its own again.
bool Device::ResolveImage(const Image& image, const RECT& area, const gl::Attachment& plain, LONG x, LONG y)
{
    Enter();
    state_.dirty |= kDirtyTargets;
    const gl::ResolveArea box{area.left, area.top, area.right - area.left, area.bottom - area.top, x, y};
    return gl::ResolveTexture(*gl_, image.texture, plain, image.format->pixel, box);
}

// For an image without a window the texture is the only GL copy, and nothing needs doing. For the
// back buffer this must run before its texture is read or partly written, as the current picture
// may be in the window instead. Pass write when the texture is about to change.
void Device::UseTexture(Image& image, bool write)
{
    if (image.window == nullptr) return;
    Enter();
    image.window->UseTexture(*gl_, write);
    state_.dirty |= kDirtyTargets;
}

// Chooses between drawing straight into the window and drawing into a framebuffer built from the
// bound surfaces. The size returned is that of render target 0, or 0 x 0 when there is none. False
// means that no usable framebuffer could be made.
bool Device::BindTargets(int& width, int& height, bool windowAllowed, bool covers, bool depthUnused)
{
    Enter();
    Surface* const first = state_.renderTargets[0];
    width = first != nullptr ? static_cast<int>(first->image.width) : 0;
    height = first != nullptr ? static_cast<int>(first->image.height) : 0;
    // The window can stand in only for a single render target, so a surface in any other slot
    // forces the framebuffer path.
    bool alone = first != nullptr;
    for (UINT i = 1; i < kMaxSimultaneousTargets; ++i) alone = alone && state_.renderTargets[i] == nullptr;
    // The bound depth surface is not attached to the window, so a draw that uses depth has to take
    // the framebuffer path. With a depth surface bound, the window is chosen only for a draw that
    // replaces the whole picture or when the picture is already there.
    if (const Surface* depth = state_.depthStencil; alone && depth != nullptr) {
        // A depth surface smaller than the buffer would clip the texture's draws (GL draws into
        // the attachments' common area): those draws stay on the texture.
        alone = depthUnused && depth->image.width >= first->image.width && depth->image.height >= first->image.height &&
                first->image.window != nullptr && (covers || first->image.window->PictureInWindow());
    }
    // DrawIntoWindow stands last in the condition because it may act on the window; it is asked
    // only once all the other requirements hold. Even when the draw goes to the window, the
    // image's memory copy falls behind.
    if (alone && windowAllowed && first->image.window != nullptr && first->image.window->DrawIntoWindow(*gl_, covers)) {
        MarkGlWritten(first->image);
        return true;
    }
    return BindTargetsFramebuffer(true);
}

// With bringPictures false the colour surfaces are attached only to give the framebuffer its
// shape: their window pictures are not fetched and their memory copies are not marked stale. Clear
// uses that for depth and stencil, which leave the colours untouched. The depth surface is marked
// as written in either case.
bool Device::BindTargetsFramebuffer(bool bringPictures)
{
    gl::FramebufferKey key;
    for (UINT i = 0; i < kMaxSimultaneousTargets; ++i)
        if (Surface* target = state_.renderTargets[i]; target != nullptr) {
            key.colors[i] = target->image.AsAttachment();
            if (!bringPictures) continue;
            if (target->image.window != nullptr) target->image.window->UseTexture(*gl_, true);
            MarkGlWritten(target->image);
        }
    if (Surface* depth = state_.depthStencil; depth != nullptr) {
        key.depth = depth->image.AsAttachment();
        key.depthHasStencil = HasStencil(*depth->image.format);
        MarkGlWritten(depth->image);
    }
    const GLuint fbo = gl_->Framebuffers().Get(key);
    // Nothing is bound on failure, so the caller must not go on to draw or clear.
    if (fbo == 0) return false;
    gl_->State().BindDrawFramebuffer(fbo);
    return true;
}

// ---- System memory to the device ------------------------------------------------------------------

namespace {

// Sends a rectangle of a memory image into a device image at a point (both of one format).
void SendRect(Device& device, const Image& from, const RECT& area, Image& to, LONG x, LONG y)
{
    // An image with a memory copy is updated there first and then uploaded from it, which keeps
    // the two copies equal. For an image with memory alone, such as a YUV surface, the memory copy
    // is the whole job.
    if (!to.memory.empty()) {
        CopyMemory(from, area, to, x, y);
        const RECT target{x, y, x + (area.right - area.left), y + (area.bottom - area.top)};
        if (to.texture != 0) device.UploadImage(to, &target);
        return;
    }
    // Without a memory copy the texels go from the source's memory directly into the texture. The
    // box touches only part of it, so UseTexture comes first to have the texture hold the current
    // picture.
    if (to.texture == 0) return;
    device.UseTexture(to, true);
    gl::TexelBox box;
    box.x = static_cast<uint32_t>(x);
    box.y = static_cast<uint32_t>(y);
    box.z = to.layer;
    box.width = static_cast<uint32_t>(area.right - area.left);
    box.height = static_cast<uint32_t>(area.bottom - area.top);
    // Finds the first texel of the rectangle as CopyMemory does: for a block format, top 8 and
    // left 4 mean two block rows down and one block in.
    const size_t offset = from.format->layout == Layout::Block
                              ? static_cast<size_t>(area.top / 4) * from.pitch + static_cast<size_t>(area.left / 4) * from.format->bytes
                              : static_cast<size_t>(area.top) * from.pitch + static_cast<size_t>(area.left) * from.format->bytes;
    gl::UploadTexels(device.Gl().State(), to.target, to.texture, to.format->pixel, to.level, box, from.memory.data() + offset, from.pitch, 0);
}

} // namespace

// Copies one to one from system memory to a default-pool surface of the same format, with no
// conversion or scaling. All checks come before the first write, so a refused call leaves the
// destination as it was.
HRESULT STDMETHODCALLTYPE Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const POINT* destPoint)
{
    CountCall(Call::UpdateSurface);
    Surface* from = FindSurface(source);
    Surface* to = FindSurface(destination);
    if (from == nullptr || to == nullptr || from == to) return D3DERR_INVALIDCALL;
    Image& a = from->image;
    Image& b = to->image;
    // Locked surfaces are refused because the application may still be changing or reading their
    // bytes.
    if (a.pool != D3DPOOL_SYSTEMMEM || b.pool != D3DPOOL_DEFAULT || a.format != b.format || a.format->layout == Layout::Depth || a.locked || b.locked)
        return D3DERR_INVALIDCALL;
    const RECT area = sourceRect != nullptr ? *sourceRect : Whole(a);
    if (!Inside(area, a) || !BlockAligned(area, a)) return D3DERR_INVALIDCALL;
    const POINT at = destPoint != nullptr ? *destPoint : POINT{0, 0};
    const RECT target{at.x, at.y, at.x + (area.right - area.left), at.y + (area.bottom - area.top)};
    // The target is checked by its own edges, not just its origin. A block source ending at its
    // odd width of 10 therefore fits only where the destination also ends there, and not in the
    // middle of a larger image.
    if (!Inside(target, b) || !BlockAligned(target, b)) return D3DERR_INVALIDCALL;
    // Oring the four coordinates lets one test find any odd one: 2 | 0 | 3 | 0 is 3, whose low bit
    // is set, so the call is refused. An odd start would split a chroma pair; odd widths and
    // heights are allowed and round up in CopyMemory.
    if ((a.format->layout == Layout::Packed422 || a.format->layout == Layout::Planar420) && ((area.left | area.top | at.x | at.y) & 1)) return D3DERR_INVALIDCALL;
    // Must precede SendRect, which replaces only part of the memory copy. Fetched afterwards, the
    // texture's older texels would overwrite the new rectangle; not fetched at all, the rest of
    // the memory copy would stay out of date.
    if (b.memoryStale) DownloadImage(b);
    SendRect(*this, a, area, b, at.x, at.y);
    return D3D_OK;
}

// Copies whole levels, so the source may be larger than the destination as long as its mip chain
// contains the destination's sizes. All levels are checked for locks before any is copied, which
// keeps a refused call from leaving a half-updated texture.
HRESULT STDMETHODCALLTYPE Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    CountCall(Call::UpdateTexture);
    TextureStorage* from = FindTexture(source);
    TextureStorage* to = FindTexture(destination);
    if (from == nullptr || to == nullptr || from == to || from->TextureKind() != to->TextureKind()) return D3DERR_INVALIDCALL;
    if (from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT || from->format != to->format) return D3DERR_INVALIDCALL;
    // The source's levels that match the destination's: the first of the source's levels of the
    // destination's size, and as many after it as the destination has.
    UINT first = 0;
    // A 256x256 source with 9 levels and a 64x64 destination with 7 give first = 2, and the 7
    // levels left are just enough. If no level matches, the loop ends at from->levels and the
    // check below refuses the call.
    while (first < from->levels && (gl::MipExtent(from->width, first) != to->width || gl::MipExtent(from->height, first) != to->height ||
                                    gl::MipExtent(from->depth, first) != to->depth))
        ++first;
    const bool autoGen = (to->usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // With automatic mipmaps only the top level is copied; the others are generated from it at the
    // end.
    const UINT count = autoGen ? 1 : to->levels;
    // The order of the two tests matters: the subtraction is unsigned and would wrap if first
    // could exceed the level count.
    if (first >= from->levels || from->levels - first < count) return D3DERR_INVALIDCALL;
    if (to->TextureKind() == Kind::VolumeTexture) {
        for (UINT level = 0; level < count; ++level) {
            Volume* a = from->volumes[first + level];
            Volume* b = to->volumes[level];
            if (a->locked || b->locked) return D3DERR_INVALIDCALL;
        }
        Enter();
        for (UINT level = 0; level < count; ++level) {
            Volume* a = from->volumes[first + level];
            Volume* b = to->volumes[level];
            // The matched levels have equal size and format, so the whole byte vector can be taken
            // over without a row-by-row copy.
            if (!b->memory.empty()) b->memory = a->memory;
            if (to->texture == 0) continue;
            gl::TexelBox box;
            box.width = b->width;
            box.height = b->height;
            box.depth = b->depth;
            gl::UploadTexels(gl_->State(), GL_TEXTURE_3D, to->texture, to->format->pixel, level, box, a->memory.data(), a->rowPitch, a->slicePitch);
        }
        return D3D_OK;
    }
    for (UINT face = 0; face < to->faces; ++face)
        for (UINT level = 0; level < count; ++level)
            if (from->SurfaceAt(face, first + level)->image.locked || to->SurfaceAt(face, level)->image.locked) return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < to->faces; ++face)
        for (UINT level = 0; level < count; ++level) {
            const Image& a = from->SurfaceAt(face, first + level)->image;
            Image& b = to->SurfaceAt(face, level)->image;
            SendRect(*this, a, Whole(a), b, 0, 0);
            // The whole level has just been replaced, so texels GL held before no longer matter.
            // This is also why no download is needed first, unlike in UpdateSurface.
            b.memoryStale = false;
        }
    if (autoGen) to->BaseInterface()->GenerateMipSubLevels();
    return D3D_OK;
}

// Reads a render target back into a system-memory surface of the same size and format. There is no
// rectangle and no scaling, so the rows land directly at the destination's pitch.
HRESULT STDMETHODCALLTYPE Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    CountCall(Call::GetRenderTargetData);
    Surface* from = FindSurface(renderTarget);
    Surface* to = FindSurface(destination);
    if (from == nullptr || to == nullptr || from == to) return D3DERR_INVALIDCALL;
    Image& a = from->image;
    Image& b = to->image;
    // A multisampled render target is resolved by StretchRect first, as on the platform.
    if (!(a.usage & D3DUSAGE_RENDERTARGET) || a.texture == 0 || a.samples > 1 || b.pool != D3DPOOL_SYSTEMMEM ||
        a.format != b.format || a.width != b.width || a.height != b.height || b.locked)
        return D3DERR_INVALIDCALL;
    Enter();
    // The back buffer's latest picture may be in its window; it has to be in the texture before
    // the texture is read.
    UseTexture(a, false);
    gl::ReadTexels(gl_->State(), a.target, a.texture, a.format->pixel, a.level, a.layer, a.width, a.height, b.memory.data(), b.pitch);
    return D3D_OK;
}

// ---- Stretched copies, fills and clears --------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const RECT* destRect,
                                              D3DTEXTUREFILTERTYPE filter)
{
    // The source first becomes a single-sampled framebuffer to read from: its own texture, a
    // resolved scratch texture, or a YUV rectangle converted into one. A second scratch texture
    // takes the stretch when the destination is multisampled. The last blit goes to the
    // destination's framebuffer or its window, and the scratch textures are deleted at the end on
    // both success and failure.
    CountCall(Call::StretchRect);
    Surface* from = FindSurface(source);
    Surface* to = FindSurface(destination);
    if (from == nullptr || to == nullptr) return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    Image& a = from->image;
    Image& b = to->image;
    if (a.pool != D3DPOOL_DEFAULT || b.pool != D3DPOOL_DEFAULT || b.texture == 0 || a.locked || b.locked) return D3DERR_INVALIDCALL;
    if (b.format->layout == Layout::Block || a.format->layout == Layout::Block) return D3DERR_INVALIDCALL;
    const RECT sourceArea = sourceRect != nullptr ? *sourceRect : Whole(a);
    const RECT targetArea = destRect != nullptr ? *destRect : Whole(b);
    if (!Inside(sourceArea, a) || !Inside(targetArea, b)) return D3DERR_INVALIDCALL;
    // Copying within one surface is allowed only between separate areas, since GL leaves a blit
    // between overlapping areas undefined.
    if (from == to) {
        RECT overlap;
        if (Intersect(sourceArea, targetArea, overlap)) return D3DERR_INVALIDCALL;
    }
    const bool depth = a.format->layout == Layout::Depth;
    if (depth != (b.format->layout == Layout::Depth)) return D3DERR_INVALIDCALL;
    // Depth is copied only as a whole surface into one of equal size and format, so neither
    // scaling nor conversion can arise.
    if (depth && (sourceRect != nullptr || destRect != nullptr || a.format != b.format || a.width != b.width || a.height != b.height)) return D3DERR_INVALIDCALL;
    // Multisampled: a colour source is resolved and a colour destination takes the copied colour
    // in each of its samples; nothing is copied from or into a multisampled depth surface.
    if (depth && (a.samples > 1 || b.samples > 1)) return D3DERR_INVALIDCALL;
    Enter();
    // GL rejects a blit of depth or stencil with linear filtering, so depth uses nearest whatever
    // the caller asked for.
    const GLenum glFilter = filter == D3DTEXF_LINEAR && !depth ? GL_LINEAR : GL_NEAREST;
    const UINT areaWidth = static_cast<UINT>(sourceArea.right - sourceArea.left),
               areaHeight = static_cast<UINT>(sourceArea.bottom - sourceArea.top);
    // Open only to a single-sampled destination without a window and with equal sizes, because a
    // resolve neither scales nor draws into a window. Other multisampled sources go through the
    // scratch texture below.
    if (a.samples > 1 && b.samples <= 1 && b.window == nullptr && static_cast<LONG>(areaWidth) == targetArea.right - targetArea.left &&
        static_cast<LONG>(areaHeight) == targetArea.bottom - targetArea.top) {
        // The resolve proper: the samples averaged straight into the destination.
        if (!ResolveImage(a, sourceArea, b.AsAttachment(), targetArea.left, targetArea.top)) return D3DERR_INVALIDCALL;
        MarkGlWritten(b);
        return D3D_OK;
    }
    GLuint scratch = 0;
    RECT readArea = sourceArea;
    if (a.samples > 1) {
        // Resolved into a texture of its own first, then stretched from there.
        glGenTextures(1, &scratch);
        gl::AllocateTexture(gl_->State(), GL_TEXTURE_2D, scratch, a.format->pixel, areaWidth, areaHeight, 1, 1);
        // The scratch texture holds just the source rectangle, so from here on reading starts at
        // 0, 0 and no longer at the rectangle's place in the surface.
        readArea = {0, 0, static_cast<LONG>(areaWidth), static_cast<LONG>(areaHeight)};
        ResolveImage(a, sourceArea, scratch, 0, 0);
    } else if (a.texture == 0) {
        // A YUV surface: its rectangle converted to BGRA into a texture of its own first.
        if (a.format->layout != Layout::Packed422 && a.format->layout != Layout::Planar420) return D3DERR_INVALIDCALL;
        const UINT w = static_cast<UINT>(sourceArea.right - sourceArea.left), h = static_cast<UINT>(sourceArea.bottom - sourceArea.top);
        // Only the requested rectangle is converted, on the CPU. The pixels are 0xAARRGGBB words,
        // which lie in little-endian memory as B, G, R, A, the order the Bgra8 upload expects.
        std::vector<uint32_t> rgb(static_cast<size_t>(w) * h);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                int Y = 0, U = 0, V = 0;
                YuvAt(a, static_cast<UINT>(sourceArea.left) + x, static_cast<UINT>(sourceArea.top) + y, Y, U, V);
                rgb[static_cast<size_t>(y) * w + x] = YuvToRgb(Y, U, V);
            }
        glGenTextures(1, &scratch);
        gl::AllocateTexture(gl_->State(), GL_TEXTURE_2D, scratch, gl::PixelFormat::Bgra8, w, h, 1, 1);
        gl::TexelBox box;
        box.width = w;
        box.height = h;
        gl::UploadTexels(gl_->State(), GL_TEXTURE_2D, scratch, gl::PixelFormat::Bgra8, 0, box, rgb.data(), static_cast<size_t>(w) * 4, 0);
        readArea = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    }
    GLuint readFbo = 0;
    if (scratch != 0) {
        gl::FramebufferKey key;
        key.colors[0].texture = scratch;
        readFbo = gl_->Framebuffers().Get(key);
    } else {
        // Only an unconverted source can be the back buffer itself, whose picture must be in the
        // texture before the framebuffer reads it.
        UseTexture(a, false);
        readFbo = FramebufferOf(a);
    }
    // A multisampled destination is written one to one only: a stretch goes through a texture of
    // the destination rectangle's size first.
    GLuint stretched = 0;
    const LONG targetWidth = targetArea.right - targetArea.left, targetHeight = targetArea.bottom - targetArea.top;
    // GL allows no scaling in a blit to a multisampled framebuffer. Copying 100x100 into 200x200
    // is therefore stretched into a 200x200 texture first; afterwards readFbo and readArea
    // describe that texture, and the final blit is one to one.
    if (b.samples > 1 && readFbo != 0 && (readArea.right - readArea.left != targetWidth || readArea.bottom - readArea.top != targetHeight)) {
        glGenTextures(1, &stretched);
        gl::AllocateTexture(gl_->State(), GL_TEXTURE_2D, stretched, b.format->pixel, static_cast<UINT>(targetWidth), static_cast<UINT>(targetHeight), 1, 1);
        gl::FramebufferKey key;
        key.colors[0].texture = stretched;
        const GLuint stretchFbo = gl_->Framebuffers().Get(key);
        gl_->State().PrepareClear();
        gl_->State().BindDrawFramebuffer(stretchFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glBlitFramebuffer(readArea.left, readArea.top, readArea.right, readArea.bottom, 0, 0, targetWidth, targetHeight, GL_COLOR_BUFFER_BIT, glFilter);
        readFbo = stretchFbo;
        readArea = {0, 0, targetWidth, targetHeight};
    }
    // Into the back buffer: straight into its window when the frame is drawn there.
    const bool coversTarget = targetArea.left == 0 && targetArea.top == 0 && targetArea.right == static_cast<LONG>(b.width) &&
                              targetArea.bottom == static_cast<LONG>(b.height);
    // Framebuffer 0 means two things here: the window when intoWindow is set, and failure
    // otherwise. That is why the check below tests both values.
    const bool intoWindow = b.window != nullptr && b.window->DrawIntoWindow(*gl_, coversTarget);
    if (b.window != nullptr) state_.dirty |= kDirtyTargets;
    const GLuint drawFbo = intoWindow ? 0 : FramebufferOf(b);
    HRESULT result = D3D_OK;
    if (readFbo == 0 || (drawFbo == 0 && !intoWindow)) {
        result = D3DERR_INVALIDCALL;
    } else {
        gl::StateCache& s = gl_->State();
        s.PrepareClear();
        if (!intoWindow) s.BindDrawFramebuffer(drawFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        // The window counts rows from the bottom: its target rectangle is turned (a blit ignores
        // the clip origin).
        const gl::Rect box = s.ToTarget({targetArea.left, targetArea.top, targetArea.right - targetArea.left, targetArea.bottom - targetArea.top});
        // The destination's y coordinates are swapped for the window, which makes the blit mirror
        // vertically. A box with y 450 and height 50 is written from 500 down to 450, so the
        // source's first row ends up at the upper edge.
        glBlitFramebuffer(readArea.left, readArea.top, readArea.right, readArea.bottom, box.x, intoWindow ? box.y + box.height : box.y, box.x + box.width,
                          intoWindow ? box.y : box.y + box.height,
                          depth ? (HasStencil(*a.format) ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_DEPTH_BUFFER_BIT) : GL_COLOR_BUFFER_BIT, glFilter);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        MarkGlWritten(b);
        state_.dirty |= kDirtyTargets;
    }
    // The framebuffer cache must forget a texture before it is deleted: GL may hand the same name
    // out again, and a cached framebuffer would then be found for the wrong texture. Unbinding
    // through the state cache keeps its record right, since deletion also resets GL's binding.
    for (GLuint made : {scratch, stretched})
        if (made != 0) {
            gl_->Framebuffers().ForgetTexture(made);
            gl_->State().BindTexture(0, GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &made);
        }
    return result;
}

// Fills a rectangle by a scissored glClear, or in memory for a YUV surface, which has no texture.
// The rectangle is checked against the image and never clipped, so one that reaches outside fails
// the call.
HRESULT STDMETHODCALLTYPE Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    CountCall(Call::ColorFill);
    Surface* target = FindSurface(surface);
    if (target == nullptr) return D3DERR_INVALIDCALL;
    Image& image = target->image;
    if (image.pool != D3DPOOL_DEFAULT || image.locked || image.format->layout == Layout::Depth || image.format->layout == Layout::Block) return D3DERR_INVALIDCALL;
    // Render targets and off-screen plain surfaces; a level of a texture only when it is one.
    if (target->Container() != nullptr && !(image.usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    const RECT area = rect != nullptr ? *rect : Whole(image);
    if (!Inside(area, image)) return D3DERR_INVALIDCALL;
    if (image.texture == 0) {  // a YUV surface
        FillYuv(image, area, color);
        return D3D_OK;
    }
    // The viewport and scissor do not apply: the rectangle alone.
    Enter();
    // Tells the window whether the whole picture is about to be replaced or part of the old one
    // has to survive.
    const bool covers = area.left == 0 && area.top == 0 && area.right == static_cast<LONG>(image.width) && area.bottom == static_cast<LONG>(image.height);
    const bool intoWindow = image.window != nullptr && image.window->DrawIntoWindow(*gl_, covers);
    gl::StateCache& s = gl_->State();
    if (!intoWindow) {
        const GLuint fbo = FramebufferOf(image);
        if (fbo == 0) return D3DERR_INVALIDCALL;
        s.BindDrawFramebuffer(fbo);
    }
    s.PrepareClear();
    // glClear ignores the viewport but obeys the scissor, so the scissor box alone confines the
    // fill. ToTarget comes after the target has been chosen, because the window counts its rows
    // the other way up.
    glEnable(GL_SCISSOR_TEST);
    const gl::Rect r = s.ToTarget({area.left, area.top, area.right - area.left, area.bottom - area.top});
    glScissor(r.x, r.y, r.width, r.height);
    float rgba[4];
    ColorToFloats(color, rgba);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    MarkGlWritten(image);
    state_.dirty |= kDirtyTargets;
    return D3D_OK;
}

// True means the depth clear is finished, also when there was nothing to clear; false sends Clear
// on to the framebuffer path. A depth surface must be bound, which Clear has checked before it
// gets here.
bool Device::ClearDepthTexture(DWORD count, const D3DRECT* rects, const RECT& area, DWORD flags, float z, DWORD stencil)
{
    Surface* const depth = state_.depthStencil;
    const Image& image = depth->image;
    // Part of the surface, cleared in its texture: a driver clears part of a framebuffer by
    // drawing, and a software one first compiles a program for that (tens of ms at a device's
    // first depth clear). Every channel the surface has is set (a stencil the format does not name
    // is never read); one sample a pixel everywhere, as the framebuffer would require.
    if (!gl_->Caps().clearTexture || image.texture == 0 || image.target != GL_TEXTURE_2D || image.samples != 1 ||
        !(flags & D3DCLEAR_ZBUFFER) || (HasStencil(*image.format) && !(flags & D3DCLEAR_STENCIL)))
        return false;
    // The framebuffer's area: what every attachment has.
    RECT common{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    // A framebuffer clear reaches only the area common to all attachments, and this path must
    // match it. With a 1024x1024 depth surface and an 800x600 target, nothing beyond 800x600 is
    // cleared.
    for (const Surface* target : state_.renderTargets) {
        if (target == nullptr) continue;
        if (target->image.samples != 1) return false;
        common.right = std::min(common.right, static_cast<LONG>(target->image.width));
        common.bottom = std::min(common.bottom, static_cast<LONG>(target->image.height));
    }
    RECT bounds;
    if (!Intersect(area, common, bounds)) return true;
    // The whole surface: the driver clears that without drawing, and in its own time.
    if (count == 0 && bounds.left == 0 && bounds.top == 0 && bounds.right == static_cast<LONG>(image.width) &&
        bounds.bottom == static_cast<LONG>(image.height))
        return false;
    auto clear = [&](const RECT& r) {
        return gl::ClearDepthTexels(image.texture, image.format->pixel, image.level, static_cast<uint32_t>(r.left),
                                    static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.right - r.left),
                                    static_cast<uint32_t>(r.bottom - r.top), z, stencil);
    };
    bool cleared = true;
    if (count == 0) {
        cleared = clear(bounds);
    } else {
        // Each rectangle is clipped to the bounds, and one that falls outside is skipped without
        // failing. The loop stops at the first refusal.
        for (DWORD i = 0; i < count && cleared; ++i) {
            RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            if (Intersect(r, bounds, r)) cleared = clear(r);
        }
    }
    // A driver that refuses refuses the first rectangle; the drawn clear then sets them all.
    if (cleared) MarkGlWritten(depth->image);
    return cleared;
}

// Clears the bound surfaces within the viewport, the scissor rectangle if enabled, and the
// caller's rectangles if given. Colour goes first, through BindTargets; depth and stencil follow
// together, in the texture if ClearDepthTexture can do it and otherwise through the framebuffer.
HRESULT STDMETHODCALLTYPE Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    CountCall(Call::Clear);
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) return D3DERR_INVALIDCALL;
    if (count != 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    Surface* depth = state_.depthStencil;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depth == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !HasStencil(*depth->image.format)) return D3DERR_INVALIDCALL;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
    Surface* first = state_.renderTargets[0];
    if (first == nullptr) return D3DERR_INVALIDCALL;
    // The area: the viewport, within the scissor rectangle when the scissor test is on.
    const D3DVIEWPORT9& v = state_.viewport;
    RECT area{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width), static_cast<LONG>(v.Y + v.Height)};
    // An empty area is a success with nothing to do, not an error. A viewport of 800x600 at 100, 0
    // on an 800x600 target leaves 100-800 by 0-600.
    if (!Intersect(area, Whole(first->image), area)) return D3D_OK;
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(area, state_.scissor, area)) return D3D_OK;
    int width = 0, height = 0;
    const RECT whole = Whole(first->image);
    // A list of rectangles never counts as covering, even if together they fill the target;
    // without one, the clipped area has to equal the whole surface.
    const bool covers = count == 0 && area.left == whole.left && area.top == whole.top && area.right == whole.right &&
                        area.bottom == whole.bottom;
    gl::StateCache& s = gl_->State();
    // Run only after the target is bound, since ToTarget's result depends on whether that is the
    // window. The buffers argument lets colour and depth share the same clipping, and an empty
    // intersection is skipped.
    auto clearAreas = [&](GLbitfield buffers) {
        s.PrepareClear();
        glEnable(GL_SCISSOR_TEST);
        auto clearArea = [&](const RECT& r) {
            const gl::Rect t = s.ToTarget({r.left, r.top, r.right - r.left, r.bottom - r.top});
            glScissor(t.x, t.y, t.width, t.height);
            glClear(buffers);
        };
        if (count == 0) {
            clearArea(area);
        } else {
            for (DWORD i = 0; i < count; ++i) {
                RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
                if (Intersect(r, area, r)) clearArea(r);
            }
        }
        glDisable(GL_SCISSOR_TEST);
    };
    // Set before anything is bound, so the early returns below also leave the next draw to set up
    // its targets, scissor and viewport again.
    state_.dirty |= kDirtyTargets | kDirtyScissor | kDirtyViewport;
    // The colour is cleared as a draw that leaves depth alone (into the window while the back
    // buffer's frame is there), the depth and stencil apart: in the draws' framebuffer (its area
    // is the targets' common one), without bringing the window's picture into the back buffer's
    // texture, which that clear leaves as it is.
    if (flags & D3DCLEAR_TARGET) {
        if (!BindTargets(width, height, true, covers, true)) return D3DERR_INVALIDCALL;
        float rgba[4];
        ColorToFloats(color, rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        clearAreas(GL_COLOR_BUFFER_BIT);
    }
    // Depth and stencil are gathered into one mask, so a combined clear takes a single glClear per
    // rectangle.
    GLbitfield buffers = 0;
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(z);
        buffers |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        buffers |= GL_STENCIL_BUFFER_BIT;
    }
    if (buffers == 0) return D3D_OK;
    Enter();
    if (ClearDepthTexture(count, rects, area, flags, z, stencil)) return D3D_OK;
    // Passing false leaves the colour surfaces' window pictures where they are. The framebuffer is
    // bound anew because the colour clear above may have left the window bound.
    if (!BindTargetsFramebuffer(false)) return D3DERR_INVALIDCALL;
    clearAreas(buffers);
    return D3D_OK;
}

} // namespace platform::d3d9
