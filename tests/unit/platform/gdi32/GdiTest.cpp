// GDI: a DIB presented to a window reads back from the display, DIB layouts and blits, memory
// DCs and DIB sections, regions, and the desktop's devices, monitors and modes.
#include <cstring>
#include <tuple>

#include "user32/WindowTestSupport.h"

namespace {

// A DIB with its header, colour table and pixels in one block.
struct Dib {
    // Info() hands this buffer out as a BITMAPINFO, so the parts must follow each other without
    // gaps: header, then masks, then colour table.
    std::vector<uint8_t> block;
    // Held apart from the block and passed to the drawing calls as its own pointer.
    std::vector<uint8_t> pixels;
    // The pointer refers into block, so it is good only while this Dib lives.
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(block.data()); }

    // A negative height makes the DIB top-down. Masks go with BI_BITFIELDS, a palette with indexed
    // depths.
    Dib(int width, int height, int bpp, const std::vector<RGBQUAD>& palette = {}, DWORD compression = BI_RGB,
        const std::vector<DWORD>& masks = {})
    {
        // A two-entry palette gives 40 + 8 = 48 bytes; three masks and no palette give 40 + 12 =
        // 52.
        block.resize(sizeof(BITMAPINFOHEADER) + palette.size() * 4 + masks.size() * 4);
        BITMAPINFOHEADER h{sizeof h, width, height, 1, static_cast<WORD>(bpp), compression, 0, 0, 0,
                           static_cast<DWORD>(palette.size()), 0};
        std::memcpy(block.data(), &h, sizeof h);
        if (!masks.empty()) std::memcpy(block.data() + sizeof h, masks.data(), masks.size() * 4);
        if (!palette.empty()) std::memcpy(block.data() + sizeof h + masks.size() * 4, palette.data(), palette.size() * 4);
        // Rows are padded to whole 32-bit words: two 24-bit pixels are 48 bits, (48 + 31) / 32 = 2
        // words, so 8 bytes a row. The height's sign only tells orientation, hence the abs.
        pixels.assign(static_cast<size_t>(((width * bpp + 31) / 32) * 4 * std::abs(height)), 0);
    }
};

// The colour of the test pattern at (x, y).
uint32_t Pattern(int x, int y)
{
    // Red follows x, green y and blue their sum, so a shifted, flipped or channel-swapped picture
    // does not match. The factors are odd, so the red values of 256 neighbouring columns all
    // differ, as do the greens of 256 rows. Pattern(1, 1) is 0x253502.
    return static_cast<uint32_t>((x * 37) & 0xFF) << 16 | static_cast<uint32_t>((y * 53) & 0xFF) << 8 | ((x + y) & 0xFF);
}

// Adds nothing to WindowTest but the suite name. PresentsUnderTheOffscreenDriverToo spells that
// name in a string, so a rename has to reach there too.
class GdiTest : public WindowTest {};

// Draws a 32x24 pattern at twice its size and checks two views of the result: the frame presented
// for the window and what is read back from the display. The offscreen test runs this one again in
// a child process.
TEST_F(GdiTest, StretchedDibReadsBackFromTheWindow)
{
    HWND w = Open(64, 48);
    ASSERT_NE(w, nullptr);
    Dib dib(32, -24, 32);  // top-down
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t colour = Pattern(x, y);
            // A 32-bit row needs no padding, so pixel (x, y) starts at byte (y * 32 + x) * 4.
            std::memcpy(&dib.pixels[static_cast<size_t>(y * 32 + x) * 4], &colour, 4);
        }
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    // The result counts source scan lines, 24, not the 48 rows covered in the window.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 64, 48, 0, 0, 32, 24, dib.pixels.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 24);
    ReleaseDC(w, dc);
    PlatformTest::Frame presented, shown;
    ASSERT_TRUE(PlatformTest::GetPresentedFrame(w, presented));
    ASSERT_EQ(presented.width, 64);
    ASSERT_EQ(presented.height, 48);
    ASSERT_TRUE(PlatformTest::ReadBackWindow(w, shown)) << PlatformTest::VideoDriverName();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each source pixel covers a 2x2 square: window pixel (5, 3) must show Pattern(2, 1).
            // ASSERT stops at the first difference instead of reporting thousands.
            ASSERT_EQ(presented.At(x, y), Pattern(x / 2, y / 2)) << x << "," << y;
            ASSERT_EQ(shown.At(x, y), Pattern(x / 2, y / 2)) << x << "," << y;
        }
}

