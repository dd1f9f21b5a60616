#include "client/renderer/models/ModelEmitters.h"

#include "client/renderer/models/Model.h"

namespace mrv {

// One renderable per emitter point in the point list's order: kept while its point is the same
// one, made for a new point, dropped past the list's end.
void Model::UpdateEmitters(void* /*renderContext*/, ModelEmitterList& emitters, const Matrix4x4& transform,
                           const AnimatorState* animator) const
{
    if (emitters.size() > emitterPoints.size()) emitters.resize(emitterPoints.size());
    for (size_t i = 0; i < emitterPoints.size(); ++i) {
        if (i == emitters.size()) emitters.push_back(nullptr);
        std::shared_ptr<ModelEmitterRenderable>& r = emitters[i];
        if (r == nullptr || r->point != emitterPoints[i]) {
            r = std::make_shared<ModelEmitterRenderable>();
            r->point = emitterPoints[i];
            r->definitionId = emitterPoints[i] != nullptr ? emitterPoints[i]->id & 0xFFFF : 0;
        }
        r->transform = transform;
        r->animator = animator;
    }
}

}  // namespace mrv
