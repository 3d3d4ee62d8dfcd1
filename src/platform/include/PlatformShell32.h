// SHELL32: files dropped on a window. The display's drops (SDL) become WM_DROPFILES for a window
// that accepts files; the names are platform paths on drive Z:.
#pragma once

#include "PlatformTypes.h"

// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files. buffer null: the name's length without the terminator.
// Otherwise copies at most size - 1 units and a terminator and returns the units copied. 0 for
// a bad drop handle or index. Narrow names are code page 932.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// The drop point in the window's client coordinates; TRUE when it lies in the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
// Frees the drop handle; later queries with it answer 0.
void DragFinish(HDROP drop);
