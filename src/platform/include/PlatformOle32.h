// ole32: COM start and end per thread, CoCreateInstance over the layer's registry of COM
// classes, the task allocator; comctl32's InitCommonControls and dwmapi's composition switch.
// The library reaches these through GetProcAddress on "ole32.dll", "comctl32.dll" and
// "dwmapi.dll".
#pragma once

#include "PlatformTypes.h"

#define STDMETHODCALLTYPE
#define STDAPI HRESULT

#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_HANDLE ((HRESULT)0x80070006)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(GUID); ++i)
        if (x[i] != y[i]) return false;
    return true;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// The root of every COM interface: reference counted, asked for other interfaces by IID.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_MULTITHREADED 0x0u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Per thread: S_OK for the first call, S_FALSE for a nested one, RPC_E_CHANGED_MODE when the
// thread already chose the other model (that call must not be paired with CoUninitialize).
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// The class must be registered with the layer (platform::RegisterComClass) and COM started on
// the calling thread (else CO_E_NOTINITIALIZED); unknown classes give REGDB_E_CLASSNOTREG. The
// out pointer is null on every failure.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
void CoFreeUnusedLibraries();
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

// comctl32
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
// Both register the "ToolbarWindow32" window class (TOOLBARCLASSNAMEW).
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

// The toolbar: a child window that keeps its bitmap and button data and lays itself along the
// top of its parent's client area, TOOLBAR_HEIGHT pixels high, on WM_SIZE. It draws nothing (the
// display has no child windows).
#define TOOLBARCLASSNAMEW u"ToolbarWindow32"
#define TOOLBAR_HEIGHT 28
#define TBSTATE_CHECKED 0x01u
#define TBSTATE_PRESSED 0x02u
#define TBSTATE_ENABLED 0x04u
#define TBSTYLE_BUTTON 0x00u
#define TBSTYLE_SEP 0x01u
#define TB_ADDBITMAP 0x0413u
#define TB_ADDBUTTONSW 0x0444u
#define TB_DELETEBUTTON 0x0416u
#define TB_BUTTONCOUNT 0x0418u
#define TB_BUTTONSTRUCTSIZE 0x041Eu
#define TB_SETBITMAPSIZE 0x0420u
#define TB_REPLACEBITMAP 0x042Eu
typedef struct tagTBADDBITMAP {
    HINSTANCE hInst;
    UINT_PTR nID;  // the bitmap when hInst is null
} TBADDBITMAP, *LPTBADDBITMAP;
typedef struct _TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    BYTE bReserved[6];
    DWORD_PTR dwData;
    INT_PTR iString;
} TBBUTTON, *LPTBBUTTON;
typedef struct tagTBREPLACEBITMAP {
    HINSTANCE hInstOld;
    UINT_PTR nIDOld;
    HINSTANCE hInstNew;
    UINT_PTR nIDNew;
    int nButtons;
} TBREPLACEBITMAP, *LPTBREPLACEBITMAP;

// dwmapi: there is no desktop compositor to switch; the setting is only remembered.
#define DWM_EC_DISABLECOMPOSITION 0u
#define DWM_EC_ENABLECOMPOSITION 1u
HRESULT DwmEnableComposition(UINT action);
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
