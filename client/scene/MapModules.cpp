/*
 * Draws the minimap's overlay from callbacks the application supplies, and keeps the world map's
 * view together with the pointer handling for its elements. The overlay goes down in layers,
 * ground items, NPCs, players, target markers and last the destination flag, so a later layer
 * covers an earlier one. DrawOverlay stores the renderer and the player's position first, because
 * the dot and marker helpers read both from the module. On the world-map side the pointer position
 * turns into enter, leave and hover triggers, whose scripts may replace the view while its
 * elements are being walked.
 */
#include "client/scene/MapModules.h"

#include <algorithm>
#include <cmath>

#include "client/config/records/MapElementType.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/MinimapOverlay.h"
#include "client/scene/EntityLists.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {

// The state's zoom values and last seen player position are not touched here; DrawOverlay
// overwrites the position on its next run.
void MinimapModule::OnMainStateChange(int32_t, int32_t) {
    m_state.displayMode = 0;
    m_state.flagX = -1;
    m_state.flagZ = -1;
    m_state.flagKind = 0;
    if (m_renderer) m_renderer->Reset();
}

void MinimapModule::CollectNpcMarks(const NpcEntityList& npcs, const NpcMarker& marker, std::vector<MinimapNpcMark>& out)
{
    for (size_t i = 0; i < npcs.IndexCount(); ++i) {
        const std::shared_ptr<NpcEntity> npc = npcs.Find(npcs.IndexAt(i));
        if (!npc) continue;
        MinimapNpcMark mark = marker(*npc);
        if (mark.shown) out.push_back(mark);
    }
}

void MinimapModule::DrawOverlay(MinimapRenderer& renderer, const MinimapPlayer& player)
{
    // DrawDot and DrawTargetMarker draw through this pointer and do nothing while it is null, so
    // it is set before the first layer.
    m_renderer = &renderer;
    m_state.playerLevel = player.level;
    m_state.player[0] = float(player.level);
    m_state.player[1] = player.x;
    m_state.player[2] = player.y;
    m_state.player[3] = player.z;
    const MinimapOverlaySources& in = m_sources;

    // The member buffers are emptied and refilled on each draw, which lets them keep their storage
    // between frames.
    m_items.clear();
    if (in.groundItems) in.groundItems(player.level, m_items);
    for (const std::array<float, 3>& at : m_items) DrawDot(0, at);

    m_npcs.clear();
    if (in.npcMarks) in.npcMarks(player.level, m_npcs);
    for (const MinimapNpcMark& npc : m_npcs) {
        if (npc.elementId == -1) {
            DrawDot(1, {npc.x, 0.0f, npc.z});
        } else {
            renderer.DrawElementIcon(npc.elementId, int32_t(npc.x), int32_t(npc.z));
        }
    }

    PlayerEntity* local = in.localPlayer ? in.localPlayer() : nullptr;
    m_dots.clear();
    m_players.clear();
    if (in.players) in.players(m_players);
    // Group 0 counts as no group, so two players who both have 0 are not taken for members of the
    // same one.
    const int32_t localGroup = local != nullptr ? local->GroupNumber() : 0;
    for (PlayerEntity* p : m_players) {
        if (p == nullptr || p->IsHiddenFromMinimap() || p->GetLevel() != player.level) continue;
        MinimapPlayerFacts facts;
        facts.local = p == local;
        facts.npcDot = !facts.local && in.npcDot && in.npcDot(*p);
        facts.relationCode = p->GetRelationCode();
        facts.sameGroup = localGroup != 0 && localGroup == p->GroupNumber();
        facts.byteFlag = p->MinimapByteFlag();
        facts.relationFlag = p->GetRelationFlag();
        facts.nameListed = !facts.local && in.nameListed && in.nameListed(p->name);
        const MinimapDotStyle style = MinimapPlayerDotStyle(facts);
        // The local player's position stays zero because its marker is drawn by a call that takes
        // no position.
        const Vector3 at = facts.local ? Vector3{} : p->GetWorldPosition();
        m_dots.push_back(MinimapDot{style.frame, style.order, at.x, at.y, at.z});
    }
    // Lower order keys are drawn first and end up underneath. The sort is not stable, so dots with
    // equal keys may overlap in either order.
    std::sort(m_dots.begin(), m_dots.end(), [](const MinimapDot& a, const MinimapDot& b) { return a.order < b.order; });
    for (const MinimapDot& dot : m_dots) {
        if (dot.order == kMinimapLocalOrder) {
            renderer.DrawPlayerMarker();
        } else {
            DrawDot(dot.frame, {dot.x, dot.y, dot.z});
        }
    }

    if (in.marker) {
        for (int32_t slot = 0; slot < TargetMarkerModule::kSlots; ++slot) {
            if (const TargetIconEntity* marker = in.marker(slot)) DrawTargetMarker(*marker);
        }
    }

    // An x of -1 alone means no flag, and both coordinates are reset together wherever the flag
    // goes away.
    if (m_state.flagX == -1) return;
    if (local != nullptr) {
        const Vector3 at = local->GetWorldPosition();
        // Without a local player this test is skipped and the flag is still drawn. Once it is
        // reached, the flag is cleared and its keyed value dropped, and the return keeps it out of
        // this frame.
        if (MinimapFlagReached(m_state.flagX, m_state.flagZ, at.x, at.z)) {
            m_state.flagX = -1;
            m_state.flagZ = -1;
            m_state.flagKind = 0;
            if (in.dropFlagValue) in.dropFlagValue();
            return;
        }
    }
    MinimapSpriteFrame frame;
    if (in.spriteFrame && in.spriteFrame(MinimapSpriteSet::DestinationFlag, m_state.flagKind != 0 ? 1 : 0, frame)) {
        renderer.DrawAnchoredSprite(frame, float(m_state.flagX), float(m_state.flagZ), in.flagAnchor[0],
                                    in.flagAnchor[1]);
    }
}

