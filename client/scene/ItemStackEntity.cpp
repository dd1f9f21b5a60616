// The item pile of one tile: ordering by value, the drawn entries, ground placement and the
// per-tick model requests.
#include <algorithm>
#include <cmath>

#include "client/assets/EntityPools.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/math/Noise.h"
#include "core/math/Projection.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr uint8_t kDirtyPosition = 7;
constexpr uint8_t kDirtyDetached = 0x47;
constexpr double kTwoPi = 6.283185307179586;

// One step of the shared game generator, answered as its whole 30-bit state.
uint32_t NextScatterDraw()
{
    // The state is shared, so each draw here also shifts the sequence for the generator's other
    // users. The mask keeps the result from 0 to 2^30 - 1.
    Lcg30& g = SharedLcg30();
    g.state = (MulMod30(g.state, g.multiplier) + 1) & 0x3FFFFFFFu;
    return g.state;
}
constexpr int32_t kGroundMode = 2;
// The ground under the tile centre without the modes' adjustments: where it equals the placed
// height, the models are tilted to follow it.
constexpr int32_t kPlainGroundMode = 0;
constexpr float kLift = 15.0f;
// Views with a shadow or reflection pass (passes 0 to 2 in the pass mask) draw no piles.
constexpr uint32_t kSpecialPasses = 0x7;
constexpr uint8_t kDirtyBounds = 1;

}  // namespace

// The sort key of the pile. Only stack mode 1 counts the quantity: cost 5 and quantity 10 give 5 *
// 11 = 55, while other objects count their plain cost. The product is unsigned so that a huge
// stack wraps instead of overflowing a signed value.
int32_t ItemStackValue(const ObjType& object, int32_t quantity)
{
    if (object.stackMode != 1) return object.cost;
    return int32_t(uint32_t(object.cost) * (uint32_t(quantity) + 1u));
}

ItemStackEntity::ItemStackEntity(SceneNode* pileNode, std::shared_ptr<EntityWorld> pileScene,
                                 DefinitionManager* pileDefinitions, int32_t pileLevel, int32_t x, int32_t z)
    : SceneEntity(pileNode, std::move(pileScene), kEntityItemStack, pileLevel), definitions(pileDefinitions)
{
    Reserve();
    highlight.hoverFrame = 0;
    if (node != nullptr) {
        node->SetPosition(Vector3(float(x), 0.0f, float(z)));
        node->MarkDirty(kDirtyPosition);
    }
    // Reads the x and z set above, so it has to follow them.
    PlaceOnGround();
    // However small a pile shows, the scene walk keeps it.
    if (node != nullptr) node->SetSizeCulled(false);
}

ItemStackEntity::~ItemStackEntity()
{
    drawn.clear();
    entries.clear();
}

// The objects callback, when set, replaces the definitions altogether. Null covers both an unknown
// id and definitions that are not ready, so callers must expect it for a valid item too.
ObjType* ItemStackEntity::ObjectOf(int32_t itemId) const
{
    if (objects) return objects(itemId);
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return nullptr;
    ObjTypeList* list = definitions->Objects();
    if (list == nullptr || itemId < 0) return nullptr;
    const auto* record = list->Get(itemId);
    return record != nullptr ? record->get() : nullptr;
}

// Higher value comes first. An entry whose object is not found goes ahead of the found ones, and
// two such entries count as equal, which keeps the strict ordering std::sort relies on.
bool ItemStackEntity::CompareEntries(const ItemStackEntry& a, const ItemStackEntry& b) const
{
    const ObjType* objectB = ObjectOf(b.itemId);
    if (objectB == nullptr) return false;
    const ObjType* objectA = ObjectOf(a.itemId);
    if (objectA == nullptr) return true;
    return ItemStackValue(*objectA, a.quantity) > ItemStackValue(*objectB, b.quantity);
}

void ItemStackEntity::AddEntry(int32_t itemId, int32_t quantity)
{
    ItemStackEntry entry;
    entry.itemId = itemId;
    entry.quantity = quantity;
    // Entries of the same item are not merged; each keeps its own quantity.
    entries.push_back(std::move(entry));
    sorted = false;
    SortEntries();
}

