// GLSL stages and programs: a vertex stage gets the layer's epilogue (targets are drawn with
// row 0 on top and depth in 0..1, so y is flipped and z remapped after the shader's own main);
// a vertex and a pixel stage are linked on first use and the program is kept per pair.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    // Drops the programs made with a stage (the stage is being deleted).
    void ForgetStage(uint64_t id);
    size_t Size() const { return programs_.size(); }
    void Clear();

private:
    std::map<std::pair<uint64_t, uint64_t>, GLuint> programs_;
};

} // namespace platform::gl
