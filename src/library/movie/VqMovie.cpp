// Movie handles: the handle type, opening with the choice of player, the Theora playback clock,
// pause and resume with the window's activation, frame callbacks, deletion, and the movie
// services the graph loader uses.
#include "movie/VqMovie.h"

#include <cstring>

#include "ViRez.h"
#include "file/VqFile.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "movie/VqMovieTheora.h"
#include "movie/VqMovieWin.h"
#include "sound/VqSound.h"
#include "sound/VqSoundConvert.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

struct MovieModule {
    int initialised;
    MOVIE_OPEN_PARAM settings;
    uint64_t (*clock)();
};
MovieModule g_movie = {0, {0, 0, 0}, nullptr};

uint64_t Now() { return g_movie.clock != nullptr ? g_movie.clock() : System_GetTimeUs(); }

MOVIE_HANDLE_DATA* Record(int handle)
{
    if (g_movie.initialised == 0) return nullptr;
    return reinterpret_cast<MOVIE_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_MOVIE, 1));
}

// The frame the play time falls on: (time x fps in 16.16) / (1000000 x 65536), low 32 bits.
int FrameAt(uint64_t playTimeUs, double fps)
{
    uint64_t rate = static_cast<uint64_t>(static_cast<int64_t>(Math_DoubleToInt(fps * 65536.0)));
    uint64_t product[2];
    Math_Mul64To128(&playTimeUs, &rate, product);
    const uint64_t divisor = 65536000000ull;
    uint64_t quotient = 0;
    Math_Div128By64(product, &divisor, &quotient);
    return static_cast<int>(static_cast<uint32_t>(quotient));
}

int OnMovieDelete(HANDLE_HEADER* record) { return Movie_OnMovieDelete(reinterpret_cast<MOVIE_HANDLE_DATA*>(record)); }

// Starts a paused or newly requested movie (Movie_ResumeAll's body for one movie).
void Resume(MOVIE_HANDLE_DATA* movie)
{
    const int t = movie->playType != 0 ? movie->playType : MOVIE_PLAYTYPE_NORMAL;
    if (movie->isTheora != 0) {
        movie->lastClockUs = Now();
        const int current = Movie_Theora_GetCurrentFrame(movie->theora);
        int64_t start = Math_DoubleToInt(1000000.0 / movie->fps * current);
        if (start < 0) start = 0;
        // The clock restarts at the frame on show, never a frame before it: a time that the
        // frame formula would put on the previous frame is moved up to this one's start.
        uint64_t playTime = static_cast<uint64_t>(start);
        while (current > 0 && FrameAt(playTime, movie->fps) < current) ++playTime;
        movie->playTimeUs = playTime;
        PlaySoundToHandle(movie->audio, movie->audioLonger == 1 ? t : SOUND_PLAY_BACK, 0);
    } else {
        Movie_DirectShow_Run(movie);
    }
    movie->stopped = 0;
    movie->playType = t;
    movie->playRequested = 1;
}

void Pause(MOVIE_HANDLE_DATA* movie)
{
    if (movie->isTheora != 0) {
        StopSoundToHandle(movie->audio);
        Movie_UpdateFrame(movie->header.Handle, 0);
        movie->stopped = 1;
    } else if (Movie_DirectShow_Pause(movie) >= 0) {
        movie->stopped = 1;
    }
}

template <class F> int ForEachMovie(F body)
{
    if (g_movie.initialised == 0) return -1;
    HANDLE_TYPE_MANAGER& manager = g_HandleTypeManagers[HANDLETYPE_MOVIE];
    if (manager.Initialised == 0 || manager.Slots == nullptr) return 0;
    for (int slot = manager.LowestSlot; slot <= manager.HighestSlot; ++slot) {
        HANDLE_HEADER* header = manager.Slots[slot];
        if (header == nullptr) continue;
        MOVIE_HANDLE_DATA* movie = Record(header->Handle);
        if (movie != nullptr) body(movie);
    }
    return 0;
}

// ---- The graph loader's movie services --------------------------------------------------------

// With the open settings the load took when it was asked for.
int GraphMovieOpen(const char16_t* name, const MOVIE_OPEN_PARAM* param, int argument, void* asyncContext)
{
    return Movie_OpenFile(param, name, nullptr, nullptr, argument, asyncContext != nullptr ? 1 : 0);
}

