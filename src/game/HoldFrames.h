// The input tables every scene reads: a hold counter per key code and per bit of pad 1's input
// word (1 on the first frame of a press, 2 on the next ..., 0 while up).
#pragma once

#include <cstdint>

extern int KeyHoldFrames[256];
extern int PadHoldFrames[32];

// The counter of a pad bit given by its mask value (1, 2, 4 ... 2^31); null for another value.
int* PadHoldFramesOf(uint32_t mask);
// Counts one frame of the 256 key states (non-zero: down).
void UpdateKeyHoldFrames(const char states[256]);
// Counts one frame of pad 1's input word, with the keys mapped onto it (GetPadInput(0x1001)).
// Returns 0.
int UpdatePadHoldFrames();
