// Direct3D 9 resources: creation in the three pools with the platform's usage rules, the
// images behind surfaces and texture levels (GL storage, memory copies), locks with the
// Direct3D 9 layout and pitch, vertex and index buffers.
#include <algorithm>
#include <cstring>
#include <new>

#include "d3d9/D3D9Internal.h"
#include "gl/GlTransfer.h"

namespace platform::d3d9 {

namespace {

// Applications create textures, surfaces, volumes and buffers here. The Create calls check their
// arguments first, then build GL storage, a memory copy or both, depending on pool, usage and
// format. A lock hands out a pointer into the memory copy and records what may be written. For
// surfaces and volumes the unlock sends the change to GL, while buffers wait until GlBuffer is
// asked for their GL name. Textures own their level objects, and those share the texture's single
// GL name. GL work is preceded by Enter, except in GlBuffer, which leaves that to its caller.
constexpr DWORD kTextureUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_WRITEONLY;
// The buffer creators refuse a usage with a bit outside this set with D3DERR_INVALIDCALL, just as
// CheckTextureUsage does with the set above.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                                D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES;

// The most memory one resource may take, as in the 32-bit process the library was made for: a
// larger request fails with E_OUTOFMEMORY instead of exhausting the machine.
constexpr size_t kMaxResourceBytes = size_t{1} << 30;

// Zero-filled memory of a size, or false when it cannot be had. The vector is made afresh, so
// that its zeros are the allocation's own and no byte is written here.
bool Allocate(MemoryCopy& memory, size_t bytes)
{
    // The limit itself is still allowed: 1073741824 bytes pass, one more fails before the vector
    // is asked for anything.
    if (bytes > kMaxResourceBytes) return false;
    try {
        MemoryCopy fresh;
        fresh.resize(bytes);
        // The swap comes after the resize has succeeded, so a failed allocation leaves the
        // caller's vector as it was.
        memory.swap(fresh);
    } catch (const std::bad_alloc&) {
        // The exception must end here, because the callers are COM methods that report failure
        // through an HRESULT.
        return false;
    }
    return true;
}

// The pool arrives as a number from the application, so values outside the four named ones have to
// be refused before other code branches on it.
bool ValidPool(D3DPOOL pool) { return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH; }

// The rules of a texture's pool and usage; D3D_OK when they hold.
HRESULT CheckTextureUsage(Device& device, const FormatInfo* format, DWORD usage, D3DPOOL pool, bool volume)
{
    // The null test covers a failed FindFormat, so CreateTexture and its siblings can pass the
    // result on unchecked. It must stay first, since the lines below read the format.
    if (format == nullptr || !ValidPool(pool) || (usage & ~kTextureUsages) != 0) return D3DERR_INVALIDCALL;
    const bool target = (usage & D3DUSAGE_RENDERTARGET) != 0, depth = (usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    // Render targets and depth textures are written by the GPU, so they exist in the default pool
    // alone.
    if ((target || depth) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Dynamic textures are written by the application through locks. That excludes the managed
    // pool as well as targets and depth textures, whose contents come from drawing.
    if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || target || depth)) return D3DERR_INVALIDCALL;
    if (target && depth) return D3DERR_INVALIDCALL;
    // Depth textures are decided completely here. The format has to have the depth layout, and the
    // tests below, which concern colour formats, are not reached.
    if (depth) return !volume && format->layout == Layout::Depth ? D3D_OK : D3DERR_INVALIDCALL;
    if (!format->texture) return D3DERR_INVALIDCALL;
    // Compressed blocks need the S3TC support of the GL driver and are refused for volumes, so the
    // volume code can address texels one by one.
    if (format->layout == Layout::Block && (volume || !device.Gl().Caps().s3tc)) return D3DERR_INVALIDCALL;
    // A 16-bit 5-6-5 target additionally depends on the ES2 compatibility capability, because
    // desktop GL has that renderable format only with it. CreateRenderTarget applies the same rule
    // to plain surfaces.
    if (target && (!format->renderTarget || (format->format == D3DFMT_R5G6B5 && !device.Gl().Caps().es2Compatibility))) return D3DERR_INVALIDCALL;
    // Mip generation runs in GL, so it is refused in the two pools that have no GL side, and for
    // block formats.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (format->layout == Layout::Block || pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Together with KeepsMemory this decides where texels live. Managed images normally have both
// sides, system memory and scratch images have memory alone, and a static default-pool texture has
// GL storage alone. A format without a GL pixel format gets no texture in either pool, and the
// creators then fall back to memory.
bool HasGlSide(D3DPOOL pool, const FormatInfo& format) { return (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) && format.pixel != gl::PixelFormat::Unknown; }

// Whether the image keeps a memory copy that locks hand out.
bool KeepsMemory(D3DPOOL pool, DWORD usage, bool lockable)
{
    // Outside the default pool the memory copy is kept whatever the usage or the lockable flag
    // says.
    if (pool != D3DPOOL_DEFAULT) return true;
    return (usage & D3DUSAGE_DYNAMIC) != 0 || lockable;
}

// A rectangle inside the image (null: all of it); block formats whole blocks or up to the edge.
bool LockArea(const Image& image, const RECT* rect, RECT& area)
{
    // The area is the whole image from the start, so a null rectangle needs nothing more. After a
    // refusal it also holds the whole image, so callers must look at the result first.
    area = {0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    if (rect == nullptr) return true;
    // Empty and inverted rectangles are refused too. Left and top need no upper test, as they lie
    // below right and bottom, which are tested against the image.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom || rect->right > area.right || rect->bottom > area.bottom)
        return false;
    if (image.format->layout == Layout::Block) {
        if (rect->left % 4 != 0 || rect->top % 4 != 0) return false;
        // An edge that is no multiple of 4 is accepted where the image itself ends. In an image 10
        // texels wide, right = 8 or 10 passes and right = 9 fails.
        if (rect->right % 4 != 0 && rect->right != area.right) return false;
        if (rect->bottom % 4 != 0 && rect->bottom != area.bottom) return false;
    }
    area = *rect;
    return true;
}

// Grows a rectangle to the smallest one that also covers the new area. LockRect uses it to collect
// the part that UnlockRect uploads.
void Unite(RECT& into, const RECT& area)
{
    // An empty rectangle is replaced, not merged, since its zeros would pull the result to the
    // origin. Merging {0,0,0,0} with {8,8,16,16} would give {0,0,16,16} instead of {8,8,16,16}.
    if (into.right <= into.left || into.bottom <= into.top) {
        into = area;
        return;
    }
    into.left = std::min(into.left, area.left);
    into.top = std::min(into.top, area.top);
    into.right = std::max(into.right, area.right);
    into.bottom = std::max(into.bottom, area.bottom);
}

// Byte position of a texel in the memory copy, used both for the pointer a lock returns and for
// the source of a partial upload. The two have to agree, or an upload would send other bytes than
// the application wrote.
size_t AreaOffset(const Image& image, LONG x, LONG y)
{
    const FormatInfo& f = *image.format;
    switch (f.layout) {
    // Here the pitch spans a row of blocks and the format's bytes count one block. With 8-byte
    // blocks, x = 8 and y = 4 give one pitch plus 16 bytes.
    case Layout::Block: return static_cast<size_t>(y / 4) * image.pitch + static_cast<size_t>(x / 4) * f.bytes;
    // Two neighbouring texels share 4 bytes, so an odd x leads to the start of its pair: x = 6 and
    // x = 7 both give 12 bytes into the row.
    case Layout::Packed422: return static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x / 2) * 4;
    default: return static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x) * f.bytes;
    }
}

// Whether GL may hold newer texels than the memory copy without the layer knowing (render
// targets are drawn into by the pipeline).
bool DrawnInto(const Image& image) { return (image.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0; }

// Creates a GL texture with storage for its levels and returns its name, or 0 with the reason in
// result. Callers test the name for 0, which GL does not give to a generated texture.
GLuint NewTexture(Device& device, GLenum target, const FormatInfo& format, UINT width, UINT height, UINT depth, UINT glLevels, HRESULT& result)
{
    const size_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    // The estimate counts the top level for all slices and faces but leaves out the smaller mips.
    // A face of 256 MiB passes as a 2D texture and fails as a cube map, where six of them make 1.5
    // GiB.
    if (ImageBytes(format, width, height) * depth * faces > kMaxResourceBytes) {
        result = D3DERR_OUTOFVIDEOMEMORY;
        return 0;
    }
    device.Enter();
    // Errors left over from earlier GL calls are taken out first. Otherwise the check after the
    // allocation could blame this texture for them.
    device.Gl().TakeError();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    gl::AllocateTexture(device.Gl().State(), target, texture, format.pixel, width, height, depth, glLevels);
    if (device.Gl().TakeError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        result = D3DERR_OUTOFVIDEOMEMORY;
        return 0;
    }
    result = D3D_OK;
    return texture;
}

// Deletes a GL texture together with the layer's knowledge of it. Both owners end here:
// ~TextureBase for a texture and its levels, ~Surface for a texture made by CreateSurface.
void DeleteTexture(Device& device, GLuint texture)
{
    // Zero stands for an object without GL storage. Returning before Enter keeps GL out of the
    // destruction of memory-only objects.
    if (texture == 0) return;
    device.Enter();
    // GL may give a deleted name to a later texture, so the framebuffer side has to drop this one
    // before the name becomes free.
    device.Gl().Framebuffers().ForgetTexture(texture);
    device.Gl().State().BindTexture(0, GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    // GL resets the bindings of a deleted texture to 0 by itself, so the tracked state is
    // discarded instead of being compared with what was bound before.
    device.Gl().State().Forget();
}

} // namespace

// Describes the image as a framebuffer attachment. The layer carries the cube face for a cube map
// level, as BuildTexture stores it there.
gl::Attachment Image::AsAttachment() const
{
    gl::Attachment a;
    a.texture = texture;
    a.target = target;
    a.level = static_cast<int>(level);
    a.layer = static_cast<int>(layer);
    return a;
}

// ---- Moving an image's texels between memory and GL ------------------------------------------

void Device::UploadImage(Image& image, const RECT* area)
{
    // Without a GL texture or without a memory copy there is nothing to move. This makes the call
    // harmless for images that live on one side only.
    if (image.texture == 0 || image.memory.empty()) return;
    RECT whole{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    RECT a = area != nullptr ? *area : whole;
    if (image.format->layout == Layout::Block) {  // whole blocks, up to the edge
        a.left &= ~3;
        a.top &= ~3;
        // GL takes compressed data in whole blocks, except at the image's edge. In a 10 texel wide
        // image, left = 5 and right = 9 become 4 and 10, as 12 is cut back to the width.
        a.right = std::min<LONG>((a.right + 3) & ~3, whole.right);
        a.bottom = std::min<LONG>((a.bottom + 3) & ~3, whole.bottom);
    }
    // An empty area ends the call before GL is touched.
    if (a.right <= a.left || a.bottom <= a.top) return;
    Enter();
    UseTexture(image, true);
    gl::TexelBox box;
    box.x = static_cast<uint32_t>(a.left);
    box.y = static_cast<uint32_t>(a.top);
    // For a cube map the third coordinate selects the face; for a 2D image the layer is the one
    // face, 0.
    box.z = image.layer;
    box.width = static_cast<uint32_t>(a.right - a.left);
    box.height = static_cast<uint32_t>(a.bottom - a.top);
    // The pointer starts at the area's first texel while the pitch stays that of the full image,
    // so the rows of a narrow area are still found at the right distance.
    gl::UploadTexels(gl_->State(), image.target, image.texture, image.format->pixel, image.level, box, image.memory.data() + AreaOffset(image, a.left, a.top),
                     image.pitch, 0);
}

// Replaces the entire memory copy by what GL holds, so changes in memory that were not uploaded
// yet are lost. LockRect therefore calls it before it hands out the pointer.
void Device::DownloadImage(Image& image)
{
    if (image.texture == 0 || image.memory.empty()) return;
    Enter();
    UseTexture(image, false);
    gl::ReadTexels(gl_->State(), image.target, image.texture, image.format->pixel, image.level, image.layer, image.width, image.height, image.memory.data(),
                   image.pitch);
    // Cleared after the read, and not by the early return above, where memory was not refreshed.
    image.memoryStale = false;
}

HRESULT Device::CreateSurface(const FormatInfo& format, UINT width, UINT height, D3DPOOL pool, DWORD usage, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable,
                              bool implicit, Surface** surface)
{
    *surface = nullptr;
    // The image is filled in as a local value and moved into the Surface at the end, so the early
    // returns have no half-made object to release.
    Image image;
    image.format = &format;
    image.width = width;
    image.height = height;
    image.pool = pool;
    image.usage = usage;
    image.multiSample = multiSample;
    image.multiSampleQuality = quality;
    image.lockable = lockable;
    image.samples = SampleCountOf(gl_->Caps(), format, multiSample, quality);
    // A sample count of 0 means that the type and quality cannot be had for this format. More than
    // one sample also requires the default pool and no locking, because such a surface gets no
    // memory copy.
    if (image.samples == 0 || (image.samples > 1 && (lockable || pool != D3DPOOL_DEFAULT))) return D3DERR_INVALIDCALL;
    GLuint texture = 0;
    if (image.samples > 1) {
        // Multisampled: GL storage only, drawn into and resolved by StretchRect, never locked.
        if (ImageBytes(format, width, height) * image.samples > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
        Enter();
        // Emptied for the same reason as in NewTexture: the test below must see the errors of this
        // allocation alone.
        gl_->TakeError();
        glGenTextures(1, &texture);
        gl::AllocateMultisampleTexture(gl_->State(), texture, format.pixel, width, height, image.samples);
        if (gl_->TakeError() != GL_NO_ERROR) {
            DeleteTexture(*this, texture);
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        image.target = GL_TEXTURE_2D_MULTISAMPLE;
    } else if (HasGlSide(pool, format)) {
        HRESULT result = D3D_OK;
        texture = NewTexture(*this, GL_TEXTURE_2D, format, width, height, 1, 1, result);
        if (texture == 0) return result;
    }
    image.texture = texture;
    // A surface without a texture needs memory even where pool and usage would not ask for it, as
    // it would otherwise have no storage at all. Multisampled surfaces fail both tests and stay
    // without memory, which is why LockRect refuses them.
    if (KeepsMemory(pool, usage, lockable) || texture == 0) {
        image.pitch = RowPitch(format, width);
        if (!Allocate(image.memory, ImageBytes(format, width, height))) {
            // No Surface exists yet to own the GL texture, so it is deleted by hand. The name may
            // be 0 here, which DeleteTexture accepts.
            DeleteTexture(*this, texture);
            return E_OUTOFMEMORY;
        }
    }
    auto* made = new Surface(*this, nullptr, implicit, std::move(image));
    // From here on the Surface owns the texture and its destructor deletes it. Level surfaces from
    // BuildTexture are not given this ownership, since their texture belongs to the container.
    made->ownTexture = texture;
    *surface = made;
    return D3D_OK;
}

// ---- Creation ----------------------------------------------------------------------------------------

namespace {

// The GL side and the level images of a 2D or cube texture.
template <class T>
HRESULT BuildTexture(Device& device, T& t, UINT faces)
{
    const bool autoGen = (t.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // With automatic mips GL gets the full chain although the application sees one level. A 256 x
    // 64 texture then has 9 GL levels, down to 1 x 1, and a single Surface.
    const UINT glLevels = autoGen ? gl::FullMipCount(t.width, t.height) : t.levels;
    if (HasGlSide(t.pool, *t.format)) {
        HRESULT result = D3D_OK;
        t.target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        t.texture = NewTexture(device, t.target, *t.format, t.width, t.height, 1, glLevels, result);
        // Returning without cleanup is fine at this point and below: Finish releases the texture
        // object, whose destructor deletes the surfaces and GL name it holds so far.
        if (t.texture == 0) return result;
    }
    t.faces = faces;
    // Surfaces are stored face by face, with the levels of one face side by side. With 4 levels,
    // face 2 level 1 sits at index 2 * 4 + 1 = 9.
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < t.levels; ++level) {
            Image image;
            image.format = t.format;
            image.width = gl::MipExtent(t.width, level);
            image.height = gl::MipExtent(t.height, level);
            image.pool = t.pool;
            image.usage = t.usage;
            image.texture = t.texture;
            image.target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            image.level = level;
            image.layer = face;
            // Targets and depth textures are left out because drawing changes them in GL. For the
            // others, being lockable follows from having a memory copy.
            image.lockable = (t.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0 && KeepsMemory(t.pool, t.usage, false);
            // A texture without GL storage gets memory in any case. Levels that get none keep an
            // empty vector, and that is what LockRect tests to refuse them.
            if (image.lockable || t.texture == 0) {
                image.pitch = RowPitch(*t.format, image.width);
                if (!Allocate(image.memory, ImageBytes(*t.format, image.width, image.height))) return E_OUTOFMEMORY;
            }
            // The surface receives the texture as its container and is deleted by ~TextureBase,
            // not through its own reference count.
            t.surfaces.push_back(new Surface(device, &t, false, std::move(image)));
        }
    return D3D_OK;
}

// Turns the requested level count into the real one, with 0 as the sign of an invalid request. For
// 256 x 64 the full chain is 9 levels: a request of 0 gives 9, 4 gives 4 and 10 gives 0.
UINT LevelsFor(UINT requested, DWORD usage, UINT width, UINT height, UINT depth = 1)
{
    const UINT full = gl::FullMipCount(width, height, depth);
    // With automatic mips the application may ask for 0 or 1 levels and gets one; the lower levels
    // belong to GL and cannot be requested.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) return requested <= 1 ? 1 : 0;
    if (requested == 0) return full;
    return requested <= full ? requested : 0;
}

// Ends a creation. On success the reference from construction passes to the caller without another
// AddRef; on failure it is released, which destroys the object with whatever was built.
template <class T, class I>
HRESULT Finish(HRESULT result, T* made, I** out)
{
    if (result != D3D_OK) {
        made->Release();
        return result;
    }
    *out = made;
    return D3D_OK;
}

} // namespace

HRESULT STDMETHODCALLTYPE Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                                HANDLE* sharedHandle)
{
    // Counted before the arguments are checked, so refused calls are included. The other creation
    // methods do the same.
    CountCall(Call::CreateTexture);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (sharedHandle != nullptr || width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight) return D3DERR_INVALIDCALL;
    // A null info is caught inside the check, so the format is not read before it has been found.
    if (const HRESULT checked = CheckTextureUsage(*this, info, usage, pool, false); checked != D3D_OK) return checked;
    const UINT count = LevelsFor(levels, usage, width, height);
    if (count == 0) return D3DERR_INVALIDCALL;
    // Asked after the arguments have passed, so an invalid call gets D3DERR_INVALIDCALL and does
    // not reach this question.
    if (TakeCreationFailure(Call::CreateTexture)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* made = new Texture(*this);
    made->format = info;
    made->width = width;
    made->height = height;
    made->levels = count;
    made->pool = pool;
    made->usage = usage;
    return Finish(BuildTexture(*this, *made, 1), made, texture);
}

HRESULT STDMETHODCALLTYPE Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                                    HANDLE* sharedHandle)
{
    CountCall(Call::CreateCubeTexture);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    // The faces are square, so a single edge is compared with the width limit.
    if (sharedHandle != nullptr || edgeLength == 0 || edgeLength > caps_.MaxTextureWidth) return D3DERR_INVALIDCALL;
    if (const HRESULT checked = CheckTextureUsage(*this, info, usage, pool, false); checked != D3D_OK) return checked;
    // The edge serves as both width and height, so an edge of 64 allows up to 7 levels, from 64
    // down to 1.
    const UINT count = LevelsFor(levels, usage, edgeLength, edgeLength);
    if (count == 0) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateCubeTexture)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* made = new CubeTexture(*this);
    made->format = info;
    made->width = made->height = edgeLength;
    made->levels = count;
    made->pool = pool;
    made->usage = usage;
    return Finish(BuildTexture(*this, *made, 6), made, texture);
}

HRESULT STDMETHODCALLTYPE Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle)
{
    CountCall(Call::CreateVolumeTexture);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (sharedHandle != nullptr || width == 0 || height == 0 || depth == 0 || width > caps_.MaxVolumeExtent || height > caps_.MaxVolumeExtent ||
        depth > caps_.MaxVolumeExtent)
        return D3DERR_INVALIDCALL;
    // CheckTextureUsage would let colour targets and automatic mips through for a volume, so they
    // are refused here first.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
    if (const HRESULT checked = CheckTextureUsage(*this, info, usage, pool, true); checked != D3D_OK) return checked;
    // The depth counts toward the chain as well: a volume of 4 x 4 x 16 has 5 levels because of
    // its depth.
    const UINT count = LevelsFor(levels, usage, width, height, depth);
    if (count == 0) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateVolumeTexture)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* made = new VolumeTexture(*this);
    made->format = info;
    made->width = width;
    made->height = height;
    made->depth = depth;
    made->levels = count;
    made->pool = pool;
    made->usage = usage;
    made->target = GL_TEXTURE_3D;
    // Stays D3D_OK when the format or pool has no GL side, so the levels below are then built in
    // memory alone.
    HRESULT result = D3D_OK;
    if (HasGlSide(pool, *info)) made->texture = NewTexture(*this, GL_TEXTURE_3D, *info, width, height, depth, count, result);
    if (result == D3D_OK)
        for (UINT level = 0; level < count; ++level) {
            auto* volume = new Volume(*this, *made, level);
            // The three extents shrink independently and stop at 1, so 16 x 8 x 2 is followed by 8
            // x 4 x 1 and 4 x 2 x 1.
            volume->width = gl::MipExtent(width, level);
            volume->height = gl::MipExtent(height, level);
            volume->depth = gl::MipExtent(depth, level);
            if (KeepsMemory(pool, usage, false) || made->texture == 0) {
                volume->rowPitch = RowPitch(*info, volume->width);
                // Slices follow each other without a gap. With a row pitch of 32 bytes and 4 rows
                // a slice takes 128 bytes, and a depth of 2 needs 256.
                volume->slicePitch = volume->rowPitch * volume->height;
                if (!Allocate(volume->memory, volume->slicePitch * volume->depth)) {
                    result = E_OUTOFMEMORY;
                    break;
                }
            }
            // The texture owns the volume from here on, and the index in this vector is the level
            // number that GetVolumeLevel and LockBox use.
            made->volumes.push_back(volume);
        }
    return Finish(result, made, texture);
}

HRESULT STDMETHODCALLTYPE Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle)
{
    CountCall(Call::CreateVertexBuffer);
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The unsigned length needs no test for negative values, and a length of 0 is refused because
    // there would be nothing to lock. Scratch is a known pool but not one for buffers.
    if (sharedHandle != nullptr || length == 0 || (usage & ~kBufferUsages) != 0 || !ValidPool(pool) || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateVertexBuffer)) return E_OUTOFMEMORY;
    MemoryCopy memory;
    // Memory is taken before the object is made, so a failure has nothing to release. A buffer has
    // this copy in each accepted pool, and its GL buffer is made later by GlBuffer.
    if (!Allocate(memory, length)) return E_OUTOFMEMORY;
    auto* made = new VertexBuffer(*this);
    made->memory = std::move(memory);
    made->size = length;
    made->usage = usage;
    made->pool = pool;
    made->fvf = fvf;
    *buffer = made;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle)
{
    CountCall(Call::CreateIndexBuffer);
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (sharedHandle != nullptr || length == 0 || (usage & ~kBufferUsages) != 0 || !ValidPool(pool) || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // The format tells the width of an index, 16 or 32 bits, and other formats are refused even if
    // FindFormat would know them.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateIndexBuffer)) return E_OUTOFMEMORY;
    MemoryCopy memory;
    if (!Allocate(memory, length)) return E_OUTOFMEMORY;
    auto* made = new IndexBuffer(*this);
    made->memory = std::move(memory);
    made->size = length;
    made->usage = usage;
    made->pool = pool;
    made->format = format;
    *buffer = made;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL lockable,
                                                     IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    CountCall(Call::CreateRenderTarget);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (sharedHandle != nullptr || info == nullptr || !info->renderTarget || width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if (format == D3DFMT_R5G6B5 && !gl_->Caps().es2Compatibility) return D3DERR_INVALIDCALL;
    // A type and quality GL offers for the format; a multisampled target is never lockable.
    if (SampleCountOf(gl_->Caps(), *info, multiSample, multisampleQuality) == 0 ||
        (multiSample != D3DMULTISAMPLE_NONE && lockable))
        return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateRenderTarget)) return D3DERR_OUTOFVIDEOMEMORY;
    // CreateSurface sets this to null at its start and fills it on success, so the assignment to
    // the caller's pointer is right in both cases.
    Surface* made = nullptr;
    const HRESULT result = CreateSurface(*info, width, height, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, multiSample, multisampleQuality, lockable != FALSE, false, &made);
    *surface = made;
    return result;
}

HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                            BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    CountCall(Call::CreateDepthStencilSurface);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (sharedHandle != nullptr || info == nullptr || info->layout != Layout::Depth || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // Being lockable is a property of the depth format, not an argument of the call, so these two
    // formats cannot be combined with multisampling below.
    const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    if (SampleCountOf(gl_->Caps(), *info, multiSample, multisampleQuality) == 0 ||
        (multiSample != D3DMULTISAMPLE_NONE && lockable))
        return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateDepthStencilSurface)) return D3DERR_OUTOFVIDEOMEMORY;
    Surface* made = nullptr;
    const HRESULT result = CreateSurface(*info, width, height, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, multiSample, multisampleQuality, lockable, false, &made);
    *surface = made;
    return result;
}

