/*
 * Turns marker packets into icons and arrows in the scene. ReadPacket decodes a packet into a plan
 * without touching the module, and Apply empties the plan's slot and stores its request. Tick
 * builds the entities once the local player and the node the icon hangs from exist; until then the
 * request stays pending. The entities point back to the module and through it reach the world and
 * look up target nodes while drawing. Icons settle on the ground from within Render and draw as
 * 2-D quads, while arrows draw a model instance that Tick loads and aims.
 */
#include "client/scene/TargetMarkerModule.h"

#include <cmath>

#include "client/assets/EntityPools.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "core/container/Packet.h"

namespace mrv {

namespace {

// Offsets inside the tile of the tile kinds 2 to 6 (centre, then the four edge middles).
constexpr int32_t kTileOffsets[5][2] = {{256, 256}, {0, 256}, {512, 256}, {256, 0}, {256, 512}};
// Turns blink rates, given per 1000 seconds, into cycle lengths in ticks.
constexpr int32_t kTicksPerSecond = 50;
// World-position icons: shown for ticks 0..9 of every 20.
constexpr int32_t kPositionBlinkTicks = 20;
constexpr int32_t kPositionShownTicks = 10;
// ReadPacket scales tile coordinates by a literal 512, so the two values must agree.
constexpr float kTileUnits = 512.0f;
// Closer than this to its NPC or player the arrow is not drawn.
constexpr float kArrowNearUnits = 600.0f;
// The indicators keep out of views with a shadow or reflection pass (passes 0 to 2 in the pass
// mask); render flag 0x10 keeps the icons out as well.
constexpr uint32_t kFirstPasses = 0x7;
constexpr uint32_t kRenderNoIcons = 0x10;
// Placed icons are drawn in views with the main geometry pass.
constexpr uint32_t kMainPass = 0x10;

// Whether at is within rangeTiles tiles of (x, z) on both axes; -1 is any distance, no
// position is out of range.
bool WithinRange(const Vector3* at, float x, float z, int32_t rangeTiles)
{
    // Tested before the null check, so an unlimited range passes even without a position.
    if (rangeTiles == -1) return true;
    if (at == nullptr) return false;
    // Each axis is compared on its own, so the area is a square with its edge included: a range of
    // 2 allows up to 1024 units in x and in z.
    const float range = float(rangeTiles) * kTileUnits;
    return std::fabs(at->x - x) <= range && std::fabs(at->z - z) <= range;
}

}  // namespace

// Copies what it needs from the request, so the slot's request can be overwritten afterwards.
TargetIconEntity::TargetIconEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, const TargetMarkerRequest& r,
                                   int32_t l)
    : SceneEntity(n, std::move(s), kEntityMarker, l),
      targetType(r.targetType),
      iconIndex(r.iconIndex),
      blinkRate(r.blinkRate),
      targetIndex(r.targetIndex),
      x(r.x),
      y(r.y),
      z(r.z),
      rangeTiles(r.rangeTiles)
{
}

TargetIconEntity::~TargetIconEntity()
{
    iconImage.reset();
}

bool TargetIconEntity::IsVisible() const { return node != nullptr && node->GetParent() != nullptr; }

// Render calls this until it succeeds; from then on the placed flag makes it return at once and
// the ground is not queried again.
bool TargetIconEntity::Place()
{
    if (placed) return true;
    if (targetType == kTargetNpc || targetType == kTargetPlayer) {
        placed = true;
        return true;
    }
    if (targetType != kTargetTile || node == nullptr) return false;
    const GroundHeight ground = GetGroundHeightAt(Vector3(x, 0.0f, z), 0);
    if (ground.status != ArchiveStatus::Ready) return false;
    // Replaces the provisional height from CreateFromRequest, which was y alone: ground at 300
    // with y 80 gives 380.
    node->SetPosition({x, ground.height + y, z});
    node->MarkDirty(kNodePositionChanged);
    placed = true;
    return true;
}

bool TargetIconEntity::ShownAt(int32_t tick, const Vector3* localPlayer) const
{
    if (targetType == kTargetNpc) {
        if (blinkRate <= 0) return true;
        // A rate of 2000 gives 50 * 1000 / 2000 = 25 ticks, rounded down to 24 below, so the icon
        // shows for remainders 0 to 11 and hides for 12 to 23.
        const int32_t cycle = kTicksPerSecond * 1000 / blinkRate;
        // Rates too fast for a cycle of two ticks stay steady.
        const int32_t even = cycle & ~1;
        // The zero test must come first: rates above 25000 give a cycle of 1 or 0, and the modulus
        // would then divide by zero.
        return even == 0 || tick % even < cycle / 2;
    }
    if (targetType == kTargetTile) {
        if (tick % kPositionBlinkTicks > kPositionShownTicks - 1) return false;
        return WithinRange(localPlayer, x, z, rangeTiles);
    }
    return true;
}

