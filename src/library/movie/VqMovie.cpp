// Movies. Not built yet: stand-ins that succeed (see VqMovie.h).
#include "movie/VqMovie.h"

namespace ViRez {

int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Movie_Theora_InitYuvTables() { return 0; }
int Movie_PauseAll() { return 0; }
int Movie_ResumeAll() { return 0; }

}  // namespace ViRez
