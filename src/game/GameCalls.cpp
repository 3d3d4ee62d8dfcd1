// The table of the game's outside calls, filled with the library's functions.
#include "GameCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ViRez.h"

namespace {

// Without a sound output no sound loads, whatever its file: that is said once for the run.
bool g_NoSoundOutputSaid = false;

// One line on standard error: "TOLVAN β: <text>".
void Say(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", reinterpret_cast<const char*>(u8"TOLVAN β"), text.c_str());
    std::fflush(stderr);
}

int ClearWholeDrawTarget() { return ViRez::ClearDrawTarget(nullptr); }

// Why the file cannot be read (the C library's words), or that its contents are the fault.
std::string ReadReason(const char* path, const char* kind)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return std::strerror(errno);
    std::fclose(file);
    return std::string("the file is damaged or not a ") + kind + " the library reads";
}

// Why the file cannot be written, in the system's words: the existing file opened for update, then
// the temporary "<name>.tmp" beside it that the library writes first and puts in place (nothing is
// changed; a temporary made here goes again).
std::string WriteReason(const char* path)
{
    FILE* file = std::fopen(path, "r+b");
    if (file == nullptr && errno != ENOENT) return std::strerror(errno);
    if (file != nullptr) std::fclose(file);
    const std::string temporary = std::string(path) + ".tmp";
    FILE* existing = std::fopen(temporary.c_str(), "rb");
    if (existing != nullptr) std::fclose(existing);
    FILE* written = std::fopen(temporary.c_str(), "ab");
    if (written == nullptr) return temporary + ": " + std::strerror(errno);
    std::fclose(written);
    if (existing == nullptr) std::remove(temporary.c_str());
    return "writing it failed (is the disk full?)";
}

int LoadGraphFileReporting(const char* path, int flag)
{
    const int graph = ViRez::LoadGraphFile(path, flag);
    if (graph < 0) ReportFileProblem(path, "the picture could not be loaded", false);
    return graph;
}

GAME_CALLS Defaults()
{
    GAME_CALLS calls{};
    calls.InitLibrary = ViRez::InitLibrary;
    calls.EndLibrary = ViRez::EndLibrary;
    calls.PresentScreen = ViRez::PresentScreen;
    calls.ProcessWindowMessages = ViRez::ProcessWindowMessages;
    calls.ClearDrawTarget = ClearWholeDrawTarget;
    calls.GetAllKeyStates = ViRez::GetAllKeyStates;
    calls.IsKeyPressed = ViRez::IsKeyPressed;
    calls.GetPadInput = ViRez::GetPadInput;
    calls.SelectDrawTarget = ViRez::SelectDrawTarget;
    calls.SetDefaultFontType = ViRez::SetDefaultFontType;
    calls.LoadGraphFile = LoadGraphFileReporting;
    calls.CreateFontToHandle = ViRez::CreateFontToHandle;
    calls.DeleteGraphOrSoundHandle = ViRez::DeleteGraphOrSoundHandle;
    calls.DeleteAnyHandle = ViRez::DeleteAnyHandle;
    calls.PackScreenColor = ViRez::PackScreenColor;
    calls.DrawGraphAt = ViRez::DrawGraphAt;
    calls.DrawGraphRotated = ViRez::DrawGraphRotated;
    calls.DrawRectangle = ViRez::DrawRectangle;
    calls.SetDrawTint = ViRez::SetDrawTint;
    calls.SetBlendMode = ViRez::SetBlendMode;
    calls.DrawFormattedText = ViRez::DrawFormattedText;
    calls.DrawFormattedTextToHandle = ViRez::DrawFormattedTextToHandle;
    calls.PlaySoundToHandle = ViRez::PlaySoundToHandle;
    calls.PlaySoundFromFile = ViRez::PlaySoundFromFile;
    calls.GetRandomNumber = ViRez::GetRandomNumber;
    calls.MessageBox = ViRez::ShowMessageBox;
    return calls;
}

}  // namespace

GAME_CALLS g_GameCalls = Defaults();

void GameCalls_Reset()
{
    g_GameCalls = Defaults();
    g_NoSoundOutputSaid = false;
}

void ReportFileProblem(const char* utf8Path, const char* what, bool saving)
{
    const std::string reason =
        saving ? WriteReason(utf8Path) : ReadReason(utf8Path, std::strstr(what, "sound") ? "sound" : "picture");
    Say(std::string(utf8Path) + ": " + what + ": " + reason);
}

int LoadGameSound(const char* path)
{
    const int handle = ViRez::LoadSoundFromFile(path, 3, -1);
    if (handle >= 0) return handle;
    if (ViRez::IsSoundOutputReady() != 0) {
        ReportFileProblem(path, "the sound could not be loaded", false);
    } else if (!g_NoSoundOutputSaid) {
        g_NoSoundOutputSaid = true;
        Say(kNoSoundOutputLine);
    }
    return handle;
}
