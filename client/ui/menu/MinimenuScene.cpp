// The options of the world under the mouse: the ground entry of the tile the pick ray meets,
// then the options of every NPC, player, item stack and scenery object the pick finds, farthest
// first so that the nearest object's options come out on top. Every scene entry is kept, so the
// world view can file them again while the mouse stands still.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/config/ParamMap.h"
#include "client/config/records/LocType.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"
#include "core/math/Matrix.h"

namespace mrv {
namespace {

// Bits of the interface manager's target mask: they say which kinds of thing the component that
// started target mode can be used on. A mask of 10 (2 + 8) accepts NPCs and other players, but not
// the local player, who has a bit of their own.
constexpr int32_t kMaskStacks = 1 << 0;
constexpr int32_t kMaskNpcs = 1 << 1;
constexpr int32_t kMaskLocs = 1 << 2;
constexpr int32_t kMaskPlayers = 1 << 3;
constexpr int32_t kMaskSelf = 1 << 4;
constexpr int32_t kMaskTiles = 1 << 6;
// A character's options are filed only while the menu holds at most this many entries. The test is
// made once per character, so the options of the last one admitted can take the count past it.
// Scenery and item stacks are not held to it.
constexpr size_t kCharacterRoom = 399;
// In scene units: 4096 / 512 is eight tiles.
constexpr int32_t kBehindGround = 4096;

const PlayerEntity* AsPlayer(const SceneEntity* e) { return dynamic_cast<const PlayerEntity*>(e); }

// Gives 0 for null and for an entity that is not a player, so level differences can be worked out
// without a local player.
int32_t CombatLevelOf(const std::shared_ptr<SceneEntity>& entity)
{
    const PlayerEntity* player = AsPlayer(entity.get());
    return player != nullptr ? player->levels[0] : 0;
}

// The active type wins over the base type. The result is null when neither is set, and is borrowed
// from the NPC.
const NpcType* TypeOf(const NpcEntity& npc)
{
    return npc.activeType != nullptr ? npc.activeType.get() : npc.baseType.get();
}

}  // namespace

// The difference is the local player's level minus the other's, so negative means the other is
// stronger and runs towards red. Level 50 against 57 gives -7 and ff3000; 50 against 45 gives 5
// and 80ff00. Each test relies on the ones before it having failed, so their order matters.
std::string Minimenu::LevelColour(int32_t difference)
{
    if (difference <= -10) return "<col=0xff0000>";
    if (difference <= -7) return "<col=0xff3000>";
    if (difference <= -4) return "<col=0xff7000>";
    if (difference <= -1) return "<col=0xffb000>";
    if (difference == 0) return "<col=0xffff00>";
    if (difference <= 3) return "<col=0xc0ff00>";
    if (difference <= 6) return "<col=0x80ff00>";
    if (difference <= 9) return "<col=0x40ff00>";
    return "<col=0x00ff00>";
}

// True the first time a character is seen under a stamp, false after that. This keeps a character
// that is both picked directly and found standing with another from being listed twice. Primary
// and secondary entries have separate sets, so filling one does not block the other.
bool Minimenu::StampCharacter(const SceneEntity& character, int32_t stamp, bool secondary)
{
    std::unordered_set<const SceneEntity*>& visited = secondary ? m_secondaryStamps : m_stamps;
    int32_t& value = secondary ? m_secondaryStampValue : m_stampValue;
    // A new stamp empties the set. The addresses in it serve as identities and are not followed,
    // so one left from an earlier pass could match a different character that now lives there.
    if (stamp != value) {
        visited.clear();
        value = stamp;
    }
    return visited.insert(&character).second;
}

// Leaves the list empty when there are no ids or no requirement definitions; the callers then pass
// null instead of an empty list.
void Minimenu::QuestSprites(std::span<const int32_t> questIds, std::vector<int32_t>& out) const
{
    out.clear();
    RequirementDefinitions* requirements = m_host != nullptr ? m_host->Requirements() : nullptr;
    if (requirements != nullptr && !questIds.empty()) CollectSpriteIds(*requirements, questIds, out);
}

int32_t Minimenu::SceneEntryCursor() const
{
    // The value the scripts set beside the default cursor, for scene options without a cursor.
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    return interfaces != nullptr ? interfaces->DefaultCursorValue() : -1;
}

bool Minimenu::PassesTargetParam(const ParamMap* params) const
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    const int32_t param = interfaces != nullptr ? interfaces->TargetParam() : -1;
    int32_t defaultValue = 0;
    // Passes when the target source names no parameter or the parameter has no known default.
    // Dereferencing the host is sound here, since a value other than -1 can only have come through
    // it.
    if (param == -1 || !m_host->ParamDefault(param, defaultValue)) return true;
    const Variant* value = params != nullptr ? params->Find(param) : nullptr;
    // The thing must carry the parameter with a value other than the default: with a default of 0,
    // a missing value or a 0 is refused and a 1 accepted.
    return value != nullptr && value->AsInt() != defaultValue;
}

