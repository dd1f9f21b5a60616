// The option menu's reach into the application, and the menu as the client tick sees it.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "client/app/ClientNeighbours.h"
#include "client/scene/MapModules.h"
#include "client/state/RequirementDefinitions.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/menu/MenuHost.h"

namespace mrv {

class ClientApp;
class Minimenu;

class ClientMenuHost final : public IMenuHost, public IMinimenu, public INpcOptionEntries, public IMapElementOptionHost {
public:
    explicit ClientMenuHost(ClientApp& app) : m_app(app) {}

    // IMenuHost.
    int32_t MainState() const override;
    int32_t LanguageIndex() const override;
    int32_t TickStamp() const override;
    int32_t ModifierKeys() const override;
    int32_t RightsLevel() const override;
    InterfaceManager* Interfaces() const override;
    bool PendingMouseEvent(int32_t& button, int32_t& count, float& x, float& y) const override;
    void MousePosition(float& x, float& y) const override;
    void ScreenSize(int32_t& width, int32_t& height) const override;
    const TaggedValueDefaults* InputConditions() const override;
    // The tick's key presses no focused field took: key code and modifier bits of each.
    std::span<const ConditionEntry> PendingKeys() const override;
    const ClientDefaults* ObjectDefaults() const override;
    bool SelectOpensMenu() const override;
    // The world map's press state: clicks wait for its release while it is above 0.
    int32_t WorldMapDragState() const override;
    void InputState(ConditionContext& context) const override;
    int32_t DefaultMenuFont() const override;
    int32_t ObjectNameColour(bool members) const override;
    int32_t TrailingIconWidth() const override;
    std::shared_ptr<Font> GetFont(int32_t fontId) const override;
    TextureHandle GetSpriteTexture(int32_t spriteId) const override;
    std::shared_ptr<ServerConnection> WorldConnection() const override;
    std::shared_ptr<ServerConnection> LobbyConnection() const override;
    int32_t LocalPlayerIndex() const override;
    std::shared_ptr<SceneEntity> LocalPlayerEntity() const override;
    std::shared_ptr<SceneEntity> PlayerEntity(int32_t index) const override;
    void ActivePlayerIndices(std::vector<int32_t>& out) const override;
    void SetDestination(const WalkDestination& destination) override;
    KeyedValueStore* KeyedValues() const override;
    MarkerEntityList* Markers() const override;
    void ObjectQuestSprites(int32_t objectId, std::vector<int32_t>& out) const override;
    int64_t NowMs() const override;
    IScriptRunner* Scripts() const override;
    void PrintTeleCommand(int32_t level, int32_t x, int32_t z) override;
    // While the menu is open a scenery highlight flash that reached its peak stays there.
    void SetOptionMenuOpen(bool open) override;
    WorldScene* CurrentWorldScene() const override;
    void ActiveNpcs(std::vector<std::shared_ptr<SceneEntity>>& out) const override;
    int32_t PickSetting() const override;
    // The session's two ranking bytes (server ids 170 and 166); 0 before the first world login.
    int32_t NpcAttackMode() const override;
    int32_t PlayerAttackMode() const override;
    std::shared_ptr<ObjType> ObjectType(int32_t objectId) const override;
    RequirementDefinitions* Requirements() const override;
    bool ParamDefault(int32_t paramId, int32_t& value) const override;
    Batch2D* MenuBatch() const override;
    TextRenderer* MenuTextRenderer() const override;
    std::shared_ptr<SpriteSet> CrossSpriteSet(int32_t id) const override;
    TextureHandle TrailingIconTexture() const override;

    // IMinimenu.
    bool IsOpen() const override;
    bool IsScriptDriven() const override;
    void Clear(bool lastTick) override;
    void Build() override;

    // INpcOptionEntries: an NPC whose overhead icon is under the mouse.
    void AddNpcEntries(NpcEntity& npc) override;

    // IMapElementOptionHost: the world map's element options and pointer triggers.
    const MapElementType* ElementType(int32_t id) override;
    void AddElementOption(int32_t option, const std::string& verb, const std::string& target, int32_t id,
                          int32_t category) override;
    void RunElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y) override;

private:
    Minimenu* Menu() const;

    ClientApp& m_app;
    mutable std::unique_ptr<RequirementDefinitions> m_requirements;
    mutable std::vector<ConditionEntry> m_pendingKeys;
};

}  // namespace mrv
