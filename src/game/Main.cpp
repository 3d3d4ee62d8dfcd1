// TOLVAN β: the program's entry finds the game's files, chooses the process's heap setting, and
// hands over to the game's entry function.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameMain.h"

namespace {

// The picture every start shows first: where it is, the game's files are.
constexpr const char kTitlePicture[] = "img/title/title.png";

bool HasGameFiles(const std::string& folder)
{
    struct stat info;
    return stat((folder + kTitlePicture).c_str(), &info) == 0;
}

// The game reads img/, sound/ and data/ from the current folder. Started from elsewhere (a
// shortcut, another folder of a shell), it moves to its own program's folder when they are there.
void FindGameFiles()
{
    if (HasGameFiles("")) return;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    std::string folder(self, size_t(length));
    folder.erase(folder.find_last_of('/') + 1);
    if (HasGameFiles(folder) && chdir(folder.c_str()) == 0) return;
    // u8: the program's narrow text is code page 932, standard error reads UTF-8.
    std::fprintf(stderr, "%s: the game's files (img/, sound/, data/) are neither in the current folder nor in %s\n",
                 reinterpret_cast<const char*>(u8"TOLVAN β"), folder.c_str());
}

}  // namespace

int main()
{
    FindGameFiles();
    // The game draws many sprites a frame: where the GL driver draws in software, its scratch
    // memory stays with the process instead of being faulted in again every frame. A setting of
    // the whole process, so it is the program's to make (VQ_PLATFORM_KEEP_FREED_HEAP=0 turns it off).
    setenv("VQ_PLATFORM_KEEP_FREED_HEAP", "1", 0);
    return WinMain(nullptr, nullptr, nullptr, 0);
}
