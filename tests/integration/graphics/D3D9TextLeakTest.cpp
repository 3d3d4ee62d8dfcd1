// Text drawn on Direct3D 9 in a process of its own that the leak checker judges (in the sanitizer
// build) in the middle, with fonts alive, and at its end: every font kind, a font handle made and
// deleted, a device loss and restore in between. The run is one case started by the other one;
// its leak report is what fails.

#include <cstdlib>
#include <string>

#include "../spine/SpineD3D9Test.h"
#include "SelfRunSupport.h"
#include "graphics/VqGraphicsHardware.h"

// The leak checker's check in the middle of a run (sanitizer builds only; null otherwise).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

using namespace ViRez;

namespace {

class D3D9TextRun : public SpineD3D9Test {};

}  // namespace

// Started by the case below only.
TEST_F(D3D9TextRun, DrawsTextInEveryFontKindAndEnds)
{
    for (const int kind : {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23}) {
        ASSERT_EQ(SetDefaultFontType(kind), 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawFormattedText(10, 10, 0xFFFFFF, "kind %d Abg", kind), 0);
        ASSERT_EQ(DrawFormattedText(10, 40, 0xFFFF00, "\x82\xa0\x82\xa2\x88\xa2"), 0);  // three Japanese characters
        const int font = CreateFontToHandle(nullptr, 24, -1, kind, -1, -1, 1, -1);
        ASSERT_NE(font, -1);
        ASSERT_EQ(DrawFormattedTextToHandle(10, 80, 0x00FFFF, font, "handle %d", font), 0);
        if (kind == 2) {  // fonts made again on the restore
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
            EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
            ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
            ASSERT_EQ(DrawFormattedTextToHandle(10, 80, 0x00FFFF, font, "after %d", font), 0);
        }
        EXPECT_EQ(PresentScreen(), 0);
        // With fonts alive (as a fuzzer's check after each input finds them): nothing they hold
        // looks lost.
        if (kind == 3 && __lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }
        EXPECT_EQ(DeleteAnyHandle(font), 0);
    }
    SetDefaultFontType(0);
}

// In the sanitizer build the leak checker runs at the end of the spawned process and fails it
// (exit code 23) with its report on standard error.
TEST(D3D9TextLeakTest, ATextDrawingRunEndsWithNoLeakReport)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string("ASAN_OPTIONS=") +
                                (asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") + "detect_leaks=1";
    const SelfRunEnded ended = RunSelf("D3D9TextRun.DrawsTextInEveryFontKindAndEnds", options);
    EXPECT_EQ(ended.output.find("LeakSanitizer"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.code, 0) << ended.output;
}
