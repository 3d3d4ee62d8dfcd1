// What both device back ends' caches and device facts are sized by: the library's colour-format
// indices and the device's sampler and render-target slots.
#pragma once

namespace ViRez {

// Colour-format indices: 0-24 the standard formats, then the screen target and the mask.
constexpr int DEVICE_COLOR_FORMAT_COUNT = 27;
constexpr int DEVICE_COLOR_FORMAT_SCREEN_TARGET = 25;
constexpr int DEVICE_COLOR_FORMAT_MASK = 26;

// Sampler slots (texture stages on Direct3D 9) and render-target slots.
constexpr int DEVICE_SAMPLER_COUNT = 16;
constexpr int DEVICE_RENDER_TARGET_SLOTS = 8;

}  // namespace ViRez