HRESULT STDMETHODCALLTYPE Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    CountCall(Call::CreateOffscreenPlainSurface);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Managed is a known pool but not one for plain surfaces, and depth formats have their own
    // creation method.
    if (sharedHandle != nullptr || info == nullptr || info->layout == Layout::Depth || !ValidPool(pool) || pool == D3DPOOL_MANAGED || width == 0 || height == 0 ||
        width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if (info->layout == Layout::Block && !gl_->Caps().s3tc) return D3DERR_INVALIDCALL;
    if (TakeCreationFailure(Call::CreateOffscreenPlainSurface)) return D3DERR_OUTOFVIDEOMEMORY;
    // Off-screen plain surfaces are lockable in every pool (the movie's YUV surface in DEFAULT).
    Surface* made = nullptr;
    // Usage 0 with lockable set gives the surface a memory copy in the default pool too, next to
    // its GL texture if the format has one.
    const HRESULT result = CreateSurface(*info, width, height, pool, 0, D3DMULTISAMPLE_NONE, 0, true, false, &made);
    *surface = made;
    return result;
}

// ---- Surfaces ----------------------------------------------------------------------------------------

Surface::Surface(Device& device, ObjectCore* container, bool implicit, Image i) : Resource<IDirect3DSurface9>(device, Kind::Surface, container, implicit), image(std::move(i)) {}

