// MCI's "sequencer" devices: open a MIDI file, play with notification, stop, close, status; the
// music renders sample-timed through the layer's MIDI players (core/MidiSequencer.h) into the
// sound output's mix (Mci_Mix, handed to the mixer through core/SequencerMix.h).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/PlatformText.h"
#include "core/SequencerMix.h"
#include "winmm/WinmmMci.h"

namespace platform::winmm {

namespace {

// Lives on the heap behind a unique_ptr, so Song keeps its address for the Player opened on it
// when the table takes ownership.
struct MciDevice {
    MCIDEVICEID Id = 0;
    MidiSong Song;
    MidiPlayer Player;
    HWND NotifyWindow = nullptr;
    bool NotifyPending = false;
};

// Guards the table, the next id and each listed device's state, shared by the commands and the
// mixer's Mci_Mix.
std::mutex g_lock;
std::map<MCIDEVICEID, std::unique_ptr<MciDevice>> g_devices;
MCIDEVICEID g_nextId = 1;

void Post(HWND window, WPARAM flag, MCIDEVICEID id)
{
    if (window != nullptr) PostMessageW(window, MM_MCINOTIFY, flag, static_cast<LPARAM>(id));
}

// Ends a pending notification with flag.
void EndNotify(MciDevice& d, WPARAM flag)
{
    if (!d.NotifyPending) return;
    // Cleared as the message goes out, so one play request yields one notification, whichever of
    // end, stop, close or a new play comes first.
    d.NotifyPending = false;
    Post(d.NotifyWindow, flag, d.Id);
}

// Widened to 64 bits before multiplying, as a DWORD product could wrap. Both conversions round
// down, so a length reported by Status converts back to a frame no later than EndSample and passes
// Play's range check.
uint64_t MsToFrames(DWORD ms) { return uint64_t(ms) * MIDI_RATE / 1000; }
DWORD FramesToMs(uint64_t frames) { return static_cast<DWORD>(std::min<uint64_t>(frames * 1000 / MIDI_RATE, 0xFFFFFFFFu)); }

// Compares ASCII letters without case and needs the exact length: "Sequencer" matches, "sequence"
// stops at i = 8, and "sequencers" fails because type[9] is not the terminator. type must not be
// null.
bool IsSequencer(LPCWSTR type)
{
    static const char16_t kName[] = u"sequencer";
    size_t i = 0;
    for (; type[i] != 0 && i < 9; ++i) {
        char16_t c = type[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kName[i]) return false;
    }
    return i == 9 && type[i] == 0;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW* p)
{
    if (p == nullptr) return MCIERR_MISSING_PARAMETER;
    if ((flags & MCI_OPEN_TYPE) && (p->lpstrDeviceType == nullptr || !IsSequencer(p->lpstrDeviceType))) return MCIERR_INVALID_DEVICE_NAME;
    if (!(flags & MCI_OPEN_ELEMENT) || p->lpstrElementName == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
    std::vector<uint8_t> bytes;
    // Reading and parsing happen before g_lock is taken, so a slow file does not hold up mixing.
    if (!Midi_ReadFile(p->lpstrElementName, &bytes)) return MCIERR_FILE_NOT_FOUND;
    auto device = std::make_unique<MciDevice>();
    if (!Midi_ParseFile(bytes.data(), bytes.size(), &device->Song)) return MCIERR_INVALID_FILE;

    SequencerMix_Add(&Mci_Mix);  // from now on the sound output's mixer plays the sequencers
    if (!device->Player.Open(&device->Song)) return MCIERR_INVALID_DEVICE_NAME;

    std::lock_guard<std::mutex> guard(g_lock);
    device->Id = g_nextId++;
    // Ids run from 1 to 0xFFFE, then start again at 1; 0 and 0xFFFF are not handed out.
    if (g_nextId == 0 || g_nextId == 0xFFFF) g_nextId = 1;
    p->wDeviceID = device->Id;
    if (flags & MCI_NOTIFY) Post(reinterpret_cast<HWND>(p->dwCallback), MCI_NOTIFY_SUCCESSFUL, device->Id);
    // Ownership moves last, because the lines above still read device->Id.
    g_devices[device->Id] = std::move(device);
    return 0;
}

// The caller holds g_lock. Without MCI_FROM play continues from the current position, and without
// MCI_TO it runs to the end of the song.
MCIERROR Play(MciDevice& d, DWORD_PTR flags, MCI_PLAY_PARMS* p)
{
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && p == nullptr) return MCIERR_MISSING_PARAMETER;
    // Waiting here would keep g_lock held, and Mci_Mix needs it to advance the piece.
    if (flags & MCI_WAIT) return MCIERR_UNSUPPORTED_FUNCTION;
    uint64_t from = d.Player.Position();
    if (flags & MCI_FROM) {
        from = MsToFrames(p->dwFrom);
        if (from > d.Song.EndSample) return MCIERR_OUTOFRANGE;
    }
    uint64_t to = d.Song.EndSample;
    if (flags & MCI_TO) {
        to = MsToFrames(p->dwTo);
        // An end equal to the start is accepted. With no MCI_FROM, an end before the current
        // position is refused.
        if (to > d.Song.EndSample || to < from) return MCIERR_OUTOFRANGE;
    }
    // Comes after every check, so a refused play leaves the current one and its notification
    // alone, and before NotifyWindow is overwritten, so the old window gets the message.
    EndNotify(d, MCI_NOTIFY_SUPERSEDED);
    d.Player.Play(from, to);
    if (flags & MCI_NOTIFY) {
        d.NotifyPending = true;
        d.NotifyWindow = reinterpret_cast<HWND>(p->dwCallback);
    }
    return 0;
}

MCIERROR Status(MciDevice& d, DWORD_PTR flags, MCI_STATUS_PARMS* p)
{
    if (p == nullptr || !(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
    switch (p->dwItem) {
    case MCI_STATUS_MODE: p->dwReturn = d.Player.Playing() ? MCI_MODE_PLAY : MCI_MODE_STOP; return 0;
    case MCI_STATUS_LENGTH: p->dwReturn = FramesToMs(d.Song.EndSample); return 0;
    case MCI_STATUS_POSITION: p->dwReturn = FramesToMs(d.Player.Position()); return 0;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
}

// Renders one device's frames into out (added); reaching the end posts the notification.
void MixDevice(MciDevice& d, float* out, int frames)
{
    if (!d.Player.Playing()) return;
    d.Player.Render(out, frames, 1.0f);
    // Only a player that was still playing gets here, so a halted device posts no success.
    if (d.Player.AtEnd()) EndNotify(d, MCI_NOTIFY_SUCCESSFUL);
}

} // namespace

void Mci_Mix(float* out, int frames)
{
    if (out == nullptr || frames <= 0) return;
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& entry : g_devices) MixDevice(*entry.second, out, frames);
}

} // namespace platform::winmm

using namespace platform::winmm;

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters)
{
    // Open takes g_lock itself, and std::mutex is not recursive, so it must run before the guard
    // below.
    if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(parameters));
    // Declared before the guard and so destroyed after it: a closed device is freed once g_lock is
    // released.
    std::unique_ptr<MciDevice> closed;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_devices.find(device);
    if (it == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
    MciDevice& d = *it->second;
    MCIERROR result = 0;
    switch (message) {
    // Returns directly to skip the immediate success message below; a play's notification waits
    // until the piece ends or is cut short.
    case MCI_PLAY: return Play(d, flags, reinterpret_cast<MCI_PLAY_PARMS*>(parameters));
    case MCI_STOP:
        d.Player.Halt();
        EndNotify(d, MCI_NOTIFY_ABORTED);
        break;
    case MCI_CLOSE:
        d.Player.Halt();
        EndNotify(d, MCI_NOTIFY_ABORTED);
        closed = std::move(it->second);
        g_devices.erase(it);
        break;
    case MCI_STATUS: result = Status(d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters)); break;
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
    // Stop, close and status finish at once, so their own notification follows any aborted one; a
    // failed command posts nothing.
    if (result == 0 && (flags & MCI_NOTIFY) && parameters != 0)
        Post(reinterpret_cast<HWND>(reinterpret_cast<MCI_GENERIC_PARMS*>(parameters)->dwCallback), MCI_NOTIFY_SUCCESSFUL, device);
    return result;
}

void PlatformTest::MixMciMidi(float* out, int frames) { Mci_Mix(out, frames); }
