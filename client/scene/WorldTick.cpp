// The world tick.
#include "client/scene/WorldTick.h"

#include "client/scene/ItemStackList.h"

#include <cmath>

#include "client/config/records/NpcType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/world/PathLineModule.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr int32_t kInWorld = 30;
constexpr float kTileUnits = 512.0f;
// The third of the highlight switches: the world manager's camera switch.
constexpr size_t kHighlightCameraSwitch = 2;

}  // namespace

void RefreshTarget(CharacterEntity& character, const PlayerUpdateDecoder* players, const NpcList* npcs)
{
    CharacterTurnState& turn = character.turnState;
    switch (turn.faceTargetKind) {
        case CharacterTurnState::kNoTargetKind:
            turn.faceTarget = nullptr;
            return;
        case 1:
            turn.faceTarget = npcs != nullptr ? npcs->Find(turn.faceTargetIndex).get() : nullptr;
            return;
        case 2:
            turn.faceTarget = players != nullptr ? players->Get(turn.faceTargetIndex).get() : nullptr;
            return;
        default:
            return;
    }
}

uint32_t CharacterTargetTag(const CharacterEntity& character)
{
    const uint32_t kindBit = character.IsPlayerCharacter() ? kPlayerTargetTag : kNpcTargetTag;
    return (uint32_t(character.GetIndex()) & 0xFFFF) | kindBit;
}

uint64_t CharacterUpdateWord(uint32_t serverViewFlags, bool markedNpc, uint32_t characterTag, uint32_t localTargetTag,
                             bool localPlayer)
{
    uint64_t word = serverViewFlags;
    if (markedNpc) word |= kWordMarkedNpc;
    if ((characterTag & 0xFFFFFF) == (localTargetTag & 0xFFFFFF)) word |= kWordLocalTarget;
    if (localPlayer) word |= kWordLocalPlayer;
    return word;
}

bool NpcHasTargetMarker(const TargetMarkerModule* markers, int32_t npcIndex)
{
    if (markers == nullptr) return false;
    for (int32_t slot = 0; slot < TargetMarkerModule::kSlots; ++slot) {
        const TargetIconEntity* marker = markers->Marker(slot);
        // Player markers carry player indexes: only NPC markers mark an NPC.
        if (marker != nullptr && marker->targetType == kTargetNpc && marker->targetIndex == npcIndex) return true;
    }
    return false;
}

void AdvanceLoadingCounters(WorldViewModule& view)
{
    view.m_minReadiness = 100;
    if (!view.m_loading) return;
    view.m_loadingTicks += 1;
    if (view.m_loadingTicks > WorldViewModule::kLongLoadTicks) {
        view.m_squareUpdateFlags =
            (view.m_squareUpdateFlags & ~WorldViewModule::kSquareWaitFlags) | WorldViewModule::kLongLoadFlags;
    } else {
        view.m_squareUpdateFlags |= WorldViewModule::kSquareWaitFlags;
    }
}

void RecentreView(WorldViewPosition& view, int32_t level, float x, float z, int32_t size)
{
    const float half = float(size / 2);
    const auto corner = [half](float units) {
        return float(uint32_t(int32_t(std::trunc(units * (1.0f / kTileUnits) - half)))) * kTileUnits;
    };
    view.level = level;
    view.x = corner(x);
    view.y = 0.0f;
    view.z = corner(z);
}

bool FarFromView(const WorldViewPosition& view, float x, float z, uint32_t distance)
{
    const uint32_t dx = uint32_t(int32_t(std::fabs(view.x - x)));
    const uint32_t dz = uint32_t(int32_t(std::fabs(view.z - z)));
    return distance < dx || distance < dz;
}

void ApplyTickReadiness(WorldViewModule& view, int32_t readiness, bool far)
{
    view.m_lastReadiness = readiness;
    view.m_minReadiness = std::min(view.m_minReadiness, readiness);
    if (view.m_loading && readiness >= view.m_loadingHigh) {
        view.m_loading = false;
        view.m_loadingTicks = 0;
    }
    if (!view.m_loading && readiness < view.m_loadingLow && far) view.m_loading = true;
}

