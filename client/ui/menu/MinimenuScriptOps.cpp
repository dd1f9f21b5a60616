// The option menu as the scripts read and drive it: entries and groups of the script-driven
// snapshot by address, performing one, the target-mode default entry, the script style's
// sprites, and the player options and target use on a player found by name.
#include <string>
#include <vector>

#include "client/scene/entities/CharacterEntity.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {

namespace {

// Gives scripts number-based access to the option menu and lets them act on a player by name
// without a visible row. Entry lookups go through FindScriptEntry, so reading an entry and
// invoking it agree on what a row and sub pair means. The by-name operations resolve the name to a
// player index, put it in a fresh entry's m_args[1] and hand that entry to the action's handler. A
// failed lookup or unmet condition ends the call without effect, reported as null or false where
// there is a result.
constexpr int32_t kSelectTargetSource = 25;
constexpr int32_t kFirstPlayerOption = 44;
constexpr int32_t kUseOnPlayer = 15;
constexpr int32_t kTargetsPlayers = 8;
constexpr int32_t kTargetsSelf = 16;

}  // namespace

// Row -1 addresses the ungrouped entries from the back: with 4 entries, sub 0 is element 3. Other
// rows pick a group from the back too, but sub then counts from the group's front. Negative values
// are refused before the size_t casts, and the bounds checks keep the unsigned subtractions from
// wrapping.
std::shared_ptr<MinimenuEntry> Minimenu::FindScriptEntry(int32_t row, int32_t sub) const
{
    if (sub < 0) return nullptr;
    if (row == -1) {
        if (size_t(sub) >= m_scriptEntries.size()) return nullptr;
        return m_scriptEntries[m_scriptEntries.size() - 1 - size_t(sub)];
    }
    if (row < 0 || size_t(row) >= m_scriptGroups.size()) return nullptr;
    const std::shared_ptr<MinimenuGroup>& group = m_scriptGroups[m_scriptGroups.size() - 1 - size_t(row)];
    if (group == nullptr || size_t(sub) >= group->m_entries.size()) return nullptr;
    return group->m_entries[size_t(sub)];
}

// Rows here are groups only, so -1 is refused. On false, count and text keep the caller's values.
bool Minimenu::GetEntryText(int32_t row, int32_t& count, std::string& text) const
{
    if (row < 0 || size_t(row) >= m_scriptGroups.size()) return false;
    const std::shared_ptr<MinimenuGroup>& group = m_scriptGroups[m_scriptGroups.size() - 1 - size_t(row)];
    if (group == nullptr) return false;
    count = int32_t(group->m_entries.size());
    text = group->m_target;
    return true;
}

bool Minimenu::GetEntryDetails(int32_t row, int32_t sub, int32_t& kind, std::string& text, int32_t& cursor) const
{
    std::shared_ptr<MinimenuEntry> entry = FindScriptEntry(row, sub);
    if (entry == nullptr) return false;
    const int32_t subject = entry->m_action != nullptr ? entry->m_action->m_subjectKind : 0;
    // An entry with no action, or with subject kind 0, is reported as kind 5.
    kind = subject == 0 ? 5 : subject;
    text = entry->m_verb;
    if (!entry->m_target.empty()) text += " " + entry->m_target;
    if (!entry->m_extraText.empty()) text += " " + entry->m_extraText;
    cursor = entry->m_cursor;
    return true;
}

bool Minimenu::InvokeScriptEntry(int32_t row, int32_t sub, float x, float y)
{
    std::shared_ptr<MinimenuEntry> entry = FindScriptEntry(row, sub);
    if (entry == nullptr) return false;
    // Set before the invoke, so the flag is already in place while the entry's action runs.
    if (entry->ActionId() == kSelectTargetSource) m_skipClick = 1;
    InvokeEntry(entry, x, y);
    return true;
}

std::shared_ptr<MinimenuEntry> Minimenu::GetTargetDefaultEntry() const
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    return interfaces != nullptr && interfaces->TargetMode() ? m_defaultEntry : nullptr;
}

std::shared_ptr<MinimenuEntry> Minimenu::GetTargetSecondEntry() const
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    return interfaces != nullptr && interfaces->TargetMode() ? m_secondEntry : nullptr;
}

void Minimenu::SetScriptDriven(bool driven)
{
    // An open menu is closed while m_scriptDriven still holds the old mode.
    if (IsShown()) Close(true);
    m_scriptDriven = driven;
}

void Minimenu::RequestSprites(FramedMinimenuStyle& style)
{
    for (size_t i = 0; i < 5; ++i) {
        const int32_t id = style.m_spriteIds[i];
        // A negative id or a missing host empties the slot, so a sprite loaded for an earlier id
        // does not linger.
        style.m_sprites[i] = id >= 0 && m_host != nullptr ? m_host->GetSpriteTexture(id) : TextureHandle();
    }
}

void Minimenu::RestoreBuiltInStyle()
{
    // The fresh style drops the script's sprites, colours and font id. m_style is repointed
    // straight after, so it cannot keep pointing at the destroyed one.
    m_scriptStyle = std::make_unique<FramedMinimenuStyle>(m_client, m_host);
    m_style = m_defaultStyle.get();
}

// The match is exact, case included, and the first in the host's order wins. Without a match index
// is -1.
std::shared_ptr<SceneEntity> Minimenu::FindPlayerByName(const std::string& name, int32_t& index) const
{
    index = -1;
    if (m_host == nullptr) return nullptr;
    std::vector<int32_t> indexes;
    m_host->ActivePlayerIndices(indexes);
    for (int32_t i : indexes) {
        std::shared_ptr<SceneEntity> player = m_host->PlayerEntity(i);
        const auto* character = dynamic_cast<const CharacterEntity*>(player.get());
        if (character != nullptr && character->name == name) {
            index = player->GetIndex();
            return player;
        }
    }
    return nullptr;
}

void Minimenu::SendPlayerOptionByName(int32_t n, const std::string& name)
{
    if (n < 1 || n > 10) return;
    int32_t index = -1;
    if (FindPlayerByName(name, index) == nullptr) return;
    // Options 1 to 10 map to actions 44 to 53, so n = 3 gives 46.
    MinimenuAction& action = GetMinimenuAction(kFirstPlayerOption + n - 1);
    if (!action.m_handler) return;
    std::shared_ptr<MinimenuEntry> entry = CreateEntry();
    entry->m_action = &action;
    entry->m_args[1] = index;
    action.m_handler(entry);
}

void Minimenu::UseOnPlayerByName(const std::string& name)
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces == nullptr || !interfaces->TargetMode()) return;
    const int32_t mask = interfaces->TargetMask();
    if ((mask & (kTargetsPlayers | kTargetsSelf)) == 0) return;
    int32_t index = -1;
    if (FindPlayerByName(name, index) == nullptr) return;
    // The mask must allow the player actually found: with mask 8, the local player's own name
    // needs 16 and nothing is sent.
    const int32_t needed = index == m_host->LocalPlayerIndex() ? kTargetsSelf : kTargetsPlayers;
    if ((mask & needed) == 0) return;
    MinimenuAction& action = GetMinimenuAction(kUseOnPlayer);
    if (!action.m_handler) return;
    std::shared_ptr<MinimenuEntry> entry = CreateEntry();
    entry->m_action = &action;
    entry->m_args[1] = index;
    action.m_handler(entry);
}

}  // namespace mrv