int GraphMovieInfo(int handle, GRAPH_MOVIE_INFO* info)
{
    MOVIE_HANDLE_DATA* movie = Movie_GetHandleData(handle);
    if (movie == nullptr || info == nullptr) return -1;
    *info = GRAPH_MOVIE_INFO{};
    info->Theora = movie->isTheora;
    info->RightHalfAlpha = movie->openParam.sideBySideAlpha;
    if (movie->isTheora != 0) {
        info->Width = movie->width;
        info->Height = movie->height;
    } else {
        Movie_DirectShow_GetFrameSize(movie, &info->Width, &info->Height);
        // Frames carry alpha when the renderer's frames are described as A8R8G8B8.
        info->FramesHaveAlpha = Movie_DirectShow_FramesHaveAlpha(movie);
    }
    info->FrameMode = 0;
    return 0;
}

// The picture to copy into the graph, or null when nothing new is there.
RASTER_IMAGE* GraphMovieFrame(int handle)
{
    MOVIE_HANDLE_DATA* movie = Movie_GetHandleData(handle);
    if (movie == nullptr) return nullptr;
    if (movie->isTheora != 0) {
        if (Movie_Theora_ConvertFrame(movie->theora, 1, 0, 0) == 0) return nullptr;
        return movie->currentImage;
    }
    return movie->currentImage != nullptr && movie->currentImage->Pixels != nullptr ? movie->currentImage : nullptr;
}

// A Theora movie with a YUV surface and no side-by-side alpha: the picture goes into the surface
// and from there into the graph's texture.
int GraphMovieSurface(int handle, GRAPH_HANDLE_DATA* graph)
{
    MOVIE_HANDLE_DATA* movie = Movie_GetHandleData(handle);
    if (movie == nullptr || movie->isTheora == 0 || movie->theora == nullptr || movie->openParam.sideBySideAlpha != 0 ||
        Movie_Theora_GetYuvSurface(movie->theora) == nullptr)
        return -1;
    if (Movie_Theora_ConvertFrame(movie->theora, 0, 1, 0) != 0) Graphics_Hardware_MovieFrame_Transfer(movie, graph);
    return 0;
}

int GraphFrameCallback(MOVIE_HANDLE_DATA* movie, int graph)
{
    if (movie->graphCallback != nullptr) movie->graphCallback(graph);
    return 0;
}

int GraphMovieCallback(int handle, GRAPH_MOVIE_FRAME_CALLBACK callback, int graph)
{
    MOVIE_HANDLE_DATA* movie = Movie_GetHandleData(handle);
    if (movie == nullptr) return -1;
    movie->graphCallback = callback;
    // The new graph has none of the movie's pictures yet: the one on show is delivered again.
    if (movie->theora != nullptr) {
        movie->theora->imageDone = 0;
        movie->theora->surfaceFilled = 0;
    }
    return Movie_SetFrameCallback(handle, callback != nullptr ? &GraphFrameCallback : nullptr, graph);
}

int GraphMovieUpdate(int handle) { return Movie_UpdateFrame(handle, 0); }

}  // namespace

// ---- Module --------------------------------------------------------------------------------------

int Movie_Initialize()
{
    if (g_movie.initialised != 0) return -1;
    if (Handle_RegisterType(HANDLETYPE_MOVIE, static_cast<int>(sizeof(MOVIE_HANDLE_DATA)), MOVIE_MAX_HANDLES,
                            &System_ReturnZero, &OnMovieDelete, u"Movie") != 0)
        return -1;
    Movie_InstallGraphOps();
    g_movie.initialised = 1;
    return 0;
}

int Movie_Terminate()
{
    if (g_movie.initialised == 0) return -1;
    Handle_UnregisterType(HANDLETYPE_MOVIE);
    g_movie.initialised = 0;
    return 0;
}

void Movie_InitOpenParam(MOVIE_OPEN_PARAM* param)
{
    if (param != nullptr) *param = g_movie.settings;
}

void Movie_SetOpenSettings(int sideBySideAlpha, int keepAlpha, int noYuvSurface)
{
    g_movie.settings = {sideBySideAlpha, keepAlpha, noYuvSurface};
}

void Movie_SetClockSource(uint64_t (*clock)()) { g_movie.clock = clock; }

