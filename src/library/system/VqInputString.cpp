// Text input. The character ring is here; the rest is not built yet (see VqInputString.h).
#include "system/VqInputString.h"

namespace ViRez {

namespace {

// Indices run 0 .. 1024; empty when equal, full when the write index is one behind the read
// index (1024 being one behind 0).
struct CHARACTER_RING {
    uint16_t Units[INPUT_STRING_RING_UNITS + 1];
    int Read;
    int Write;
};

CHARACTER_RING g_ring = {};

int Next(int index) { return index == INPUT_STRING_RING_UNITS ? 0 : index + 1; }

bool IsHighSurrogate(uint16_t unit) { return (unit & 0xFC00) == 0xD800; }

}  // namespace

int InputString_Initialize()
{
    g_ring.Read = 0;
    g_ring.Write = 0;
    return 0;
}

int InputString_Terminate() { return 0; }
int InputString_Update() { return 0; }

LRESULT InputString_HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

int InputString_IsRingFull() { return Next(g_ring.Write) == g_ring.Read ? 1 : 0; }

int InputString_PushChar(uint16_t unit)
{
    if (InputString_IsRingFull() != 0) return -1;
    g_ring.Units[g_ring.Write] = unit;
    g_ring.Write = Next(g_ring.Write);
    return 0;
}

int InputString_GetChar(uint16_t out[2], int take)
{
    out[0] = 0;
    out[1] = 0;
    if (g_ring.Read == g_ring.Write) return 0;
    const int start = g_ring.Read;
    out[0] = g_ring.Units[start];
    int read = Next(start);
    int result = 1;
    // The control codes the window procedure pushes for special keys are never surrogates, so a
    // high surrogate always waits for its low half.
    if (IsHighSurrogate(out[0])) {
        if (read == g_ring.Write) {
            out[0] = 0;
            return 0;
        }
        out[1] = g_ring.Units[read];
        read = Next(read);
        result = 2;
    }
    g_ring.Read = take != 0 ? read : start;
    return result;
}

int InputString_GetImeEnableSetting() { return 0; }
int InputString_OnWindowActivated() { return 0; }

}  // namespace ViRez
