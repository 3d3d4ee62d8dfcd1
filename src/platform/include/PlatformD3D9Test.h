// The Direct3D 9 layer's test interface: call counters, a forced lost or not-reset state, a
// failing next creation, live objects per device and the pictures that devices presented. The
// library and the game never call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformD3D9.h"
#include "PlatformTest.h"

namespace D3D9Test {

// Everything below back to its start: counters 0, switches off, nothing to fail.
void Reset();

// Calls of a method since Reset, by its name ("Present", "CreateTexture", "DrawPrimitiveUP",
// "UpdateTexture" ...); -1 for a name the layer does not count.
long CallCount(const std::string& method);

// What TestCooperativeLevel of every device answers, and what Present answers while it is not
// Ok: Lost makes both answer D3DERR_DEVICELOST; NotReset makes TestCooperativeLevel answer
// D3DERR_DEVICENOTRESET and Present D3DERR_DEVICELOST.
enum class CooperativeLevel { Ok, Lost, NotReset };
void ForceCooperativeLevel(CooperativeLevel level);

// The next creation fails once: IDirect3D9::CreateDevice with D3DERR_NOTAVAILABLE, or a
// device's Create* method with D3DERR_OUTOFVIDEOMEMORY (E_OUTOFMEMORY for buffers).
void FailNextCreation();
// The next creation by the named method ("CreateVolumeTexture", "CreateTexture" ...) fails the same
// way, once; creations by other methods go on. False for a name the layer does not count.
bool FailNextCreationOf(const std::string& method);

// Objects a device made that are still alive (textures, surfaces, buffers, declarations,
// shaders ...; a texture's level surfaces count with the texture, the swap chain with the
// device); -1 for a pointer that is no live device. Devices alive in the process.
long LiveObjects(IDirect3DDevice9* device);
long LiveDevices();

// The picture of a device's last Present, read back from the window: 0xFFRRGGBB per pixel,
// rows top to bottom. Capturing costs a read-back per present: it is off until asked for.
void CapturePresents(bool capture);
using Frame = PlatformTest::Frame;
bool GetPresentedFrame(IDirect3DDevice9* device, Frame& frame);
// The presentation interval that paced the last Present of any device; -1 before any.
long LastPresentInterval();
// Presents of either Direct3D layer made by one swap (the back buffer drawn straight into its
// window) since the process started.
long PresentsBySwap();
// Draws handed to a software GL driver as a scene of their own (every so many draws, on
// llvmpipe or a renderer a test names so) since the process started.
long DriverSceneHandovers();

} // namespace D3D9Test
