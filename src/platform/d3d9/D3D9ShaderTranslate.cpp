// Direct3D 9 shader byte code: the token reader (bounds-checked, every instruction validated
// before any text is made) and the GLSL 330 writer.
#include "d3d9/D3D9ShaderTranslate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "gl/GlContext.h"

namespace platform::d3d9 {

// Text of the uniform block that Write pastes into each shader after the constant block. Under
// std140 the members lie at fixed byte offsets: vq_Viewport 0, vq_FogColor 16, vq_FogParams 32,
// vq_AlphaTest 48, vq_StageBumpMatrix 64 and vq_StageBumpLuminance 192, 320 bytes in all. Whatever
// fills the buffer has to keep this order and these sizes. The generated code reads
// vq_Viewport.zw, vq_AlphaTest.xy and the stage arrays indexed by the texture register's number.
const char kDrawBlockSource[] = "layout(std140) uniform D3D9Draw {\n"
                                "    vec4 vq_Viewport;\n"
                                "    vec4 vq_FogColor;\n"
                                "    vec4 vq_FogParams;\n"
                                "    ivec4 vq_AlphaTest;\n"
                                "    vec4 vq_StageBumpMatrix[8];\n"
                                "    vec4 vq_StageBumpLuminance[8];\n"
                                "};\n";

// NaN becomes 0 and the infinities the largest coordinates whose fraction is still exact (2^24),
// so that a clamped address gives the edge texel an infinite coordinate tends to and a wrapped
// one the texel at 0.
const char kCoordinateGuardSource[] =
    "vec4 vq_tc(vec4 v) { return mix(clamp(v, -16777216.0, 16777216.0), vec4(0.0),"
    " greaterThan(floatBitsToUint(v) & uvec4(0x7FFFFFFFu), uvec4(0x7F800000u))); }\n";

// Makes the statements that run between the shader body and the copy to the render target. `color`
// is the name of a vec4 variable and is pasted as both source and target, so it must be
// assignable. Fog alters rgb alone, so the alpha test sees the shader's own alpha. The #ifdef
// blocks stay in the text and are switched per variant by WithVariant.
std::string PixelTailSource(const std::string& color, bool fog)
{
    std::string s;
    // A fog factor of 1 keeps the shader's colour and 0 gives the fog colour: 0.25 gives a quarter
    // of the colour and three quarters of vq_FogColor. WriteMain passes false for ps_3_0, whose
    // text therefore has no fog block at all.
    if (fog)
        s += "#ifdef VQ_FOG\n    " + color + ".rgb = mix(vq_FogColor.rgb, " + color +
             ".rgb, clamp(vq_FOG, 0.0, 1.0));\n#endif\n";
    // The comparison functions NEVER (1) to ALWAYS (8) less one are the sets of outcomes they pass
    // (1: less, 2: equal, 4: greater), so the test is one mask, not a branch per function (a
    // software driver runs every branch a pixel group may take). The alpha as 0-255 is
    // floor(x) for x = alpha * 255 + 0.5; against a whole reference r, floor(x) < r exactly when
    // x < r and floor(x) == r exactly when x < r + 1, so x is compared without the rounding.
    s += "#ifdef VQ_ALPHA_TEST\n"
         "    {\n"
         "        float vq_a = clamp(" +
         color +
         ".a, 0.0, 1.0) * 255.0 + 0.5;\n"
         "        float vq_r = float(vq_AlphaTest.y);\n"
         "        int vq_outcome = vq_a < vq_r ? 1 : (vq_a < vq_r + 1.0 ? 2 : 4);\n"
         "        if (((vq_AlphaTest.x - 1) & vq_outcome) == 0) discard;\n"
         "    }\n"
         "#endif\n";
    // Traced for GREATEREQUAL (7) with reference 128: the mask is 7 - 1 = 6, which is equal plus
    // greater. Alpha 0.5 gives 0.5 * 255 + 0.5 = 128.0, outcome 2, and 6 & 2 keeps the pixel.
    // Alpha 0.49 gives 125.45, outcome 1, and 6 & 1 = 0 discards it. NEVER has mask 0 and ALWAYS
    // mask 7.
    return s;
}

// Turns one translation into the source of a variant by putting macros in front of it, so the byte
// code is not translated again when fog, flat shading or the alpha test changes. The defines go
// behind the #version line because GLSL accepts nothing but comments and white space before it.
std::string WithVariant(const std::string& glsl, uint32_t variant)
{
    // This macro is defined for each variant, since the colour varyings use it as their
    // interpolation qualifier and would not compile without it. The vertex and the pixel text
    // should get the same VARIANT_FLAT bit, so that the qualifiers of the two stages agree.
    std::string defines =
        std::string("#define VQ_COLOR_INTERP ") + ((variant & VARIANT_FLAT) ? "flat" : "smooth") + "\n";
    if (variant & VARIANT_FOG) defines += "#define VQ_FOG 1\n";
    if (variant & VARIANT_ALPHA_TEST) defines += "#define VQ_ALPHA_TEST 1\n";
    const size_t version = glsl.find("#version");
    if (version == std::string::npos) return defines + glsl;
    // The split keeps the newline with the version line: for "#version 330 core\n" the newline is
    // at index 17, so the first 18 characters stay in front and the defines start on a line of
    // their own.
    const size_t end = glsl.find('\n', version);
    // A version line that ends the text has no newline; one is added, or the first define would
    // become part of the directive.
    if (end == std::string::npos) return glsl + "\n" + defines;
    return glsl.substr(0, end + 1) + defines + glsl.substr(end + 1);
}

namespace {

// The values are the low 16 bits of an instruction token, and most come from counting up from the
// line before. An entry added or removed in the middle would renumber the ones after it, up to the
// next explicit value.
enum Opcode : uint32_t {
    OP_NOP = 0,
    OP_MOV,
    OP_ADD,
    OP_SUB,
    OP_MAD,
    OP_MUL,
    OP_RCP,
    OP_RSQ,
    OP_DP3,
    OP_DP4,
    OP_MIN,
    OP_MAX,
    OP_SLT,
    OP_SGE,
    OP_EXP,
    OP_LOG,
    OP_LIT,
    OP_DST,
    OP_LRP,
    OP_FRC,
    // The five matrix opcodes, 20 to 24, have to stay adjacent, with m4x4 first and m3x2 last:
    // ReadOperands recognises them by that range.
    OP_M4x4,
    OP_M4x3,
    OP_M3x4,
    OP_M3x3,
    OP_M3x2,
    OP_CALL,
    OP_CALLNZ,
    OP_LOOP,
    OP_RET,
    OP_ENDLOOP,
    OP_LABEL,
    OP_DCL,
    OP_POW,
    OP_CRS,
    OP_SGN,
    OP_ABS,
    OP_NRM,
    OP_SINCOS,
    OP_REP,
    OP_ENDREP,
    OP_IF,
    OP_IFC,
    OP_ELSE,
    OP_ENDIF,
    OP_BREAK,
    OP_BREAKC,
    OP_MOVA,
    OP_DEFB,
    OP_DEFI,
    OP_TEXCOORD = 64,
    OP_TEXKILL,
    OP_TEX,
    OP_TEXBEM,
    OP_TEXBEML,
    OP_TEXREG2AR,
    OP_TEXREG2GB,
    OP_TEXM3x2PAD,
    OP_TEXM3x2TEX,
    OP_TEXM3x3PAD,
    OP_TEXM3x3TEX,
    // Holds the place of number 75 so that texm3x3spec comes out as 76. It has no row in kOps, so
    // a token with this opcode is refused.
    OP_RESERVED0,
    OP_TEXM3x3SPEC,
    OP_TEXM3x3VSPEC,
    OP_EXPP,
    OP_LOGP,
    OP_CND,
    OP_DEF,
    OP_TEXREG2RGB,
    OP_TEXDP3TEX,
    OP_TEXM3x2DEPTH,
    OP_TEXDP3,
    OP_TEXM3x3,
    OP_TEXDEPTH,
    OP_CMP,
    OP_BEM,
    OP_DP2ADD,
    OP_DSX,
    OP_DSY,
    OP_TEXLDD,
    OP_SETP,
    OP_TEXLDL,
    OP_BREAKP,
    OP_PHASE = 0xFFFD,
    // Comments and the end token are recognised in Parse before the table lookup, so neither has a
    // row in kOps.
    OP_COMMENT = 0xFFFE,
    OP_END = 0xFFFF,
};

// Operand counts of an instruction as it is encoded, not as it behaves: texkill has a destination
// here although it reads that register, and dcl and the defs show no sources because their extra
// tokens are read by ReadDeclaration and ReadDefinition.
struct OpInfo {
    uint32_t op;
    const char* name;
    uint8_t dst;
    uint8_t src;  // sources in shader model 2 and later (the SM1 count where it differs is below)
};

// The rows are searched by opcode, so their order is free. An opcode without a row makes Parse
// fail, so a new instruction needs a row here, a rule in CheckModel if its versions are limited,
// and a case in one of the Emit methods. ReadOperands overrides the source counts of sincos, sgn,
// texld and texcoord.
const OpInfo kOps[] = {
    {OP_NOP, "nop", 0, 0},
    {OP_MOV, "mov", 1, 1},
    {OP_ADD, "add", 1, 2},
    {OP_SUB, "sub", 1, 2},
    {OP_MAD, "mad", 1, 3},
    {OP_MUL, "mul", 1, 2},
    {OP_RCP, "rcp", 1, 1},
    {OP_RSQ, "rsq", 1, 1},
    {OP_DP3, "dp3", 1, 2},
    {OP_DP4, "dp4", 1, 2},
    {OP_MIN, "min", 1, 2},
    {OP_MAX, "max", 1, 2},
    {OP_SLT, "slt", 1, 2},
    {OP_SGE, "sge", 1, 2},
    {OP_EXP, "exp", 1, 1},
    {OP_LOG, "log", 1, 1},
    {OP_LIT, "lit", 1, 1},
    {OP_DST, "dst", 1, 2},
    {OP_LRP, "lrp", 1, 3},
    {OP_FRC, "frc", 1, 1},
    {OP_M4x4, "m4x4", 1, 2},
    {OP_M4x3, "m4x3", 1, 2},
    {OP_M3x4, "m3x4", 1, 2},
    {OP_M3x3, "m3x3", 1, 2},
    {OP_M3x2, "m3x2", 1, 2},
    {OP_CALL, "call", 0, 1},
    {OP_CALLNZ, "callnz", 0, 2},
    {OP_LOOP, "loop", 0, 2},
    {OP_RET, "ret", 0, 0},
    {OP_ENDLOOP, "endloop", 0, 0},
    {OP_LABEL, "label", 0, 1},
    {OP_DCL, "dcl", 1, 0},
    {OP_POW, "pow", 1, 2},
    {OP_CRS, "crs", 1, 2},
    {OP_SGN, "sgn", 1, 3},
    {OP_ABS, "abs", 1, 1},
    {OP_NRM, "nrm", 1, 1},
    {OP_SINCOS, "sincos", 1, 3},
    {OP_REP, "rep", 0, 1},
    {OP_ENDREP, "endrep", 0, 0},
    {OP_IF, "if", 0, 1},
    {OP_IFC, "ifc", 0, 2},
    {OP_ELSE, "else", 0, 0},
    {OP_ENDIF, "endif", 0, 0},
    {OP_BREAK, "break", 0, 0},
    {OP_BREAKC, "breakc", 0, 2},
    {OP_MOVA, "mova", 1, 1},
    {OP_DEFB, "defb", 1, 0},
    {OP_DEFI, "defi", 1, 0},
    {OP_TEXCOORD, "texcoord", 1, 0},
    {OP_TEXKILL, "texkill", 1, 0},
    {OP_TEX, "texld", 1, 2},
    {OP_EXPP, "expp", 1, 1},
    {OP_LOGP, "logp", 1, 1},
    {OP_CND, "cnd", 1, 3},
    {OP_DEF, "def", 1, 0},
    {OP_CMP, "cmp", 1, 3},
    {OP_DP2ADD, "dp2add", 1, 3},
    {OP_DSX, "dsx", 1, 1},
    {OP_DSY, "dsy", 1, 1},
    {OP_TEXLDD, "texldd", 1, 4},
    {OP_SETP, "setp", 1, 2},
    {OP_TEXLDL, "texldl", 1, 2},
    {OP_BREAKP, "breakp", 0, 1},
    {OP_PHASE, "phase", 0, 0},
    // The ps_1_x texture-address instructions: a texture register destination, the register
    // (or, for texm3x3spec, the register and the eye constant) they read.
    {OP_TEXBEM, "texbem", 1, 1},
    {OP_TEXBEML, "texbeml", 1, 1},
    {OP_TEXREG2AR, "texreg2ar", 1, 1},
    {OP_TEXREG2GB, "texreg2gb", 1, 1},
    {OP_TEXM3x2PAD, "texm3x2pad", 1, 1},
    {OP_TEXM3x2TEX, "texm3x2tex", 1, 1},
    {OP_TEXM3x3PAD, "texm3x3pad", 1, 1},
    {OP_TEXM3x3TEX, "texm3x3tex", 1, 1},
    {OP_TEXM3x3SPEC, "texm3x3spec", 1, 2},
    {OP_TEXM3x3VSPEC, "texm3x3vspec", 1, 1},
    {OP_TEXREG2RGB, "texreg2rgb", 1, 1},
    {OP_TEXDP3TEX, "texdp3tex", 1, 1},
    {OP_TEXM3x2DEPTH, "texm3x2depth", 1, 1},
    {OP_TEXDP3, "texdp3", 1, 1},
    {OP_TEXM3x3, "texm3x3", 1, 1},
    {OP_TEXDEPTH, "texdepth", 1, 0},
    {OP_BEM, "bem", 1, 2},
};

// The first and last ps_1_x version of each texture-address instruction (minor versions of 1).
struct AddressOpVersions {
    // Both ends are inclusive: {OP_TEXREG2RGB, 2, 3} means ps_1_2 and ps_1_3, and {OP_BEM, 4, 4}
    // means ps_1_4 alone.
    uint32_t op, first, last;
};
const AddressOpVersions kAddressOps[] = {
    {OP_TEXBEM, 1, 3},       {OP_TEXBEML, 1, 3},      {OP_TEXREG2AR, 1, 3},  {OP_TEXREG2GB, 1, 3},
    {OP_TEXM3x2PAD, 1, 3},   {OP_TEXM3x2TEX, 1, 3},   {OP_TEXM3x3PAD, 1, 3}, {OP_TEXM3x3TEX, 1, 3},
    {OP_TEXM3x3SPEC, 1, 3},  {OP_TEXM3x3VSPEC, 1, 3}, {OP_TEXREG2RGB, 2, 3}, {OP_TEXDP3TEX, 2, 3},
    {OP_TEXM3x2DEPTH, 3, 3}, {OP_TEXDP3, 2, 3},       {OP_TEXM3x3, 2, 3},    {OP_TEXDEPTH, 4, 4},
    {OP_BEM, 4, 4},
};

// Besides giving the versions, this is the test for membership of the texture-address family:
// CheckModel, CheckAddressOperands, Emit and EmitPixel branch on whether the result is null. Plain
// texld and texcoord are not in the table and are handled separately.
const AddressOpVersions* FindAddressOp(uint32_t op)
{
    for (const AddressOpVersions& a : kAddressOps)
        if (a.op == op) return &a;
    return nullptr;
}

// The register files of a shader version, from the shader models' register tables (the 2_x and
// vertex constant sizes are this device's capabilities: 32 temporaries, 256 vertex constants).
struct RegisterSet {
    // These are counts, so a register number is valid when it is below its field. A count of 0
    // means the version lacks that register file, and each number in it then fails the range
    // check.
    uint32_t temps, inputs, floats, ints, bools, textures, samplers, colorTargets, outputs;
};

// Expects a version that ReadVersion has accepted: the last return of each half serves whatever is
// neither major 1 nor 2, which is then 3.0.
RegisterSet RegistersOf(bool pixel, uint32_t major, uint32_t minor)
{
    if (pixel) {
        // ps_1_x has no sampler registers, since a stage is named by the number of the destination
        // register, and no colour targets, since r0 is the result. ps_1_4 raises the temporaries
        // from 2 to 6 and the texture registers from 4 to 6.
        if (major == 1)
            return minor < 4 ? RegisterSet{2, 2, 8, 0, 0, 4, 0, 0, 0} : RegisterSet{6, 2, 8, 0, 0, 6, 0, 0, 0};
        if (major == 2)
            return minor == 0 ? RegisterSet{12, 2, 32, 0, 0, 8, 16, 4, 0} : RegisterSet{32, 2, 32, 16, 16, 8, 16, 4, 0};
        // The constant counts bound the indices pasted into the text for the arrays of vq_k, so
        // they must not exceed the array sizes that Write declares: 224 float vectors for pixel
        // shaders and 256 for vertex shaders.
        return RegisterSet{32, 10, kPsFloatConstants, kIntConstants, kBoolConstants, 0, 16, 4, 0};
    }
    if (major == 1) return RegisterSet{12, 16, kVsFloatConstants, 0, 0, 0, 0, 0, 8};
    if (major == 2)
        return RegisterSet{minor == 0 ? 12u : 32u, 16, kVsFloatConstants, kIntConstants, kBoolConstants, 0, 0, 0, 8};
    return RegisterSet{32, 16, kVsFloatConstants, kIntConstants, kBoolConstants, 0, 4, 0, 12};
}

const OpInfo* FindOp(uint32_t op)
{
    for (const OpInfo& info : kOps)
        if (info.op == op) return &info;
    return nullptr;
}

// One decoded operand, source or destination. The defaults describe a plain register: identity
// swizzle, full mask, no modifier and no shift. For a relative operand `number` is the constant
// part of the index, to which the component named by the rel fields is added when the shader runs.
struct Param {
    uint32_t type = 0, number = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint32_t modifier = 0;  // source modifier, or the destination's result modifier
    uint32_t mask = 15;
    // Power of two applied to a result, -3 to 3: 1 doubles it and -1 halves it. ReadDst accepts a
    // value other than 0 in ps_1_x alone.
    int shift = 0;
    bool relative = false;
    uint32_t relType = REG_ADDR, relNumber = 0, relComponent = 0;
};

// A validated instruction, as passed from Reader to Writer. The first srcCount entries of src are
// filled and the rest keep their defaults. Writer stores pointers to def instructions, so the
// vector that holds them must not change while a Writer works on it.
struct Instruction {
    // The meaning of `control` depends on the opcode: the comparison code 1 to 6 for setp, ifc and
    // breakc, and for texld 0 for a plain read, 1 for the divide by w and 2 for the level bias.
    uint32_t op = 0, control = 0;
    bool predicated = false, coissue = false;
    bool hasDst = false;
    Param dst;
    Param src[4];
    int srcCount = 0;
    Param predicate;
    uint32_t usage = 0, usageIndex = 0, samplerType = 0;
    // Raw bits, read by opcode: four floats for def, four signed integers for defi, and one word
    // for defb, where nonzero is true.
    uint32_t literal[4] = {};
};

// The register type is split in the token: its low three bits are bits 28-30 and its upper two are
// bits 11-12, moved down by 8 to weights 8 and 16. For 0xA00F0800 that is 2 | 8 = type 10.
uint32_t RegType(uint32_t token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }

// Decodes and checks a token stream in one forward pass. Parse is the one entry: it reads the
// version first, because major_, minor_ and regs_ steer each later check. A false result travels
// up through all the callers, and `error` then holds the first failure.
class Reader {
public:
    Reader(const uint32_t* tokens, size_t count) : tokens_(tokens), count_(count) {}
    bool Parse(ShaderTranslation& out, std::vector<Instruction>& instructions);
    std::string error;

private:
    // Returns false so that a check can be written as `condition || Fail(...)`. The first message
    // is kept, as it is closest to the cause. pos_ has usually moved past the token just read, so
    // the number in the message can be one beyond the offending token.
    bool Fail(const char* what)
    {
        if (error.empty()) {
            char text[160];
            std::snprintf(text, sizeof text, "%s at token %zu", what, pos_);
            error = text;
        }
        return false;
    }
    // The limit is end_, not count_: from shader model 2 on, an instruction cannot take tokens
    // from the one after it. On failure neither `value` nor pos_ changes.
    bool Token(uint32_t& value)
    {
        if (pos_ >= end_) return false;
        value = tokens_[pos_++];
        return true;
    }
    bool ReadDst(Param& p, bool written = true);
    bool ReadSrc(Param& p);
    bool ReadRelative(Param& p);
    bool CheckRegister(const Param& p, bool dst);
    bool CheckRows(const Param& p, uint32_t rows);
    bool ReadVersion(ShaderInfo& info);
    bool CheckModel(uint32_t op);
    bool ReadDeclaration(Instruction& ins, ShaderInfo& info);
    bool ReadDefinition(Instruction& ins);
    bool ReadOperands(Instruction& ins, const OpInfo& opInfo);
    bool CheckAddressOperands(const Instruction& ins);

