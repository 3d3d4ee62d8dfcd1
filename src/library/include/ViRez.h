// ViRez: the public interface of the game library. A game includes this header only.
#pragma once

#include <cstdint>

namespace ViRez {

// A rectangle of pixels: left, top, right and bottom (right and bottom excluded) as 32-bit ints,
// the layout of the Windows rectangle the library works with inside. A program names it
// ViRez::RECT (ClearDrawTarget takes one). Every name this header declares lies in namespace
// ViRez, so that a program may also include a Windows-style header with a global RECT of its own.
// In the library's own sources, built with the platform layer's headers (VQ_PLATFORM_TYPES), RECT
// is that layer's rectangle.
struct PIXEL_RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
#ifndef VQ_PLATFORM_TYPES
typedef PIXEL_RECT RECT;
#endif

// Vectors of three floats or doubles (3D positions and directions).
struct VEC3F {
    float x, y, z;
};
struct VEC3D {
    double x, y, z;
};

// ---- Version, start-up and window --------------------------------------------------------------
// The library's version as text, for example "0.1.0".
const char* GetLibraryVersionText();

// Start-up and shutdown. The window settings below only store their values while the library is
// down; InitLibrary opens the main window with them. InitLibrary: 0, or -1 when start-up failed
// (everything it had started is stopped again); 0 at once when already up. EndLibrary: 0.
int InitLibrary();
int EndLibrary();
// Once per frame: handles pending window messages (at most five) and the library's upkeep.
// While the window is inactive or minimised it waits until the window is active again. 0, or -1
// once the main window is gone (closed), which ends the game's loop.
int ProcessWindowMessages();

// Window settings. The title is text in the program's multibyte code (null: empty), cut to 255
// UTF-16 units; the caption is "ViRez" while none is set. ChangeWindowMode: 1 window, 0 full
// screen. SetWindowResizable: sizable 1 adds a sizing frame; stretch 1 scales the picture to the
// client area. Each returns 0 (SetWindowTitle -1 when memory for its conversion is short).
int SetWindowTitle(const char* title);
int SetWindowResizable(int sizable, int stretch);
int ChangeWindowMode(int flag);
// The screen (picture) size and colour bits (8, 16 or 32; 0 = 16) and refresh rate (0 = any):
// 0, or -1 for values it refuses.
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GetMainScreenSize(int* width, int* height);
// The colour bits of the screen mode (16 while none is set).
int GetScreenColorBits();

// ---- Frames, mouse and keys --------------------------------------------------------------------
// The mouse in screen (picture) coordinates; either pointer may be null. Returns 0.
int GetMousePosition(int* x, int* y);
// Wheel notches turned since the last reset (positive away from the user); reset 1 keeps only
// the part of a notch not yet counted.
int GetMouseWheelNotches(int reset);
// Presents the frame (and keeps the loop at about 60 frames a second): 0, or -1 once the library
// is ending or down.
int PresentScreen();
// Input. Each query starts input when it is not up yet; when it cannot, the query reads nothing
// pressed.
// 1 while the key is down (DirectInput key codes: 0x01 Escape, 0x2C Z ...), else 0 (also for
// codes outside 0-255).
int IsKeyPressed(int keyCode);
// Writes 1 or 0 for each of the 256 key codes: 0, or -1 for a null buffer (nothing written) or
// when input cannot start (the buffer zeroed).
int GetAllKeyStates(unsigned char* buffer);
// Pad n (1-based) as bits: 0x1 down, 0x2 left, 0x4 right, 0x8 up, 0x10 << k button k (k 0-23).
// With 0x1000 added, the keys mapped to pad n's bits count too (0x1001: pad 1 and the arrow
// keys, numeric keypad, Z, X, C, A, S, D, Q, W, Escape, Space); 0x1000 alone: the keys of pad 1.
// 0 for a pad that does not exist.
int GetPadInput(int padId);
// The number of pads found when input started.
int GetPadCount();
// Mouse buttons: bit 0 left, bit 1 right, bit 2 middle.
int GetMouseButtons();

// ---- Log and colours ---------------------------------------------------------------------------
// Log file: EnableLogFile(0) before InitLibrary keeps the log closed for the whole run (no file,
// no debugger output); any other value switches it on again. Returns 0.
int EnableLogFile(int flag);

// The colour value of r, g, b (0-255 each) in the screen's pixel format, for the drawing
// functions' colour arguments; the format's unused bits are set.
unsigned int PackScreenColor(int r, int g, int b);
// The channels (0-255) of a colour value of the screen's format; any pointer may be null. 0.
int UnpackScreenColor(unsigned int value, int* r, int* g, int* b);

// ---- Graphics settings and display modes -------------------------------------------------------
// Settings that take effect at start-up: each returns 0, or -1 (nothing changed) once InitLibrary
// has run. EnableHardwareRendering(0) draws with the software renderer only; SetVSyncWait(0)
// presents without waiting for the vertical blank (GetVSyncWait: 1 waits, 0 does not).
int EnableHardwareRendering(int flag);
int SetVSyncWait(int flag);
int GetVSyncWait();
// Dialog-box mode lets system dialogs and menus show over a full-screen device picture: 0.
int EnableDialogBoxMode(int flag);
int IsDialogBoxModeEnabled();
// A display mode of a monitor: size in pixels, colour bits, refresh rate in Hz.
struct DISPLAY_MODE {
    int Width;
    int Height;
    int ColorBits;
    int RefreshRate;
};
// The number of display modes (16 colour bits or more) monitor 0, 1 ... offers, or -1 for a
// monitor that does not exist.
int GetDisplayModeCount(int monitor);
// Writes mode number mode (0 to the count - 1) of the monitor to out and returns out; a mode or
// monitor that does not exist gives {-1, -1, -1, -1}. A null out: null.
DISPLAY_MODE* GetDisplayModeInfo(DISPLAY_MODE* out, int mode, int monitor);

// ---- Graphs and drawing ------------------------------------------------------------------------
// Graphs are images loaded into handles; every draw goes to the current draw target (the back
// screen -2, the front screen -4, or a draw-valid graph). Coordinates are pixels of the draw
// target; transparent non-zero leaves out the graph's transparent pixels; the float forms use
// their values truncated toward zero wherever whole pixels are needed. A graph draw returns 0
// (also, without looking at the handle, when the draw area is empty), or -1 for an invalid graph,
// one still loading, or a blend graph smaller than the graph.

// A 2D vertex already in screen pixels: rhw 1.0, colour 0xAARRGGBB, u and v in 0-1 of the graph.
struct VERTEX2D {
    float x, y, z, rhw;
    unsigned int Color;
    float u, v;
};
// One corner of DrawGraphTexturedQuad's record.
struct TEXTURED_QUAD_VERTEX {
    float x, y, u, v;
};
// Corners top-left, top-right, bottom-left, bottom-right; Flags bit 0: transparency.
struct TEXTURED_QUAD {
    TEXTURED_QUAD_VERTEX Corners[4];
    int Graph;
    int Flags;
};

// Loads an image file (PNG, BMP, JPEG, TGA, DDS, TIFF) into a new graph: the handle or -1.
int LoadGraphFile(const char* name, int flag);

// How CreateBlankGraph makes a graph. A draw-valid graph to draw into (SelectDrawTarget) is
// {TransparentColor 0xFF00FF, ColorBits 32, Alpha a, DrawValid 1, DrawValidAlpha a, MipLevels 1,
// NoAlphaCompanion 1, every other field 0}, with a 1 for an alpha channel (the software renderer
// draws only into graphs without one).
struct GRAPH_CREATE_SETTINGS {
    int TransparentColor;  // 0x00RRGGBB
    int ColorBits;         // 16 or 32; 0: the screen's
    int ChannelBits;       // bits per channel; 0: from ColorBits
    int AlphaTest;         // a one-bit alpha channel, for transparency
    int Alpha;             // an alpha channel
    int CubeMap;
    int BlendGraph;  // a graph for SelectBlendGraph
    int TextureOption;
    int DrawValid;       // the graph can be a draw target
    int DrawValidAlpha;  // the draw-valid graph keeps alpha
    int FloatChannels;
    int DepthBuffer;  // a draw-valid graph with its own depth buffer
    int ChannelCount;
    int DepthBits;  // 16, 24 or 32
    int MultiSampleCount;
    int MultiSampleQuality;
    int MipLevels;     // -1 the full chain; 0 = 1
    int MaxPieceSize;  // 0: the device's maximum
    int NoAlphaCompanion;
};
// A graph of width x height with empty contents: the handle, or -1 (also for sizes below 1 or
// null settings). ignored: pass 0. asyncFlag 1 creates it in the background (the handle is
// returned at once, and draws refuse it until it is ready; a creation that fails there, as one of
// a size 0 does, deletes it); asyncContext: pass null.
int CreateBlankGraph(const GRAPH_CREATE_SETTINGS* settings, int width, int height, int ignored, int asyncFlag,
                     void* asyncContext);
// A new graph showing the rectangle (x, y, width, height) of another graph's image (shared, not
// copied; a size reaching past the source is clipped): the handle or -1. A width or height of 0
// gives a graph of no pixels with the software renderer and -1 on a device.
int CreateSubGraph(int x, int y, int width, int height, int sourceGraph);
// The size of the texture holding a graph (on a device; a power of two or more than the graph),
// of a software graph, or of a shadow map; either pointer may be null. 0 or -1.
int GetGraphSurfaceSize(int graph, int* width, int* height);
// *flag becomes 0 now and 1 when the graph is deleted (also by a device reset); the int must live
// as long as the graph, or until SetGraphLostFlag(graph, null). 0 or -1.
int SetGraphLostFlag(int graph, int* flag);
// flag 1: the graph is deleted, not restored, when the graphics device is rebuilt. 0 or -1.
int SetGraphReleaseOnDeviceLost(int graph, int flag);
// After the graphics device was rebuilt, the library calls this function to refill the graphs
// (null: the library reloads every graph from its file or memory image itself). Returns 0.
using GRAPH_RELOAD_CALLBACK = void (*)();
int SetGraphReloadCallback(GRAPH_RELOAD_CALLBACK callback);
// The size of a draw target (a screen code or a graph): 0 or -1.
int GetDrawTargetSize(int target, int* width, int* height);
// The draw target: -2 the back screen, -4 the front screen, or a draw-valid graph; 0 or -1.
int SelectDrawTarget(int target);
// The current draw target (-2, -4 or a graph).
int GetDrawTarget();
// The draw area within the draw target (corners in any order, clamped to the target): 0 or -1.
int SetDrawClipRect(int x1, int y1, int x2, int y2);
// Blend mode 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply ... 22 with a parameter 0-255: 0, or
// -1 for a mode outside 0-22.
int SetBlendMode(int mode, int parameter);
// The colour every draw is multiplied by (255, 255, 255: none): 0.
int SetDrawTint(int r, int g, int b);
// How scaled and rotated graphs are sampled: 0 nearest pixel, 1 bilinear, 2 anisotropic. 0.
int SetDrawInterpolation(int interpolation);
// The alpha test of later draws: a compare function (1 never, 2 less, 3 equal, 4 less or equal,
// 5 greater, 6 not equal, 7 greater or equal, 8 always; -1 the library's default) against the
// reference alpha (clamped to 0-255). 0.
int SetAlphaTestCompare(int mode, int reference);
// A blend graph (a graph of at least the drawn graph's size, -1: none) whose pixel values decide
// where later draws appear: borderParam 0-255 moves the border, borderRange 0-255 softens it
// (a wipe). 0, or -1 for an invalid graph.
int SelectBlendGraph(int graph, int borderParam, int borderRange);

int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawGraphAtF(float x, float y, int graph, int transparent);
// The graph stretched to (x1, y1)-(x2, y2); x1 > x2 or y1 > y2 mirrors it.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent);
// Mirrored left to right with its top-left corner at (x, y).
int DrawGraphTurned(int x, int y, int graph, int transparent);
int DrawGraphTurnedF(float x, float y, int graph, int transparent);
// Centred at (x, y), scaled, rotated by angle radians (clockwise on the screen), mirrored when
// turn is non-zero.
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn);
// The graph mapped onto four corners clockwise from the top-left one; option passes to the device.
int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int transparent);
int DrawGraphQuadFEx(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int transparent, int option);
// Corners with explicit texture coordinates; drawn on a device only (0 without drawing otherwise).
int DrawGraphTexturedQuad(const TEXTURED_QUAD* quad);
// The source rectangle (sx, sy, width, height) of the graph, stretched or at a point.
int DrawGraphRectStretchedF(float x1, float y1, float x2, float y2, int sx, int sy, int width, int height, int graph,
                            int transparent);