// The texture of a level surface is left alone here, as it serves the other levels as well and is
// deleted by ~TextureBase.
Surface::~Surface() { DeleteTexture(*device_, ownTexture); }

bool Surface::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DSurface9) || IsEqualIID(iid, IID_IDirect3DResource9); }

// Finds the object the surface belongs to: its texture, else the swap chain for a back buffer,
// else the device. QueryInterface adds the reference that the caller has to release.
HRESULT STDMETHODCALLTYPE Surface::GetContainer(REFIID iid, void** container)
{
    if (container == nullptr) return D3DERR_INVALIDCALL;
    *container = nullptr;
    if (container_ != nullptr) return container_->Unknown()->QueryInterface(iid, container) == S_OK ? D3D_OK : E_NOINTERFACE;
    // A back buffer answers with the chain only when that interface is asked for; other requests
    // go on to the device.
    if (backBuffer && device_->Chain() != nullptr && IsEqualIID(iid, IID_IDirect3DSwapChain9)) return device_->Chain()->QueryInterface(iid, container);
    return device_->QueryInterface(iid, container) == S_OK ? D3D_OK : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    desc->Format = image.format->format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = image.usage;
    desc->Pool = image.pool;
    desc->MultiSampleType = image.multiSample;
    desc->MultiSampleQuality = image.multiSampleQuality;
    desc->Width = image.width;
    desc->Height = image.height;
    return D3D_OK;
}

