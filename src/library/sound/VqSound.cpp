// The sound module's frame: its record and settings, the three handle types, the upkeep lists,
// start and end, the delete callbacks, the upkeep passes and pause on deactivation.
#include "sound/VqSound.h"

#include <cstring>

#include "ViRez.h"
#include "memory/VqMemory.h"
#include "sound/VqSoundMusic.h"
#include "sound/VqSoundWin.h"

namespace ViRez {

// Holds the sound module's shared record and carries its handles from creation to release.
// Sound_Initialize registers the handle types with their callbacks and readies the upkeep lists,
// so it must succeed before handles are made or passes run. The lists join nodes embedded in the
// handle records, which is why the delete callbacks unlink them before a record goes. The upkeep
// passes then walk these lists to delete stopped sounds, drop finished 3D sounds and feed the
// soft-sound players. Lists of Sound records are walked under the Sound lock, the player list
// under the SoftSound lock.
SOUND_SYSTEM_STATE g_SoundSystem = {};

namespace {

TRACED_LOCK* SoundLock() { return &g_HandleTypeManagers[HANDLETYPE_SOUND].Lock; }
TRACED_LOCK* SoftSoundLock() { return &g_HandleTypeManagers[HANDLETYPE_SOFTSOUND].Lock; }

bool Ready() { return Sound_Platform_IsReady() != 0; }

// A null Prev marks a node that is on no list. Both links are cleared after removal, so a second
// call on the same node does nothing.
void Unlink(HANDLE_LIST_NODE* node)
{
    if (node->Prev != nullptr) Handle_ListRemove(node);
    node->Prev = node->Next = nullptr;
}

// Gives a new record values that the delete callback can already work with: -1 for no shared
// source and a SourceCount of 0, so a handle deleted before it has sources releases none.
int Sound_InitCallback(HANDLE_HEADER* header)
{
    auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(header);
    s->Reserved = 0;
    if (g_SoundPlatform.XAudio2Version != 0) Sound_Platform_GetReverbPreset(s->ReverbParameters, 0);
    std::memset(s->Volume, 0, sizeof(s->Volume));
    s->Position3D = VEC3F{0, 0, 0};
    s->Velocity3D = VEC3F{0, 0, 0};
    s->Pan = 0;
    s->Frequency = 0;
    s->Radius3D = SOUND_3D_RADIUS;
    s->InDeleteOnStopList = 0;
    s->SourceCount = 0;
    s->SharedBufferSource = -1;
    s->BufferOwner = -1;
    return 0;
}

// Releases one source from the user down to what it uses: the converter, then the stream, then the
// memory stream and its image. The Close callback is called just for an opened stream of type 3.
// Memory and Image are nulled so they cannot be freed twice.
void ReleaseSource(SOUND_HANDLE_DATA* s, int i)
{
    SOUND_STREAM_SOURCE& source = s->Sources[i];
    if (source.Convert.Initialized != 0) SoundConvert_Release(&source.Convert);
    if (s->SourceOpened[i] != 0 && source.Type == 3 && source.Stream.Ops.Close != nullptr)
        source.Stream.Ops.Close(source.Stream.Data);
    if (source.Memory != nullptr) File_MemoryStream_Close(source.Memory);
    if (source.Image != nullptr) VQ_FREE(source.Image);
    source.Memory = nullptr;
    source.Image = nullptr;
}

// Stops playback first, then takes the record off the upkeep lists, then frees what it owns.
// Memory sounds end at the early return; streams go on to settle buffer sharing. A result of 1
// means the delete was put off, 0 that the resources are released.
int Sound_DeleteCallback(HANDLE_HEADER* header)
{
    auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(header);
    const int handle = header->Handle;
    if (s->Stream != 0) Sound_StopStream(handle);
    else if (s->Buffers[0].Valid != 0)
        for (int i = 0; i < s->BufferCount; ++i)
            if (SoundBuffer_IsPlaying(&s->Buffers[i]) == 1) SoundBuffer_StopPlay(&s->Buffers[i], 1);
    if (s->Is3D != 0) {
        Unlink(&s->Node3D);
        if (s->InPlayingList != 0) {
            s->InPlayingList = 0;
            Unlink(&s->PlayingNode);
        }
    }
    // This must come before the deferred return below. Sound_ProcessDeleteOnStopList walks its
    // list again after each delete, and a node left there would be found again without end.
    if (s->InDeleteOnStopList != 0) {
        s->InDeleteOnStopList = 0;
        Unlink(&s->DeleteOnStopNode);
    }
    if (s->Stream == 0) {
        for (SOUND_PLAY_BUFFER& b : s->Buffers)
            if (b.Valid != 0) SoundBuffer_Release(&b);
        // The PCM block can be shared by several sounds, with a counter that is shared too. With
        // two sounds the counter goes from 2 to 1 at the first delete and nothing is freed; the
        // second takes it to 0 and frees both the block and the counter.
        if (s->PcmReferences != nullptr && --*s->PcmReferences == 0) {
            VQ_FREE(s->Pcm);
            VQ_FREE(s->PcmReferences);
        }
        s->Pcm = nullptr;
        s->PcmReferences = nullptr;
        return 0;
    }
    if (s->SharedBufferSource != -1) {
        SOUND_HANDLE_DATA* source = Sound_GetData(s->SharedBufferSource, &handle);
        if (source != nullptr) {
            --source->UserCount;
            // Finishes a delete that had been put off. If a source marked DeferredDelete has two
            // users, the first user's delete lowers UserCount to 1 and the second to 0, and at
            // that point the source's delete is asked for again.
            if (source != s && source->DeferredDelete != 0 && source->UserCount == 0) {
                s->SharedBufferSource = -1;
                Handle_Delete(source->Header.Handle);
            }
        }
    }
    // Other streams still use this one, so its sources and buffer must stay. The mark lets the
    // last user's delete callback start the delete again.
    if (s->UserCount != 0) {
        s->DeferredDelete = 1;
        return 1;
    }
    Unlink(&s->StreamNode);
    for (int i = 0; i < s->SourceCount; ++i) ReleaseSource(s, i);
    s->SourceCount = 0;
    if (s->Buffers[0].Valid != 0) SoundBuffer_Release(&s->Buffers[0]);
    return 0;
}

// The two kinds of soft sound own different things: a plain one just its sample data, a player its
// ring, its play buffer and its place on the player list.
int SoftSound_DeleteCallback(HANDLE_HEADER* header)
{
    auto* s = reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(header);
    if (s->IsPlayer == 0) {
        if (s->Data != nullptr) VQ_FREE(s->Data);
        s->Data = nullptr;
        return 0;
    }
    RingBuffer_Terminate(&s->Ring);
    if (s->Buffer.Valid != 0) SoundBuffer_Release(&s->Buffer);
    Unlink(&s->PlayerNode);
    return 0;
}

// Fits DeleteGraphOrSoundHandle to the one-argument callback that g_SoundMusic.DeleteSound takes.
int DeleteMusicSound(int handle) { return DeleteGraphOrSoundHandle(handle, 0); }

int UserSoundFilter(HANDLE_HEADER* header)
{
    return reinterpret_cast<SOUND_HANDLE_DATA*>(header)->LibraryInternal != 0 ? 1 : 0;
}
int PlainSoftSoundFilter(HANDLE_HEADER* header)
{
    return reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(header)->IsPlayer != 0 ? 1 : 0;
}
int PlayerSoftSoundFilter(HANDLE_HEADER* header)
{
    return reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(header)->IsPlayer != 0 ? 0 : 1;
}

// A sound held in memory has stopped: every buffer reports stopped, paused ones decide at once.
bool MemorySoundStopped(SOUND_HANDLE_DATA* s)
{
    for (int i = 0; i < s->BufferCount; ++i) {
        // A buffer paused while it played counts as not stopped, so a delete-on-stop sound
        // survives Sound_PauseAllSounds and can be resumed.
        if (s->Paused[i] != 0) return s->WasPlaying[i] == 0;
        if (s->Buffers[i].Valid == 0 || SoundBuffer_IsPlaying(&s->Buffers[i]) != 0) return false;
    }
    return true;
}

}  // namespace

SOUND_HANDLE_DATA* Sound_GetData(int handle, const int* asyncCall)
{
    return reinterpret_cast<SOUND_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_SOUND, asyncCall == nullptr));
}

