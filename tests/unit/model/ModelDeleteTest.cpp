// Deletion: the reference-counted ModelBase, a Model's teardown and unlinking, attachment slots
// and auxiliary blocks, and the physics teardown over Bullet.
#include <btBulletDynamicsCommon.h>

#include "ModelTestSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

class ModelDeleteTest : public ModelTest {
protected:
    // Two frames, a root and its child, with one mesh on the root and one list of 4 vertices and 6
    // indices. The joint count follows the body count. The base comes back holding its creator's
    // reference.
    static int OneFrameBase(int rigidBodies = 0)
    {
        ModelDescription d;
        d.AddFrame(-1);
        d.AddFrame(0);
        d.AddMesh(0, 0);
        d.AddList(0, 0, 4, 6);
        d.RigidBodies = rigidBodies;
        d.Joints = rigidBodies;
        return d.Build();
    }
};

}  // namespace

TEST_F(ModelDeleteTest, ABaseLivesWhileItsModelsDoAndGoesWithTheLast)
{
    // Taken before the base is built, so the comparison at the end covers the base as well as both
    // Models.
    const int memoryBefore = Memory_GetAllocCount();
    const int handle = OneFrameBase();
    MODELBASE_HANDLE_DATA* base = Base(handle);
    const int first = ModelBuilder_CreateModel(handle);
    const int second = ModelBuilder_CreateModel(handle);
    // One reference for the creator and one for each of the two Models: 1 + 2 = 3. The base links
    // its Models in order of creation.
    EXPECT_EQ(base->RefCount, 3);
    EXPECT_EQ(base->ModelCount, 2);
    EXPECT_EQ(base->FirstModel, Model(first));
    EXPECT_EQ(base->LastModel, Model(second));

    EXPECT_EQ(Handle_Delete(handle), 0);
    ASSERT_EQ(Base(handle), base);  // kept: 3 -> 2
    EXPECT_EQ(base->RefCount, 2);
    // A further delete of the base leaves the Models' references alone.
    EXPECT_EQ(Handle_Delete(handle), 0);
    EXPECT_EQ(base->RefCount, 2);
    // The creator's reference is already gone, so this must not take another. If each of these
    // calls dropped one, the count would reach 0 with two Models still using the base.
    EXPECT_EQ(Model_DeleteAllModelBases(), 0);
    ASSERT_EQ(Base(handle), base);

    ASSERT_EQ(Handle_Delete(first), 0);
    ASSERT_EQ(Base(handle), base);
    EXPECT_EQ(base->RefCount, 1);
    EXPECT_EQ(base->ModelCount, 1);
    EXPECT_EQ(base->FirstModel, Model(second));
    // The second Model is now the head of the list, and a back link left in place would point at
    // the deleted first one.
    EXPECT_EQ(Model(second)->PrevModel, nullptr);
    ASSERT_EQ(Handle_Delete(second), 0);
    EXPECT_EQ(Base(handle), nullptr);  // released with the last Model: 1 -> 0
    // One base with one list is torn down once, however many deletes were asked for.
    EXPECT_EQ(CountingModelBackEnd::g_Counts.TerminateBases, 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.TerminateLists, 1);
    EXPECT_EQ(Memory_GetAllocCount(), memoryBefore);
}

TEST_F(ModelDeleteTest, DeleteAllDropsTheCreatorsReferenceOnceAndModelsGoFirstAtTheEnd)
{
    const int handle = OneFrameBase();
    const int model = ModelBuilder_CreateModel(handle);
    EXPECT_EQ(Model_DeleteAllModelBases(), 0);
    ASSERT_NE(Base(handle), nullptr);
    EXPECT_EQ(Base(handle)->RefCount, 1);
    // The base had only this Model's reference left, so deleting the Model takes the base along: 1
    // -> 0.
    EXPECT_EQ(Model_DeleteAllModels(), 0);
    EXPECT_EQ(Model(model), nullptr);
    EXPECT_EQ(Base(handle), nullptr);

    // Unlinking the only Model of a base that is kept.
    const int kept = OneFrameBase();
    const int only = ModelBuilder_CreateModel(kept);
    ASSERT_EQ(Handle_Delete(only), 0);
    // The removed Model was head and tail at once, so both ends have to be cleared. The remaining
    // reference is the creator's, as this base was not deleted.
    EXPECT_EQ(Base(kept)->FirstModel, nullptr);
    EXPECT_EQ(Base(kept)->LastModel, nullptr);
    EXPECT_EQ(Base(kept)->ModelCount, 0);
    EXPECT_EQ(Base(kept)->RefCount, 1);
}