    const uint32_t* tokens_;
    size_t count_;
    size_t pos_ = 0, end_ = 0;
    bool pixel_ = false;
    // Set just while the destination of a dcl or def is read. CheckRegister then admits registers
    // that an ordinary instruction may not write, such as inputs and constants.
    bool declaring_ = false;
    uint32_t major_ = 0, minor_ = 0;
    RegisterSet regs_{};
};

// Called after the operand's own token, when its relative bit is set. From 2.0 on the index
// register has a token of its own, which follows directly, so it must be consumed here before the
// next operand is read.
bool Reader::ReadRelative(Param& p)
{
    p.relative = true;
    if (major_ < 2) {  // vs_1_1: a0.x, no token of its own
        p.relType = REG_ADDR;
        p.relComponent = 0;
        return true;
    }
    uint32_t t = 0;
    if (!Token(t)) return Fail("relative address token missing");
    if ((t & 0x80000000u) == 0) return Fail("bad relative address token");
    p.relType = RegType(t);
    p.relNumber = t & 0x7FF;
    // Two bits starting at bit 16, the place of the first swizzle component, pick the part of a0
    // that is added: 1 leads to "a0.y" in the text.
    p.relComponent = (t >> 16) & 3;
    if (p.relNumber != 0) return Fail("bad relative address register");
    if (p.relType == REG_ADDR) {
        if (pixel_) return Fail("relative address register in a pixel shader");
    } else if (p.relType == REG_LOOP) {
        // vs_2_0 and later index constants by the loop counter; ps_3_0 its inputs.
        if (major_ < 2 || (pixel_ && major_ < 3)) return Fail("loop-relative addressing in this model");
    } else {
        return Fail("bad relative address register type");
    }
    return true;
}

// `written`: false for the operand of texkill, which is encoded as a destination but only read.
bool Reader::ReadDst(Param& p, bool written)
{
    uint32_t t = 0;
    if (!Token(t)) return Fail("destination missing");
    if ((t & 0x80000000u) == 0) return Fail("bad destination token");
    p.type = RegType(t);
    p.number = t & 0x7FF;
    p.mask = (t >> 16) & 15;
    p.modifier = (t >> 20) & 15;
    // A four-bit two's complement number: 1 stays 1 (times 2), 15 becomes -1 (divided by 2) and 13
    // becomes -3. The value 8 becomes -8 and is refused by the range check below.
    const uint32_t shift = (t >> 24) & 15;
    p.shift = shift < 8 ? static_cast<int>(shift) : static_cast<int>(shift) - 16;
    if (p.mask == 0) return Fail("empty write mask");
    // Result modifiers are single bits, and 1, 2 and 4 are accepted in any combination. Bit 1 is
    // saturate, which Assign turns into a clamp.
    if (p.modifier & ~7u) return Fail("bad result modifier");
    if (p.shift != 0 && !(pixel_ && major_ == 1)) return Fail("result shift outside ps_1_x");
    if (p.shift > 3 || p.shift < -3) return Fail("bad result shift");
    // Bit 13 marks relative addressing. As a destination it is allowed on the outputs of vs_3_0
    // and nowhere else.
    if (t & 0x2000) {
        if (!(major_ >= 3 && !pixel_ && p.type == REG_OUTPUT)) return Fail("relative destination");
        if (!ReadRelative(p)) return false;
    }
    return CheckRegister(p, written);
}

bool Reader::ReadSrc(Param& p)
{
    uint32_t t = 0;
    if (!Token(t)) return Fail("source missing");
    if ((t & 0x80000000u) == 0) return Fail("bad source token");
    p.type = RegType(t);
    p.number = t & 0x7FF;
    // Two bits per component from bit 16 up: 0xE4 decodes to 0, 1, 2, 3 (xyzw), 0x00 to xxxx and
    // 0x55 to yyyy.
    for (int i = 0; i < 4; ++i) p.swizzle[i] = static_cast<uint8_t>((t >> (16 + 2 * i)) & 3);
    p.modifier = (t >> 24) & 15;
    // 13 is the logical not, the highest modifier. It is let through here for boolean and
    // predicate operands; Writer::Source refuses it on a numeric one.
    if (p.modifier > 13) return Fail("bad source modifier");
    // Constants may be indexed in any vertex shader, by a0 or, from 2.0 on, by aL, and in ps_3_0
    // by aL. Inputs may be indexed in 3.0 alone and by aL alone.
    if (t & 0x2000) {
        const bool constant = p.type == REG_CONST;
        const bool input = p.type == REG_INPUT && major_ >= 3;
        if (!constant && !input) return Fail("relative source");
        if (pixel_ && major_ < 3) return Fail("relative source before ps_3_0");
        if (!ReadRelative(p)) return false;
        if (input && p.relType != REG_LOOP) return Fail("input indexed by another register than aL");
    }
    // For a relative operand this checks the constant part of the index. The sum is known when the
    // shader runs, so the generated text bounds it itself, through vq_cf or a clamp.
    return CheckRegister(p, false);
}

// `dst` means that the register is written. Each range test compares with the counts that
// RegistersOf gave for this version, so ReadVersion has to have run. The numbers end up as array
// indices and variable names in the text, which Writer does not check again.
bool Reader::CheckRegister(const Param& p, bool dst)
{
    const uint32_t n = p.number;
    const RegisterSet& r = regs_;
    // A dcl or def names inputs, constants, samplers and the misc registers in its destination token.
    if (declaring_ && p.type != REG_OUTPUT) dst = false;
    switch (p.type) {
    case REG_TEMP: return n < r.temps || Fail("temporary register out of range");
    case REG_INPUT:
        if (dst) return Fail("input register written");
        return n < r.inputs || Fail("input register out of range");
    case REG_CONST:
        if (dst) return Fail("constant register written");
        return n < r.floats || Fail("constant register out of range");
    case REG_ADDR:  // a0 in vertex shaders, t<n> in pixel shaders
        if (!pixel_) return n == 0 || Fail("address register out of range");
        return n < r.textures || Fail("texture register out of range");
    // Three registers of vs_1_1 and vs_2_x: 0 is the position, 1 the fog and 2 the point size, as
    // Assign maps them. From 3.0 on outputs get their meaning from a dcl, so this type is refused
    // there.
    case REG_RASTOUT:
        if (pixel_ || !dst || major_ >= 3) return Fail("rasteriser output misused");
        return n < 3 || Fail("rasteriser output out of range");
    case REG_ATTROUT:
        if (pixel_ || !dst || major_ >= 3) return Fail("colour output misused");
        return n < 2 || Fail("colour output out of range");
    // One register type with two uses: the 8 texture coordinate outputs before vs_3_0 and the 12
    // general outputs in it. The count comes from RegistersOf, the difference in meaning is made
    // in Writer::Assign.
    case REG_OUTPUT:
        if (pixel_ || !dst) return Fail("output misused");
        return n < r.outputs || Fail("output out of range");
    case REG_CONSTINT:
        if (dst && !declaring_) return Fail("integer constant written");
        return n < r.ints || Fail("integer constant out of range");
    case REG_CONSTBOOL: return n < r.bools || Fail("boolean constant out of range");
    case REG_COLOROUT:
        if (!pixel_ || !dst) return Fail("colour target misused");
        return n < r.colorTargets || Fail("colour target out of range");
    case REG_DEPTHOUT:
        if (!pixel_ || !dst || major_ < 2) return Fail("depth output misused");
        return n == 0 || Fail("depth output out of range");
    case REG_SAMPLER: return n < r.samplers || Fail("sampler out of range");
    case REG_LOOP:
        if (dst || major_ < 2) return Fail("loop register misused");
        return n == 0 || Fail("loop register out of range");
    case REG_MISCTYPE:
        if (!pixel_ || major_ < 3) return Fail("misc register misused");
        return n < 2 || Fail("misc register out of range");
    case REG_LABEL: return (major_ >= 2 && n < 2048) || Fail("label out of range");
    // There is one predicate register, and it exists from 2_1 on: both vs_2_0 and ps_2_0 are
    // excluded.
    case REG_PREDICATE:
        return (major_ >= 2 && !(major_ == 2 && minor_ == 0) && n == 0) || Fail("predicate register misused");
    default: return Fail("unknown register type");
    }
}

// The rows a matrix instruction reads from its second source stay in that source's register file.
bool Reader::CheckRows(const Param& p, uint32_t rows)
{
    if (p.type != REG_CONST && p.type != REG_TEMP && p.type != REG_INPUT) return Fail("matrix of another register");
    if (p.relative && p.type != REG_CONST) return Fail("relative matrix of another register");
    const uint32_t limit = p.type == REG_CONST ? regs_.floats : p.type == REG_TEMP ? regs_.temps : regs_.inputs;
    // With 256 constants, m4x4 on c252 uses c252 to c255 and passes (252 + 4 = 256), while c253
    // gives 257 and fails. The number has at most 11 bits, so the sum cannot overflow. Without
    // this test EmitMatrix, which adds the row to the number, would name registers outside the
    // file.
    return p.number + rows <= limit || Fail("matrix rows past the register file");
}

bool Reader::ReadVersion(ShaderInfo& info)
{
    if (count_ == 0) return Fail("empty stream");
    // The upper half tells the stage, the lower half holds major and minor: 0xFFFE0200 is vs_2_0
    // and 0xFFFF0104 is ps_1_4.
    const uint32_t version = tokens_[0];
    const uint32_t kind = version >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF) return Fail("bad version token");
    pixel_ = kind == 0xFFFF;
    major_ = (version >> 8) & 0xFF;
    minor_ = version & 0xFF;
    // Accepted are ps_1_1 to ps_1_4 and vs_1_1, and for both stages 2.0, 2.1 and 3.0. Later code
    // relies on this list, for example when it takes "major 1, minor below 4" to mean ps_1_1 to
    // ps_1_3.
    bool known = false;
    if (pixel_)
        known =
            (major_ == 1 && minor_ >= 1 && minor_ <= 4) || (major_ == 2 && minor_ <= 1) || (major_ == 3 && minor_ == 0);
    else known = (major_ == 1 && minor_ == 1) || (major_ == 2 && minor_ <= 1) || (major_ == 3 && minor_ == 0);
    if (!known) return Fail("unsupported shader version");
    regs_ = RegistersOf(pixel_, major_, minor_);
    info.pixel = pixel_;
    info.major = major_;
    info.minor = minor_;
    return true;
}

// The instruction sets of the models: what an instruction needs of the version it appears in.
bool Reader::CheckModel(uint32_t op)
{
    // This has to come first and return: the ps_1_x list further down does not name the
    // texture-address instructions and would refuse them.
    if (const AddressOpVersions* a = FindAddressOp(op)) {
        if (!pixel_ || major_ != 1 || minor_ < a->first || minor_ > a->last)
            return Fail("texture-address instruction outside its ps_1_x versions");
        return true;
    }
    if (op == OP_CMP || op == OP_CND) {
        if (!pixel_) return Fail("pixel instruction in a vertex shader");
        if (op == OP_CMP && major_ == 1 && minor_ < 2) return Fail("cmp before ps_1_2");
    }
    const bool pixelOnly =
        op == OP_TEXCOORD || op == OP_TEXKILL || op == OP_DSX || op == OP_DSY || op == OP_TEXLDD || op == OP_DP2ADD;
    if (pixelOnly && !pixel_) return Fail("pixel instruction in a vertex shader");
    if (op == OP_TEX && !pixel_) return Fail("texld in a vertex shader");
    // texldl is open to both stages of 3.0 and also to ps_2_1; vertex shaders before 3.0 have no
    // samplers at all.
    if (op == OP_TEXLDL && !(major_ >= 3 || (pixel_ && major_ >= 2 && minor_ >= 1))) return Fail("texldl before 3.0");
    if ((op == OP_TEXCOORD || op == OP_CND) && major_ >= 2) return Fail("ps_1_x instruction in a later model");
    if (pixel_ && major_ == 1) {
        // ps_1_x arithmetic: the vector operations, no matrices, no scalar or vertex-only ones.
        const bool allowed = op == OP_NOP || op == OP_MOV || op == OP_ADD || op == OP_SUB || op == OP_MAD ||
                             op == OP_MUL || op == OP_DP3 || op == OP_LRP || op == OP_CND || op == OP_CMP ||
                             op == OP_DEF || op == OP_TEXCOORD || op == OP_TEXKILL || op == OP_TEX ||
                             (op == OP_DP4 && minor_ >= 2) || (op == OP_PHASE && minor_ == 4);
        if (!allowed) return Fail("instruction not in ps_1_x");
    }
    if (op == OP_PHASE && !(pixel_ && major_ == 1 && minor_ == 4)) return Fail("phase outside ps_1_4");
    const bool flow = op == OP_CALL || op == OP_CALLNZ || op == OP_LOOP || op == OP_RET || op == OP_ENDLOOP ||
                      op == OP_LABEL || op == OP_REP || op == OP_ENDREP || op == OP_IF || op == OP_IFC ||
                      op == OP_ELSE || op == OP_ENDIF || op == OP_BREAK || op == OP_BREAKC || op == OP_BREAKP ||
                      op == OP_SETP || op == OP_MOVA || op == OP_DEFI || op == OP_DEFB;
    // mova is in the list but exempt here and below, since its rule differs: vertex shaders from
    // 2.0 on, as the next line tests.
    if (flow && major_ < 2 && op != OP_MOVA) return Fail("flow control before 2.0");
    if (op == OP_MOVA && (pixel_ || major_ < 2)) return Fail("mova outside vs_2_0 and later");
    // vs_2_0 may use flow control but ps_2_0 may not, and that covers setp, defi and defb too,
    // because they are part of the same list.
    if (flow && op != OP_MOVA && pixel_ && major_ == 2 && minor_ == 0) return Fail("flow control in ps_2_0");
    if ((op == OP_LOOP || op == OP_ENDLOOP) && pixel_ && major_ < 3) return Fail("loop before ps_3_0");
    return true;
}

// A dcl is followed by a usage token and then a destination token. Besides filling the
// instruction, which Writer walks again for inputs and outputs, this records samplers and vertex
// inputs in `info`.
bool Reader::ReadDeclaration(Instruction& ins, ShaderInfo& info)
{
    uint32_t d = 0;
    if (!Token(d)) return Fail("dcl token missing");
    if ((d & 0x80000000u) == 0) return Fail("bad dcl token");
    // Usage is in bits 0-4, its index in bits 16-19 and the sampler type in bits 27-30. The token
    // 0x80010005 is usage 5 with index 1, the second texture coordinate.
    ins.usage = d & 31;
    ins.usageIndex = (d >> 16) & 15;
    ins.samplerType = (d >> 27) & 15;
    ins.hasDst = true;
    declaring_ = true;
    const bool read = ReadDst(ins.dst);
    // Cleared before the result is tested, so that a failed read cannot leave the looser register
    // rules switched on.
    declaring_ = false;
    if (!read) return false;
    if (ins.dst.relative) return Fail("relative dcl");
    const uint32_t type = ins.dst.type;
    if (type == REG_SAMPLER) {
        if (ins.samplerType != SAMPLER_2D && ins.samplerType != SAMPLER_CUBE && ins.samplerType != SAMPLER_VOLUME)
            return Fail("bad sampler type");
        // SAMPLER_NONE doubles as "not declared yet". ReadDst has checked the number against the
        // sampler count, so it can index the array here.
        if (info.samplers[ins.dst.number] != SAMPLER_NONE) return Fail("sampler declared twice");
        if (!pixel_ && major_ < 3) return Fail("vertex sampler before vs_3_0");
        info.samplers[ins.dst.number] = static_cast<SamplerKind>(ins.samplerType);
    } else if (type == REG_INPUT || type == REG_OUTPUT || (pixel_ && type == REG_ADDR) || type == REG_MISCTYPE) {
        if (ins.usage > USAGE_SAMPLE) return Fail("bad usage");
        if (pixel_ && major_ < 2) return Fail("dcl in ps_1_x");
        // Vertex inputs are listed because each one becomes an `in` variable; a second dcl of the
        // same register would declare that variable twice. Pixel inputs are not listed: Writer
        // finds them through their dcl instructions.
        if (!pixel_ && type == REG_INPUT) {
            for (const ShaderInput& in : info.inputs)
                if (in.reg == ins.dst.number) return Fail("input declared twice");
            info.inputs.push_back({ins.dst.number, ins.usage, ins.usageIndex});
        }
        if (type == REG_OUTPUT && (pixel_ || major_ < 3)) return Fail("output dcl before vs_3_0");
    } else {
        return Fail("dcl of an undeclarable register");
    }
    return true;
}

// A def is a destination followed by bare values. They are taken as they are, without the high-bit
// test of parameter tokens, because any bit pattern is valid: a negative float has the top bit set
// and a positive one has not.
bool Reader::ReadDefinition(Instruction& ins)
{
    ins.hasDst = true;
    declaring_ = true;
    const bool read = ReadDst(ins.dst);
    declaring_ = false;
    if (!read) return false;
    const uint32_t op = ins.op;
    const uint32_t want = op == OP_DEF ? REG_CONST : op == OP_DEFI ? REG_CONSTINT : REG_CONSTBOOL;
    // A def writes a constant register: checked here instead of as a written register.
    if (ins.dst.type != want || ins.dst.relative) return Fail("def of the wrong register");
    // defb carries a single word, def and defi four.
    const int values = op == OP_DEFB ? 1 : 4;
    for (int i = 0; i < values; ++i)
        if (!Token(ins.literal[i])) return Fail("def values missing");
    return true;
}

// Reads the operands in the order they are encoded: destination, predicate, sources. The source
// count must be right for the version, because in major 1 nothing else marks where the instruction
// ends.
bool Reader::ReadOperands(Instruction& ins, const OpInfo& opInfo)
{
    const uint32_t op = ins.op;
    // Sources per model where they differ from the table.
    int sources = opInfo.src;
    // Before 3.0 sincos and sgn are encoded with two extra sources. They have to be read here, or
    // the length check in Parse would refuse the instruction; the writer computes the result from
    // the first source alone.
    if (op == OP_SINCOS) sources = major_ >= 3 ? 1 : 3;
    if (op == OP_SGN) sources = major_ >= 3 ? 1 : 3;
    // From 2.0 on texld names a coordinate and a sampler. ps_1_4 names just the coordinate, and
    // ps_1_1 to ps_1_3 name neither, since the destination's number gives both the stage and the
    // coordinate.
    if (op == OP_TEX) sources = pixel_ ? (major_ >= 2 ? 2 : (minor_ == 4 ? 1 : 0)) : 2;
    if (op == OP_TEXCOORD) sources = (pixel_ && major_ == 1 && minor_ == 4) ? 1 : 0;
    if (opInfo.dst) {
        ins.hasDst = true;
        if (!ReadDst(ins.dst, op != OP_TEXKILL)) return false;
    }
    // The predicate's token stands between the destination and the first source, so it cannot be
    // read any later than this.
    if (ins.predicated && !ReadSrc(ins.predicate)) return false;
    if (ins.predicated && ins.predicate.type != REG_PREDICATE) return Fail("predicate token of another register");
    ins.srcCount = sources;
    for (int i = 0; i < sources; ++i)
        if (!ReadSrc(ins.src[i])) return false;
    // Here the number of rows depends on the digit after the x: m4x3 reads three consecutive
    // registers and m3x4 four. The destination and the first source need no such test.
    if (op >= OP_M4x4 && op <= OP_M3x2) {
        const uint32_t rows = op == OP_M4x4 || op == OP_M3x4 ? 4 : op == OP_M3x2 ? 2 : 3;
        if (!CheckRows(ins.src[1], rows)) return false;
    }
    return CheckAddressOperands(ins);
}

// The register kinds of the ps_1_x texture instructions and of texkill (the register tables of
// each version: t<n> in ps_1_1-1_3, r<n> destinations and t<n> or r<n> coordinates in ps_1_4).
bool Reader::CheckAddressOperands(const Instruction& ins)
{
    const uint32_t op = ins.op;
    if (op == OP_TEXKILL) {
        const uint32_t t = ins.dst.type;
        const bool ok = (major_ == 1 && minor_ < 4) ? t == REG_ADDR
                        : major_ < 3                ? (t == REG_ADDR || t == REG_TEMP)
                                                    : (t == REG_TEMP || t == REG_INPUT);
        return ok || Fail("texkill of a register this model cannot test");
    }
    // The remaining rules are about ps_1_x, where the operand kinds of texture instructions are
    // fixed; from 2.0 on Writer::Texture checks the sampler operand itself.
    if (!(pixel_ && major_ == 1)) return true;
    const bool addressOp = FindAddressOp(op) != nullptr;
    if (op != OP_TEX && op != OP_TEXCOORD && !addressOp) return true;
    if (minor_ < 4) {
        if (ins.dst.type != REG_ADDR) return Fail("texture instruction of a non-texture register");
        // The register read is an earlier texture register.
        for (int i = 0; i < ins.srcCount; ++i) {
            const Param& s = ins.src[i];
            if (op == OP_TEXM3x3SPEC && i == 1) {
                if (s.type != REG_CONST) return Fail("texm3x3spec eye of another register");
                continue;
            }
            // The source must have a lower number than the destination: for t2 that allows t0 and
            // t1 but not t2 itself.
            if (s.type != REG_ADDR || s.number >= ins.dst.number) return Fail("texture instruction source register");
            // Modifier 4 is the signed expansion 2x - 1, which maps a texel's 0 to 1 range to -1
            // to 1; no other is accepted on these sources.
            if (s.modifier != 0 && s.modifier != 4) return Fail("texture instruction source modifier");
        }
        return true;
    }
    // ps_1_4: texld / texcrd r<n>, t<m> or r<m>; texdepth r5; bem r<n>.rg, src0, src1.
    if (ins.dst.type != REG_TEMP) return Fail("ps_1_4 texture instruction of a non-temporary register");
    if (op == OP_TEXDEPTH) return ins.dst.number == 5 || Fail("texdepth of another register than r5");
    if (op == OP_BEM) return ins.dst.mask == 3 || Fail("bem writes other components than .rg");
    const Param& s = ins.src[0];
    if (s.type != REG_ADDR && s.type != REG_TEMP) return Fail("texture coordinate of another register");
    // 9 and 10 are the divides by z and by w that Writer::Source writes, which is how ps_1_4
    // expresses a projected read.
    if (s.modifier != 0 && s.modifier != 9 && s.modifier != 10) return Fail("texture coordinate modifier");
    return true;
}

// Main loop of the reader: at its top pos_ is at the start of an instruction, a comment or the end
// token. Only instructions are appended to `instructions`; comments go to info.comments. The flags
// in `info` are gathered on the way, so they are complete only when this returns true.
bool Reader::Parse(ShaderTranslation& out, std::vector<Instruction>& instructions)
{
    ShaderInfo& info = out.info;
    if (!ReadVersion(info)) return false;
    pos_ = 1;
    while (true) {
        if (pos_ >= count_) return Fail("no end token");
        const uint32_t token = tokens_[pos_];
        const uint32_t op = token & 0xFFFF;
        // The whole token has to match. With any other bit set the opcode is still 0xFFFF, which
        // has no table row and is refused. tokenCount includes the end token, and ShaderByteLength
        // depends on that.
        if (token == 0x0000FFFF) {
            ++pos_;
            info.tokenCount = pos_;
            return true;
        }
        if (op == OP_COMMENT) {
            if (token & 0x80000000u) return Fail("bad comment token");
            const size_t length = (token >> 16) & 0x7FFF;
            // Written as a subtraction from the tokens left, which cannot wrap because pos_ is
            // below count_. With 6 tokens and a comment at 1, four tokens follow, so a length of 4
            // passes and 5 fails.
            if (length > count_ - pos_ - 1) return Fail("comment runs past the end");
            ShaderComment comment;
            comment.tokenOffset = pos_ + 1;
            comment.data.assign(tokens_ + pos_ + 1, tokens_ + pos_ + 1 + length);
            info.comments.push_back(std::move(comment));
            pos_ += 1 + length;
            continue;
        }
        // Bit 31 is set on parameter tokens and clear on instructions. Meeting one here means that
        // the previous major 1 instruction had more parameters than its opcode takes.
        if (token & 0x80000000u) return Fail("parameter token where an instruction was expected");
        const OpInfo* opInfo = FindOp(op);
        if (opInfo == nullptr) return Fail("unknown or unsupported instruction");
        Instruction ins;
        ins.op = op;
        ins.control = (token >> 16) & 0xFF;
        ins.predicated = (token >> 28) & 1;
        ins.coissue = (token >> 30) & 1;
        if (ins.coissue && !(pixel_ && major_ == 1)) return Fail("co-issue outside ps_1_x");
        if (ins.predicated && major_ < 2) return Fail("predication before 2.0");
        if (token & 0x20000000u) return Fail("reserved instruction bit");
        ++pos_;
        // From 2.0 on bits 24-27 give the number of parameter tokens, which becomes the limit for
        // Token. Major 1 instructions are not measured this way, so for them the limit is the end
        // of the stream.
        if (major_ >= 2) {
            const size_t length = (token >> 24) & 15;
            if (length > count_ - pos_) return Fail("instruction runs past the end");
            end_ = pos_ + length;
        } else {
            end_ = count_;
        }
        if (!CheckModel(op)) return false;
        bool read = false;
        if (op == OP_DCL) read = ReadDeclaration(ins, info);
        else if (op == OP_DEF || op == OP_DEFI || op == OP_DEFB) read = ReadDefinition(ins);
        else read = ReadOperands(ins, *opInfo);
        if (!read) return false;
        // Token stops at end_, so a difference here means tokens left over. Accepting them would
        // make the loop take a parameter for the next instruction.
        if (major_ >= 2 && pos_ != end_) return Fail("instruction length does not match its parameters");
        end_ = count_;
        // This is the highest target number plus one, not a count of writes: a shader that writes
        // just oC2 gives 3, and Writer then declares targets 0 to 2.
        if (ins.hasDst && ins.dst.type == REG_COLOROUT)
            info.colorTargets = std::max(info.colorTargets, ins.dst.number + 1);
        if (ins.hasDst && ins.dst.type == REG_DEPTHOUT) info.writesDepth = true;
        if (op == OP_TEXDEPTH || op == OP_TEXM3x2DEPTH) info.writesDepth = true;
        if (ins.hasDst && ins.dst.type == REG_RASTOUT && ins.dst.number == 1) info.writesFog = true;
        // dsy and misc register 0 (vPos) give results that depend on the vertical direction or
        // position of the pixel rows, which is what this flag reports.
        if (op == OP_DSY) info.readsRows = true;
        for (int i = 0; i < ins.srcCount; ++i)
            if (ins.src[i].type == REG_MISCTYPE && ins.src[i].number == 0) info.readsRows = true;
        // ps_1_x stages the cube-mapping instructions sample.
        if (op == OP_TEXM3x3TEX || op == OP_TEXM3x3SPEC || op == OP_TEXM3x3VSPEC)
            info.samplers[ins.dst.number] = SAMPLER_CUBE;
        instructions.push_back(ins);
    }
}

// ---- GLSL writer ----

const char kComponents[] = "xyzw";

// Mask 5 gives "xz". ReadDst refuses an empty mask, so the text pasted behind a dot has at least
// one component.
std::string MaskText(uint32_t mask)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) text += kComponents[i];
    return text;
}