void Sound_Lock() { VQ_LOCK(SoundLock()); }
void Sound_Unlock() { Thread_LeaveLock(SoundLock()); }

// Adds at the tail, just before the end sentinel. It takes no lock itself, so the caller must hold
// the one that guards the list.
void Sound_ListLink(int list, HANDLE_LIST_NODE* node, int handle, void* data)
{
    Handle_ListAdd(g_SoundSystem.ListLast[list].Prev, node, handle, data);
}

void Sound_SetXAudio2Flag(int flag) { g_SoundSystem.XAudio2 = flag; }
void Sound_SetMidiMode(int mode) { g_SoundSystem.MidiMode = mode; }
void Sound_SetDefault3D(int flag) { g_SoundSystem.Default3D = flag; }
void Sound_SetSoftwareMixing(int flag) { g_SoundSystem.SoftwareMixing = flag; }
void Sound_SetDefaultStreamMode(int mode) { g_SoundSystem.DefaultStreamMode = mode; }

// Initialised is set once the platform, types and lists are ready, so a platform failure leaves it
// 0 and the call can be made again.
int Sound_Initialize()
{
    SOUND_SYSTEM_STATE& g = g_SoundSystem;
    if (g.Initialised != 0) return -1;
    if (g.OutputSampleRate == 0) g.OutputSampleRate = 44100;
    if (Sound_Platform_Initialize() != 0) return -1;
    // These two are reset at each start, so a stream mode set earlier through
    // Sound_SetDefaultStreamMode is lost. This function leaves the values of the other setters as
    // they are.
    g.DefaultStreamMode = 0;
    g.DefaultOggBytesPerSample = 2;
    Handle_RegisterType(HANDLETYPE_SOUND, sizeof(SOUND_HANDLE_DATA), SOUND_MAX_HANDLES, &Sound_InitCallback,
                        &Sound_DeleteCallback, u"Sound");
    Handle_RegisterType(HANDLETYPE_SOFTSOUND, sizeof(SOFTSOUND_HANDLE_DATA), SOFTSOUND_MAX_HANDLES, nullptr,
                        &SoftSound_DeleteCallback, u"SoftSound");
    Handle_RegisterType(HANDLETYPE_MUSIC, sizeof(MUSIC_HANDLE_DATA), MUSIC_MAX_HANDLES, &Music_InitCallback,
                        &Music_DeleteCallback, u"Music");
    // Music that is a Sound handle is stopped, asked and deleted as a sound.
    g_SoundMusic.StopSound = &StopSoundToHandle;
    g_SoundMusic.IsSoundPlaying = &CheckSoundPlayingToHandle;
    g_SoundMusic.DeleteSound = &DeleteMusicSound;
    for (int i = 0; i < SOUND_LIST_COUNT; ++i) Handle_ListInit(&g.ListFirst[i], &g.ListLast[i]);
    // The values follow the member order of SOUND_LISTENER: at the origin, facing +Z with +X to
    // the right, not moving, then the cone's inner and outer angle and its inner and outer volume.
    // Reordering the struct would silently change them.
    g.Listener = SOUND_LISTENER{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, 2.617994f, 5.759587f, 1.0f, 0.75f};
    g.FileSoundHandle = -1;
    g.Initialised = 1;
    Sound_DeleteUserHandles();
    return Sound_Platform_StartThread() != 0 ? -1 : 0;
}