bool ItemStackEntity::RemoveItem(int32_t itemId)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->itemId == itemId) {
            // Takes out the first match only. Erasing keeps the order of the rest, so the drawn
            // entries are chosen again without a sort.
            entries.erase(it);
            SelectDrawnEntries();
            return true;
        }
    }
    return false;
}

// Changes every entry that matches both item and old quantity, but does not sort. The drawn copies
// keep the old quantity until the next SortEntries, which Tick calls.
void ItemStackEntity::ChangeQuantity(int32_t itemId, int32_t oldQuantity, int32_t newQuantity)
{
    for (ItemStackEntry& entry : entries) {
        if (entry.itemId == itemId && entry.quantity == oldQuantity) {
            entry.quantity = newQuantity;
            sorted = false;
        }
    }
}

void ItemStackEntity::SortEntries()
{
    if (sorted) return;
    if (!entries.empty()) {
        std::sort(entries.begin(), entries.end(),
                  [this](const ItemStackEntry& a, const ItemStackEntry& b) { return CompareEntries(a, b); });
        // Entries without an object sort to the front, so a last entry without one means that none
        // was found. The pile then stays unsorted and the next Tick tries again.
        if (ObjectOf(entries.back().itemId) != nullptr) sorted = true;
    }
    // Runs for an empty pile too, which clears what was drawn before.
    SelectDrawnEntries();
}

// Picks at most three entries of different items: the first, the next of another item, and the
// last one that differs from both. Items 7, 7, 9, 4, 9, 5 in sorted order give 7, 9 and 5.
void ItemStackEntity::SelectDrawnEntries()
{
    if (scene == nullptr) return;
    drawn.clear();
    if (!entries.empty()) {
        const int32_t a = entries.front().itemId;
        // These are copies, and Tick puts models into the copies only, so a new selection has to
        // obtain its models again.
        drawn.push_back(entries.front());
        int32_t b = a;
        bool haveB = false;
        const ItemStackEntry* third = nullptr;
        for (size_t i = 1; i < entries.size(); ++i) {
            const ItemStackEntry& e = entries[i];
            if (e.itemId == a) continue;
            if (!haveB) {
                b = e.itemId;
                haveB = true;
                drawn.push_back(e);
            } else if (e.itemId != b) {
                // Overwritten by each later match, so the entry nearest the end of the list wins.
                third = &e;
            }
        }
        if (third != nullptr) drawn.push_back(*third);
    }
    // Update never gets as far as its comparison with a height of -1, so this value always differs
    // there and every drawn model is placed anew.
    groundHeight = -1.0f;
}

// Sets the node's height from the ground, or to -1 while the square's tile data is incomplete or
// no height is known. That -1 is the mark for an unplaced pile: Tick and Update call this again
// while it stands, and IsVisible answers false.
void ItemStackEntity::PlaceOnGround()
{
    if (node == nullptr) return;
    SquareGround* square = nullptr;
    if (scene != nullptr) {
        const Vector3 at = GetWorldPosition();
        // A square is 32768 units wide, or 64 tiles of 512: x 40000 lies in square 1 and, by the
        // shift of 9 below, on tile 78.
        square = scene->SquareAtGrid(int32_t(at.x) >> 15, int32_t(at.z) >> 15);
    }
    Vector3 local = node->GetPosition();
    if (square != nullptr && square->IsTileDataComplete(SquareGround::kCurrent)) {
        const Vector3 at = GetWorldPosition();
        local.y = GetGroundHeightAt(at, kGroundMode).height;
        node->SetPosition(local);
        node->MarkDirty(kDirtyPosition);
        if (local.y == -1.0f) return;
        // The nearest level below the pile with the tile flag set becomes the support level; a
        // pile on level 2 looks at 1, then 0. The 4 stays when none has it. IsEntryHidden passes
        // the result to the cut-away test.
        supportLevel = 4;
        const int32_t tileX = int32_t(at.x) >> 9, tileZ = int32_t(at.z) >> 9;
        const SquareGridView tiles = scene->Tiles();
        for (int32_t l = level - 1; l >= 0; --l) {
            if (tiles.GetTileFlagBit4(l, tileX, tileZ) != 0) {
                supportLevel = l;
                break;
            }
        }
        groundHeight = -1.0f;
        return;
    }
    local.y = -1.0f;
    node->SetPosition(local);
    node->MarkDirty(kDirtyPosition);
    groundHeight = -1.0f;
}

