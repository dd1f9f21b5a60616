// The model component's construction and teardown, and the model-sprite lighting record.
#include "client/ui/components/Components.h"

#include "client/animation/Animator.h"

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
    : RuntimeComponent(owner, kind), drawContext(std::in_place, renderer, kDrawItems, 1)
{
    client = app;
    Register(kDeviceGroupDefault);
    modelKind = kModelFile;
    zoom = 100;
    ModelSpriteLighting::Reset();
    soundCallback = [this](int32_t id, int32_t playCount, int32_t volume, int32_t rate) {
        SoundRequest request;
        request.id = id;
        request.volume = volume;
        request.range = 0;
        request.loops = playCount;
        request.bus = 12;
        request.soundType = 14;
        request.level = -1;
        request.rate = rate;
        request.position = Vector3{0.0f, 0.0f, 0.0f};
        PlaySound(request);
    };
}

void ModelComponent::SetObjectId(int32_t id)
{
    if (id == objectId) return;
    // The build in flight is for the old object.
    DropBuiltModels();
    drawnModel.reset();
    objectId = id;
}

void ModelComponent::SetObjectCount(int32_t count)
{
    if (count == objectCount) return;
    DropBuiltModels();
    objectCount = count;
}

// The sounds stop first; the sound callback, the render list, the draw context and the
// replacement arrays then go with the members, and the device listener unregisters last.
ModelComponent::~ModelComponent() { StopAllSounds(); }

}  // namespace mrv
