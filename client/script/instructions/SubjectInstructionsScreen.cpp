// Where the run's subject, scenery subject and item-pile subject lie on the screen, how tall
// they are, their names and forced highlights, and the scenery lookup by tile and id. Every
// instruction that reads a reference fails while it is empty.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "client/config/records/LocType.h"
#include "client/login/LoginRecords.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "client/scene/world/WorldScene.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/SubjectInstructions.h"
#include "client/text/SpriteGlyphMap.h"
#include "core/math/Projection.h"

namespace mrv {
namespace {

using namespace subject;

// Half of a 512-unit tile. Added to x and z of an item pile's position before it is projected.
constexpr int32_t kHalfTile = 256;

// Fills out as left, top, width and height, the order in which PushScreenPoint reads it. Without
// scene access the four are 0, which puts a projected point at 0, 0.
void Viewport(ScriptClient& client, int32_t (&out)[4])
{
    if (ScriptSceneAccess* access = client.SceneAccess()) {
        access->WorldViewport(out);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

// The screen x, y and depth of a world point of an entity in its scene: the viewport's
// top-left and depth -1 without a scene, the top-left and depth 1 behind the camera.
ScriptStatus& PushScreenPoint(ScriptClient& client, ScriptState& state, const SceneEntity* entity, int32_t offset)
{
    // The height offset is popped before the entity is tested, so the argument leaves the stack
    // even when the reference is empty and the instruction fails.
    const int32_t dy = state.PopInt();
    if (state.Faulted() || entity == nullptr) return ScriptSystem::Fail();
    Vector3 p = const_cast<SceneEntity*>(entity)->GetWorldPosition();
    if (offset != 0) {
        p.x += float(offset);
        p.z += float(offset);
    }
    // dy is in world units and is added before projection, so its effect on screen shrinks with
    // distance under a perspective camera.
    p.y += float(dy);
    int32_t viewport[4];
    Viewport(client, viewport);
    // These starting values give the fallback result: -1 * 0.5 + 0.5 is 0, so a point that is not
    // projected lands on the viewport's left and top edge.
    float nx = -1.0f, ny = -1.0f;
    int32_t depth = -1;
    Matrix4x4 view, viewProjection;
    if (entity->Scene() != nullptr && entity->Scene()->GetViewMatrices(view, viewProjection)) {
        const Vector4 c = TransformPoint(p, viewProjection);
        // A negative w means the point is behind the camera. Dividing by it would mirror the point
        // back into view, so nx and ny keep their starting values.
        if (c.w >= 0.0f) {
            // Depth comes from the view matrix alone and is thus a distance along the camera's
            // axis in world units, cut to a whole number, not the projected z.
            depth = int32_t(TransformPoint(p, view).z);
            nx = c.x / c.w;
            // Negated because y grows upwards in clip space and downwards on the screen.
            ny = -c.y / c.w;
        } else {
            depth = 1;
        }
    }
    // Maps -1..1 onto the viewport. With a viewport of 0, 0, 800, 600, nx = 0.5 gives 800 * 0.75 =
    // 600, and ny = -0.5 gives 600 * 0.25 = 150 in the next line.
    const int32_t x = int32_t(float(viewport[0]) + float(viewport[2]) * (nx * 0.5f + 0.5f));
    const int32_t y = int32_t(float(viewport[1]) + float(viewport[3]) * (ny * 0.5f + 0.5f));
    return PushInts(state, {x, y, depth});
}

// The cached rectangle widened by its margin; else, for a scenery object, its world bounds
// projected; else five zeros.
ScriptStatus& GetEntityScreenRect(ScriptClient& client, ScriptState& state, SceneEntity* entity)
{
    if (entity == nullptr) return ScriptSystem::Fail();
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, margin = 0;
    bool found = false;
    // A valid cached rectangle wins over projecting the bounds and works for any kind of entity;
    // the projection below is for scenery alone.
    if (entity->screenRect.valid) {
        const EntityScreenRect& r = entity->screenRect;
        x1 = r.x0, y1 = r.y0, x2 = r.x1, y2 = r.y1, margin = r.b;
        found = true;
    } else if (entity->kind == kEntityLoc && entity->node != nullptr && entity->Scene() != nullptr) {
        // The comparisons below turn down bounds whose maximum lies under their minimum, as an
        // empty box has. A flat box, with both equal on an axis, still passes.
        const AABB& box = entity->node->GetWorldBounds();
        Matrix4x4 view, viewProjection;
        if (box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z &&
            entity->Scene()->GetViewMatrices(view, viewProjection)) {
            // Invert works in place, so it gets a copy: view itself stays as GetViewMatrices
            // filled it. The determinant is an output that is not used afterwards.
            Matrix4x4 inverse = view;
            float determinant = 0.0f;
            Matrix4x4::Invert(inverse, &determinant);
            // viewProjection is view times projection, so putting the inverse view in front
            // cancels the view and leaves the projection alone, which ProjectBoxToScreenRect takes
            // beside the combined matrix.
            const Matrix4x4 projection = inverse * viewProjection;
            int32_t viewport[4];
            Viewport(client, viewport);
            BoxProjection out;
            if (ProjectBoxToScreenRect(out, projection, viewProjection, viewport[2], viewport[3], box)) {
                x1 = out.bottomX, y1 = out.bottomY, x2 = out.topX, y2 = out.topY, margin = out.radius;
                found = true;
            }
        }
    }
    // The first of the five values is the found flag, so a script can tell "no rectangle" from a
    // rectangle at the origin.
    if (!found) return PushInts(state, {0, 0, 0, 0, 0});
    // The corners can come in either order, so they are sorted before the margin widens them: x1 =
    // 120, x2 = 80 and a margin of 5 give 75 and 125.
    return PushInts(state, {1, std::min(x1, x2) - margin, std::min(y1, y2) - margin, std::max(x1, x2) + margin,
                            std::max(y1, y2) + margin});
}

// Shared by the three height instructions. The height is the entity's own measure from GetHeight,
// not a size on the screen.
ScriptStatus& PushHeight(ScriptState& state, const SceneEntity* entity)
{
    if (entity == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {entity->GetHeight()});
}

// NPCs show every name; players hide theirs unless the mode shows all (0, 3) or the mode is 1
// and the player is on the name list.
bool IsNameHidden(ScriptClient& client, const CharacterEntity& character)
{
    if (character.kind != kEntityPlayer) return false;
    ScriptSceneAccess* access = client.SceneAccess();
    // Without scene access the mode counts as 0, so names are shown.
    const int32_t mode = access != nullptr ? access->NameDisplayMode() : 0;
    if (mode == 0 || mode == 3) return false;
    // Reached for mode 1 and for modes other than 0 and 3. Mode 1 hides the players who are not on
    // the list; mode 2, for one, hides them whether listed or not. The cast relies on the kind
    // test at the top of the function.
    return !(mode == 1 && static_cast<const PlayerEntity&>(character).inNameList != 0);
}

}  // namespace

ScriptStatus& OpGetSubjectScreenPosition(ScriptClient& client, ScriptState& state)
{
    return PushScreenPoint(client, state, Subject(state).get(), 0);
}

ScriptStatus& OpGetScenerySubjectScreenPosition(ScriptClient& client, ScriptState& state)
{
    return PushScreenPoint(client, state, ScenerySubject(state).get(), 0);
}

ScriptStatus& OpGetPileSubjectScreenPosition(ScriptClient& client, ScriptState& state)
{
    // The pile is the one reference that gets an offset: half a tile along x and z. The other two
    // project the entity's position as it is.
    return PushScreenPoint(client, state, PileSubject(state).get(), kHalfTile);
}

ScriptStatus& OpGetSubjectHeight(ScriptClient&, ScriptState& state) { return PushHeight(state, Subject(state).get()); }

ScriptStatus& OpGetScenerySubjectHeight(ScriptClient&, ScriptState& state)
{
    return PushHeight(state, ScenerySubject(state).get());
}

ScriptStatus& OpGetPileSubjectHeight(ScriptClient&, ScriptState& state)
{
    return PushHeight(state, PileSubject(state).get());
}

ScriptStatus& OpGetSubjectScreenRect(ScriptClient& client, ScriptState& state)
{
    return GetEntityScreenRect(client, state, Subject(state).get());
}

ScriptStatus& OpGetScenerySubjectScreenRect(ScriptClient& client, ScriptState& state)
{
    return GetEntityScreenRect(client, state, ScenerySubject(state).get());
}

ScriptStatus& OpGetPileSubjectScreenRect(ScriptClient& client, ScriptState& state)
{
    return GetEntityScreenRect(client, state, PileSubject(state).get());
}

// Tells whether the subject is the entity named in the login reply. Without a login record the
// answer is 0; an empty subject fails.
ScriptStatus& OpIsSubjectLocalEntity(ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<SceneEntity> entity = Subject(state);
    if (entity == nullptr) return ScriptSystem::Fail();
    const LoginReplyRecord* record = client.LoginRecord();
    // Only the low 24 bits of the two keys are compared, the top byte is ignored: 0x02001234 and
    // 0x01001234 differ by 0x03000000, which the mask removes, so they count as the same.
    const bool same = record != nullptr && ((uint32_t(record->entityReference) ^ GetTargetKey(*entity)) & 0x00FFFFFFu) == 0;
    return PushInts(state, {same ? 1 : 0});
}

ScriptStatus& OpGetSubjectDisplayName(ScriptClient& client, ScriptState& state)
{
    const CharacterEntity* character = AsCharacter(Subject(state).get());
    // Null covers an empty subject as well as one that is not a character, such as scenery; both
    // fail.
    if (character == nullptr || state.Faulted()) return ScriptSystem::Fail();
    std::string text;
    // A hidden or missing name is no failure: the empty string is pushed and the script goes on.
    if (!IsNameHidden(client, *character) && !character->name.empty()) {
        SpriteGlyphMap* glyphs = client.SpriteGlyphs();
        if (glyphs != nullptr && glyphs->Enabled()) {
            // With the glyph map enabled the pushed text is its converted form, so it need not
            // equal the stored name.
            glyphs->ApplyToText(character->name, text);
        } else {
            text = character->name;
        }
    }
    state.PushString(text);
    return ScriptStatus::Continue;
}

// Unlike OpGetSubjectDisplayName this neither asks IsNameHidden nor runs the text through the
// glyph map.
ScriptStatus& OpGetSubjectTitledName(ScriptClient&, ScriptState& state)
{
    const CharacterEntity* character = AsCharacter(Subject(state).get());
    if (character == nullptr || state.Faulted()) return ScriptSystem::Fail();
    state.PushString(character->GetTitledName(true));
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetSubjectNpcForcedHighlight(ScriptClient&, ScriptState& state)
{
    std::shared_ptr<SceneEntity> entity = Subject(state);
    if (entity == nullptr) return ScriptSystem::Fail();
    // A subject that is not an NPC reads as 0, whereas the setter below fails for it.
    const NpcEntity* npc = AsNpc(entity.get());
    return PushInts(state, {npc != nullptr && npc->highlightForced != 0 ? 1 : 0});
}

ScriptStatus& OpSetSubjectNpcForcedHighlight(ScriptClient&, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    NpcEntity* npc = AsNpc(Subject(state).get());
    if (state.Faulted() || npc == nullptr) return ScriptSystem::Fail();
    // Stored as 0 or 1 whatever the script passes; a negative flag switches it off.
    npc->highlightForced = flag > 0 ? 1 : 0;
    return ScriptStatus::Continue;
}

// A batched instance has no style override of its own: it reads 0 and cannot be set.
ScriptStatus& OpGetSceneryForcedHighlight(ScriptClient&, ScriptState& state)
{
    std::shared_ptr<LocEntityBase> subject = ScenerySubject(state);
    if (subject == nullptr) return ScriptSystem::Fail();
    // The cast separates a scenery object with an entity of its own from a batched instance, for
    // which it gives null.
    const auto* loc = dynamic_cast<const LocEntity*>(subject.get());
    return PushInts(state, {loc != nullptr && loc->kind == kEntityLoc && loc->highlightStyleOverride != 0 ? 1 : 0});
}

ScriptStatus& OpSetSceneryForcedHighlight(ScriptClient&, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    // An empty reference and a batched instance both come out of the cast as null, so one test
    // covers the two.
    auto* loc = dynamic_cast<LocEntity*>(ScenerySubject(state).get());
    if (state.Faulted() || loc == nullptr || loc->kind != kEntityLoc) return ScriptSystem::Fail();
    loc->highlightStyleOverride = flag > 0 ? 1 : 0;
    return ScriptStatus::Continue;
}

// The first scenery object of the tile's cell with the id standing at (level, x, z) becomes the
// scenery subject; a tile of -1, outside the loaded squares or without that object keeps it.
ScriptStatus& OpFindScenerySubject(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const int32_t packed = v[0], id = v[1];
    int32_t found = 0;
    ScriptSceneAccess* access = client.SceneAccess();
    WorldManager* worlds = access != nullptr ? access->Scenes() : nullptr;
    WorldScene* scene = worlds != nullptr ? worlds->CurrentScene() : nullptr;
    if (packed != -1 && scene != nullptr) {
        // Two bits of level, then 14 bits each of x and z. Level 1, x 3200, z 3210 is 268435456 +
        // 52428800 + 3210 = 320867466. The masks also drop the sign bits that the right shift of a
        // negative value brings in.
        const int32_t level = packed >> 28 & 3, x = packed >> 14 & 0x3FFF, z = packed & 0x3FFF;
        // Null when the tile is outside the loaded squares; found then stays 0.
        if (LocEntityManager* cell = scene->FindLocCell(x, z)) {
            LocEntityManager::Found at = cell->FindById(level, x, z, id);
            // A match is either an entity of its own or an instance in a batch. The first is
            // preferred, and both end up as the same base type.
            std::shared_ptr<LocEntityBase> loc = at.loc ? at.loc : at.instance.entity;
            if (loc != nullptr) {
                // The one place that replaces the scenery subject, after the null test, so a
                // failed search leaves the earlier one usable.
                SetScenerySubject(state, std::move(loc));
                found = 1;
            }
        }
    }
    return PushInts(state, {found});
}

ScriptStatus& OpGetScenerySubjectName(ScriptClient&, ScriptState& state)
{
    // The copy keeps the object alive while its type and name are read.
    std::shared_ptr<LocEntityBase> subject = ScenerySubject(state);
    if (subject == nullptr || state.Faulted()) return ScriptSystem::Fail();
    const std::shared_ptr<LocType>& type = subject->GetDefinitionRef();
    // An object without a type pushes an empty string and does not fail.
    state.PushString(type != nullptr ? std::string(type->name.View()) : std::string());
    return ScriptStatus::Continue;
}

}  // namespace mrv