// Hands out a pointer into the memory copy, first refreshing it from GL where GL may be newer. The
// pointer holds until UnlockRect, which sends the written area back.
HRESULT STDMETHODCALLTYPE Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    CountCall(Call::LockRect);
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    // Cleared before the checks, so a refused lock leaves the caller with a null pointer and not
    // an old one.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    // Locked already, or not lockable (multisampled surfaces never are).
    if (image.locked || image.memory.empty() || image.samples > 1) return D3DERR_INVALIDCALL;
    RECT area;
    if (!LockArea(image, rect, area)) return D3DERR_INVALIDCALL;
    // Discard counts for dynamic surfaces alone. On others the flag is ignored and the contents
    // are preserved.
    const bool discard = (flags & D3DLOCK_DISCARD) != 0 && (image.usage & D3DUSAGE_DYNAMIC) != 0;
    // The refresh matters for writing too: the whole locked area is uploaded later, so texels the
    // application leaves untouched must already hold their current values. A discard gives them up
    // and saves the read from GL.
    if ((image.memoryStale || DrawnInto(image)) && !discard) device_->DownloadImage(image);
    image.locked = true;
    image.lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    // A read-only lock adds nothing to the dirty area, so its unlock has nothing to upload.
    if (!image.lockedReadOnly) Unite(image.dirty, area);
    // The pointer is that of the area's first texel, but the pitch is the full image's. For a
    // 4-byte format, a rectangle starting at (16, 8) begins 8 pitches and 64 bytes into the
    // memory.
    locked->pBits = image.memory.data() + AreaOffset(image, area.left, area.top);
    locked->Pitch = static_cast<INT>(image.pitch);
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Surface::UnlockRect()
{
    CountCall(Call::UnlockRect);
    if (!image.locked) return D3DERR_INVALIDCALL;
    image.locked = false;
    // Memory-only surfaces skip the upload; their memory copy is already the final place of the
    // texels.
    if (!image.lockedReadOnly && image.texture != 0) {
        device_->UploadImage(image, &image.dirty);
        // The cast gives null for a surface without a container or in one that is no texture. Mips
        // are rebuilt after the upload, since they are computed from the new level 0.
        if (auto* texture = dynamic_cast<TextureStorage*>(container_); texture != nullptr && image.level == 0 && (texture->usage & D3DUSAGE_AUTOGENMIPMAP))
            texture->BaseInterface()->GenerateMipSubLevels();
    }
    // Emptied for the next lock, whose area would otherwise be merged with this one and send too
    // much.
    image.dirty = {0, 0, 0, 0};
    return D3D_OK;
}

