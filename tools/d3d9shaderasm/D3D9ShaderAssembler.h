// A small assembler of Direct3D 9 shader text (vs_1_1 ... ps_3_0) into the byte-code tokens, used
// by the build (the built-in shaders) and by the tests, so that shaders are written readably. One
// instruction per line; "//" and ";" start comments.
//
//   ps_2_0
//   dcl t0.xy
//   dcl_2d s0
//   def c1, 0.5, 1, 0, 0
//   texld r0, t0, s0
//   mad r0, r0, c1.x, c1.y
//   mov oC0, r0
//
// Modifiers: _sat _pp _centroid _x2 _x4 _d2 on instructions; -, 1-, ! before and _bias _bx2 _x2
// _dz _dw _abs after sources; comparisons as suffixes (ifc_lt, breakc_ge, setp_ne); texldp and
// texldb; predication as "(p0.x) add ..." or "(!p0) ..."; "+" before a co-issued ps_1_x
// instruction; relative addressing as c[a0.x + 4], c4[aL], v[aL + 1], o[aL]. The directive
// "comment HEX HEX ..." inserts a comment block holding those 32-bit words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d3d9test {

// The tokens of `text`, ending with the end token; empty (and `error` set) on a syntax error.
std::vector<uint32_t> AssembleShader(const std::string& text, std::string* error = nullptr);

}  // namespace d3d9test
