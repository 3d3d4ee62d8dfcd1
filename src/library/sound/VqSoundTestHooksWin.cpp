// The sound test hooks of sound/VqSoundTestHooks.h: MIDI music started through MCI or DirectMusic.
#include "sound/VqSoundTestHooks.h"

#include <cstring>

#include "memory/VqMemory.h"
#include "sound/VqSound.h"
#include "sound/VqSoundMusic.h"
#include "sound/VqSoundWin.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// The start shared by both modes: the current music stops (this handle's own piece only stops,
// the handle stays), and the record keeps a copy of the image (made before the old one goes, in
// case the image given is the old one).
int KeepImage(MUSIC_HANDLE_DATA* music, int handle, const void* image, int size)
{
    // The number alone does not identify the current piece: with MusicIsSound set, an equal
    // CurrentMusic refers to a sound, so that case takes the general stop below.
    if (g_SoundMusic.CurrentMusic == handle && !g_SoundMusic.MusicIsSound) {
        Music_Stop(handle);
        g_SoundMusic.CurrentMusic = 0;
    } else if (g_SoundMusic.CurrentMusic != 0) {
        Sound_StopCurrentMusic();
    }
    // Callers have already rejected size <= 0, so the cast cannot wrap to a huge value. If the
    // allocation fails, the record still has its old image, but the music is already stopped.
    auto* copy = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(size)));
    if (copy == nullptr) return -1;
    std::memcpy(copy, image, static_cast<size_t>(size));
    if (music->MidiImage != nullptr) {
        // MidiImageSize must still be the old size here, as it bounds the clearing; both fields
        // change only afterwards.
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
    MUSIC_HANDLE_DATA* music = Music_GetRecord(handle);
    // Bad arguments and the wrong mode are turned away before KeepImage, so such a call leaves the
    // current music playing.
    if (music == nullptr || image == nullptr || size <= 0 || g_SoundSystem.MidiMode != 0) return -1;
    if (KeepImage(music, handle, image, size) != 0) return -1;

    // The temporary file MCI plays from.
    char16_t folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, u"vqm", 0, g_SoundMusic.TempFilePath) == 0)
        return -1;
    // GetTempFileNameW, given 0 as its number, creates the file itself, so from here on each
    // failure exit has a file to delete.
    g_SoundMusic.TempFileFlag = 1;
    HANDLE file = CreateFileW(g_SoundMusic.TempFilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Sound_Midi_DeleteTempFile();
        return -1;
    }
    DWORD written = 0;
    // Writes from the record's copy, since image may have been the old one that KeepImage just
    // freed.
    const BOOL ok = WriteFile(file, music->MidiImage, static_cast<DWORD>(size), &written, nullptr);
    // The file was opened with share mode 0, so the sequencer could not open it while this handle
    // exists.
    CloseHandle(file);
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = g_SoundMusic.TempFilePath;
    // The tests run left to right: a failed or short write, or a null function pointer, ends the
    // start before any device is opened.
    if (!ok || written != static_cast<DWORD>(size) || g_WinAPI.mciSendCommandWFunc == nullptr ||
        g_WinAPI.mciSendCommandWFunc(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT,
                                     reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        Sound_Midi_DeleteTempFile();
        return -1;
    }
    g_SoundMusic.MciDeviceId = open.wDeviceID;
    g_SoundMusic.MciLoop = loop ? 1 : 0;
    // Zeroing leaves dwFrom at 0, which MCI_FROM makes the start position.
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(Window_GetMainHandle());
    Music_SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
    g_SoundMusic.MciPlaying = 1;
    g_SoundMusic.CurrentMusic = handle;
    g_SoundMusic.MusicIsSound = 0;
    music->Playing = 1;
    return 0;
}

int Music_DirectMusic_StartInternal(int handle, const void* image, int size, int loop)
{
    MUSIC_HANDLE_DATA* music = Music_GetRecord(handle);
    IDirectMusicLoader8* loader = g_SoundMusic.DirectMusicLoader;
    IDirectMusicPerformance8* performance = g_SoundMusic.DirectMusicPerformance;
    if (music == nullptr || image == nullptr || size <= 0 || g_SoundSystem.MidiMode != 1 || loader == nullptr ||
        performance == nullptr)
        return -1;
    if (KeepImage(music, handle, image, size) != 0) return -1;
    Music_Platform_ReleaseSegment(music);

    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    // Tells the loader which fields to honour: guidClass, and pbMemData with llMemLength.
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = music->MidiImage;
    desc.llMemLength = music->MidiImageSize;
    IDirectMusicSegment8* segment = nullptr;
    if (FAILED(loader->GetObject(&desc, IID_IDirectMusicSegment8, reinterpret_cast<void**>(&segment)))) return -1;
    // Stored before the download so that the failure exits can release the segment through the
    // record.
    music->Segment = segment;
    // Marks the segment as standard MIDI for all track groups; this has to precede Download, which
    // then fetches the matching instruments.
    segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr);
    if (FAILED(segment->Download(performance))) {
        Music_Platform_ReleaseSegment(music);
        return -1;
    }
    // A repeat count of 0 plays the segment once.
    segment->SetRepeats(loop ? DMUS_SEG_REPEAT_INFINITE : 0);
    if (FAILED(performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr))) {
        Music_Platform_ReleaseSegment(music);
        return -1;
    }
    // Set only after each checked call has succeeded, so a failed start does not make this handle
    // current.
    g_SoundMusic.CurrentMusic = handle;
    g_SoundMusic.MusicIsSound = 0;
    music->Playing = 1;
    music->Started = 0;
    return 0;
}

}  // namespace ViRez
