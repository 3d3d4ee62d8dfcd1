// The codecs behind the layer's audio compression manager: each turns one compressed wave format
// into 16-bit PCM (PCM itself passes through unchanged).
#pragma once

#include <memory>

#include "PlatformMsacm32.h"

namespace platform::acm {

class Codec {
public:
    virtual ~Codec() = default;
    // Output bytes that input source bytes convert to (whole blocks for block codecs).
    virtual DWORD OutputSize(DWORD input) const = 0;
    // Converts from src into dst; blockAlign: take whole source blocks only. Sets the bytes used.
    virtual MMRESULT Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool blockAlign,
                             DWORD* srcUsed, DWORD* dstUsed) = 0;
};

// Whether some codec turns src into PCM; fills pcm with that PCM format when it does.
bool SuggestPcm(const WAVEFORMATEX* src, DWORD srcSize, WAVEFORMATEX* pcm);
// A codec from src (its format record, extra bytes included) to the PCM format dst, or null.
std::unique_ptr<Codec> CreateCodec(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);

// The format-specific parts, each answering for its own format tags.
bool AdpcmSuggest(const WAVEFORMATEX* src, WAVEFORMATEX* pcm);
std::unique_ptr<Codec> AdpcmCreate(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);
bool MpegSuggest(const WAVEFORMATEX* src, WAVEFORMATEX* pcm);
std::unique_ptr<Codec> MpegCreate(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);

// PCM of the given channels and rate at 16 bits.
WAVEFORMATEX Pcm16(int channels, DWORD rate);
bool SamePcm(const WAVEFORMATEX* a, const WAVEFORMATEX* b);

} // namespace platform::acm