// The source goes into argument 1, where WalkHere reads it to choose between the scene packet and
// the minimap packet.
void Minimenu::AddWalkHereEntry(int32_t tileX, int32_t tileZ, int32_t source)
{
    // The key packs the tile into one number: tile (3, 5) gives 3 * 65536 + 5 = 196613. The shift
    // is done unsigned so that a large x cannot overflow a signed value.
    AddEntry(m_walkHereText, "", m_walkHereCursor, GetMinimenuAction(23), nullptr, -1, source, tileX, tileZ, true, false,
             int32_t(uint32_t(tileX) << 16 | uint32_t(tileZ)), false, true, nullptr, false, 3);
}

void Minimenu::AddMinimapTileEntry(int32_t tileX, int32_t tileZ)
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces == nullptr || !interfaces->TargetMode() || (interfaces->TargetMask() & kMaskTiles) == 0) {
        AddWalkHereEntry(tileX, tileZ, 1);
        return;
    }
    InterfaceList* list = interfaces->Interfaces();
    // Starts as Missing so that having no interface list ends in the same branch as a component
    // that does not exist.
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Component> source =
        list != nullptr ? list->GetComponent(status, interfaces->TargetComponentId(), interfaces->TargetChildIndex())
                        : nullptr;
    // The component's archive is still loading: nothing is filed, but target mode stays on so that
    // a later call can succeed.
    if (status == ArchiveStatus::Pending) return;
    if (status != ArchiveStatus::Ready || source == nullptr) {
        // The component that started target mode can no longer be found, so the mode has nothing
        // to act for and is ended.
        interfaces->ExitTargetMode();
        return;
    }
    // The source's own key: its packed id (-1 in a half that holds 0xFFFF) + 5 x its child index.
    const uint32_t high = source->interfaceId == kNoIndex ? 0xFFFFu : source->interfaceId;
    const uint32_t low = source->componentIndex == kNoIndex ? 0xFFFFu : source->componentIndex;
    const int32_t child = source->IsStatic() ? -1 : int32_t(source->childIndex);
    // Interface 2, component 3, child 4 gives 131075 + 20 = 131095; a static component counts as
    // child -1 and gives 131070. Unsigned arithmetic makes the wrap for -1 well defined.
    const int32_t key = int32_t((high << 16 | low) + 5u * uint32_t(child));
    AddEntry(interfaces->TargetVerb(), " -> ", interfaces->TargetEntryCursor(), GetMinimenuAction(59), nullptr,
             source->GetObjectId(), 0, tileX, tileZ, true, false, key, false, true, nullptr, false, 3);
}

// Files one numbered option of an NPC. The NPC's index serves as argument 1 and as the group key,
// so the options of one NPC share a key.
void Minimenu::AddNpcOption(const std::shared_ptr<SceneEntity>& npc, int32_t index, int32_t cursor,
                            const std::string& target, const std::string& verb, bool late,
                            const std::vector<int32_t>* spriteIds, bool secondary, int32_t priority)
{
    static constexpr int32_t kFirst[6] = {9, 10, 11, 12, 13, 1003};
    static constexpr int32_t kLate[6] = {2009, 2010, 2011, 2012, 2013, 3003};
    // An index outside 1 to 5 falls back to slot 0. Option 1 is action 10, or 2010 when late;
    // option 5 breaks the run with 1003 and 3003.
    const size_t slot = index >= 1 && index <= 5 ? size_t(index) : 0;
    const int32_t action = late ? kLate[slot] : kFirst[slot];
    const int32_t npcIndex = npc != nullptr ? npc->GetIndex() : -1;
    if (cursor == -1) cursor = SceneEntryCursor();
    AddEntry(verb, target, cursor, GetMinimenuAction(action), npc, -1, npcIndex, 0, 0, true, false, npcIndex, false, true,
             spriteIds, secondary, priority);
}