TEST_F(ModelDeleteTest, AttachmentSlotsAndAuxiliaryBlocks)
{
    const int model = ModelBuilder_CreateModel(OneFrameBase());
    MODEL_HANDLE_DATA* m = Model(model);
    m->StateByte0 = m->StateByte1 = 7;
    EXPECT_EQ(Model_ReleaseAttachSlot(model, 1), 0);  // not in use: only the state bytes
    EXPECT_EQ(m->StateByte0, 0);
    EXPECT_EQ(m->StateByte1, 0);
    // Valid slots run from 0 to AttachCapacity - 1, so the capacity itself is the first index
    // refused.
    EXPECT_EQ(Model_ReleaseAttachSlot(model, m->AttachCapacity), -1);
    EXPECT_EQ(Model_ReleaseAttachSlot(model, -1), -1);

    m->AttachSlots[0].InUse = 1;
    m->AttachSlots[0].Data = VQ_ALLOC(64);
    m->AttachCount = 1;
    // FrameAttach holds a row of AttachCapacity entries for each frame. This is slot 0 in the row
    // of frame 1, and releasing the slot has to clear it there as well as in AttachSlots.
    m->FrameAttach[1 * m->AttachCapacity + 0] = MODEL_FRAME_ATTACH{1, 42, 0.0f, nullptr};
    EXPECT_EQ(Model_ReleaseAttachSlot(model, 0), 0);
    EXPECT_EQ(m->AttachCount, 0);
    EXPECT_EQ(m->AttachSlots[0].Data, nullptr);
    EXPECT_EQ(m->FrameAttach[1 * m->AttachCapacity].Value, 0);

    EXPECT_EQ(Model_ReleaseAuxiliaryBlock(model, -1), 0);
    EXPECT_EQ(Model_ReleaseAuxiliaryBlock(model, 2), -1);  // = frame count
    // A block with two pages: both pages and the block go, with the Model or on request.
    for (MODEL_AUXILIARY_BLOCK** field : {&m->Auxiliary, &m->Frames[1].Auxiliary}) {
        auto* block = static_cast<MODEL_AUXILIARY_BLOCK*>(
            VQ_ALLOC_ZEROED(sizeof(MODEL_AUXILIARY_BLOCK) + sizeof(MODEL_AUXILIARY_PAGE)));
        // The first page lies inside the block's own allocation, right behind the block, and must
        // not be freed by itself. The two pages linked after it are allocations of their own, so
        // each block accounts for three in total.
        block->Head = reinterpret_cast<MODEL_AUXILIARY_PAGE*>(block + 1);
        block->Head->Next = static_cast<MODEL_AUXILIARY_PAGE*>(VQ_ALLOC_ZEROED(sizeof(MODEL_AUXILIARY_PAGE)));
        block->Head->Next->Next = static_cast<MODEL_AUXILIARY_PAGE*>(VQ_ALLOC_ZEROED(sizeof(MODEL_AUXILIARY_PAGE)));
        *field = block;
    }
    m->Caches[1] = VQ_ALLOC(32);
    m->Frames[0].Caches[3] = VQ_ALLOC(32);
    EXPECT_EQ(Model_ReleaseAuxiliaryBlock(model, 1), 0);
    EXPECT_EQ(m->Frames[1].Auxiliary, nullptr);
    // The rest goes with the Model (the leak check of the allocator's end would name it).
    const int before = Memory_GetAllocCount();
    ASSERT_EQ(Handle_Delete(model), 0);
    // The Model still holds its own auxiliary block with two pages and two caches, 5 allocations,
    // so the count has to fall by at least 5. Frame 1's block was released before the count was
    // taken and does not add to this.
    EXPECT_LT(Memory_GetAllocCount(), before - 4);
}

