// Fuzz target for the library's movie renderer: the input is a stream of records, each either a
// media type (major, subtype and format picked from the known ones or taken raw, a format block
// of any length) offered through CheckMediaType then SetMediaType, or a sample of any length
// rendered with DoRenderSample. Types of any size and samples of any length must be taken or
// refused without reading or writing outside the buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TestMediaSample.h"
#include "movie/VqMovieFilterWin.h"

using namespace ViRez;

namespace {

const GUID* const kSubtypes[] = {&MEDIASUBTYPE_NV11, &MEDIASUBTYPE_YVYU,  &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_YUY2,
                                 &MEDIASUBTYPE_NV12, &MEDIASUBTYPE_YV12,  &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24,
                                 &MEDIASUBTYPE_PCM,  &MEDIASUBTYPE_MPEG1Audio};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t Take(void* out, size_t n)
    {
        n = n < size ? n : size;
        if (n == 0) return 0;
        std::memcpy(out, data, n);
        data += n;
        size -= n;
        return n;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HRESULT hr = S_OK;
    D_CMovieRender* renderer = StrmBaseFilter_NewMovieRender(nullptr, &hr);
    Reader in{data, size};
    for (int records = 0; in.size > 0 && records < 16; ++records) {
        const uint8_t kind = in.Byte();
        if (kind & 1) {
            // A media type: the known GUIDs mostly, with a format block of the given length.
            AM_MEDIA_TYPE type{};
            type.majortype = (kind & 2) ? MEDIATYPE_Video : MEDIATYPE_Audio;
            type.subtype = *kSubtypes[in.Byte() % (sizeof kSubtypes / sizeof kSubtypes[0])];
            type.formattype = (kind & 4) ? FORMAT_VideoInfo : FORMAT_WaveFormatEx;
            std::vector<uint8_t> format(in.Byte() % (sizeof(VIDEOINFOHEADER) + 8));
            in.Take(format.data(), format.size());
            type.cbFormat = static_cast<ULONG>(format.size());
            type.pbFormat = format.empty() ? nullptr : format.data();
            if (renderer->CheckMediaType(&type) == S_OK) renderer->SetMediaType(&type);
        } else {
            uint16_t length = 0;
            in.Take(&length, sizeof length);
            std::vector<uint8_t> bytes(length % 4096 + 1);
            in.Take(bytes.data(), bytes.size());
            movietest::TestSample sample(std::move(bytes));
            renderer->DoRenderSample(&sample);
        }
    }
    renderer->DoRenderSample(nullptr);
    renderer->Release();
    return 0;
}
