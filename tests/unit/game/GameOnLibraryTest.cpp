// The game on the library itself (software path, SDL's offscreen driver when there is no
// display): pictures the game cannot have come back as -1 and are named in the library's log.
#include <cstdlib>
#include <memory>

#include "GameTestSupport.h"
#include "S_Start.h"
#include "ViRez.h"
#include "file/VqFile.h"
#include "graphics/VqGraphics.h"
#include "system/VqLog.h"

namespace {

class GameOnLibraryTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // A unit test needs no display: without one it asks for SDL's offscreen driver.
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        GameCalls_Reset();  // the library's own functions, not the recording ones
        PlatformTest::SetNonInteractive(true);
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        PlatformTest::SetModuleDisabled("d3d9.dll", true);
        ViRez::EnableLogFile(1);
        ViRez::Log_CloseFile();
        ViRez::ChangeWindowMode(1);
        ViRez::SetVSyncWait(0);
        ViRez::SetScreenMode(640, 480, 16, 60);
        ASSERT_EQ(ViRez::InitLibrary(), 0);
    }
    void TearDown() override
    {
        ViRez::EndLibrary();
        ViRez::Log_CloseFile();
        ViRez::EnableLogFile(1);
        PlatformTest::ResetModuleSwitches();
        GameTest::TearDown();
    }
    std::u16string LogText() const
    {
        std::ifstream in(root_ + "/Log.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    static std::u16string FullPath(const char16_t* name)
    {
        char16_t full[ViRez::FILE_PATH_UNITS];
        return ViRez::File_ResolveFullPath(name, full, nullptr) == 0 ? std::u16string(full) : u"?";
    }
};

}  // namespace

TEST_F(GameOnLibraryTest, PicturesTheTitleCannotHaveAreNoneAndNamedInTheLog)
{
    // The title picture is missing; the prompt's file holds a stage's CSV lines instead of a PNG.
    std::filesystem::create_directories(root_ + "/img/title");
    Write("img/title/start2.png", "1,100,1,640,200\r\n2,150,3,640,120\r\n");
    TestChanger changer;
    std::unique_ptr<BaseScene> title(NewZeroedScene<S_Start>(&changer));
    auto* scene = static_cast<S_Start*>(title.get());
    scene->Initialize();
    EXPECT_EQ(scene->titleImage, -1);
    EXPECT_EQ(scene->startImage, -1);
    const std::u16string log = LogText();
    EXPECT_NE(log.find(u"画像ファイル " + FullPath(u"img/title/title.png") + u" がありません"), std::u16string::npos)
        << "the missing picture is named";
    EXPECT_NE(log.find(u"Image File Load Error : img/title/start2.png"), std::u16string::npos)
        << "the picture no decoder takes is named";
    scene->Finalize();

    // As the game runs, with the log switched off: still no picture rather than an empty graph.
    ViRez::EnableLogFile(0);
    std::unique_ptr<BaseScene> again(NewZeroedScene<S_Start>(&changer));
    auto* quiet = static_cast<S_Start*>(again.get());
    quiet->Initialize();
    EXPECT_EQ(quiet->titleImage, -1);
    EXPECT_EQ(quiet->startImage, -1);
    quiet->Finalize();
    EXPECT_EQ(ViRez::DrawGraphAt(0, 0, quiet->titleImage, 0), -1);
}
