// MCI's "sequencer" devices: open a MIDI file, play with notification, stop, close, status; the
// music renders sample-timed through FluidSynth into the sound output's mix (Mci_Mix, handed to
// the mixer through core/SequencerMix.h).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fluidsynth.h>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/PlatformText.h"
#include "core/SequencerMix.h"
#include "winmm/WinmmMci.h"

namespace platform::winmm {

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRenderPiece = 1024;

struct MciDevice {
    MCIDEVICEID Id = 0;
    MidiSong Song;
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;
    bool Playing = false;
    uint64_t Position = 0;   // frames rendered since the start of the piece
    uint64_t Stop = 0;       // where playing ends
    size_t Next = 0;         // next event
    HWND NotifyWindow = nullptr;
    bool NotifyPending = false;

    ~MciDevice();
};

// One synthesiser with its sound font loaded is kept from the last closed device for the next
// open, so that reopening (a piece played again, the next piece) does not load the font again.
struct SpareSynth {
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;
} g_spare;
std::mutex g_spareLock;

MciDevice::~MciDevice()
{
    if (Synth == nullptr) {
        if (Settings) delete_fluid_settings(Settings);
        return;
    }
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare.Synth == nullptr) {
        fluid_synth_system_reset(Synth);
        g_spare = {Settings, Synth};
        return;
    }
    delete_fluid_synth(Synth);
    delete_fluid_settings(Settings);
}

// A synthesiser with the General MIDI font: the spare one, or a new one.
bool TakeSynth(MciDevice* device)
{
    {
        std::lock_guard<std::mutex> guard(g_spareLock);
        if (g_spare.Synth != nullptr) {
            device->Settings = g_spare.Settings;
            device->Synth = g_spare.Synth;
            g_spare = {};
            return true;
        }
    }
    device->Settings = new_fluid_settings();
    if (device->Settings == nullptr) return false;
    fluid_settings_setnum(device->Settings, "synth.sample-rate", MIDI_RATE);
    fluid_settings_setint(device->Settings, "synth.threadsafe-api", 0);
    device->Synth = new_fluid_synth(device->Settings);
    const char* font = std::getenv("VQ_PLATFORM_SOUNDFONT");
    if (device->Synth != nullptr && fluid_synth_sfload(device->Synth, font && *font ? font : kSoundFont, 1) != FLUID_FAILED) return true;
    if (device->Synth) delete_fluid_synth(device->Synth);
    device->Synth = nullptr;  // no font: nothing to keep for the next open
    return false;
}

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
    d.NotifyPending = false;
    Post(d.NotifyWindow, flag, d.Id);
}

void Send(fluid_synth_t* synth, const MidiEvent& e)
{
    const int channel = e.Status & 0x0F;
    switch (e.Status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, e.Data1); break;
    case 0x90:
        if (e.Data2 == 0) fluid_synth_noteoff(synth, channel, e.Data1);
        else fluid_synth_noteon(synth, channel, e.Data1, e.Data2);
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, e.Data1, e.Data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, e.Data1, e.Data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, e.Data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, e.Data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, e.Data1 | (e.Data2 << 7)); break;
    }
}

uint64_t MsToFrames(DWORD ms) { return uint64_t(ms) * MIDI_RATE / 1000; }
DWORD FramesToMs(uint64_t frames) { return static_cast<DWORD>(std::min<uint64_t>(frames * 1000 / MIDI_RATE, 0xFFFFFFFFu)); }

bool ReadWholeFile(LPCWSTR path, std::vector<uint8_t>* bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    uint8_t buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
        if (bytes->size() > (64u << 20)) {
            ok = false;  // no MIDI file is this large
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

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
    if (!ReadWholeFile(p->lpstrElementName, &bytes)) return MCIERR_FILE_NOT_FOUND;
    auto device = std::make_unique<MciDevice>();
    if (!Midi_ParseFile(bytes.data(), bytes.size(), &device->Song)) return MCIERR_INVALID_FILE;

    static std::once_flag quiet;
    std::call_once(quiet, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
        SequencerMix_Set(&Mci_Mix);  // from now on the sound output's mixer plays the sequencers
    });
    if (!TakeSynth(device.get())) return MCIERR_INVALID_DEVICE_NAME;

    std::lock_guard<std::mutex> guard(g_lock);
    device->Id = g_nextId++;
    if (g_nextId == 0 || g_nextId == 0xFFFF) g_nextId = 1;
    p->wDeviceID = device->Id;
    if (flags & MCI_NOTIFY) Post(reinterpret_cast<HWND>(p->dwCallback), MCI_NOTIFY_SUCCESSFUL, device->Id);
    g_devices[device->Id] = std::move(device);
    return 0;
}