// Constants are written as bits, not as decimals, so that rounding cannot change them and NaN,
// infinity and negative zero survive: 1.0 becomes uintBitsToFloat(0x3F800000u).
std::string FloatBits(uint32_t bits)
{
    char text[48];
    std::snprintf(text, sizeof text, "uintBitsToFloat(0x%08Xu)", bits);
    return text;
}

const char* UsageName(uint32_t usage)
{
    static const char* const kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    return usage < 14 ? kNames[usage] : "UNKNOWN";
}

// The varying a vs_3_0 output or ps_3_0 input of (usage, index) travels in; "" for position.
std::string SemanticVarying(uint32_t usage, uint32_t index, bool& standard)
{
    // `standard` is true for the varyings that WriteInterface declares in each shader (two
    // colours, eight texture coordinates, fog). For any other name, such as vq_NORMAL0 or
    // vq_TEXCOORD9, the caller must add the declaration. Both stages build their names here, which
    // is what makes them link.
    standard = true;
    if (usage == USAGE_COLOR && index < 2) return "vq_COLOR" + std::to_string(index);
    if (usage == USAGE_TEXCOORD && index < 8) return "vq_TEXCOORD" + std::to_string(index);
    if (usage == USAGE_FOG && index == 0) return "vq_FOG";
    standard = false;
    return std::string("vq_") + UsageName(usage) + std::to_string(index);
}

