// The option menu as the scripts see it: its reference entries, its entries and groups by
// address, performing one, taking the object of an entry as the run's subject, closing it,
// script-driven mode, the script style, the entry threshold, the target mode's texts, and the
// player option and target use on a player found by name. Only 519 fails; a missing entry or
// one of another kind gives 0 and leaves the run's references as they are.
#include <cstdint>
#include <memory>
#include <string>

#include "client/scene/WorldManager.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/WorldScene.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/SubjectInstructions.h"
#include "client/ui/ComponentRefs.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {
namespace {

using namespace subject;

// These values are compared with the m_subjectKind of an entry's action; they decide which lookup
// an entry may be used for.
constexpr int32_t kKindComponent = 1;
constexpr int32_t kKindPile = 2;
constexpr int32_t kKindLoc = 3;
constexpr int32_t kKindNpc = 4;
constexpr int32_t kKindPlayer = 7;
// The kind pushed for a reference entry while the menu is shown and not script-driven.
constexpr int32_t kClosedMenuBox = 6;

// Null without scene access or without a menu. The instructions below treat that as a menu with no
// entries, or do nothing, so a script keeps running.
Minimenu* Menu(ScriptClient& client)
{
    ScriptSceneAccess* access = client.SceneAccess();
    return access != nullptr ? access->Menu() : nullptr;
}

// An entry without an action, or whose action has kind 0, is reported as 5. DescribeReference
// pushes 0 for "no entry", so a real entry must not come out as 0.
int32_t KindOf(const MinimenuEntry& entry)
{
    const int32_t kind = entry.m_action != nullptr ? entry.m_action->m_subjectKind : 0;
    return kind == 0 ? 5 : kind;
}

// Without an interface manager there is nothing to switch hovering off, so it counts as on.
bool Hovering(ScriptClient& client)
{
    InterfaceManager* interfaces = client.InterfaceRuntime();
    return interfaces == nullptr || interfaces->MouseOverHooksEnabled();
}

// Each description is one int and three strings, even an empty one, so the script can pop the same
// number of results whatever was found.
ScriptStatus& PushTexts(ScriptState& state, int32_t kind, const std::string& a, const std::string& b,
                        const std::string& c)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(kind);
    state.PushString(a);
    state.PushString(b);
    state.PushString(c);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& DescribeReference(ScriptClient& client, ScriptState& state, bool primary)
{
    Minimenu* menu = Menu(client);
    // An open menu hides the reference entries: the script gets kind 0 if the menu is
    // script-driven and 6 if not, with empty texts.
    if (menu != nullptr && menu->IsShown()) return PushTexts(state, menu->IsScriptDriven() ? 0 : kClosedMenuBox, "", "", "");
    std::shared_ptr<MinimenuEntry> entry;
    // The entry stays null without a menu or with hovering off, and is then described as kind 0.
    if (menu != nullptr && Hovering(client)) entry = primary ? menu->DefaultEntry() : menu->SecondEntry();
    if (entry == nullptr) return PushTexts(state, 0, "", "", "");
    std::string sprites;
    // Builds one sprite tag per id, in list order and with nothing between them; an entry without
    // sprites gives an empty string.
    for (int32_t id : entry->m_spriteIds) sprites += "<sprite=" + std::to_string(id) + ">";
    // The extra text takes the target's place only when the target is empty.
    return PushTexts(state, KindOf(*entry), entry->m_verb, !entry->m_target.empty() ? entry->m_target : entry->m_extraText,
                     sprites);
}

// The popped address's entry when it is of the kind; null otherwise.
std::shared_ptr<MinimenuEntry> PopEntryOfKind(ScriptClient& client, ScriptState& state, int32_t kind)
{
    int32_t v[2];
    // A null result can mean a dry stack or no fitting entry. Callers tell the two apart by
    // testing state.Faulted(), and only the first fails the script.
    if (!PopInts(state, v)) return nullptr;
    Minimenu* menu = Menu(client);
    std::shared_ptr<MinimenuEntry> entry = menu != nullptr ? menu->FindScriptEntry(v[0], v[1]) : nullptr;
    // This compares the raw kind, not the one KindOf reports, so an entry without an action never
    // matches.
    return entry != nullptr && entry->m_action != nullptr && entry->m_action->m_subjectKind == kind ? entry : nullptr;
}

// The NPC or player an entry names by its entity index becomes the subject; 1 when it exists.
ScriptStatus& TakeCharacter(ScriptClient& client, ScriptState& state, const std::shared_ptr<MinimenuEntry>& entry,
                            int32_t kind)
{
    // Also catches the dry stack that PopEntryOfKind reports as a null entry.
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    std::shared_ptr<SceneEntity> found;
    if (entry != nullptr && access != nullptr) {
        // Both kinds keep their index in m_args[1]. For a player, -1 means there is no index to
        // look up, so it ends as "not found".
        if (kind == kKindNpc) {
            found = access->FindNpc(entry->m_args[1]);
        } else if (entry->m_args[1] != -1) {
            found = access->PlayerAt(entry->m_args[1]);
        }
    }
    // Returning before SetSubject keeps the subject of an earlier instruction in place.
    if (found == nullptr) return PushInts(state, {0});
    SetSubject(state, std::move(found));
    return PushInts(state, {1});
}

// The default entry of target mode, read while the menu is closed.
ScriptStatus& TakeDefault(ScriptClient& client, ScriptState& state, int32_t kind)
{
    Minimenu* menu = Menu(client);
    std::shared_ptr<MinimenuEntry> entry;
    // While the menu is shown the entry stays null, so the script gets 0.
    if (menu != nullptr && !menu->IsShown()) entry = menu->GetTargetDefaultEntry();
    // An entry of another kind is dropped here, because TakeCharacter would read its m_args[1] as
    // a character index without checking the kind.
    if (entry != nullptr && (entry->m_action == nullptr || entry->m_action->m_subjectKind != kind)) entry.reset();
    return TakeCharacter(client, state, entry, kind);
}

}  // namespace

