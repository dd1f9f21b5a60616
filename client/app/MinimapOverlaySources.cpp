// The minimap overlay's view of the client: the ground items, NPCs, players, target markers,
// the overlay's four sprite sets, the keyed value of the destination flag and the channel names.
#include <memory>

#include "client/app/ClientApp.h"
#include "client/app/ClientRecords.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/config/records/NpcType.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/MapModules.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/state/KeyedValueStore.h"

namespace mrv {

namespace {

// The keyed value the destination flag holds.
constexpr int32_t kFlagValueKind = 14;

bool FrameOf(const SpriteFrame& frame, MinimapSpriteFrame& out)
{
    const TextureHandle& handle = frame.texture;
    if (handle == nullptr || !handle->IsReady() || handle->page->PageTexture() == nullptr) return false;
    const TextureSlotRecord& slot = handle->page->GetSlot(handle->slot);
    out.texture = handle->page->PageTexture().get();
    out.width = frame.width;
    out.height = frame.height;
    out.u = slot.u;
    out.v = slot.v;
    out.du = slot.du;
    out.dv = slot.dv;
    return true;
}

}  // namespace

PlayerEntity* ClientApp::MinimapLocalPlayer() const
{
    if (!m_LocalPlayerState) return nullptr;
    // The record's own entity first, else the player slot of its index.
    auto* player = dynamic_cast<PlayerEntity*>(m_LocalPlayerState->entity.get());
    if (player == nullptr && m_PlayerEntityList) {
        player = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())->Get(m_LocalPlayerState->playerIndex).get();
    }
    return player;
}

void ClientApp::ConnectMinimapOverlay()
{
    if (!m_MinimapModule) return;
    auto* players = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get());
    auto* npcs = static_cast<NpcEntityList*>(m_NpcEntityList.get());
    auto* items = static_cast<ItemStackList*>(m_ItemStackList.get());
    TargetMarkerModule* markers = m_TargetMarkerModule.get();

    MinimapOverlaySources s;
    s.tick = [this] { return uint32_t(m_tickCount); };
    s.spriteFrame = [this](MinimapSpriteSet set, int32_t index, MinimapSpriteFrame& out) {
        if (!m_SpriteSetCache || index < 0) return false;
        const std::shared_ptr<SpriteSet> frames =
            m_SpriteSetCache->Resolve(m_SpriteSetCache->Slot(MinimapSpriteSlot(set)));
        if (!frames || index >= frames->FrameCount()) return false;
        return FrameOf(frames->frames[size_t(index)], out);
    };
    if (items != nullptr) {
        s.groundItems = [items](int32_t level, std::vector<std::array<float, 3>>& out) {
            for (auto& [key, pile] : items->Entries()) {
                if (key.level != level || !pile) continue;
                const Vector3 at = pile->GetWorldPosition();
                out.push_back({at.x, at.y, at.z});
            }
        };
    }
    if (npcs != nullptr) {
        s.npcMarks = [npcs](int32_t level, std::vector<MinimapNpcMark>& out) {
            // None of the NPC record's flags is known to be one of the type's two minimap flags;
            // both keep their default (set), so every NPC of a known type on the level shows.
            MinimapModule::CollectNpcMarks(*npcs, [level](const NpcEntity& npc) {
                MinimapNpcMark mark;
                if (npc.activeType == nullptr || npc.GetLevel() != level) return mark;
                const Vector3 at = npc.GetWorldPosition();
                mark.shown = true;
                mark.elementId = NpcTypeView::Of(*npc.activeType).mapMarker;
                mark.x = at.x;
                mark.z = at.z;
                return mark;
            }, out);
        };
    }
    if (players != nullptr) {
        s.players = [players](std::vector<PlayerEntity*>& out) {
            players->ForEachPlayer([&out](PlayerEntity& player, int32_t) { out.push_back(&player); });
        };
    }
    // The player-dot flag of a player's NPC appearance is not known among the record's flags
    // either: it keeps its default (clear), so npcDot stays unset.
    s.localPlayer = [this] { return MinimapLocalPlayer(); };
    s.nameListed = [this](const std::string& name) {
        if (!m_ChatChannelModule) return false;
        for (const NameListEntry& member : m_ChatChannelModule->Members()) {
            if (member.name == name) return true;
        }
        return false;
    };
    if (markers != nullptr) {
        s.marker = [markers](int32_t slot) { return markers->Marker(slot); };
    }
    s.targetExists = [players, npcs](int32_t kind, int32_t index) {
        if (kind == kTargetPlayer) return players != nullptr && players->Get(index) != nullptr;
        if (kind == kTargetNpc) return npcs != nullptr && npcs->Find(index) != nullptr;
        return true;
    };
    s.dropFlagValue = [this] {
        if (!m_KeyedValueStore) return;
        m_KeyedValueStore->Release(m_KeyedValueStore->GetOrCreate(kFlagValueKind, 0));
    };
    // The flag's anchor offsets stay 0: no defaults record carries them.
    m_MinimapModule->SetOverlaySources(std::move(s));
}

}  // namespace mrv
