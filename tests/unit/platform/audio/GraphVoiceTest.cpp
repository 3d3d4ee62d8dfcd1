// The mixer's voices for DirectShow's audio renderer: the delay from mixing to hearing that they
// report, which the renderer's clock takes off the sound mixed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AudioTestSupport.h"
#include "core/GraphAudio.h"

TEST(GraphVoiceDevice, TheOutputDelayIsTheDevicesBufferWhileItIsOpen)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const platform::GraphAudioOps* ops = platform::GraphAudio_Get();
    ASSERT_NE(ops, nullptr);
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    void* voice = ops->Open(format);
    ASSERT_NE(voice, nullptr);
    // The device's callback takes 512 frames at 44100 Hz at a time.
    EXPECT_EQ(ops->OutputDelay(), 512 * 10000000LL / 44100);
    PlatformTest::SetAudioOutputLatency(882);
    EXPECT_EQ(ops->OutputDelay(), 200000) << "fixed by the test API";
    PlatformTest::SetAudioOutputLatency(-1);
    ops->Close(voice);
    EXPECT_EQ(ops->OutputDelay(), 0) << "no device";
    // Under the manual clock no device opens: nothing waits between mixing and hearing.
    PlatformTest::SetAudioManualClock(true);
    voice = ops->Open(format);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(ops->OutputDelay(), 0);
    ops->Close(voice);
    PlatformTest::SetAudioManualClock(false);
}
