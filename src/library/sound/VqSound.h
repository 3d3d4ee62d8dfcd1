// Sound: sound, soft-sound and music handles, their playback and upkeep.
//
// Not built yet: the module's start, end and the upkeep entry points the library spine calls are
// stand-ins that succeed without doing anything; the sound module replaces them. The music's
// upkeep (Sound_StopCurrentMusic, Sound_PollMusicState, Sound_MidiMci_OnNotify) is built: see
// sound/VqSoundMusic.h.
#pragma once

namespace ViRez {

int Sound_Initialize();
int Sound_Terminate();
int Sound_StopCurrentMusic();
// Pause (1) or resume (0) every playing sound, and the soft-sound players.
int Sound_PauseAllSounds(int pause);
int Sound_PauseSoftSoundPlayers(int pause);
// The upkeep, in this order, when no sound thread does it.
int Sound_RefillAllStreams();
int Sound_UpdateSoftSoundPlayers();
int Sound_ProcessDeleteOnStopList();
int Sound_UpdatePlayingList();
int Sound_PollMusicState();
// The MCI notification of MIDI playback.
int Sound_MidiMci_OnNotify();

}  // namespace ViRez
