// vqshaderpack: turns GLSL 330 sources into the Direct3D 11 layer's shader containers. Each
// source is preprocessed and compiled by glslang with its #define set, its interface is read
// and held to the slot conventions, and the container (reflection + preprocessed text) is
// written. Any failure fails the run (and with it the build that runs it). Sources are compiled
// in batches of one stage, one glslang run per batch; a line `#include "NAME"` takes the text of
// NAME from beside the source.
//
//   vqshaderpack [--glslang PROGRAM] vertex|pixel SOURCE OUTPUT [NAME[=VALUE] ...]
//   vqshaderpack [--glslang PROGRAM] --list LIST OUTPUT_DIR
//
// A list has one container per line: "OUTPUT vertex|pixel SOURCE [NAME[=VALUE] ...]", with
// SOURCE relative to the list's folder; blank lines and lines starting with '#' are skipped.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
// The standard library's own code, inlined into this file's: GCC warns of a corner of it at -O1
// although the header is a system header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include "d3d11/ShaderContainer.h"

using platform::d3d11::ComponentType;
using platform::d3d11::ShaderContainer;
using platform::d3d11::ShaderInput;
using platform::d3d11::ShaderStage;
using platform::d3d11::TextureKind;

namespace {

std::string g_glslang = "glslangValidator";

struct Job {
    std::string output;
    ShaderStage stage = ShaderStage::Vertex;
    std::string source;
    std::vector<std::string> defines;
    std::string where;  // for messages
};

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Runs a program; its standard output in `out`; true when it exits with 0.
bool Run(const std::vector<std::string>& args, std::string& out)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The text without comments.
std::string StripComments(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The declarations at file scope (outside every brace), each up to its ';' or '{', with the
// directives left out.
std::vector<std::string> FileScopeDeclarations(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (lineStart && c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        lineStart = c == '\n' || (lineStart && std::isspace(static_cast<unsigned char>(c)));
        if (c == '{') {
            if (depth == 0) out.push_back(current + "{");
            current.clear();
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
            current.clear();
        } else if (c == ';') {
            if (depth == 0 && !current.empty()) out.push_back(current + ";");
            current.clear();
        } else if (depth == 0) {
            current += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        }
    }
    return out;
}

bool Fail(const Job& job, const std::string& message)
{
    std::cerr << job.where << ": " << message << "\n";
    return false;
}

bool ComponentsOf(const std::string& type, ComponentType& kind, uint32_t& components)
{
    static const std::regex pattern(R"(^(float|int|uint|vec([234])|ivec([234])|uvec([234]))$)");
    std::smatch m;
    if (!std::regex_match(type, m, pattern)) return false;
    const std::string t = m[1];
    kind = t[0] == 'i' ? ComponentType::Signed : t[0] == 'u' ? ComponentType::Unsigned : ComponentType::Float;
    const std::string count = m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].matched ? m[4].str() : "1";
    components = static_cast<uint32_t>(std::stoul(count));
    return true;
}

// Reads the shader's interface into the container; false (with a message) when it breaks the
// conventions.
bool Reflect(const Job& job, const std::string& text, ShaderContainer& c)
{
    const bool vertex = job.stage == ShaderStage::Vertex;
    static const std::regex block(R"(^\s*(?:layout\s*\(([^)]*)\)\s*)?uniform\s+(\w+)\s*\{$)");
    static const std::regex uniform(R"(^\s*(?:layout\s*\([^)]*\)\s*)?uniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+(\w+)\s*(\[[^\]]*\])?\s*;$)");
    static const std::regex input(R"(^\s*(layout\s*\([^)]*\)\s*)?in\s+(?:(?:flat|smooth|noperspective)\s+)?(\w+)\s+(\w+)\s*;$)");
    static const std::regex output(R"(^\s*(layout\s*\([^)]*\)\s*)?out\s+(?:(?:flat|smooth|noperspective)\s+)?(\w+)\s+(\w+)\s*;$)");
    static const std::regex vsBlock(R"(^VsConstants(\d+)$)"), psBlock(R"(^PsConstants(\d+)$)"), texture(R"(^Texture(\d+)$)");
    static const std::regex target(R"(^Target(\d)$)"), inputName(R"(^in_([A-Z_]+[A-Z_0-9]*?)(\d+)$)");
    std::smatch m;
    for (const std::string& d : FileScopeDeclarations(StripComments(text))) {
        if (std::regex_match(d, m, block)) {
            const std::string name = m[2];
            std::smatch slot;
            if (!std::regex_match(name, slot, vertex ? vsBlock : psBlock) || std::stoul(slot[1]) > 13)
                return Fail(job, "constant block \"" + name + "\" is not " + (vertex ? "VsConstants" : "PsConstants") + "0-13");
            if (m[1].matched && m[1].str().find("std140") == std::string::npos) return Fail(job, "constant block \"" + name + "\" is not std140");
            if (!m[1].matched) return Fail(job, "constant block \"" + name + "\" needs layout(std140)");
            c.constantSlots = static_cast<uint16_t>(c.constantSlots | (1u << std::stoul(slot[1])));
        } else if (std::regex_match(d, m, uniform)) {
            const std::string type = m[1], name = m[2];
            TextureKind kind = type == "sampler2D"         ? TextureKind::Texture2D
                               : type == "sampler3D"       ? TextureKind::Texture3D
                               : type == "samplerCube"     ? TextureKind::Cube
                               : type == "sampler2DShadow" ? TextureKind::Shadow2D
                               : type == "sampler2DMS"     ? TextureKind::Texture2DMS
                                                           : TextureKind::None;
            if (kind == TextureKind::None) return Fail(job, "uniform \"" + name + "\" outside a constant block");
            std::smatch slot;
            if (vertex) return Fail(job, "texture \"" + name + "\" in a vertex shader");
            if (m[3].matched || !std::regex_match(name, slot, texture) || std::stoul(slot[1]) > 15) return Fail(job, "texture \"" + name + "\" is not Texture0-15");
            const unsigned n = static_cast<unsigned>(std::stoul(slot[1]));
            c.textureSlots = static_cast<uint16_t>(c.textureSlots | (1u << n));
            c.textureKinds[n] = kind;
        } else if (std::regex_match(d, m, input)) {
            if (!vertex) continue;  // the pixel stage's inputs are the vertex stage's outputs
            const std::string type = m[2], name = m[3];
            if (m[1].matched) return Fail(job, "input \"" + name + "\" has a layout: locations are the layer's");
            std::smatch parts;
            ShaderInput in;
            if (!std::regex_match(name, parts, inputName) || parts[1].length() > 15) return Fail(job, "input \"" + name + "\" is not in_<SEMANTIC><index>");
            if (!ComponentsOf(type, in.type, in.components)) return Fail(job, "input \"" + name + "\" has type " + type);
            in.semantic = parts[1];
            in.index = static_cast<uint32_t>(std::stoul(parts[2]));
            if (in.index > 255) return Fail(job, "input \"" + name + "\": index above 255");
            c.inputs.push_back(in);
        } else if (std::regex_match(d, m, output)) {
            if (vertex) continue;
            const std::string name = m[3];
            std::smatch slot;
            if (m[1].matched || !std::regex_match(name, slot, target)) return Fail(job, "output \"" + name + "\" is not Target0-7");
            const uint32_t n = static_cast<uint32_t>(std::stoul(slot[1]));
            if (n > 7) return Fail(job, "output \"" + name + "\" is not Target0-7");
            c.targets = std::max(c.targets, n + 1);
        }
    }
    if (!vertex && c.targets == 0) return Fail(job, "a pixel shader writes Target0");
    if (c.inputs.size() > 32) return Fail(job, "more than 32 inputs");
    return true;
}

// The source with the job's #define lines after its #version line (line numbers kept).
std::string WithDefines(const std::string& text, const std::vector<std::string>& defines)
{
    const size_t version = text.find("#version");
    const size_t end = text.find('\n', version);
    if (end == std::string::npos) return text;
    int line = 1;
    for (size_t i = 0; i <= end; ++i) line += text[i] == '\n';
    std::string out = text.substr(0, end + 1);
    for (const std::string& d : defines) {
        const size_t equals = d.find('=');
        out += "#define " + (equals == std::string::npos ? d : d.substr(0, equals) + " " + d.substr(equals + 1)) + "\n";
    }
    out += "#line " + std::to_string(line) + "\n" + text.substr(end + 1);
    return out;
}

// Writes the checked container of one job from its preprocessed text.
bool WriteContainer(const Job& job, const std::string& preprocessed)
{
    ShaderContainer c;
    c.stage = job.stage;
    if (!Reflect(job, preprocessed, c)) return false;
    c.source = preprocessed;
    const std::vector<uint8_t> bytes = platform::d3d11::WriteShaderContainer(c);
    ShaderContainer check;
    if (!platform::d3d11::ParseShaderContainer(bytes.data(), bytes.size(), check)) return Fail(job, "the container does not read back");
    std::ofstream out(job.output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return Fail(job, "cannot write " + job.output);
    return true;
}

// Replaces each line `#include "NAME"` by the text of NAME (beside the source, one level: an
// included file includes nothing), keeping the including file's line numbers after it.
bool ExpandIncludes(const Job& job, std::string& text)
{
    static const std::regex include(R"re(^[ \t]*#[ \t]*include[ \t]+"([^"]+)"[ \t]*$)re");
    const std::string folder =
        job.source.find('/') == std::string::npos ? "." : job.source.substr(0, job.source.rfind('/'));
    std::istringstream lines(text);
    std::string out, line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::smatch m;
        if (!std::regex_match(line, m, include)) {
            out += line + "\n";
            continue;
        }
        std::string part;
        if (!ReadFile(folder + "/" + m[1].str(), part)) return Fail(job, "cannot read the included " + m[1].str());
        if (part.find("#include") != std::string::npos) return Fail(job, m[1].str() + " includes another file");
        out += part;
        if (!part.empty() && part.back() != '\n') out += "\n";
        out += "#line " + std::to_string(number + 1) + "\n";
    }
    text = out;
    return true;
}

// Ends every source of a batch, so that the preprocessed texts of one glslang run can be told apart.
constexpr const char* kEndMark = "#pragma vqshaderpack_end";

// Temporary sources of one batch (one stage), removed when the batch ends.
struct Batch {
    std::string folder;
    std::vector<std::string> paths;
    ~Batch()
    {
        for (const std::string& p : paths) unlink(p.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
};

// Compiles and preprocesses jobs [first, last) of one stage with one glslang run each (starting a
// program costs far more than compiling a shader); a failure is looked for job by job so that
// its message names the variant.
bool PackBatch(const std::vector<const Job*>& jobs)
{
    if (jobs.empty()) return true;
    Batch batch;
    char folder[] = "/tmp/vqshaderpackXXXXXX";
    if (mkdtemp(folder) == nullptr) return Fail(*jobs[0], "cannot make a temporary folder");
    batch.folder = folder;
    const char* extension = jobs[0]->stage == ShaderStage::Vertex ? ".vert" : ".frag";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = *jobs[i];
        std::string text;
        if (!ReadFile(job.source, text)) return Fail(job, "cannot read " + job.source);
        if (!ExpandIncludes(job, text)) return false;
        if (text.find("#version 330") == std::string::npos) return Fail(job, "not GLSL 330 (#version 330 core)");
        const std::string path = batch.folder + "/" + std::to_string(i) + extension;
        batch.paths.push_back(path);
        std::ofstream out(path, std::ios::binary);
        out << WithDefines(text, job.defines);
        if (text.empty() || text.back() != '\n') out << "\n";
        out << kEndMark << "\n";
        if (!out) return Fail(job, "cannot write " + path);
    }
    std::vector<std::string> args = {g_glslang};
    args.insert(args.end(), batch.paths.begin(), batch.paths.end());
    std::string log;
    if (!Run(args, log)) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            std::string one;
            if (!Run({g_glslang, batch.paths[i]}, one)) return Fail(*jobs[i], "glslang refused it:\n" + one);
        }
        return Fail(*jobs[0], "glslang refused the batch:\n" + log);
    }
    args.insert(args.begin() + 1, "-E");
    std::string preprocessed;
    if (!Run(args, preprocessed)) return Fail(*jobs[0], "glslang could not preprocess it");
    size_t from = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const size_t mark = preprocessed.find(kEndMark, from);
        if (mark == std::string::npos) return Fail(*jobs[i], "glslang's preprocessed text is cut short");
        // Each file's text starts at its #version line.
        const size_t version = preprocessed.find("#version", from);
        if (version == std::string::npos || version > mark) return Fail(*jobs[i], "no #version in the preprocessed text");
        if (!WriteContainer(*jobs[i], preprocessed.substr(version, mark - version))) return false;
        from = mark + std::strlen(kEndMark);
    }
    return true;
}

// The jobs in batches of one stage, in order.
bool PackAll(const std::vector<Job>& jobs)
{
    constexpr size_t kBatch = 256;
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Pixel}) {
        std::vector<const Job*> batch;
        for (const Job& job : jobs) {
            if (job.stage != stage) continue;
            batch.push_back(&job);
            if (batch.size() == kBatch) {
                if (!PackBatch(batch)) return false;
                batch.clear();
            }
        }
        if (!PackBatch(batch)) return false;
    }
    return true;
}