// The operator for the scalar tests of ifc and breakc. Codes 0 and 7 give null, which callers have
// to check before adding the result to a string.
const char* CompareText(uint32_t control)
{
    switch (control) {
    case 1: return ">";
    case 2: return "==";
    case 3: return ">=";
    case 4: return "<";
    case 5: return "!=";
    case 6: return "<=";
    default: return nullptr;
    }
}

// The same codes as CompareText, as the component-wise functions setp needs, since GLSL's
// operators do not compare vectors by component. The two lists must stay in step.
const char* CompareFunction(uint32_t control)
{
    switch (control) {
    case 1: return "greaterThan";
    case 2: return "equal";
    case 3: return "greaterThanEqual";
    case 4: return "lessThan";
    case 5: return "notEqual";
    case 6: return "lessThanEqual";
    default: return nullptr;
    }
}

// A buffer each thread keeps for its translations, handed out empty: a run of them (a device's
// built-in shaders) reuses its room instead of growing a text and a list from nothing each time,
// where every step of growth past the small sizes is a trip through the C library's heap. A
// buffer grown past 1 MiB (a huge shader) is given back on the next call.
template <class Buffer> Buffer& ThreadBuffer()
{
    // There is one buffer per thread and per type, so the reference is good until the next call
    // for the same type on that thread. TranslateShader holds the instruction list while Write
    // uses the string; being different types, they do not disturb each other.
    thread_local Buffer buffer;
    // Capacity is turned into bytes, so the limit is the same for text and for instructions.
    // Swapping with a temporary really releases the memory, which clear() would keep.
    if (buffer.capacity() * sizeof(buffer[0]) > (size_t{1} << 20)) Buffer().swap(buffer);
    buffer.clear();
    return buffer;
}

// Writes the GLSL of one shader. The body is generated first and, while doing so, notes which
// registers and helpers it uses; the declarations are written afterwards from those notes. The
// notes are not reset, so an object serves one Write call. It keeps references to the info and the
// instructions, which must outlive it.
class Writer {
public:
    Writer(const ShaderInfo& info, const std::vector<Instruction>& instructions) : info_(info), ins_(instructions) {}
    bool Write(std::string& glsl);
    std::string error;

private:
    bool Fail(const char* what)
    {
        if (error.empty()) error = what;
        return false;
    }
    // Appends a statement to the function being generated. body_ must not be null; WriteBody skips
    // or refuses instructions while it is.
    void Line(const std::string& text)
    {
        body_->append(static_cast<size_t>(indent_) * 4, ' ').append(text).append("\n");
    }
    std::string Relative(const Param& p);
    bool Register(const Param& p, std::string& out);
    bool Source(const Param& p, std::string& out);
    bool Scalar(const Param& p, std::string& out);
    bool BoolSource(const Param& p, std::string& out);
    bool IntSource(const Param& p, std::string& out);
    bool Assign(const Instruction& ins, const std::string& value);
    bool Emit(const Instruction& ins);
    bool EmitArithmetic(const Instruction& ins, const std::string& a, const std::string& b, const std::string& c,
                        bool& handled);
    bool EmitScalar(const Instruction& ins, bool& handled);
    bool EmitMatrix(const Instruction& ins, const std::string& a);
    bool EmitPixel(const Instruction& ins, const std::string& a, const std::string& b, bool& handled);
    bool EmitFlow(const Instruction& ins, const std::string& a, const std::string& b);
    bool EmitCondition(const Instruction& ins, const std::string& a, const std::string& b);
    bool EmitLoop(const Instruction& ins, const std::string& a, const std::string& b);
    bool EmitCall(const Instruction& ins);
    bool Texture(const Instruction& ins);
    bool TextureAddress(const Instruction& ins);
    bool TextureMatrixRow(const Instruction& ins, uint32_t rows, const std::string& source);
    std::string Sample(uint32_t stage, const std::string& coord);
    std::string ConstantFloat(uint32_t n) const;
    bool WriteBody();
    void WriteInterface(std::string& s);
    void WriteRegisters(std::string& s);
    void WriteHelpers(std::string& s);
    bool WriteMain(std::string& s);

    const ShaderInfo& info_;
    const std::vector<Instruction>& ins_;
    std::string* body_ = nullptr;
    // A map keeps its elements in place when others are added, so body_ can go on pointing at one
    // of these strings.
    std::map<uint32_t, std::string> functions_;  // label -> body
    std::string main_;
    int indent_ = 1;
    // An ifc is entered as OP_IF too, and `else` changes its entry to OP_ELSE, by which a second
    // else is noticed.
    std::vector<uint32_t> blocks_;  // open flow blocks (OP_IF, OP_LOOP, OP_REP)
    // Number of open loops, used as the suffix of loop variables so that nested loops have
    // different names.
    int loopDepth_ = 0;
    std::map<uint32_t, const Instruction*> defF_, defI_, defB_;
    // Filled while statements are generated, so they can be used for declarations only after
    // WriteBody. Being sorted, they give the same text for the same shader each time.
    std::set<uint32_t> temps_, textures_, calls_;
    bool usesA0_ = false, usesAL_ = false, usesP0_ = false, usesOutputs_ = false, usesPos_ = false, usesFog_ = false;
    bool usesPts_ = false, usesDepth_ = false;
    bool relativeConstants_ = false;
    bool relativeInputs_ = false;  // vs_3_0 reads v[aL + n]
    bool inFunction_ = false;
    // The texm3x2* / texm3x3* rows computed so far (into vq_m) and the register of the first.
    uint32_t matrixRows_ = 0, matrixBase_ = 0, matrixSize_ = 0;
};

// A constant with a def is read from its own variable vq_d<n>, which hides whatever the
// application stored in that slot of the uniform array.
std::string Writer::ConstantFloat(uint32_t n) const
{
    if (defF_.count(n)) return "vq_d" + std::to_string(n);
    return "vq_k.c[" + std::to_string(n) + "]";
}

std::string Writer::Relative(const Param& p)
{
    if (p.relType == REG_LOOP) {
        usesAL_ = true;
        return "aL";
    }
    usesA0_ = true;
    return std::string("a0.") + kComponents[p.relComponent];
}

// Gives the text of a register read as a vec4, without swizzle or modifier, and notes the use so
// that the register gets declared. Integer, boolean and address registers are converted to vec4,
// so that Source can treat all kinds alike.
bool Writer::Register(const Param& p, std::string& out)
{
    const std::string n = std::to_string(p.number);
    switch (p.type) {
    case REG_TEMP:
        temps_.insert(p.number);
        out = "r" + n;
        return true;
    case REG_INPUT:
        if (!info_.pixel) {
            bool declared = false;
            for (const ShaderInput& in : info_.inputs) declared |= in.reg == p.number;
            // The index is clamped to the array: with aL = 20 and n = 2 the sum 22 reads element
            // 15. The flag makes WriteMain copy the declared inputs into vq_vin before the body
            // runs.
            if (p.relative) {  // vs_3_0: v[aL + n] over the sixteen inputs, undeclared ones reading 0
                relativeInputs_ = true;
                out = "vq_vin[clamp(" + Relative(p) + " + " + n + ", 0, 15)]";
                return true;
            }
            // An undeclared register has no `in` variable, so its name would not compile.
            if (!declared) return Fail("undeclared input read");
            out = "vq_v" + n;
            return true;
        }
        if (info_.major >= 3) {
            out = p.relative ? "vq_in[clamp(" + Relative(p) + " + " + n + ", 0, 9)]" : "vq_in[" + n + "]";
            return true;
        }
        out = "vq_COLOR" + n;
        return true;
    case REG_CONST:
        // The index is known only when the shader runs, so it may hit a constant that has a def.
        // The function vq_cf handles this, and it also returns zeros outside the register file.
        if (p.relative) {
            relativeConstants_ = true;
            out = "vq_cf(" + Relative(p) + " + " + n + ")";
        } else {
            out = ConstantFloat(p.number);
        }
        return true;
    case REG_ADDR:
        if (!info_.pixel) {
            usesA0_ = true;
            out = "vec4(a0)";
            return true;
        }
        // In ps_1_1 to ps_1_3 t<n> is a variable that texture instructions fill and later ones
        // read. From ps_1_4 on the same register type is the interpolated coordinate itself.
        if (info_.major == 1 && info_.minor < 4) {
            textures_.insert(p.number);
            out = "t" + n;
        } else {
            out = "vq_TEXCOORD" + n;
        }
        return true;
    case REG_CONSTINT: {
        std::string i;
        if (!IntSource(p, i)) return false;
        out = "vec4(" + i + ")";
        return true;
    }
    case REG_CONSTBOOL: {
        std::string b;
        if (!BoolSource(p, b)) return false;
        out = "vec4(" + b + " ? 1.0 : 0.0)";
        return true;
    }
    case REG_LOOP:
        usesAL_ = true;
        out = "vec4(float(aL))";
        return true;
    // Register 0 is the pixel position, prepared in main as vq_vPos. Register 1 is the facing,
    // given as 1 or -1 so that a shader can test its sign.
    case REG_MISCTYPE:
        if (p.number == 0) {
            usesPos_ = true;
            out = "vq_vPos";
        } else {
            out = "vec4(gl_FrontFacing ? 1.0 : -1.0)";
        }
        return true;
    case REG_PREDICATE:
        usesP0_ = true;
        out = "vec4(p0)";
        return true;
    default: return Fail("register cannot be read");
    }
}

