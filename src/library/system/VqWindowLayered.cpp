// The main window's pictures outside the frame's presentation: the picture shown while the
// window is inactive, and the presentation of a picture on a layered window with per-pixel alpha
// or a colour key.
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqBaseImage.h"
#include "memory/VqHelpers.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Puts pictures into the main window by two routes. While the window is inactive, a picture is
// loaded into a graph, drawn over the back screen and shown, and the frame beneath it is put back.
// For a layered window, Window_PresentImage maps a picture's format to one of three source kinds,
// converting it to 32 bits when none fits; PresentConverted then writes the pixels into a cached
// 32-bit DIB, below the caption rows, and hands that to UpdateLayeredWindow. The DIB and the graph
// handle stay in the window's run state between calls until their release functions reset them.
constexpr uint8_t kOpaque = 255;

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }
WINDOW_EXTRA_STATE& Extras() { return g_Window.Run.Extras; }

// Decides how PresentConverted shows a picture without alpha: true blends per pixel with the key
// pixels zeroed beforehand, false leaves the colour key to UpdateLayeredWindow.
bool IsVistaOrLater() { return Settings().OsCode >= 0x108; }

// Scales each colour channel by the pixel's alpha, the form AC_SRC_ALPHA blending expects.
// 0x80FF8040 has alpha 128, so red 255 becomes 127, green 128 becomes 64 and blue 64 becomes 32:
// 0x807F4020.
uint32_t Premultiply(uint32_t pixel)
{
    const uint32_t alpha = pixel >> 24;
    // Opaque pixels leave early because dividing by 256 would darken them: 255 * 255 / 256 is 254.
    if (alpha == kOpaque) return pixel;
    const uint32_t red = ((pixel >> 16) & 0xFF) * alpha / 256;
    const uint32_t green = ((pixel >> 8) & 0xFF) * alpha / 256;
    const uint32_t blue = (pixel & 0xFF) * alpha / 256;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// 0x00RRGGBB of a source pixel; the fixed fast paths widen 5-6-5 by shifting.
uint32_t SourceColor(const uint8_t* row, int x, int sourceKind)
{
    if (sourceKind == LAYERED_SOURCE_RGB565) {
        const uint32_t p = static_cast<uint32_t>(row[x * 2]) | static_cast<uint32_t>(row[x * 2 + 1]) << 8;
        // The low bits stay zero, so 5-6-5 white 0xFFFF widens to 0xF8FCF8 and not to 0xFFFFFF.
        // The colour key is compared with this widened value.
        return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
    }
    const uint8_t* p = row + x * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// Only the ARGB kind reads the fourth byte; the other kinds count as opaque, whatever that byte
// holds.
uint32_t SourceAlpha(const uint8_t* row, int x, int sourceKind)
{
    return sourceKind == LAYERED_SOURCE_ARGB8888 ? row[x * 4 + 3] : kOpaque;
}

// The layered DIB of the size asked for: kept while the size stays, else made again and cleared.
bool EnsureDib(int width, int height)
{
    WINDOW_EXTRA_STATE& e = Extras();
    if (e.LayeredDib != nullptr && e.LayeredWidth == width && e.LayeredHeight == height) return true;
    // The old DIB goes first and its fields are cleared, so a failure below leaves no stale
    // pointer or size behind, and the next call tries again.
    Window_DeleteLayeredDib();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Row 0 is then the top row, which lets the caption rows sit at the start of the memory and
    // the source rows follow in their own order.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    const HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (dib == nullptr || pixels == nullptr) {
        if (dib != nullptr) DeleteObject(dib);
        return false;
    }
    Memory_Fill(pixels, 0, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4);
    e.LayeredDib = dib;
    e.LayeredPixels = pixels;
    e.LayeredWidth = width;
    e.LayeredHeight = height;
    return true;
}

// Rows to leave free above the picture, since the DIB is placed at the window's outer top-left
// corner. 0 without a window or a full caption.
int CaptionRows()
{
    const HWND window = Run().MainWindow;
    if (window == nullptr) return 0;
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window with a
    // plain border alone has no caption.
    return (style & WS_CAPTION) == WS_CAPTION ? Run().CaptionHeight : 0;
}

// A COLORREF keeps red in its low byte, the DIB's pixels keep blue there. RGB(255, 128, 0) is
// 0x000080FF as a COLORREF and 0x00FF8000 as a pixel.
uint32_t KeyPixel(COLORREF key) { return GetRValue(key) << 16 | GetGValue(key) << 8 | GetBValue(key); }

// The graphics transparent colour (that of the graphs the program loads) as a COLORREF.
COLORREF ColorKey()
{
    const int key = g_GraphCreateDefaults.Settings.TransparentColor;
    return RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
}

}  // namespace

