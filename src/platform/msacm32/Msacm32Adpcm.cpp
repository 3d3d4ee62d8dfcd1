// The block codecs of the audio compression manager: PCM passed through, IMA ADPCM and Microsoft
// ADPCM decoded to 16-bit PCM.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "msacm32/Msacm32Codec.h"

namespace platform::acm {

namespace {

// Quantizer step for each step index, 0 to 88. The decoder clamps its index to this range before
// every lookup.
const int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Step index change per 4-bit code. The sign bit has no effect, so the two halves are equal; small
// codes shrink the step and large ones grow it.
const int kImaIndexShift[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Delta multiplier per 4-bit code in 256ths: 230 shrinks the delta, 768 triples it. Indexed by the
// raw code, not the signed one.
const int kMsAdaption[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// Assembles the value from little-endian bytes, so the pointer needs no alignment.
int16_t ReadI16(const BYTE* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
WORD ExtraWord(const WAVEFORMATEX* f, int index)
{
    // The extra words start right behind the format structure; the caller must have checked cbSize
    // for the index it asks for.
    const BYTE* extra = reinterpret_cast<const BYTE*>(f + 1);
    return static_cast<WORD>(extra[index * 2] | (extra[index * 2 + 1] << 8));
}

// Converts whole blocks of blockAlign source bytes into blocks of outBlock output bytes.
class BlockCodec : public Codec {
public:
    // Both sizes must be above 0, since OutputSize and Convert divide by them; the checks made
    // before a codec is created see to that.
    BlockCodec(int blockAlign, int outBlock) : blockAlign_(blockAlign), outBlock_(outBlock) {}
    DWORD OutputSize(DWORD input) const override
    {
        // Multiplied in 64 bits and capped at the largest DWORD. With 256-byte blocks that decode
        // to 1010 bytes, 1000 input bytes hold 3 whole blocks and give 3030.
        const uint64_t out = static_cast<uint64_t>(input / static_cast<DWORD>(blockAlign_)) * static_cast<uint64_t>(outBlock_);
        return out > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(out);
    }
    MMRESULT Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool, DWORD* srcUsed,
                     DWORD* dstUsed) override
    {
        // The scarcer side sets the count, and a partial block stays unused. With blocks of 256 to
        // 1010 bytes, 1000 source bytes and 2500 bytes of room give 2 blocks: 512 bytes used, 2020
        // produced.
        const DWORD blocks = std::min(srcLength / static_cast<DWORD>(blockAlign_), dstLength / static_cast<DWORD>(outBlock_));
        for (DWORD b = 0; b < blocks; ++b)
            DecodeBlock(src + static_cast<size_t>(b) * blockAlign_, dst + static_cast<size_t>(b) * outBlock_);
        *srcUsed = blocks * static_cast<DWORD>(blockAlign_);
        *dstUsed = blocks * static_cast<DWORD>(outBlock_);
        return MMSYSERR_NOERROR;
    }

protected:
    // Decodes one source block into outBlock bytes.
    virtual void DecodeBlock(const BYTE* in, BYTE* out) = 0;
    int blockAlign_;
    int outBlock_;
};

class PcmCodec final : public BlockCodec {
public:
    explicit PcmCodec(int blockAlign) : BlockCodec(blockAlign, blockAlign) {}
    MMRESULT Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool, DWORD* srcUsed,
                     DWORD* dstUsed) override
    {
        // Rounds down to whole sample frames: with 4-byte frames, 10 source bytes and 7 bytes of
        // room copy 4.
        const DWORD n = std::min(srcLength, dstLength) / static_cast<DWORD>(blockAlign_) * static_cast<DWORD>(blockAlign_);
        // memmove allows the source and destination buffers to overlap.
        std::memmove(dst, src, n);
        *srcUsed = *dstUsed = n;
        return MMSYSERR_NOERROR;
    }

protected:
    // Needed only to make the class concrete; its own Convert copies in one go and does not call
    // this.
    void DecodeBlock(const BYTE*, BYTE*) override {}
};

void Store(BYTE* out, size_t index, int value)
{
    // The index counts 16-bit samples, not bytes. Callers pass values already within the 16-bit
    // range, and memcpy spares the output any alignment rule.
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(out + index * 2, &v, 2);
}

// IMA ADPCM: per channel a 4-byte header (first sample, step index), then 4-byte words per channel
// in turn, eight 4-bit codes each, low nibble first.
class ImaCodec final : public BlockCodec {
public:
    ImaCodec(int channels, int blockAlign, int samplesPerBlock)
        : BlockCodec(blockAlign, samplesPerBlock * channels * 2), channels_(channels), samplesPerBlock_(samplesPerBlock)
    {
    }

protected:
    void DecodeBlock(const BYTE* in, BYTE* out) override
    {
        const int ch = channels_;
        for (int c = 0; c < ch; ++c) {
            int predictor = ReadI16(in + 4 * c);
            // The index byte comes from the stream and may exceed the table, so it is capped at
            // 88.
            int index = std::min<int>(in[4 * c + 2], 88);
            Store(out, static_cast<size_t>(c), predictor);
            // Each channel is decoded through the whole block before the next. Its first word
            // follows all the headers, and the stride of 4 * ch skips the other channels' words.
            const BYTE* word = in + 4 * ch + 4 * c;
            for (int frame = 1; frame < samplesPerBlock_; word += 4 * ch) {
                for (int k = 0; k < 8 && frame < samplesPerBlock_; ++k, ++frame) {
                    const int code = (word[k >> 1] >> ((k & 1) * 4)) & 15;
                    const int step = kImaSteps[index];
                    // Adds up the step's fractions by code bit, with an eighth of it always
                    // included. At index 0 the step is 7, so code 5 gives 0 + 1 + 7 = 8 and moves
                    // the index to 4; code 13 gives -8.
                    int diff = step >> 3;
                    if (code & 1) diff += step >> 2;
                    if (code & 2) diff += step >> 1;
                    if (code & 4) diff += step;
                    if (code & 8) diff = -diff;
                    predictor = std::clamp(predictor + diff, -32768, 32767);
                    index = std::clamp(index + kImaIndexShift[code], 0, 88);
                    // Channels are interleaved in the output, so frame f of channel c lands at
                    // sample f * ch + c.
                    Store(out, static_cast<size_t>(frame) * ch + c, predictor);
                }
            }
        }
    }

private:
    int channels_;
    int samplesPerBlock_;
};

// Microsoft ADPCM: per channel a predictor index, a delta and the two first samples (second-newest
// first in the output), then 4-bit codes, high nibble first, channels alternating.
class MsCodec final : public BlockCodec {
public:
    MsCodec(int channels, int blockAlign, int samplesPerBlock, std::vector<ADPCMCOEFSET> coefficients)
        : BlockCodec(blockAlign, samplesPerBlock * channels * 2),
          channels_(channels),
          samplesPerBlock_(samplesPerBlock),
          coefficients_(std::move(coefficients))
    {
    }

protected:
    void DecodeBlock(const BYTE* in, BYTE* out) override
    {
        const int ch = channels_;
        // Two entries suffice because MsSamplesPerBlock accepts one or two channels only.
        int c1[2], c2[2], delta[2], s1[2], s2[2];
        for (int c = 0; c < ch; ++c) {
            // The stream's predictor number is capped to the table; size() - 1 relies on at least
            // one coefficient pair, which MsSamplesPerBlock demands.
            const size_t predictor = std::min<size_t>(in[c], coefficients_.size() - 1);
            c1[c] = coefficients_[predictor].iCoef1;
            c2[c] = coefficients_[predictor].iCoef2;
            // The header groups fields by kind, not by channel: in stereo the predictors are bytes
            // 0-1, the deltas 2-5, the newer samples 6-9 and the older ones 10-13.
            delta[c] = ReadI16(in + ch + 2 * c);
            s1[c] = ReadI16(in + 3 * ch + 2 * c);
            s2[c] = ReadI16(in + 5 * ch + 2 * c);
            Store(out, static_cast<size_t>(c), s2[c]);
            if (samplesPerBlock_ > 1) Store(out, static_cast<size_t>(ch + c), s1[c]);
        }
        const BYTE* data = in + 7 * ch;
        // Two samples per channel came from the header, so the codes cover the rest.
        const size_t codes = static_cast<size_t>(samplesPerBlock_ - 2) * ch;
        for (size_t i = 0; i < codes; ++i) {
            const int c = static_cast<int>(i % ch);
            const int code = (i & 1) ? data[i >> 1] & 15 : data[i >> 1] >> 4;
            const int signedCode = code >= 8 ? code - 16 : code;
            // The prediction divides toward zero, as the format's reference decoder does.
            const int prediction = (s1[c] * c1[c] + s2[c] * c2[c]) / 256;
            // With coefficients 256 and 0, s1 = 100 and delta = 16, code 9 means -7: the sample is
            // 100 - 112 = -12, and the next delta is 614 * 16 / 256 = 38.
            const int sample = std::clamp(prediction + signedCode * delta[c], -32768, 32767);
            // The older sample must take s1 before s1 is overwritten, or both would hold the new
            // one.
            s2[c] = s1[c];
            s1[c] = sample;
            // The cap keeps the next product with the largest multiplier, 768, within an int. The
            // floor of 16 stops the delta from dying away: code 1 would take 16 to 14.
            delta[c] = std::min(kMsAdaption[code] * delta[c] / 256, INT_MAX / 768);
            if (delta[c] < 16) delta[c] = 16;
            Store(out, 2 * static_cast<size_t>(ch) + i, sample);
        }
    }

private:
    int channels_;
    int samplesPerBlock_;
    std::vector<ADPCMCOEFSET> coefficients_;
};

// The block codec's shape of a source format: samples per block, or 0 when the format is not one
// the codec decodes.
int ImaSamplesPerBlock(const WAVEFORMATEX* f)
{
    // The block must hold the headers plus at least one full 4-byte word per channel, with nothing
    // left over; DecodeBlock then ends exactly at the block's end.
    if (f->wFormatTag != WAVE_FORMAT_IMA_ADPCM || f->wBitsPerSample != 4 || f->nChannels == 0 || f->nChannels > 8 ||
        f->nSamplesPerSec == 0 || f->nBlockAlign <= 4 * f->nChannels || (f->nBlockAlign - 4 * f->nChannels) % (4 * f->nChannels) != 0)
        return 0;
    // Two codes per data byte, shared among the channels, plus the header sample: a 2048-byte
    // stereo block gives 2040 * 2 / 2 + 1 = 2041.
    return (f->nBlockAlign - 4 * f->nChannels) * 2 / f->nChannels + 1;
}

// 0, or the samples per block with the coefficient table out.
int MsSamplesPerBlock(const WAVEFORMATEX* f, std::vector<ADPCMCOEFSET>* coefficients)
{
    // The cbSize test guards the two ExtraWord reads below.
    if (f->wFormatTag != WAVE_FORMAT_ADPCM || f->wBitsPerSample != 4 || (f->nChannels != 1 && f->nChannels != 2) ||
        f->nSamplesPerSec == 0 || f->nBlockAlign < 7 * f->nChannels || f->cbSize < 4)
        return 0;
    const int samples = ExtraWord(f, 0);
    const int count = ExtraWord(f, 1);
    // The most samples the block can hold: 256 bytes mono gives 249 * 2 + 2 = 500. A stated count
    // above this would read past the block; a smaller one leaves the tail undecoded.
    const int capacity = (f->nBlockAlign - 7 * f->nChannels) * 2 / f->nChannels + 2;
    if (samples < 2 || samples > capacity || count < 1 || f->cbSize < 4 + 4 * count) return 0;
    // A caller that only asks whether the format fits passes null. Each pair takes two words after
    // the first two, in space the cbSize check has covered.
    if (coefficients) {
        coefficients->resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            (*coefficients)[static_cast<size_t>(i)].iCoef1 = static_cast<short>(ExtraWord(f, 2 + 2 * i));
            (*coefficients)[static_cast<size_t>(i)].iCoef2 = static_cast<short>(ExtraWord(f, 3 + 2 * i));
        }
    }
    return samples;
}

bool UsablePcm(const WAVEFORMATEX* f)
{
    // The sample width is not checked, since PCM is copied and not decoded, but nBlockAlign must
    // not be 0 because PcmCodec divides by it.
    return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels != 0 && f->nSamplesPerSec != 0 && f->nBlockAlign != 0;
}

} // namespace

WAVEFORMATEX Pcm16(int channels, DWORD rate)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

bool SamePcm(const WAVEFORMATEX* a, const WAVEFORMATEX* b)
{
    // The average byte rate and cbSize are left out, so a caller's differing values there do not
    // prevent a match.
    return a->wFormatTag == WAVE_FORMAT_PCM && b->wFormatTag == WAVE_FORMAT_PCM && a->nChannels == b->nChannels &&
           a->nSamplesPerSec == b->nSamplesPerSec && a->nBlockAlign == b->nBlockAlign && a->wBitsPerSample == b->wBitsPerSample;
}

bool AdpcmSuggest(const WAVEFORMATEX* src, WAVEFORMATEX* pcm)
{
    if (UsablePcm(src)) {
        *pcm = *src;
        // The copied record has no extra bytes behind it, so it must not claim any.
        pcm->cbSize = 0;
        return true;
    }
    if (ImaSamplesPerBlock(src) || MsSamplesPerBlock(src, nullptr)) {
        *pcm = Pcm16(src->nChannels, src->nSamplesPerSec);
        return true;
    }
    return false;
}

std::unique_ptr<Codec> AdpcmCreate(const WAVEFORMATEX* src, const WAVEFORMATEX* dst)
{
    // PCM needs an identical destination, as there is no resampling or change of width.
    if (UsablePcm(src)) return SamePcm(src, dst) ? std::make_unique<PcmCodec>(src->nBlockAlign) : nullptr;
    const WAVEFORMATEX out = Pcm16(src->nChannels, src->nSamplesPerSec);
    // Compressed sources have exactly one accepted destination, the 16-bit format that
    // AdpcmSuggest reports for them.
    if (!SamePcm(&out, dst)) return nullptr;
    if (const int samples = ImaSamplesPerBlock(src)) return std::make_unique<ImaCodec>(src->nChannels, src->nBlockAlign, samples);
    std::vector<ADPCMCOEFSET> coefficients;
    if (const int samples = MsSamplesPerBlock(src, &coefficients))
        return std::make_unique<MsCodec>(src->nChannels, src->nBlockAlign, samples, std::move(coefficients));
    return nullptr;
}

} // namespace platform::acm
