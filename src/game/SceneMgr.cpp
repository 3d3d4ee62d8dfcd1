// The scene manager's deferred change.
#include "SceneMgr.h"

#include "S_Game.h"
#include "S_Start.h"

// Creates scenes and swaps them between updates: ChangeScene records an id, and Update replaces
// the scene before running it.
BaseScene* CreateGameScene(int sceneId, ISceneChanger* changer)
{
    switch (sceneId) {
    case Scene_Start: return NewZeroedScene<S_Start>(changer);
    case Scene_Game: return NewZeroedScene<S_Game>(changer);
    case Scene_Result: return NewZeroedScene<S_Result>(changer);
    default: return nullptr;
    }
}

SceneMgr::SceneMgr() : SceneMgr(CreateGameScene) {}

// The scene receives this while the manager is still being built, so a scene's constructor may
// store the pointer but must not call it.
SceneMgr::SceneMgr(SceneFactory factory) : factory(factory), currentScene(factory(Scene_Start, this)), nextScene(Scene_None)
{
}

SceneMgr::~SceneMgr() { delete currentScene; }

void SceneMgr::ChangeScene(int sceneId)
{
    if (sceneId >= Scene_Start && sceneId <= Scene_None) nextScene = sceneId;
}

void SceneMgr::Initialize() { currentScene->Initialize(); }

void SceneMgr::Finalize() { currentScene->Finalize(); }

void SceneMgr::Update()
{
    if (nextScene != Scene_None) {
        currentScene->Finalize();
        delete currentScene;
        currentScene = factory(nextScene, this);
        // Cleared before Initialize, so a request made there is kept for the next update.
        nextScene = Scene_None;
        currentScene->Initialize();
    }
    currentScene->Update();
}

void SceneMgr::Draw() { currentScene->Draw(); }