bool TargetIconEntity::DrawsIn(const RenderViewDesc& view)
{
    // A pass mask of 0x10 is accepted, while 0x11 is refused because bit 0 is among the excluded
    // passes.
    return (view.passMask & kFirstPasses) == 0 && (view.renderFlags & kRenderNoIcons) == 0;
}

Vector3 TargetIconEntity::Anchor() const
{
    if (node == nullptr) return Vector3(x, y, z);
    Vector3 at = node->GetWorldPosition();
    if (targetType == kTargetNpc || targetType == kTargetPlayer) {
        SceneNode* parent = node->GetParent();
        // The parent's owner is the entity the icon hangs from. While the node is detached, or the
        // owner is not a SceneEntity, no height is added.
        if (auto* entity = parent != nullptr ? dynamic_cast<SceneEntity*>(parent->GetOwner()) : nullptr) {
            at.y += float(entity->GetHeight());
        }
    }
    return at;
}

void TargetIconEntity::Render(RenderPassSlot*, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                              EffectBlockSet&)
{
    if (!DrawsIn(view)) return;
    // Placing draws nothing in its call.
    if (!placed) {
        Place();
        return;
    }
    // Placement needs neither the main pass nor a viewport, so it comes before this test; drawing
    // reads viewports[0] below.
    if ((view.passMask & kMainPass) == 0 || view.viewports.Empty()) return;
    ITargetMarkerWorld* world = owner != nullptr ? owner->World() : nullptr;
    if (world == nullptr) return;
    // Looked up again on each draw, so a set that loads late is picked up. An index outside the
    // set clears the image, while an absent or empty set leaves the previous one.
    if (const std::shared_ptr<SpriteSet> set = world->TargetIconSprites(); set != nullptr && set->FrameCount() > 0) {
        iconImage = iconIndex >= 0 && iconIndex < set->FrameCount() ? set->frames[size_t(iconIndex)].texture : nullptr;
    }
    SceneEntity* player = world->LocalPlayerEntity();
    const Vector3 playerAt = player != nullptr ? player->GetWorldPosition() : Vector3();
    if (!ShownAt(world->CurrentTick(), player != nullptr ? &playerAt : nullptr)) return;
    if (iconImage == nullptr || !iconImage->IsReady()) return;
    const TextureSlotRecord& slot = iconImage->page->GetSlot(iconImage->slot);
    const Texture2D_OGL* texture = iconImage->page->PageTexture().get();
    Batch2D* batch = renderer.GetBatch2D();
    if (texture == nullptr || batch == nullptr || slot.rect.w <= 0 || slot.rect.h <= 0) return;

    const Vector4 clip = TransformPoint(Anchor(), view.camera.viewProjection);
    // Guards the perspective divide on the next line.
    if (clip.w == 0.0f) return;
    // Clip space has y pointing up and the screen has it pointing down, hence the sign change.
    const float sx = clip.x / clip.w, sy = -(clip.y / clip.w);
    // Only the anchor is tested, so an icon near the border is drawn even when part of it passes
    // the viewport's edge.
    if (sx < -1.0f || sx > 1.0f || sy < -1.0f || sy > 1.0f) return;
    // Centred across the anchor, hanging down from it.
    const Viewport& v = view.viewports[0];
    const float w = float(slot.rect.w), h = float(slot.rect.h);
    // Maps -1..1 to pixels: sx 0 in an 800-wide viewport at x 0 with a 32-wide icon gives 400 - 16
    // = 384.
    const float left = (sx * 0.5f + 0.5f) * float(v.width) + float(v.x) - w / 2.0f;
    const float top = float(v.y) + (sy * 0.5f + 0.5f) * float(v.height);
    const float pageW = float(iconImage->page->Width()), pageH = float(iconImage->page->Height());
    // The batch is borrowed from the renderer, so its origin is saved here and put back after the
    // quad; otherwise later quads would be shifted.
    const int32_t originX = batch->OriginX(), originY = batch->OriginY();
    const float renderScale = renderer.RenderScale();
    batch->SetOrigin(MarkerBatchOrigin(view.offset[0], renderScale), MarkerBatchOrigin(view.offset[1], renderScale));
    // Texture coordinates are the icon's rectangle divided by the page size: x 64 on a 256-wide
    // page becomes 0.25.
    batch->DrawQuad(int32_t(left), int32_t(top), int32_t(left + w), int32_t(top + h), 0xFFFFFFFFu,
                    float(slot.rect.x) / pageW, float(slot.rect.y) / pageH, float(slot.rect.x + slot.rect.w) / pageW,
                    float(slot.rect.y + slot.rect.h) / pageH, texture, false);
    batch->SetOrigin(originX, originY);
}

