// Sound. Not built yet: stand-ins that succeed (see VqSound.h); the music's upkeep is in
// VqSoundMusicWin.cpp.
#include "sound/VqSound.h"

namespace ViRez {

int Sound_Initialize() { return 0; }
int Sound_Terminate() { return 0; }
int Sound_PauseAllSounds(int) { return 0; }
int Sound_PauseSoftSoundPlayers(int) { return 0; }
int Sound_RefillAllStreams() { return 0; }
int Sound_UpdateSoftSoundPlayers() { return 0; }
int Sound_ProcessDeleteOnStopList() { return 0; }
int Sound_UpdatePlayingList() { return 0; }

}  // namespace ViRez
