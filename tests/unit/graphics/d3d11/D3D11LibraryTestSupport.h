// Shared fixture of the Direct3D 11 back end's tests: a fresh folder with the log in it, the call
// layer started and ended, a window to present into, and a wait that serves main-thread calls.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PlatformD3D11Test.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "SystemTestSupport.h"
#include "TempFolderTest.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "handle/VqASyncLoad.h"
#include "system/VqLog.h"

class D3D11LayerTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ViRez::EnableLogFile(1);
        ViRez::Log_CloseFile();
        D3D11Test::Reset();
    }
    void TearDown() override
    {
        EndLayer();
        D3D11Test::Reset();
        PlatformTest::ResetModuleSwitches();
        ViRez::Log_CloseFile();
        TempFolderTest::TearDown();
    }
    // DLLs, factory and device, in the library's order.
    static int StartLayer()
    {
        if (ViRez::D3D11API_LoadDLL() != 0 || ViRez::D3D11API_LoadDXGIDLL() != 0) return -1;
        if (ViRez::D3D11API_CreateDXGIFactory() != 0) return -1;
        return ViRez::D3D11API_CreateDevice();
    }
    static void EndLayer()
    {
        ViRez::D3D11API_ReleaseDevice();
        ViRez::D3D11API_ReleaseDXGIFactory();
        ViRez::D3D11API_FreeDLL();
        ViRez::D3D11API_FreeDXGIDLL();
    }
    static std::u16string Log() { return SystemTestSupport::LogText(); }
};

// Polls while serving main-thread calls; the deadline only keeps a broken build from hanging.
template <class Predicate>
bool ServeUntil(Predicate done)
{
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (!done()) {
        ViRez::ASyncLoad_ServeMainThreadCalls();
        Sleep(0);
        if (GetTickCount64() > deadline) return false;
    }
    return true;
}

// The description of a w x h RGBA render-target texture that shaders may also read.
inline D3D11_TEXTURE2D_DESC RenderTargetTextureDesc(UINT width, UINT height)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    return desc;
}

// A plain visible window of the given client size.
class TestWindow {
public:
    TestWindow(int width, int height)
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        window_ = CreateWindowExW(0, kClass, u"d3d11", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow()
    {
        if (window_ != nullptr) DestroyWindow(window_);
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
    }
    HWND Handle() const { return window_; }

private:
    static constexpr const char16_t* kClass = u"VqD3D11LibraryTestWindow";
    HWND window_ = nullptr;
};