// Surfaces give no GDI device context.
HRESULT STDMETHODCALLTYPE Surface::GetDC(HDC* dc)
{
    if (dc != nullptr) *dc = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Surface::ReleaseDC(HDC) { return D3DERR_INVALIDCALL; }

// ---- Textures ----------------------------------------------------------------------------------------

GLuint TextureStorage::GlTexture() { return texture; }

template <class Interface, Kind K>
TextureBase<Interface, K>::~TextureBase()
{
    // Levels are deleted outright, as the texture is their owner. The shared GL texture goes last,
    // after the objects that refer to it.
    for (Surface* surface : surfaces) delete surface;
    for (Volume* volume : volumes) delete volume;
    DeleteTexture(*this->device_, texture);
}

template <class Interface, Kind K>
DWORD STDMETHODCALLTYPE TextureBase<Interface, K>::SetLOD(DWORD value)
{
    const DWORD old = lod;
    // The subtraction cannot wrap, because the creators refuse a level count of 0. With 5 levels a
    // value of 9 becomes 4, the smallest mip.
    if (pool == D3DPOOL_MANAGED) lod = std::min<DWORD>(value, levels - 1);  // managed textures only, as the platform
    return old;
}

template <class Interface, Kind K>
HRESULT STDMETHODCALLTYPE TextureBase<Interface, K>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter)
{
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    autoGenFilter = filter;
    return D3D_OK;
}