// Files either the single target mode entry or the NPC's own options. The attack and examine verbs
// may be held back to a second pass, depending on the host's attack mode.
void Minimenu::AddNpcEntries(const std::shared_ptr<SceneEntity>& entity, bool secondary, int32_t stamp)
{
    auto* npc = dynamic_cast<NpcEntity*>(entity.get());
    // The character is stamped before the checks below, so one that they refuse is not tried again
    // under the same stamp.
    if (npc == nullptr || !StampCharacter(*npc, stamp, secondary)) return;
    const NpcType* type = TypeOf(*npc);
    if (m_entries.size() > kCharacterRoom || type == nullptr || !type->flag107) return;

    std::string name = npc->name;
    const int32_t level = npc->combatLevel;
    const int32_t localLevel = m_host != nullptr ? CombatLevelOf(m_host->LocalPlayerEntity()) : 0;
    // Levels 0 and -1 stand for no level and add nothing to the name.
    if (level != 0 && level != -1) name += LevelColour(localLevel - level) + " (" + m_texts.level + std::to_string(level) + ")";
    std::vector<int32_t> sprites;
    QuestSprites(std::span<const int32_t>(type->idList160.begin(), type->idList160.end()), sprites);
    const std::vector<int32_t>* spriteIds = sprites.empty() ? nullptr : &sprites;

    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces != nullptr && interfaces->TargetMode()) {
        if ((interfaces->TargetMask() & kMaskNpcs) != 0 && PassesTargetParam(type->Params().get())) {
            AddEntry(interfaces->TargetVerb(), interfaces->TargetName() + " -> <col=ffff00>" + name,
                     interfaces->TargetEntryCursor(), GetMinimenuAction(8), entity, -1, npc->GetIndex(), 0, 0, true, false,
                     npc->GetIndex(), false, true, spriteIds, secondary, 0);
        }
        // In target mode the NPC's own options are left out, even when the mask or the parameter
        // refused the NPC.
        return;
    }

    const std::string target = "<col=ffff00>" + name;
    const int32_t mode = m_host != nullptr ? m_host->NpcAttackMode() : 0;
    const std::string_view attack = m_texts.attack;
    const std::string_view examine = m_texts.examine;
    auto optionText = [&](int32_t n) -> std::string {
        const auto& text = type->options[size_t(n)];
        return std::string(text.View());
    };
    // A -1 from here is replaced by the scene cursor in AddNpcOption.
    auto cursorOf = [&](int32_t n) { return type->idSlots.Empty() ? -1 : type->idSlots[size_t(n)]; };
    auto file = [&](int32_t n, bool late, int32_t priority) {
        AddNpcOption(entity, n, cursorOf(n), target, optionText(n), late, spriteIds, secondary, priority);
    };
    bool deferred = false;
    // Runs from the last option to the first, because entries filed later come out higher: option
    // 0 ends up above option 5.
    for (int32_t n = 5; n >= 0; --n) {
        const std::string text = optionText(n);
        if (text.empty()) continue;
        const bool isAttack = text == attack;
        const bool isExamine = !isAttack && text == examine;
        if (!isAttack && !isExamine) {
            file(n, false, 2);
            continue;
        }
        // Once one of these verbs is held back, the second pass files them all, so the rest must
        // be skipped here or they would appear twice.
        if (deferred) continue;
        const int32_t priority = isAttack ? 0 : 1;
        // Modes 0 and 1 hold the verbs back only for types whose modeFlag is 1, mode 2 does so for
        // every type, and mode 3 drops attack but keeps examine. Other modes file both in place.
        if (mode == 0 || mode == 1) {
            if (type->modeFlag == 1) deferred = true;
            else file(n, false, priority);
        } else if (mode == 2) {
            deferred = true;
        } else if (mode == 3) {
            if (isExamine) file(n, false, priority);
        } else {
            file(n, false, priority);
        }
    }
    if (!deferred) return;
    // Mode 2 uses the late actions throughout, mode 1 only against a stronger NPC. In mode 1, with
    // a local level of 50, attack as option 1 becomes action 2010 on a level 60 NPC and stays 10
    // on a level 40 one. In mode 0 holding back changes just the order of filing.
    const bool late = mode == 2 || (mode == 1 && level > localLevel);
    for (int32_t n = 0; n <= 5; ++n) {
        const std::string text = optionText(n);
        if (text.empty()) continue;
        if (text == attack) file(n, late, 0);
        else if (text == examine) file(n, late, 1);
    }
}

