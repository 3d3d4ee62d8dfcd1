// The scene manager: owns the current scene and carries out a requested change at the start of
// the next update, so that a scene never deletes itself while one of its operations runs.
#pragma once

#include <cstring>
#include <new>

#include "Task.h"

// Makes the scene for an id (0-2) in storage that is zero-filled before construction, so that
// every field a constructor leaves alone starts at 0. Null for other ids.
using SceneFactory = BaseScene* (*)(int sceneId, ISceneChanger* changer);

// The game's factory: S_Start, S_Game, S_Result.
BaseScene* CreateGameScene(int sceneId, ISceneChanger* changer);

template <class Scene>
BaseScene* NewZeroedScene(ISceneChanger* changer)
{
    void* storage = ::operator new(sizeof(Scene));
    std::memset(storage, 0, sizeof(Scene));
    return new (storage) Scene(changer);
}

class SceneMgr : public ISceneChanger, public Task {
public:
    // Creates the title scene (not yet initialised: the entry function does that once); the game's
    // three scenes, or those of the factory.
    SceneMgr();
    explicit SceneMgr(SceneFactory factory);
    ~SceneMgr() override;

    // Stores the request; a later request before the next Update replaces it, and Scene_None
    // withdraws it. Other ids are ignored.
    void ChangeScene(int sceneId) override;
    void Initialize() override;
    void Finalize() override;
    // Performs a pending change (finalise and delete the old scene, create and initialise the
    // new one), then updates the current scene.
    void Update() override;
    void Draw() override;

    BaseScene* Current() const { return currentScene; }

private:
    SceneFactory factory;
    BaseScene* currentScene;
    int nextScene;
};
