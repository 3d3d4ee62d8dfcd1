// DirectShow movie playback: the graph built by RenderFile around the library's renderer, the
// temporary copy of files DirectShow cannot open by name, frame updates, looping and the end.
#include "movie/VqMovieWin.h"

#include <cstring>
#include <string>

#include "file/VqFile.h"
#include "file/VqFileWin.h"
#include "memory/VqMemory.h"
#include "movie/VqMovieFilterWin.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"

namespace ViRez {

namespace {

constexpr size_t kCopyBlock = 1048576;
constexpr size_t kMessageUnits = 256;

template <class T> void ReleaseAndClear(T** object)
{
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// The message buffer holds 255 units and its terminator; longer texts are cut.
void LogMessage(const std::u16string& message)
{
    const std::u16string text = message.substr(0, kMessageUnits - 1);
    Log_WriteTextWide(text.c_str());
}

// The renderer's current frame as frameImage (borrowed pixels); under the renderer's frame lock.
void DescribeFrame(MOVIE_HANDLE_DATA* movie)
{
    D_CMovieRender* r = movie->renderer;
    RASTER_IMAGE& image = movie->frameImage;
    image.Width = r->frameWidth;
    image.Height = r->frameHeight;
    image.Pitch = r->framePitch;
    image.Pixels = r->frameBuffer;
    image.MipCount = 0;
    image.CubeFaces = 0;
    movie->frameImageBorrowed = 1;
    if (r->formatIndex == 0) BaseImage_SetFormatRGB8(&image.Format);
    else if (r->formatIndex == 1 && movie->openParam.keepAlpha != 0) BaseImage_SetFormatARGB8(&image.Format);
    else BaseImage_SetFormatXRGB8(&image.Format);
}

}  // namespace

int Movie_DirectShow_CopyToTempFile(MOVIE_HANDLE_DATA* movie, const char16_t* path)
{
    const FILE_STREAM_ID id = File_Open(path, 0, 1, 0);
    if (id == 0) return -1;
    File_Seek(id, 0, SEEK_END);
    const int64_t size = File_Tell(id);
    File_Seek(id, 0, SEEK_SET);
    if (size < 0) {
        File_Close(id);
        return -1;
    }
    void* block = VQ_ALLOC(kCopyBlock);
    if (block == nullptr) {
        File_Close(id);
        return -1;
    }
    char16_t tempPath[FILE_PATH_UNITS] = {};
    const HANDLE file = File_Platform_CreateTempFile(tempPath);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        File_Close(id);
        VQ_FREE(block);
        return -1;
    }
    bool complete = true;
    for (int64_t written = 0; written < size;) {
        const size_t chunk =
            static_cast<size_t>(size - written < static_cast<int64_t>(kCopyBlock) ? size - written : kCopyBlock);
        DWORD put = 0;
        if (File_Read(block, chunk, 1, id) != 1 || !WriteFile(file, block, static_cast<DWORD>(chunk), &put, nullptr) ||
            put != chunk) {
            complete = false;
            break;
        }
        written += static_cast<int64_t>(chunk);
    }
    File_Close(id);
    CloseHandle(file);
    VQ_FREE(block);
    // A copy cut short by a failed read or write is not rendered as if it were the movie: it is
    // deleted and the open fails.
    size_t units = 0;
    while (tempPath[units] != 0) ++units;
    if (!complete || units + 1 > MOVIE_FILE_PATH_UNITS) {
        DeleteFileW(tempPath);
        return -1;
    }
    std::memcpy(movie->filePath, tempPath, (units + 1) * sizeof(char16_t));
    movie->usesTempFile = 1;
    return 0;
}

int Movie_DirectShow_OpenFile(MOVIE_HANDLE_DATA* movie, const MOVIE_OPEN_PARAM*, const char16_t* path, int* width,
                              int* height, int unused, int asyncFlag)
{
    movie->usesTempFile = 0;
    return Movie_DirectShow_Open(movie, path, width, height, unused, asyncFlag) == -1 ? -1 : 0;
}

int Movie_DirectShow_Open(MOVIE_HANDLE_DATA* movie, const char16_t* path, int* width, int* height, int, int asyncFlag)
{
    movie->frameImage.Pixels = nullptr;
    std::u16string message;
    auto fail = [&]() {
        ReleaseAndClear(&movie->graphBuilder);
        ReleaseAndClear(&movie->mediaControl);
        ReleaseAndClear(&movie->mediaSeeking);
        ReleaseAndClear(&movie->basicAudio);
        movie->renderer = nullptr;
        // The graph is gone, so nothing holds the copy open any more and it can be deleted.
        if (movie->usesTempFile == 1) {
            DeleteFileW(movie->filePath);
            movie->usesTempFile = 0;
        }
        LogMessage(message);
        return -1;
    };
    if (FAILED(WinAPI_CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&movie->graphBuilder), asyncFlag)) ||
        movie->graphBuilder == nullptr) {
        movie->graphBuilder = nullptr;
        message = u"CoCreateInstance Error : CLSID_FilterGraph\n";
        return fail();
    }
    HRESULT hr = S_OK;
    movie->renderer = StrmBaseFilter_NewMovieRender(nullptr, &hr);
    IBaseFilter* filter = movie->renderer;
    if (FAILED(movie->graphBuilder->AddFilter(filter, u"MovieRenderer"))) {
        // The graph took no reference: the renderer goes with ours.
        if (movie->renderer != nullptr) movie->renderer->Release();
        message = u"Could not add renderer filter to graph!\n";
        return fail();
    }
    // The graph holds the renderer from here on.
    movie->renderer->Release();
    const struct {
        const IID* iid;
        void** out;
        const char16_t* text;
    } queries[] = {
        {&IID_IBasicAudio, reinterpret_cast<void**>(&movie->basicAudio), u"QueryInterface Error : IID_IBasicAudio\n"},
        {&IID_IMediaControl, reinterpret_cast<void**>(&movie->mediaControl),
         u"QueryInterface Error : IID_IMediaControl\n"},
        {&IID_IMediaSeeking, reinterpret_cast<void**>(&movie->mediaSeeking),
         u"QueryInterface Error : IID_IMediaSeeking\n"},
    };
    for (const auto& q : queries) {
        if (FAILED(movie->graphBuilder->QueryInterface(*q.iid, q.out)) || *q.out == nullptr) {
            *q.out = nullptr;
            message = q.text;
            return fail();
        }
    }
    size_t units = 0;
    while (path[units] != 0) ++units;
    message = u"Movie File Open Error : " + std::u16string(path, units) + u"\n";
    if (units + 1 > MOVIE_FILE_PATH_UNITS) return fail();
    for (size_t i = 0; i <= units; ++i) movie->filePath[i] = path[i] == u'/' ? u'\\' : path[i];
    if (FAILED(movie->graphBuilder->RenderFile(movie->filePath, nullptr))) {
        // DirectShow cannot read it by name (an archive member, say): a copy it can.
        if (Movie_DirectShow_CopyToTempFile(movie, path) != 0) return fail();
        if (FAILED(movie->graphBuilder->RenderFile(movie->filePath, nullptr))) return fail();
    }
    movie->mediaSeeking->GetStopPosition(&movie->stopPosition);
    movie->renderer->LockFrame();
    DescribeFrame(movie);
    movie->renderer->UnlockFrame();
    movie->currentImage = &movie->frameImage;
    if (width != nullptr) *width = movie->renderer->frameWidth;
    if (height != nullptr) *height = movie->renderer->frameHeight;
    return 0;
}