// Files a player's options, with the local player as a special case. It may also add the player's
// name to the walk entry, so that entry has to be filed first, as AddSceneEntries does.
void Minimenu::AddPlayerEntries(const std::shared_ptr<SceneEntity>& entity, int32_t stamp)
{
    auto* player = dynamic_cast<PlayerEntity*>(entity.get());
    if (player == nullptr || !StampCharacter(*player, stamp)) return;
    if (m_entries.size() > kCharacterRoom) return;
    std::string name = player->GetTitledName(true);
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    const bool targetMode = interfaces != nullptr && interfaces->TargetMode();
    const std::shared_ptr<SceneEntity> localEntity = m_host != nullptr ? m_host->LocalPlayerEntity() : nullptr;
    const PlayerEntity* local = AsPlayer(localEntity.get());
    // The local player gets the use-on-self entry or nothing. Argument 1 is 0 here because
    // UseOnSelf takes the index from the host.
    if (local == player) {
        if (targetMode && (interfaces->TargetMask() & kMaskSelf) != 0) {
            AddEntry(interfaces->TargetVerb(), interfaces->TargetName() + " -> <col=ffffff>" + m_texts.self,
                     interfaces->TargetEntryCursor(), GetMinimenuAction(16), entity, -1, 0, 0, 0, true, false,
                     player->GetIndex(), false, true, nullptr, false, 3);
        }
        return;
    }

    const int32_t localLevel = local != nullptr ? local->levels[0] : 0;
    const int32_t localRange = local != nullptr ? local->levels[2] : -1;
    const int32_t combat = player->levels[0];
    const int32_t withExtra = player->levels[1];
    const int32_t range = player->levels[2];
    const int32_t skill = player->levels[3];
    // A value of -1 adds no level at all, 0 shows the combat level, and other values are shown in
    // place of the combat level.
    if (skill != -1) {
        if (skill != 0) {
            name += " (" + std::string(m_texts.skill) + std::to_string(skill) + ")";
        } else {
            // The colour appears when the gap between the two ranges is no larger than the smaller
            // one, or when either is -1. Ranges 6 and 12 differ by 6 and are coloured; 6 and 13
            // differ by 7 and are not.
            if (localRange == -1 || range == -1 || std::abs(localRange - range) <= std::min(localRange, range)) {
                name += LevelColour(localLevel - combat);
            }
            name += " (" + std::string(m_texts.level) + std::to_string(combat);
            // The excess is shown apart from the base: 100 with 110 reads as 100+10.
            if (withExtra > combat) name += "+" + std::to_string(withExtra - combat);
            name += ")";
        }
    }

    std::string colour = "ffffff";
    bool transformed = false;
    const NpcType* transform = player->npcTransform.get();
    // A transformed player is presented as the NPC: the name built so far, with its title and
    // levels, is discarded and the text turns yellow.
    if (transform != nullptr && transform->flag107) {
        name = std::string(transform->name.View());
        const int32_t k = NpcTypeView::Of(*transform).combatLevel;
        if (k != 0 && k != -1) name += LevelColour(localLevel - k) + " (" + m_texts.level + std::to_string(k) + ")";
        colour = "ffff00";
        transformed = true;
    }
    // This entry comes in addition to the ordinary options below; it does not replace them as it
    // does for NPCs and scenery. An untransformed player has no parameters, so a source that
    // demands one with a known default refuses them.
    if (targetMode && (interfaces->TargetMask() & kMaskPlayers) != 0 &&
        PassesTargetParam(transform != nullptr ? transform->Params().get() : nullptr)) {
        AddEntry(interfaces->TargetVerb(), interfaces->TargetName() + " -> <col=" + colour + ">" + name,
                 interfaces->TargetEntryCursor(), GetMinimenuAction(15), entity, -1, player->GetIndex(), 0, 0, true, false,
                 player->GetIndex(), false, true, nullptr, false, 3);
    }

    const std::string target = "<col=" + colour + ">" + name;
    const int32_t mode = m_host != nullptr ? m_host->PlayerAttackMode() : 0;
    const std::string_view attack = m_texts.attack;
    for (int32_t slot = 7; slot >= 0; --slot) {
        const TableEntry& op = m_playerOps[size_t(slot)];
        if (op.text.empty()) continue;
        bool second = false;
        if (op.text != attack) {
            // Options other than attack carry their own choice between the two action sets.
            second = op.flag;
        } else {
            if (mode == 3) continue;
            // In mode 1 at local level 50, a level 60 player's attack goes to the second set and a
            // level 40 player's stays in the first. The team test below can overrule this: two
            // different teams put attack in the first set even in mode 2.
            second = (mode == 1 && localLevel < combat) || mode == 2;
            const int32_t localTeam = local != nullptr ? local->groupId : 0;
            // Two teams decide alone; otherwise the attack-low flag also sinks the option.
            if (localTeam != 0 && player->groupId != 0) {
                second = localTeam == player->groupId;
            } else if (player->stateFlagB != 0) {
                second = true;
            }
        }
        // The second set starts ten places after the first, so slot 2 is found at 2 or at 12. An
        // empty place means the option is not offered.
        MinimenuAction* action = m_playerActions[size_t(slot) + (second ? 10 : 0)];
        if (action == nullptr) continue;
        AddEntry(op.text, target, op.number, *action, entity, -1, player->GetIndex(), 0, 0, true, false,
                 player->GetIndex(), false, true, nullptr, false, 3);
    }
    if (!transformed) {
        // Puts the player's name on the first walk entry. Each further player overwrites it, and
        // since the picks are handled farthest first, a nearer player's name replaces a farther
        // one's.
        for (const std::shared_ptr<MinimenuEntry>& e : m_entries) {
            if (e->ActionId() == 23) {
                e->m_extraText = "<col=ffffff>" + name;
                break;
            }
        }
    }
}

