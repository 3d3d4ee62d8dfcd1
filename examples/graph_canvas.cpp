// Drawing into a graph: makes a draw-valid graph with CreateBlankGraph, draws rectangles and text
// into it, softens a copy with a Gaussian blur filter, shows both side by side with the display
// modes the machine offers, and quits on Escape or when the window is closed. The modes are also
// printed to standard output.
//
//   graph_canvas            runs until Escape
//   graph_canvas 30         stops by itself after 30 frames (as the tests run it)
#include <cstdio>
#include <cstdlib>

#include "ViRez.h"

namespace {

constexpr int kBackScreen = -2;
constexpr int kKeyEscape = 0x01;
constexpr int kCanvasSize = 256;

// A graph that can be a draw target: 32-bit colour without alpha.
int CreateCanvas(int width, int height)
{
    ViRez::GRAPH_CREATE_SETTINGS settings{};
    settings.TransparentColor = 0xFF00FF;
    settings.ColorBits = 32;
    settings.DrawValid = 1;
    settings.MipLevels = 1;
    settings.NoAlphaCompanion = 1;
    return ViRez::CreateBlankGraph(&settings, width, height, 0, 0, nullptr);
}

// Draws a pattern of coloured squares and a caption into the graph; the back screen is the draw
// target again afterwards.
void PaintCanvas(int canvas)
{
    ViRez::SelectDrawTarget(canvas);
    ViRez::ClearDrawTarget(nullptr);
    for (int i = 0; i < 8; ++i) {
        const unsigned int color = ViRez::PackScreenColor(40 + i * 28, 200 - i * 20, 120 + (i % 2) * 100);
        ViRez::DrawRectangle(i * 28, i * 28, i * 28 + 48, i * 28 + 48, color, 1);
    }
    ViRez::DrawFormattedText(8, kCanvasSize - 24, ViRez::PackScreenColor(255, 255, 255), "drawn into a graph");
    ViRez::SelectDrawTarget(kBackScreen);
}

}  // namespace

int main(int argc, char** argv)
{
    const int frameLimit = argc > 1 ? std::atoi(argv[1]) : 0;  // 0: no limit

    ViRez::EnableLogFile(0);
    ViRez::SetWindowTitle("ViRez: drawing into a graph");
    ViRez::ChangeWindowMode(1);
    ViRez::SetScreenMode(640, 480, 32, 0);
    if (ViRez::InitLibrary() != 0) {
        ViRez::ShowMessageBox("The library could not start.", "graph_canvas");
        return 1;
    }

    // The display modes of the first monitor.
    const int modeCount = ViRez::GetDisplayModeCount(0);
    std::printf("display modes: %d\n", modeCount);
    for (int i = 0; i < modeCount; ++i) {
        ViRez::DISPLAY_MODE mode;
        ViRez::GetDisplayModeInfo(&mode, i, 0);
        std::printf("  %dx%d, %d bits, %d Hz\n", mode.Width, mode.Height, mode.ColorBits, mode.RefreshRate);
    }

    const int canvas = CreateCanvas(kCanvasSize, kCanvasSize);
    const int blurred = CreateCanvas(kCanvasSize, kCanvasSize);
    if (canvas == -1 || blurred == -1) {
        ViRez::ShowMessageBox("No graph to draw into could be made.", "graph_canvas");
        ViRez::EndLibrary();
        return 1;
    }
    PaintCanvas(canvas);
    PaintCanvas(blurred);
    // Gaussian blur: 16 pixels wide, strength 400 (4.0). The software renderer has no filters.
    const int filtered = ViRez::ApplyGraphFilter(blurred, 1, 16, 400);
    std::printf("filter: %s\n", filtered == 0 ? "applied" : "not available");
    std::fflush(stdout);

    ViRez::SelectDrawTarget(kBackScreen);
    const unsigned int white = ViRez::PackScreenColor(255, 255, 255);
    for (int frame = 0; frameLimit == 0 || frame < frameLimit; ++frame) {
        if (ViRez::ProcessWindowMessages() != 0) break;
        if (ViRez::IsKeyPressed(kKeyEscape)) break;
        ViRez::ClearDrawTarget(nullptr);
        ViRez::DrawGraphAt(32, 32, canvas, 0);
        ViRez::DrawGraphAt(352, 32, blurred, 0);
        ViRez::DrawFormattedText(32, 300, white, "Display modes of monitor 0: %d", modeCount);
        for (int i = 0; i < modeCount && i < 8; ++i) {
            ViRez::DISPLAY_MODE mode;
            ViRez::GetDisplayModeInfo(&mode, i, 0);
            ViRez::DrawFormattedText(48, 320 + i * 18, white, "%dx%d  %d bits  %d Hz", mode.Width, mode.Height,
                                     mode.ColorBits, mode.RefreshRate);
        }
        if (ViRez::PresentScreen() != 0) break;
    }

    ViRez::EndLibrary();
    return 0;
}
