// The scenes' common base: Task (the four operations), ISceneChanger (how a scene asks for the
// next one), BaseScene and the scene ids.
#pragma once

enum SceneId {
    Scene_Start = 0,   // title
    Scene_Game = 1,    // play
    Scene_Result = 2,  // result
    Scene_None = 3,    // no change pending
};

class Task {
public:
    virtual ~Task() {}
    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Update() = 0;
    virtual void Draw() = 0;
};

class ISceneChanger {
public:
    virtual ~ISceneChanger() = 0;
    // Asks for the scene with this id; the change happens at the start of the next update.
    virtual void ChangeScene(int sceneId) = 0;
};

inline ISceneChanger::~ISceneChanger() {}

class BaseScene : public Task {
public:
    explicit BaseScene(ISceneChanger* changer) : changer(changer) {}

protected:
    int baseImage = 0;        // never loaded: drawing it does nothing
    ISceneChanger* changer;  // not owned
};