void MinimapModule::DrawDot(int32_t frame, const std::array<float, 3>& position)
{
    MinimapSpriteFrame sprite;
    // The set may not be loaded yet; the dot is then left out for this frame. Of the position, x
    // and z are used and the height is ignored.
    if (m_renderer == nullptr || !m_sources.spriteFrame ||
        !m_sources.spriteFrame(MinimapSpriteSet::MapDots, frame, sprite)) {
        return;
    }
    m_renderer->DrawSprite(sprite, position[0], position[2]);
}

void MinimapModule::DrawTargetMarker(const TargetIconEntity& marker)
{
    if (m_renderer == nullptr) return;
    const uint32_t tick = m_sources.tick ? m_sources.tick() : 0;
    if (!MinimapMarkerShown(tick)) return;
    const bool aimed = marker.targetType == kTargetPlayer || marker.targetType == kTargetNpc;
    // A target index of -1 skips the existence test. With an index but no targetExists callback,
    // the marker counts as gone and is not drawn.
    if (aimed && marker.targetIndex != -1 &&
        !(m_sources.targetExists && m_sources.targetExists(marker.targetType, marker.targetIndex))) {
        return;
    }
    const Vector3 p = marker.GetWorldPosition();
    // With x as the first argument the angle is 0 towards +z and grows towards +x: a marker 512
    // units further along x at the same z gives a quarter turn, about 1.57.
    const float t = std::atan2(p.x - m_state.player[1], p.z - m_state.player[3]);
    MinimapSpriteFrame frame;
    if (!m_renderer->IsInView(p.x, p.z)) {
        if (m_sources.spriteFrame && m_sources.spriteFrame(MinimapSpriteSet::MarkerArrows, marker.iconIndex, frame)) {
            m_renderer->DrawEdgeArrow(frame, p.x, p.z, t);
        }
        return;
    }
    if (m_sources.spriteFrame && m_sources.spriteFrame(MinimapSpriteSet::MarkerIcons, marker.iconIndex, frame)) {
        m_renderer->DrawSprite(frame, p.x, p.z);
    }
}

WorldMapModule::WorldMapModule(ClientApp* app) : m_app(app) {}

WorldMapModule::~WorldMapModule() = default;

WorldMapView* WorldMapModule::CreateWorldMapView()
{
    // The old view is destroyed before the new one is made, so pointers from earlier calls or from
    // View() are invalid from here on, even if no maker is set.
    m_view.reset();
    if (m_viewMaker) m_view = m_viewMaker();
    return m_view.get();
}

void WorldMapModule::ResetView()
{
    if (m_view) m_view->Reset(true);
}

void WorldMapModule::ClearPointerState()
{
    dragState = 0;
    clickPending = 0;
    clicked = 0;
}

void WorldMapModule::AddElementOptionsAt(int32_t x, int32_t y)
{
    if (!m_view || m_optionHost == nullptr) return;
    bool remembered = false;
    int32_t rememberedId = -1;
    int32_t rememberedCategory = -1;
    static const MapElementType kEmpty{nullptr, -1};
    // A trigger's script runs at once and may reset the view (its element list emptied) or have
    // a new view made: then the elements walked so far are gone and the step ends. A new view
    // may take the old one's address, but its list starts empty.
    WorldMapView* const view = m_view.get();
    const size_t count = view->elements.size();
    const auto changed = [&] { return m_view.get() != view || view->elements.size() != count; };
    for (size_t i = 0; i < count; ++i) {
        WorldMapPlacedElement& e = view->elements[i];
        if (e.hidden != 0) continue;
        const MapElementType* found = m_optionHost->ElementType(e.definitionId);
        const MapElementType& d = found != nullptr ? *found : kEmpty;
        // The id and category are copied out because the triggers below may empty the element
        // list, and the hover trigger needs them after the loop.
        const int32_t id = e.definitionId;
        const int32_t category = d.category;
        // Both edges count as inside: a left of 10 and a width of 20 cover x from 10 to 30.
        const bool inside = e.screenLeft <= x && x <= e.screenLeft + e.screenWidth && e.screenTop <= y &&
                            y <= e.screenTop + e.screenHeight;
        if (inside) {
            // Options are numbered from 1 and offered from the highest down; numbers above 5 are
            // passed over, as the host takes 1 to 5.
            for (int32_t option = int32_t(d.options.size()); option >= 1; --option) {
                if (option > 5) continue;
                const std::string& verb = d.options[size_t(option - 1)];
                if (!verb.empty()) m_optionHost->AddElementOption(option, verb, d.text, id, category);
            }
            if (e.hover == 0) {
                // The flag is set before the script runs, so the script sees the element as
                // entered and may clear it again.
                e.hover = 1;
                m_optionHost->RunElementTrigger(kElementEnterTrigger, id, category, x, y);
                if (changed()) return;
                // Read again from the list: if the enter script cleared the flag, the element gets
                // no hover trigger this time.
                if (view->elements[i].hover != 0) {
                    remembered = true;
                    rememberedId = id;
                    rememberedCategory = category;
                }
            } else {
                remembered = true;
                rememberedId = id;
                rememberedCategory = category;
            }
        } else if (e.hover != 0) {
            e.hover = 0;
            m_optionHost->RunElementTrigger(kElementLeaveTrigger, id, category, x, y);
            if (changed()) return;
        }
    }
    // One hover trigger runs per call, after the walk, for the last element remembered; with
    // overlapping elements the later one in the list wins.
    if (remembered) m_optionHost->RunElementTrigger(kElementHoverTrigger, rememberedId, rememberedCategory, x, y);
}

}  // namespace mrv
