// The layer's components, one line each: the function that returns a component's table, defined
// in the component's family folder. A new component is its folder and one line here. Read with
// VQ_PLATFORM_MODULE defined (core/PlatformModule.h, core/Modules.cpp); no include guard.
VQ_PLATFORM_MODULE(Kernel32Module)  // kernel32/Kernel32Exports.cpp
VQ_PLATFORM_MODULE(WinmmModule)     // winmm/WinmmExports.cpp
// The program links USER32, GDI32 and SHELL32; the others are loaded at run time.
VQ_PLATFORM_MODULE(User32Module)    // user32/User32Exports.cpp
VQ_PLATFORM_MODULE(Gdi32Module)     // gdi32/Gdi32Exports.cpp
VQ_PLATFORM_MODULE(Shell32Module)   // user32/User32Exports.cpp
VQ_PLATFORM_MODULE(Imm32Module)     // user32/User32Exports.cpp
VQ_PLATFORM_MODULE(Ole32Module)     // ole32/Ole32Exports.cpp
VQ_PLATFORM_MODULE(Comctl32Module)  // ole32/Ole32Exports.cpp
VQ_PLATFORM_MODULE(DwmapiModule)    // ole32/Ole32Exports.cpp
VQ_PLATFORM_MODULE(Dinput8Module)   // input/InputExports.cpp
VQ_PLATFORM_MODULE(XInput14Module)  // input/InputExports.cpp
VQ_PLATFORM_MODULE(XInput13Module)  // input/InputExports.cpp
VQ_PLATFORM_MODULE(XInput910Module) // input/InputExports.cpp
VQ_PLATFORM_MODULE(D3D11Module)    // d3d11/D3D11Exports.cpp
VQ_PLATFORM_MODULE(DxgiModule)     // d3d11/D3D11Exports.cpp
VQ_PLATFORM_MODULE(D3D9Module)     // d3d9/D3D9Direct3D.cpp
VQ_PLATFORM_MODULE(Ws2_32Module)    // winsock/Ws2_32Exports.cpp
VQ_PLATFORM_MODULE(DsoundModule)      // audio/AudioExports.cpp
VQ_PLATFORM_MODULE(XAudio28Module)    // audio/AudioExports.cpp
VQ_PLATFORM_MODULE(XAudio27Module)    // audio/AudioExports.cpp
VQ_PLATFORM_MODULE(X3DAudio17Module)  // audio/AudioExports.cpp
VQ_PLATFORM_MODULE(Msacm32Module)     // msacm32/Msacm32Exports.cpp
VQ_PLATFORM_MODULE(QuartzModule)      // dshow/DshowExports.cpp
VQ_PLATFORM_MODULE(DDrawModule)    // ddraw/DDrawExports.cpp
