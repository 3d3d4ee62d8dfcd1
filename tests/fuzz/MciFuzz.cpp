// Fuzz target for MCI's sequencer: the input is a MIDI file. It is parsed; inputs whose last
// byte is odd are also opened through MCI from a file, played from a point, mixed, stopped and
// closed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/MidiSequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::MidiSong song;
    platform::Midi_ParseFile(data, size, &song);
    if (size == 0 || !(data[size - 1] & 1)) return 0;

    static const std::string path = "/tmp/vq_mci_fuzz_" + std::to_string(getpid()) + ".mid";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::u16string wide(path.begin(), path.end());
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = wide.c_str();
    if (mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) == 0) {
        MCI_PLAY_PARMS play{};
        play.dwFrom = size > 2 ? data[1] * 7u : 0u;
        mciSendCommandW(open.wDeviceID, MCI_PLAY, MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
        std::vector<float> out(2 * 4410);
        for (int i = 0; i < 10; ++i) PlatformTest::MixMciMidi(out.data(), 4410);
        mciSendCommandW(open.wDeviceID, MCI_STOP, 0, 0);
        mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, 0);
    }
    std::remove(path.c_str());
    return 0;
}