// Turns an operand into an expression by applying the swizzle first and then the modifier. The
// result is a vec4 wrapped in parentheses or a function call, so callers can put operators next to
// it without changing the precedence.
bool Writer::Source(const Param& p, std::string& out)
{
    std::string r;
    if (!Register(p, r)) return false;
    std::string swz;
    if (!(p.swizzle[0] == 0 && p.swizzle[1] == 1 && p.swizzle[2] == 2 && p.swizzle[3] == 3)) {
        swz = ".";
        for (int i = 0; i < 4; ++i) swz += kComponents[p.swizzle[i]];
    }
    const std::string x = "(" + r + ")" + swz;
    // Example: modifier 4 on a value of 0.75 gives 2.0 * 0.75 - 1.0 = 0.5. The divides 9 and 10
    // use z and w of the swizzled value, not of the bare register.
    switch (p.modifier) {
    case 0: out = x; break;
    case 1: out = "(-" + x + ")"; break;
    case 2: out = "(" + x + " - 0.5)"; break;
    case 3: out = "(0.5 - " + x + ")"; break;
    case 4: out = "(2.0 * " + x + " - 1.0)"; break;
    case 5: out = "(1.0 - 2.0 * " + x + ")"; break;
    case 6: out = "(1.0 - " + x + ")"; break;
    case 7: out = "(2.0 * " + x + ")"; break;
    case 8: out = "(-2.0 * " + x + ")"; break;
    case 9: out = "(" + x + " / " + x + ".z)"; break;
    case 10: out = "(" + x + " / " + x + ".w)"; break;
    case 11: out = "abs(" + x + ")"; break;
    case 12: out = "(-abs(" + x + "))"; break;
    default: return Fail("source modifier not allowed here");
    }
    return true;
}

// The scalar a replicate-swizzled source names (the last selected component otherwise).
bool Writer::Scalar(const Param& p, std::string& out)
{
    // The .w is taken after the swizzle: ".yyyy" gives y, and an operand without a swizzle gives
    // its w.
    std::string v;
    if (!Source(p, v)) return false;
    out = "(" + v + ").w";
    return true;
}

bool Writer::BoolSource(const Param& p, std::string& out)
{
    if (p.type == REG_CONSTBOOL) {
        // Boolean constants lie four to an ivec4: b6 is read as vq_k.b[1][2]. One with a defb
        // becomes a literal, with nothing left to read at run time.
        auto def = defB_.find(p.number);
        if (def != defB_.end()) out = def->second->literal[0] ? "true" : "false";
        else out = "(vq_k.b[" + std::to_string(p.number / 4) + "][" + std::to_string(p.number % 4) + "] != 0)";
        if (p.modifier == 13) out = "(!" + out + ")";
        else if (p.modifier != 0) return Fail("modifier on a boolean");
        return true;
    }
    if (p.type == REG_PREDICATE) {
        usesP0_ = true;
        // A condition is a single value, so the first swizzle component alone picks the
        // predicate's component.
        out = std::string("p0.") + kComponents[p.swizzle[0]];
        if (p.modifier == 13) out = "(!" + out + ")";
        else if (p.modifier != 0) return Fail("modifier on a predicate");
        return true;
    }
    return Fail("boolean source of another register");
}

bool Writer::IntSource(const Param& p, std::string& out)
{
    if (p.type != REG_CONSTINT) return Fail("integer source of another register");
    auto def = defI_.find(p.number);
    if (def != defI_.end()) {
        char text[96];
        // The cast prints the stored bits as signed numbers, so 0xFFFFFFFF becomes -1, a usable
        // step or start value for a loop.
        std::snprintf(text, sizeof text, "ivec4(%d, %d, %d, %d)", static_cast<int32_t>(def->second->literal[0]),
                      static_cast<int32_t>(def->second->literal[1]), static_cast<int32_t>(def->second->literal[2]),
                      static_cast<int32_t>(def->second->literal[3]));
        out = text;
    } else {
        out = "vq_k.i[" + std::to_string(p.number) + "]";
    }
    return true;
}

// The common path for register results: it picks the target, then applies shift, saturate, integer
// rounding, predicate and write mask. `value` has to be a vec4 expression, because the mask is
// applied to it as a swizzle.
bool Writer::Assign(const Instruction& ins, const std::string& value)
{
    const Param& d = ins.dst;
    std::string target;
    const std::string n = std::to_string(d.number);
    bool integer = false;
    switch (d.type) {
    case REG_TEMP:
        temps_.insert(d.number);
        target = "r" + n;
        break;
    case REG_ADDR:
        if (!info_.pixel) {
            usesA0_ = true;
            target = "a0";
            integer = true;
        } else {
            textures_.insert(d.number);
            // From ps_1_4 on texture registers are interpolated inputs, and an `in` variable
            // cannot be assigned.
            if (!(info_.major == 1 && info_.minor < 4)) return Fail("texture register written");
            target = "t" + n;
        }
        break;
    case REG_RASTOUT:
        if (d.number == 0) target = "vq_oPos";
        else if (d.number == 1) {
            usesFog_ = true;
            target = "vq_oFog";
        } else {
            usesPts_ = true;
            target = "vq_oPts";
        }
        break;
    case REG_ATTROUT: target = "vq_COLOR" + n; break;
    case REG_OUTPUT:
        if (info_.major >= 3) {
            usesOutputs_ = true;
            target = d.relative ? "vq_o[clamp(" + Relative(d) + " + " + n + ", 0, 11)]" : "vq_o[" + n + "]";
        } else {
            target = "vq_TEXCOORD" + n;
        }
        break;
    case REG_COLOROUT: target = "vq_oC" + n; break;
    case REG_DEPTHOUT:
        usesDepth_ = true;
        target = "vq_oDepth";
        break;
    case REG_PREDICATE: return Fail("predicate written outside setp");
    default: return Fail("register cannot be written");
    }
    std::string v = "(" + value + ")";
    // The shift comes before the clamp: 0.75 with a shift of 1 and saturate gives 1.5 and then
    // 1.0. In the other order the result could leave the 0 to 1 range.
    if (d.shift > 0) v = "(" + v + " * " + std::to_string(1 << d.shift) + ".0)";
    if (d.shift < 0) v = "(" + v + " / " + std::to_string(1 << -d.shift) + ".0)";
    if (d.modifier & 1) v = "clamp(" + v + ", 0.0, 1.0)";
    // a0 holds integers. mova rounds to the nearest and a plain mov rounds down: 1.7 becomes
    // floor(2.2) = 2 with mova and 1 with mov.
    if (integer) v = "ivec4(floor(" + v + (ins.op == OP_MOVA ? " + 0.5" : "") + "))";
    if (ins.predicated) {
        std::string p;
        Param pred = ins.predicate;
        usesP0_ = true;
        // The complete value goes to a temporary before any component is stored. The value may
        // read the target itself, as in r0.xy = r0.yx, and the single stores below would otherwise
        // feed new components into later ones.
        Line("vq_tmp = " + (integer ? std::string("vec4(") + v + ")" : v) + ";");
        for (int i = 0; i < 4; ++i) {
            if (!(d.mask & (1u << i))) continue;
            std::string cond = std::string("p0.") + kComponents[pred.swizzle[i]];
            if (pred.modifier == 13) cond = "!" + cond;
            const std::string c(1, kComponents[i]);
            Line("if (" + cond + ") " + target + "." + c + " = " + (integer ? "int(vq_tmp." + c + ")" : "vq_tmp." + c) +
                 ";");
        }
        return true;
    }
    // The mask stands on both sides, so components keep their places: mask 5 writes r0.xz from the
    // value's x and z.
    Line(target + "." + MaskText(d.mask) + " = " + v + "." + MaskText(d.mask) + ";");
    return true;
}

// A texel of `stage` at `coord` (a vec4), through the coordinate guard `vq_tc`; ps_1_x stages
// are 2D unless an instruction samples them as a cube.
std::string Writer::Sample(uint32_t stage, const std::string& coord)
{
    // The name vq_s<stage> and the choice of 2D for an undeclared stage have to match what
    // WriteInterface declares for ps_1_x.
    SamplerKind kind = info_.samplers[stage];
    if (kind == SAMPLER_NONE) kind = SAMPLER_2D;
    const char* c = kind == SAMPLER_2D ? ".xy" : ".xyz";
    return "texture(vq_s" + std::to_string(stage) + ", vq_tc(" + coord + ")" + c + ")";
}

bool Writer::Texture(const Instruction& ins)
{
    // ps_1_1-1_3: tex t<n> samples stage n at texture coordinate n.
    if (info_.pixel && info_.major == 1) {
        const uint32_t stage = ins.dst.number;
        std::string coord;
        if (info_.minor < 4) {
            if (ins.dst.type != REG_ADDR) return Fail("tex of a non-texture register");
            coord = "vq_TEXCOORD" + std::to_string(stage);
        } else {
            if (ins.dst.type != REG_TEMP) return Fail("texld of a non-temporary register");
            const Param& s = ins.src[0];
            if (s.type != REG_ADDR && s.type != REG_TEMP) return Fail("texld coordinate register");
            if (!Source(s, coord)) return false;
        }
        // A ps_1_x texture read fills the whole register, so the mask in the token is replaced by
        // a full one in a copy; shift and saturate still apply.
        Instruction copy = ins;
        copy.dst.mask = 15;
        return Assign(copy, Sample(stage, coord));
    }
    const Param& s = ins.src[1];
    if (s.type != REG_SAMPLER) return Fail("texture instruction without a sampler");
    const SamplerKind kind = info_.samplers[s.number];
    // Without a dcl there is neither a uniform nor a known dimension to write the call with.
    if (kind == SAMPLER_NONE) return Fail("undeclared sampler");
    std::string source;
    if (!Source(ins.src[0], source)) return false;
    // Every coordinate reaches the sampler through the guard: no NaN or infinity (a projective
    // divide by zero, arithmetic on unwritten inputs) is handed to the driver.
    const std::string coord = "vq_tc(" + source + ")";
    // The stages use different prefixes because uniforms of one name in a linked program are one
    // uniform: sampler 0 of the vertex shader would otherwise share its texture unit with sampler
    // 0 of the pixel shader.
    const std::string sampler = (info_.pixel ? "vq_s" : "vq_vs_s") + std::to_string(s.number);
    const char* c = kind == SAMPLER_2D ? ".xy" : ".xyz";
    std::string value;
    if (ins.op == OP_TEXLDL) {
        value = "textureLod(" + sampler + ", " + coord + c + ", " + coord + ".w)";
    } else if (ins.op == OP_TEXLDD) {
        // The two gradients are ordinary operands and can hold NaN or infinity as well, so they go
        // through the guard like the coordinate.
        std::string dx, dy;
        if (!Source(ins.src[2], dx) || !Source(ins.src[3], dy)) return false;
        value =
            "textureGrad(" + sampler + ", " + coord + c + ", vq_tc(" + dx + ")" + c + ", vq_tc(" + dy + ")" + c + ")";
    } else if (ins.control == 1) {  // texldp: the divide by w is made here, so that it is guarded too
        // A cube is read without the divide, as a positive scale of the direction vector does not
        // change the texel. For the others (2, 4, 0, 2) becomes (1, 2, 0, 1), and the guard acts
        // after the division, so that a w of 0 is covered.
        if (kind == SAMPLER_CUBE) value = "texture(" + sampler + ", " + coord + ".xyz)";
        else value = "texture(" + sampler + ", vq_tc((" + source + ") / (" + source + ").w)" + c + ")";
    } else if (ins.control == 2) {  // texldb
        value = "texture(" + sampler + ", " + coord + c + ", " + coord + ".w)";
    } else if (ins.control == 0) {
        value = "texture(" + sampler + ", " + coord + c + ")";
    } else {
        return Fail("bad texld control");
    }
    // From 2.0 on the sampler operand's swizzle reorders the texel that was read, so it is added
    // behind the texture call.
    if (!(s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3)) {
        value = "(" + value + ").";
        for (int i = 0; i < 4; ++i) value += kComponents[s.swizzle[i]];
    }
    return Assign(ins, value);
}

// One row of a texm3x2* / texm3x3* matrix: vq_m.<row> = dot(texture coordinate m, t<n>). The rows
// come from consecutive texture registers, the pads first, as the instructions require.
bool Writer::TextureMatrixRow(const Instruction& ins, uint32_t rows, const std::string& source)
{
    const uint32_t m = ins.dst.number;
    // The first row fixes the base register and the matrix size. The next rows must be of the same
    // size and in the registers that follow: with a base of t1, the second row is t1 + 1 = t2 and
    // the third t3.
    if (matrixRows_ == 0) {
        matrixBase_ = m;
        matrixSize_ = rows;
    } else if (matrixSize_ != rows || m != matrixBase_ + matrixRows_) {
        return Fail("texture matrix rows out of sequence");
    }
    Line(std::string("vq_m.") + kComponents[matrixRows_] + " = dot(vq_TEXCOORD" + std::to_string(m) + ".xyz, (" +
         source + ").xyz);");
    ++matrixRows_;
    return true;
}

