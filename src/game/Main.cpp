// TOLVAN β: the program's entry.
#include <cstdio>

#include "ViRez.h"

int main()
{
    std::printf("TOLVAN beta: the game is not built yet (ViRez %s).\n", ViRez::GetLibraryVersionText());
    return 0;
}
