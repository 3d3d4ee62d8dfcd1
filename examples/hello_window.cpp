// A first ViRez program: opens a 640x480 window, draws a picture, a line of text and a rotating
// sprite every frame, plays a chime when it starts and on Space, and quits on Escape or when the
// window is closed. Run it in the folder that holds picture.png, sprite.png and chime.wav.
//
//   hello_window            runs until Escape
//   hello_window 30         stops by itself after 30 frames (as the tests run it)
#include <cstdlib>

#include "ViRez.h"

namespace {

constexpr int kBackScreen = -2;  // the draw target that PresentScreen shows
constexpr int kKeyEscape = 0x01;
constexpr int kKeySpace = 0x39;

}  // namespace

int main(int argc, char** argv)
{
    const int frameLimit = argc > 1 ? std::atoi(argv[1]) : 0;  // 0: no limit

    // Settings first, while the library is down; InitLibrary opens the window with them.
    ViRez::EnableLogFile(0);  // no log file in the working folder
    ViRez::SetWindowTitle("Hello, ViRez");
    ViRez::ChangeWindowMode(1);  // a window, not full screen
    ViRez::SetScreenMode(640, 480, 32, 0);
    if (ViRez::InitLibrary() != 0) {
        ViRez::ShowMessageBox("The library could not start.", "Hello, ViRez");
        return 1;
    }

    const int picture = ViRez::LoadGraphFile("picture.png", 0);
    const int sprite = ViRez::LoadGraphFile("sprite.png", 0);
    const int chime = ViRez::LoadSoundFromFile("chime.wav", 1, -1);  // -1 on a machine without sound
    if (picture == -1 || sprite == -1) {
        ViRez::ShowMessageBox("picture.png or sprite.png is missing.", "Hello, ViRez");
        ViRez::EndLibrary();
        return 1;
    }
    ViRez::PlaySoundToHandle(chime, 1, 1);  // in the background, from the start

    ViRez::SelectDrawTarget(kBackScreen);
    const unsigned int white = ViRez::PackScreenColor(255, 255, 255);
    double angle = 0.0;
    int spaceWasDown = 0;
    for (int frame = 0; frameLimit == 0 || frame < frameLimit; ++frame) {
        // Window messages first: -1 once the window was closed.
        if (ViRez::ProcessWindowMessages() != 0) break;
        if (ViRez::IsKeyPressed(kKeyEscape)) break;
        const int spaceDown = ViRez::IsKeyPressed(kKeySpace);
        if (spaceDown && !spaceWasDown) ViRez::PlaySoundToHandle(chime, 1, 1);
        spaceWasDown = spaceDown;

        ViRez::ClearDrawTarget(nullptr);
        ViRez::DrawGraphStretched(0, 0, 640, 480, picture, 0);  // the picture fills the screen
        ViRez::DrawGraphRotated(320, 260, 2.0, angle, sprite, 1, 0);
        ViRez::DrawFormattedText(16, 16, white, "Hello, ViRez! Frame %d. Space: chime, Escape: quit.", frame);
        angle += 0.05;

        // Shows the frame and keeps the loop at about 60 frames a second.
        if (ViRez::PresentScreen() != 0) break;
    }

    // EndLibrary deletes every handle that is left and closes the window.
    ViRez::EndLibrary();
    return 0;
}