void ItemStackEntity::Tick(SceneRenderer* renderer, AssetWorkerPool* workers, int32_t tick)
{
    // Has to come before the loops below, since it may rebuild the drawn list.
    SortEntries();
    if (node == nullptr) return;
    // Attached here rather than in the constructor, so a scene whose entity root appears later
    // still gets the node.
    if (node->GetParent() == nullptr && scene != nullptr && scene->entityRoot != nullptr) scene->entityRoot->AddChild(node);
    if (node->GetPosition().y == -1.0f) PlaceOnGround();
    for (ItemStackEntry& entry : drawn) {
        // Asked again each tick until the handle has a result, which also covers an object whose
        // definition was not found earlier. The quantity picks the variant, so one item can show
        // different models.
        if (!entry.model.PollResult()) {
            ObjType* object = ObjectOf(entry.itemId);
            ObjType* variant = object != nullptr ? object->GetStackVariant(entry.quantity) : nullptr;
            if (variant != nullptr && workers != nullptr) variant->GetModel(renderer, *workers, entry.model, nullptr);
        }
        // A handle holds the model being built while its job runs: only a finished build is
        // copied, or the copy keeps the unbuilt model's empty bounds and parts for good.
        if (entry.instance == nullptr && entry.model.PollResult()) {
            entry.instance = CreatePooledModelCopy(*entry.model.result, ModelCopyMode(2));
            // Shown at once: under the view's transitions the programs add the fade to the vertex
            // alpha, and a copy keeps the unset fade (-1), which would draw the pile at alpha 0.
            if (entry.instance != nullptr) entry.instance->fade = 0.0f;
        }
    }
    if (drawn.empty() || scene == nullptr) return;
    // UpdateHighlight uses every drawn instance without a null check, so a single missing copy
    // puts it off.
    for (const ItemStackEntry& entry : drawn)
        if (entry.instance == nullptr) return;
    UpdateHighlight(tick);
}

// Needs a scene and an instance in every drawn entry; Tick checks both before the call.
void ItemStackEntity::UpdateHighlight(int32_t tick)
{
    const WorldHighlightSettings& settings = scene->Highlight();
    if (settings.Enabled()) {
        const HighlightStyle& style = GetHighlightStyle(kHighlightStyle);
        // In this mode the pile counts as hovered on every tick, so the stamp has to be fresh
        // before the fade is worked out.
        if (style.mode == kHighlightKeptHovered) highlight.hoverFrame = tick;
        UpdateHighlightFade(highlight, settings, tick, kTickSeconds);
        HighlightOutput out;
        if (ComputeHighlightColour(style, highlight, settings, out, 1.0f)) {
            for (ItemStackEntry& entry : drawn) entry.instance->SetHighlight(out.colour, out.width);
            return;
        }
    }
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Reached when highlighting is off or gives no colour. Only models that still carry a visible
    // highlight are reset.
    for (ItemStackEntry& entry : drawn)
        if (entry.instance->highlightColour[3] > 0.0f) entry.instance->SetHighlight(none, 0.0f);
}

void ItemStackEntity::SetHighlight(bool on)
{
    for (ItemStackEntry& entry : drawn)
        if (entry.instance != nullptr) entry.instance->SetRenderableFlag8(on);
}

bool ItemStackEntity::HasHighlight() const
{
    for (const ItemStackEntry& entry : drawn)
        if (entry.instance != nullptr && entry.instance->HasRenderableFlag8()) return true;
    return false;
}

