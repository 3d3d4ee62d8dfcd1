// Movies: movie handles (type 6) whose frames feed graphs. Ogg Theora files are played by the
// library's own player (movie/VqMovieTheora.h) on a clock of the movie's own; every other file by
// a DirectShow graph that ends in the library's renderer (movie/VqMovieWin.h). Movies start
// stopped; the window's activation pauses and resumes them.
#pragma once

#include <atomic>
#include <cstdint>

#include "PlatformDshow.h"
#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"
#include "movie/VqMovieOpenParam.h"

namespace ViRez {

struct MOVIE_THEORA_DECODER;
class D_CMovieRender;

constexpr int MOVIE_MAX_HANDLES = 100;
constexpr int MOVIE_THEORA_STOCK_FRAMES = 10;
constexpr int MOVIE_FILE_PATH_UNITS = 1024;  // filePath, the temporary copy's name included

// Play types: 1 once, 3 looping (the bit of value 2 is tested).
constexpr int MOVIE_PLAYTYPE_NORMAL = 1;
constexpr int MOVIE_PLAYTYPE_LOOP = 3;

struct MOVIE_HANDLE_DATA;
// Called when a frame is ready; the result is ignored.
using MOVIE_FRAME_CALLBACK = int (*)(MOVIE_HANDLE_DATA* movie, int data);

struct MOVIE_HANDLE_DATA {
    HANDLE_HEADER header;
    int playType;  // MOVIE_PLAYTYPE_*
    int isTheora;
    MOVIE_THEORA_DECODER* theora;
    uint64_t lastClockUs;
    uint64_t playTimeUs;
    int lengthMs;
    intptr_t stream;  // the file the Theora decoder reads; 0 when none
    double fps;
    int audioLonger;
    int audio;  // Sound handle, -1 without sound
    int audioLengthMs;
    double playRate;
    int64_t stopPosition;  // 100-ns units
    int width, height;
    MOVIE_OPEN_PARAM openParam;
    int playRequested;
    int stopped;
    RASTER_IMAGE frameImage;
    int frameImageBorrowed;
    RASTER_IMAGE* currentImage;
    MOVIE_FRAME_CALLBACK frameCallback;
    int frameCallbackData;
    IGraphBuilder* graphBuilder;
    IMediaControl* mediaControl;
    IMediaSeeking* mediaSeeking;
    IBasicAudio* basicAudio;
    D_CMovieRender* renderer;
    int usesTempFile;
    char16_t filePath[MOVIE_FILE_PATH_UNITS];
    // A Theora movie's picture: the frame_width x frame_height area at (offset_x, offset_y) of
    // the decoder's coded image (a view; currentImage points here).
    RASTER_IMAGE pictureImage;
    // The graph-side callback the graph loader installed (called with frameCallbackData).
    void (*graphCallback)(int graph);
};

// ---- Module --------------------------------------------------------------------------------
// 0, or -1 when already initialised.
int Movie_Initialize();
// Deletes every movie; 0, or -1 when not initialised.
int Movie_Terminate();
// The module's three open settings (0 by default); the library itself never changes them.
void Movie_SetOpenSettings(int sideBySideAlpha, int keepAlpha, int noYuvSurface);

// ---- Handles -------------------------------------------------------------------------------
// The fifth argument is not used; asyncFlag: called by a loading worker. The handle or -1.
int Movie_OpenFile(const MOVIE_OPEN_PARAM* param, const char16_t* path, int* width, int* height, int unused,
                   int asyncFlag);
MOVIE_HANDLE_DATA* Movie_GetHandleData(int handle);
int Movie_SetFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, int data);
// Steps the clock and the frame (Theora) or takes a new frame and loops or ends (DirectShow).
int Movie_UpdateFrame(int handle, int unused);
int Movie_PauseAll();
int Movie_ResumeAll();
int Movie_MarkYuvSurfaceLost(int handle);
int Movie_OnMovieDelete(MOVIE_HANDLE_DATA* movie);

// Requests play with the play type and resumes the movie (tests and tools; the game has no
// operation that starts a movie). 0 / -1.
int Movie_RequestPlay(int handle, int playType);
// The microsecond clock movies step by (System_GetTimeUs unless replaced; null restores it).
void Movie_SetClockSource(uint64_t (*clock)());

// The movie services the graph loader uses (installed by Movie_Initialize).
void Movie_InstallGraphOps();

// ---- Theora colour tables (built at start-up) -------------------------------------------------
int Movie_Theora_InitYuvTables();

}  // namespace ViRez