// The order matters: the thread stops before the handles and lists it may be using go away, and
// the handles go before the platform, because their callbacks release play buffers.
int Sound_Terminate()
{
    SOUND_SYSTEM_STATE& g = g_SoundSystem;
    if (g.Initialised == 0) return -1;
    if (Sound_Platform_StopThread() != 0) return -1;
    if (g.CaptureOpen != 0) Sound_CloseCaptureFile();
    Sound_DeleteUserHandles();
    Handle_DeleteAll(HANDLETYPE_MUSIC, nullptr);
    Handle_UnregisterType(HANDLETYPE_SOUND);
    Handle_UnregisterType(HANDLETYPE_SOFTSOUND);
    Handle_UnregisterType(HANDLETYPE_MUSIC);
    if (Sound_Platform_Terminate() != 0) return -1;
    g.Initialised = 0;
    g.FileSoundHandle = -1;
    return 0;
}

// Soft sounds take two passes whose filters split them by IsPlayer, so together the passes cover
// both kinds. Sounds are filtered by LibraryInternal.
int Sound_DeleteUserHandles()
{
    Handle_DeleteAll(HANDLETYPE_SOUND, &UserSoundFilter);
    g_SoundSystem.FileSoundHandle = -1;
    Handle_DeleteAll(HANDLETYPE_SOFTSOUND, &PlainSoftSoundFilter);
    Handle_DeleteAll(HANDLETYPE_SOFTSOUND, &PlayerSoftSoundFilter);
    return 0;
}

