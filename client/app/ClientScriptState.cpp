/*
 * Answers the script runtime's questions about the camera, local player, input, launch parameters
 * and loading progress by reading the application at the moment of each call.
 * MakeClientScriptState wraps a ClientApp reference in one ClientScriptState, which stores nothing
 * else, so the application must outlive it. Where a part of the client does not exist at that
 * moment, the answer falls back to null, zero, false or -1 rather than an error. The local-player
 * answers share LocalEntity, which picks the entity, and differ in the entity type they then
 * require.
 */
#include "client/app/ClientScriptState.h"

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/LaunchParameters.h"
#include "client/app/ServerSelection.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/renderer/SceneRenderer.h"
#include "client/state/ChatHistory.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

WorldViewModule* ClientApp::GetWorldView() const
{
    // The cast is unchecked: m_WorldViewModule must hold a WorldViewModule or null, and null comes
    // out as null.
    return static_cast<WorldViewModule*>(m_WorldViewModule.get());
}

int32_t ClientApp::ChatFilterMode() const { return m_ChatHistory ? m_ChatHistory->filterSettingA : 0; }

namespace {

// A focus square at built detail 0, 1 or 2 counts as still building; from 3 on it does not.
constexpr int32_t kBuildingBelow = 3;
// The launch parameters handed to scripts as the client flag, value and text.
constexpr uint32_t kClientFlagParameter = 17;
constexpr uint32_t kClientValueParameter = 11;
constexpr uint32_t kClientTextParameter = 22;

class ClientScriptState final : public ScriptClientState {
public:
    explicit ClientScriptState(ClientApp& app) : m_app(app) {}

    WorldViewModule* WorldView() override { return m_app.GetWorldView(); }
    CameraPathSet* CameraPaths() override { return m_app.GetCameraPaths(); }
    const LoginFlagsRecord* LoginFlags() override { return m_app.GetLoginFlagsRecord().get(); }

    std::shared_ptr<ICameraTarget> LocalPlayer() override
    {
        std::shared_ptr<SceneEntity> entity = LocalEntity();
        // The aliasing constructor shares the entity's reference count but points at its
        // ICameraTarget base, so a camera that holds the target also keeps the entity alive.
        return entity ? std::shared_ptr<ICameraTarget>(entity, static_cast<ICameraTarget*>(entity.get())) : nullptr;
    }
    const TurnController* LocalPlayerTurn() override
    {
        // The shared pointer ends with this statement, so the returned turn controller is borrowed
        // and lasts only as long as another owner keeps the entity.
        auto* character = dynamic_cast<CharacterEntity*>(LocalEntity().get());
        return character != nullptr ? &character->turnState.turn : nullptr;
    }
    // The team number the option menu compares between players.
    bool LocalPlayerMenuValue(int32_t& out) override
    {
        const auto* player = dynamic_cast<const PlayerEntity*>(LocalEntity().get());
        // On false, out is left untouched, so the caller must test the result first.
        if (player == nullptr) return false;
        out = player->groupId;
        return true;
    }
    bool LocalPlayerAppearanceValue(int32_t& out) override
    {
        std::shared_ptr<SceneEntity> entity = LocalEntity();
        if (!entity) return false;
        auto* player = dynamic_cast<PlayerEntity*>(entity.get());
        // False means no local entity at all. An entity that is not a player, or a player without
        // an appearance, still answers true, with -1.
        out = player != nullptr && player->appearance ? player->appearanceValue : -1;
        return true;
    }

    void MousePosition(float& x, float& y) override
    {
        // Zeroed first so that a missing game client reads as the point (0, 0).
        x = y = 0.0f;
        if (GameClient* game = m_app.GetGameClient()) game->mouse.GetUiPosition(x, y);
    }
    void MouseButtons(uint8_t (&buttons)[3]) override
    {
        GameClient* game = m_app.GetGameClient();
        for (int i = 0; i < 3; ++i) buttons[i] = game != nullptr && game->mouse.IsButtonDown(i) ? 1 : 0;
    }
    // The keyboard's modifier word: bit 0 Shift, 1 Option, 2 Control (3 Command).
    uint32_t InputFlags() override
    {
        GameClient* game = m_app.GetGameClient();
        return game != nullptr ? game->keyboard.Modifiers() : 0;
    }
    uint32_t TickCount() override { return uint32_t(m_app.TickCount()); }
    int32_t LanguageIndex() override
    {
        const LanguageRecord* language = m_app.CurrentLanguage();
        return language != nullptr ? language->id : 0;
    }
    int32_t ChatFilterMode() override { return m_app.ChatFilterMode(); }
    int32_t CurrentWorldNode() override
    {
        const ServerSelection* selection = m_app.GetServerSelection();
        // -1 covers both no server selection and a selection without a current world.
        return selection != nullptr && selection->CurrentWorld() ? selection->CurrentWorld()->nodeId : -1;
    }

    // The game client's domain-6 store exists between the server's start and drop packets.
    bool HasDomain6() override
    {
        GameClient* game = m_app.GetGameClient();
        return game != nullptr && game->serverVars != nullptr;
    }

    bool ClientFlag() override { return m_app.GetLaunchParameters().Bool(kClientFlagParameter); }
    int32_t ClientValue() override { return m_app.GetLaunchParameters().Int(kClientValueParameter); }
    // A login reply replaces the text.
    std::string ClientText() override { return m_app.GetLaunchParameters().String(kClientTextParameter); }

    void ShaderPreloadProgress(int32_t& done, uint32_t& total) override
    {
        // Without a renderer the progress reads 0 of 0, so a caller must not divide by total
        // unchecked.
        done = 0;
        total = 0;
        if (SceneRenderer* renderer = m_app.GetSceneRenderer()) {
            done = renderer->Shaders().PreloadIndex();
            total = uint32_t(renderer->Shaders().StoredRecords().size());
        }
    }

    bool FocusSquareBuilding() override
    {
        WorldManager* worlds = m_app.GetWorldManager();
        WorldScene* scene = worlds != nullptr ? worlds->CurrentScene() : nullptr;
        // False also means that there is no scene or no focus square, not only that building has
        // finished.
        return scene != nullptr && scene->focusSquare && scene->focusSquare->builtDetail < kBuildingBelow;
    }

private:
    // The local player state's entity, else the player of the local slot.
    std::shared_ptr<SceneEntity> LocalEntity()
    {
        const LocalPlayerState* local = m_app.GetLocalPlayerState();
        // The state object can exist before its entity does; the world view is then asked instead.
        if (local != nullptr && local->entity) return local->entity;
        WorldViewModule* view = m_app.GetWorldView();
        return view != nullptr ? std::shared_ptr<SceneEntity>(view->LocalPlayerEntity()) : nullptr;
    }

    ClientApp& m_app;
};

}  // namespace

std::unique_ptr<ScriptClientState> MakeClientScriptState(ClientApp& app)
{
    return std::make_unique<ClientScriptState>(app);
}

}  // namespace mrv