int DrawGraphRectAtF(float x, float y, int sx, int sy, int width, int height, int graph, int transparent, int turn);
// The source rectangle drawn at (x, y) by drawing the whole graph through a narrowed draw area.
int DrawGraphRectClipped(int x, int y, int sx, int sy, int width, int height, int graph, int transparent, int turn);
// A list of 2D vertices (primitive types as Direct3D's: 4 triangle list, 5 strip ...) with a
// graph or -5 for none: 0 or -1; the software path draws nothing.
int DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType, int graph, int transparent);
// A rectangle in a colour of PackScreenColor, filled or as a one-pixel outline (right and bottom
// excluded).
int DrawRectangle(int x1, int y1, int x2, int y2, unsigned int color, int fill);
// Clears the draw target (null, or a rectangle with a negative left or top: all of it) to the
// background colour: 0.
int ClearDrawTarget(const PIXEL_RECT* rect);
// Copies (x1, y1)-(x2, y2) of the draw target into a graph of exactly that size: 0 or -1.
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);

// Shaders compiled elsewhere (the platform's shader container), for later draws. kind 1 vertex,
// 0 pixel. freeCode: the code block (from the library's allocator) is freed after the attempt.
// A Shader handle or -1 (also without a device or programmable shaders).
int CreateShaderFromCode(int kind, const void* code, int size, int freeCode, int asyncFlag, void* asyncContext);
// A Shader handle of the matching kind, or below 1 for none: 0 or -1.
int SelectVertexShader(int shader);
int SelectPixelShader(int shader);
// A graph or shadow map for stage 0-15 of a user shader, or -1 to clear the stage: 0 or -1.
int SelectShaderTexture(int stage, int handle);
// Writes count elements from first of a vertex (index) buffer: 0 or -1.
int SetVertexBufferContents(int first, const void* data, int count, int buffer);
int SetIndexBufferContents(int first, const void* data, int count, int buffer);

