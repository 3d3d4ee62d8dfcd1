// TOLVAN β: the program's entry. Until the game's scenes exist this opens the game's window and
// runs its main loop: the window closes with Escape or its close button.
#include "ViRez.h"

namespace {

constexpr int kKeyEscape = 0x01;

} // namespace

int main()
{
    ViRez::EnableLogFile(0);
    ViRez::SetWindowTitle("TOLVAN β");
    ViRez::SetWindowResizable(1, 1);
    ViRez::ChangeWindowMode(1);
    ViRez::SetScreenMode(640, 480, 16, 60);
    ViRez::InitLibrary();

    for (;;) {
        if (ViRez::PresentScreen() != 0) break;
        if (ViRez::ProcessWindowMessages() != 0) break;
        if (ViRez::IsKeyPressed(kKeyEscape) != 0) break;
    }

    ViRez::EndLibrary();
    return 0;
}