// The ps_1_x texture-address instructions on t<m> (dst) and t<n> (src0), with the bump-mapping
// matrix and luminance of stage m from the draw block:
//   texbem:   t<m> = texel(m, tc<m>.xy + t<n>.r * (M00, M01) + t<n>.g * (M10, M11))
//   texbeml:  texbem's texel, rgb times saturate(t<n>.b * scale + offset)
//   bem:      r<m>.rg = src0.rg + src1.r * (M00, M01) + src1.g * (M10, M11)   (ps_1_4)
//   texreg2ar / texreg2gb / texreg2rgb: texel(m, t<n>.ar / .gb / .rgb)
//   texdp3tex: texel(m, (dot(tc<m>.xyz, t<n>.rgb), 0));  texdp3: that dot in all four
//   texm3x2pad, texm3x2tex: texel(m, (row 1, row 2));  texm3x2depth: depth = row 1 / row 2 (1 when 0)
//   texm3x3pad x2, then texm3x3tex: texel(m, N) of a cube, texm3x3: (N, 1), texm3x3spec and
//   texm3x3vspec: texel(m, 2 * N (N.E) / (N.N) - E), E from c<k> or from the three coordinates' w
//   texdepth r5: depth = r5.r / r5.g (1 when r5.g is 0)
bool Writer::TextureAddress(const Instruction& ins)
{
    const uint32_t m = ins.dst.number;
    const std::string ms = std::to_string(m);
    const std::string tc = "vq_TEXCOORD" + ms;
    std::string t;
    // texdepth has no source, and `t` stays empty for it.
    if (ins.srcCount > 0 && !Source(ins.src[0], t)) return false;
    // Most of these instructions write a whole texture register, so they use this copy with a full
    // mask. bem keeps its own instruction, because it writes .rg and must leave the other two
    // components alone.
    Instruction full = ins;
    full.dst.mask = 15;
    const std::string env = "vq_StageBumpMatrix[" + ms + "]";
    switch (ins.op) {
    case OP_TEXBEM:
    case OP_TEXBEML: {
        // Example: t<n> = (0.5, 0.25) with a stage matrix of (0.1, 0, 0, 0.2) moves the coordinate
        // by 0.5 * (0.1, 0) + 0.25 * (0, 0.2) = (0.05, 0.05).
        std::string v = Sample(m, "vec4(" + tc + ".xy + (" + t + ").x * " + env + ".xy + (" + t + ").y * " + env +
                                      ".zw, 0.0, 0.0)");
        if (ins.op == OP_TEXBEML)
            v = "(" + v + " * vec4(vec3(clamp((" + t + ").z * vq_StageBumpLuminance[" + ms +
                "].x + vq_StageBumpLuminance[" + ms + "].y, 0.0, 1.0)), 1.0))";
        return Assign(full, v);
    }
    case OP_BEM: {
        std::string b;
        if (!Source(ins.src[1], b)) return false;
        return Assign(ins, "vec4((" + t + ").xy + (" + b + ").x * " + env + ".xy + (" + b + ").y * " + env +
                               ".zw, 0.0, 0.0)");
    }
    case OP_TEXREG2AR: return Assign(full, Sample(m, "vec4((" + t + ").wx, 0.0, 0.0)"));
    case OP_TEXREG2GB: return Assign(full, Sample(m, "vec4((" + t + ").yz, 0.0, 0.0)"));
    case OP_TEXREG2RGB: return Assign(full, Sample(m, "vec4((" + t + ").xyz, 0.0)"));
    case OP_TEXDP3TEX: return Assign(full, Sample(m, "vec4(dot(" + tc + ".xyz, (" + t + ").xyz), 0.0, 0.0, 0.0)"));
    case OP_TEXDP3: return Assign(full, "vec4(dot(" + tc + ".xyz, (" + t + ").xyz))");
    case OP_TEXM3x2PAD:
    case OP_TEXM3x3PAD: {
        const uint32_t rows = ins.op == OP_TEXM3x2PAD ? 2 : 3;
        // Leaves the last row to the closing instruction: a two-row matrix takes one pad and a
        // three-row matrix two. With one row done, 1 + 1 >= 2 refuses a second texm3x2pad, while 1
        // + 1 >= 3 is false and lets the second texm3x3pad through.
        if (matrixRows_ + 1 >= rows && matrixRows_ != 0) return Fail("too many texture matrix pads");
        return TextureMatrixRow(ins, rows, t);
    }
    case OP_TEXM3x2TEX:
    case OP_TEXM3x2DEPTH:
        if (matrixRows_ != 1 || !TextureMatrixRow(ins, 2, t)) return Fail("texm3x2 without its pad");
        // Resetting the count lets the shader start another matrix, and WriteBody treats a nonzero
        // count at the end as an unfinished one.
        matrixRows_ = 0;
        if (ins.op == OP_TEXM3x2TEX) return Assign(full, Sample(m, "vec4(vq_m.xy, 0.0, 0.0)"));
        usesDepth_ = true;
        Line("vq_oDepth.x = vq_m.y == 0.0 ? 1.0 : vq_m.x / vq_m.y;");
        return true;
    case OP_TEXM3x3TEX:
    case OP_TEXM3x3:
    case OP_TEXM3x3SPEC:
    case OP_TEXM3x3VSPEC: {
        if (matrixRows_ != 2 || !TextureMatrixRow(ins, 3, t)) return Fail("texm3x3 without its two pads");
        matrixRows_ = 0;
        if (ins.op == OP_TEXM3x3) return Assign(full, "vec4(vq_m, 1.0)");
        if (ins.op == OP_TEXM3x3TEX) return Assign(full, Sample(m, "vec4(vq_m, 0.0)"));
        std::string eye;
        if (ins.op == OP_TEXM3x3SPEC) {
            if (!Source(ins.src[1], eye)) return false;
            eye = "(" + eye + ").xyz";
        } else {
            // Without an eye constant, the eye vector is spread over the w components of the three
            // texture coordinates that belong to the rows.
            eye = "vec3(vq_TEXCOORD" + std::to_string(matrixBase_) + ".w, vq_TEXCOORD" +
                  std::to_string(matrixBase_ + 1) + ".w, " + tc + ".w)";
        }
        Line("vq_e = " + eye + ";");
        // Dividing by N.N means that the normal need not have unit length: N = (0, 0, 2) and E =
        // (1, 0, 1) give 2 * N * 2 / 4 - E = (-1, 0, 1). A zero normal gives NaN, which the guard
        // in Sample turns into 0.
        return Assign(full, Sample(m, "vec4(2.0 * vq_m * dot(vq_m, vq_e) / dot(vq_m, vq_m) - vq_e, 0.0)"));
    }
    case OP_TEXDEPTH:
        usesDepth_ = true;
        // The statement names r5 directly without going through Register, so its use has to be
        // noted by hand or r5 might not be declared.
        temps_.insert(5);
        Line("vq_oDepth.x = r5.y == 0.0 ? 1.0 : r5.x / r5.y;");
        return true;
    default: return Fail("instruction not supported");
    }
}

// The vector arithmetic; `handled` false for an instruction of another family.
bool Writer::EmitArithmetic(const Instruction& ins, const std::string& a, const std::string& b, const std::string& c,
                            bool& handled)
{
    // Emit tries the families one after another and reads the result only once `handled` is true.
    // The default case therefore clears the flag and returns true, which means "not mine" and not
    // success.
    handled = true;
    switch (ins.op) {
    case OP_NOP:
    // These produce no statement. The defs are collected by WriteBody and assigned at the start of
    // main, and dcl is used by WriteInterface and WriteMain.
    case OP_PHASE:
    case OP_DCL:
    case OP_DEF:
    case OP_DEFI:
    case OP_DEFB: return true;
    case OP_MOV:
    case OP_MOVA: return Assign(ins, a);
    case OP_ADD: return Assign(ins, a + " + " + b);
    case OP_SUB: return Assign(ins, a + " - " + b);
    case OP_MUL: return Assign(ins, a + " * " + b);
    case OP_MAD: return Assign(ins, a + " * " + b + " + " + c);
    case OP_DP3: return Assign(ins, "vec4(dot((" + a + ").xyz, (" + b + ").xyz))");
    case OP_DP4: return Assign(ins, "vec4(dot(" + a + ", " + b + "))");
    case OP_MIN: return Assign(ins, "min(" + a + ", " + b + ")");
    case OP_MAX: return Assign(ins, "max(" + a + ", " + b + ")");
    case OP_SLT: return Assign(ins, "vec4(lessThan(" + a + ", " + b + "))");
    case OP_SGE: return Assign(ins, "vec4(greaterThanEqual(" + a + ", " + b + "))");
    case OP_LIT: return Assign(ins, "vq_lit(" + a + ")");
    case OP_DST: return Assign(ins, "vec4(1.0, (" + a + ").y * (" + b + ").y, (" + a + ").z, (" + b + ").w)");
    // lrp is a * b + (1 - a) * c, while mix takes the weight last and the value for weight 0
    // first, hence the reversed order: a = 0.25, b = 1, c = 0 gives 0.25.
    case OP_LRP: return Assign(ins, "mix(" + c + ", " + b + ", " + a + ")");
    case OP_FRC: return Assign(ins, "fract(" + a + ")");
    case OP_ABS: return Assign(ins, "abs(" + a + ")");
    case OP_SGN: return Assign(ins, "sign(" + a + ")");
    case OP_NRM: return Assign(ins, "vq_nrm(" + a + ")");
    case OP_CRS: return Assign(ins, "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)");
    // With a boolean vector mix selects per component and does not blend: where a >= 0 it takes b,
    // elsewhere c. A NaN or infinity in the operand not chosen cannot reach the result.
    case OP_CMP: return Assign(ins, "mix(" + c + ", " + b + ", greaterThanEqual(" + a + ", vec4(0.0)))");
    case OP_CND: return Assign(ins, "mix(" + c + ", " + b + ", greaterThan(" + a + ", vec4(0.5)))");
    case OP_DP2ADD: return Assign(ins, "vec4(dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").x)");
    case OP_M4x4:
    case OP_M4x3:
    case OP_M3x4:
    case OP_M3x3:
    case OP_M3x2: return EmitMatrix(ins, a);
    default: handled = false; return true;
    }
}

// The scalar operations on a replicate-swizzled source.
bool Writer::EmitScalar(const Instruction& ins, bool& handled)
{
    // Each case reduces its operand to one float and spreads the result over a vec4, so that any
    // write mask finds its value. The vq_ helpers come from WriteHelpers and deal with an input of
    // 0.
    handled = true;
    std::string s;
    switch (ins.op) {
    case OP_RCP: Scalar(ins.src[0], s); return Assign(ins, "vec4(vq_rcp(" + s + "))");
    case OP_RSQ: Scalar(ins.src[0], s); return Assign(ins, "vec4(vq_rsq(" + s + "))");
    case OP_EXP: Scalar(ins.src[0], s); return Assign(ins, "vec4(exp2(" + s + "))");
    case OP_LOG: Scalar(ins.src[0], s); return Assign(ins, "vec4(vq_log(" + s + "))");
    case OP_EXPP:
        Scalar(ins.src[0], s);
        // In major 1 expp returns its parts as well: for 2.5 these are 2^2 = 4, the fraction 0.5,
        // 2^2.5 = 5.657 and 1. From 2.0 on it is the same as exp.
        if (info_.major < 2) return Assign(ins, "vec4(exp2(floor(" + s + ")), fract(" + s + "), exp2(" + s + "), 1.0)");
        return Assign(ins, "vec4(exp2(" + s + "))");
    case OP_LOGP:
        Scalar(ins.src[0], s);
        if (info_.major < 2) return Assign(ins, "vq_logp(" + s + ")");
        return Assign(ins, "vec4(vq_log(" + s + "))");
    case OP_POW: {
        std::string y;
        Scalar(ins.src[0], s);
        Scalar(ins.src[1], y);
        // GLSL leaves pow undefined for a negative base, so the absolute value is raised.
        return Assign(ins, "vec4(pow(abs(" + s + "), " + y + "))");
    }
    case OP_SINCOS:
        Scalar(ins.src[0], s);
        // The result has the cosine in x and the sine in y; nothing is defined for the other two
        // components.
        if (ins.dst.mask & ~3u) return Fail("sincos writes z or w");
        return Assign(ins, "vec4(cos(" + s + "), sin(" + s + "), 0.0, 0.0)");
    default: handled = false; return true;
    }
}

// m4x4 .. m3x2: one dot product per row, the rows at consecutive registers of the second source.
bool Writer::EmitMatrix(const Instruction& ins, const std::string& a)
{
    const int rows = ins.op == OP_M4x4 || ins.op == OP_M3x4 ? 4 : ins.op == OP_M3x2 ? 2 : 3;
    // The first digit of the name is the width of the vector and the second the number of rows:
    // m4x3 makes three four-component products and m3x4 four three-component ones.
    const bool four = ins.op == OP_M4x4 || ins.op == OP_M4x3;
    std::string value = "vec4(";
    for (int r = 0; r < 4; ++r) {
        if (r > 0) value += ", ";
        // Rows the instruction does not have are filled with 0.0, because Assign needs a complete
        // vec4: m4x3 with c4 becomes the products with c4, c5 and c6 and then 0.0.
        if (r >= rows) {
            value += "0.0";
            continue;
        }
        Param row = ins.src[1];
        // Raising the number also works for a relative source, where the number is the constant
        // part of the index. CheckRows has made sure that these numbers stay within the register
        // file.
        row.number += static_cast<uint32_t>(r);
        std::string m;
        if (!Source(row, m)) return false;
        value += four ? "dot(" + a + ", " + m + ")" : "dot((" + a + ").xyz, (" + m + ").xyz)";
    }
    return Assign(ins, value + ")");
}

// The pixel-stage instructions: derivatives, texture reads and texkill.
bool Writer::EmitPixel(const Instruction& ins, const std::string& a, const std::string& b, bool& handled)
{
    (void)b;
    handled = true;
    switch (ins.op) {
    case OP_DSX: return Assign(ins, "dFdx(" + a + ")");
    case OP_DSY: return Assign(ins, "dFdy(" + a + ")");
    case OP_TEX:
    case OP_TEXLDL:
    case OP_TEXLDD: return Texture(ins);
    case OP_TEXCOORD: {
        if (info_.minor < 4) {
            if (ins.dst.type != REG_ADDR) return Fail("texcoord of a non-texture register");
            Instruction copy = ins;
            copy.dst.mask = 15;
            // In ps_1_1 to ps_1_3 the coordinate is read as a colour, so it is limited to 0 to 1
            // and its fourth component is 1. The ps_1_4 form below passes the coordinate on
            // without a clamp.
            return Assign(copy, "vec4(clamp(vq_TEXCOORD" + std::to_string(ins.dst.number) + ".xyz, 0.0, 1.0), 1.0)");
        }
        if (ins.src[0].type != REG_ADDR) return Fail("texcrd of a non-texture register");
        return Assign(ins, a);
    }
    case OP_TEXKILL: {
        std::string v;
        const Param& d = ins.dst;
        if (d.type == REG_ADDR) {
            v = "vq_TEXCOORD" + std::to_string(d.number);
        } else if (d.type == REG_TEMP) {
            temps_.insert(d.number);
            v = "r" + std::to_string(d.number);
        } else if (d.type == REG_INPUT && info_.major >= 3) {
            v = "vq_in[" + std::to_string(d.number) + "]";
        } else {
            return Fail("texkill of another register");
        }
        // ps_1_x tests x, y and z whatever the mask says; later models test the components in the
        // mask. One negative component is enough to discard the pixel.
        const uint32_t mask = info_.major == 1 ? 7u : d.mask;
        std::string test;
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i)) test += std::string(test.empty() ? "" : " || ") + v + "." + kComponents[i] + " < 0.0";
        Line("if (" + test + ") discard;");
        return true;
    }
    default:
        // The texture-address instructions come last in this family; an opcode not among them is
        // passed on to EmitFlow.
        if (FindAddressOp(ins.op) != nullptr) return TextureAddress(ins);
        handled = false;
        return true;
    }
}

