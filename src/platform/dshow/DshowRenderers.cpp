// The renderers at the end of a graph: the null renderer, which takes any type and drops it, and
// the default audio renderer, which takes PCM and drops it at once (the graph runs without a
// clock; playing a movie's sound goes through the sound functions, not through this renderer).
#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {

inline constexpr CLSID CLSID_LayerAudioRenderer = {0x79376820, 0x07d0, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

class Renderer final : public Filter {
public:
    Renderer(const CLSID& classId, bool pcmOnly) : Filter(classId)
    {
        Pin* in = AddPin(PINDIR_INPUT, u"In");
        if (pcmOnly)
            in->Accepts = [](const AM_MEDIA_TYPE* t) {
                return IsEqualGUID(t->majortype, MEDIATYPE_Audio) && IsEqualGUID(t->subtype, MEDIASUBTYPE_PCM);
            };
    }
    HRESULT OnReceive(Pin*, IMediaSample*) override { return S_OK; }
    HRESULT OnEndOfStream(Pin*) override
    {
        Notify(EC_COMPLETE);
        return S_OK;
    }
};

} // namespace

IBaseFilter* CreateAudioRenderer() { return new Renderer(CLSID_LayerAudioRenderer, true); }

HRESULT CreateNullRenderer(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Renderer* renderer = new Renderer(CLSID_NullRenderer, false);
    const HRESULT result = renderer->QueryInterface(iid, object);
    renderer->Release();
    return result;
}

} // namespace platform::dshow
