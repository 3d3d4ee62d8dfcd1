// The entry function and its frame loop: the eight steps in order, where each exit test ends a
// pass, the hold counters, the start-up order, and the message box of a library that cannot start.
#include "GameMain.h"
#include "GameTestSupport.h"
#include "HighScore.h"

namespace {

// Scripted answers of the loop's calls, by pass (1-based), and the calls seen.
struct Script {
    static inline std::vector<std::string> calls;
    // Advanced by PresentScreen alone, so a pass begins with its present; the other fakes compare
    // against the number that call has just set.
    static inline int pass = 0;
    // Each holds the pass in which its call gives the exit answer. 0 means never, because pass is
    // already 1 once the first present has run.
    static inline int presentFailsIn = 0, windowGoneIn = 0, clearFailsIn = 0, escapeIn = 0;
    // Both ends are inclusive: 2 and 4 hold Z down for three passes. With 0 and 0 no pass from 1
    // on matches.
    static inline int zFrom = 0, zTo = 0;  // Z down in passes zFrom..zTo
    static inline uint32_t padFrom2 = 0;   // the pad word from pass 2 on
    static inline bool initFails = false;

    // The lambdas capture nothing and keep their state in the statics above, so every setting must
    // be put back here or it would carry over into the next run.
    static void Install()
    {
        calls.clear();
        pass = 0;
        presentFailsIn = windowGoneIn = clearFailsIn = escapeIn = 0;
        zFrom = zTo = 0;
        padFrom2 = 0;
        initFails = false;
        g_GameCalls.InitLibrary = [] {
            calls.push_back("init");
            return initFails ? -1 : 0;
        };
        g_GameCalls.EndLibrary = [] {
            calls.push_back("end");
            return 0;
        };
        g_GameCalls.SelectDrawTarget = [](int target) {
            calls.push_back("target " + std::to_string(target));
            return 0;
        };
        g_GameCalls.SetDefaultFontType = [](int kind) {
            calls.push_back("font type " + std::to_string(kind));
            return 0;
        };
        g_GameCalls.PresentScreen = [] {
            // Counted before the comparison below, so a present that fails belongs to the pass it
            // opens.
            ++pass;
            calls.push_back("present");
            return pass == presentFailsIn ? -1 : 0;
        };
        g_GameCalls.ProcessWindowMessages = [] {
            calls.push_back("messages");
            return pass == windowGoneIn ? -1 : 0;
        };
        g_GameCalls.ClearDrawTarget = [] {
            calls.push_back("clear");
            return pass == clearFailsIn ? -1 : 0;
        };
        g_GameCalls.GetAllKeyStates = [](unsigned char* states) {
            calls.push_back("keys");
            // Only the entries for Escape and Z are written; the rest of the caller's buffer stays
            // as it was.
            states[kEscape] = pass == escapeIn;
            states[kZ] = pass >= zFrom && pass <= zTo;
            return 0;
        };
        g_GameCalls.IsKeyPressed = [](int key) {
            calls.push_back("escape?");
            // Agrees with the snapshot above: both report Escape down in the same pass.
            return key == kEscape && pass == escapeIn ? 1 : 0;
        };
        g_GameCalls.GetPadInput = [](int pad) {
            calls.push_back("pad " + std::to_string(pad));
            return int(pass >= 2 ? padFrom2 : 0);
        };
    }
};

// A scene that records its update and draw with the counters it saw.
struct Recorder : BaseScene {
    explicit Recorder(ISceneChanger* changer) : BaseScene(changer) {}
    // The counter is read while the update runs, so the text shows whether this pass's keys were
    // counted before the scene was called.
    void Update() override { Script::calls.push_back("update z" + std::to_string(KeyHoldFrames[kZ])); }
    void Draw() override { Script::calls.push_back("draw"); }
};

// The scene number is ignored: whichever scene the manager asks for, it gets a recorder.
BaseScene* RecorderFactory(int, ISceneChanger* changer) { return NewZeroedScene<Recorder>(changer); }

struct GameMainTest : GameTest {
    // The base clears the hold counters and installs the drawing and loading fakes; the script
    // then fills in the loop's own calls, which those fakes do not set.
    void SetUp() override
    {
        GameTest::SetUp();
        Script::Install();
    }
    // The calls of one pass (1-based).
    static std::vector<std::string> Pass(int n)
    {
        std::vector<std::string> out;
        int seen = 0;
        for (const std::string& call : Script::calls) {
            // Counting comes before the comparison, so "present" opens its own pass. Calls logged
            // before the first present, such as "init", have number 0 and stay out of pass 1.
            if (call == "present") ++seen;
            if (seen == n) out.push_back(call);
        }
        return out;
    }
};

// The update stands at index 6, which the hold counter test relies on.
const std::vector<std::string> kFullPass = {"present", "messages", "clear",     "keys",
                                            "escape?", "pad 4097", "update z0", "draw"};

}  // namespace

