// The click markers of the client: the markers shown, and the icon and model scripts choose
// for them. The world tick deletes faded-out markers and loads the shared model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/IClientModule.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/scene/entities/MarkerEntity.h"
#include "core/container/InlineList.h"

namespace mrv {

class ClientApp;
class EntityWorld;
class ITargetMarkerWorld;
class Model;

class MarkerEntityList final : public IClientModule {
public:
    static constexpr size_t kInlineMarkers = 5;
    using Markers = InlineList<std::unique_ptr<MarkerEntity>, kInlineMarkers>;
    // The texture of an icon id (empty for none).
    using IconSource = std::function<TextureHandle(int32_t)>;

    // world: the current scene and the models (null: no scene, no models).
    explicit MarkerEntityList(ClientApp* app, ITargetMarkerWorld* world = nullptr, IconSource icons = {});
    ~MarkerEntityList() override;
    MarkerEntityList(const MarkerEntityList&) = delete;
    MarkerEntityList& operator=(const MarkerEntityList&) = delete;

    // Every marker and the model go; the next tick makes a new model while modelId stays.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // A new marker under the current scene's root at the position, on target when set; model
    // id -1 gives it the list's icon. Null (nothing made) while the list is disabled, without
    // a scene, or without icon and model.
    MarkerEntity* AddMarker(const MarkerPosition& position, std::shared_ptr<SceneEntity> target, int32_t modelId);
    // Whether a marker shows the request already (true) or was placed again at a (true, with
    // the old icon and tint); false when none matches.
    bool MoveMarker(const MarkerPosition& a, const MarkerPosition& b, uint64_t request);
    // Every marker fades out, then AddMarker.
    MarkerEntity* SetMarker(const MarkerPosition& position, std::shared_ptr<SceneEntity> target, int32_t modelId);
    void FadeOutAll();
    // The scripts' choice of icon and model; -1 clears either.
    void SetAppearance(int32_t newIconId, int32_t newModelId);

    // The world tick's step: markers whose fade reached exactly 0 at nowMs are deleted, the
    // rest close up in order; then the shared model is dropped, made or loaded.
    void Tick(int64_t nowMs);

    Markers& List() { return markers; }
    ClientApp* App() const { return owner; }

    ClientApp* owner;
    bool enabled = true;
    Markers markers;
    int32_t iconId = -1;
    TextureHandle icon;
    int32_t modelId = -1;
    std::shared_ptr<Model> model;

private:
    std::shared_ptr<EntityWorld> CurrentScene() const;
    void DeleteFaded(int64_t nowMs);
    void LoadModel();

    ITargetMarkerWorld* m_world;
    IconSource m_icons;
};

}  // namespace mrv
