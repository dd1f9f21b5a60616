#include "client/renderer/models/ModelEmitters.h"

#include <algorithm>
#include <atomic>

#include "client/renderer/models/Model.h"

namespace mrv {

namespace {

std::atomic<const ModelRenderableSource*> g_source{nullptr};

}  // namespace

void ModelRenderableDeleter::operator()(ModelEmitterRenderable* renderable) const
{
    if (renderable == nullptr) return;
    if (kind == kFromSource) {
        g_source.load(std::memory_order_acquire)->release(*this, renderable);
    } else {
        delete renderable;
    }
}

void SetModelRenderableSource(const ModelRenderableSource* source) { g_source.store(source, std::memory_order_release); }

PooledModelRenderable CreateModelRenderable()
{
    const ModelRenderableSource* source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? source->create() : PooledModelRenderable(new ModelEmitterRenderable);
}

// One renderable per emitter point in the point list's order: kept while its point is the same
// one, made for a new point, released past the list's end.
void Model::UpdateEmitters(void* /*renderContext*/, ModelEmitterList& emitters, const Matrix4x4& transform,
                           const AnimatorState* animator, const RunVisibilityList* filter) const
{
    const auto hidden = [filter](const ModelParticlePoint* point) {
        if (filter == nullptr || point == nullptr) return false;
        const auto at = std::lower_bound(filter->begin(), filter->end(), point->tilePosition,
                                         [](const RunVisibilityEntry& e, int32_t key) { return e.key < key; });
        return at != filter->end() && at->key == point->tilePosition && at->hidden != 0;
    };
    while (emitters.Size() > emitterPoints.size()) emitters.PopBack();
    for (size_t i = 0; i < emitterPoints.size(); ++i) {
        if (i == emitters.Size()) emitters.PushBack(nullptr);
        PooledModelRenderable& r = emitters[i];
        if (hidden(emitterPoints[i].get())) {
            r = nullptr;
            continue;
        }
        if (r == nullptr || r->point != emitterPoints[i]) {
            r = CreateModelRenderable();
            r->point = emitterPoints[i];
            r->definitionId = emitterPoints[i] != nullptr ? emitterPoints[i]->id & 0xFFFF : 0;
        }
        r->transform = transform;
        r->animator = animator;
    }
}

}  // namespace mrv