void WorldTick(const WorldTickParts& parts, uint32_t tick, int32_t syncTick)
{
    WorldViewModule* view = parts.view;
    if (view == nullptr) return;
    const int32_t tickValue = int32_t(tick);
    // The frame the entities' tick-sync waits are asked with this tick.
    SetEntityFrameCounter(uint32_t(syncTick));

    // 1. The entity references and the models of the previous tick go.
    if (TickEntityRefs* refs = TickEntityRefs::Get()) refs->Entries().clear();
    FrameCharacterModels().clear();
    if (parts.worldManager != nullptr) parts.worldManager->SyncCharacterView();

    // 2. Loading counters.
    AdvanceLoadingCounters(*view);

    // What every character's update is handed.
    const bool entering = view->m_lastReadiness <= 94 && view->m_entryReportPending;
    const uint32_t localTag = parts.localTargetTag ? parts.localTargetTag() : kNoTargetTag;
    const int32_t localIndex =
        parts.players != nullptr && parts.players->LocalIndex() >= 0 ? parts.players->LocalIndex() : kNoLocalIndex;

    // 3. Players in view, the list re-read every step; empty slots are skipped.
    if (PlayerUpdateDecoder* players = parts.players) {
        const auto& indexes = players->InViewIndexes();
        for (size_t i = 0; i < indexes.Size(); ++i) {
            const std::shared_ptr<PlayerEntity> player = players->Get(indexes[i]);
            if (!player) continue;
            RefreshTarget(*player, players, parts.npcs);
            player->Tick(tickValue);
            const uint64_t word = CharacterUpdateWord(view->m_serverViewFlags, false, CharacterTargetTag(*player),
                                                      localTag, player->GetIndex() == localIndex);
            player->TickUpdate(tickValue, entering, word);
        }
    }

    // 4. NPCs in view, up to the first index without an NPC.
    if (NpcList* npcs = parts.npcs) {
        for (size_t i = 0; i < npcs->IndexCount(); ++i) {
            const std::shared_ptr<NpcEntity> npc = npcs->Find(npcs->IndexAt(i));
            if (!npc) break;
            // A definition of another size keeps the footprint's centre in place.
            const bool marked = NpcHasTargetMarker(parts.markers, npcs->IndexAt(i));
            npc->ApplyTypeSize();
            RefreshTarget(*npc, parts.players, npcs);
            npc->Tick(tickValue);
            const uint64_t word =
                CharacterUpdateWord(view->m_serverViewFlags, marked, CharacterTargetTag(*npc), localTag, false);
            npc->TickUpdate(tickValue, entering, word);
        }
    }

    // 5. Projectiles: those past their end retire, the rest resolve their models and move.
    if (parts.projectiles != nullptr) parts.projectiles->Tick(tick, uint32_t(syncTick));

    // 6. Item piles inside the bounds.
    if (parts.itemStacks != nullptr) parts.itemStacks->Tick(parts.renderer, parts.workers, tickValue);

    // 7. World effects: expiry, a due rebuild, retiring and the per-tick update.
    if (parts.effects != nullptr) parts.effects->TickWorldEffects(tickValue);

    WorldScene* scene = parts.worldManager != nullptr ? parts.worldManager->CurrentScene() : nullptr;

    // 8. Scenery changes: the queue, then the stored changes of the areas visited first.
    if (parts.locRequests != nullptr && scene != nullptr) {
        SceneLocCells cells(*scene);
        parts.locRequests->RunQueuePass(&cells);
        parts.locRequests->RunReapplyPass(&cells);
    }

    // 9. Target markers, then the path models.
    if (parts.markers != nullptr) parts.markers->Tick();
    if (parts.paths != nullptr) parts.paths->LoadModels();

    // 10. Click markers: the faded-out ones go, the shared model is made and loaded.
    if (parts.markerList != nullptr) parts.markerList->Tick(FrameClock::NowMs());

    // 11. Scene upkeep in the world.
    const int32_t mainState = parts.mainState ? parts.mainState() : 0;
    if (parts.worldManager != nullptr && mainState == kInWorld) parts.worldManager->TickCurrentScene(tickValue);

    // 12. The changed areas were consumed by step 8.
    scene = parts.worldManager != nullptr ? parts.worldManager->CurrentScene() : nullptr;
    if (scene != nullptr) scene->locFootprints.Clear();

    // 13. What the world manager keeps of the client.
    if (WorldManager* manager = parts.worldManager) {
        int32_t handedOver = 0, appearance = -1;
        if (parts.localPlayerValues && parts.localPlayerValues(handedOver, appearance)) {
            manager->localPlayerValue = handedOver;
            manager->localAppearance = appearance;
        }
        manager->languageIndex = parts.languageIndex ? parts.languageIndex() : 0;
        manager->highlight.enable[kHighlightCameraSwitch] =
            FreeCameraChannelsSet(view->CameraMode(), view->GetCamera()) ? 1 : 0;
    }

    // 14. Re-centring on the local player.
    PlayerEntity* local = nullptr;
    if (parts.players != nullptr) local = parts.players->Get(parts.players->LocalIndex()).get();
    bool far = false;
    if (scene != nullptr && local != nullptr) {
        // The scene's draw-distance band picks how far the player may go before the view follows.
        const uint8_t band = scene->distanceBands.CurrentBand();
        const uint32_t distance = band <= 4 ? DistanceBands::kThresholds[band] : 0;
        const Vector3 p = local->Node() != nullptr ? local->Node()->GetWorldPosition() : *local->GetPosition();
        far = FarFromView(view->m_viewPosition, p.x, p.z, distance);
    }
    if (local != nullptr && (far || view->m_viewPosition.Unset())) {
        const Vector3* q = local->GetPosition();
        RecentreView(view->m_viewPosition, local->level, q->x, q->z, local->size);
    }

    // 15. The square update around the view position.
    int32_t readiness = 0;
    const bool deviceUsable = parts.deviceUsable ? parts.deviceUsable() : false;
    if (scene != nullptr && deviceUsable) {
        const WorldViewPosition& at = view->m_viewPosition;
        readiness = parts.worldManager->UpdateCurrentScene(tickValue, Vector3{at.x, at.y, at.z},
                                                           view->m_squareUpdateFlags, view->GetSceneMode());
    }

    // 16. Readiness.
    ApplyTickReadiness(*view, readiness, far);
}

}  // namespace mrv
