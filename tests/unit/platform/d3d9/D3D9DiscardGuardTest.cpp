// The never-taken discard that keeps llvmpipe off its faulty fast path: written into pixel
// shaders without texkill on llvmpipe only, never on another renderer, where a discard may cost
// the early depth test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3D9ShaderAssembler.h"
#include "PlatformTest.h"
#include "d3d9/D3D9ShaderTranslate.h"

namespace {

const char kGuard[] = "if (vq_AlphaTest.x < 0) discard;";

std::string Glsl(const char* text)
{
    std::string error;
    const std::vector<uint32_t> tokens = d3d9test::AssembleShader(text, &error);
    EXPECT_FALSE(tokens.empty()) << error;
    platform::d3d9::ShaderTranslation out;
    EXPECT_TRUE(platform::d3d9::TranslateShader(tokens.data(), tokens.size() * 4, out, &error)) << error;
    return out.glsl;
}

class DiscardGuardTest : public testing::Test {
protected:
    void TearDown() override { PlatformTest::SetRendererName(nullptr); }
};

TEST_F(DiscardGuardTest, OnlyLlvmpipeGetsTheGuard)
{
    const char* const modulate = "ps_2_0\n dcl t0.xy\n dcl v0\n dcl_2d s0\n texld r0, t0, s0\n mul r0, r0, v0\n"
                                 " mov oC0, r0";
    const char* const vertex = "vs_2_0\n dcl_position v0\n mov oPos, v0";
    const char* const kills = "ps_2_0\n dcl t0\n texkill t0\n mov oC0, t0";
    struct Case {
        const char* renderer;
        const char* shader;
        bool guarded;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", modulate, true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", modulate, false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", modulate, false},
        {"softpipe", modulate, false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", vertex, false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kills, false},  // its own discard keeps it off the path
    };
    for (const Case& c : cases) {
        PlatformTest::SetRendererName(c.renderer);
        const std::string glsl = Glsl(c.shader);
        EXPECT_EQ(glsl.find(kGuard) != std::string::npos, c.guarded) << c.renderer << "\n" << glsl;
    }
    // A shader with texkill keeps its own discard everywhere.
    PlatformTest::SetRendererName("AMD Radeon RX 6600");
    EXPECT_NE(Glsl(kills).find("discard"), std::string::npos);
}

}  // namespace