void Movie_InstallGraphOps()
{
    g_GraphMovieOps.OpenFile = &GraphMovieOpen;
    g_GraphMovieOps.GetInfo = &GraphMovieInfo;
    g_GraphMovieOps.GetFrameImage = &GraphMovieFrame;
    g_GraphMovieOps.SetFrameCallback = &GraphMovieCallback;
    g_GraphMovieOps.UpdateFrame = &GraphMovieUpdate;
    g_GraphMovieOps.TransferFrameSurface = &GraphMovieSurface;
}

// ---- Handles ---------------------------------------------------------------------------------------

int Movie_OpenFile(const MOVIE_OPEN_PARAM* param, const char16_t* path, int* width, int* height, int unused,
                   int asyncFlag)
{
    if (g_movie.initialised == 0 || param == nullptr || path == nullptr) return -1;
    const int handle = Handle_Create(HANDLETYPE_MOVIE, asyncFlag, -1);
    if (handle < 0) return -1;
    MOVIE_HANDLE_DATA* movie = reinterpret_cast<MOVIE_HANDLE_DATA*>(Handle_GetData(handle));
    movie->openParam = *param;
    movie->audio = -1;
    movie->audioLengthMs = -1;

    // A file that cannot be opened goes to DirectShow only (which then fails on it too).
    const FILE_STREAM_ID stream = File_Open(path, 0, 1, 0);
    if (stream != 0) {
        movie->stream = stream;
        movie->theora = Movie_Theora_Open(File_GetAccessOps(), stream, MOVIE_THEORA_STOCK_FRAMES,
                                          movie->openParam.noYuvSurface, asyncFlag);
        if (movie->theora == nullptr) {
            File_Close(stream);
            movie->stream = 0;
        }
    }
    if (movie->theora != nullptr) {
        MOVIE_THEORA_INFO info;
        Movie_Theora_GetInfo(movie->theora, &info);
        movie->width = info.width;
        movie->height = info.height;
        if (width != nullptr) *width = info.width;
        if (height != nullptr) *height = info.height;
        movie->fps = info.fps;
        movie->lengthMs = static_cast<int>(1000.0 / info.fps * info.frameCount);
        SOUND_LOAD_PARAM sound;
        Sound_InitLoadParam(&sound);
        sound.LibraryInternal = 1;
        sound.StreamMode = 3;
        sound.DecoderOffBits = ~SOUND_DECODER_OFF_OGG;
        sound.VorbisfileChoice = 1;
        int asyncCall = asyncFlag;
        movie->audio = Sound_LoadFileWithParam(&sound, path, 1, -1, 0, asyncFlag != 0 ? &asyncCall : nullptr);
        movie->audioLengthMs = movie->audio != -1 ? GetSoundDurationToHandle(movie->audio) : -1;
        movie->playRate = 1.0;
        movie->isTheora = 1;
        movie->audioLonger = movie->audioLengthMs > movie->lengthMs ? 1 : 0;
        // The picture is the frame_width x frame_height area of the coded image at its offset:
        // the graph gets that area, not the coded image's top left corner, which holds the
        // frame's padding instead of the picture when the offset is not 0.
        int x = 0, y = 0;
        Movie_Theora_GetPictureOffset(movie->theora, &x, &y);
        RASTER_IMAGE* image = Movie_Theora_GetImage(movie->theora);
        if (BaseImage_SubImageView(image, x, y, x + info.width, y + info.height, &movie->pictureImage) == 0)
            movie->currentImage = &movie->pictureImage;
        else movie->currentImage = image;
    } else {
        if (Movie_DirectShow_OpenFile(movie, param, path, width, height, unused, asyncFlag) == -1) {
            Log_WriteTextUtf16(u"ムービーファイルオープン処理時にエラーが発生しました");
            if (asyncFlag != 0) Handle_FinishAsyncLoadStep(handle);
            Handle_Delete(handle);
            return -1;
        }
        movie->currentImage = &movie->frameImage;
    }
    movie->stopped = 1;
    movie->playRequested = 0;
    movie->playType = MOVIE_PLAYTYPE_NORMAL;
    if (asyncFlag != 0) Handle_FinishAsyncLoadStep(handle);
    return handle;
}

MOVIE_HANDLE_DATA* Movie_GetHandleData(int handle) { return Record(handle); }

int Movie_SetFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, int data)
{
    MOVIE_HANDLE_DATA* movie = Record(handle);
    if (movie == nullptr) return -1;
    movie->frameCallback = callback;
    movie->frameCallbackData = data;
    return 0;
}

