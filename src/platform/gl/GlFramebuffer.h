// Framebuffer objects by their attachments: the same set of targets always finds the same FBO;
// deleting a texture drops every FBO it was attached to.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <tuple>

namespace platform::gl {

struct Attachment {
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D ...
    int level = 0;
    int layer = 0;  // cube face or 3D slice
    auto Key() const { return std::make_tuple(texture, target, level, layer); }
    bool operator<(const Attachment& other) const { return Key() < other.Key(); }
    bool operator==(const Attachment& other) const { return Key() == other.Key(); }
};

struct FramebufferKey {
    Attachment colors[8];
    Attachment depth;
    bool depthHasStencil = false;
    bool operator<(const FramebufferKey& other) const;
};

class FramebufferCache {
public:
    ~FramebufferCache();
    // The FBO with these attachments (made on first use), draw buffers set for the colour
    // slots in use; 0 when GL refuses the combination.
    GLuint Get(const FramebufferKey& key);
    // Drops every FBO that has the texture attached.
    void ForgetTexture(GLuint texture);
    void Clear();

private:
    std::map<FramebufferKey, GLuint> framebuffers_;
};

} // namespace platform::gl