TEST_F(GameMainTest, EachExitTestEndsThePassWhereItFires)
{
    // Each lastPass is the full pass cut off right after the call that ends the loop.
    const struct {
        int* when;
        FrameLoopEnd end;
        std::vector<std::string> lastPass;
    } cases[] = {
        {&Script::presentFailsIn, FrameLoop_PresentFailed, {"present"}},
        {&Script::windowGoneIn, FrameLoop_WindowGone, {"present", "messages"}},
        {&Script::clearFailsIn, FrameLoop_ClearFailed, {"present", "messages", "clear"}},
        {&Script::escapeIn, FrameLoop_Escape, {"present", "messages", "clear", "keys", "escape?"}},
    };
    for (const auto& c : cases) {
        // Without this the first case's presentFailsIn of 3 would still be set and end the later
        // cases at their present.
        Script::Install();
        *c.when = 3;
        SceneMgr scenes(RecorderFactory);
        EXPECT_EQ(RunFrameLoop(scenes), c.end);
        EXPECT_EQ(Pass(1), kFullPass);
        EXPECT_EQ(Pass(3), c.lastPass);
        // No further present followed the exit.
        EXPECT_EQ(Script::pass, 3);
    }
    // Escape is counted by the pass's snapshot before the loop ends.
    EXPECT_EQ(KeyHoldFrames[kEscape], 1);
}

TEST_F(GameMainTest, HoldCountersCountPassesAndTheSceneSeesThisPasssCount)
{
    Script::zFrom = 2;
    Script::zTo = 4;
    Script::padFrom2 = 0x80 | 0x4;
    // Pass 7 ends at the Escape test, before the pad is read, so the pad is counted in passes 2 to
    // 6 only.
    Script::escapeIn = 7;
    SceneMgr scenes(RecorderFactory);
    RunFrameLoop(scenes);
    EXPECT_EQ(Pass(1)[6], "update z0");
    EXPECT_EQ(Pass(2)[6], "update z1");
    EXPECT_EQ(Pass(4)[6], "update z3");
    EXPECT_EQ(Pass(5)[6], "update z0") << "released";
    EXPECT_EQ(*PadHoldFramesOf(0x80), 5) << "passes 2-6";
    // Both bits arrive in one word, 0x84, yet each has its own counter.
    EXPECT_EQ(*PadHoldFramesOf(0x4), 5);
    EXPECT_EQ(*PadHoldFramesOf(0x1), 0);
}

TEST_F(GameMainTest, StartUpInOrderThenTheLoopAndTheEnd)
{
    // Pass 1 runs whole and pass 2 stops before its draw, which is why exactly one drawing pass is
    // expected below.
    Script::escapeIn = 2;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    const std::vector<std::string> startUp(Script::calls.begin(), Script::calls.begin() + 3);
    EXPECT_EQ(startUp, (std::vector<std::string>{"init", "target -2", "font type 2"}));
    EXPECT_EQ(Script::calls.back(), "end");
    // The fake files each font under its size, so this ties the handle it gave out to the one the
    // score table keeps.
    EXPECT_EQ(FakeCalls::loaded["font 24"], ScoreFontSmall) << "the score fonts come with the table";
    EXPECT_EQ(FakeCalls::loaded["font 40"], ScoreFontLarge);
    EXPECT_NE(FakeCalls::loaded.count("img/title/title.png"), 0u) << "the title scene is initialised";
    // The first pass presents before anything is drawn, then the title draws once.
    const auto firstDraw = std::find_if(FakeCalls::draws.begin(), FakeCalls::draws.end(),
                                        [](const std::string& d) { return d.rfind("at 0 0", 0) == 0; });
    EXPECT_NE(firstDraw, FakeCalls::draws.end());
    EXPECT_EQ(std::count(FakeCalls::draws.begin(), FakeCalls::draws.end(), "blend 0 0"), 1) << "one pass drew";
    EXPECT_TRUE(FakeCalls::boxes.empty());
}

TEST_F(GameMainTest, ALibraryThatCannotStartIsReportedAndEndsWithStatus1)
{
    Script::initFails = true;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(Script::calls, std::vector<std::string>{"init"}) << "no loop, no end call";
    // The fake box records caption, colon and text as one string.
    EXPECT_EQ(FakeCalls::boxes, std::vector<std::string>{"TOLVAN β: ライブラリの初期化に失敗しました"});
}
