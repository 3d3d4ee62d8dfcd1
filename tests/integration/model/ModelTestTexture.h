// The model tests' built-in texture: a 2 x 2 uncompressed 24-bit top-down TGA, texels (B, G, R)
// 10 20 30, 40 50 60 / 70 80 90, 100 110 120.
#pragma once

inline constexpr unsigned char kTexture[] = {0, 0,  2,    0,  0,  0,  0,  0,  0,  0,  0,  0,  2,   0,   2,
                                             0, 24, 0x20, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
