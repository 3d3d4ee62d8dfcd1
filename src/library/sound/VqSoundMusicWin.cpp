// Music handles: polling, the MCI notification, stop, deletion; MIDI through MCI's sequencer
// (mode 0) or DirectMusic's performance (mode 1).
#include <cstring>

#include "memory/VqMemory.h"
#include "sound/VqSound.h"
#include "sound/VqSoundMusic.h"
#include "sound/VqSoundWin.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

// Follows music that is already playing until it ends, is stopped or is deleted. MCI's playing and
// loop flags live in this shared state, so they describe the device and not a handle, while
// DirectMusic's playing state lives in the Music record. Polling updates the DirectMusic records;
// for MCI the notification does that work. A stop runs from Music_Stop through Sound_Midi_Stop to
// the player, and deletion stops the music before it releases what the player was using.
SOUND_MUSIC_STATE g_SoundMusic;

MUSIC_HANDLE_DATA* Music_GetRecord(int handle)
{
    return reinterpret_cast<MUSIC_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_MUSIC, 0));
}

DWORD Music_SendMci(UINT message, DWORD_PTR flags, void* parameters)
{
    if (g_WinAPI.mciSendCommandWFunc == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
    return g_WinAPI.mciSendCommandWFunc(g_SoundMusic.MciDeviceId, message, flags,
                                        reinterpret_cast<DWORD_PTR>(parameters));
}

int Sound_PollMusicState()
{
    const HANDLE_TYPE_MANAGER& type = g_HandleTypeManagers[HANDLETYPE_MUSIC];
    if (Sound_Platform_IsReady() == 0 || !type.Initialised) return -1;
    for (int slot = type.LowestSlot; slot <= type.HighestSlot && type.Slots != nullptr; ++slot) {
        MUSIC_HANDLE_DATA* music = reinterpret_cast<MUSIC_HANDLE_DATA*>(type.Slots[slot]);
        if (music == nullptr || !music->Playing) continue;
        if (Music_Platform_PollPlaying(music) != 0) return -1;
    }
    return 0;
}

int Music_Platform_PollPlaying(MUSIC_HANDLE_DATA* music)
{
    // Only DirectMusic is polled (MCI reports its end through the notification).
    IDirectMusicPerformance8* performance = g_SoundMusic.DirectMusicPerformance;
    if (g_SoundSystem.MidiMode != 1 || performance == nullptr || music->Segment == nullptr) return 0;
    // Readings of 0, 1, 1, 0 set Started at the first 1 and clear Playing only at the last 0.
    const int playing = performance->IsPlaying(music->Segment, nullptr) == S_OK ? 1 : 0;
    // Until the segment has been seen playing, "not playing" may only mean "not started yet".
    if (music->Started == 0) {
        if (playing) music->Started = 1;
    } else {
        music->Playing = playing;
    }
    return 0;
}

int Music_Platform_IsPlaying(MUSIC_HANDLE_DATA* music)
{
    if (g_SoundSystem.MidiMode == 0) return g_SoundMusic.MciPlaying;
    if (g_SoundSystem.MidiMode == 1) return music->Playing;
    return -1;
}

int Music_Platform_ReleaseSegment(MUSIC_HANDLE_DATA* music)
{
    IDirectMusicSegment8* segment = music->Segment;
    if (segment == nullptr) return 0;
    // The performance unloads the segment while it is still alive, then the loader drops its own
    // reference, and the record's reference goes last. The null set afterwards turns a second call
    // into a no-op.
    if (g_SoundMusic.DirectMusicPerformance != nullptr) segment->Unload(g_SoundMusic.DirectMusicPerformance);
    if (g_SoundMusic.DirectMusicLoader != nullptr) g_SoundMusic.DirectMusicLoader->ReleaseObjectByUnknown(segment);
    segment->Release();
    music->Segment = nullptr;
    return 0;
}

// Serves both as the handler of MCI's end notice and as the stop of mode 0: with MciLoop at 1 it
// plays again from the start, otherwise it closes the device.
int Sound_MidiMci_OnNotify()
{
    if (g_SoundMusic.MciLoop == 1) {
        MCI_PLAY_PARMS play{};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(Window_GetMainHandle());
        play.dwFrom = 0;
        // MCI_NOTIFY is asked for again on each replay, or the next end would go unreported and
        // the loop would stop there.
        Music_SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
        g_SoundMusic.MciPlaying = 1;
    } else if (g_SoundMusic.MciPlaying == 1) {
        Music_SendMci(MCI_CLOSE, 0, nullptr);
        // With this cleared, a further notification finds nothing to close.
        g_SoundMusic.MciPlaying = 0;
    }
    return 0;
}

int Sound_Midi_DeleteTempFile()
{
    if (g_SoundMusic.TempFilePath[0] != 0) DeleteFileW(g_SoundMusic.TempFilePath);
    g_SoundMusic.TempFileFlag = 0;
    return 0;
}

int Sound_Midi_Stop(MUSIC_HANDLE_DATA* music)
{
    if (g_SoundSystem.MidiMode == 0) {
        Sound_MidiMci_OnNotify();
        for (int i = 0; i < 5; ++i) System_ProcessMessages();
    } else if (g_SoundSystem.MidiMode == 1 && g_SoundMusic.DirectMusicPerformance != nullptr &&
               music->Segment != nullptr) {
        g_SoundMusic.DirectMusicPerformance->StopEx(music->Segment, 0, 0);
    }
    // Comes after the stop, since Windows may refuse to delete a file that the player still holds
    // open.
    if (g_SoundMusic.TempFileFlag == 1) Sound_Midi_DeleteTempFile();
    return 0;
}

int Music_Stop(int handle)
{
    MUSIC_HANDLE_DATA* music = Music_GetRecord(handle);
    if (music == nullptr) return -1;
    // When the current music is a Sound handle, the Music handle passed in only has to be valid;
    // the sound in CurrentMusic is what gets stopped and deleted.
    if (g_SoundMusic.MusicIsSound) {
        if (g_SoundMusic.StopSound) g_SoundMusic.StopSound(g_SoundMusic.CurrentMusic);
        if (g_SoundMusic.DeleteSound) g_SoundMusic.DeleteSound(g_SoundMusic.CurrentMusic);
        g_SoundMusic.CurrentMusic = 0;
        g_SoundMusic.MusicIsSound = 0;
        return 0;
    }
    // Must be cleared before Sound_Midi_Stop, which in mode 0 calls Sound_MidiMci_OnNotify: with
    // the loop flag still 1 that call would restart the music.
    g_SoundMusic.MciLoop = 0;
    if (Sound_Midi_Stop(music) != 0) return -1;
    music->Playing = 0;
    music->Started = 0;
    return 0;
}

int Music_IsPlaying(int handle)
{
    MUSIC_HANDLE_DATA* music = Music_GetRecord(handle);
    if (music == nullptr) return -1;
    if (g_SoundMusic.MusicIsSound)
        return g_SoundMusic.IsSoundPlaying ? g_SoundMusic.IsSoundPlaying(g_SoundMusic.CurrentMusic) : 0;
    return Music_Platform_IsPlaying(music);
}

int Sound_StopCurrentMusic()
{
    if (g_SoundMusic.CurrentMusic == 0) return 0;
    // Kept in a local because Music_DeleteCallback clears CurrentMusic when the handle it deletes
    // is the current one.
    const int current = g_SoundMusic.CurrentMusic;
    if (g_SoundMusic.MusicIsSound) {
        if (g_SoundMusic.StopSound) g_SoundMusic.StopSound(current);
        if (g_SoundMusic.DeleteSound) g_SoundMusic.DeleteSound(current);
    } else {
        Music_Stop(current);
        Handle_Delete(current);
    }
    g_SoundMusic.CurrentMusic = 0;
    g_SoundMusic.MusicIsSound = 0;
    return 0;
}

int Music_InitCallback(HANDLE_HEADER* record)
{
    MUSIC_HANDLE_DATA* music = reinterpret_cast<MUSIC_HANDLE_DATA*>(record);
    music->Volume = 255;
    return 0;
}

int Music_DeleteCallback(HANDLE_HEADER* record)
{
    MUSIC_HANDLE_DATA* music = reinterpret_cast<MUSIC_HANDLE_DATA*>(record);
    // Stopping comes first because StopEx needs the segment, and the MIDI image is freed only
    // after the segment that may still refer to it has been released.
    if (Music_IsPlaying(record->Handle) == 1) Music_Stop(record->Handle);
    if (Music_Platform_ReleaseSegment(music) != 0) return 1;
    if (music->MidiImage != nullptr) {
        std::memset(music->MidiImage, 0, static_cast<size_t>(music->MidiImageSize));
        Memory_Free(music->MidiImage);
        music->MidiImage = nullptr;
    }
    if (g_SoundMusic.CurrentMusic == record->Handle) g_SoundMusic.CurrentMusic = 0;
    return 0;
}

}  // namespace ViRez
