// Hooks for the sound module's tests only (in virez_testsupport, not in the library; no
// production code includes this header): MIDI music started from an image in memory, since
// nothing public starts music.
#pragma once

namespace ViRez {

// Internal starts, for tests. MIDI mode 0: keeps a copy of the MIDI image in the record, writes
// it to the temporary file, opens the MCI sequencer on it and plays from the start with
// notification to the main window; loop: play again at each end. MIDI mode 1: keeps a copy of
// the image in the record (the loader reads it from there), has the loader make a segment of it,
// downloads it to the performance and plays it as the primary segment, repeating without end
// when loop is set. The handle becomes the current music. 0 or -1 (wrong mode, bad data).
int Music_Mci_StartInternal(int handle, const void* image, int size, int loop);
int Music_DirectMusic_StartInternal(int handle, const void* image, int size, int loop);

}  // namespace ViRez
