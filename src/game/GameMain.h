// The program's entry: the library configured and started, the scene manager built with the title
// scene, and one frame per pass of the loop until the window is closed or Escape is pressed.
#pragma once

class SceneMgr;

// Where a frame loop ended: the step whose exit test fired.
enum FrameLoopEnd {
    FrameLoop_PresentFailed = 1,
    FrameLoop_WindowGone = 2,
    FrameLoop_ClearFailed = 3,
    FrameLoop_Escape = 5,
};

// The game, entered as a Windows program's GUI entry (instance, previous instance, command line,
// show mode); the arguments are not used. 0 after a normal end; 1 when the library could not
// start (after a message box saying so).
int WinMain(void* instance, void* previousInstance, char* commandLine, int showMode);

// Runs passes of the eight steps (present, messages, clear, key snapshot, Escape test, pad
// snapshot, the manager's update, the current scene's draw) until an exit test fires; returns
// which.
FrameLoopEnd RunFrameLoop(SceneMgr& scenes);