int Movie_DirectShow_UpdateFrame(MOVIE_HANDLE_DATA* movie)
{
    D_CMovieRender* r = movie->renderer;
    if (r != nullptr && r->newFrame.exchange(0) != 0 && movie->frameCallback != nullptr) {
        // The frame is read under the renderer's lock, so that the next one cannot tear it.
        r->LockFrame();
        DescribeFrame(movie);
        movie->currentImage = &movie->frameImage;
        movie->frameCallback(movie, movie->frameCallbackData);
        r->UnlockFrame();
    }
    // Mend: a stream of unknown length (stop position 0) is not ended by its position, which is
    // at or past 0 from the start: it would pause, or rewind and run, at every update.
    if (movie->mediaSeeking != nullptr && movie->mediaControl != nullptr && movie->stopPosition > 0) {
        LONGLONG position = 0;
        movie->mediaSeeking->GetCurrentPosition(&position);
        if (position >= movie->stopPosition) {
            if ((movie->playType & 2) != 0) {
                LONGLONG start = 0;
                movie->mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning);
                movie->mediaControl->Run();
            } else {
                movie->mediaControl->Pause();
                movie->playRequested = 0;
                movie->stopped = 1;
            }
        }
    }
    return 0;
}

int Movie_DirectShow_Pause(MOVIE_HANDLE_DATA* movie)
{
    if (movie->mediaControl == nullptr) return -1;
    movie->mediaControl->Pause();
    return 0;
}

int Movie_DirectShow_Run(MOVIE_HANDLE_DATA* movie)
{
    if (movie->mediaControl != nullptr) movie->mediaControl->Run();
    return 0;
}

int Movie_DirectShow_Release(MOVIE_HANDLE_DATA* movie)
{
    ReleaseAndClear(&movie->basicAudio);
    ReleaseAndClear(&movie->mediaSeeking);
    ReleaseAndClear(&movie->mediaControl);
    ReleaseAndClear(&movie->graphBuilder);
    movie->renderer = nullptr;
    movie->frameImage.Pixels = nullptr;
    // The graph (and its source, which holds the copy open) is gone before the copy is deleted,
    // so that the deletion is not refused and the copy left behind.
    if (movie->usesTempFile == 1) {
        DeleteFileW(movie->filePath);
        movie->usesTempFile = 0;
    }
    return 0;
}

void Movie_DirectShow_GetFrameSize(MOVIE_HANDLE_DATA* movie, int* width, int* height)
{
    *width = *height = 0;
    D_CMovieRender* r = movie->renderer;
    if (r == nullptr) return;
    r->LockFrame();
    *width = r->frameWidth;
    *height = r->frameHeight;
    r->UnlockFrame();
}

int Movie_DirectShow_FramesHaveAlpha(MOVIE_HANDLE_DATA* movie)
{
    D_CMovieRender* r = movie->renderer;
    if (r == nullptr) return 0;
    r->LockFrame();
    const int rgb32 = r->formatIndex == 1 ? 1 : 0;
    r->UnlockFrame();
    return rgb32 != 0 && movie->openParam.keepAlpha != 0 ? 1 : 0;
}

void Movie_DirectShow_MarkFrameLost(MOVIE_HANDLE_DATA* movie)
{
    D_CMovieRender* r = movie->renderer;
    if (r == nullptr) return;
    r->LockFrame();
    if (r->frameBuffer != nullptr) r->newFrame = 1;
    r->UnlockFrame();
}

}  // namespace ViRez
