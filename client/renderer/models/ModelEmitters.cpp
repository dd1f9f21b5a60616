/*
 * Brings a model's particle points from model space to world space once per update and hands them
 * to its particle systems. Points tied to a bone first go through the animation's pose, then all
 * go through the model's transform. Emitters run before effectors, because emitters choose the
 * systems, and each effector is then given to every system in the list.
 */
#include "client/renderer/models/ModelEmitters.h"

#include <algorithm>

#include "client/renderer/models/Model.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"

namespace mrv {

namespace {

// Treats p as a row vector, so the translation sits in row 3 of the matrix.
void MapPoint(const Matrix4x4& t, const float p[3], float out[3])
{
    for (int c = 0; c < 3; ++c) out[c] = p[0] * t(0, c) + p[1] * t(1, c) + p[2] * t(2, c) + t(3, c);
}

}  // namespace

void Model::UpdateEmitters(ParticleManager& particles, ParticleSystemList& systems, const Matrix4x4& transform,
                           AnimatorState* animation, const RunVisibilityList* hidden, bool stopEmission)
{
    if (emitterPoints.empty() && effectorPoints.empty()) return;
    // With asynchronous building on, the pose may still be in progress on another thread. Waiting
    // here, before m_evaluated is read, lets this update use that pose.
    if (animation != nullptr && AsynchronousBuilding().load() != 0 && animation->m_pendingEvaluation.valid()) {
        animation->WaitForEvaluation();
    }
    const bool ready = animation != nullptr && animation->m_evaluated.load() != 0;
    RemapPair bone;
    // The returned list points at the local variable bone, which the next call overwrites, so each
    // list must be used before another is requested. boneList is replaced on each call too.
    auto onlyBone = [&](int32_t id) {
        boneList.assign(1, ModelBoneListEntry{uint16_t(id), 0});
        bone = RemapPair{uint16_t(id), 0};
        return RemapList{&bone, &bone + 1};
    };

    for (const std::shared_ptr<ModelParticlePoint>& point : emitterPoints) {
        if (point == nullptr) continue;
        bool isHidden = false;
        if (hidden != nullptr) {
            // The binary search needs the list sorted by key. A tile position that isn't listed
            // counts as visible.
            const auto at = std::lower_bound(hidden->begin(), hidden->end(), point->tilePosition,
                                             [](const RunVisibilityEntry& e, int32_t key) { return e.key < key; });
            isHidden = at != hidden->end() && at->key == point->tilePosition && at->hidden != 0;
        }
        float corners[3][3];
        for (int k = 0; k < 3; ++k) {
            corners[k][0] = point->corners[k].x;
            corners[k][1] = point->corners[k].y;
            corners[k][2] = point->corners[k].z;
        }
        // One bound corner that can't be posed drops the whole emitter for this update, since its
        // three corners are used together. Corners with bone -1 keep their model position.
        bool failed = false;
        if (animation != nullptr) {
            for (int k = 0; k < 3; ++k) {
                if (point->corners[k].bone == -1) continue;
                const RemapList remap = onlyBone(point->corners[k].bone);
                if (ready && !failed) {
                    Vector3 v{corners[k][0], corners[k][1], corners[k][2]};
                    if (animation->TransformPoint(v, remap)) {
                        corners[k][0] = v.x;
                        corners[k][1] = v.y;
                        corners[k][2] = v.z;
                        continue;
                    }
                }
                failed = true;
            }
        }
        if (failed) continue;
        const size_t index = SelectParticleSystem(particles, systems, *point);
        float world[3][3];
        for (int k = 0; k < 3; ++k) MapPoint(transform, corners[k], world[k]);
        systems[index]->AddOrUpdateEmitter(point, world[0], world[1], world[2], stopEmission, isHidden);
    }

    const float rotation[3][3] = {{transform(0, 0), transform(0, 1), transform(0, 2)},
                                  {transform(1, 0), transform(1, 1), transform(1, 2)},
                                  {transform(2, 0), transform(2, 1), transform(2, 2)}};
    for (const std::shared_ptr<ModelParticlePoint>& point : effectorPoints) {
        if (point == nullptr) continue;
        float p[3] = {point->corners[0].x, point->corners[0].y, point->corners[0].z};
        if (animation != nullptr) {
            // Nine rotation values followed by a translation, starting as identity. Without a
            // ready pose an effector therefore stays at its model position, where a bound emitter
            // is skipped.
            float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            if (point->corners[0].bone != -1) {
                const RemapList remap = onlyBone(point->corners[0].bone);
                if (ready) animation->ApplyToBones({1, m}, remap);
            }
            // The copy is needed because p is overwritten one component at a time while all three
            // inputs are still in use.
            const float q[3] = {p[0], p[1], p[2]};
            for (int c = 0; c < 3; ++c) p[c] = q[0] * m[c] + q[1] * m[3 + c] + q[2] * m[6 + c] + m[9 + c];
        }
        float world[3];
        MapPoint(transform, p, world);
        for (size_t i = 0; i < systems.Size(); ++i) systems[i]->AddOrUpdateEffector(point, world, rotation);
    }
}

}  // namespace mrv
