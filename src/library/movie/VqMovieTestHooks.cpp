// The test hooks of movie/VqMovieTestHooks.h: each sets a switch its production file reads.
#include "movie/VqMovieTestHooks.h"

#include <atomic>

namespace ViRez {

extern std::atomic<int> g_StrmBaseFilterFailAllocationAt;  // movie/VqMovieFilterWin.cpp

void StrmBaseFilter_FailAllocationForTest(int n) { g_StrmBaseFilterFailAllocationAt = n > 0 ? n : 0; }

}  // namespace ViRez