template <class Interface, Kind K>
void STDMETHODCALLTYPE TextureBase<Interface, K>::GenerateMipSubLevels()
{
    // Without the usage flag the lower levels belong to the application and must not be
    // overwritten, so the call does nothing.
    if (texture == 0 || !(usage & D3DUSAGE_AUTOGENMIPMAP)) return;
    this->device_->Enter();
    // glGenerateMipmap works on the texture bound to the active unit. The binding goes through the
    // tracked state, so that later code knows what is bound.
    this->device_->Gl().State().BindTexture(0, target, texture);
    glGenerateMipmap(target);
}

// The member templates are defined in this .cpp, so the three forms are instantiated here for
// other units to link against.
template class TextureBase<IDirect3DTexture9, Kind::Texture>;
template class TextureBase<IDirect3DCubeTexture9, Kind::CubeTexture>;
template class TextureBase<IDirect3DVolumeTexture9, Kind::VolumeTexture>;

namespace {

// A level that does not exist arrives as a null surface from SurfaceAt, so this test also covers
// the range of the level number.
HRESULT LevelDesc(Surface* surface, D3DSURFACE_DESC* desc) { return surface != nullptr && desc != nullptr ? surface->GetDesc(desc) : D3DERR_INVALIDCALL; }

HRESULT HandOut(Surface* surface, IDirect3DSurface9** out)
{
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    // The texture keeps its own hold on the level; this reference is the caller's and must be
    // released by it.
    surface->AddRef();
    *out = surface;
    return D3D_OK;
}

// Forwards a texture lock to its level's surface, so a level locked through the texture and one
// locked through GetSurfaceLevel share one lock state.
HRESULT LockLevel(Surface* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (surface == nullptr) {
        // Gives a missing level the same cleared output that Surface::LockRect leaves on its own
        // failures.
        if (locked != nullptr) *locked = {0, nullptr};
        return D3DERR_INVALIDCALL;
    }
    return surface->LockRect(locked, rect, flags);
}

// The cast to unsigned lets one comparison refuse negative values too: -1 becomes 4294967295.
bool FaceOk(D3DCUBEMAP_FACES face) { return static_cast<uint32_t>(face) < 6; }

} // namespace

