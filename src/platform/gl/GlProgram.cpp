// Stage compilation with the vertex epilogue, and the program cache.
#include "gl/GlProgram.h"

#include <string_view>
#include <vector>

namespace platform::gl {

namespace {

// Compiles GLSL stages, giving vertex sources an epilogue that runs after their own main, and
// links a vertex and a pixel stage into a program kept under the pair of their ids. Shaders from
// CompileStage reach Get inside a StageRef; Get links a new pair and stores the result, a failed
// link included. SetViewportFit later sets the uniform the epilogue declares and records in
// fitted_ which programs hold a non-zero fit. Programs are deleted together with their fitted_
// entries, since GL may give a freed name to a new program whose uniform is zero again.
const char kVertexEpilogue[] =
    "\n#undef main\n"
    "uniform vec4 vq_ViewportFit;\n"
    "void main()\n"
    "{\n"
    "    vq_vertex_main();\n"
    "    gl_Position.y = -gl_Position.y;\n"
    "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
    "    gl_Position.xy = gl_Position.xy * (vec2(1.0) + vq_ViewportFit.xy) + vq_ViewportFit.zw * gl_Position.w;\n"
    "}\n";

// The source with `#define main vq_vertex_main` after its #version line and the epilogue last.
std::string PatchVertexSource(std::string_view source)
{
    size_t afterVersion = 0;
    const size_t version = source.find("#version");
    if (version != std::string_view::npos) {
        const size_t end = source.find('\n', version);
        // A #version line without a newline takes the whole source; without #version the insertion
        // point stays 0.
        afterVersion = end == std::string_view::npos ? source.size() : end + 1;
    }
    std::string patched(source.substr(0, afterVersion));
    if (afterVersion > 0 && patched.back() != '\n') patched += '\n';
    int line = 1;
    for (size_t i = 0; i < afterVersion; ++i) line += source[i] == '\n';
    // The define has to follow #version, which GLSL wants before anything else; it turns the
    // shader's main into a plain function the epilogue can call.
    patched += "#define main vq_vertex_main\n#line " + std::to_string(line) + "\n";
    patched.append(source.substr(afterVersion));
    // The epilogue undefines main before defining the real one. Its depth step takes z = 0 to -w
    // and z = w to w, GL's clip range.
    patched += kVertexEpilogue;
    return patched;
}

std::string ShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The reported length counts the terminating null; with no log it is 0 and the string stays
    // empty.
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    return log;
}

void BindBefore(GLuint program, const StageBindings* bindings)
{
    if (bindings == nullptr) return;
    // GL applies these locations only at the next link, so this must run before glLinkProgram.
    for (const auto& a : bindings->attributes) glBindAttribLocation(program, static_cast<GLuint>(a.second), a.first.c_str());
    for (const auto& o : bindings->outputs) glBindFragDataLocation(program, static_cast<GLuint>(o.second), o.first.c_str());
}

void BindAfter(GLuint program, const StageBindings* bindings)
{
    if (bindings == nullptr) return;
    for (const auto& b : bindings->blocks) {
        const GLuint index = glGetUniformBlockIndex(program, b.first.c_str());
        // A block the linker dropped as unused has no index and is passed over.
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, static_cast<GLuint>(b.second));
    }
    for (const auto& s : bindings->samplers) {
        const GLint location = glGetUniformLocation(program, s.first.c_str());
        // glUniform1i writes to the current program, so Get makes this one current first.
        if (location >= 0) glUniform1i(location, s.second);
    }
}

} // namespace

GLuint CompileStage(GLenum stage, const char* source, size_t length, std::string* log)
{
    std::string text = stage == GL_VERTEX_SHADER ? PatchVertexSource(std::string_view(source, length)) : std::string(source, length);
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    const GLchar* pointer = text.c_str();
    const GLint size = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &pointer, &size);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (log != nullptr) *log = ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint ProgramCache::Get(const StageRef& vertex, const StageRef& pixel)
{
    // The key uses stage ids rather than shader names, which GL may reuse after a deletion.
    const auto key = std::make_pair(vertex.id, pixel.id);
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex.shader);
    glAttachShader(program, pixel.shader);
    BindBefore(program, vertex.bindings);
    BindBefore(program, pixel.bindings);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program);
        // 0 goes into the map as well, so a pair that fails is not linked again on each draw.
        program = 0;
    } else {
        // The current program is put back afterwards, which keeps StateCache's record of it true.
        GLint previous = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        glUseProgram(program);
        BindAfter(program, vertex.bindings);
        BindAfter(program, pixel.bindings);
        glUseProgram(static_cast<GLuint>(previous));
    }
    programs_.emplace(key, program);
    return program;
}

void ProgramCache::SetViewportFit(GLuint program, const ViewportFit& fit)
{
    if (program == 0) return;
    const auto held = fitted_.find(program);
    // No entry means the fit is zero, the value uniforms have after linking.
    if ((held != fitted_.end() ? held->second.fit : ViewportFit{}) == fit) return;
    const GLint location =
        held != fitted_.end() ? held->second.location : glGetUniformLocation(program, "vq_ViewportFit");
    if (location >= 0) glUniform4fv(location, 1, fit.v);
    if (fit == ViewportFit{}) fitted_.erase(program);
    else fitted_[program] = Fitted{location, fit};
}

void ProgramCache::ForgetStage(uint64_t id)
{
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == id || it->first.second == id) {
            if (it->second != 0) glDeleteProgram(it->second);
            // The entry goes before the iterator is erased, as its program name is still needed
            // here.
            fitted_.erase(it->second);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
}

void ProgramCache::Clear()
{
    for (auto& entry : programs_)
        if (entry.second != 0) glDeleteProgram(entry.second);
    programs_.clear();
    fitted_.clear();
}

} // namespace platform::gl