void Minimenu::AddStackEntries(const std::shared_ptr<SceneEntity>& entity)
{
    auto* stack = dynamic_cast<ItemStackEntity*>(entity.get());
    if (stack == nullptr || m_host == nullptr) return;
    const Vector3* position = stack->GetPosition();
    // Rounds down, so a negative coordinate lands in the tile below zero instead of being drawn to
    // tile 0.
    const int32_t tileX = position != nullptr ? int32_t(std::floor(position->x / 512.0f)) : 0;
    const int32_t tileZ = position != nullptr ? int32_t(std::floor(position->z / 512.0f)) : 0;
    InterfaceManager* interfaces = m_host->Interfaces();
    const bool targetMode = interfaces != nullptr && interfaces->TargetMode();
    const int32_t defaultCursor = SceneEntryCursor();
    // Goes from the last item to the first so that item 0 is filed last. The test comes before the
    // decrement, which keeps the unsigned index from wrapping on an empty stack. The index is also
    // the group key, which keeps two piles of the same item in one stack apart.
    for (size_t p = stack->entries.size(); p-- > 0;) {
        const int32_t objectId = stack->entries[p].itemId;
        const std::shared_ptr<ObjType> type = m_host->ObjectType(objectId);
        if (type == nullptr) break;
        // An object's own name colour wins; otherwise the host supplies one that depends on
        // whether the object is marked members.
        const int32_t colour = type->nameColourGiven ? type->nameColour : m_host->ObjectNameColour(type->members);
        const std::string name(type->name.View());
        std::vector<int32_t> sprites;
        QuestSprites(std::span<const int32_t>(type->idList132.begin(), type->idList132.end()), sprites);
        const std::vector<int32_t>* spriteIds = sprites.empty() ? nullptr : &sprites;
        // Room for the eight hex digits of a 32-bit value and the terminator, with space to spare.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(colour));
        // As with players, the target entry is added beside the ordinary ground options.
        if (targetMode && (interfaces->TargetMask() & kMaskStacks) != 0 && PassesTargetParam(type->Params().get())) {
            AddEntry(interfaces->TargetVerb(), interfaces->TargetName() + " -> <col=" + hex + "> " + name,
                     interfaces->TargetEntryCursor(), GetMinimenuAction(17), entity, -1, objectId, tileX, tileZ, true, false,
                     int32_t(p), false, true, spriteIds, false, 3);
        }
        for (int32_t n = 5; n >= 0; --n) {
            const std::string text(type->groundOptions[size_t(n)].View());
            if (text.empty()) continue;
            // A cursor of -1, or a list too short to hold this option, falls back to the scene
            // cursor.
            const int32_t cursor =
                size_t(n) < type->groundCursors.Count() && type->groundCursors[size_t(n)] != -1
                    ? type->groundCursors[size_t(n)]
                    : defaultCursor;
            MinimenuAction* action = m_groundItemActions[size_t(n)];
            if (action == nullptr) continue;
            AddEntry(text, "<col=" + std::string(hex) + ">" + name, cursor, *action, entity, -1, objectId, tileX, tileZ,
                     true, false, int32_t(p), false, true, spriteIds, false, 3);
        }
    }
}