int Sound_CreateHandle(int is3D, int libraryInternal, int* asyncCall)
{
    const int handle = Handle_Create(HANDLETYPE_SOUND, asyncCall != nullptr ? 1 : 0, -1);
    if (handle == -1) return -1;
    // Any non-null pointer serves as the second argument, since Sound_GetData just tests it for
    // null. It lets the record be fetched even while the handle counts as loading.
    SOUND_HANDLE_DATA* s = Sound_GetData(handle, &handle);
    s->Is3D = is3D;
    s->LibraryInternal = libraryInternal;
    if (is3D != 0) {
        Sound_Lock();
        Sound_ListLink(SOUND_LIST_3D, &s->Node3D, handle, s);
        Sound_Unlock();
    }
    return handle;
}

int DeleteGraphOrSoundHandle(int handle, int) { return Handle_Delete(handle); }

int IsSoundOutputReady() { return Sound_Platform_IsReady(); }

namespace {

// Under the Sound lock, walks the list from its start and acts on the first node `act` takes
// (it returns true), then walks again, until a walk takes none.
template <class Act> void DrainList(int list, Act act)
{
    // The walk starts over after a hit because the node just taken is unlinked or gone, so its
    // Next can no longer be followed. `act` must therefore take the node off the list whenever it
    // returns true.
    Sound_Lock();
    for (bool again = true; again;) {
        again = false;
        for (HANDLE_LIST_NODE* n = g_SoundSystem.ListFirst[list].Next; n != &g_SoundSystem.ListLast[list];
             n = n->Next) {
            if (act(n)) {
                again = true;
                break;
            }
        }
    }
    Sound_Unlock();
}

}  // namespace

int Sound_ProcessDeleteOnStopList()
{
    if (!Ready()) return -1;
    DrainList(SOUND_LIST_DELETE_ON_STOP, [](HANDLE_LIST_NODE* n) {
        SOUND_HANDLE_DATA* s = Sound_GetData(n->Handle);
        if (s == nullptr) return false;
        const bool stopped = s->Stream != 0 ? Sound_IsStreamPlaying(n->Handle) == 0 : MemorySoundStopped(s);
        if (stopped) Handle_Delete(n->Handle);
        return stopped;
    });
    return 0;
}

// Takes 3D sounds off the playing list once none of their valid buffers reports a reverb tail
// still running; the handles themselves stay. With software mixing there is no tail to ask about,
// so the whole list empties.
int Sound_UpdatePlayingList()
{
    if (!Ready()) return -1;
    DrainList(SOUND_LIST_PLAYING_3D, [](HANDLE_LIST_NODE* n) {
        auto* s = static_cast<SOUND_HANDLE_DATA*>(n->Data);
        bool busy = false;
        if (g_SoundSystem.SoftwareMixing == 0)
            for (int i = 0; i < s->BufferCount && !busy; ++i)
                busy = s->Buffers[i].Valid != 0 && SoundBuffer_Platform_CheckReverbTail(&s->Buffers[i]) == 0;
        if (busy) return false;
        s->InPlayingList = 0;
        Unlink(&s->PlayingNode);
        return true;
    });
    return 0;
}

