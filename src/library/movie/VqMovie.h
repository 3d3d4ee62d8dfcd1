// Movies: movie handles, Ogg Theora and other formats played into graphs.
//
// Not built yet: start, end, the colour tables and pause/resume are stand-ins that succeed; the
// movie module replaces them.
#pragma once

namespace ViRez {

int Movie_Initialize();
int Movie_Terminate();
int Movie_Theora_InitYuvTables();
int Movie_PauseAll();
int Movie_ResumeAll();

}  // namespace ViRez
