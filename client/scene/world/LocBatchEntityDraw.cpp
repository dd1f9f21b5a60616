// The per-view drawing of a scenery batch: the hide list of the view's passes, the ground
// decoration switch and the merged model's draw with the list as filter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cassert>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "core/time/FrameClock.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

}  // namespace

void LocBatchEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (model == nullptr) return;
    if (scene != nullptr && node != nullptr && !instances.empty()) {
        const LocBatchInstance& first = instances.front();
        // The centre of the first instance's footprint, in world units.
        const Vector3& origin = node->GetWorldPosition();
        const float x = origin.x + float(first.position.x);
        const float z = origin.z + float(first.position.z);
        SHIrradianceTerms terms;
        if (scene->GetEnvironmentAt(x, z, uint64_t(FrameClock::NowMs()), terms)) model->irradiance = terms;
    }
    FrameCharacterModels().push_back(model);
}

float HighlightDistanceFactor(const WorldHighlightSettings& settings, float d2)
{
    if (d2 == 0.0f || d2 >= settings.maxDistanceSquared) return 0.0f;
    const float d = std::sqrt(d2);
    const float start = settings.nearDistance;
    if (d2 <= settings.fadeStartDistanceSquared) return start != 0.0f ? d / start * 0.4f + 0.6f : 1.0f;
    return 1.0f - std::min((d - start) * 0.001f, 1.0f);
}

InstanceHideList* LocBatchEntity::ListForPasses(uint32_t f)
{
    if ((f & (Bit(0) | Bit(1) | Bit(2) | Bit(7))) != 0) return &listB;
    if ((f & Bit(5)) != 0) return &listC;
    if ((f & (Bit(4) | Bit(8))) != 0) return &listA;
    return nullptr;
}

void LocBatchEntity::BuildFilter(const InstanceHideList& list, RunVisibilityList& out)
{
    out.clear();
    out.reserve(list.entries.size());
    for (const InstanceHideList::Entry& e : list.entries) {
        if (e.hideBits == 0 && e.highlightBits == 0) continue;
        out.push_back(RunVisibilityEntry{e.key, uint8_t(e.hideBits != 0 ? 1 : 0), e.highlightBits});
    }
}

void LocBatchEntity::Render(RenderQueueSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                            EffectBlockSet& effects)
{
    // The hide lists are not locked: views of one frame fill their queues one at a time.
    static std::atomic<const LocBatchEntity*> drawing{nullptr};
    [[maybe_unused]] const LocBatchEntity* previous = drawing.exchange(this);
    assert(previous != this && "two views draw one batch at once");
    struct Release {
        ~Release() { drawing.store(nullptr); }
    } release;

    const uint32_t f = view.passMask;
    if (model != nullptr && node != nullptr) {
        if ((f & (Bit(0) | Bit(1))) != 0 && (castsShadows == 0 || loadState > 2)) goto emitters;
        if ((f & Bit(2)) != 0) {
            if (skipPass2 != 0) goto emitters;
            if (nearCheckDone == 0) {
                nearShown = scene != nullptr && scene->FindNearbyFlaggedLoc(*this) ? 1 : 0;
                nearCheckDone = 1;
            }
            if (nearShown == 0) goto emitters;
        }
        InstanceHideList* list = ListForPasses(f);
        const RunVisibilityList* filter = nullptr;
        thread_local RunVisibilityList runs;
        if (list != nullptr) {
            const auto* world = dynamic_cast<const WorldScene*>(scene.get());
            const bool hideDecor = (world != nullptr && world->hideGroundDecor) || (f & Bit(5)) != 0;
            if (uint8_t(hideDecor) != list->switchState) {
                for (LocBatchInstance& instance : instances) {
                    if (instance.groundDecor == 0) continue;
                    if (hideDecor) {
                        InstanceHideList::Entry& e = list->FindOrInsert(instance.key);
                        const uint8_t before = e.hideBits;
                        e.hideBits |= kHideGroundDecor;
                        if ((before & kHideGroundDecor) == 0 && list == &listA) {
                            list->changed = 1;
                            if (LocBatchInstanceEntity* entity = instance.entity.get()) {
                                entity->removed = 1;
                                if (before == 0) MoveEntityHeightOffsets(*entity, -1);
                            }
                        }
                    } else {
                        ClearHideBits(*list, instance, kHideGroundDecor);
                    }
                }
                list->switchState = uint8_t(hideDecor);
            }
            bool needsFilter = hideDecor || list->dirty != 0;
            for (const InstanceHideList::Entry& e : list->entries) {
                if ((e.hideBits & kHideRemoved) != 0 || e.highlightBits != 0) needsFilter = true;
            }
            if (needsFilter) {
                BuildFilter(*list, runs);
                filter = &runs;
            }
        }
        model->worldTransform = node->GetWorldTransform();
        model->Render(slots, renderer, view, effects, filter);
    }
emitters:
    for (auto& renderable : emitterRenderables) {
        if (renderable != nullptr) renderable->Submit(slots, renderer, view, effects);
    }
}

}  // namespace mrv