bool Texture::Answers(REFIID iid) const
{
    return IsEqualIID(iid, IID_IDirect3DTexture9) || IsEqualIID(iid, IID_IDirect3DBaseTexture9) || IsEqualIID(iid, IID_IDirect3DResource9);
}
HRESULT STDMETHODCALLTYPE Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) { return LevelDesc(SurfaceAt(0, level), desc); }
HRESULT STDMETHODCALLTYPE Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    CountCall(Call::GetSurfaceLevel);
    return HandOut(SurfaceAt(0, level), surface);
}
HRESULT STDMETHODCALLTYPE Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) { return LockLevel(SurfaceAt(0, level), locked, rect, flags); }
HRESULT STDMETHODCALLTYPE Texture::UnlockRect(UINT level)
{
    Surface* surface = SurfaceAt(0, level);
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}
HRESULT STDMETHODCALLTYPE Texture::AddDirtyRect(const RECT*) { return D3D_OK; }  // every copy sends all levels

bool CubeTexture::Answers(REFIID iid) const
{
    return IsEqualIID(iid, IID_IDirect3DCubeTexture9) || IsEqualIID(iid, IID_IDirect3DBaseTexture9) || IsEqualIID(iid, IID_IDirect3DResource9);
}
// Face 0 can stand for the others, since BuildTexture gives the six faces the same format and
// sizes.
HRESULT STDMETHODCALLTYPE CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) { return LevelDesc(SurfaceAt(0, level), desc); }
HRESULT STDMETHODCALLTYPE CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    return HandOut(FaceOk(face) ? SurfaceAt(face, level) : nullptr, surface);
}
HRESULT STDMETHODCALLTYPE CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return LockLevel(FaceOk(face) ? SurfaceAt(face, level) : nullptr, locked, rect, flags);
}
HRESULT STDMETHODCALLTYPE CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    Surface* surface = FaceOk(face) ? SurfaceAt(face, level) : nullptr;
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}
HRESULT STDMETHODCALLTYPE CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT*) { return FaceOk(face) ? D3D_OK : D3DERR_INVALIDCALL; }

bool VolumeTexture::Answers(REFIID iid) const
{
    return IsEqualIID(iid, IID_IDirect3DVolumeTexture9) || IsEqualIID(iid, IID_IDirect3DBaseTexture9) || IsEqualIID(iid, IID_IDirect3DResource9);
}
HRESULT STDMETHODCALLTYPE VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    // The vector holds one volume per level, so its size is the limit for level numbers.
    if (level >= volumes.size() || desc == nullptr) return D3DERR_INVALIDCALL;
    return volumes[level]->GetDesc(desc);
}
HRESULT STDMETHODCALLTYPE VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volume)
{
    if (volume == nullptr) return D3DERR_INVALIDCALL;
    *volume = nullptr;
    if (level >= volumes.size()) return D3DERR_INVALIDCALL;
    volumes[level]->AddRef();
    *volume = volumes[level];
    return D3D_OK;
}
HRESULT STDMETHODCALLTYPE VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    if (level >= volumes.size()) {
        if (locked != nullptr) *locked = {0, 0, nullptr};
        return D3DERR_INVALIDCALL;
    }
    return volumes[level]->LockBox(locked, box, flags);
}
HRESULT STDMETHODCALLTYPE VolumeTexture::UnlockBox(UINT level) { return level < volumes.size() ? volumes[level]->UnlockBox() : D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE VolumeTexture::AddDirtyBox(const D3DBOX*) { return D3D_OK; }

// ---- Volumes -------------------------------------------------------------------------------------------

Volume::Volume(Device& device, VolumeTexture& t, UINT l) : Object<IDirect3DVolume9>(device, Kind::VolumeTexture, &t), texture(t), level(l)
{
    Withdraw();  // a level is reached through its texture only
}

bool Volume::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DVolume9); }