int Movie_UpdateFrame(int handle, int)
{
    MOVIE_HANDLE_DATA* movie = Record(handle);
    if (movie == nullptr) return -1;
    if (movie->isTheora == 0) {
        Movie_DirectShow_UpdateFrame(movie);
        return 0;
    }
    MOVIE_THEORA_INFO info;
    Movie_Theora_GetInfo(movie->theora, &info);
    const int n = info.frameCount;
    if (movie->stopped == 0) {
        const uint64_t now = Now();
        const uint64_t delta = now - movie->lastClockUs;
        if (movie->playRate >= 0.999999999 && movie->playRate <= 1.0000000001) {
            movie->playTimeUs += delta;
        } else {
            uint64_t r = static_cast<uint64_t>(static_cast<int64_t>(Math_DoubleToInt(movie->playRate * 65536.0)));
            uint64_t product[2];
            Math_Mul64To128(&delta, &r, product);
            const uint64_t divisor = 65536;
            uint64_t scaled = 0;
            Math_Div128By64(product, &divisor, &scaled);
            movie->playTimeUs += scaled;
        }
        movie->lastClockUs = now;
        int f = FrameAt(movie->playTimeUs, movie->fps);
        // Mend: a clock so far on that its frame's low 32 bits turn negative counts as past the end
        // too, so that the frame is always one of the movie's (a negative one would step the
        // movie nowhere, and one that plays once would never end).
        if (f >= n || f < 0) {
            if ((movie->playType & 2) != 0) {
                f %= n;
                if (f < 0) f += n;
            } else {
                f = n - 1;
            }
        }
        const int cur = Movie_Theora_GetCurrentFrame(movie->theora);
        if (f != cur) {
            int step;
            if (f < cur) {
                step = n - cur + f;
                if (movie->audioLonger == 0) PlaySoundToHandle(movie->audio, SOUND_PLAY_BACK, 1);
            } else {
                step = f - cur;
            }
            Movie_Theora_AdvanceFrame(movie->theora, step);
        } else if (f == n - 1 && (movie->playType & 2) == 0) {
            if (movie->audio == -1 || CheckSoundPlayingToHandle(movie->audio) != 1) {
                movie->playRequested = 0;
                movie->stopped = 1;
            }
        }
    }
    if (movie->frameCallback != nullptr) movie->frameCallback(movie, movie->frameCallbackData);
    return 0;
}

int Movie_PauseAll()
{
    return ForEachMovie([](MOVIE_HANDLE_DATA* movie) {
        if (movie->stopped != 1) Pause(movie);
    });
}

int Movie_ResumeAll()
{
    return ForEachMovie([](MOVIE_HANDLE_DATA* movie) {
        if (movie->stopped != 0 && movie->playRequested != 0) Resume(movie);
    });
}

int Movie_RequestPlay(int handle, int playType)
{
    MOVIE_HANDLE_DATA* movie = Record(handle);
    if (movie == nullptr) return -1;
    movie->playType = playType;
    movie->playRequested = 1;
    if (movie->stopped != 0) Resume(movie);
    return 0;
}

int Movie_MarkYuvSurfaceLost(int handle)
{
    MOVIE_HANDLE_DATA* movie = Record(handle);
    if (movie == nullptr) return -1;
    if (movie->isTheora != 0) {
        Movie_Theora_SetYuvSurfaceLost(movie->theora);
        // The graph's pixels went with the device: the picture on show is delivered again.
        movie->theora->imageDone = 0;
        movie->theora->surfaceFilled = 0;
    } else {
        Movie_DirectShow_MarkFrameLost(movie);
    }
    return 0;
}

int Movie_OnMovieDelete(MOVIE_HANDLE_DATA* movie)
{
    Movie_DirectShow_Release(movie);
    if (movie->isTheora != 0 || movie->theora != nullptr) {
        Movie_Theora_Close(movie->theora);
        if (movie->stream != 0) File_Close(movie->stream);
        movie->stream = 0;
        if (movie->audio != -1) DeleteGraphOrSoundHandle(movie->audio, 0);
        movie->audio = 0;
        movie->theora = nullptr;
        movie->isTheora = 0;
    }
    if (movie->frameImage.Pixels != nullptr) {
        if (movie->frameImageBorrowed != 1) VQ_FREE(movie->frameImage.Pixels);
        movie->frameImage.Pixels = nullptr;
    }
    return 0;
}

}  // namespace ViRez
