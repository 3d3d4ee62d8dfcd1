// The open settings of a movie: what every new movie copies from the movie module's current
// settings, and what a graph load takes with it when its file proves to be a movie.
#pragma once

namespace ViRez {

// The three settings copied into every new movie.
struct MOVIE_OPEN_PARAM {
    int sideBySideAlpha;  // picture in the left half of each frame, its alpha in the right half
    int keepAlpha;        // 32-bit DirectShow frames are A8R8G8B8 instead of X8R8G8B8
    int noYuvSurface;     // the Theora player makes no Direct3D 9 YUV surface
};

// Fills param from the movie module's current settings.
void Movie_InitOpenParam(MOVIE_OPEN_PARAM* param);

}  // namespace ViRez