// ---- 3D: depth, fog, lights and camera ---------------------------------------------------------
// Depth testing and writing of 3D draws; fog; lighting (on by default). Each returns 0.
int EnableDepthBuffer3D(int flag);
int EnableFog(int flag);
int EnableLighting(int flag);
// A directional light shining along (x, y, z) (normalised): the light's handle, or -1 for a zero
// or non-finite direction. DeleteLight: 0, or -1 for an invalid light.
int CreateDirectionalLight(float x, float y, float z);
int DeleteLight(int light);
// The camera at position looking at target, with up turned perpendicular to the view; none of the
// pointers may be null (-1). 0.
int SetCameraLookAt(const VEC3D* position, const VEC3D* target, const VEC3D* up);
// SetCameraLookAt with float vectors.
int SetCameraLookAtF(const VEC3F* position, const VEC3F* target, const VEC3F* up);
// The point of the draw target the camera's view centre falls on (pixels). 0.
int SetCameraScreenCenter(double x, double y);
// The direction of the light a shadow map is drawn for: 0, or -1 for an invalid shadow map.
int SetShadowMapLightDirection(int shadowMap, VEC3F direction);

// ---- Random numbers and handles ----------------------------------------------------------------
// A random number from 0 to max inclusive (max from 0 to 0x7FFFFFFF; -1 gives 0).
int GetRandomNumber(int max);