// Flow control, predicates and subroutines.
bool Writer::EmitFlow(const Instruction& ins, const std::string& a, const std::string& b)
{
    // The last family in the chain: an opcode that nobody took ends in the default case as an
    // error, not as silently missing code.
    switch (ins.op) {
    case OP_SETP:
    case OP_IF:
    case OP_IFC:
    case OP_ELSE:
    case OP_ENDIF: return EmitCondition(ins, a, b);
    case OP_LOOP:
    case OP_ENDLOOP:
    case OP_REP:
    case OP_ENDREP:
    case OP_BREAK:
    case OP_BREAKC:
    case OP_BREAKP: return EmitLoop(ins, a, b);
    case OP_CALL:
    case OP_CALLNZ:
    case OP_RET: return EmitCall(ins);
    default: return Fail("instruction not supported");
    }
}

// setp, if, ifc, else and endif.
bool Writer::EmitCondition(const Instruction& ins, const std::string& a, const std::string& b)
{
    switch (ins.op) {
    case OP_SETP: {
        const char* f = CompareFunction(ins.control);
        if (f == nullptr) return Fail("bad comparison");
        if (ins.dst.type != REG_PREDICATE) return Fail("setp of another register");
        usesP0_ = true;
        Line("p0." + MaskText(ins.dst.mask) + " = " + f + "(" + a + ", " + b + ")." + MaskText(ins.dst.mask) + ";");
        return true;
    }
    case OP_IF: {
        std::string cond;
        if (!BoolSource(ins.src[0], cond)) return false;
        Line("if (" + cond + ") {");
        ++indent_;
        blocks_.push_back(OP_IF);
        return true;
    }
    case OP_IFC: {
        const char* op = CompareText(ins.control);
        if (op == nullptr) return Fail("bad comparison");
        Line("if ((" + a + ").x " + op + " (" + b + ").x) {");
        ++indent_;
        blocks_.push_back(OP_IF);
        return true;
    }
    case OP_ELSE:
        if (blocks_.empty() || blocks_.back() != OP_IF) return Fail("else without if");
        // The changed entry makes a second else for the same if fail, while endif accepts both
        // values.
        blocks_.back() = OP_ELSE;
        --indent_;
        Line("} else {");
        ++indent_;
        return true;
    case OP_ENDIF:
        if (blocks_.empty() || (blocks_.back() != OP_IF && blocks_.back() != OP_ELSE)) return Fail("endif without if");
        blocks_.pop_back();
        --indent_;
        Line("}");
        return true;
    default: return Fail("instruction not supported");
    }
}

// loop / endloop (aL), rep / endrep and the breaks.
bool Writer::EmitLoop(const Instruction& ins, const std::string& a, const std::string& b)
{
    switch (ins.op) {
    case OP_LOOP: {
        if (ins.src[0].type != REG_LOOP) return Fail("loop without aL");
        std::string i;
        if (!IntSource(ins.src[1], i)) return false;
        usesAL_ = true;
        const std::string d = std::to_string(loopDepth_);
        Line("{");
        ++indent_;
        // The integer constant holds the count in x, the start of aL in y and the step in z. (3,
        // 10, 2) runs the body with aL = 10, 12 and 14. The extra braces around the loop limit
        // these variables to it.
        Line("ivec4 vq_li" + d + " = " + i + ";");
        // aL is a single global, so the outer loop's value is saved here and restored behind the
        // loop; otherwise an inner loop would spoil the outer one's index.
        Line("int vq_ls" + d + " = aL;");
        Line("aL = vq_li" + d + ".y;");
        // The clamp limits the count to 255 and makes a negative one run no iteration, whatever
        // value the application puts in the constant.
        Line("for (int vq_n" + d + " = 0; vq_n" + d + " < clamp(vq_li" + d + ".x, 0, 255); ++vq_n" + d + ") {");
        ++indent_;
        ++loopDepth_;
        blocks_.push_back(OP_LOOP);
        return true;
    }
    case OP_ENDLOOP: {
        if (blocks_.empty() || blocks_.back() != OP_LOOP) return Fail("endloop without loop");
        blocks_.pop_back();
        // Lowered before the name is built, so that the suffix is the one the opening loop used.
        --loopDepth_;
        const std::string d = std::to_string(loopDepth_);
        // The step is the last statement inside the for, and the restore comes after its closing
        // brace. A break skips the step but not the restore, so aL is right again on each way out
        // of the loop.
        Line("aL += vq_li" + d + ".z;");
        --indent_;
        Line("}");
        Line("aL = vq_ls" + d + ";");
        --indent_;
        Line("}");
        return true;
    }
    case OP_REP: {
        std::string i;
        if (!IntSource(ins.src[0], i)) return false;
        // rep repeats without an index: it uses x of the constant alone and leaves aL to an
        // enclosing loop. It still takes a number from loopDepth_, so that its counter has a name
        // of its own.
        const std::string d = std::to_string(loopDepth_);
        Line("for (int vq_n" + d + " = 0; vq_n" + d + " < clamp((" + i + ").x, 0, 255); ++vq_n" + d + ") {");
        ++indent_;
        ++loopDepth_;
        blocks_.push_back(OP_REP);
        return true;
    }
    case OP_ENDREP:
        if (blocks_.empty() || blocks_.back() != OP_REP) return Fail("endrep without rep");
        blocks_.pop_back();
        --loopDepth_;
        --indent_;
        Line("}");
        return true;
    case OP_BREAK:
    case OP_BREAKC:
    case OP_BREAKP: {
        bool inLoop = false;
        // All open blocks are searched, not just the innermost, because a break usually stands
        // inside an if within the loop.
        for (uint32_t blk : blocks_) inLoop |= blk == OP_LOOP || blk == OP_REP;
        if (!inLoop) return Fail("break outside a loop");
        if (ins.op == OP_BREAK) {
            Line("break;");
        } else if (ins.op == OP_BREAKC) {
            const char* op = CompareText(ins.control);
            if (op == nullptr) return Fail("bad comparison");
            Line("if ((" + a + ").x " + op + " (" + b + ").x) break;");
        } else {
            std::string cond;
            if (!BoolSource(ins.src[0], cond)) return false;
            Line("if (" + cond + ") break;");
        }
        return true;
    }
    default: return Fail("instruction not supported");
    }
}

// call, callnz and ret.
bool Writer::EmitCall(const Instruction& ins)
{
    switch (ins.op) {
    case OP_CALL:
    case OP_CALLNZ: {
        if (ins.src[0].type != REG_LABEL) return Fail("call of a non-label");
        // The label may be defined further down, so the call is noted here and checked at the end
        // of WriteBody.
        calls_.insert(ins.src[0].number);
        const std::string call = "vq_l" + std::to_string(ins.src[0].number) + "();";
        if (ins.op == OP_CALL) {
            Line(call);
        } else {
            std::string cond;
            if (!BoolSource(ins.src[1], cond)) return false;
            Line("if (" + cond + ") " + call);
        }
        return true;
    }
    case OP_RET:
        if (blocks_.empty() && !inFunction_) return true;  // handled by the caller (ends main)
        // A ret outside any block is consumed by WriteBody, so this one is inside a block. In the
        // main program it leaves vq_body and not main, so the outputs are still written.
        Line("return;");
        return true;
    default: return Fail("instruction not supported");
    }
}

bool Writer::Emit(const Instruction& ins)
{
    std::string a, b, c;
    const int n = ins.srcCount;
    // These instructions have operands that are not numeric vectors (labels, integer or boolean
    // constants, samplers) or turn them into text themselves. Passing them through Source would
    // fail for a label or sampler, and could mark registers as used that the text does not name.
    if (ins.op != OP_LOOP && ins.op != OP_REP && ins.op != OP_IF && ins.op != OP_CALLNZ && ins.op != OP_BREAKP &&
        ins.op != OP_TEX && ins.op != OP_TEXLDL && ins.op != OP_TEXLDD && ins.op != OP_CALL && ins.op != OP_LABEL &&
        FindAddressOp(ins.op) == nullptr) {
        if (n > 0 && !Source(ins.src[0], a)) return false;
        if (n > 1 && !Source(ins.src[1], b)) return false;
        if (n > 2 && !Source(ins.src[2], c)) return false;
    }
    bool handled = false;
    bool ok = EmitArithmetic(ins, a, b, c, handled);
    if (!handled) ok = EmitScalar(ins, handled);
    if (!handled) ok = EmitPixel(ins, a, b, handled);
    if (!handled) ok = EmitFlow(ins, a, b);
    return ok;
}

// True for a pixel shader that cannot discard (no texkill). Mesa's llvmpipe (Xvfb's GL) runs
// such shaders when they are simple (texld with mov/mul: channel copies, swizzles, modulation by
// the diffuse colour) on a fast 8-bit path that gets them wrong: red and blue exchanged, or the
// colour input read from another interpolant, from the first draw of a shader into a target
// after another program. A fragment that may be discarded keeps a shader off that path, so the
// writer gives these shaders a discard that never happens, on llvmpipe only: elsewhere a discard
// may cost the early depth test.
bool NeedsDiscardGuard(const ShaderInfo& info, const std::vector<Instruction>& instructions)
{
    if (!info.pixel || !gl::DriverIsLlvmpipe()) return false;
    // A texkill already puts a discard into the text, so such a shader needs no extra one.
    for (const Instruction& ins : instructions)
        if (ins.op == OP_TEXKILL) return false;
    return true;
}

// The instructions into the body of main (vq_body) and of the subroutines (vq_l<n>).
bool Writer::WriteBody()
{
    // A separate first pass, so that a constant is recognised as defined wherever its def stands
    // in the stream. If a register has two defs, the later one counts.
    for (const Instruction& ins : ins_) {
        if (ins.op == OP_DEF) defF_[ins.dst.number] = &ins;
        if (ins.op == OP_DEFI) defI_[ins.dst.number] = &ins;
        if (ins.op == OP_DEFB) defB_[ins.dst.number] = &ins;
    }
    body_ = &main_;
    for (const Instruction& ins : ins_) {
        if (ins.op == OP_LABEL) {
            if (!blocks_.empty()) return Fail("label inside a block");
            if (ins.src[0].type != REG_LABEL) return Fail("label of a non-label");
            if (functions_.count(ins.src[0].number)) return Fail("label defined twice");
            inFunction_ = true;
            body_ = &functions_[ins.src[0].number];
            // A label starts a new function at the outermost level. No block can be open here, so
            // the loop numbering may start again from 0.
            indent_ = 1;
            loopDepth_ = 0;
            continue;
        }
        if (ins.op == OP_RET && blocks_.empty()) {
            // A ret outside any block ends the current function. Until the next label there is
            // nowhere to write to, and the null pointer marks that state.
            body_ = nullptr;
            continue;
        }
        if (body_ == nullptr) {
            // Declarations and nop produce no statement, so they are harmless after a ret;
            // anything else there would be lost, and is refused.
            if (ins.op == OP_DCL || ins.op == OP_DEF || ins.op == OP_DEFI || ins.op == OP_DEFB || ins.op == OP_NOP)
                continue;
            return Fail("instruction after ret outside a label");
        }
        if (!Emit(ins)) return false;
    }
    if (!blocks_.empty()) return Fail("unclosed flow-control block");
    if (matrixRows_ != 0) return Fail("texture matrix without its last row");
    for (uint32_t l : calls_)
        if (!functions_.count(l)) return Fail("call of an undefined label");
    return true;
}

// The stage's inputs, outputs and samplers.
void Writer::WriteInterface(std::string& s)
{
    const bool pixel = info_.pixel;
    const bool sm3 = info_.major >= 3;
    if (!pixel) {
        for (const ShaderInput& in : info_.inputs) s += "in vec4 vq_v" + std::to_string(in.reg) + ";\n";
        // Both stages declare the same two colours, eight texture coordinates and fog, whether
        // used or not, so that a pixel shader finds its standard inputs in any vertex shader it is
        // linked with.
        s += "VQ_COLOR_INTERP out vec4 vq_COLOR0;\nVQ_COLOR_INTERP out vec4 vq_COLOR1;\n";
        for (int t = 0; t < 8; ++t) s += "out vec4 vq_TEXCOORD" + std::to_string(t) + ";\n";
        s += "out float vq_FOG;\n";
        if (sm3) {
            std::set<std::string> declared;
            for (const Instruction& ins : ins_) {
                if (ins.op != OP_DCL || ins.dst.type != REG_OUTPUT) continue;
                bool standard = false;
                const std::string name = SemanticVarying(ins.usage, ins.usageIndex, standard);
                // Position and point size go to GLSL's built-in outputs, so they get no varying.
                // The set keeps a semantic that is declared on two registers, with a part in each,
                // from being declared twice.
                if (!standard && ins.usage != USAGE_POSITION && ins.usage != USAGE_PSIZE &&
                    declared.insert(name).second)
                    s += "out vec4 " + name + ";\n";
            }
        }
        for (int t = 0; t < 4; ++t) {
            const SamplerKind k = info_.samplers[t];
            if (k == SAMPLER_NONE) continue;
            s += std::string("uniform ") +
                 (k == SAMPLER_2D     ? "sampler2D"
                  : k == SAMPLER_CUBE ? "samplerCube"
                                      : "sampler3D") +
                 " vq_vs_s" + std::to_string(t) + ";\n";
        }
    } else {
        s += "VQ_COLOR_INTERP in vec4 vq_COLOR0;\nVQ_COLOR_INTERP in vec4 vq_COLOR1;\n";
        for (int t = 0; t < 8; ++t) s += "in vec4 vq_TEXCOORD" + std::to_string(t) + ";\n";
        s += "in float vq_FOG;\n";
        if (sm3) {
            std::set<std::string> declared;
            for (const Instruction& ins : ins_) {
                if (ins.op != OP_DCL || ins.dst.type != REG_INPUT) continue;
                bool standard = false;
                const std::string name = SemanticVarying(ins.usage, ins.usageIndex, standard);
                if (!standard && declared.insert(name).second) s += "in vec4 " + name + ";\n";
            }
        }
        const bool implicit = info_.major == 1;  // ps_1_x samples stage n's texture as 2D
        for (int t = 0; t < 16; ++t) {
            SamplerKind k = info_.samplers[t];
            // ps_1_x has no sampler dcl, so stages 0 to 7 default to 2D; those Parse marked as
            // cubes keep their kind.
            if (implicit && t < 8 && k == SAMPLER_NONE) k = SAMPLER_2D;
            if (k == SAMPLER_NONE) continue;
            s += std::string("uniform ") +
                 (k == SAMPLER_2D     ? "sampler2D"
                  : k == SAMPLER_CUBE ? "samplerCube"
                                      : "sampler3D") +
                 " vq_s" + std::to_string(t) + ";\n";
        }
        for (uint32_t t = 0; t < info_.colorTargets; ++t) s += "out vec4 vq_Target" + std::to_string(t) + ";\n";
    }
}