TEST_F(ModelDeleteTest, AModelsOwnTextureGoesWithItsNamesAndImagesButNotWhatItDoesNotOwn)
{
    static const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
    ModelDescription d;
    d.AddFrame(-1);
    d.AddTexture(tga, sizeof tga);
    d.AddMaterial(1, 255, 1.0f, 0);
    d.AddMesh(0, 0);
    const int base = d.Build();
    ASSERT_GE(base, 0);
    // Counted with the base built and no Model yet. Deleting the Model must come back to exactly
    // this number.
    const int withBaseOnly = Memory_GetAllocCount();
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODEL_TEXTURE& t = Model(model)->Textures[0];
    char borrowed[2][8] = {};  // name blocks of someone else: a pair that is not owned stays
    t.OwnTextureSet = 1;
    t.OwnGraph = -1;
    // The first member says whether the pair is owned. These two blocks must be freed with the
    // Model, while the pair below points into a local array, which must never reach the allocator.
    t.AlphaNames = MODEL_NAME_PAIR{1, {VQ_ALLOC(8), VQ_ALLOC(8)}};
    t.ColorNames = MODEL_NAME_PAIR{0, {borrowed[0], borrowed[1]}};
    t.AlphaImage = VQ_ALLOC(16);
    t.ColorImage = VQ_ALLOC(16);
    ASSERT_EQ(Handle_Delete(model), 0);
    // Four blocks were hung on the texture by hand, two names and two images. One left behind
    // would make the count higher than before.
    EXPECT_EQ(Memory_GetAllocCount(), withBaseOnly);
    ASSERT_NE(Base(base), nullptr);  // the creator's reference keeps the base
}

TEST_F(ModelDeleteTest, APhysicsWorldWithABodyAndAConstraintTearsDownClean)
{
    const int model = ModelBuilder_CreateModel(OneFrameBase(1));
    MODEL_HANDLE_DATA* m = Model(model);
    MODEL_PHYSICS_WORLD& w = m->Physics;
    EXPECT_EQ(Model_Physics_ReleaseWorld(&w), -1);  // a zeroed world

    auto* configuration = new btDefaultCollisionConfiguration();
    w.CollisionConfiguration = configuration;
    w.Dispatcher = new btCollisionDispatcher(configuration);
    w.Broadphase = new btDbvtBroadphase();
    w.Solver = new btSequentialImpulseConstraintSolver();
    // A Bullet world does not own the dispatcher, broadphase, solver or configuration it is given.
    // They have to outlive it and be deleted separately, after the world.
    auto* world = new btDiscreteDynamicsWorld(w.Dispatcher, w.Broadphase, w.Solver, configuration);
    w.World = world;
    // Both bodies and the plain object share this one shape, which Bullet does not own. It has to
    // be freed once, through the rigid-body record, and not once for each object that uses it.
    auto* shape = new btBoxShape(btVector3(1, 1, 1));
    m->RigidBodies[0].Shape = shape;
    // Any non-null pointer would do to show that the words are cleared. They must not be freed, as
    // this one is the Model itself, still in use below.
    m->RigidBodies[0].Words[0] = m;
    m->Joints[0].Words[1] = m;
    btRigidBody* bodies[2];
    for (int i = 0; i < 2; ++i) {
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(static_cast<btScalar>(3 * i), 0, 0));
        // A rigid body does not delete its motion state, so the teardown has to fetch and free it
        // for each body.
        auto* motion = new btDefaultMotionState(start);
        bodies[i] = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0f, motion, shape, btVector3(1, 1, 1)));
        world->addRigidBody(bodies[i]);
    }
    auto* plain = new btCollisionObject();  // not a rigid body: no motion state
    plain->setCollisionShape(shape);
    world->addCollisionObject(plain);
    // The constraint refers to both bodies, so it has to leave the world before they are deleted.
    world->addConstraint(new btPoint2PointConstraint(*bodies[0], *bodies[1], btVector3(1, 0, 0), btVector3(-1, 0, 0)));
    // One step lets Bullet build its internal pair and solver data, so the teardown meets a world
    // that has been in use.
    world->stepSimulation(1.0f / 60.0f);

    EXPECT_EQ(Model_Physics_ReleaseModel(m), 0);
    EXPECT_EQ(m->RigidBodies[0].Shape, nullptr);
    EXPECT_EQ(m->RigidBodies[0].Words[0], nullptr);
    EXPECT_EQ(m->Joints[0].Words[1], nullptr);
    EXPECT_EQ(w.World, nullptr);
    EXPECT_EQ(w.CollisionConfiguration, nullptr);
    EXPECT_EQ(w.Solver, nullptr);
    // The cleared world is refused just like the zeroed one at the start, so releasing twice frees
    // nothing twice.
    EXPECT_EQ(Model_Physics_ReleaseWorld(&w), -1);
    // The Model's deletion meets the empty world and gets past it.
    EXPECT_EQ(Handle_Delete(model), 0);
}
