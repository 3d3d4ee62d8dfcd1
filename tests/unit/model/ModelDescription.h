// A model description for the test-only builder, kept in vectors: the model tests, the model
// integration tests and the model benchmarks build their models from it.
#pragma once

#include <vector>

#include "model/VqModelBuilder.h"

namespace ViRez {

// A description kept in vectors; Desc() points the builder at them.
struct ModelDescription {
    std::vector<MODEL_BUILD_FRAME> Frames;
    std::vector<MODEL_BUILD_MATERIAL> Materials;
    std::vector<MODEL_BUILD_TEXTURE> Textures;
    std::vector<MODEL_BUILD_MESH> Meshes;
    std::vector<MODEL_BUILD_LIST> Lists;
    int PackDraw = 0, MaterialOrder = 0, RigidBodies = 0, Joints = 0, Shapes = 0;

    int AddFrame(int parent, float x0 = -1, float x1 = 1)
    {
        Frames.push_back(MODEL_BUILD_FRAME{parent, {x0, -1, -1}, {x1, 1, 1}, 0, 0});
        return static_cast<int>(Frames.size()) - 1;
    }
    int AddMaterial(int blendMode = 1, int blendParam = 255, float alpha = 1.0f, int texture = -1)
    {
        Materials.push_back(MODEL_BUILD_MATERIAL{{1, 1, 1, alpha}, blendMode, blendParam, texture, 0});
        return static_cast<int>(Materials.size()) - 1;
    }
    // An image file held in memory (the builder copies it).
    int AddTexture(const void* image, int size)
    {
        Textures.push_back(MODEL_BUILD_TEXTURE{image, size, nullptr, 0, 0, 1.0f, 0});
        return static_cast<int>(Textures.size()) - 1;
    }
    int AddMesh(int frame, int material)
    {
        if (Materials.empty()) AddMaterial();
        Meshes.push_back(MODEL_BUILD_MESH{frame, material, 1, 4, 0, 0, 0, 0});
        return static_cast<int>(Meshes.size()) - 1;
    }
    int AddList(int mesh, int kind, int vertices, int indices, int bones = 0, int copies = 1)
    {
        Lists.push_back(MODEL_BUILD_LIST{mesh, kind, vertices, indices, 0, bones, copies, 2});
        return static_cast<int>(Lists.size()) - 1;
    }
    MODEL_BUILD_DESC Desc() const
    {
        MODEL_BUILD_DESC d{};
        d.Frames = Frames.data();
        d.FrameCount = static_cast<int>(Frames.size());
        d.Materials = Materials.data();
        d.MaterialCount = static_cast<int>(Materials.size());
        d.Textures = Textures.data();
        d.TextureCount = static_cast<int>(Textures.size());
        d.Meshes = Meshes.data();
        d.MeshCount = static_cast<int>(Meshes.size());
        d.Lists = Lists.data();
        d.ListCount = static_cast<int>(Lists.size());
        d.PackDraw = PackDraw;
        d.MaterialOrder = MaterialOrder;
        d.RigidBodyCount = RigidBodies;
        d.JointCount = Joints;
        d.ShapeCount = Shapes;
        return d;
    }
    int Build() const
    {
        const MODEL_BUILD_DESC d = Desc();
        return ModelBuilder_CreateModelBase(&d);
    }
};

}  // namespace ViRez
