// The key and pad hold counters.
#include "HoldFrames.h"

#include "GameCalls.h"

int KeyHoldFrames[256];
int PadHoldFrames[32];

namespace {

constexpr uint32_t kPadMasks[32] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,  1u << 8,  1u << 9,  1u << 10,
    1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21,
    1u << 22, 1u << 23, 1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};

}  // namespace

// Only single-bit masks match; 0 or a combination of bits gives null, which callers must not
// dereference.
int* PadHoldFramesOf(uint32_t mask)
{
    for (int i = 0; i < 32; ++i)
        if (kPadMasks[i] == mask) return &PadHoldFrames[i];
    return nullptr;
}

void UpdateKeyHoldFrames(const char states[256])
{
    // A key that is up for one frame starts again from 0, so this must run once per frame for the
    // counters to mean frames.
    for (int i = 0; i < 256; ++i) KeyHoldFrames[i] = states[i] != 0 ? KeyHoldFrames[i] + 1 : 0;
}

int UpdatePadHoldFrames()
{
    constexpr int kPad1WithKeys = 0x1001;
    // Unsigned, so that the top bit is tested like the others.
    const uint32_t padInput = uint32_t(g_GameCalls.GetPadInput(kPad1WithKeys));
    for (int i = 0; i < 32; ++i) PadHoldFrames[i] = (padInput & kPadMasks[i]) != 0 ? PadHoldFrames[i] + 1 : 0;
    return 0;
}
