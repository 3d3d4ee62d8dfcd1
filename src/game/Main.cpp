// TOLVAN β: the program's entry hands over to the game's entry function.
#include "GameMain.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 0); }
