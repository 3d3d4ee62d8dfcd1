// A machine without sound: one line on standard error, nothing asked of ALSA, and SDL's audio not
// left running, whether no device is found before SDL starts or SDL finds none; a device opened
// and closed ends SDL's audio again. Each case runs in a process of its own (the line is said once
// per process).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Opens DirectSound twice with standard error in a file; the exit status says what was wrong.
void OpenTwiceAndExit(const std::string& errors, bool expectDevice)
{
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) std::exit(10);
    for (int round = 0; round < 2; ++round) {
        IDirectSound* sound = nullptr;
        const HRESULT result = DirectSoundCreate(nullptr, &sound, nullptr);
        if ((result == DS_OK) != expectDevice) std::exit(11);
        if (sound != nullptr) sound->Release();
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) std::exit(12);  // ended again in every case
    }
    std::fflush(stderr);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int lines = 0;
    for (size_t at = said.find("Sound: "); at != std::string::npos; at = said.find("Sound: ", at + 1)) ++lines;
    if (lines != (expectDevice ? 0 : 1)) std::exit(13);
    if (said.find("ALSA lib") != std::string::npos) std::exit(14);  // alsa-lib's own complaints
    std::exit(0);
}

class NoSoundDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::string pattern = (std::filesystem::temp_directory_path() / "vqnosound.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(NoSoundDeviceTest, NoCardAndNoServerIsOneLineWithoutAskingAlsa)
{
    EXPECT_EXIT(
        {
            unsetenv("SDL_AUDIODRIVER");
            unsetenv("PULSE_SERVER");
            setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);         // no sound server's socket
            PlatformTest::SetSoundDeviceFolder(folder_.string());  // no ALSA playback device
            OpenTwiceAndExit((folder_ / "errors").string(), false);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(NoSoundDeviceTest, ADriverThatCannotStartIsOneLineAndSdlAudioEndsAgain)
{
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
            OpenTwiceAndExit((folder_ / "errors").string(), false);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(NoSoundDeviceTest, ADeviceOpenedAndClosedEndsSdlAudioAgain)
{
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            OpenTwiceAndExit((folder_ / "errors").string(), true);
        },
        testing::ExitedWithCode(0), "");
}
