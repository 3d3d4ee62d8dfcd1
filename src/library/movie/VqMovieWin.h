// DirectShow movie playback: a filter graph built by RenderFile around the library's renderer
// (D_CMovieRender), a temporary copy for files DirectShow cannot open by name (archive members),
// frame updates from the renderer's buffer, looping and the end at the stop position.
#pragma once

#include "movie/VqMovie.h"

namespace ViRez {

// 0, or -1 (logged, every interface released, no temporary file left).
int Movie_DirectShow_OpenFile(MOVIE_HANDLE_DATA* movie, const MOVIE_OPEN_PARAM* param, const char16_t* path, int* width,
                              int* height, int unused, int asyncFlag);
int Movie_DirectShow_Open(MOVIE_HANDLE_DATA* movie, const char16_t* path, int* width, int* height, int unused,
                          int asyncFlag);
int Movie_DirectShow_UpdateFrame(MOVIE_HANDLE_DATA* movie);
int Movie_DirectShow_Pause(MOVIE_HANDLE_DATA* movie);
int Movie_DirectShow_Run(MOVIE_HANDLE_DATA* movie);
int Movie_DirectShow_Release(MOVIE_HANDLE_DATA* movie);
// Copies the file (through the file-access layer, so archive members too) into a new temporary
// file, 1 MiB at a time, and names it in filePath with usesTempFile 1; 0, or -1 with no file left.
int Movie_DirectShow_CopyToTempFile(MOVIE_HANDLE_DATA* movie, const char16_t* path);
// The renderer's frame size (0 x 0 without a renderer).
void Movie_DirectShow_GetFrameSize(MOVIE_HANDLE_DATA* movie, int* width, int* height);
// 1 when frameImage is described as A8R8G8B8.
int Movie_DirectShow_FramesHaveAlpha(MOVIE_HANDLE_DATA* movie);
// The graph's pixels went with the device: the frame on show is delivered again.
void Movie_DirectShow_MarkFrameLost(MOVIE_HANDLE_DATA* movie);

}  // namespace ViRez
