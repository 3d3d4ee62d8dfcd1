// GLSL stages and programs: a vertex stage gets the layer's epilogue (targets are drawn with
// row 0 on top and depth in 0..1, so y is flipped and z remapped after the shader's own main, and
// clip space is fitted to a viewport GL holds smaller than asked: ViewportFit, GlState.h); a vertex
// and a pixel stage are linked on first use and the program is kept per pair.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gl/GlState.h"

namespace platform::gl {

// Names a stage's program interface binds: attribute and fragment-output locations are set
// before linking, uniform-block bindings and sampler units after.
struct StageBindings {
    std::vector<std::pair<std::string, int>> attributes;
    std::vector<std::pair<std::string, int>> outputs;
    std::vector<std::pair<std::string, int>> blocks;
    std::vector<std::pair<std::string, int>> samplers;
};

// Compiles one stage; 0 and the driver's log on failure. Vertex stages get the epilogue.
GLuint CompileStage(GLenum stage, const char* source, size_t length, std::string* log);

struct StageRef {
    uint64_t id = 0;  // unique for the life of the context
    GLuint shader = 0;
    const StageBindings* bindings = nullptr;
};

class ProgramCache {
public:
    // The linked program of the pair (linked now when new); 0 when linking fails (tried once).
    GLuint Get(const StageRef& vertex, const StageRef& pixel);
    // Gives the vertex epilogue of a program the caller made current the fit of the viewport it
    // draws with (zero when linked); a program that holds that fit already is left alone.
    void SetViewportFit(GLuint program, const ViewportFit& fit);
    // Drops the programs made with a stage (the stage is being deleted).
    void ForgetStage(uint64_t id);
    size_t Size() const { return programs_.size(); }
    void Clear();

private:
    struct Fitted {
        GLint location = -1;
        ViewportFit fit;
    };
    std::map<std::pair<uint64_t, uint64_t>, GLuint> programs_;
    std::map<GLuint, Fitted> fitted_;  // the programs given a fit other than zero
};

} // namespace platform::gl