HRESULT STDMETHODCALLTYPE Volume::GetContainer(REFIID iid, void** container)
{
    if (container == nullptr) return D3DERR_INVALIDCALL;
    *container = nullptr;
    return texture.QueryInterface(iid, container) == S_OK ? D3D_OK : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Volume::GetDesc(D3DVOLUME_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    desc->Format = texture.format->format;
    desc->Type = D3DRTYPE_VOLUME;
    // Usage, pool and format are the same for the whole texture and are read from it; a volume
    // itself stores its extents and memory.
    desc->Usage = texture.usage;
    desc->Pool = texture.pool;
    desc->Width = width;
    desc->Height = height;
    desc->Depth = depth;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Volume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    CountCall(Call::LockBox);
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    *locked = {0, 0, nullptr};
    // One lock at a time is allowed. Empty memory means the level lives in GL alone, as with a
    // static volume in the default pool.
    if (this->locked || memory.empty()) return D3DERR_INVALIDCALL;
    // The fields of D3DBOX are ordered Left, Top, Right, Bottom, Front, Back, so the depth pair
    // comes last. The fields are unsigned, so the test below needs no lower bound.
    D3DBOX b{0, 0, width, height, 0, depth};
    if (box != nullptr) {
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back || box->Right > width || box->Bottom > height || box->Back > depth)
            return D3DERR_INVALIDCALL;
        b = *box;
    }
    this->locked = true;
    lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    dirty = dirty || !lockedReadOnly;
    locked->RowPitch = static_cast<INT>(rowPitch);
    locked->SlicePitch = static_cast<INT>(slicePitch);
    // With a slice pitch of 128, a row pitch of 32 and 4 bytes a texel, a box at Front 1, Top 2,
    // Left 3 starts at 128 + 64 + 12 = 204. The pitches returned are those of the full level.
    locked->pBits = memory.data() + b.Front * slicePitch + b.Top * rowPitch + b.Left * texture.format->bytes;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Volume::UnlockBox()
{
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    // The dirty flag does not remember which box was locked, so after a writing lock the whole
    // level is sent.
    if (dirty && texture.texture != 0) {
        device_->Enter();
        gl::TexelBox box;
        box.width = width;
        box.height = height;
        box.depth = depth;
        gl::UploadTexels(device_->Gl().State(), GL_TEXTURE_3D, texture.texture, texture.format->pixel, level, box, memory.data(), rowPitch, slicePitch);
    }
    dirty = false;
    return D3D_OK;
}

// ---- Buffers -------------------------------------------------------------------------------------------

namespace {

// Common lock of vertex and index buffers. It touches no GL, but notes the byte range that
// GlBuffer has to send later. A size of 0 means from the offset to the end.
HRESULT LockBuffer(BufferStorage& b, UINT offset, UINT size, void** data, DWORD flags)
{
    CountCall(Call::Lock);
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // The size is compared with what is left after the offset because offset + size could wrap in
    // 32 bits: 16 + 0xFFFFFFF8 is 8 and would look valid.
    if (offset > b.size || (size != 0 && size > b.size - offset)) return D3DERR_INVALIDCALL;
    const UINT end = size == 0 ? b.size : offset + size;
    // Locks are counted, unlike the single flag of surfaces, so a buffer may be locked again
    // before it is unlocked and needs as many unlocks.
    ++b.locks;
    if (!(flags & D3DLOCK_READONLY)) {
        if ((flags & D3DLOCK_DISCARD) && (b.usage & D3DUSAGE_DYNAMIC)) b.discarded = true;
        // An empty range is replaced, since merging with its 0 would drag the start down to the
        // beginning of the buffer.
        if (b.dirtyEnd <= b.dirtyBegin) {
            b.dirtyBegin = offset;
            b.dirtyEnd = end;
        } else {
            // One range covers the gaps as well: writes to 0-16 and 64-80 become 0-80. The bytes
            // between come from the memory copy, so sending them again changes nothing.
            b.dirtyBegin = std::min(b.dirtyBegin, offset);
            b.dirtyEnd = std::max(b.dirtyEnd, end);
        }
    }
    *data = b.memory.data() + offset;
    return D3D_OK;
}

// Just lowers the count and refuses an unlock without a lock. The upload is left to GlBuffer, so
// several locks before a draw can be sent in one go.
HRESULT UnlockBuffer(BufferStorage& b)
{
    if (b.locks == 0) return D3DERR_INVALIDCALL;
    --b.locks;
    return D3D_OK;
}

} // namespace

// Returns the GL buffer with pending writes sent, creating it on first use. Draws must get the
// name through this call, or they would read old data. A current GL context is the caller's duty.
GLuint BufferStorage::GlBuffer()
{
    if (buffer == 0) {
        glGenBuffers(1, &buffer);
        // The copy-write target leaves the vertex and index bindings alone; binding an index
        // buffer to its own target would change the current vertex array object.
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), memory.data(), (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        // The whole memory has just been sent, so writes noted before the first use are settled.
        dirtyBegin = dirtyEnd = 0;
        discarded = false;
        return buffer;
    }
    if (dirtyEnd > dirtyBegin) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        // After a discard the full memory copy is sent even if a small part is dirty, because a
        // new store has no old bytes to keep. Without one, dirty bytes 100-300 of 1000 go out as
        // 200 bytes at offset 100.
        if (discarded || (dirtyBegin == 0 && dirtyEnd == size))  // a new store: the driver need not wait for draws still reading the old one
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), memory.data(), (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        else
            glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(dirtyBegin), static_cast<GLsizeiptr>(dirtyEnd - dirtyBegin), memory.data() + dirtyBegin);
        dirtyBegin = dirtyEnd = 0;
        discarded = false;
    }
    return buffer;
}

VertexBuffer::VertexBuffer(Device& device) : Resource<IDirect3DVertexBuffer9>(device, Kind::VertexBuffer) {}
VertexBuffer::~VertexBuffer()
{
    // The name is still 0 when GlBuffer has never run, and then no GL context is needed for the
    // destruction.
    if (buffer != 0) {
        device_->Enter();
        glDeleteBuffers(1, &buffer);
    }
}
bool VertexBuffer::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DVertexBuffer9) || IsEqualIID(iid, IID_IDirect3DResource9); }
HRESULT STDMETHODCALLTYPE VertexBuffer::Lock(UINT offset, UINT length, void** data, DWORD flags) { return LockBuffer(*this, offset, length, data, flags); }
HRESULT STDMETHODCALLTYPE VertexBuffer::Unlock() { return UnlockBuffer(*this); }
HRESULT STDMETHODCALLTYPE VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, size, fvf};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device& device) : Resource<IDirect3DIndexBuffer9>(device, Kind::IndexBuffer) {}
IndexBuffer::~IndexBuffer()
{
    // As with vertex buffers, an index buffer that was not used in GL has nothing to delete there.
    if (buffer != 0) {
        device_->Enter();
        glDeleteBuffers(1, &buffer);
    }
}
bool IndexBuffer::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DIndexBuffer9) || IsEqualIID(iid, IID_IDirect3DResource9); }
HRESULT STDMETHODCALLTYPE IndexBuffer::Lock(UINT offset, UINT length, void** data, DWORD flags) { return LockBuffer(*this, offset, length, data, flags); }
HRESULT STDMETHODCALLTYPE IndexBuffer::Unlock() { return UnlockBuffer(*this); }
HRESULT STDMETHODCALLTYPE IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, size};
    return D3D_OK;
}

} // namespace platform::d3d9
