// A scratch folder of a test's own as the working folder, for the files the library writes there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Makes /tmp/<prefix>-XXXXXX and enters it: its path, or empty when it could not be made.
inline std::string EnterScratchFolder(const char* prefix)
{
    std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) return {};
    return folder;
}

inline void RemoveScratchFolder(const std::string& folder)
{
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}
