// The Direct3D 9 byte-code translator: shaders of every model translate to GLSL that compiles,
// damaged and random token streams are refused without a read past their end, and the comment
// blocks (the constant table) stay where the library reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "D3D9GlslCheck.h"
#include "D3D9ShaderAssembler.h"
#include "d3d9/D3D9ShaderTranslate.h"

namespace {

using platform::d3d9::ShaderTranslation;
using platform::d3d9::TranslateShader;

// A failure to assemble is recorded but does not stop the caller, which then goes on with an empty
// stream. Tests that expect a refusal have to rule that case out themselves.
std::vector<uint32_t> Assemble(const std::string& text)
{
    std::string error;
    std::vector<uint32_t> tokens = d3d9test::AssembleShader(text, &error);
    EXPECT_FALSE(tokens.empty()) << error;
    return tokens;
}

// Translates from an exact-size heap copy, so a read past the end is an ASan fault.
bool Translate(const std::vector<uint32_t>& tokens, ShaderTranslation& out, std::string* error = nullptr,
               size_t bytes = SIZE_MAX)
{
    // SIZE_MAX stands for the whole stream. A smaller count gives a prefix, which may end in the
    // middle of a token.
    const size_t size = bytes == SIZE_MAX ? tokens.size() * 4 : bytes;
    std::vector<uint8_t> copy(size);
    // The copy is limited to what the tokens hold, so a byte count above their size would leave
    // zeros at the end of the buffer and not read past the source.
    if (size > 0) std::memcpy(copy.data(), tokens.data(), std::min(size, tokens.size() * 4));
    // A stream of zero bytes is passed as a null pointer with length 0, so the translator has to
    // accept that pair and refuse it without reading.
    return TranslateShader(copy.empty() ? nullptr : copy.data(), copy.size(), out, error);
}

struct ShaderCase {
    const char* name;
    const char* text;
};

// Order matters for the first two entries: other tests pick them by index and check their inputs,
// samplers and token layout. New cases belong after them.
const ShaderCase kShaders[] = {
    {"ps_2_0 texture arithmetic", R"(ps_2_0
        dcl t0.xy
        dcl v0
        dcl_2d s0
        def c1, 0.5, 2.0, -1.0, 0.0
        texld r0, t0, s0
        mad r1, r0, c1.y, c1.z
        dp3 r2.x, r1, r1
        rsq r2.y, r2.x
        cmp r3, r1, r0, c0
        texkill r1
        mul_sat r3, r3, v0
        mov oC0, r3)"},
    {"vs_3_0 loop and if", R"(vs_3_0
        dcl_position v0
        dcl_texcoord0 v1
        dcl_position o0
        dcl_texcoord0 o1.xy
        dcl_color0 o2
        defi i0, 3, 0, 1, 0
        def c10, 0.25, 0, 0, 0
        m4x4 o0, v0, c0
        mov r0, c10.w
        loop aL, i0
        add r0, r0, c[aL + 4]
        endloop
        if b0
        mov r0, -r0
        else
        mov r0, r0_abs
        endif
        mov o1.xy, v1
        mov o2, r0)"},
    {"ps_3_0 flow, predicate and derivatives", R"(ps_3_0
        dcl_texcoord0 v0.xy
        dcl_color0 v1
        dcl_2d s0
        dcl vPos.xy
        defi i0, 4, 0, 1, 0
        def c0, 0, 1, 0.5, 2
        mov r0, c0.x
        rep i0
        add r0, r0, c0.z
        breakc_gt r0.x, c0.w
        endrep
        setp_lt p0, v0.x, c0.z
        (p0.x) mov r0.y, c0.y
        (!p0.x) mov r0.y, c0.x
        dsx r1, v0
        dsy r2, v0
        texldl r3, v0, s0
        texldd r4, v0, s0, r1, r2
        texldp r5, v0, s0
        texldb r6, v0, s0
        if_ne r0.x, c0.x
        mul r0, r0, v1
        endif
        add r0.zw, vPos.xyxy, c0.x
        mov oC0, r0
        mov oDepth, c0.z)"},
    {"vs_2_0 mova, rep and subroutines", R"(vs_2_0
        dcl_position v0
        dcl_normal v1
        dcl_color v2
        defi i1, 2, 0, 0, 0
        mova a0.x, v2.x
        mov r0, c[a0.x + 8]
        rep i1
        call l1
        endrep
        callnz l2, b3
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        mov oD0, r0
        mov oT0, v1
        mov oFog, r0.x
        ret
        label l1
        add r0, r0, v1
        ret
        label l2
        nrm r1, v1
        sincos r2.xy, r1.x, c4, c5
        lit r3, r1
        dst r4, r1, r2
        expp r5, r1.x
        logp r5.y, r1.x
        crs r6.xyz, r1, r2
        lrp r0, r1, r2, r3
        ret)"},
    {"vs_1_1 fixed matrices and a0", R"(vs_1_1
        dcl_position v0
        dcl_color v5
        mov a0.x, v5.x
        m4x4 oPos, v0, c0
        m3x3 r0.xyz, v0, c4
        m4x3 r1.xyz, v0, c4
        m3x4 r2, v0, c4
        m3x2 r3.xy, v0, c4
        mov oD0, c[a0.x + 10]
        slt r4, v0, c1
        sge r5, v0, c1
        exp r6, v0.x
        log r6, v0.y
        frc r7, v0
        min r8, v0, c1
        max r8, r8, c2
        rcp r9.x, v0.w
        mov oT0, r9.x
        mov oT1, r4)"},
    {"ps_1_1 texture registers", R"(ps_1_1
        def c0, 0.5, 0.5, 0.5, 1
        tex t0
        texcoord t1
        texkill t2
        mul r0, t0, v0
        mad r0, t1_bx2, c0, r0
        +mov r0.a, 1-t0.a
        cnd r1, r0.a, t0, v1
        mul_x2 r0.rgb, r0, r1)"},
    {"ps_1_4 phases", R"(ps_1_4
        texld r0, t0
        texcrd r1.rgb, t1
        phase
        texld r2, t0_dz
        add r0, r0, r2
        cmp r0, r1, r0, c0)"},
    {"ps_1_1 bump mapping and register reads", R"(ps_1_1
        tex t0
        texbem t1, t0
        texbeml t2, t0
        texreg2ar t3, t0
        add r0, t1, t2
        add r0, r0, t3)"},
    {"ps_1_1 texm3x2 and texm3x3 families", R"(ps_1_1
        def c0, 0, 0, 1, 0
        tex t0
        texm3x3pad t1, t0
        texm3x3pad t2, t0
        texm3x3spec t3, t0, c0
        mov r0, t3)"},
    {"ps_1_3 texm3x3vspec, texm3x2depth", R"(ps_1_3
        tex t0
        texm3x2pad t1, t0
        texm3x2depth t2, t0
        texm3x3pad t1, t0
        texm3x3pad t2, t0
        texm3x3vspec t3, t0
        mov r0, t3)"},
    {"ps_1_2 dot products and texm3x3", R"(ps_1_2
        tex t0
        texdp3tex t1, t0
        texdp3 t2, t0
        texreg2rgb t3, t0
        dp4 r0, t1, t2
        add r0, r0, t3)"},
    {"ps_1_4 bem and texdepth", R"(ps_1_4
        texld r0, t0
        texcrd r2.rgb, t1
        bem r1.rg, r2, r0
        phase
        texld r1, r1
        texcrd r5.rgb, t2
        texdepth r5
        mov r0, r1)"},
    {"vs_3_0 inputs indexed by aL, ps_3_0 texkill of an input", R"(vs_3_0
        dcl_position v0
        dcl_texcoord0 v1
        dcl_position o0
        dcl_texcoord0 o1
        defi i0, 2, 0, 1, 0
        mov r0, c0
        loop aL, i0
        add r0, r0, v0[aL]
        endloop
        mov o0, v0
        mov o1, r0)"},
    {"ps_3_0 texkill of an input", R"(ps_3_0
        dcl_texcoord0 v0
        texkill v0
        mov oC0, v0)"},
    {"vs_2_0 constants indexed by aL", R"(vs_2_0
        dcl_position v0
        defi i0, 3, 0, 1, 0
        mov r0, c0
        loop aL, i0
        add r0, r0, c4[aL]
        endloop
        mov oPos, v0
        mov oD0, r0)"},
};

TEST(D3D9ShaderTranslate, EveryModelTranslatesToGlslThatCompiles)
{
    for (const ShaderCase& c : kShaders) {
        SCOPED_TRACE(c.name);
        ShaderTranslation t;
        std::string error;
        // A shader that is refused ends the whole test here, while GLSL that does not compile is
        // only recorded and the loop goes on to the next variant or shader.
        ASSERT_TRUE(Translate(Assemble(c.text), t, &error)) << error;
        for (uint32_t variant : {0u, 7u}) {
            const std::string glsl = platform::d3d9::WithVariant(t.glsl, variant);
            // CheckGlsl wants to know whether the stage is a vertex one, and the translator's own
            // record of the shader kind decides that. A wrong record would therefore show up here
            // as a compile error.
            EXPECT_EQ(d3d9test::CheckGlsl(glsl, !t.info.pixel), "") << glsl;
        }
    }
}

// A translation's text and facts are its shader's alone, whatever the same thread translated
// before: shaders in both orders, with a damaged stream (refused halfway) between them, give what
// each gives translated first on a thread of its own.
TEST(D3D9ShaderTranslate, ATranslationOwesNothingToTheOnesBefore)
{
    std::vector<std::vector<uint32_t>> streams;
    for (const ShaderCase& c : kShaders) streams.push_back(Assemble(c.text));
    // The results are sized before any thread starts, so the references into them stay valid.
    std::vector<ShaderTranslation> first(streams.size());
    // A new thread starts with fresh thread-local state, which makes its result the reference for
    // that shader. Joining at once means that only one translation runs at a time and that i does
    // not change while the lambda refers to it.
    for (size_t i = 0; i < streams.size(); ++i) std::thread([&] { Translate(streams[i], first[i]); }).join();
    std::vector<uint32_t> damaged = streams[0];
    damaged.pop_back();  // no end token: refused after its instructions are read
    for (const bool reversed : {false, true}) {
        for (size_t n = 0; n < streams.size(); ++n) {
            // The reversed pass gives each shader another predecessor. With 15 shaders, n = 0
            // picks index 14 and n = 14 picks index 0.
            const size_t i = reversed ? streams.size() - 1 - n : n;
            SCOPED_TRACE(kShaders[i].name);
            ShaderTranslation refused;
            // The refused translation comes directly before the good one on this thread, so
            // anything a half-finished run left behind would appear in the next result.
            EXPECT_FALSE(Translate(damaged, refused));
            ShaderTranslation t;
            ASSERT_TRUE(Translate(streams[i], t));
            // The worker thread dropped its return value, so this is where a failed reference
            // translation is noticed.
            EXPECT_FALSE(first[i].glsl.empty());
            EXPECT_EQ(t.glsl, first[i].glsl);
            EXPECT_EQ(t.info.inputs.size(), first[i].info.inputs.size());
            EXPECT_EQ(t.info.colorTargets, first[i].info.colorTargets);
            EXPECT_EQ(t.info.tokenCount, first[i].info.tokenCount);
        }
    }
}

// Streams that use the last register of each file a version has translate; one past it does not.
TEST(D3D9ShaderTranslate, RegisterSetEdgesOfEachVersion)
{
    // A matrix instruction reads consecutive registers, so m4x4 with c252 ends exactly at c255.
    // Where a register is indexed, it is the written base number that counts: c255[aL] is accepted
    // although aL reaches 1 in that loop, since the index is known only at run time.
    const char* const valid[] = {
        "ps_1_1\ndef c7, 1, 1, 1, 1\ntex t3\nmov r1, c7\nadd r0, r1, v1\nadd r0, r0, t3",
        "ps_1_4\ndef c7, 0, 0, 0, 0\ntexld r5, t5\ntexcrd r4.rgb, t0\nphase\ntexld r3, r5\nadd r0, r3, c7\n"
        "add r0, r0, v1",
        "ps_2_0\ndcl t7\ndcl v1\ndcl_2d s15\ntexld r11, t7, s15\nadd r0, r11, c31\nadd r0, r0, v1\n"
        "mov oC0, r0\nmov oC3, r0",
        "ps_2_x\ndefi i15, 2, 0, 0, 0\nmov r31, c31\nrep i15\nadd r31, r31, c0\nendrep\nif b15\n"
        "mov r31, c1\nendif\nmov oC0, r31",
        "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord9 v9\ndcl_2d s15\ndefi i15, 2, 0, 1, 0\nmov r31, c223\n"
        "loop aL, i15\nadd r31, r31, v0[aL]\nendloop\ntexkill v9\ntexld r0, v0, s15\nadd oC0, r0, r31",
        "vs_1_1\ndcl_position v0\ndcl_texcoord7 v15\nmov a0.x, v15.x\nmov r11, c[a0.x + 255]\n"
        "m4x4 oPos, v0, c252\nmov oT7, r11\nmov oD1, v15",
        "vs_2_0\ndcl_position v0\ndefi i15, 2, 0, 1, 0\nmov r11, c0\nloop aL, i15\nadd r11, r11, c255[aL]\n"
        "endloop\nif b15\nmov r11, c1\nendif\nmov oPos, v0\nmov oD0, r11",
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v15\ndcl_position o0\ndcl_texcoord0 o11\ndcl_2d s3\n"
        "defi i0, 2, 0, 1, 0\nmov r31, c0\nloop aL, i0\nadd r31, r31, v14[aL]\nendloop\n"
        "texldl r30, v15, s3\nmov o0, v0\nadd o11, r31, r30",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        ShaderTranslation t;
        std::string error;
        ASSERT_TRUE(Translate(Assemble(text), t, &error)) << error;
        EXPECT_EQ(d3d9test::CheckGlsl(platform::d3d9::WithVariant(t.glsl, 0), !t.info.pixel), "") << t.glsl;
    }
    // Many entries are the valid list moved one register on: c224 after c223 in ps_3_0, or m4x4
    // from c253, whose fourth row would be c256. Others break rules that no single register number
    // shows: a texm3x2tex without its pad, a pad that is never finished, a source that is also the
    // destination, or an instruction the version lacks.
    const char* const refused[] = {
        "ps_1_4\ntexld r21, t0",  // the sampler stage is the destination's number
        "ps_1_4\ntexld r6, t0",
        "ps_1_4\ntexld r0, t6",
        "ps_1_4\ntexdepth r4",
        "ps_1_4\ntexld r0, t0\nbem r1.rgb, r0, r0",
        "ps_1_1\ntex t4",
        "ps_1_1\nmov r2, v0",
        "ps_1_1\nmov r0, c8",
        "ps_1_1\nmov r0, v2",
        "ps_1_1\ntex t0\nm3x3 r0, t0, v0",  // no matrix instructions in ps_1_x
        "ps_1_1\ntex t0\ntexbem t0, t0",
        "ps_1_1\ntex t0\ntexm3x2tex t1, t0",
        "ps_1_1\ntex t0\ntexm3x2pad t1, t0",
        "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x2tex t3, t0",
        "ps_1_1\ntex t0\ntexdp3 t1, t0",
        "ps_1_1\ntex t0\ntexdepth r5",
        "ps_1_1\ncmp r0, v0, v0, v1",
        "ps_2_0\ndcl t0\nm3x3 r0, t0, v0",  // rows v0-v2: the colour inputs are v0 and v1
        "ps_2_0\nm4x4 r0, c0, c30",
        "ps_2_0\nmov r12, c0",
        "ps_2_0\nmov r0, c32",
        "ps_2_0\ndcl t8",
        "ps_2_0\nmov r0, i0",
        "ps_2_0\ndcl v0\ntexkill v0",
        "ps_3_0\ndcl_texcoord0 v10",
        "ps_3_0\nmov oC0, c224",
        "ps_3_0\nmov oC4, c0",
        "vs_1_1\nmov oPos, c256",
        "vs_1_1\nmov r12, c0",
        "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c253",
        "vs_2_0\nmov r12, c0",
        "vs_2_0\ndcl_position v0\nmov oPos, v0[aL]",
        "vs_3_0\ndcl_position o12",
        "vs_3_0\ndcl_position o0\ndcl_2d s4",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const std::vector<uint32_t> tokens = Assemble(text);
        // An empty stream would be refused too, so without this check a typing error in the text
        // would pass as a correct refusal.
        ASSERT_FALSE(tokens.empty());
        ShaderTranslation t;
        std::string error;
        EXPECT_FALSE(Translate(tokens, t, &error));
        // A refusal must also say why, so each path that returns false has to fill in the message.
        EXPECT_FALSE(error.empty());
    }
}

TEST(D3D9ShaderTranslate, RecordsInputsSamplersAndTargets)
{
    ShaderTranslation vs;
    // This shader declares o0 to o2 as well as v0 and v1, all with dcl. Only the v registers may
    // count as inputs, hence two.
    ASSERT_TRUE(Translate(Assemble(kShaders[1].text), vs));
    EXPECT_FALSE(vs.info.pixel);
    EXPECT_EQ(vs.info.major, 3u);
    // The size has to be asserted, not just expected, because the next lines index the second
    // element.
    ASSERT_EQ(vs.info.inputs.size(), 2u);
    EXPECT_EQ(vs.info.inputs[1].reg, 1u);
    EXPECT_EQ(vs.info.inputs[1].usage, platform::d3d9::USAGE_TEXCOORD);
    ShaderTranslation ps;
    ASSERT_TRUE(Translate(Assemble(kShaders[0].text), ps));
    // Only s0 is declared, so stage 0 takes the kind from its dcl_2d and stage 1 must stay at
    // SAMPLER_NONE.
    EXPECT_EQ(ps.info.samplers[0], platform::d3d9::SAMPLER_2D);
    EXPECT_EQ(ps.info.samplers[1], platform::d3d9::SAMPLER_NONE);
    // The shader writes oC0 and no other colour output.
    EXPECT_EQ(ps.info.colorTargets, 1u);
}

// The library reads the constant table of a shader whose second token is a comment: the count
// at byte 24 and 20-byte descriptions from byte 40.
TEST(D3D9ShaderTranslate, ConstantTableStaysAtItsBytes)
{
    // "CTAB", size 28, creator 0, version 0xFFFF0200, 2 constants, descriptions at 28, flags, target,
    // then two descriptions.
    const std::vector<uint32_t> tokens = Assemble(R"(ps_2_0
        comment 42415443 0000001C 00000000 FFFF0200 00000002 0000001C 00000000 00000000 00000050 00020003 00000001 00000000 00000060 00000002 00010003 00000000
        mov oC0, c2)");
    ShaderTranslation t;
    std::string error;
    ASSERT_TRUE(Translate(tokens, t, &error)) << error;
    const auto* bytes = reinterpret_cast<const uint8_t*>(tokens.data());
    // Tokens are little-endian in memory, so the low half of the comment token, 0xFFFE, appears as
    // FE FF. Its high half holds the number of tokens that follow, 16 here.
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[5], 0xFF);
    uint32_t count = 0;
    // Byte 24 is token 6: the version, the comment token, "CTAB", the size, the creator and the
    // table's version come before it.
    std::memcpy(&count, bytes + 24, 4);
    EXPECT_EQ(count, 2u);
    uint16_t registerSet = 0, registerIndex = 0;
    // The offset 28 in the table counts from the size field at byte 12, which gives byte 40. The
    // token at 44 is 0x00020003: its low half, 3, is the register set and its high half, 2, the
    // register index.
    std::memcpy(&registerSet, bytes + 40 + 4, 2);
    std::memcpy(&registerIndex, bytes + 40 + 6, 2);
    EXPECT_EQ(registerSet, 3);  // float constants
    EXPECT_EQ(registerIndex, 2);
    ASSERT_EQ(t.info.comments.size(), 1u);
    // The recorded offset counts tokens from the start of the stream and points behind the comment
    // token, so data begins with "CTAB" itself.
    EXPECT_EQ(t.info.comments[0].tokenOffset, 2u);
    EXPECT_EQ(t.info.comments[0].data[0], 0x42415443u);
    // The length covers the comment block too: its tokens are stepped over by their count and not
    // read as instructions.
    EXPECT_EQ(platform::d3d9::ShaderByteLength(tokens.data(), tokens.size() * 4), tokens.size() * 4);
}

