// What the audio family's files share: the COM factories of its classes and the effect objects
// that XAudio2 voices carry.
#pragma once

#include <atomic>
#include <vector>

#include "PlatformDsound.h"
#include "PlatformXAudio2.h"

namespace platform::audio {

// COM factories (registered with ole32 by AudioExports.cpp).
HRESULT DirectSound_CreateObject(IUnknown* outer, REFIID iid, void** object);
HRESULT XAudio2_CreateEngine27(IUnknown* outer, REFIID iid, void** object);
HRESULT XAudio2_CreateReverb27(IUnknown* outer, REFIID iid, void** object);

// An effect of an XAudio2 effect chain: a parameter block of a fixed size. A reverb's block
// starts with its wet/dry mix in percent, the only part the mixer applies.
class AudioEffect final : public IUnknown {
public:
    enum class Kind { Reverb, VolumeMeter };
    AudioEffect(Kind kind, size_t parameterBytes);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    Kind kind;
    std::vector<unsigned char> parameters;  // guarded by the mixer lock
    // The reverb's wet level, 0-1.
    float WetLevel() const;

private:
    ~AudioEffect() = default;
    std::atomic<ULONG> references_{1};
};

} // namespace platform::audio
