// The subject instructions' reach into the application: its world manager and world view, the
// NPC, player and item pile lists, the local player, the option menu and the markers.
#pragma once

#include "client/script/ScriptSceneAccess.h"

namespace mrv {

class ClientApp;

class ClientSceneAccess final : public ScriptSceneAccess {
public:
    explicit ClientSceneAccess(ClientApp& app) : m_app(app) {}

    WorldManager* Scenes() override;
    void WorldViewport(int32_t (&out)[4]) override;
    bool CameraAxis(float& vx, float& vz) override;
    std::shared_ptr<NpcEntity> FindNpc(int32_t index) override;
    std::shared_ptr<PlayerEntity> PlayerAt(int32_t index) override;
    std::shared_ptr<PlayerEntity> LocalPlayer() override;
    std::shared_ptr<ItemStackEntity> FindItemStack(int32_t level, int32_t x, int32_t z) override;
    Minimenu* Menu() override;
    MarkerEntityList* Markers() override;
    VarDomain* TransformVariables() override;
    MapVarDefinitions* TransformDefinitions() override;
    const PropertyTableList* PropertyTables() override;
    // Players' names follow the chat filter mode the server sets.
    int32_t NameDisplayMode() override;

private:
    ClientApp& m_app;
};

}  // namespace mrv