TEST(D3D9ShaderTranslate, StreamEndsAtItsEndToken)
{
    std::vector<uint32_t> tokens = Assemble(kShaders[0].text);
    const size_t length = tokens.size() * 4;
    // Neither extra token may be looked at. The size passed in is only an upper limit, and the
    // length found must be the one measured before they were added.
    tokens.push_back(0xDEADBEEF);
    tokens.push_back(0x12345678);
    EXPECT_EQ(platform::d3d9::ShaderByteLength(tokens.data(), tokens.size() * 4), length);
    ShaderTranslation t;
    EXPECT_TRUE(Translate(tokens, t));
    // The token count includes the version and the end token, so four times the count is the full
    // byte length.
    EXPECT_EQ(t.info.tokenCount * 4, length);
}

// Each damaged stream is refused; the copies are exact-size, so a read past the end would fault.
TEST(D3D9ShaderTranslate, DamagedStreamsAreRefused)
{
    const std::vector<uint32_t> good = Assemble(kShaders[0].text);
    struct Damage {
        const char* name;
        std::vector<uint32_t> tokens;
    };
    std::vector<Damage> cases;
    {
        std::vector<uint32_t> t = good;
        t.pop_back();
        cases.push_back({"no end token", t});
    }
    {
        // The comment token announces 0x10 = 16 tokens, but only two follow and the stream has no
        // end token.
        std::vector<uint32_t> t = {0xFFFF0200u, 0x0010FFFEu, 0x42415443u, 0x0000001Cu};
        cases.push_back({"comment longer than the stream", t});
    }
    {
        // Here the comment is short by just one: it announces two tokens and one is there, which
        // tests the exact limit of the length check.
        std::vector<uint32_t> t = {0xFFFF0200u, 0x0002FFFEu, 0x42415443u};
        cases.push_back({"truncated comment block", t});
    }
    {
        // The version takes one token and the first dcl three, so six tokens end inside the second
        // dcl, before its destination register.
        std::vector<uint32_t> t(good.begin(), good.begin() + 6);
        cases.push_back({"stream cut inside an instruction", t});
    }
    // The high half of the version token gives the shader kind: 0xFFFF for pixel, 0xFFFE for
    // vertex. 0xFFFD is neither.
    cases.push_back({"version of another kind", {0xFFFD0200u, 0x0000FFFFu}});
    cases.push_back({"version 4.0", {0xFFFF0400u, 0x0000FFFFu}});
    cases.push_back({"ps_2_0 without instructions is fine but vs_1_0 is not", {0xFFFE0100u, 0x0000FFFFu}});
    cases.push_back({"unknown opcode", {0xFFFF0200u, 0x01000077u, 0x800F0000u, 0x0000FFFFu}});
    // Bits 24 to 27 give the number of parameter tokens. This add announces two but needs three, a
    // destination and two sources, so the field must be checked against the opcode and not just
    // used to find the next instruction.
    cases.push_back({"length field shorter than the parameters",
                     {0xFFFF0200u, 0x02000002u, 0x800F0000u, 0x80E40000u, 0x0000FFFFu}});
    // The field says 15 parameters with only two tokens left, so it must be compared with the end
    // of the stream before anything is skipped or read.
    cases.push_back({"length field past the end", {0xFFFF0200u, 0x0F000001u, 0x800F0000u, 0x0000FFFFu}});
    // The register number is in the low bits of the parameter: 0x28 is 40, while ps_2_0 ends at
    // r11. In the next case 0x12C is 300, far beyond c31.
    cases.push_back({"temporary 40", {0xFFFF0200u, 0x02000001u, 0x800F0028u, 0x80E40000u, 0x0000FFFFu}});
    cases.push_back(
        {"constant 300 in a pixel shader", {0xFFFF0200u, 0x02000001u, 0x800F0000u, 0xA0E4012Cu, 0x0000FFFFu}});
    // Bits 16 to 19 are the write mask. 0x800F0000 writes all four components of r0, and
    // 0x80000000 writes none.
    cases.push_back({"empty write mask", {0xFFFF0200u, 0x02000001u, 0x80000000u, 0x80E40000u, 0x0000FFFFu}});
    // Parameter tokens have the top bit set and instruction tokens do not, which is how the reader
    // can tell that this one is out of place.
    cases.push_back({"parameter where an instruction belongs", {0xFFFF0200u, 0x800F0000u, 0x0000FFFFu}});
    cases.push_back({"texld with an undeclared sampler",
                     {0xFFFF0200u, 0x03000042u, 0x800F0000u, 0xB0E40000u, 0xA0E40800u, 0x0000FFFFu}});
    // These assemble without trouble, so each token is well formed; the fault is in the shader as
    // a whole, such as an if that is never closed, an endif alone, a break outside a loop or a
    // call to a label that does not exist.
    for (const char* text : {"ps_3_0\nif b0\nmov oC0, c0", "ps_3_0\nendif", "vs_3_0\ndcl_position o0\nbreak",
                             "vs_3_0\ndcl_position o0\ncall l3", "ps_2_0\nif b0\nendif", "vs_3_0\ndcl_texcoord o0"}) {
        cases.push_back({text, Assemble(text)});
    }
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        ShaderTranslation t;
        std::string error;
        EXPECT_FALSE(Translate(d.tokens, t, &error));
        EXPECT_FALSE(error.empty());
        // A length of 0 means the stream is invalid. Several cases do have a proper end token, so
        // ShaderByteLength cannot simply search for it: it must also reject what the translator
        // rejects.
        EXPECT_EQ(platform::d3d9::ShaderByteLength(d.tokens.data(), d.tokens.size() * 4), 0u);
    }
    // Every prefix of a good stream is refused.
    for (size_t bytes = 0; bytes < good.size() * 4; ++bytes) {
        // The byte count rises by one, so prefixes that end inside a token are covered as well as
        // the empty one. No error string is passed, which also shows that the message is optional.
        ShaderTranslation t;
        EXPECT_FALSE(Translate(good, t, nullptr, bytes)) << bytes;
    }
}

TEST(D3D9ShaderTranslate, RandomTokenStreamsAreRefused)
{
    // The fixed seed and the standard sequence of mt19937 give the same 2000 streams on each run,
    // so expecting every one to be refused does not depend on luck. Another seed, or another order
    // of draws, would make new streams.
    std::mt19937 random(40);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 1 to 40 tokens, so there is always a first token for the version to be
        // written to. Of the even rounds, 0, 4, 8 and so on get ps_2_0, and 2, 6, 10 and so on get
        // ps_3_0; odd rounds keep a random first token.
        std::vector<uint32_t> tokens(1 + random() % 40);
        for (uint32_t& t : tokens) t = static_cast<uint32_t>(random());
        // Half of them get a valid version token, so the instruction reader is reached.
        if (round % 2 == 0) tokens[0] = 0xFFFF0200u | ((round & 2) ? 0x100u : 0u);
        ShaderTranslation t;
        EXPECT_FALSE(Translate(tokens, t)) << round;
    }
}

}  // namespace
