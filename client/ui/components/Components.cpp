// The model component's construction and teardown, and the model-sprite lighting record.
#include "client/ui/components/Components.h"

#include "client/scene/animation/Animator.h"

namespace mrv {

namespace {

std::mutex g_lightingMutex;
ModelSpriteLighting g_lighting;

}  // namespace

void ModelSpriteLighting::Reset() { Set(ModelSpriteLighting{}); }

ModelSpriteLighting ModelSpriteLighting::Get()
{
    std::lock_guard<std::mutex> lock(g_lightingMutex);
    return g_lighting;
}

void ModelSpriteLighting::Set(const ModelSpriteLighting& record)
{
    std::lock_guard<std::mutex> lock(g_lightingMutex);
    g_lighting = record;
}

ModelComponent::ModelComponent(void* owner, uint16_t kind, ClientApp* app, SceneRenderer* renderer)
    : RuntimeComponent(owner, kind), drawContext(renderer, kDrawItems, 1)
{
    client = app;
    Register(kDeviceGroupDefault);
    modelKind = 1;
    zoom = 100;
    ModelSpriteLighting::Reset();
}

// The sounds stop first; the draw context, the models and the replacement arrays then go with
// the members, and the device listener unregisters last.
ModelComponent::~ModelComponent() { StopAllSounds(); }

}  // namespace mrv
