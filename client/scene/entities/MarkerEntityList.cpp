/*
 * Creates, moves, fades out and deletes the client's markers, which take their look from one
 * shared icon and one shared model. Adding a marker hangs a new scene node under the current
 * scene's root and gives the marker the shared look as it stands at that moment. A replaced marker
 * is not deleted at once: it starts to fade, stays in the list beside its successor, and Tick
 * removes it when the fade is over.
 */
#include "client/scene/entities/MarkerEntityList.h"

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {

MarkerEntityList::MarkerEntityList(ClientApp* app, ITargetMarkerWorld* world, IconSource icons)
    : owner(app), m_world(world), m_icons(std::move(icons))
{
}

MarkerEntityList::~MarkerEntityList()
{
    markers.Clear();
    model.reset();
}

void MarkerEntityList::OnMainStateChange(int32_t, int32_t)
{
    markers.Clear();
    // Until the next Tick makes a model again, AddMarker succeeds only with an icon set, since it
    // refuses when both are null.
    model.reset();
}

std::shared_ptr<EntityWorld> MarkerEntityList::CurrentScene() const
{
    return m_world != nullptr ? m_world->CurrentScene() : nullptr;
}

MarkerEntity* MarkerEntityList::AddMarker(const MarkerPosition& position, std::shared_ptr<SceneEntity> target,
                                          int32_t markerModelId)
{
    if (!enabled) return nullptr;
    std::shared_ptr<EntityWorld> scene = CurrentScene();
    if (scene == nullptr || scene->entityRoot == nullptr) return nullptr;
    if (icon == nullptr && model == nullptr) return nullptr;
    auto* node = new SceneNode(0);
    scene->entityRoot->AddChild(node);
    auto marker = std::make_unique<MarkerEntity>(owner, node, scene, position);
    // The list later moves only the unique_ptr, so this address, and the pointer returned below,
    // stay good until the marker is deleted.
    node->SetOwner(marker.get());
    ITargetMarkerWorld* world = m_world;
    // Captures the world and not the list, and asks again at each call, so the marker follows a
    // scene change. The world has to outlive the markers.
    marker->currentScene = [world] { return world != nullptr ? world->CurrentScene() : nullptr; };
    marker->PlaceAt(position.x, position.y, position.z);
    if (markerModelId == -1 && icon != nullptr) {
        marker->icon = icon;
        marker->iconRaised = true;
    }
    // A model that is still loading gets past the null check above but is not set on the marker.
    if (model != nullptr && model->buildState == ModelBuildState::Renderable) marker->SetModel(*model);
    if (target != nullptr) marker->SetTarget(std::move(target));
    MarkerEntity* made = marker.get();
    markers.PushBack(std::move(marker));
    return made;
}

bool MarkerEntityList::MoveMarker(const MarkerPosition& a, const MarkerPosition& b, uint64_t request)
{
    if (!enabled || markers.Empty()) return false;
    MarkerEntity* match = nullptr;
    for (std::unique_ptr<MarkerEntity>& marker : markers) {
        if (marker->fadingOut) continue;
        const int32_t answer = marker->Match(a, b, request);
        if (answer == kMarkerSameSpot) return true;
        // Only remembered: a later marker on the very same spot still wins and ends the search
        // with nothing changed.
        if (answer == kMarkerOtherHeight && match == nullptr) match = marker.get();
    }
    if (match == nullptr) return false;
    const TextureHandle oldIcon = match->icon;
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (match->model != nullptr) {
        for (int32_t i = 0; i < 4; ++i) tint[i] = match->model->tint[i];
    }
    FadeOutAll();
    // The old marker's look carries over even when the new one cannot be made.
    if (MarkerEntity* made = AddMarker(a, nullptr, -1)) {
        made->icon = oldIcon;
        // A tint alpha of 0 means there is nothing to carry over, as when the old marker had no
        // model.
        if (tint[3] != 0.0f && made->model != nullptr) {
            for (int32_t i = 0; i < 4; ++i) made->model->tint[i] = tint[i];
        }
    }
    return true;
}

MarkerEntity* MarkerEntityList::SetMarker(const MarkerPosition& position, std::shared_ptr<SceneEntity> target,
                                          int32_t markerModelId)
{
    FadeOutAll();
    return AddMarker(position, std::move(target), markerModelId);
}

void MarkerEntityList::FadeOutAll()
{
    for (std::unique_ptr<MarkerEntity>& marker : markers) marker->StartFadeOut();
}

void MarkerEntityList::SetAppearance(int32_t newIconId, int32_t newModelId)
{
    if (newIconId != iconId) {
        iconId = newIconId;
        icon = newIconId >= 0 && m_icons ? m_icons(newIconId) : TextureHandle();
    }
    if (newModelId != modelId) {
        modelId = newModelId;
        // An unbuilt model that LoadModel swaps for the built one on a later tick.
        model = newModelId >= 0 ? std::make_shared<Model>() : nullptr;
    }
}

void MarkerEntityList::DeleteFaded(int64_t nowMs)
{
    size_t kept = 0;
    for (size_t i = 0; i < markers.Size(); ++i) {
        MarkerEntity& marker = *markers[i];
        // Only a started fade-out reaches 0: a fade-in starts there but moves away at once.
        const bool gone = marker.fadingOut && marker.alpha.Linear(nowMs) == 0.0f;
        if (gone) {
            markers[i].reset();
            continue;
        }
        // With A, B, C and only B gone, C moves from slot 2 to slot 1 and kept ends at 2, so one
        // empty slot is popped.
        if (kept != i) markers[kept] = std::move(markers[i]);
        ++kept;
    }
    while (markers.Size() > kept) markers.PopBack();
}

void MarkerEntityList::LoadModel()
{
    if (modelId < 0) {
        model.reset();
        return;
    }
    if (model == nullptr) model = std::make_shared<Model>();
    if (model->buildState == ModelBuildState::Renderable || m_world == nullptr) return;
    // The loader asks the model archive without waiting and builds on the asset workers; an
    // answer other than a built model is asked again next tick.
    if (std::shared_ptr<Model> built = m_world->LoadModel(modelId)) model = std::move(built);
}

void MarkerEntityList::Tick(int64_t nowMs)
{
    DeleteFaded(nowMs);
    LoadModel();
}

}  // namespace mrv
