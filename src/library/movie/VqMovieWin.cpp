// DirectShow movie playback.
#include "movie/VqMovieWin.h"

namespace ViRez {

int Movie_DirectShow_OpenFile(MOVIE_HANDLE_DATA* movie, const MOVIE_OPEN_PARAM*, const char16_t* path, int* width,
                              int* height, int unused, int asyncFlag)
{
    movie->usesTempFile = 0;
    return Movie_DirectShow_Open(movie, path, width, height, unused, asyncFlag) == -1 ? -1 : 0;
}

int Movie_DirectShow_Open(MOVIE_HANDLE_DATA*, const char16_t*, int*, int*, int, int) { return -1; }
int Movie_DirectShow_UpdateFrame(MOVIE_HANDLE_DATA*) { return 0; }
int Movie_DirectShow_Pause(MOVIE_HANDLE_DATA* movie) { return movie->mediaControl == nullptr ? -1 : 0; }
int Movie_DirectShow_Run(MOVIE_HANDLE_DATA*) { return 0; }
int Movie_DirectShow_Release(MOVIE_HANDLE_DATA*) { return 0; }
void Movie_DirectShow_GetFrameSize(MOVIE_HANDLE_DATA*, int* width, int* height) { *width = *height = 0; }
int Movie_DirectShow_FramesHaveAlpha(MOVIE_HANDLE_DATA*) { return 0; }
void Movie_DirectShow_MarkFrameLost(MOVIE_HANDLE_DATA*) {}

}  // namespace ViRez
