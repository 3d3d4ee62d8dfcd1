// SDL's hints and subsystems as the program had them, after the layer's part that changed them
// ends; the session bus address while SDL's video starts.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformWin32.h"
#include "PlatformXInput.h"
#include "core/HostSettings.h"

namespace {

// A hint the layer never sets itself: a display that another case left up changes nothing here.
const char kHint[] = SDL_HINT_TIMER_RESOLUTION;

std::string HintNow()
{
    const char* value = SDL_GetHint(kHint);
    return value != nullptr ? value : "(none)";
}

class HostSettings : public testing::Test {
protected:
    void TearDown() override
    {
        unsetenv(kHint);
        SDL_ResetHint(kHint);
    }
};

TEST_F(HostSettings, HintsComeBackAtTheProgramsValue)
{
    struct Case {
        const char* what;
        const char* environment;  // the program's value in the environment, or null
        const char* program;      // the program's own hint, or null
        SDL_HintPriority priority;
        const char* whileSet;     // what SDL reads while the layer's value is set
        const char* after;        // and after Restore
    };
    const Case cases[] = {
        {"none of the program's", nullptr, nullptr, SDL_HINT_NORMAL, "1", "(none)"},
        {"the program's hint", nullptr, "0", SDL_HINT_NORMAL, "1", "0"},
        {"the program's at a higher priority", nullptr, "0", SDL_HINT_OVERRIDE, "0", "0"},
        {"the environment's", "0", nullptr, SDL_HINT_NORMAL, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.environment != nullptr) setenv(kHint, c.environment, 1);
        if (c.program != nullptr) SDL_SetHintWithPriority(kHint, c.program, c.priority);
        platform::HostHints hints;
        hints.Set(kHint, "1");
        EXPECT_EQ(HintNow(), c.whileSet);
        hints.Restore();
        EXPECT_EQ(HintNow(), c.after);
        // Restoring twice changes nothing more.
        hints.Restore();
        EXPECT_EQ(HintNow(), c.after);
        TearDown();
    }
}

TEST_F(HostSettings, NoSessionBusIsStartedWhereTheProgramHasNone)
{
    const char* const kAddress = "DBUS_SESSION_BUS_ADDRESS";
    unsetenv(kAddress);
    {
        platform::NoAutolaunchedBus noBus;
        ASSERT_NE(std::getenv(kAddress), nullptr);
        EXPECT_STREQ(std::getenv(kAddress), "disabled:");
    }
    EXPECT_EQ(std::getenv(kAddress), nullptr);
    setenv(kAddress, "unix:path=/nowhere", 1);
    {
        platform::NoAutolaunchedBus noBus;
        EXPECT_STREQ(std::getenv(kAddress), "unix:path=/nowhere");
    }
    EXPECT_STREQ(std::getenv(kAddress), "unix:path=/nowhere");
    unsetenv(kAddress);
}

// The pads' subsystems live while a module that reads them is loaded, and only what the layer
// started ends: a subsystem the program had up stays up. In a process of its own, where nothing
// else has started the pads.
TEST_F(HostSettings, PadSubsystemsEndWithTheirLastUser)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool programHasJoysticks : {false, true}) {
        SCOPED_TRACE(programHasJoysticks ? "the program's joysticks up" : "alone");
        EXPECT_EXIT(
            {
                if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) std::exit(2);
                if (programHasJoysticks && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) std::exit(3);
                const Uint32 before = SDL_WasInit(SDL_INIT_EVERYTHING);
                HMODULE xinput = LoadLibraryA("xinput1_4.dll");
                HMODULE winmm = LoadLibraryA("winmm.dll");
                if (xinput == nullptr || winmm == nullptr) std::exit(4);
                using GetState = DWORD (*)(DWORD, XINPUT_STATE*);
                auto getState = reinterpret_cast<GetState>(GetProcAddress(xinput, "XInputGetState"));
                XINPUT_STATE state{};
                getState(0, &state);
                if ((SDL_WasInit(SDL_INIT_EVERYTHING) & SDL_INIT_GAMECONTROLLER) == 0) std::exit(5);
                if (std::strcmp(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1") != 0) std::exit(6);
                FreeLibrary(xinput);
                if ((SDL_WasInit(SDL_INIT_EVERYTHING) & SDL_INIT_GAMECONTROLLER) == 0) std::exit(7);  // winmm reads
                FreeLibrary(winmm);
                if (SDL_WasInit(SDL_INIT_EVERYTHING) != before) std::exit(8);
                if (SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS) != nullptr) std::exit(9);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

}  // namespace