TEST_F(GdiTest, PresentsUnderTheOffscreenDriverToo)
{
    // The variable is put in the child's environment below; a child that got as far as this test
    // would otherwise start another one.
    if (std::getenv("VQ_TEST_CHILD") != nullptr) GTEST_SKIP() << "already the child";
    // DISPLAY is emptied as well, so the child cannot fall back on the parent's X display.
    const pid_t child = SpawnSelf("GdiTest.StretchedDibReadsBackFromTheWindow",
                                  {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "VQ_TEST_CHILD=1"}, nullptr);
    EXPECT_EQ(WaitChild(child), 0);
}

// The blits build on each other in one 8x4 window: later expectations for row 0 still include what
// earlier calls drew, so the order of the steps matters.
TEST_F(GdiTest, DibLayoutsAndOrientation)
{
    HWND w = Open(8, 4);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    // Compares row y from x 0 for as many colours as are given, on a frame fetched anew for each
    // call. A failed ASSERT in here leaves the lambda, not the test.
    auto expectRow = [&](int y, std::initializer_list<uint32_t> colours) {
        PlatformTest::Frame f;
        ASSERT_TRUE(PlatformTest::GetPresentedFrame(w, f));
        int x = 0;
        // x has already moved on when the message is built, hence x - 1.
        for (uint32_t c : colours) EXPECT_EQ(f.At(x++, y), c) << "x " << x - 1 << " y " << y;
    };
    // Bottom-up 24-bit: the first row in memory is the bottom row.
    Dib bottomUp(2, 2, 24);
    // Pixels are stored blue, green, red, so 0, 0, 255 is red. The last two bytes of each row are
    // padding up to 8.
    const uint8_t rows[] = {0, 0, 255, 0, 255, 0, 0, 0,    // bottom: red, green
                            255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
    std::memcpy(bottomUp.pixels.data(), rows, sizeof rows);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, bottomUp.pixels.data(), bottomUp.Info(), DIB_RGB_COLORS), 2);
    expectRow(0, {0x0000FF, 0xFFFFFF});
    expectRow(1, {0xFF0000, 0x00FF00});
    // Mirrored: source x = width - 1 with width -width.
    StretchDIBits(dc, 2, 0, 2, 2, 1, 0, -2, 2, bottomUp.pixels.data(), bottomUp.Info(), DIB_RGB_COLORS, SRCCOPY);
    // The first pair is left from the previous blit; the second is the same blue, white row
    // reversed.
    expectRow(0, {0x0000FF, 0xFFFFFF, 0xFFFFFF, 0x0000FF});
    // 8 bits with a colour table, 16 bits 5-6-5 by bit fields.
    Dib indexed(2, -1, 8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0x10, 0x20, 0x30, 0}});
    indexed.pixels[0] = 1;
    indexed.pixels[1] = 0;
    SetDIBitsToDevice(dc, 4, 0, 2, 1, 0, 0, 0, 1, indexed.pixels.data(), indexed.Info(), DIB_RGB_COLORS);
    // The masks take the place of a colour table after the header. All five red bits set must
    // widen to a full 0xFF.
    Dib rgb565(1, -1, 16, {}, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
    const uint16_t red = 0xF800;
    std::memcpy(rgb565.pixels.data(), &red, 2);
    SetDIBitsToDevice(dc, 6, 0, 1, 1, 0, 0, 0, 1, rgb565.pixels.data(), rgb565.Info(), DIB_RGB_COLORS);
    expectRow(0, {0x0000FF, 0xFFFFFF, 0xFFFFFF, 0x0000FF, 0x302010, 0x000000, 0xFF0000});
    // Only the scan lines handed over are drawn: rows 1..1 of a 2-row bottom-up DIB is its top row.
    const RECT lower{0, 2, 8, 4};
    // Blacks out rows 2 and 3 first, so that row 3 staying black shows the next call left it
    // alone.
    FillRect(dc, &lower, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 2, 2, 2, 0, 0, 1, 1, rows + 8, bottomUp.Info(), DIB_RGB_COLORS), 1);
    expectRow(2, {0x0000FF, 0xFFFFFF});
    expectRow(3, {0x000000, 0x000000});
    // Headers the layer cannot draw are refused.
    Dib bad(2, 2, 12);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bad.pixels.data(), bad.Info(), DIB_RGB_COLORS, SRCCOPY),
              static_cast<int>(GDI_ERROR));
    // Missing pixels count as no lines drawn and give 0, where the bad header above gave
    // GDI_ERROR.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, nullptr, bottomUp.Info(), DIB_RGB_COLORS), 0);
    ReleaseDC(w, dc);
}

