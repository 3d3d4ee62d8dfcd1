// ViRez: the public interface of the game library. A game includes this header only.
#pragma once

namespace ViRez {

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

// Log file: EnableLogFile(0) before InitLibrary keeps the log closed for the whole run (no file,
// no debugger output); any other value switches it on again. Returns 0.
int EnableLogFile(int flag);

// The colour value of r, g, b (0-255 each) in the screen's pixel format, for the drawing
// functions' colour arguments; the format's unused bits are set.
unsigned int PackScreenColor(int r, int g, int b);
// The channels (0-255) of a colour value of the screen's format; any pointer may be null. 0.
int UnpackScreenColor(unsigned int value, int* r, int* g, int* b);

// A random number from 0 to max inclusive (max from 0 to 0x7FFFFFFF; -1 gives 0).
int GetRandomNumber(int max);

// Deletes a handle of any type (a File handle closes its file): 0, or -1 for an invalid handle.
int DeleteAnyHandle(int handle);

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

// Sound. Every function returns -1 while the sound output is down (a machine without sound), so
// the game runs silently. Volumes 0-255 (255 full, 0 silent); play types: 0 plays once and waits
// for the end, 1 plays once in the background, 3 loops.
// Loads a sound file (WAV, compressed WAVE, Ogg Vorbis, MP3) with bufferCount (1-10) buffers, so
// that as many plays overlap; a sound of 181 seconds or more is streamed while it plays.
// unionHandle: a stream sound whose buffer a streamed load may share, or -1. A handle or -1.
int LoadSoundFromFile(const char* path, int bufferCount, int unionHandle);
// Loads and plays a file at once; the previous sound of this function is deleted first.
int PlaySoundFromFile(const char* path, int playType);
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

}  // namespace ViRez