ScriptStatus& OpDescribeMenuPrimaryEntry(ScriptClient& client, ScriptState& state)
{
    return DescribeReference(client, state, true);
}

ScriptStatus& OpDescribeMenuSecondaryEntry(ScriptClient& client, ScriptState& state)
{
    return DescribeReference(client, state, false);
}

ScriptStatus& OpCountMenuEntries(ScriptClient& client, ScriptState& state)
{
    Minimenu* menu = Menu(client);
    // Pushes the number of entries, then the number of groups; both are 0 without a menu.
    return PushInts(state, {menu != nullptr ? int32_t(menu->Entries().size()) : 0,
                            menu != nullptr ? int32_t(menu->GroupOrder().size()) : 0});
}

ScriptStatus& OpGetMenuGroupText(ScriptClient& client, ScriptState& state)
{
    const int32_t row = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    int32_t count = 0;
    std::string text;
    Minimenu* menu = Menu(client);
    // On failure both outputs are reset, so nothing the call may have left in them reaches the
    // script.
    if (menu == nullptr || !menu->GetEntryText(row, count, text)) {
        count = 0;
        text.clear();
    }
    state.PushInt(count);
    state.PushString(text);
    return ScriptStatus::Continue;
}

ScriptStatus& OpDescribeMenuEntry(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    // These values, with the empty text, are what the script gets when there is no menu to fill
    // them in.
    int32_t kind = -1, cursor = -1;
    std::string text;
    if (Minimenu* menu = Menu(client)) menu->GetEntryDetails(v[0], v[1], kind, text, cursor);
    state.PushInt(kind);
    state.PushString(text);
    state.PushInt(cursor);
    return ScriptStatus::Continue;
}

ScriptStatus& OpInvokeMenuEntry(ScriptClient& client, ScriptState& state)
{
    int32_t v[4];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    Minimenu* menu = Menu(client);
    // The first two ints are the entry's address, as in PopEntryOfKind; the other two are handed
    // on as floats.
    const bool invoked = menu != nullptr && menu->InvokeScriptEntry(v[0], v[1], float(v[2]), float(v[3]));
    return PushInts(state, {invoked ? 1 : 0});
}

ScriptStatus& OpTakeMenuDefaultNpc(ScriptClient& client, ScriptState& state)
{
    // Pops nothing: the entry comes from the menu's target mode, not from an address.
    return TakeDefault(client, state, kKindNpc);
}