// Works for both placed and batched scenery; other entities leave the type null and file nothing.
// The type is a borrowed pointer, kept alive by the entity the caller holds.
void Minimenu::AddLocEntries(const std::shared_ptr<SceneEntity>& entity)
{
    // A placed loc may have changed to another definition; a batched one keeps its own.
    const LocType* type = nullptr;
    int32_t id = -1, tileX = 0, tileZ = 0;
    if (auto* loc = dynamic_cast<LocEntity*>(entity.get())) {
        type = loc->GetActiveType() != nullptr ? loc->GetActiveType().get() : nullptr;
        // Name and options come from the active definition, but the id filed is that of the base
        // definition when there is one. A changed object is therefore still identified by what was
        // placed.
        const LocType* placed = loc->GetBaseType() != nullptr ? loc->GetBaseType().get() : type;
        id = placed != nullptr ? placed->Id() : loc->GetTypeId();
        tileX = loc->tileX;
        tileZ = loc->tileZ;
    } else if (auto* batched = dynamic_cast<LocBatchInstanceEntity*>(entity.get())) {
        type = batched->definition.get();
        id = type != nullptr ? type->Id() : -1;
        tileX = batched->tileX;
        tileZ = batched->tileZ;
    }
    if (type == nullptr) return;
    const int32_t key = int32_t(uint32_t(tileX) << 16 | uint32_t(tileZ));
    std::vector<int32_t> sprites;
    QuestSprites(std::span<const int32_t>(type->idList160.begin(), type->idList160.end()), sprites);
    const std::vector<int32_t>* spriteIds = sprites.empty() ? nullptr : &sprites;
    const std::string name(type->name.View());
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces != nullptr && interfaces->TargetMode()) {
        if ((interfaces->TargetMask() & kMaskLocs) != 0 && PassesTargetParam(type->Params().get())) {
            AddEntry(interfaces->TargetVerb(), interfaces->TargetName() + " -> <col=00ffff>" + name,
                     interfaces->TargetEntryCursor(), GetMinimenuAction(2), entity, -1, id, tileX, tileZ, true, false, key,
                     false, true, spriteIds, false, 3);
        }
        // As with NPCs, target mode replaces the object's own options, whether or not the target
        // entry was accepted.
        return;
    }
    // The size is made signed before counting down, so an empty list starts at -1 and the loop
    // does not run.
    for (int32_t n = int32_t(type->options.size()) - 1; n >= 0; --n) {
        const auto& option = type->options[size_t(n)];
        if (option.View().empty()) continue;
        const int32_t cursor = size_t(n) < type->values190.Count() && type->values190[size_t(n)] != -1
                                   ? type->values190[size_t(n)]
                                   : SceneEntryCursor();
        // The option number indexes the actions directly, so that table must be at least as long
        // as the options of a type.
        MinimenuAction* action = m_locActions[size_t(n)];
        if (action == nullptr) continue;
        AddEntry(std::string(option.View()), "<col=00ffff>" + name, cursor, *action, entity, -1, id,
                 tileX, tileZ, true, false, key, false, true, spriteIds, false, 3);
    }
}

// Walks the segment in fixed steps until a sample lies below the ground, then searches the last
// step again with a finer division. The result is a fraction of the way from start to end, or -1
// when there is no local player or no sample falls below the ground. Depth sets both the step and
// the number of refinements: depth 4 steps by 0.004, depth 3 by 0.003 of the shorter stretch, and
// depth 1 returns its sample as it is.
float Minimenu::IntersectGround(WorldScene& scene, const Vector3& start, const Vector3& end, int32_t depth)
{
    const std::shared_ptr<SceneEntity> local = m_host != nullptr ? m_host->LocalPlayerEntity() : nullptr;
    if (local == nullptr) return -1.0f;
    const int32_t level = local->level;
    const float step = float(depth) * 0.001f;
    // A step that is not positive would never move the loop forward, so depth must be at least 1.
    if (1.0f + step <= 0.0f || step <= 0.0f) return -1.0f;
    for (float t = 0.0f; t < 1.0f; t += step) {
        const float x = start.x + t * (end.x - start.x);
        // Samples at negative coordinates are passed over without becoming the probe, so a
        // refinement does not start from one of them.
        if (x < 0.0f) continue;
        const float z = start.z + t * (end.z - start.z);
        if (z < 0.0f) continue;
        // Over a bridge the ground is the level above; a square that is not loaded has none.
        const int32_t heightLevel = level < 3 ? level + scene.GetBridgeFlag(int32_t(x) / 512, int32_t(z) / 512) : level;
        const int32_t h = GetGroundHeightAt(&scene, heightLevel, int32_t(x), int32_t(z), 0, 0).height;
        const float y = start.y + t * (end.y - start.y);
        if (y < float(h)) {
            if (depth <= 1) return t;
            const Vector3 hit(x, y, z);
            // This copy is needed: the nested call takes its start by reference and writes
            // m_groundProbe as it goes, so passing the member itself would move the start during
            // the search.
            const Vector3 probe = m_groundProbe;
            const float v = IntersectGround(scene, probe, hit, depth - 1);
            // Maps the nested fraction back to this segment. If depth 4 first goes below ground at
            // t = 0.100 and the nested call gives 0.5, the result is 0.5 * 0.004 + 0.096 = 0.098.
            return v * step + (t > 0.0f ? t - step : t);
        }
        // Remembers the last sample above the ground, which is where a refinement begins.
        m_groundProbe = Vector3(x, y, z);
    }
    return -1.0f;
}