TargetArrowEntity::TargetArrowEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, const TargetMarkerRequest& r,
                                     int32_t l)
    : SceneEntity(n, std::move(s), kEntityTargetArrow, l),
      targetType(r.targetType),
      modelId(r.arrowModelId),
      targetIndex(r.targetIndex),
      x(r.x),
      y(r.y),
      z(r.z),
      rangeTiles(r.rangeTiles)
{
}

TargetArrowEntity::~TargetArrowEntity()
{
    model.reset();
}

void TargetArrowEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (model == nullptr || node == nullptr) return;
    // The tilt is applied to a copy, so the node keeps the plain turn that AimAtTarget gives it.
    Matrix4x4 transform = node->GetWorldTransform();
    AlignToGround(scene.get(), GetRenderLevel(), model->bounds, transform, 0);
    model->SetWorldTransform(transform);
    Model::KeepAliveForFrame(model);
}

bool TargetArrowEntity::InDrawRange() const
{
    if (node == nullptr) return false;
    const Vector3 p = node->GetWorldPosition();
    if (targetType == kTargetNpc || targetType == kTargetPlayer) {
        // Looked up on each call because the target can leave the lists at any time; without it
        // the arrow is hidden.
        SceneNode* target = owner != nullptr ? owner->TargetNode(targetType, targetIndex) : nullptr;
        if (target == nullptr) return false;
        const Vector3 t = target->GetWorldPosition();
        const float dx = t.x - p.x, dz = t.z - p.z;
        // Squared distances avoid a root, and height is ignored: dx 360 and dz 480 give 360000,
        // exactly 600 units, so the arrow is drawn.
        return dx * dx + dz * dz >= kArrowNearUnits * kArrowNearUnits;
    }
    if (targetType == kTargetTile) return WithinRange(&p, x, z, rangeTiles);
    return false;
}

bool TargetArrowEntity::DrawsIn(const RenderViewDesc& view) { return (view.passMask & kFirstPasses) == 0; }

void TargetArrowEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&,
                               RenderViewDesc& view, EffectBlockSet& effects)
{
    // These tests also guard the lines below: IsVisible ensures a model and InDrawRange refuses a
    // null node.
    if (!IsVisible() || !DrawsIn(view) || !InDrawRange()) return;
    model->SetWorldTransform(node->GetWorldTransform());
    model->Render(slots, renderer, view, effects, nullptr);
}

void TargetArrowEntity::OnRemove()
{
    // Dropped before the node test, so IsVisible turns false even for an arrow without a node.
    model.reset();
    if (node == nullptr) return;
    if (SceneNode* parent = node->GetParent()) parent->RemoveChild(node);
    node->MarkDirty(kNodeParentChanged);
}

TargetMarkerModule::~TargetMarkerModule()
{
    // Last field first, without the remove hooks.
    for (size_t i = kSlots; i-- > 0;) m_arrows[i].reset();
    for (size_t i = kSlots; i-- > 0;) m_markers[i].reset();
}

int32_t TargetMarkerModule::SetRequest(int32_t slot, const TargetMarkerRequest& values)
{
    if (slot < 0 || slot >= kSlots) return -1;
    TargetMarkerRequest& request = m_requests[size_t(slot)];
    request = values;
    // Overrides whatever slot the values carried; a slot other than -1 is what marks the request
    // as pending for Tick.
    request.slot = slot;
    return slot;
}

void TargetMarkerModule::ClearSlot(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    if (std::unique_ptr<TargetIconEntity>& marker = m_markers[size_t(slot)]) {
        // The hook runs before the reset because it needs the live entity; the arrow's uses it to
        // detach its node.
        marker->OnRemove();
        marker.reset();
    }
    if (std::unique_ptr<TargetArrowEntity>& arrow = m_arrows[size_t(slot)]) {
        arrow->OnRemove();
        arrow.reset();
    }
}

