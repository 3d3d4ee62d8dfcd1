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

// The Music record of a handle, or null for a stale handle or another type.
MUSIC_HANDLE_DATA* Music_GetRecord(int handle);
// An MCI command to the open sequencer device; MCIERR_UNSUPPORTED_FUNCTION without MCI.
DWORD Music_SendMci(UINT message, DWORD_PTR flags, void* parameters);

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

}  // namespace ViRez
