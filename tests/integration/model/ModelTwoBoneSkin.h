// The skin matrices of the two-bone band drawn by both hardware back ends' model tests: bone 0 the
// identity, bone 1 turned 90 degrees about z (x' = -y, y' = x), set on a Model's first frame for
// one draw.
#pragma once

#include <cstring>
#include <vector>

#include "model/VqModelRecords.h"

struct ModelTwoBoneSkin {
    std::vector<uint8_t> Skin = std::vector<uint8_t>(96 * 2, 0);
    void* Pointers[2] = {};

    explicit ModelTwoBoneSkin(ViRez::MODEL_HANDLE_DATA* model) : model_(model)
    {
        ViRez::MAT34F identity{}, bent{};
        identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
        bent.m[0][1] = -1.0f;  // x' = -y
        bent.m[1][0] = 1.0f;   // y' = x
        bent.m[2][2] = 1.0f;
        std::memcpy(Skin.data(), &identity, sizeof identity);
        std::memcpy(Skin.data() + 96, &bent, sizeof bent);
        Pointers[0] = Skin.data();
        Pointers[1] = Skin.data() + 96;
        model->SkinMatrices = Skin.data();
        model->SkinMatrixCount = 2;
        model->Frames[0].SkinMatrixPointers = Pointers;
    }
    ~ModelTwoBoneSkin()
    {
        model_->Frames[0].SkinMatrixPointers = nullptr;
        model_->SkinMatrices = nullptr;
    }
    ModelTwoBoneSkin(const ModelTwoBoneSkin&) = delete;
    ModelTwoBoneSkin& operator=(const ModelTwoBoneSkin&) = delete;

private:
    ViRez::MODEL_HANDLE_DATA* model_;
};
