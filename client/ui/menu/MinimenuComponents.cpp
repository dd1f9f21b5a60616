// The options of the interface component under the mouse: its target-mode entry, its option
// texts around its target verb, and its continue option, filed as one group per component.
#include "client/config/ParamMap.h"
#include "client/config/records/QuestType.h"
#include "client/state/RequirementDefinitions.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {
namespace {

// Turns one interface component into menu entries. AddComponentEntries gathers the component's
// settings, ids and quest sprites once, then files its options through a single lambda, so they
// share one group key. The helper methods decide what is offered: an empty string from
// GetComponentOpText or GetTargetVerb means no entry. Where an InterfaceManager exists, its
// settings replace the component's own; without one, the component's fields are used.
constexpr uint8_t kOpScriptHook = 38;
constexpr uint32_t kAcceptsTargets = 1u << 22;
constexpr int32_t kComponentTargetBit = 1 << 5;

// A child of -1 marks a static component, and the group key takes it in as minus five.
int32_t ChildOf(const Component& c) { return c.IsStatic() ? -1 : int32_t(c.childIndex); }
int32_t PackedOf(const Component& c) { return c.componentIndex == kNoIndex ? -1 : c.PackedId(); }

// Bit 0 of the settings belongs to the continue option, so op n is read from bit n + 1: op 0 from
// bit 1, op 9 from bit 10. With a hook table present, a cleared bit is still overruled by an op
// hook that names a script. The shift is defined only for n up to 30.
bool OpOffered(const Component& c, uint32_t settings, int32_t n)
{
    if (c.hooks == nullptr) return true;
    if ((settings >> (n + 1)) & 1u) return true;
    const ComponentHook* hook = c.hooks->Find(kOpScriptHook);
    return hook != nullptr && hook->scriptId != kNoHookScript;
}

}  // namespace

std::string Minimenu::GetComponentOpText(const Component& component, int32_t n) const
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    const uint32_t settings = interfaces != nullptr ? interfaces->GetComponentSettings(component).m_flags : component.settings;
    // The negative test comes first because OpOffered shifts by n + 1. An offered op beyond the
    // stored texts also yields an empty string.
    if (n < 0 || !OpOffered(component, settings, n)) return {};
    return size_t(n) < component.opTexts.size() ? component.opTexts[size_t(n)] : std::string();
}

int32_t Minimenu::GetOpCursor(const InterfaceManager* interfaces, const Component& component, int32_t n)
{
    return interfaces != nullptr ? interfaces->GetComponentOpCursor(component, n) : -1;
}

std::string Minimenu::GetTargetVerb(const InterfaceManager* interfaces, const Component& component)
{
    const uint32_t settings = interfaces != nullptr ? interfaces->GetComponentSettings(component).m_flags : component.settings;
    // Bits 11 to 17 gate the verb: settings of 0x800 let it through, while 0x400, the bit of op 9,
    // does not.
    if (((settings >> 11) & 0x7F) == 0) return {};
    return component.targetVerb;
}

// Appends to out without clearing it, keeping the order and any duplicates of questIds. A quest
// that cannot be fetched, or whose linked id is -1, adds nothing, so fewer sprites than quests may
// come out.
void Minimenu::CollectSpriteIds(RequirementDefinitions& definitions, std::span<const int32_t> questIds,
                                std::vector<int32_t>& out)
{
    for (int32_t id : questIds) {
        const std::shared_ptr<QuestType> quest = definitions.Ready() ? definitions.Quest(id) : nullptr;
        const int32_t sprite = quest != nullptr ? quest->linkedId : -1;
        if (sprite != -1) out.push_back(sprite);
    }
}

void Minimenu::AddComponentEntries(const ComponentSlot& slot)
{
    if (slot.component != nullptr) AddComponentEntries(slot.component);
}

void Minimenu::AddComponentEntries(const std::shared_ptr<Component>& component)
{
    if (component == nullptr) return;
    const Component& c = *component;
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    const ComponentSettings settings =
        interfaces != nullptr ? interfaces->GetComponentSettings(c) : ComponentSettings{c.settings, c.targetParam};
    const int32_t packed = PackedOf(c);
    const int32_t child = ChildOf(c);
    const int32_t objectId = c.GetObjectId();
    // The 32-bit wrap of the key is intended: ids of different interfaces stay apart.
    const int32_t groupKey = int32_t(uint32_t(packed) + 5u * uint32_t(child));

    std::vector<int32_t> sprites;
    if (objectId > 0 && m_host != nullptr) m_host->ObjectQuestSprites(objectId, sprites);
    // Null stands for no sprites. Otherwise this points at the local vector, so it is valid only
    // until the method returns.
    const std::vector<int32_t>* spriteIds = sprites.empty() ? nullptr : &sprites;
    auto file = [&](const std::string& verb, const std::string& target, int32_t cursor, int32_t actionId, int32_t arg1,
                    const std::vector<int32_t>* ids) {
        AddEntry(verb, target, cursor, GetMinimenuAction(actionId), nullptr, objectId, arg1, child, packed, true, false,
                 groupKey, false, false, ids, false, 3);
    };

    if (interfaces != nullptr && interfaces->TargetMode()) {
        bool allowed = true;
        const int32_t param = interfaces->TargetParam();
        int32_t defaultValue = 0;
        // m_host needs no null test here, since interfaces can only be non-null when it came from
        // m_host. The component must hold its own value, different from the default: with a
        // default of 0, a value of 3 passes, while 0 or a missing value is refused.
        if (param != -1 && m_host->ParamDefault(param, defaultValue)) {
            const Variant* value = c.params != nullptr ? c.params->Find(param) : nullptr;
            allowed = value != nullptr && value->AsInt() != defaultValue;
        }
        // Both sides must agree: the component's settings through bit 22 and the current target
        // mask through bit 5. Nothing returns afterwards, so the component's ordinary options are
        // filed in target mode too.
        if (allowed && (settings.m_flags & kAcceptsTargets) != 0 && (interfaces->TargetMask() & kComponentTargetBit) != 0) {
            file(interfaces->TargetVerb(), interfaces->TargetName() + " -> " + c.opBase, interfaces->TargetEntryCursor(), 58,
                 0, nullptr);
        }
    }
    auto cursorOf = [&](int32_t n) { return GetOpCursor(interfaces, c, n); };
    // Ops are filed from high to low in two runs, with the target verb between them: 9 to 5 under
    // action 1007, 4 to 0 under action 57. The argument is one-based, so op 9 passes 10 and op 0
    // passes 1.
    for (int32_t n = 9; n >= 5; --n) {
        const std::string text = GetComponentOpText(c, n);
        if (!text.empty()) file(text, c.opBase, cursorOf(n), 1007, n + 1, spriteIds);
    }
    const std::string targetVerb = GetTargetVerb(interfaces, c);
    if (!targetVerb.empty()) {
        // The cursor is 16 bits wide; 0xFFFF reads as -1.
        file(targetVerb, c.opBase, int32_t(c.targetVerbCursor), 25, 0, spriteIds);
    }
    for (int32_t n = 4; n >= 0; --n) {
        const std::string text = GetComponentOpText(c, n);
        if (!text.empty()) file(text, c.opBase, cursorOf(n), 57, n + 1, spriteIds);
    }
    if ((settings.m_flags & 1u) != 0) {
        const std::string verb = c.bit0OpText.empty() ? std::string(m_texts.continueText) : c.bit0OpText;
        file(verb, "", -1, 30, 0, spriteIds);
    }
}

}  // namespace mrv
