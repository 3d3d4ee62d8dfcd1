// Music handles (HANDLETYPE_MUSIC): MIDI played through MCI (MIDI mode 0) or DirectMusic (mode 1), and the
// music's upkeep that the pump, the window procedure and library end call: polling, the MCI
// notification, stopping, deletion. Nothing public starts music.
#pragma once

#include "handle/VqHandle.h"

#include "PlatformWin32.h"

namespace ViRez {

struct MUSIC_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Playing;
    int Started;  // DirectMusic: set once the segment is seen playing
    int Volume;   // 255 at creation
    unsigned char* MidiImage;
    int MidiImageSize;
    int Reserved;
    IDirectMusicSegment8* Segment;  // DirectMusic's segment
};

// The music part of the sound system's state (the MIDI mode is g_SoundSystem's).
struct SOUND_MUSIC_STATE {
    int CurrentMusic;  // handle, 0 = none
    int MusicIsSound;  // 1 when the current music is a Sound handle
    UINT MciDeviceId;
    int MciLoop;  // play again at the end
    int MciPlaying;
    int TempFileFlag;  // the temporary MIDI file exists
    char16_t TempFilePath[MAX_PATH];
    IDirectMusicLoader8* DirectMusicLoader;  // MIDI mode 1 (set up by the platform output's start)
    IDirectMusicPerformance8* DirectMusicPerformance;
    // What music that is a Sound handle needs of the sound module (set by Sound_Initialize; null:
    // nothing).
    int (*StopSound)(int soundHandle);
    int (*IsSoundPlaying)(int soundHandle);
    int (*DeleteSound)(int soundHandle);
};

extern SOUND_MUSIC_STATE g_SoundMusic;

// -1 when the sound output is down, the Music type is not registered or a poll fails.
int Sound_PollMusicState();
int Sound_MidiMci_OnNotify();
int Sound_StopCurrentMusic();
int Music_Stop(int handle);
int Music_IsPlaying(int handle);  // 1, 0, or -1 for a bad handle
int Music_InitCallback(HANDLE_HEADER* record);
int Music_DeleteCallback(HANDLE_HEADER* record);

int Music_Platform_IsPlaying(MUSIC_HANDLE_DATA* music);
int Music_Platform_PollPlaying(MUSIC_HANDLE_DATA* music);
int Music_Platform_ReleaseSegment(MUSIC_HANDLE_DATA* music);
int Sound_Midi_Stop(MUSIC_HANDLE_DATA* music);
// Deletes the temporary MIDI file whatever its flag says (the platform output's end).
int Sound_Midi_DeleteTempFile();

// Internal starts, for tests. MIDI mode 0: keeps a copy of the MIDI image in the record, writes
// it to the temporary file, opens the MCI sequencer on it and plays from the start with
// notification to the main window; loop: play again at each end. MIDI mode 1: keeps a copy of
// the image in the record (the loader reads it from there), has the loader make a segment of it,
// downloads it to the performance and plays it as the primary segment, repeating without end
// when loop is set. The handle becomes the current music. 0 or -1 (wrong mode, bad data).
int Music_Mci_StartInternal(int handle, const void* image, int size, int loop);
int Music_DirectMusic_StartInternal(int handle, const void* image, int size, int loop);

}  // namespace ViRez