// Follows one pixel from a palette section through GetPixel and a BitBlt into a 32-bit section,
// and checks which handles can be selected or deleted at each stage.
TEST_F(GdiTest, MemoryDcAndDibSections)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    // BITMAPINFO itself has room for one colour only; this puts all 256 directly behind the
    // header.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -2, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    // Blue rises and red falls with the index, so index 200 is red 55, blue 200.
    for (int i = 0; i < 256; ++i) info.colours[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    static_cast<uint8_t*>(bits)[1] = 200;  // row 0, x 1
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 4);
    // The height is positive here, while the header below keeps the -2 that marks the section as
    // top-down.
    EXPECT_EQ(ds.dsBm.bmHeight, 2);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 4);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    EXPECT_EQ(ds.dsBmih.biHeight, -2);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    // The earlier bitmap is kept because it must be selected again before the section can be
    // deleted.
    HGDIOBJ previous = SelectObject(memory, section);
    ASSERT_NE(previous, nullptr);
    EXPECT_FALSE(DeleteObject(section));  // selected
    EXPECT_EQ(GetPixel(memory, 1, 0), RGB(55, 0, 200));
    // Into a 32-bit section through BitBlt.
    BITMAPINFO info32{{sizeof(BITMAPINFOHEADER), 4, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits32 = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info32, DIB_RGB_COLORS, &bits32, nullptr, 0);
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ otherPrevious = SelectObject(other, target);
    EXPECT_EQ(SelectObject(other, section), nullptr);  // a bitmap is selected into one DC at a time
    EXPECT_TRUE(BitBlt(other, 0, 0, 4, 2, memory, 0, 0, SRCCOPY));
    // Red 55 is 0x37 and blue 200 is 0xC8. DIB pixels hold red in the high byte, the reverse of a
    // COLORREF. The value also shows that the refused SelectObject left target in place.
    EXPECT_EQ(static_cast<uint32_t*>(bits32)[1], 0x3700C8u);
    RECT all{0, 0, 4, 2};
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(FillRect(other, &all, brush), 1);
    // Index 7 is x 3 in row 1, the last pixel, so the fill reached the far corner.
    EXPECT_EQ(static_cast<uint32_t*>(bits32)[7], 0x010203u);
    // Both bitmaps have to leave their DCs first, since deleting a selected one fails, as checked
    // above.
    SelectObject(other, otherPrevious);
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteObject(section));
    EXPECT_FALSE(DeleteObject(section));  // a stale handle is refused
    EXPECT_TRUE(DeleteObject(target));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock: nothing happens
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    DeleteDC(other);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Sizes a caller could not have meant are refused without allocating.
    BITMAPINFO huge{{sizeof(BITMAPINFOHEADER), 60000, -60000, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    // 60000 x 60000 x 4 is 14.4 billion bytes, more than 32 bits can count. bits still held the
    // first section's address, so the null below is written by this failing call.
    EXPECT_EQ(CreateDIBSection(nullptr, &huge, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

// Squares a and b overlap in (5, 5)-(10, 10); each mode is checked by its kind, its bounding box
// and one point on either side.
TEST_F(GdiTest, RegionsCombine)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into an existing region, so r has to be created first, even if empty.
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int kind;
        RECT box;
        POINT inside, outside;
    } cases[] = {
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {14, 14}, {14, 1}},
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {7, 7}, {2, 2}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {2, 2}, {7, 7}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {7, 7}},
    };
    for (const Case& c : cases) {
        // Only AND leaves a single rectangle. The OR of two offset squares is complex, and its
        // outside point (14, 1) lies within the box but in neither square.
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind) << c.mode;
        RECT box;
        GetRgnBox(r, &box);
        EXPECT_TRUE(EqualRect(&box, &c.box)) << c.mode;
        EXPECT_TRUE(PtInRegion(r, c.inside.x, c.inside.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(r, c.outside.x, c.outside.y)) << c.mode;
    }
    // Row by row, the way a region is cut from a bitmap: equal to the single rectangle.
    HRGN rows = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < 10; ++y) {
        // Right and bottom edges are exclusive, so y to y + 1 is a strip one pixel high.
        HRGN row = CreateRectRgn(0, y, 10, y + 1);
        CombineRgn(rows, rows, row, RGN_OR);
        DeleteObject(row);
    }
    EXPECT_TRUE(EqualRgn(rows, a));
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(r, a, a, RGN_DIFF), NULLREGION);
    HWND w = Open(20, 20);
    // After success rows must not be deleted here, which is why the clean-up list below leaves it
    // out.
    EXPECT_EQ(SetWindowRgn(w, rows, FALSE), 1);  // the window owns it now
    EXPECT_EQ(GetWindowRgn(w, r), SIMPLEREGION);
    for (HRGN h : {a, b, r, empty}) EXPECT_TRUE(DeleteObject(h));
    // All three handles are stale by now, and the call has to report that.
    EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), ERROR);
}