// Deletes a handle of any type (a File handle closes its file): 0, or -1 for an invalid handle.
int DeleteAnyHandle(int handle);

// ---- Text --------------------------------------------------------------------------------------
// Text. Colours are values of PackScreenColor. Font kinds: 0 plain, 1 with an edge, 2 anti-aliased,
// 3 anti-aliased with an edge, 0x12 / 0x13 and 0x22 / 0x23 anti-aliased by 4x / 8x supersampling
// (without / with an edge). The default font's kind (-1: 0); 0.
int SetDefaultFontType(int kind);
// A font (face in the program's multibyte code, null: the default face). Negative size,
// thickness, kind, charset and edge size take the defaults (16, 6, 0, the library's charset, 1);
// an edge size above 1 adds the edge. wantedHandle -1: any. A handle, or -1 (at most 40 fonts).
int CreateFontToHandle(const char* face, int size, int thickness, int kind, int charSet, int edgeSize, int italic,
                       int wantedHandle);
// printf-style text with its top-left corner at (x, y), with the default font or a font handle
// (-2: the default font): 0, or -1 for an invalid font. A font is deleted with DeleteAnyHandle.
int DrawFormattedText(int x, int y, unsigned int color, const char* format, ...);
int DrawFormattedTextToHandle(int x, int y, unsigned int color, int font, const char* format, ...);

