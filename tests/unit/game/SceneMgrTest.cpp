// The scene manager's deferred change and the hold counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameCalls.h"
#include "HoldFrames.h"
#include "SceneMgr.h"

namespace {

// Checks when a scene change takes effect and how held keys and pad buttons are counted. Probe
// scenes log their calls to this shared list, and Factory builds them for the manager under ids 0
// to 2. A test sets a probe's requests through Current(), runs frames, then compares the log or
// the scene now current. Because the list outlives a test, both manager tests empty it first.
std::vector<std::string> g_events;

struct Probe : BaseScene {
    explicit Probe(ISceneChanger* changer, int id) : BaseScene(changer), id(id) {}
    ~Probe() override { g_events.push_back("delete " + std::to_string(id)); }
    void Initialize() override { g_events.push_back("init " + std::to_string(id) + " counter " + std::to_string(counter)); }
    void Finalize() override { g_events.push_back("final " + std::to_string(id)); }
    void Update() override
    {
        g_events.push_back("update " + std::to_string(id));
        ++counter;
        // Negative means no request. When both are set, ask2 reaches the manager second within the
        // same update, which lets a test check the order of requests.
        if (ask >= 0) changer->ChangeScene(ask);
        if (ask2 >= 0) changer->ChangeScene(ask2);
    }
    void Draw() override { g_events.push_back("draw " + std::to_string(id)); }
    int id;
    int counter;  // left to the zero-filled storage
    int ask = -1, ask2 = -1;
};

// The id is a template argument because NewZeroedScene is given just the changer.
template <int Id>
struct ProbeOf : Probe {
    explicit ProbeOf(ISceneChanger* changer) : Probe(changer, Id) {}
};

BaseScene* Factory(int id, ISceneChanger* changer)
{
    switch (id) {
    case 0: return NewZeroedScene<ProbeOf<0>>(changer);
    case 1: return NewZeroedScene<ProbeOf<1>>(changer);
    case 2: return NewZeroedScene<ProbeOf<2>>(changer);
    default: return nullptr;
    }
}

// One frame as the entry function runs it: the update, then the draw of the scene then current.
void Frame(SceneMgr& manager)
{
    manager.Update();
    manager.Draw();
}

}  // namespace

TEST(SceneMgrTest, ChangeHappensAtTheNextUpdateIntoAFreshScene)
{
    g_events.clear();
    SceneMgr manager(Factory);
    manager.Initialize();
    Frame(manager);
    static_cast<Probe*>(manager.Current())->ask = 1;
    Frame(manager);  // asks; still drawn
    // The request is carried out at the start of this update: scene 0 is finalized and deleted,
    // then scene 1 is initialized, updated and drawn in the same frame.
    Frame(manager);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init 0 counter 0", "update 0", "draw 0", "update 0", "draw 0",
                                                  "final 0", "delete 0", "init 1 counter 0", "update 1", "draw 1"}));
}

TEST(SceneMgrTest, LaterRequestWinsNoneWithdrawsAndUnknownIdsAreIgnored)
{
    g_events.clear();
    SceneMgr manager(Factory);
    auto* start = static_cast<Probe*>(manager.Current());
    start->ask = 1;
    start->ask2 = 2;
    manager.Update();
    manager.Update();
    auto* result = static_cast<Probe*>(manager.Current());
    EXPECT_EQ(result->id, 2);
    result->ask = 7;  // no scene: ignored
    manager.Update();
    result->ask = 0;
    result->ask2 = 3;  // "no change" withdraws the request made before it
    manager.Update();
    manager.Update();
    EXPECT_EQ(manager.Current(), result);
    // One update on arrival, one asking for 7, one withdrawing and one after it: 4, so the scene
    // was never rebuilt.
    EXPECT_EQ(result->counter, 4);
    result->ask2 = 7;  // the title asked for, then something unknown: the title comes
    manager.Update();
    manager.Update();
    // Fetched anew, since result pointed to the scene the change has deleted.
    EXPECT_EQ(static_cast<Probe*>(manager.Current())->id, 0);
}

TEST(HoldFramesTest, CountFramesHeldAndResetOnRelease)
{
    char keys[256] = {};
    for (int& k : KeyHoldFrames) k = 0;
    keys[0x2C] = 1;
    UpdateKeyHoldFrames(keys);
    UpdateKeyHoldFrames(keys);
    EXPECT_EQ(KeyHoldFrames[0x2C], 2);
    keys[0x2C] = 0;
    UpdateKeyHoldFrames(keys);
    EXPECT_EQ(KeyHoldFrames[0x2C], 0);

    for (int& p : PadHoldFrames) p = 0;
    // Static, so the lambda can read it without a capture.
    static uint32_t s_pad;
    g_GameCalls.GetPadInput = [](int pad) { return pad == 0x1001 ? int(s_pad) : 0; };
    // Bits 31 and 4 are down in the first frame, only bit 4 in the second: bit 4 counts 2, bit 31
    // falls back to 0.
    s_pad = 0x80000010u;
    UpdatePadHoldFrames();
    s_pad = 0x00000010u;
    UpdatePadHoldFrames();
    GameCalls_Reset();
    EXPECT_EQ(*PadHoldFramesOf(16), 2);
    EXPECT_EQ(PadHoldFrames[4], 2);
    EXPECT_EQ(*PadHoldFramesOf(0x80000000u), 0);
    // 3 has two bits set, so it names no single button.
    EXPECT_EQ(PadHoldFramesOf(3), nullptr);
}