// Turns the mouse position into a ray, files the ground entry first and the picked entities after
// it. That order matters because AddPlayerEntries looks for the walk entry among those already
// filed.
void Minimenu::AddSceneEntries(int32_t mouseX, int32_t mouseY, int32_t width, int32_t height)
{
    // A view without area has no pick ray.
    if (width <= 0 || height <= 0 || m_host == nullptr) return;
    WorldScene* scene = m_host->CurrentWorldScene();
    if (scene == nullptr) return;
    Matrix4x4 view, inverse;
    if (!scene->GetViewMatrices(view, inverse)) return;
    float determinant = 0.0f;
    // The inverted matrix is thrown away; only the determinant is wanted, to reject a matrix that
    // cannot turn screen points back into scene points.
    Matrix4x4::Invert(inverse, &determinant);
    if (determinant == 0.0f || !std::isfinite(determinant)) return;
    // Maps the view to -1 to 1 on both axes with y turned upwards: in an 800 by 600 view, the
    // point (400, 0) becomes (0, 1).
    const float nx = 2.0f * float(mouseX) / float(width) - 1.0f;
    const float ny = (2.0f * float(height) - 2.0f * float(mouseY)) / float(height) - 1.0f;
    const Vector4 n4 = Transform(Vector4(nx, ny, -1.0f, 1.0f), inverse);
    const Vector4 f4 = Transform(Vector4(nx, ny, 1.0f, 1.0f), inverse);
    // Both points are divided by w below, so a zero would give an infinite ray.
    if (n4.w == 0.0f || f4.w == 0.0f) return;
    const Vector3 nearPoint(n4.x / n4.w, n4.y / n4.w, n4.z / n4.w);
    const Vector3 farPoint(f4.x / f4.w, f4.y / f4.w, f4.z / f4.w);

    InterfaceManager* interfaces = m_host->Interfaces();
    const bool targetMode = interfaces != nullptr && interfaces->TargetMode();
    const std::shared_ptr<SceneEntity> localEntity = m_host->LocalPlayerEntity();
    const auto* localCharacter = dynamic_cast<const CharacterEntity*>(localEntity.get());
    bool hasHit = false;
    Vector3 hitPoint;
    // In target mode the ground is tested only if the source can be used on tiles. Otherwise
    // hasHit stays false and no entity is dropped for lying behind the ground.
    if (!targetMode || (interfaces->TargetMask() & kMaskTiles) != 0) {
        const float t = IntersectGround(*scene, nearPoint, farPoint, 4);
        if (t > 0.0f) {
            hitPoint = nearPoint + (farPoint - nearPoint) * t;
            const int32_t size = localCharacter != nullptr ? localCharacter->size : 1;
            // Half the width beyond one tile: 0 for size 1 and 256 for size 2. A hit at x = 1000
            // is tile 1 for the first and tile 2 for the second.
            const int32_t s = (size * 512 - 512) / 2;
            const int32_t tileX = (int32_t(hitPoint.x) + s) / 512;
            const int32_t tileZ = (int32_t(hitPoint.z) + s) / 512;
            if (tileX != -1 && tileZ != -1) {
                hasHit = true;
                const int32_t key = int32_t(uint32_t(tileX) << 16 | uint32_t(tileZ));
                if (targetMode) {
                    const ArchiveStatus* status = nullptr;
                    InterfaceList* list = interfaces->Interfaces();
                    const bool exists = list != nullptr && list->GetComponent(status, interfaces->TargetComponentId(),
                                                                              interfaces->TargetChildIndex()) != nullptr;
                    if (exists) {
                        AddEntry(interfaces->TargetVerb(), " -> ", interfaces->TargetEntryCursor(), GetMinimenuAction(59),
                                 nullptr, -1, 0, tileX, tileZ, true, false, key, false, true, nullptr, false, 3);
                    } else {
                        // The adders below ask the interface manager for the mode again, so after
                        // this they file ordinary options in the same pass.
                        interfaces->ExitTargetMode();
                    }
                } else if (m_faceHereMode) {
                    AddEntry(m_faceHereText, "", m_faceHereCursor, GetMinimenuAction(60), nullptr, -1, 0, tileX, tileZ,
                             true, false, key, false, true, nullptr, false, 3);
                } else {
                    AddWalkHereEntry(tileX, tileZ, 0);
                }
            }
        }
    }
    if (localCharacter == nullptr) return;

    std::vector<std::shared_ptr<SceneEntity>> hits;
    // One stamp serves the whole pass. Taking a new one per entity would clear the visited set and
    // let characters be filed twice.
    const int32_t stamp = TickStamp();
    WorldScene::PickEntities(hits, stamp, *scene, mouseX, mouseY, m_host->PickSetting(), width, height);
    std::vector<std::pair<float, std::shared_ptr<SceneEntity>>> order;
    order.reserve(hits.size());
    for (const std::shared_ptr<SceneEntity>& hit : hits) {
        if (hit == nullptr) continue;
        // An entity without a node counts as distance 0 and is therefore sorted among the nearest.
        const float distance = hit->node != nullptr ? hit->node->UpdateViewDistance(view) : 0.0f;
        order.emplace_back(distance, hit);
    }
    // A stable sort keeps the pick order among equal distances, so the menu does not reshuffle
    // between identical picks.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    const auto squared = [](const Vector3& a, const Vector3& b) {
        const Vector3 d = a - b;
        return d.x * d.x + d.y * d.y + d.z * d.z;
    };
    for (const auto& [distance, entity] : order) {
        (void)distance;
        if (hasHit) {
            const Vector3 p = entity->GetWorldPosition();
            // Skips an entity that is farther from the near point than the ground hit and also at
            // least 4096 units from that hit on some axis. With the hit at x = 10000, an entity
            // behind it at x = 14096 is dropped, while one at 14095 with y and z close by stays.
            if (squared(p, nearPoint) > squared(hitPoint, nearPoint) &&
                (std::fabs(p.x - hitPoint.x) >= kBehindGround || std::fabs(p.y - hitPoint.y) >= kBehindGround ||
                 std::fabs(p.z - hitPoint.z) >= kBehindGround)) {
                continue;
            }
        }
        switch (entity->kind) {
        case 0:
        case 12: AddLocEntries(entity); break;
        case 1:
            // Those standing with the NPC are filed before it, so the one actually picked ends up
            // above them. If it was itself filed earlier in the pass as a companion, its stamp
            // makes the next call do nothing.
            AddCoLocatedCharacters(entity, stamp);
            AddNpcEntries(entity, false, stamp);
            break;
        case 2:
            AddCoLocatedCharacters(entity, stamp);
            AddPlayerEntries(entity, stamp);
            break;
        case 3: AddStackEntries(entity); break;
        default: break;
        }
    }
}