// ---- Files and message boxes -------------------------------------------------------------------
// Files, read through the library's file layer (an archive X.VQA stands for the directory X and is
// looked into before plain files). Names are in the program's multibyte code. A File handle is
// closed by deleting it.
// Opens a file for reading: the handle, 0 when the file cannot be opened, -1 when no handle can
// be created. asyncRead: reads return before the data has arrived.
int OpenFileHandle(const char* name, int asyncRead);
// 1 when the read position is at the end of the file, 0 when data is left, -1 for an invalid
// handle.
int IsFileHandleAtEnd(int handle);
// Reads at most size - 1 bytes; the line ends at the first CR LF (terminated before the CR, the
// position left after the LF); without one, all that was read is the line. Returns the line's
// length in bytes, or -1 (buffer untouched) at the end of the file or for an invalid handle.
int ReadFileHandleLine(char* buffer, int size, int handle);
// Whole plain files for a game's own data (scores, settings), in or below the current directory;
// archives are not looked into. LoadFileToMemory reads at most size bytes from the start of the
// file: the bytes read, or -1 when it cannot be opened. SaveMemoryToFile writes size bytes to a
// temporary file beside it (the name with ".tmp" appended), which then replaces the file: 0, or
// -1 with a log line naming the file, the old file left as it was. Where no temporary can be
// made, the file itself is rewritten in place.
int LoadFileToMemory(const char* name, void* buffer, int size);
int SaveMemoryToFile(const char* name, const void* data, int size);

// A message box with an OK button, owned by no window (text and caption in the program's
// multibyte code); it returns once the box is closed: 0, or -1 when it could not be shown. In a
// run without a display the text goes to standard error.
int ShowMessageBox(const char* text, const char* caption);

// ---- Sound -------------------------------------------------------------------------------------
// Sound. Every function returns -1 while the sound output is down (a machine without sound), so
// the game runs silently. Volumes 0-255 (255 full, 0 silent); play types: 0 plays once and waits
// for the end, 1 plays once in the background, 3 loops.
// 1 while the sound output is up, 0 while it is down (no sound device, sound not started, before
// InitLibrary or after EndLibrary), so a program can tell a machine without sound from a sound
// file the library cannot read.
int IsSoundOutputReady();
// Loads a sound file (WAV, compressed WAVE, Ogg Vorbis, MP3) with bufferCount (1-10) buffers, so
// that as many plays overlap; a sound of 181 seconds or more is streamed while it plays.
// unionHandle: a stream sound whose buffer a streamed load may share, or -1. A handle or -1.
int LoadSoundFromFile(const char* path, int bufferCount, int unionHandle);
// Loads and plays a file at once; the previous sound of this function is deleted first.
int PlaySoundFromFile(const char* path, int playType);
// The same with a UTF-16 path.
int PlaySoundFromFileWide(const char16_t* path, int playType);
// fromTop 1 starts at the beginning; 0 continues where the sound stood (a playing buffer is left
// alone). 0 or -1.
int PlaySoundToHandle(int handle, int playType, int fromTop);
int StopSoundToHandle(int handle);
// 1 playing (or paused while the window is inactive), 0 not, -1 for an invalid handle.
int CheckSoundPlayingToHandle(int handle);
int SetSoundVolumeToHandle(int volume, int handle);
// A loop point in milliseconds (-1: none): a looping play continues there after the end. 0, or -1
// for a point at or past the end, or a sound made of more than one file.
int SetSoundLoopPosToHandle(int loopMs, int handle);
// The playing rate in Hz, and the length in milliseconds; -1 for an invalid handle.
int GetSoundFrequencyToHandle(int handle);
int GetSoundDurationToHandle(int handle);
// Deletes a graph or a sound handle (logFlag is not used): 0 or -1.
int DeleteGraphOrSoundHandle(int handle, int logFlag);

// ---- Graph filters -----------------------------------------------------------------------------
// Rewrites a whole graph or shadow map with a filter kind (0 monotone, 1 Gaussian blur, 2 down-scale,
// 3 brightness clip, 4 hue/saturation/brightness, 5 invert, 6 levels, 7 two colours, 8 gradient
// map, 9 to premultiplied alpha, 10 from premultiplied alpha), the kind's int parameters after it.
// 0, or -1 (bad handle or kind, or no pass could run: the software path has none).
int ApplyGraphFilter(int handle, int kind, ...);

}  // namespace ViRez
