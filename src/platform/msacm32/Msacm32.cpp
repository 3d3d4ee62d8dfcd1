// The audio compression manager: format suggestion, conversion streams and their headers, over
// the layer's codecs (Msacm32Codec.h).
#include <cstring>
#include <mutex>
#include <set>

#include "msacm32/Msacm32Codec.h"

// Opens conversion streams from a source wave format to PCM and runs caller-supplied buffers
// through the codec each stream owns. acmStreamOpen picks the codec through CreateCodec and
// records the handle in g_streams; the other stream calls look the handle up there before touching
// it, and acmStreamClose removes and frees it. A header must be prepared before acmStreamConvert
// accepts it, and conversion is finished when that call returns. acmFormatSuggest and acmMetrics
// need no open stream.
struct HACMSTREAM__ {
    std::unique_ptr<platform::acm::Codec> codec;
    WAVEFORMATEX dst;
};

namespace platform::acm {

namespace {

// Largest format record of any codec: Microsoft ADPCM with its seven standard coefficient pairs.
constexpr DWORD kMaxFormatSize = sizeof(WAVEFORMATEX) + 4 + 7 * 4;

std::mutex g_lock;
std::set<HACMSTREAM> g_streams;  // the open streams, so that a stale handle is refused

bool IsOpen(HACMSTREAM stream)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Compares the handle as a plain pointer value and does not dereference it, so a closed or
    // made-up handle can be looked up.
    return g_streams.count(stream) != 0;
}

} // namespace

bool SuggestPcm(const WAVEFORMATEX* src, DWORD, WAVEFORMATEX* pcm)
{
    // The order is free, because each part checks the source's format tag before it accepts.
    return AdpcmSuggest(src, pcm) || MpegSuggest(src, pcm);
}

std::unique_ptr<Codec> CreateCodec(const WAVEFORMATEX* src, const WAVEFORMATEX* dst)
{
    // Null here may mean another format's tag or a destination that does not match; in the second
    // case MpegCreate refuses the tag as well.
    if (auto codec = AdpcmCreate(src, dst)) return codec;
    return MpegCreate(src, dst);
}

} // namespace platform::acm

using namespace platform::acm;

MMRESULT acmFormatSuggest(HACMDRIVER, LPWAVEFORMATEX src, LPWAVEFORMATEX dst, DWORD dstSize, DWORD flags)
{
    // PCMWAVEFORMAT ends before cbSize, so this size still covers the fields that the flags below
    // make the function read from dst.
    if (src == nullptr || dst == nullptr || dstSize < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && dst->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm{};
    if (!SuggestPcm(src, 0, &pcm)) return ACMERR_NOTPOSSIBLE;
    // A flag marks a field the caller has fixed in dst. The suggestion is not bent to fit: any
    // difference fails the call and leaves dst as it was.
    if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && dst->nChannels != pcm.nChannels) return ACMERR_NOTPOSSIBLE;
    if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && dst->nSamplesPerSec != pcm.nSamplesPerSec) return ACMERR_NOTPOSSIBLE;
    if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && dst->wBitsPerSample != pcm.wBitsPerSample) return ACMERR_NOTPOSSIBLE;
    // A caller with the shorter PCMWAVEFORMAT record gets the leading part without cbSize.
    std::memcpy(dst, &pcm, dstSize < sizeof pcm ? dstSize : sizeof pcm);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, LPWAVEFORMATEX src, LPWAVEFORMATEX dst, LPWAVEFILTER filter,
                       DWORD_PTR, DWORD_PTR, DWORD flags)
{
    if (src == nullptr || dst == nullptr || filter != nullptr) return MMSYSERR_INVALPARAM;
    if (flags & ACM_STREAMOPENF_ASYNC) return MMSYSERR_NOTSUPPORTED;
    if (!(flags & ACM_STREAMOPENF_QUERY) && stream == nullptr) return MMSYSERR_INVALPARAM;
    // Cleared before the codec is sought, so a refused format or a query leaves a null handle
    // behind.
    if (stream) *stream = nullptr;
    auto codec = CreateCodec(src, dst);
    if (!codec) return ACMERR_NOTPOSSIBLE;
    // A query has its answer once a codec could be built; that codec is destroyed on return and no
    // handle is registered.
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    HACMSTREAM handle = new HACMSTREAM__{std::move(codec), *dst};
    {
        // The handle is registered before the caller receives it, so its first use already passes
        // IsOpen.
        std::lock_guard<std::mutex> lock(g_lock);
        g_streams.insert(handle);
    }
    *stream = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The erase decides who frees the stream: closing the same handle again finds nothing and
        // never reaches the delete.
        if (g_streams.erase(stream) == 0) return MMSYSERR_INVALHANDLE;
    }
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, LPVOID value)
{
    if (value == nullptr) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    *static_cast<DWORD*>(value) = kMaxFormatSize;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD)
{
    if (!IsOpen(stream)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if ((header->pbSrc == nullptr && header->cbSrcLength) || (header->pbDst == nullptr && header->cbDstLength))
        return MMSYSERR_INVALPARAM;
    // Preparing only sets this flag; nothing is allocated, and a null buffer is accepted when its
    // length is 0.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD)
{
    if (!IsOpen(stream)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags)
{
    if (!IsOpen(stream)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // Checked again because the caller may have changed pointers or lengths since the header was
    // prepared.
    if ((header->pbSrc == nullptr && header->cbSrcLength) || (header->pbDst == nullptr && header->cbDstLength))
        return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    DWORD srcUsed = 0, dstUsed = 0;
    const MMRESULT result = stream->codec->Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength,
                                                   (flags & ACM_STREAMCONVERTF_BLOCKALIGN) != 0, &srcUsed, &dstUsed);
    // A codec may stop before the end of the source, so the caller resumes after cbSrcLengthUsed
    // bytes. The counts and the done flag are set even when the codec reports an error.
    header->cbSrcLengthUsed = srcUsed;
    header->cbDstLengthUsed = dstUsed;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return result;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags)
{
    if (!IsOpen(stream)) return MMSYSERR_INVALHANDLE;
    if (output == nullptr) return MMSYSERR_INVALPARAM;
    // Only the question of how much output a given source length needs is answered, not the
    // reverse.
    if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
    *output = stream->codec->OutputSize(input);
    return MMSYSERR_NOERROR;
}