// The shader's registers as globals of the stage.
void Writer::WriteRegisters(std::string& s)
{
    const bool pixel = info_.pixel;
    const bool sm3 = info_.major >= 3;
    // Temporaries are globals, because the subroutines share them with the main program, and they
    // start at zero. r0 is declared in each ps_1_x shader, even if it is not used, since main
    // copies it to the colour output.
    for (uint32_t r = 0; r < 32; ++r)
        if (temps_.count(r) || (pixel && info_.major == 1 && r == 0))
            s += "vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    for (uint32_t t : textures_) s += "vec4 t" + std::to_string(t) + " = vec4(0.0);\n";
    s += "vec4 vq_tmp;\n";
    if (usesA0_) s += "ivec4 a0 = ivec4(0);\n";
    if (usesAL_) s += "int aL = 0;\n";
    if (usesP0_) s += "bvec4 p0 = bvec4(false);\n";
    // Declared here without a value; main assigns the bits before it calls vq_body.
    for (const auto& d : defF_) s += "vec4 vq_d" + std::to_string(d.first) + ";\n";
    if (!pixel) {
        // These are the values of outputs that the shader leaves alone: w is 1, and fog and point
        // size are 1.
        s += "vec4 vq_oPos = vec4(0.0, 0.0, 0.0, 1.0);\nvec4 vq_oFog = vec4(1.0);\nvec4 vq_oPts = vec4(1.0);\n";
        if (sm3) s += "vec4 vq_o[12];\n";
    } else {
        for (uint32_t t = 0; t < 4; ++t) s += "vec4 vq_oC" + std::to_string(t) + " = vec4(0.0);\n";
        s += "vec4 vq_oDepth = vec4(0.0);\n";
        if (sm3) s += "vec4 vq_in[10];\n";
        if (usesPos_) s += "vec4 vq_vPos;\n";
    }
    if (pixel && info_.major == 1) s += "vec3 vq_m = vec3(0.0);\nvec3 vq_e = vec3(0.0);\n";
    if (relativeInputs_) s += "vec4 vq_vin[16];\n";
}

void Writer::WriteHelpers(std::string& s)
{
    const bool pixel = info_.pixel;
    s += kCoordinateGuardSource;
    // The helpers settle the cases where GLSL gives infinity or nothing defined. rcp and rsq of 0
    // give the largest float, log of 0 its negative, and nrm of a zero vector gives zeros. For 10,
    // vq_logp gives the exponent 3, the mantissa 10 / 8 = 1.25, the logarithm 3.32 and 1.
    s += "float vq_rcp(float x) { return x == 0.0 ? 3.402823466e38 : 1.0 / x; }\n"
         "float vq_rsq(float x) { return x == 0.0 ? 3.402823466e38 : inversesqrt(abs(x)); }\n"
         "float vq_log(float x) { return x == 0.0 ? -3.402823466e38 : log2(abs(x)); }\n"
         "vec4 vq_logp(float x) { float a = abs(x); if (a == 0.0) return vec4(-3.402823466e38, 1.0, -3.402823466e38, "
         "1.0);"
         " float e = floor(log2(a)); return vec4(e, a / exp2(e), log2(a), 1.0); }\n"
         "vec4 vq_nrm(vec4 v) { float l = dot(v.xyz, v.xyz); return l == 0.0 ? vec4(0.0) : v * inversesqrt(l); }\n"
         "vec4 vq_lit(vec4 s) { vec4 d = vec4(1.0, 0.0, 0.0, 1.0); if (s.x > 0.0) { d.y = s.x;"
         " if (s.y > 0.0) d.z = pow(s.y, clamp(s.w, -127.9961, 127.9961)); } return d; }\n";
    if (relativeConstants_) {
        const uint32_t count = pixel ? kPsFloatConstants : kVsFloatConstants;
        s += "vec4 vq_cf(int n) {\n    if (n < 0 || n >= " + std::to_string(count) + ") return vec4(0.0);\n";
        // The defined constants are compared before the uniform array is read, so that an index
        // that lands on one gives the same value as a direct read of that register.
        for (const auto& d : defF_)
            s += "    if (n == " + std::to_string(d.first) + ") return vq_d" + std::to_string(d.first) + ";\n";
        s += "    return vq_k.c[n];\n}\n";
    }
}

// main(): the defined constants, the inputs, vq_body() and the outputs.
bool Writer::WriteMain(std::string& s)
{
    const bool pixel = info_.pixel;
    const bool sm3 = info_.major >= 3;
    s += "void main() {\n";
    // These assignments come first, because vq_body and its subroutines read the constants as
    // globals.
    for (const auto& d : defF_) {
        const uint32_t* l = d.second->literal;
        s += "    vq_d" + std::to_string(d.first) + " = vec4(" + FloatBits(l[0]) + ", " + FloatBits(l[1]) + ", " +
             FloatBits(l[2]) + ", " + FloatBits(l[3]) + ");\n";
    }
    if (!pixel) {
        // Values of varyings that the shader does not write: first colour white, second black with
        // alpha 0, fog 1, which means no fog. They must precede vq_body, since shaders before 3.0
        // assign these variables directly.
        s += "    vq_COLOR0 = vec4(1.0);\n    vq_COLOR1 = vec4(0.0);\n";
        for (int t = 0; t < 8; ++t) s += "    vq_TEXCOORD" + std::to_string(t) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        s += "    vq_FOG = 1.0;\n";
        if (sm3) s += "    for (int n = 0; n < 12; ++n) vq_o[n] = vec4(0.0, 0.0, 0.0, 1.0);\n";
        if (relativeInputs_) {
            s += "    for (int n = 0; n < 16; ++n) vq_vin[n] = vec4(0.0);\n";
            for (const ShaderInput& in : info_.inputs)
                s += "    vq_vin[" + std::to_string(in.reg) + "] = vq_v" + std::to_string(in.reg) + ";\n";
        }
        s += "    vq_body();\n";
        if (sm3) {
            bool position = false;
            // In vs_3_0 the dcls say what each register means, so the outputs are copied after the
            // body. The mask of the dcl is kept, so a register can carry one semantic in .xy and
            // another in .zw.
            for (const Instruction& ins : ins_) {
                if (ins.op != OP_DCL || ins.dst.type != REG_OUTPUT) continue;
                const std::string o = "vq_o[" + std::to_string(ins.dst.number) + "]";
                const std::string m = MaskText(ins.dst.mask);
                if (ins.usage == USAGE_POSITION && ins.usageIndex == 0) {
                    s += "    vq_oPos = " + o + ";\n";
                    position = true;
                } else if (ins.usage == USAGE_PSIZE) {
                    s += "    vq_oPts = " + o + ".xxxx;\n";
                    usesPts_ = true;
                } else if (ins.usage == USAGE_FOG) {
                    // The varying is a single float, so the first component of the mask is taken:
                    // a dcl of fog on o3.y copies vq_o[3].y.
                    s += "    vq_FOG = " + o + "." + m.substr(0, 1) + ";\n";
                } else {
                    bool standard = false;
                    s += "    " + SemanticVarying(ins.usage, ins.usageIndex, standard) + "." + m + " = " + o + "." + m +
                         ";\n";
                }
            }
            // The position has no other source in vs_3_0; without this test each vertex would land
            // on the default position.
            if (!position) return Fail("vs_3_0 without a position output");
        } else if (usesFog_) {
            s += "    vq_FOG = vq_oFog.x;\n";
        }
        s += "    gl_Position = vq_oPos;\n";
        // Written only when the shader sets a point size, with a lower limit of one pixel.
        if (usesPts_) s += "    gl_PointSize = max(vq_oPts.x, 1.0);\n";
        // Direct3D 9 samples pixel centres at whole coordinates: half a pixel right and down.
        s += "    gl_Position.xy += vec2(1.0 / vq_Viewport.z, -1.0 / vq_Viewport.w) * gl_Position.w;\n";
    } else {
        if (sm3) {
            s += "    for (int n = 0; n < 10; ++n) vq_in[n] = vec4(0.0);\n";
            // Fills the input array from the varyings the dcls name, through the same name
            // function as the vertex stage. Fog is a float and has to be widened to a vec4 before
            // the mask can be applied. Components without a dcl stay 0.
            for (const Instruction& ins : ins_) {
                if (ins.op != OP_DCL || ins.dst.type != REG_INPUT) continue;
                bool standard = false;
                const std::string name = SemanticVarying(ins.usage, ins.usageIndex, standard);
                const std::string m = MaskText(ins.dst.mask);
                if (name == "vq_FOG")
                    s += "    vq_in[" + std::to_string(ins.dst.number) + "]." + m + " = vec4(vq_FOG)." + m + ";\n";
                else s += "    vq_in[" + std::to_string(ins.dst.number) + "]." + m + " = " + name + "." + m + ";\n";
            }
        }
        // GL puts pixel centres at halves while vPos counts whole pixels: (10.5, 20.5) becomes
        // (10, 20).
        if (usesPos_) s += "    vq_vPos = vec4(floor(gl_FragCoord.xy), 0.0, 0.0);\n";
        // The draw block's alpha function is 1-8, never negative (see NeedsDiscardGuard).
        if (NeedsDiscardGuard(info_, ins_)) s += "    if (vq_AlphaTest.x < 0) discard;\n";
        s += "    vq_body();\n";
        // The result of ps_1_x is whatever r0 holds at the end, so it is moved to the variable
        // that the common tail works on.
        if (info_.major == 1) s += "    vq_oC0 = r0;\n";
        // The tail stands between the body and the copy to vq_Target0: it needs the final colour,
        // and its fog has to be in the value that is copied.
        s += PixelTailSource("vq_oC0", !sm3);
        for (uint32_t t = 0; t < info_.colorTargets; ++t)
            s += "    vq_Target" + std::to_string(t) + " = vq_oC" + std::to_string(t) + ";\n";
        // gl_FragDepth appears only in shaders that compute a depth, since assigning it makes the
        // fragment's own depth unused and usually costs the early depth test.
        if (usesDepth_) s += "    gl_FragDepth = clamp(vq_oDepth.x, 0.0, 1.0);\n";
    }
    s += "}\n";
    return true;
}

bool Writer::Write(std::string& glsl)
{
    // The body has to be generated first, although it stands near the end of the text: the
    // declarations depend on what it used.
    if (!WriteBody()) return false;
    // The text is written into the thread's buffer (see `ThreadBuffer`) and copied out at its size.
    std::string& s = ThreadBuffer<std::string>();
    s += "#version 330 core\n";
    s += info_.pixel ? "layout(std140) uniform D3D9PsConstants {\n    vec4 c[224];\n"
                     : "layout(std140) uniform D3D9VsConstants {\n    vec4 c[256];\n";
    // After the float constants come 16 integer vectors and 16 booleans packed in 4 vectors. Under
    // std140 the integers start at byte 224 * 16 = 3584 for a pixel shader and 256 * 16 = 4096 for
    // a vertex shader, with the booleans 256 bytes later. The code that fills the buffer has to
    // match this.
    s += "    ivec4 i[16];\n    ivec4 b[4];\n} vq_k;\n";
    s += kDrawBlockSource;
    // GLSL needs a declaration before its use, which fixes this order: vq_cf in the helpers reads
    // the vq_d variables that WriteRegisters declares.
    WriteInterface(s);
    WriteRegisters(s);
    WriteHelpers(s);
    // All prototypes come before the bodies, so a subroutine can call one with a higher label
    // number.
    for (const auto& f : functions_) s += "void vq_l" + std::to_string(f.first) + "();\n";
    for (const auto& f : functions_) s += "void vq_l" + std::to_string(f.first) + "() {\n" + f.second + "}\n";
    s += "void vq_body() {\n" + main_ + "}\n";
    if (!WriteMain(s)) return false;
    glsl.assign(s);
    return true;
}

}  // namespace

// Runs the two halves in turn: Reader checks the tokens and fills out.info and the instruction
// list, then Writer makes out.glsl from them. `error` may be null. On failure out.glsl is left
// empty, but out.info may hold what was read up to the error, so callers have to go by the return
// value.
bool TranslateShader(const void* code, size_t size, ShaderTranslation& out, std::string* error)
{
    out = ShaderTranslation();
    if (code == nullptr || size < 4) {
        if (error) *error = "no code";
        return false;
    }
    // Tokens are read through a copy: the caller's bytes need no alignment, and a stream longer
    // than the end token is cut there.
    std::vector<uint32_t> tokens(size / 4);
    // Whole tokens alone are copied: of 10 bytes the first 8 are read and the last 2 ignored.
    std::memcpy(tokens.data(), code, tokens.size() * 4);
    Reader reader(tokens.data(), tokens.size());
    // Borrowed from the thread and not owned. Writer refers to these instructions until Write
    // returns, so nothing in between may ask for another instruction buffer.
    std::vector<Instruction>& instructions = ThreadBuffer<std::vector<Instruction>>();
    if (!reader.Parse(out, instructions)) {
        if (error) *error = reader.error;
        return false;
    }
    Writer writer(out.info, instructions);
    if (!writer.Write(out.glsl)) {
        if (error) *error = writer.error;
        return false;
    }
    return true;
}

// Finds the length by translating the shader, so it costs as much as a translation and gives 0 for
// code that cannot be translated. The result includes the version and end tokens: 50 tokens are
// 200 bytes, even if `size` is larger.
size_t ShaderByteLength(const void* code, size_t size)
{
    ShaderTranslation t;
    if (!TranslateShader(code, size, t)) return 0;
    return t.info.tokenCount * 4;
}

}  // namespace platform::d3d9