MCIERROR Play(MciDevice& d, DWORD_PTR flags, MCI_PLAY_PARMS* p)
{
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && p == nullptr) return MCIERR_MISSING_PARAMETER;
    if (flags & MCI_WAIT) return MCIERR_UNSUPPORTED_FUNCTION;
    uint64_t from = d.Position;
    if (flags & MCI_FROM) {
        from = MsToFrames(p->dwFrom);
        if (from > d.Song.EndSample) return MCIERR_OUTOFRANGE;
    }
    uint64_t to = d.Song.EndSample;
    if (flags & MCI_TO) {
        to = MsToFrames(p->dwTo);
        if (to > d.Song.EndSample || to < from) return MCIERR_OUTOFRANGE;
    }
    EndNotify(d, MCI_NOTIFY_SUPERSEDED);
    if (from != d.Position || !d.Playing) {
        // From a new place: silence, then replay the controller state up to there.
        fluid_synth_all_sounds_off(d.Synth, -1);
        d.Next = 0;
        while (d.Next < d.Song.Events.size() && d.Song.Events[d.Next].Sample < from) {
            const MidiEvent& e = d.Song.Events[d.Next++];
            const uint8_t kind = e.Status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(d.Synth, e);
        }
        d.Position = from;
    }
    d.Stop = to;
    d.Playing = true;
    if (flags & MCI_NOTIFY) {
        d.NotifyPending = true;
        d.NotifyWindow = reinterpret_cast<HWND>(p->dwCallback);
    }
    return 0;
}

void Halt(MciDevice& d)
{
    d.Playing = false;
    fluid_synth_all_sounds_off(d.Synth, -1);
}

MCIERROR Status(MciDevice& d, DWORD_PTR flags, MCI_STATUS_PARMS* p)
{
    if (p == nullptr || !(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
    switch (p->dwItem) {
    case MCI_STATUS_MODE: p->dwReturn = d.Playing ? MCI_MODE_PLAY : MCI_MODE_STOP; return 0;
    case MCI_STATUS_LENGTH: p->dwReturn = FramesToMs(d.Song.EndSample); return 0;
    case MCI_STATUS_POSITION: p->dwReturn = FramesToMs(d.Position); return 0;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
}

// Renders one device's frames into out (added), dispatching each event at its sample.
void MixDevice(MciDevice& d, float* out, int frames)
{
    float piece[2 * kRenderPiece];
    int done = 0;
    while (done < frames && d.Playing) {
        while (d.Next < d.Song.Events.size() && d.Song.Events[d.Next].Sample <= d.Position) Send(d.Synth, d.Song.Events[d.Next++]);
        if (d.Position >= d.Stop) {
            Halt(d);
            EndNotify(d, MCI_NOTIFY_SUCCESSFUL);
            break;
        }
        uint64_t until = d.Stop;
        if (d.Next < d.Song.Events.size()) until = std::min(until, d.Song.Events[d.Next].Sample);
        const int n = static_cast<int>(std::min<uint64_t>({until - d.Position, uint64_t(frames - done), uint64_t(kRenderPiece)}));
        fluid_synth_write_float(d.Synth, n, piece, 0, 2, piece, 1, 2);
        for (int i = 0; i < 2 * n; ++i) out[2 * done + i] += piece[i];
        done += n;
        d.Position += static_cast<uint64_t>(n);
    }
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
    if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(parameters));
    std::unique_ptr<MciDevice> closed;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_devices.find(device);
    if (it == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
    MciDevice& d = *it->second;
    MCIERROR result = 0;
    switch (message) {
    case MCI_PLAY: return Play(d, flags, reinterpret_cast<MCI_PLAY_PARMS*>(parameters));
    case MCI_STOP:
        Halt(d);
        EndNotify(d, MCI_NOTIFY_ABORTED);
        break;
    case MCI_CLOSE:
        Halt(d);
        EndNotify(d, MCI_NOTIFY_ABORTED);
        closed = std::move(it->second);
        g_devices.erase(it);
        break;
    case MCI_STATUS: result = Status(d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters)); break;
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
    if (result == 0 && (flags & MCI_NOTIFY) && parameters != 0)
        Post(reinterpret_cast<HWND>(reinterpret_cast<MCI_GENERIC_PARMS*>(parameters)->dwCallback), MCI_NOTIFY_SUCCESSFUL, device);
    return result;
}

void PlatformTest::MixMciMidi(float* out, int frames) { Mci_Mix(out, frames); }