ScriptStatus& OpTakeMenuDefaultPlayer(ScriptClient& client, ScriptState& state)
{
    return TakeDefault(client, state, kKindPlayer);
}

ScriptStatus& OpTakeMenuEntryNpc(ScriptClient& client, ScriptState& state)
{
    // No fault test is needed here, since TakeCharacter makes it before it looks at the entry.
    std::shared_ptr<MinimenuEntry> entry = PopEntryOfKind(client, state, kKindNpc);
    return TakeCharacter(client, state, entry, kKindNpc);
}

ScriptStatus& OpTakeMenuEntryPlayer(ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<MinimenuEntry> entry = PopEntryOfKind(client, state, kKindPlayer);
    return TakeCharacter(client, state, entry, kKindPlayer);
}

// The loc at the entry's placement, in the loc cell of its tile in the current scene (a batched
// instance gives its own object).
ScriptStatus& OpTakeMenuEntryLoc(ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<MinimenuEntry> entry = PopEntryOfKind(client, state, kKindLoc);
    // The fault test comes before any push, so a dry stack fails the script instead of giving 0.
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    WorldManager* worlds = access != nullptr ? access->Scenes() : nullptr;
    WorldScene* scene = worlds != nullptr ? worlds->CurrentScene() : nullptr;
    std::shared_ptr<LocEntityBase> loc;
    if (entry != nullptr && scene != nullptr) {
        const MinimenuLocSnapshot& placement = entry->m_locSnapshot;
        LocCellRequest request;
        request.level = placement.level;
        request.x = placement.tileX;
        request.z = placement.tileZ;
        // One field holds both values, the shape in the low byte and the rotation above it: 0x020A
        // gives shape 10 and rotation 2.
        request.shape = uint8_t(placement.shapeRotation & 0xFF);
        request.rotation = uint8_t(placement.shapeRotation >> 8);
        request.transform = placement.transform;
        request.typeId = placement.id;
        // A tile without a loc cell leaves loc null, which gives 0.
        if (LocEntityManager* cell = scene->FindLocCell(placement.tileX, placement.tileZ)) {
            LocEntityManager::Found at = cell->FindLoc(request, false);
            // A loc held on its own is preferred; otherwise the batched instance's object is
            // taken, which may be null too.
            loc = at.loc ? at.loc : at.instance.entity;
        }
    }
    if (loc == nullptr) return PushInts(state, {0});
    SetScenerySubject(state, std::move(loc));
    return PushInts(state, {1});
}

ScriptStatus& OpTakeMenuEntryPile(ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<MinimenuEntry> entry = PopEntryOfKind(client, state, kKindPile);
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    std::shared_ptr<ItemStackEntity> pile;
    if (entry != nullptr && access != nullptr) {
        // The pile is looked up by level and by two of the entry's arguments, so the entry itself
        // holds no pointer to it.
        pile = access->FindItemStack(entry->m_ownerLevel, entry->m_args[2], entry->m_args[3]);
    }
    if (pile == nullptr) return PushInts(state, {0});
    SetPileSubject(state, std::move(pile));
    return PushInts(state, {1});
}

ScriptStatus& OpTakeMenuEntryComponent(ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<MinimenuEntry> entry = PopEntryOfKind(client, state, kKindComponent);
    if (state.Faulted()) return ScriptStatus::Failed;
    InterfaceManager* interfaces = client.InterfaceRuntime();
    InterfaceList* list = interfaces != nullptr ? interfaces->Interfaces() : nullptr;
    if (entry == nullptr || list == nullptr) return PushInts(state, {0});
    // The run's secondary flag decides which of its two component references is resolved.
    ComponentRef& slot = state.secondary ? state.secondaryComponent : state.primaryComponent;
    const int32_t child = entry->m_args[2], packed = entry->m_args[3];
    // A child of -1 means the packed id names the component itself; any other value names a child
    // of that component.
    const ArchiveStatus* status = child == -1 ? slot.Resolve(*list, uint32_t(packed))
                                              : slot.ResolveChild(*list, uint32_t(packed), child);
    // Any status other than Ready gives the script 0.
    return PushInts(state, {status == ArchiveStatus::Ready ? 1 : 0});
}