// Looks at the real screen first, then replaces the displays with two made-up ones so that
// positions and modes have known values.
TEST_F(GdiTest, DeviceCapsMonitorsAndModes)
{
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);  // a 24-bit X screen is reported as 32
    EXPECT_GT(GetDeviceCaps(screen, HORZRES), 0);
    EXPECT_GT(GetDeviceCaps(screen, VREFRESH), 0);
    ReleaseDC(nullptr, screen);

    // The modes are listed out of order; the enumeration further down must return them sorted.
    PlatformTest::Display primary{0, 0, {1920, 1080, 32, 60}, {{640, 480, 32, 60}, {1920, 1080, 32, 60}, {800, 600, 16, 75}}};
    PlatformTest::Display second{1920, 0, {1280, 1024, 32, 75}, {}};
    PlatformTest::SetDisplays({primary, second});
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM.
    std::vector<RECT> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*r);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[1].left, 1920);
    MONITORINFOEXW mi{};
    // The size tells the call that this is the EX structure with room for the device name.
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), &mi));
    // The second monitor begins at 1920 and is 1280 wide: 1920 + 1280 = 3200.
    EXPECT_EQ(mi.rcMonitor.right, 3200);
    EXPECT_EQ(std::u16string(mi.szDevice), u"\\\\.\\DISPLAY2");
    EXPECT_EQ(mi.dwFlags, 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{-50, -50}, MONITOR_DEFAULTTONULL), nullptr);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    EXPECT_TRUE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));

    // Modes in ascending order of bits, width, height; the current one by its own index.
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    std::vector<std::tuple<DWORD, DWORD, DWORD>> modes;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i)
        modes.emplace_back(mode.dmBitsPerPel, mode.dmPelsWidth, mode.dmPelsHeight);
    ASSERT_EQ(modes.size(), 3u);
    // Depth sorts before width, so 800x600 at 16 bits precedes 640x480 at 32.
    EXPECT_EQ(modes[0], std::make_tuple(16u, 800u, 600u));
    EXPECT_EQ(modes[1], std::make_tuple(32u, 640u, 480u));
    // Changing to a listed mode changes what the desktop reports; others are refused.
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    // mode still holds the last mode enumerated. 640x480 is listed at 32 bits only, so asking for
    // 16 must fail.
    mode.dmPelsWidth = 640, mode.dmPelsHeight = 480, mode.dmBitsPerPel = 16;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    mode.dmBitsPerPel = 32;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // The DC follows the current mode: this same one reports 1920 again after the reset below.
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 640);
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 640u);
    // CDS_FULLSCREEN makes a temporary change, so the registry mode stays at 1920 while the
    // current one is 640.
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    // A null mode goes back to the registry settings.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 1920);
    DeleteDC(display);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1920);
}

// Sets and reads back two system settings, then puts each back so that later tests do not inherit
// the change.
TEST_F(GdiTest, SystemParameters)
{
    BOOL active = FALSE;
    EXPECT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE));
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_FALSE(active);
    EXPECT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE));
    DWORD timeout = 1;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    // The new timeout is the pointer argument's own value, not something it points to.
    EXPECT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(uintptr_t{0}), 0));
    // Starts at 1 so that the 0 expected below must have come from the call.
    DWORD now = 1;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &now, 0);
    EXPECT_EQ(now, 0u);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(uintptr_t{timeout}), 0);
    EXPECT_FALSE(SystemParametersInfoW(0x9999, 0, nullptr, 0));
}

} // namespace