// Keeps data queued ahead of the play cursor in each started player's circular buffer. A player is
// topped up when its lead has shrunk to MinimumLead or less, with waiting samples from its ring
// or, when there are none, with silence.
int Sound_UpdateSoftSoundPlayers()
{
    if (!Ready()) return -1;
    VQ_LOCK(SoftSoundLock());
    for (HANDLE_LIST_NODE* n = g_SoundSystem.ListFirst[SOUND_LIST_SOFTPLAYER].Next;
         n != &g_SoundSystem.ListLast[SOUND_LIST_SOFTPLAYER]; n = n->Next) {
        auto* p = static_cast<SOFTSOUND_HANDLE_DATA*>(n->Data);
        if (p->Started == 0 || p->Buffer.Valid == 0) continue;
        int cursor = 0;
        if (SoundBuffer_GetPlayPosition(&p->Buffer, &cursor, nullptr) != 0) continue;
        const int length = p->BufferBytes;
        // While the silence written after the data waits to be reached, each pass looks whether
        // the cursor has passed its start since the pass before.
        if (p->SilenceStart != -1 && p->RanDry == 0) {
            // The second case is a cursor that wrapped round. With LastCursor 900, cursor 100 and
            // SilenceStart 950 in a 1000-byte buffer, 950 >= 900 shows that the start was passed.
            const bool passed = p->LastCursor <= cursor ? p->LastCursor <= p->SilenceStart && p->SilenceStart <= cursor
                                                        : p->SilenceStart >= p->LastCursor || p->SilenceStart <= cursor;
            if (passed) p->RanDry = 1;
            else p->LastCursor = cursor;
        }
        // The window from d to WritePosition is the last MinimumLead bytes before the write
        // position, and it may wrap. With length 1000, WritePosition 100 and MinimumLead 200, d is
        // -100 + 1000 = 900, so cursors from 900 up and from 0 to 100 are inside. Outside it the
        // lead is still long enough.
        int d = p->WritePosition - p->MinimumLead;
        if (d < 0) d += length;
        const bool inside = d <= p->WritePosition ? cursor >= d && cursor <= p->WritePosition
                                                  : cursor >= d || cursor <= p->WritePosition;
        if (!inside) continue;
        const int distance = cursor >= d ? cursor - d : cursor + length - d;
        const int block = p->Format.nBlockAlign;
        // Brings the lead to about twice MinimumLead, rounded down to whole samples. In the
        // example above with cursor 950 and 4-byte blocks, distance is 50 and samples is 250 / 4 =
        // 62; 248 bytes move the write position to 348, and the lead grows from 150 to 398.
        int samples = (p->MinimumLead + distance) / block;
        if (samples < 0) continue;
        // Fewer waiting than wanted: what waits goes in alone; silence only when nothing waits.
        const bool silence = p->Waiting == 0;
        if (!silence && p->Waiting < samples) samples = p->Waiting;
        const int bytes = samples * block;
        void* part1 = nullptr;
        void* part2 = nullptr;
        int bytes1 = 0, bytes2 = 0;
        if (SoundBuffer_LockRegion(&p->Buffer, p->WritePosition, bytes, &part1, &bytes1, &part2, &bytes2) != 0)
            continue;
        if (silence) {
            // Just the first silent pass records the start; later ones extend the same silence and
            // must not move it.
            if (p->SilenceStart == -1) {
                p->SilenceStart = p->WritePosition;
                p->LastCursor = cursor;
                p->RanDry = 0;
            }
        } else if (p->RanDry != 0) {
            // New data ends the dry state. If the cursor has not reached the silence yet,
            // SilenceStart stays, so RanDry is still set when the cursor gets there.
            p->RanDry = 0;
            p->LastCursor = 0;
            p->SilenceStart = -1;
        }
        void* parts[2] = {part1, part2};
        const int rooms[2] = {bytes1, bytes2};
        if (silence) {
            // 8-bit PCM is unsigned, so its silence lies at mid-range instead of 0.
            const int fill = p->Format.wBitsPerSample == 8 ? 127 : 0;
            for (int r = 0; r < 2; ++r)
                if (parts[r] != nullptr) std::memset(parts[r], fill, size_t(rooms[r]));
        } else {
            // Waiting counts samples, while the ring is read in bytes. The locked region may come
            // in two parts when it crosses the buffer's end.
            p->Waiting -= samples;
            for (int r = 0; r < 2; ++r)
                if (parts[r] != nullptr && rooms[r] > 0) RingBuffer_Read(&p->Ring, parts[r], rooms[r], 0);
        }
        SoundBuffer_UnlockRegion(&p->Buffer, part1, bytes1, part2, bytes2);
        p->WritePosition = (p->WritePosition + bytes) % length;
    }
    Thread_LeaveLock(SoftSoundLock());
    return 0;
}