ScriptStatus& OpHasMenuEntryFor(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    // The unsigned sum tests both ends at once and lets -1 to 64255 through: -1 wraps to 0 and
    // passes, while -2 becomes 0xFFFFFFFF and fails. The test comes before the menu lookup, so a
    // bad value fails the script even without a menu.
    if (uint32_t(v[1]) + 1u > 64256u) return ScriptSystem::Fail();
    Minimenu* menu = Menu(client);
    return PushInts(state, {menu != nullptr && menu->HasEntryFor(v[0], v[1]) ? 1 : 0});
}

ScriptStatus& OpCloseMenu(ScriptClient& client, ScriptState&)
{
    if (Minimenu* menu = Menu(client)) menu->Close(false);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetMenuScriptDriven(ScriptClient& client, ScriptState& state)
{
    const int32_t on = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Only exactly 1 switches the mode on; any other value switches it off.
    if (Minimenu* menu = Menu(client)) menu->SetScriptDriven(on == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetMenuScriptStyle(ScriptClient& client, ScriptState& state)
{
    int32_t a[12];
    if (!PopInts(state, a)) return ScriptStatus::Failed;
    Minimenu* menu = Menu(client);
    if (menu == nullptr) return ScriptStatus::Continue;
    // The order matters: the menu is closed before its style changes, the reset comes before the
    // new values so it cannot wipe them, and the style is selected once it is filled.
    menu->Close(true);
    menu->ResetScriptStyle();
    // The cast is unchecked, so ScriptStyle() has to return a FramedMinimenuStyle.
    auto* style = static_cast<FramedMinimenuStyle*>(menu->ScriptStyle());
    // 32-bit ints without masking: a second value outside 0..255 spills into the upper bits.
    style->m_colours[0] = int32_t(uint32_t(a[0]) << 8 | uint32_t(255 - a[1]));
    // The colour moves up by 8 bits and the low byte takes 255 minus the second value: 0xFF0000
    // with 55 gives 0xFF0000C8.
    style->m_colours[1] = int32_t(uint32_t(a[2]) << 8 | uint32_t(255 - a[3]));
    // The arguments come in a different order from the style's ids: the first two pairs are
    // swapped and the fifth stays in place.
    const int32_t sprites[5] = {a[5], a[4], a[7], a[6], a[8]};
    for (size_t i = 0; i < 5; ++i) style->m_spriteIds[i] = sprites[i];
    style->m_values[0] = a[9];
    style->m_values[1] = a[10];
    style->m_fontId = a[11];
    // Has to follow the loop above, as the style's sprite ids are set there.
    menu->RequestSprites(*style);
    menu->SelectStyle(true);
    return ScriptStatus::Continue;
}

ScriptStatus& OpResetMenuScriptStyle(ScriptClient& client, ScriptState&)
{
    // The counterpart of OpSetMenuScriptStyle; without a menu nothing happens.
    if (Minimenu* menu = Menu(client)) menu->RestoreBuiltInStyle();
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetMenuEntryThreshold(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (Minimenu* menu = Menu(client)) menu->SetGroupThreshold(n);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetTargetModeTexts(ScriptClient& client, ScriptState& state)
{
    // Nothing is popped here, so this only stops a run that had already faulted from pushing
    // results.
    if (state.Faulted()) return ScriptStatus::Failed;
    InterfaceManager* interfaces = client.InterfaceRuntime();
    const bool on = interfaces != nullptr && interfaces->TargetMode();
    state.PushInt(on ? 1 : 0);
    // The two texts are pushed whether or not target mode is on, so a script should go by the flag
    // pushed first. Without an interface manager they are empty.
    state.PushString(interfaces != nullptr ? interfaces->TargetVerb() : std::string());
    state.PushString(interfaces != nullptr ? interfaces->TargetOpBase() : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendPlayerOptionByName(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    const int32_t n = state.PopInt();
    // Tested after both pops and before the menu is touched, so an incomplete argument set sends
    // nothing.
    if (state.Faulted()) return ScriptStatus::Failed;
    if (Minimenu* menu = Menu(client)) menu->SendPlayerOptionByName(n, name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpUseTargetOnPlayerByName(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The script gets no result back, so it cannot tell from this instruction whether a player of
    // that name was found.
    if (Minimenu* menu = Menu(client)) menu->UseOnPlayerByName(name);
    return ScriptStatus::Continue;
}

}  // namespace mrv