// ---- Inactive-state picture -------------------------------------------------------------------

int Window_HasInactiveImage() { return Settings().Extras.InactiveImageName[0] != 0 ? 1 : 0; }

// Draws through the back screen, not through the device context passed in. Gives 0 while closing,
// while already drawing or before graphics are initialised, and -1 when no picture is set or it
// cannot be loaded.
int Window_DrawInactiveImage(HDC)
{
    if (Run().ClosingState == 1) return 0;
    if (Window_HasInactiveImage() == 0) return -1;
    WINDOW_EXTRA_STATE& e = Extras();
    // A repaint asked for while the picture is being drawn shows the same picture.
    if (e.InactiveImageDrawing != 0 || g_GraphicsSettings.Initialised == 0) return 0;
    e.InactiveImageDrawing = 1;
    // Forced to 1 only for the load, the drawing and the refresh; the former value is put back
    // below on success and failure alike.
    const int runWhileInactive = Settings().RunWhileInactive;
    Settings().RunWhileInactive = 1;
    // The picture is loaded once (again after a graphics restart deleted it).
    if (e.InactiveGraph <= 0 || Graphics_IsValidGraph(e.InactiveGraph) == 0)
        e.InactiveGraph = Graphics_LoadGraphFileWide(Settings().Extras.InactiveImageName, 0, 0, 0);
    int result = -1;
    if (e.InactiveGraph > 0) {
        DRAW_SETTINGS_SNAPSHOT saved;
        // Saved before the target and the interpolation change, and restored only after the frame
        // is put back, so the program's own drawing settings survive the call.
        Graphics_SaveDrawSettings(&saved);
        SelectDrawTarget(SCREEN_BACK);
        SetDrawInterpolation(1);
        int width = 0, height = 0, pictureWidth = 0, pictureHeight = 0;
        GetDrawTargetSize(SCREEN_BACK, &width, &height);
        GetDrawTargetSize(e.InactiveGraph, &pictureWidth, &pictureHeight);
        // The frame under the picture is kept in a screen-sized graph and put back afterwards.
        GRAPH_CREATE_SETTINGS settings;
        Graphics_InitDrawableGraphSettings(&settings, GetScreenColorBits(), 0);
        // The capture must come before the picture is drawn, and the put-back after the refresh:
        // the window shows the picture while the back screen ends up with the program's frame.
        const int screen = CreateBlankGraph(&settings, width, height, 0, 0, nullptr);
        if (screen > 0) CaptureDrawTargetToGraph(0, 0, width, height, screen);
        if (pictureWidth == width && pictureHeight == height) {
            DrawGraphAt(0, 0, e.InactiveGraph, 0);
        } else {
            // Width and height are scaled separately, so a picture of other proportions is
            // distorted to fill the screen, with no bars left at the sides.
            DrawGraphStretched(0, 0, width, height, e.InactiveGraph, 0);
        }
        Graphics_RefreshWindow();
        if (screen > 0) {
            DrawGraphAt(0, 0, screen, 0);
            DeleteGraphOrSoundHandle(screen, 0);
        }
        Graphics_RestoreDrawSettings(&saved);
        result = 0;
    }
    Settings().RunWhileInactive = runWhileInactive;
    e.InactiveImageDrawing = 0;
    return result;
}

int Window_ReleaseInactiveImage()
{
    WINDOW_EXTRA_STATE& e = Extras();
    // With the handle at 0, the next draw loads the picture again under the name the settings then
    // hold.
    e.InactiveGraph = 0;
    e.InactiveImageDrawing = 0;
    return 0;
}

// ---- Layered presentation -------------------------------------------------------------------

void Window_FillLayeredPixels(uint32_t* destination, int destinationPitch, const void* source, int sourcePitch,
                              int width, int height, int sourceKind, int useAlpha, int premultiplied, int64_t key)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(source) + static_cast<ptrdiff_t>(sourcePitch) * y;
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(destination) +
                                                static_cast<ptrdiff_t>(destinationPitch) * y);
        for (int x = 0; x < width; ++x) {
            const uint32_t color = SourceColor(row, x, sourceKind);
            const uint32_t alpha = SourceAlpha(row, x, sourceKind);
            if (useAlpha != 0) {
                // A keyed ARGB pixel turns transparent whatever its alpha, as color holds only the
                // 24 colour bits. Zeroing the whole pixel matters: with premultiplied blending,
                // colour left under alpha 0 would still be added to what lies behind.
                const bool keyed = sourceKind == LAYERED_SOURCE_ARGB8888 && key >= 0 && color == key;
                if (keyed || alpha == 0) {
                    out[x] = 0;
                    continue;
                }
                const uint32_t pixel = alpha << 24 | color;
                // A source that is already premultiplied passes unchanged; scaling it a second
                // time would darken its translucent parts.
                out[x] = premultiplied != 0 ? pixel : Premultiply(pixel);
            } else if (key >= 0 && color == key) {
                out[x] = 0;
            } else {
                // Without alpha the source's fourth byte is ignored, and every pixel that is not
                // the key becomes opaque.
                out[x] = static_cast<uint32_t>(kOpaque) << 24 | color;
            }
        }
    }
}