// Goes through all Sound handles, not an upkeep list, and keeps a pause state for each buffer.
// Resuming restarts just the buffers that were playing when they were paused.
int Sound_PauseAllSounds(int pause)
{
    if (g_SoundSystem.Initialised == 0) return -1;
    Sound_Lock();
    const HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLETYPE_SOUND];
    for (HANDLE_LIST_NODE* n = m.First.Next; n != nullptr && n != &m.Last; n = n->Next) {
        auto* s = static_cast<SOUND_HANDLE_DATA*>(n->Data);
        if (s == nullptr) continue;
        for (int i = 0; i < SOUND_MAX_BUFFERS; ++i) {
            SOUND_PLAY_BUFFER* b = &s->Buffers[i];
            if (b->Valid == 0 || (g_SoundSystem.SoftwareMixing == 0 && SoundBuffer_Platform_HasVoice(b) == 0)) continue;
            if (pause != 0) {
                // A second pause must not ask again: the buffer is stopped by now, so WasPlaying
                // would become 0 and the sound would not resume.
                if (s->Paused[i] != 0) continue;
                const int playing = SoundBuffer_IsPlaying(b);
                if (playing == -1) continue;
                s->Paused[i] = 1;
                s->WasPlaying[i] = playing;
                if (playing != 0) SoundBuffer_StopPlay(b, 1);
            } else {
                if (s->Paused[i] != 0 && s->WasPlaying[i] != 0) SoundBuffer_StartPlay(b, b->Loop);
                s->Paused[i] = 0;
            }
        }
    }
    Sound_Unlock();
    return 0;
}

// Works like Sound_PauseAllSounds with one buffer per player, but a resume also needs Started, so
// a player stopped during the pause stays silent.
int Sound_PauseSoftSoundPlayers(int pause)
{
    if (g_SoundSystem.Initialised == 0) return -1;
    VQ_LOCK(SoftSoundLock());
    for (HANDLE_LIST_NODE* n = g_SoundSystem.ListFirst[SOUND_LIST_SOFTPLAYER].Next;
         n != &g_SoundSystem.ListLast[SOUND_LIST_SOFTPLAYER]; n = n->Next) {
        auto* p = static_cast<SOFTSOUND_HANDLE_DATA*>(n->Data);
        if (p->Buffer.Valid == 0) continue;
        if (pause != 0) {
            if (p->Paused != 0) continue;
            const int playing = SoundBuffer_IsPlaying(&p->Buffer);
            if (playing == -1) continue;
            p->Paused = 1;
            p->WasPlaying = playing;
            if (playing != 0) SoundBuffer_StopPlay(&p->Buffer, 1);
        } else {
            if (p->Started != 0 && p->Paused != 0 && p->WasPlaying != 0)
                SoundBuffer_StartPlay(&p->Buffer, p->Buffer.Loop);
            p->Paused = 0;
        }
    }
    Thread_LeaveLock(SoftSoundLock());
    return 0;
}

}  // namespace ViRez
