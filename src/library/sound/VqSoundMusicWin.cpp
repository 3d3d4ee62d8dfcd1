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

SOUND_MUSIC_STATE g_SoundMusic;

namespace {

MUSIC_HANDLE_DATA* MusicOf(int handle)
{
    return reinterpret_cast<MUSIC_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_MUSIC, 0));
}

DWORD SendMci(UINT message, DWORD_PTR flags, void* parameters)
{
    if (g_WinAPI.mciSendCommandWFunc == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
    return g_WinAPI.mciSendCommandWFunc(g_SoundMusic.MciDeviceId, message, flags,
                                        reinterpret_cast<DWORD_PTR>(parameters));
}

}  // namespace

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
    if (g_SoundMusic.DirectMusicPerformance != nullptr) segment->Unload(g_SoundMusic.DirectMusicPerformance);
    if (g_SoundMusic.DirectMusicLoader != nullptr) g_SoundMusic.DirectMusicLoader->ReleaseObjectByUnknown(segment);
    segment->Release();
    music->Segment = nullptr;
    return 0;
}

int Sound_MidiMci_OnNotify()
{
    if (g_SoundMusic.MciLoop == 1) {
        MCI_PLAY_PARMS play{};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(Window_GetMainHandle());
        play.dwFrom = 0;
        SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
        g_SoundMusic.MciPlaying = 1;
    } else if (g_SoundMusic.MciPlaying == 1) {
        SendMci(MCI_CLOSE, 0, nullptr);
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
    if (g_SoundMusic.TempFileFlag == 1) Sound_Midi_DeleteTempFile();
    return 0;
}

int Music_Stop(int handle)
{
    MUSIC_HANDLE_DATA* music = MusicOf(handle);
    if (music == nullptr) return -1;
    if (g_SoundMusic.MusicIsSound) {
        if (g_SoundMusic.StopSound) g_SoundMusic.StopSound(g_SoundMusic.CurrentMusic);
        if (g_SoundMusic.DeleteSound) g_SoundMusic.DeleteSound(g_SoundMusic.CurrentMusic);
        g_SoundMusic.CurrentMusic = 0;
        g_SoundMusic.MusicIsSound = 0;
        return 0;
    }
    g_SoundMusic.MciLoop = 0;
    if (Sound_Midi_Stop(music) != 0) return -1;
    music->Playing = 0;
    music->Started = 0;
    return 0;
}

int Music_IsPlaying(int handle)
{
    MUSIC_HANDLE_DATA* music = MusicOf(handle);
    if (music == nullptr) return -1;
    if (g_SoundMusic.MusicIsSound)
        return g_SoundMusic.IsSoundPlaying ? g_SoundMusic.IsSoundPlaying(g_SoundMusic.CurrentMusic) : 0;
    return Music_Platform_IsPlaying(music);
}

int Sound_StopCurrentMusic()
{
    if (g_SoundMusic.CurrentMusic == 0) return 0;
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

namespace {

// The start shared by both modes: the current music stops (this handle's own piece only stops,
// the handle stays), and the record keeps a copy of the image (made before the old one goes, in
// case the image given is the old one).
int KeepImage(MUSIC_HANDLE_DATA* music, int handle, const void* image, int size)
{
    if (g_SoundMusic.CurrentMusic == handle && !g_SoundMusic.MusicIsSound) {
        Music_Stop(handle);
        g_SoundMusic.CurrentMusic = 0;
    } else if (g_SoundMusic.CurrentMusic != 0) {
        Sound_StopCurrentMusic();
    }
    auto* copy = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(size)));
    if (copy == nullptr) return -1;
    std::memcpy(copy, image, static_cast<size_t>(size));
    if (music->MidiImage != nullptr) {
        std::memset(music->MidiImage, 0, static_cast<size_t>(music->MidiImageSize));
        Memory_Free(music->MidiImage);
    }
    music->MidiImage = copy;
    music->MidiImageSize = size;
    return 0;
}

}  // namespace

int Music_Mci_StartInternal(int handle, const void* image, int size, int loop)
{
    MUSIC_HANDLE_DATA* music = MusicOf(handle);
    if (music == nullptr || image == nullptr || size <= 0 || g_SoundSystem.MidiMode != 0) return -1;
    if (KeepImage(music, handle, image, size) != 0) return -1;

    // The temporary file MCI plays from.
    char16_t folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, u"vqm", 0, g_SoundMusic.TempFilePath) == 0)
        return -1;
    g_SoundMusic.TempFileFlag = 1;
    HANDLE file = CreateFileW(g_SoundMusic.TempFilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Sound_Midi_DeleteTempFile();
        return -1;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, music->MidiImage, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = g_SoundMusic.TempFilePath;
    if (!ok || written != static_cast<DWORD>(size) || g_WinAPI.mciSendCommandWFunc == nullptr ||
        g_WinAPI.mciSendCommandWFunc(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT,
                                     reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        Sound_Midi_DeleteTempFile();
        return -1;
    }
    g_SoundMusic.MciDeviceId = open.wDeviceID;
    g_SoundMusic.MciLoop = loop ? 1 : 0;
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(Window_GetMainHandle());
    SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
    g_SoundMusic.MciPlaying = 1;
    g_SoundMusic.CurrentMusic = handle;
    g_SoundMusic.MusicIsSound = 0;
    music->Playing = 1;
    return 0;
}

int Music_DirectMusic_StartInternal(int handle, const void* image, int size, int loop)
{
    MUSIC_HANDLE_DATA* music = MusicOf(handle);
    IDirectMusicLoader8* loader = g_SoundMusic.DirectMusicLoader;
    IDirectMusicPerformance8* performance = g_SoundMusic.DirectMusicPerformance;
    if (music == nullptr || image == nullptr || size <= 0 || g_SoundSystem.MidiMode != 1 || loader == nullptr ||
        performance == nullptr)
        return -1;
    if (KeepImage(music, handle, image, size) != 0) return -1;
    Music_Platform_ReleaseSegment(music);

    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = music->MidiImage;
    desc.llMemLength = music->MidiImageSize;
    IDirectMusicSegment8* segment = nullptr;
    if (FAILED(loader->GetObject(&desc, IID_IDirectMusicSegment8, reinterpret_cast<void**>(&segment)))) return -1;
    music->Segment = segment;
    segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr);
    if (FAILED(segment->Download(performance))) {
        Music_Platform_ReleaseSegment(music);
        return -1;
    }
    segment->SetRepeats(loop ? DMUS_SEG_REPEAT_INFINITE : 0);
    if (FAILED(performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr))) {
        Music_Platform_ReleaseSegment(music);
        return -1;
    }
    g_SoundMusic.CurrentMusic = handle;
    g_SoundMusic.MusicIsSound = 0;
    music->Playing = 1;
    music->Started = 0;
    return 0;
}

}  // namespace ViRez