bool TargetMarkerModule::ReadPacket(PacketT& in, TargetMarkerPlan& plan)
{
    // Tested before any read, so a cut packet leaves both the position and the plan unchanged.
    if (in.Remaining() < kPacketSize) return false;
    // The kinds read different amounts, so the end is fixed up front and the position is set to it
    // afterwards.
    const uint64_t end = in.position + kPacketSize;
    const uint8_t head = in.ReadU8();
    plan = {};
    // The top three bits are the slot and the low five the kind: 0x6A is slot 3, kind 10.
    plan.slot = head >> 5;
    const int32_t kind = head & 0x1F;
    if (kind != 0) {
        TargetMarkerRequest& r = plan.request;
        plan.hasRequest = true;
        r.slot = plan.slot;
        r.iconIndex = in.ReadU8();
        if (kind == kTargetNpc || kind == kTargetPlayer) {
            r.targetType = kind;
            r.targetIndex = in.ReadU16();
            r.blinkRate = in.ReadU16();
            // Skips four bytes this form does not use, so the arrow model id comes from the last
            // four of the 14.
            in.position += 4;
            r.arrowModelId = in.ReadI32();
        } else if (kind >= 2 && kind <= 6) {
            // Kinds 2 to 6 all become kTargetTile; the original kind survives only as the offset
            // inside the tile.
            r.targetType = kTargetTile;
            r.level = in.ReadU8();
            const int32_t tileX = in.ReadU16();
            const int32_t tileZ = in.ReadU16();
            r.y = float(in.ReadU8() * 8);
            r.rangeTiles = in.ReadU16();
            r.arrowModelId = in.ReadI32();
            // Tile 10 with kind 2 gives 10 * 512 + 256 = 5376, the tile's centre; kind 4 gives
            // 5632, its far edge in x.
            r.x = float(tileX * 512 + kTileOffsets[kind - 2][0]);
            r.z = float(tileZ * 512 + kTileOffsets[kind - 2][1]);
        } else {
            // Place and InDrawRange both refuse other kinds, so neither the icon nor the arrow of
            // such a request is drawn.
            r.targetType = kind;
            r.arrowModelId = in.ReadI32();
        }
    }
    in.position = end;
    return !in.Failed();
}

void TargetMarkerModule::Apply(const TargetMarkerPlan& plan)
{
    ClearSlot(plan.slot);
    if (plan.hasRequest) SetRequest(plan.slot, plan.request);
}

// The returned pointer is borrowed from the entity, whose reference is released on return, so
// callers look it up again instead of keeping it.
SceneNode* TargetMarkerModule::TargetNode(int32_t kind, int32_t index) const
{
    if (kind == kTargetNpc) {
        if (m_npcs == nullptr) return nullptr;
        std::shared_ptr<NpcEntity> npc = m_npcs->Find(index);
        return npc ? npc->node : nullptr;
    }
    if (kind == kTargetPlayer) {
        if (m_players == nullptr || index < 0 || index >= PlayerUpdateDecoder::kSlots) return nullptr;
        const std::shared_ptr<PlayerEntity>& player = m_players->Get(index);
        return player ? player->node : nullptr;
    }
    return nullptr;
}

void TargetMarkerModule::Tick()
{
    // Models and aims come first, so an arrow created further down gets its first aim on the next
    // tick.
    for (std::unique_ptr<TargetArrowEntity>& arrow : m_arrows)
        if (arrow) LoadModel(*arrow);
    for (std::unique_ptr<TargetArrowEntity>& arrow : m_arrows)
        if (arrow) AimAtTarget(*arrow);
    for (int32_t i = 0; i < kSlots; ++i) {
        if (m_requests[size_t(i)].slot == -1) continue;
        SceneEntity* player = m_world ? m_world->LocalPlayerEntity() : nullptr;
        if (player == nullptr) continue;
        CreateFromRequest(i, *player);
    }
    for (std::unique_ptr<TargetIconEntity>& marker : m_markers)
        if (marker) AttachToTarget(*marker);
}

