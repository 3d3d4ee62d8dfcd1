// Checks generated GLSL with the reference compiler (glslangValidator, from glslang-tools), so
// that the generators are tested without a display.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace d3d9test {

// Empty when the stage compiles; the compiler's output otherwise.
inline std::string CheckGlsl(const std::string& source, bool vertex)
{
    char path[] = "/tmp/vq_d3d9_glsl_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    close(fd);
    const std::string file = std::string(path) + (vertex ? ".vert" : ".frag");
    {
        std::ofstream out(file);
        out << source;
    }
    const std::string command = "glslangValidator " + file + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    std::remove(file.c_str());
    std::remove(path);
    if (status == 0) return {};
    return output.empty() ? "glslangValidator failed" : output;
}

}  // namespace d3d9test
