// The MPEG audio codec of the audio compression manager: MPEG Layer 3 (and the other layers a
// stream may hold) decoded by libmpg123 in feed mode to 16-bit PCM. Gapless trimming is off and
// information frames are decoded like any other, so every frame yields all its samples.
#include <algorithm>
#include <cstring>
#include <mutex>

#include <mpg123.h>

#include "msacm32/Msacm32Codec.h"

namespace platform::acm {

namespace {

// Most output one source byte can give (the smallest frames: 24 bytes for 576 stereo samples),
// and room kept for a frame decoded but not yet taken.
constexpr DWORD kMaxOutputPerByte = 128;
constexpr DWORD kReserve = 2 * 1152 * 2 * 2;

bool IsMpegRate(DWORD rate)
{
    switch (rate) {
    case 8000: case 11025: case 12000: case 16000: case 22050: case 24000: case 32000: case 44100: case 48000: return true;
    }
    return false;
}

bool UsableMpeg(const WAVEFORMATEX* f)
{
    return f->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && (f->nChannels == 1 || f->nChannels == 2) && IsMpegRate(f->nSamplesPerSec);
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class MpegCodec final : public Codec {
public:
    MpegCodec(const WAVEFORMATEX* src) : channels_(src->nChannels), rate_(src->nSamplesPerSec)
    {
        const MPEGLAYER3WAVEFORMAT* mp3 = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(src);
        samplesPerFrame_ = rate_ >= 32000 ? 1152 : 576;
        frameBytes_ = src->cbSize >= MPEGLAYER3_WFX_EXTRA_BYTES && mp3->nBlockSize > 0 ? mp3->nBlockSize : 0;
        if (frameBytes_ == 0 && src->nAvgBytesPerSec > 0)
            frameBytes_ = static_cast<DWORD>(static_cast<uint64_t>(src->nAvgBytesPerSec) * samplesPerFrame_ / rate_);
        if (frameBytes_ == 0) frameBytes_ = 1;
    }
    ~MpegCodec() override
    {
        if (handle_) mpg123_delete(handle_);
    }
    // The decoder is made at the first conversion: a stream opened and never used (a loop-head
    // stream without a loop) costs nothing.
    bool Open()
    {
        if (handle_ != nullptr) return true;
        InitLibrary();
        int error = 0;
        handle_ = mpg123_new(nullptr, &error);
        if (handle_ == nullptr) return false;
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0);
        mpg123_format_none(handle_);
        if (mpg123_format(handle_, static_cast<long>(rate_), channels_ == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(handle_) != MPG123_OK) {
            mpg123_delete(handle_);
            handle_ = nullptr;
            return false;
        }
        return true;
    }
    DWORD OutputSize(DWORD input) const override
    {
        const uint64_t frames = input / frameBytes_ + 1;
        const uint64_t out = frames * samplesPerFrame_ * channels_ * 2;
        return out > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(out);
    }
    MMRESULT Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool, DWORD* srcUsed,
                     DWORD* dstUsed) override
    {
        DWORD used = 0, produced = 0;
        *srcUsed = 0;
        *dstUsed = 0;
        if (!Open()) return MMSYSERR_NOMEM;
        Drain(dst, dstLength, &produced);
        // Feed only as much as the room left can take once decoded, so that nothing decoded from
        // this call's source stays behind when the source ends.
        while (used < srcLength && dstLength - produced > kReserve) {
            const DWORD piece = std::min(srcLength - used, (dstLength - produced - kReserve) / kMaxOutputPerByte);
            if (piece == 0) break;
            if (mpg123_feed(handle_, src + used, piece) != MPG123_OK) break;
            used += piece;
            Drain(dst, dstLength, &produced);
        }
        *srcUsed = used;
        *dstUsed = produced;
        return MMSYSERR_NOERROR;
    }

private:
    void Drain(BYTE* dst, DWORD dstLength, DWORD* produced)
    {
        while (*produced < dstLength) {
            size_t done = 0;
            const int result = mpg123_read(handle_, dst + *produced, dstLength - *produced, &done);
            *produced += static_cast<DWORD>(done);
            if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
            break;  // more data needed, or an error: what came so far stands
        }
    }

    mpg123_handle* handle_ = nullptr;
    int channels_;
    DWORD rate_;
    DWORD samplesPerFrame_;
    DWORD frameBytes_;
};

} // namespace

bool MpegSuggest(const WAVEFORMATEX* src, WAVEFORMATEX* pcm)
{
    if (!UsableMpeg(src)) return false;
    *pcm = Pcm16(src->nChannels, src->nSamplesPerSec);
    return true;
}

std::unique_ptr<Codec> MpegCreate(const WAVEFORMATEX* src, const WAVEFORMATEX* dst)
{
    if (!UsableMpeg(src)) return nullptr;
    const WAVEFORMATEX out = Pcm16(src->nChannels, src->nSamplesPerSec);
    if (!SamePcm(&out, dst)) return nullptr;
    return std::make_unique<MpegCodec>(src);
}

} // namespace platform::acm