bool StageOf(const std::string& word, ShaderStage& stage)
{
    if (word == "vertex") stage = ShaderStage::Vertex;
    else if (word == "pixel") stage = ShaderStage::Pixel;
    else return false;
    return true;
}

int Usage()
{
    std::cerr << "usage: vqshaderpack [--glslang PROGRAM] vertex|pixel SOURCE OUTPUT [NAME[=VALUE] ...]\n"
                 "       vqshaderpack [--glslang PROGRAM] --list LIST OUTPUT_DIR\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--glslang") {
        g_glslang = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    std::vector<Job> jobs;
    if (args.size() == 3 && args[0] == "--list") {
        std::ifstream list(args[1]);
        if (!list) {
            std::cerr << "cannot read " << args[1] << "\n";
            return 1;
        }
        const std::string folder = args[1].find('/') == std::string::npos ? "." : args[1].substr(0, args[1].rfind('/'));
        std::string line;
        for (int number = 1; std::getline(list, line); ++number) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.empty() || w[0][0] == '#') continue;
            Job job;
            job.where = args[1] + ":" + std::to_string(number);
            if (w.size() < 3 || !StageOf(w[1], job.stage)) {
                std::cerr << job.where << ": expected OUTPUT vertex|pixel SOURCE [NAME[=VALUE] ...]\n";
                return 1;
            }
            job.output = args[2] + "/" + w[0];
            job.source = w[2][0] == '/' ? w[2] : folder + "/" + w[2];
            job.defines.assign(w.begin() + 3, w.end());
            jobs.push_back(job);
        }
    } else if (args.size() >= 3) {
        Job job;
        if (!StageOf(args[0], job.stage)) return Usage();
        job.source = args[1];
        job.output = args[2];
        job.defines.assign(args.begin() + 3, args.end());
        job.where = job.source;
        jobs.push_back(job);
    } else {
        return Usage();
    }
    return PackAll(jobs) ? 0 : 1;
}
