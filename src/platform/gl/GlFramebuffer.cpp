// The framebuffer cache.
#include "gl/GlFramebuffer.h"

#include <vector>

namespace platform::gl {

// Keeps one GL framebuffer object per distinct set of attachments, in a map ordered by colour
// slots first, then depth, then the stencil flag. Get returns a stored object or builds one, and
// puts the caller's draw and read bindings back before it returns. GL may hand a deleted texture's
// name out again, so ForgetTexture has to run when a texture goes, or a new texture could match a
// stale entry.
bool FramebufferKey::operator<(const FramebufferKey& other) const
{
    for (int i = 0; i < 8; ++i) {
        if (colors[i] < other.colors[i]) return true;
        if (other.colors[i] < colors[i]) return false;
    }
    if (depth < other.depth) return true;
    if (other.depth < depth) return false;
    return depthHasStencil < other.depthHasStencil;
}

namespace {

void Attach(GLenum point, const Attachment& a)
{
    if (a.texture == 0) return;
    // The six face targets are consecutive enums, so layer 2 gives GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
    if (a.target == GL_TEXTURE_CUBE_MAP)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(a.layer), a.texture, a.level);
    else if (a.target == GL_TEXTURE_3D || a.target == GL_TEXTURE_2D_ARRAY)
        glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, point, a.texture, a.level, a.layer);
    else
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, a.target, a.texture, a.level);
}

} // namespace

FramebufferCache::~FramebufferCache()
{
    // The context is gone or going; its objects go with it.
}

GLuint FramebufferCache::Get(const FramebufferKey& key)
{
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second;
    GLint previous = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    // Bound for reading too: the read buffer set below belongs to the read binding.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[8];
    int last = -1;
    for (int i = 0; i < 8; ++i) {
        Attach(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), key.colors[i]);
        // Gaps keep their slot: with textures in slots 0 and 2 the list is attachment 0, GL_NONE,
        // attachment 2, and last + 1 passes three entries.
        buffers[i] = key.colors[i].texture != 0 ? GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i) : GL_NONE;
        if (key.colors[i].texture != 0) last = i;
    }
    Attach(key.depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, key.depth);
    if (last >= 0) glDrawBuffers(last + 1, buffers);
    else glDrawBuffer(GL_NONE);
    GLenum read = GL_NONE;
    // Counting down leaves the lowest used slot as the read buffer, or GL_NONE for a depth-only
    // key.
    for (int i = 7; i >= 0; --i)
        if (buffers[i] != GL_NONE) read = buffers[i];
    glReadBuffer(read);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    // A refused combination is not stored, so asking for it again builds and checks it again.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    framebuffers_.emplace(key, fbo);
    return fbo;
}

void FramebufferCache::ForgetTexture(GLuint texture)
{
    // Texture 0 marks an empty slot, so matching it would drop nearly every entry.
    if (texture == 0) return;
    std::vector<GLuint> doomed;
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool uses = it->first.depth.texture == texture;
        for (const Attachment& a : it->first.colors) uses = uses || a.texture == texture;
        if (uses) {
            doomed.push_back(it->second);
            // erase returns the next entry, so only the other branch advances the iterator.
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
    if (!doomed.empty()) glDeleteFramebuffers(static_cast<GLsizei>(doomed.size()), doomed.data());
}

void FramebufferCache::Clear()
{
    for (auto& entry : framebuffers_) glDeleteFramebuffers(1, &entry.second);
    framebuffers_.clear();
}

} // namespace platform::gl
