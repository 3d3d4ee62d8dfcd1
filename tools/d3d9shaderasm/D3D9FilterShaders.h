// The Direct3D 9 back end's graph-filter pixel shaders as assembler text: the named members of the
// filter archive and the 256 precompiled channel-mix shaders of the RGBA-mix table.
#pragma once

#include <string>
#include <vector>

namespace d3d9shaders {

struct ShaderText {
    std::string name;  // archive member name; "" for the entries of the channel-mix table
    std::string text;
};

// The filter archive's members in archive order.
std::vector<ShaderText> FilterShaders();

// The channel-mix table: entry ((r x 4 + g) x 4 + b) x 4 + a copies source channels r, g, b, a.
std::vector<ShaderText> ChannelMixTable();

}  // namespace d3d9shaders