// Finds characters standing with the picked one that the pick itself may not have returned, and
// files their options under the same stamp.
void Minimenu::AddCoLocatedCharacters(const std::shared_ptr<SceneEntity>& clicked, int32_t stamp)
{
    const auto* character = dynamic_cast<const CharacterEntity*>(clicked.get());
    const std::shared_ptr<SceneEntity> local = m_host != nullptr ? m_host->LocalPlayerEntity() : nullptr;
    if (character == nullptr || local == nullptr) return;
    const int32_t e = character->size;
    const int32_t cx = int32_t(character->position.x);
    const int32_t cz = int32_t(character->position.z);
    // A character of odd size rests on the middle of a tile, one of even size on a tile edge. Off
    // that grid it is between tiles, and no companions are listed. The double remainder keeps
    // negative positions in range: -256 becomes 256.
    const int32_t grid = (e & 1) != 0 ? 256 : 0;
    if (((cx % 512) + 512) % 512 != grid || ((cz % 512) + 512) % 512 != grid) return;
    const int32_t off = e * 256 - 256;
    auto taken = [&](const std::shared_ptr<SceneEntity>& candidate) {
        const auto* other = dynamic_cast<const CharacterEntity*>(candidate.get());
        if (other == nullptr || other == character || other->level != local->level) return false;
        // Reads the primary set without marking anything; the marking is left to the adders. The
        // stamp is compared first because the set may still belong to an earlier pass.
        if (m_stampValue == stamp && m_stamps.count(other) != 0) return false;
        const int32_t dx = (int32_t(other->position.x) - off) - (cx - off);
        const int32_t dz = (int32_t(other->position.z) - off) - (cz - off);
        return dx >= 0 && dz >= 0 && other->size <= e - dx / 512 && other->size <= e - dz / 512;
    };
    std::vector<std::shared_ptr<SceneEntity>> npcs;
    m_host->ActiveNpcs(npcs);
    for (const std::shared_ptr<SceneEntity>& npc : npcs)
        if (taken(npc)) AddNpcEntries(npc, false, stamp);
    std::vector<int32_t> indexes;
    m_host->ActivePlayerIndices(indexes);
    for (int32_t i : indexes) {
        const std::shared_ptr<SceneEntity> player = m_host->PlayerEntity(i);
        // An index without an entity gives null, which the test refuses through its failed cast.
        if (taken(player)) AddPlayerEntries(player, stamp);
    }
}

// Files one NPC's options as secondary entries, provided it is on the local player's level. The
// secondary set has its own stamp, so a primary pass is not disturbed, and a repeated call under
// an unchanged stamp adds nothing.
void Minimenu::AddNpcEntriesOnLevel(const std::shared_ptr<SceneEntity>& npc)
{
    if (npc == nullptr || m_host == nullptr || m_host->CurrentWorldScene() == nullptr) return;
    const std::shared_ptr<SceneEntity> local = m_host->LocalPlayerEntity();
    if (local == nullptr || npc->level != local->level) return;
    AddNpcEntries(npc, true, TickStamp());
}

bool Minimenu::HasSecondaryEntriesOf(const SceneEntity* owner) const
{
    for (const std::shared_ptr<MinimenuEntry>& entry : m_secondaryEntries) {
        // Compares addresses of live owners. An entry whose owner is gone or was never set yields
        // null, so a null argument would match it; pass a real entity.
        if (entry->m_owner.lock().get() == owner) return true;
    }
    return false;
}

}  // namespace mrv