namespace {

// The presentation of pixels of a known kind; keyOverride -1 presents without a colour key in the
// pixels, -2 keys as the settings say.
int PresentConverted(const void* pixels, int width, int height, int pitch, int sourceKind, int useAlpha,
                     int premultiplied, int keyOverride)
{
    const HWND window = Run().MainWindow;
    const int pixelBytes = sourceKind == LAYERED_SOURCE_RGB565 ? 2 : 4;
    // A negative pitch fails this test too, so rows must run top-down in memory. The range check
    // on the kind rejects SourceKindOf's -1.
    if (window == nullptr || pixels == nullptr || width <= 0 || height <= 0 || pitch < width * pixelBytes ||
        sourceKind < LAYERED_SOURCE_ARGB8888 || sourceKind > LAYERED_SOURCE_RGB565)
        return -1;
    const int captionRows = CaptionRows();
    // The DIB covers caption and picture together: a 640 x 480 picture under 23 caption rows needs
    // 640 x 503.
    if (!EnsureDib(width, height + captionRows)) return -1;
    WINDOW_EXTRA_STATE& e = Extras();
    const COLORREF key = ColorKey();
    const bool vista = IsVistaOrLater();
    auto* dib = static_cast<uint32_t*>(e.LayeredPixels);
    if (useAlpha == 0 && !vista) {
        // Without per-pixel alpha the caption rows take the key colour and vanish.
        Memory_FillInt32(dib, KeyPixel(key), static_cast<uint32_t>(width * captionRows));
        // The picture starts after the caption rows: 640 pixels by 23 rows skip 14720 pixels. It
        // is written without a key, since ULW_COLORKEY below makes the key colour vanish by
        // itself.
        Window_FillLayeredPixels(dib + static_cast<size_t>(width) * captionRows, width * 4, pixels, pitch, width,
                                 height, sourceKind, 0, 0, -1);
    } else {
        // Rows of zero pixels are fully transparent under per-pixel blending. This fill counts
        // bytes, hence the factor 4, while the one above counts whole pixels.
        Memory_Fill(dib, 0, static_cast<uint32_t>(width * captionRows * 4));
        // In this unsigned conditional, an override of -1 becomes 0xFFFFFFFF, which no 24-bit
        // colour equals, so no pixel is keyed.
        Window_FillLayeredPixels(dib + static_cast<size_t>(width) * captionRows, width * 4, pixels, pitch, width,
                                 height, sourceKind, useAlpha, premultiplied, keyOverride == -1 ? -1 : KeyPixel(key));
    }

    const HDC screenDc = GetDC(nullptr);
    const HDC memoryDc = CreateCompatibleDC(screenDc);
    const HGDIOBJ previous = SelectObject(memoryDc, e.LayeredDib);
    RECT windowRect = {};
    GetWindowRect(window, &windowRect);
    // The window's present corner is passed back, so the update takes on the picture's size
    // without moving the window.
    POINT destination = {windowRect.left, windowRect.top};
    SIZE size = {width, height + captionRows};
    POINT origin = {0, 0};
    // The constant alpha of 255 adds no fading, leaving the pixels' own alpha to decide.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, kOpaque, AC_SRC_ALPHA};
    const bool perPixel = useAlpha != 0 || vista;
    const BOOL done = UpdateLayeredWindow(window, screenDc, &destination, &size, memoryDc, &origin, key,
                                          perPixel ? &blend : nullptr, perPixel ? ULW_ALPHA : ULW_COLORKEY);
    // The DIB outlives this device context and is reused by the next call. It has to be deselected
    // first, because GDI does not delete a bitmap that is still selected in a context.
    SelectObject(memoryDc, previous);
    DeleteDC(memoryDc);
    ReleaseDC(nullptr, screenDc);
    return done ? 0 : -1;
}

// The fixed kinds of a format: 32-bit ARGB and XRGB, 16-bit 5-6-5; -1 for any other.
int SourceKindOf(const PIXEL_FORMAT& f)
{
    if (f.CompressedKind != 0 || f.ChannelCount != 0) return -1;
    // All masks must match exactly. A 32-bit format with red and blue swapped, or with a partial
    // alpha mask, gives -1 and takes the conversion in Window_PresentImage.
    if (f.BytesPerPixel == 4 && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF)
        return f.AlphaMask == 0xFF000000u ? LAYERED_SOURCE_ARGB8888 : f.AlphaMask == 0 ? LAYERED_SOURCE_XRGB8888 : -1;
    if (f.BytesPerPixel == 2 && f.RedMask == 0xF800 && f.GreenMask == 0x7E0 && f.BlueMask == 0x1F && f.AlphaMask == 0)
        return LAYERED_SOURCE_RGB565;
    return -1;
}

}  // namespace