// Keeps the hover going only over consecutive frames: with a hover frame of 41, frame 42 is taken,
// but 44 needs force. A negative distance leaves the stored one as it is.
void ItemStackEntity::OnPickCandidate(int32_t frame, bool force, float distanceSquared)
{
    const int32_t mode = GetHighlightStyle(kHighlightStyle).mode;
    const bool switchOn = scene != nullptr && scene->HighlightDistanceOn();
    if (!(mode == kHighlightKeptHovered || (mode == kHighlightFadesWithDistance && switchOn))) return;
    if (force || frame == highlight.hoverFrame + 1) highlight.hoverFrame = frame;
    if (distanceSquared >= 0.0f) highlight.distanceSquared = distanceSquared;
}

void ItemStackEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (node == nullptr) return;
    if (node->GetPosition().y == -1.0f) {
        PlaceOnGround();
        if (node->GetPosition().y == -1.0f) {
            placed = false;
            return;
        }
        groundHeight = -1.0f;
    }
    Vector3 centre = GetWorldPosition();
    // The pile's position is the corner of its tile, so half of 512 leads to the centre.
    centre.x += 256.0f;
    centre.z += 256.0f;
    const float h = GetGroundHeightAt(centre, kGroundMode).height;
    if (h == -1.0f) {
        placed = false;
        return;
    }
    // While the pile stays placed and the ground keeps its height, the stored transforms are used
    // again. Working them out every frame would draw new random numbers and make scattered items
    // jump about.
    const bool recompute = !placed || h != groundHeight;
    groundHeight = h;
    placed = false;
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->instance == nullptr) {
            // Forces a new placement on the next update, so that a model arriving later gets a
            // transform.
            groundHeight = -1.0f;
            continue;
        }
        if (recompute) {
            Matrix4x4 transform = node->GetWorldTransform();
            const ObjType* object = ObjectOf(it->itemId);
            const bool scatter = object != nullptr && object->randomPlacement;
            float dx = 256.0f, dz = 256.0f;
            if (scatter) {
                // A 30-bit draw times 2^-23 spans 0 to 128, so the offset runs from 192 to 320,
                // around the tile centre. A draw of 2^29 gives 64 + 192 = 256, the centre itself.
                dx = float(double(NextScatterDraw()) * 0x1p-23 + 192.0);
                dz = float(double(NextScatterDraw()) * 0x1p-23 + 192.0);
            }
            const float dy = GetGroundOffset(float(int32_t(dx)), float(int32_t(dz)), kGroundMode);
            // The offsets follow the node's own axes, so the pile moves along with a turned node.
            transform.SetRow(3, transform.Row(3) + transform.Row(0) * dx + transform.Row(1) * dy + transform.Row(2) * dz);
            if (scatter) {
                // Spans half a turn to either side; a draw of 2^29 gives angle 0. Only rows 0 and
                // 2 are mixed, so the model turns about its vertical axis and the position in row
                // 3 stays.
                const float angle = float(double(NextScatterDraw()) * kTwoPi / 0x1p30 - kTwoPi / 2.0);
                const float c = std::cos(angle), s = std::sin(angle);
                const Vector4 row0 = transform.Row(0), row2 = transform.Row(2);
                transform.SetRow(0, row0 * c - row2 * s);
                transform.SetRow(2, row0 * s + row2 * c);
            }
            // A model without a box has no corners to follow the ground with.
            const bool tilts = !it->instance->bounds.IsEmpty() &&
                               GetGroundHeightAt(centre, kPlainGroundMode).height == groundHeight;
            if (tilts &&
                !AlignToGround(scene.get(), GetRenderLevel(), it->instance->bounds, transform, kPlainGroundMode)) {
                // Without ground to follow, the pile is not shown, and the reset height makes the
                // next update start over.
                placed = false;
                groundHeight = -1.0f;
                return;
            }
            // Added after the tilt and straight to the world height, so the slope does not change
            // its direction.
            transform(3, 1) += kLift;
            it->transform = transform;
        }
        ApplySquareEnvironment(*it->instance, it->transform);
        FrameCharacterModels().push_back(it->instance);
        placed = true;
    }
}

