// Models: the teardown of a Model's rigid-body physics over Bullet: its bodies, then its world's
// constraints, collision objects with their motion states and the world's own objects.
#include <btBulletDynamicsCommon.h>

#include "model/VqModel.h"

namespace ViRez {

namespace {

// Deleting null does nothing, so parts that were never made need no test.
template <class T> void DeleteField(T*& field)
{
    delete field;
    field = nullptr;
}

}  // namespace

// Bullet bodies do not own their collision shapes, so those are deleted here; the other words are
// only cleared. A Model without a world still gives 0.
int Model_Physics_ReleaseModel(MODEL_HANDLE_DATA* model)
{
    const MODELBASE_HANDLE_DATA* base = model->Base;
    if (model->RigidBodies != nullptr) {
        for (int i = 0; i < base->RigidBodyCount; ++i) {
            MODEL_RIGID_BODY& body = model->RigidBodies[i];
            DeleteField(body.Shape);
            body.Words[0] = body.Words[1] = nullptr;
        }
    }
    if (model->Joints != nullptr)
        for (int i = 0; i < base->JointCount; ++i) model->Joints[i].Words[1] = nullptr;
    Model_Physics_ReleaseWorld(&model->Physics);
    return 0;
}

int Model_Physics_ReleaseWorld(MODEL_PHYSICS_WORLD* world)
{
    btDiscreteDynamicsWorld* dynamics = world->World;
    if (dynamics == nullptr) return -1;
    // Counting down keeps the remaining indices valid while entries are removed. Constraints go
    // first because they refer to the bodies deleted next.
    for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = dynamics->getConstraint(i);
        dynamics->removeConstraint(constraint);
        delete constraint;
    }
    btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
    for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = objects[i];
        btRigidBody* body = btRigidBody::upcast(object);
        // A Bullet body does not delete its motion state. The upcast gives null for objects that
        // are not rigid bodies.
        if (body != nullptr && body->getMotionState() != nullptr) delete body->getMotionState();
        dynamics->removeCollisionObject(object);
        delete object;
    }
    DeleteField(world->FilterCallback);
    // The world goes before its solver, broadphase and dispatcher, since its destructor still uses
    // them; the dispatcher goes before the configuration whose pools it uses.
    DeleteField(world->World);
    DeleteField(world->Solver);
    DeleteField(world->Broadphase);
    DeleteField(world->Dispatcher);
    DeleteField(world->CollisionConfiguration);
    return 0;
}

}  // namespace ViRez
