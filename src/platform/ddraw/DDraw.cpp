// DirectDraw 7: the object that CoCreateInstance makes for CLSID_DirectDraw7, whose only service is
// the wait for the vertical blank of the primary display.
#include <atomic>

#include "PlatformWin32.h"
#include "core/VBlankClock.h"
#include "ddraw/DDrawInternal.h"
#include "PlatformTest.h"

namespace platform {

namespace {

class DirectDraw final : public IDirectDraw7 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirectDraw7)) {
            AddRef();
            *object = static_cast<IDirectDraw7*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Initialize(GUID* driver) override
    {
        if (driver != nullptr) return E_INVALIDARG;
        if (initialised_) return DDERR_ALREADYINITIALIZED;
        initialised_ = true;
        refreshRate_ = PrimaryRefreshRate();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override
    {
        if (!initialised_) return DDERR_NOTINITIALIZED;
        if ((flags & ~(DDSCL_NORMAL | DDSCL_FPUPRESERVE)) != 0 || (flags & DDSCL_NORMAL) == 0) return E_INVALIDARG;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) override
    {
        if (!initialised_) return DDERR_NOTINITIALIZED;
        if (flags != DDWAITVB_BLOCKBEGIN || event != nullptr) return DDERR_UNSUPPORTED;
        // The rate known to the object: asking the display at every wait took up to milliseconds
        // under load, and a wait that starts after its blank waits for the one after.
        WaitForVerticalBlankTick(refreshRate_.load());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* frequency) override
    {
        if (frequency == nullptr) return E_POINTER;
        if (!initialised_) return DDERR_NOTINITIALIZED;
        refreshRate_ = PrimaryRefreshRate();
        *frequency = static_cast<DWORD>(refreshRate_.load());
        return S_OK;
    }

private:
    ~DirectDraw() = default;
    std::atomic<ULONG> references_{1};
    bool initialised_ = false;
    std::atomic<int> refreshRate_{60};  // the primary display's, read by Initialize and GetMonitorFrequency
};

} // namespace

HRESULT CreateDirectDraw(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (PlatformTest::IsModuleDisabled("ddraw.dll")) return REGDB_E_CLASSNOTREG;
    auto* ddraw = new DirectDraw();
    const HRESULT result = ddraw->QueryInterface(iid, object);
    ddraw->Release();
    return result;
}

} // namespace platform
