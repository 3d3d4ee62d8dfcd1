// The title scene and the result scene: music, a blinking prompt, and a confirm input after which
// the prompt blinks fast for 101 frames before the next scene is asked for.
#pragma once

#include <cstdint>

#include "Task.h"

// The prompt's opacity (45-255) in its blinkCount-th drawn frame; faster once confirmed.
int PromptOpacity(int blinkCount, bool confirmed);

class S_Start : public BaseScene {
public:
    explicit S_Start(ISceneChanger* changer) : BaseScene(changer) {}
    void Initialize() override;
    void Finalize() override;
    // A confirm key held (A, Z, Enter, Space) or a fire button just pressed confirms.
    void Update() override;
    // The title picture over a text, then the prompt at its opacity; counts the frame.
    void Draw() override;

    int waitCount;
    bool confirmed;
    int bgmHandle;
    int titleImage, startImage;
    int blinkCount;
};

class S_Result : public BaseScene {
public:
    explicit S_Result(ISceneChanger* changer) : BaseScene(changer) {}
    void Initialize() override;
    void Finalize() override;
    // A confirm key held or pad up just pressed confirms.
    void Update() override;
    void Draw() override;

    int waitCount;
    bool confirmed;
    int bgmHandle;
    int endBackImage, resultImage, backImage;
    int blinkCount;
};