int Window_PresentPixels(const void* pixels, int width, int height, int pitch, int sourceKind, int useAlpha,
                         int premultiplied)
{
    // The -2 keeps the settings' colour key in force.
    return PresentConverted(pixels, width, height, pitch, sourceKind, useAlpha, premultiplied, -2);
}

int Window_PresentImage(const RASTER_IMAGE* image, const RECT* sourceRect, HDC sourceDc, int useAlpha,
                        int premultiplied)
{
    const HWND window = Run().MainWindow;
    if (window == nullptr) return -1;
    // A device context takes precedence: the image, the rectangle and both alpha arguments are
    // then ignored. It is shown at the draw size, with the colour key only and no rows added for a
    // caption.
    if (sourceDc != nullptr) {
        int width = 0;
        int height = 0;
        Window_GetDrawSize(&width, &height);
        const HDC screenDc = GetDC(nullptr);
        RECT windowRect = {};
        GetWindowRect(window, &windowRect);
        POINT destination = {windowRect.left, windowRect.top};
        SIZE size = {width, height};
        POINT origin = {0, 0};
        const BOOL done = UpdateLayeredWindow(window, screenDc, &destination, &size, sourceDc, &origin, ColorKey(),
                                              nullptr, ULW_COLORKEY);
        ReleaseDC(nullptr, screenDc);
        return done ? 0 : -1;
    }
    if (image == nullptr) return -1;
    // Declared outside the block because image may point to it until the function returns.
    RASTER_IMAGE view;
    if (sourceRect != nullptr) {
        if (BaseImage_SubImageView(image, sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom,
                                   &view) != 0)
            return -1;
        image = &view;
    }
    const int kind = SourceKindOf(image->Format);
    if (kind >= 0)
        return Window_PresentPixels(image->Pixels, image->Width, image->Height, image->Pitch, kind, useAlpha,
                                    premultiplied);
    // Any other format is converted to 32 bits first: with alpha when asked for (keying belongs to
    // ARGB sources only), else as colour alone.
    RASTER_IMAGE converted;
    const int made = useAlpha != 0 ? BaseImage_CreateARGB8(image->Width, image->Height, &converted)
                                   : BaseImage_CreateXRGB8(image->Width, image->Height, &converted);
    if (made != 0) {
        BaseImage_Release(&converted);
        return -1;
    }
    const RECT whole = {0, 0, image->Width, image->Height};
    const CONVERT_OPTIONS options = {};
    int result = BaseImage_ConvertPixelRect(converted.Pixels, converted.Pitch, &converted.Format, image->Pixels,
                                            image->Pitch, &image->Format, nullptr, 0, nullptr, 0, 0, &whole, options);
    // Calls PresentConverted directly, as only it accepts the key override. With alpha the pixels
    // are now ARGB and would be keyed, so -1 switches that off; without alpha, -2 keeps the key.
    if (result == 0)
        result = PresentConverted(converted.Pixels, converted.Width, converted.Height, converted.Pitch,
                                  useAlpha != 0 ? LAYERED_SOURCE_ARGB8888 : LAYERED_SOURCE_XRGB8888, useAlpha,
                                  premultiplied, useAlpha != 0 ? -1 : -2);
    BaseImage_Release(&converted);
    return result;
}

int Window_DeleteLayeredDib()
{
    WINDOW_EXTRA_STATE& e = Extras();
    // The pixel memory belongs to the DIB section and goes with it, so LayeredPixels is only
    // cleared, not freed.
    if (e.LayeredDib != nullptr) DeleteObject(e.LayeredDib);
    e.LayeredDib = nullptr;
    e.LayeredPixels = nullptr;
    e.LayeredWidth = 0;
    e.LayeredHeight = 0;
    return 0;
}

}  // namespace ViRez