void TargetMarkerModule::CreateFromRequest(int32_t i, SceneEntity& player)
{
    TargetMarkerRequest& request = m_requests[size_t(i)];
    std::shared_ptr<EntityWorld> scene = m_world->CurrentScene();
    SceneNode* parent = nullptr;
    switch (request.targetType) {
    case kTargetNpc:
    case kTargetPlayer:
        parent = TargetNode(request.targetType, request.targetIndex);
        // Returning here leaves the request's slot set, so a target that is not listed yet is
        // tried again on the next tick.
        if (parent == nullptr) return;
        break;
    case kTargetTile:
        if (!scene || scene->entityRoot == nullptr) return;
        parent = scene->entityRoot;
        break;
    default:
        break;
    }

    const int32_t level = request.level != -1 ? request.level : player.level;
    auto* node = new SceneNode(1);
    if (parent != nullptr) parent->AddChild(node);
    auto marker = std::make_unique<TargetIconEntity>(node, scene, request, level);
    marker->owner = this;
    if (request.targetType == kTargetTile) {
        node->SetPosition({request.x, request.y, request.z});
        node->MarkDirty(kNodePositionChanged);
    }
    node->SetOwner(marker.get());
    m_markers[size_t(i)] = std::move(marker);

    if (request.arrowModelId != -1) {
        std::unique_ptr<TargetArrowEntity>& held = m_arrows[size_t(i)];
        if (held) held->OnRemove();
        auto* arrowNode = new SceneNode(0);
        // The arrow moves and turns with the player, which is why AimAtTarget has to cancel the
        // parent's turn.
        if (player.node != nullptr) player.node->AddChild(arrowNode);
        auto arrow = std::make_unique<TargetArrowEntity>(arrowNode, scene, request, level);
        arrow->owner = this;
        LoadModel(*arrow);
        arrowNode->SetOwner(arrow.get());
        held = std::move(arrow);
    }
    // Marks the request as done, so the next tick does not build it again.
    request.slot = -1;
}

void TargetMarkerModule::LoadModel(TargetArrowEntity& arrow)
{
    // Does nothing once a model is held, so Tick can call it repeatedly until the world delivers
    // one.
    if (arrow.model || m_world == nullptr) return;
    // The loaded model is shared by id; each arrow draws its own instance of it.
    if (std::shared_ptr<Model> built = m_world->LoadModel(arrow.modelId)) {
        arrow.model = CreatePooledModelCopy(*built, ModelCopyMode::Shared);
    }
}

void TargetMarkerModule::AimAtTarget(TargetArrowEntity& arrow)
{
    SceneNode* node = arrow.node;
    if (node == nullptr || node->GetParent() == nullptr) return;
    const Vector3 p = node->GetWorldPosition();
    const Matrix4x4& m = node->GetParent()->GetWorldTransform();
    // The parent's own turn, taken back out.
    float a = std::atan2(m(0, 2), m(0, 0));
    if (arrow.targetType == kTargetTile) {
        // The heading is measured from +z toward +x: a target 100 units along +x adds atan2(100,
        // 0), a quarter turn.
        a += std::atan2(arrow.x - p.x, arrow.z - p.z);
    } else if (SceneNode* target = TargetNode(arrow.targetType, arrow.targetIndex)) {
        const Vector3 t = target->GetWorldPosition();
        a += std::atan2(t.x - p.x, t.z - p.z);
    }
    // A quaternion about the y axis takes half the angle: a quarter turn gives (0, 0.707, 0,
    // 0.707).
    node->SetRotation({0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)});
    node->MarkDirty(kNodeRotationScaleChanged);
}

void TargetMarkerModule::AttachToTarget(TargetIconEntity& marker)
{
    SceneNode* node = marker.node;
    // Only icons whose node has no parent are handled, so those already hanging in the tree are
    // left alone.
    if (node == nullptr || node->GetParent() != nullptr) return;
    if (marker.targetType == kTargetNpc || marker.targetType == kTargetPlayer) {
        if (SceneNode* parent = TargetNode(marker.targetType, marker.targetIndex)) parent->AddChild(node);
        return;
    }
    if (marker.targetType != kTargetTile || m_world == nullptr) return;
    std::shared_ptr<EntityWorld> scene = m_world->CurrentScene();
    // A tile icon is hung again only under a scene other than the one it holds, and then takes
    // over the new scene.
    if (!scene || scene->entityRoot == nullptr || marker.scene == scene) return;
    marker.scene = scene;
    scene->entityRoot->AddChild(node);
}

// Both states are ignored: whatever the change, the icons and arrows of all slots are removed
// through their hooks.
void TargetMarkerModule::OnMainStateChange(int32_t, int32_t)
{
    for (std::unique_ptr<TargetIconEntity>& marker : m_markers)
        if (marker) {
            marker->OnRemove();
            marker.reset();
        }
    for (std::unique_ptr<TargetArrowEntity>& arrow : m_arrows)
        if (arrow) {
            arrow->OnRemove();
            arrow.reset();
        }
}

}  // namespace mrv