void ItemStackEntity::ApplySquareEnvironment(Model& target, const Matrix4x4& transform) const
{
    if (scene == nullptr) return;
    SHIrradianceTerms terms;
    // Copied only on success; otherwise the model keeps the irradiance it had.
    if (scene->GetEnvironmentAt(transform(3, 0), transform(3, 2), uint64_t(FrameClock::NowMs()), terms))
        target.irradiance = terms;
}

bool ItemStackEntity::IsEntryHidden(const Vector3& position) const
{
    const EntityWorld* world = scene.get();
    if (world == nullptr) return false;
    // An active hidden area with marked tiles decides alone, tile by tile; the cut-away by levels
    // counts only without one.
    if (world->hiddenArea.active && world->hiddenArea.markedTiles > 0)
        return world->IsTileHidden(level, int32_t(position.x) / 512, int32_t(position.z) / 512);
    return world->IsCutAway(level, supportLevel);
}

void ItemStackEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                             EffectBlockSet& effects)
{
    if (!IsVisible() || (view.passMask & kSpecialPasses) != 0) return;
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->instance == nullptr) continue;
        const Vector3 position(it->transform(3, 0), it->transform(3, 1), it->transform(3, 2));
        // A translation of exactly zero is taken as a transform that has not been filled in.
        if (position == Vector3(0.0f, 0.0f, 0.0f) || IsEntryHidden(position)) continue;
        it->instance->SetWorldTransform(it->transform);
        it->instance->Render(slots, renderer, view, effects, nullptr);
    }
}

// Gathers the drawn models' boxes in world space. The screen circle and the pick test use that
// union, while the screen rectangle uses the node's own bounds, which are brought up to date
// before they are read.
void ItemStackEntity::UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform)
{
    if (view == nullptr || node == nullptr || !IsVisible()) return;
    AABB box;
    for (const ItemStackEntry& entry : drawn) {
        if (entry.instance == nullptr) continue;
        AABB placed = entry.instance->bounds;
        if (placed.IsEmpty()) continue;
        placed.Transform(entry.transform);
        box.Union(placed);
    }
    if ((node->Flags() & NodeBoundsChanged) != 0) node->UpdateBounds();
    const ViewCamera& camera = view->desc.camera;
    BoxProjection projected;
    const bool onScreen = ProjectBoxToScreenRect(projected, camera.projection, camera.viewProjection, view->width,
                                                 view->height, node->GetWorldBounds());
    screenRect = {projected.bottomX, projected.bottomY, projected.topX, projected.topY, projected.radius, onScreen};
    ScreenCircle circle;
    const bool inView = !box.IsEmpty() && ProjectBoxToScreenCircle(circle, camera.view, camera.projection,
                                                                   camera.viewProjection, view->width, view->height,
                                                                   box);
    screenCircle = {circle.x, circle.y, circle.radius, inView};
    if (!box.IsEmpty()) {
        AABB local = box;
        // Takes off the node's translation only, to turn the world box into local bounds. They are
        // set after the rectangle was projected, so they count from the next bounds update.
        local.Translate(Vector3(-worldTransform(3, 0), -worldTransform(3, 1), -worldTransform(3, 2)));
        node->SetLocalBounds(local);
        node->MarkDirty(kDirtyBounds);
    }
    if (!inView) return;
    // The view's pick list shares ownership, so a pile whose weak self reference is unset or
    // expired is left out.
    std::shared_ptr<ItemStackEntity> self = selfRef.lock();
    if (self != nullptr && level == view->currentLevel) view->pickables.push_back(std::move(self));
}

void ItemStackEntity::OnRemove()
{
    drawn.clear();
    entries.clear();
    if (node != nullptr) {
        node->RemoveFromParent();
        node->MarkDirty(kDirtyDetached);
    }
    // Without a scene a later Tick cannot attach the node again.
    scene.reset();
    groundHeight = -1.0f;
    placed = false;
}

// One finished model is enough for the pile to show, even while others are still loading.
bool ItemStackEntity::IsVisible() const
{
    if (!placed || node == nullptr || node->GetPosition().y == -1.0f) return false;
    for (const ItemStackEntry& entry : drawn)
        if (entry.instance != nullptr) return true;
    return false;
}

}  // namespace mrv
