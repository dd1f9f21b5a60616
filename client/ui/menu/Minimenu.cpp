// The option menu's object: its texts, the permanent Cancel entry, the clears, the entry and
// group pools, the sprite cache, the styles, and the filing of entries into groups.
#include "client/ui/menu/Minimenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "client/scene/entities/LocEntity.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Component.h"
#include "client/ui/menu/MenuHost.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"

namespace mrv {
namespace {

// Columns 0 English, 1 German, 2 French, 3 Portuguese, 4 and 5 empty, 6 Spanish.
struct TextRow {
    // Text is UTF-8 with the accented letters escaped. Columns 4 and 5 hold empty strings, not
    // nulls, so a language of 4 or 5 yields blank text and does not fall back to English.
    const char* columns[7];
};
constexpr TextRow kChooseOption = {
    {"Choose Option", "W\xC3\xA4hl eine Option", "Choisir une option", "Selecionar op\xC3\xA7\xC3\xA3o", "", "",
     "Seleccionar opci\xC3\xB3n"}};
constexpr TextRow kFaceHere = {{"Face here", "Hierhin drehen", "Regarder dans cette direction",
                                "Virar para c\xC3\xA1", "", "", "Girar hacia ac\xC3\xA1"}};
constexpr TextRow kCancel = {{"Cancel", "Abbrechen", "Annuler", "Cancelar", "", "", "Cancelar"}};
constexpr TextRow kSeparator = {{" ", ": ", " ", " ", "", "", " "}};
// The Portuguese literal is split before "es" because a hex escape takes in as many hex digits as
// follow it: unsplit, the "e" would be read as part of \xB5.
constexpr TextRow kMoreOptions = {{" more options", " weitere Optionen", " autres options",
                                   " mais op\xC3\xA7\xC3\xB5" "es", "", "", " m\xC3\xA1s opciones"}};
constexpr TextRow kContinue = {{"Continue", "Weiter", "Continuer", "Continuar", "", "", "Continuar"}};
constexpr TextRow kLevel = {{"level: ", "Stufe: ", "niveau ", "n\xC3\xADvel: ", "", "", "nivel: "}};
constexpr TextRow kSelf = {{"Self", "Mich", "Moi", "Eu", "", "", "M\xC3\xAD"}};
constexpr TextRow kAttack = {{"Attack", "Angreifen", "Attaquer", "Atacar", "", "", "Atacar"}};
constexpr TextRow kExamine = {{"Examine", "Untersuchen", "Examiner", "Examinar", "", "", "Examinar"}};
constexpr TextRow kSkill = {{"skill: ", "Fertigkeit: ", "comp\xC3\xA9tence ", "habilidade: ", "", "",
                             "habilidad: "}};
constexpr TextRow kWalkHere = {{"Walk here", "Hierhin gehen", "Atteindre", "Caminhar para c\xC3\xA1", "", "",
                                "Venir ac\xC3\xA1"}};

// An index outside 0..6 falls back to English, so a bad language number can't read past the row.
const char* Column(const TextRow& row, int32_t language)
{
    return language >= 0 && language < 7 ? row.columns[language] : row.columns[0];
}

// The handler owner: the menu whose handlers the descriptors hold now.
const Minimenu* g_handlerOwner = nullptr;

// One lasting empty handle, which lets GetSprite return a reference even when it has no texture to
// show.
const TextureHandle& EmptyTexture()
{
    static const TextureHandle empty;
    return empty;
}

// Exact equality, settled by the length and the first byte before the bytes are compared.
bool SameText(std::string_view a, std::string_view b)
{
    // Two empty texts count as equal and are settled before a[0] is read, which would be out of
    // range for them.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// An entry without an action counts as 1006, the id that CreateEntry gives by default, so ordering
// code needs no null check of its own.
int32_t ActionIdOf(const MinimenuEntry& entry) { return entry.m_action != nullptr ? entry.m_action->m_id : 1006; }

// A group is classed by its front entry alone. An empty group belongs to no class, so this answers
// false for it whatever class is asked.
bool IsHead(const MinimenuGroup& group, OrderClass c)
{
    return !group.m_entries.empty() && OrderClassOf(ActionIdOf(*group.m_entries.front())) == c;
}

}  // namespace

// Splits a tile into its 64-tile square and the offset inside it. Level 0, x 3222, z 3218 gives
// "tele 0,50,50,22,18", as 3222 = 50 * 64 + 22 and 3218 = 50 * 64 + 18.
std::string TeleCommandText(int32_t level, int32_t x, int32_t z)
{
    // Five 32-bit numbers of at most 11 characters, four commas, the "tele " prefix and the
    // terminator come to 65 bytes, so the line can't be cut short.
    char line[96];
    std::snprintf(line, sizeof line, "tele %d,%d,%d,%d,%d", int(level), int(x >> 6), int(z >> 6), int(x & 63),
                  int(z & 63));
    return line;
}

int32_t MinimenuEntry::ActionId() const { return ActionIdOf(*this); }

// Built on first use and shared by all menus in the process, as is the group pool below.
SharedObjectPool<MinimenuEntry>& MinimenuEntryPool()
{
    static SharedObjectPool<MinimenuEntry> pool("MinimenuEntry", kMinimenuEntryPoolSize);
    return pool;
}

SharedObjectPool<MinimenuGroup>& MinimenuGroupPool()
{
    static SharedObjectPool<MinimenuGroup> pool("MinimenuGroup", kMinimenuGroupPoolSize);
    return pool;
}

void InstallMinimenuHandlers(Minimenu& menu);

Minimenu::Minimenu(ClientApp* client, IMenuHost* host) : m_client(client), m_host(host)
{
    for (EntryList* list : {&m_entries, &m_secondaryEntries, &m_keptEntries, &m_keptSecondaryEntries,
                            &m_ordinaryBuffer, &m_targetBuffer, &m_savedEntries, &m_scriptEntries}) {
        list->reserve(kListRoom);
    }
    m_groupTables.reserve(16);
    m_groupOrder.reserve(4);
    // The position in these tables is the slot in the member arrays: player slots 0 to 9 take ids
    // 44 to 53, and slots 10 to 19 the same ids plus 2000, so slot 12 is 2046.
    static constexpr int32_t kPlayerIds[20] = {44,   45,   46,   47,   48,   49,   50,   51,   52,   53,
                                               2044, 2045, 2046, 2047, 2048, 2049, 2050, 2051, 2052, 2053};
    static constexpr int32_t kGroundIds[6] = {18, 19, 20, 21, 22, 1004};
    static constexpr int32_t kLocIds[6] = {3, 4, 5, 6, 1001, 1002};
    for (size_t i = 0; i < 20; ++i) m_playerActions[i] = &GetMinimenuAction(kPlayerIds[i]);
    for (size_t i = 0; i < 6; ++i) m_groundItemActions[i] = &GetMinimenuAction(kGroundIds[i]);
    for (size_t i = 0; i < 6; ++i) m_locActions[i] = &GetMinimenuAction(kLocIds[i]);
    InstallMinimenuHandlers(*this);
    // The action descriptors are global, so the menu constructed last takes over their handlers.
    // Recording it here lets an older menu be destroyed later without clearing handlers that are
    // no longer its own.
    g_handlerOwner = this;
    m_defaultStyle = std::make_unique<PlainMinimenuStyle>(client, host);
    m_scriptStyle = std::make_unique<FramedMinimenuStyle>(client, host);
    m_style = m_defaultStyle.get();
}

Minimenu::~Minimenu()
{
    ClearSpriteCache();
    // The handlers hold this menu: a descriptor used after it would reach freed memory.
    if (g_handlerOwner == this) {
        for (MinimenuAction& a : MinimenuActions()) a.m_handler = nullptr;
        g_handlerOwner = nullptr;
    }
}

Minimenu::Texts Minimenu::TextsOf(int32_t language)
{
    Texts t;
    t.chooseOption = Column(kChooseOption, language);
    t.faceHere = Column(kFaceHere, language);
    t.cancel = Column(kCancel, language);
    t.separator = Column(kSeparator, language);
    t.moreOptions = Column(kMoreOptions, language);
    t.continueText = Column(kContinue, language);
    t.level = Column(kLevel, language);
    t.self = Column(kSelf, language);
    t.attack = Column(kAttack, language);
    t.examine = Column(kExamine, language);
    t.skill = Column(kSkill, language);
    t.walkHere = Column(kWalkHere, language);
    return t;
}

// Neither argument is used: whatever the change, the texts are read again in the host's current
// language. The new Cancel entry must exist before Clear runs, since Clear files it as the first
// entry of the emptied menu.
void Minimenu::OnMainStateChange(int32_t, int32_t)
{
    m_texts = TextsOf(m_host != nullptr ? m_host->LanguageIndex() : 0);
    m_walkHereText = m_texts.walkHere;
    m_faceHereText = m_texts.faceHere;
    m_cancelEntry = CreateEntry();
    m_cancelEntry->m_verb = m_texts.cancel;
    // Passing true also drops the kept entries, whose verbs may still be in the previous language.
    Clear(true);
}

// The tracked attack slot is reset together with the table, or it would go on naming a slot whose
// text is gone.
void Minimenu::ResetTable()
{
    for (TableEntry& entry : m_playerOps) entry = TableEntry();
    m_attackPlayerOp = -1;
}

// To be called after a slot's text has changed. The first slot seen with the localised attack verb
// is remembered: if slot 2 holds it, slot 5 getting the same text changes nothing. When slot 2
// loses the text the result is -1 until a matching slot is passed in again.
void Minimenu::UpdateAttackPlayerOp(size_t slot)
{
    if (slot >= m_playerOps.size()) return;
    const std::string_view tracked = m_texts.attack;
    const bool matches = m_playerOps[slot].text == tracked;
    if (m_attackPlayerOp == int32_t(slot) && !matches) {
        m_attackPlayerOp = -1;
    } else if (m_attackPlayerOp == -1 && matches) {
        m_attackPlayerOp = int32_t(slot);
    }
}

// Closes the menu and empties the lists and groups of the current tick. The saved and script entry
// lists are left alone, and the kept lists go only when all is set.
void Minimenu::Clear(bool all)
{
    m_open = 0;
    // Emptied tables keep their room for the next tick, up to a bound on the keys kept.
    if (m_groupTables.size() > kKeptGroupTables) {
        m_groupTables.clear();
    } else {
        // The keys stay in their sorted places with empty tables. The remembered last table and
        // slot aren't reset here, because InsertEntry checks both against the current sizes before
        // using them.
        for (auto& table : m_groupTables) table.second.clear();
    }
    m_groupOrder.clear();
    m_entries.clear();
    m_ordinaryBuffer.clear();
    m_targetBuffer.clear();
    m_secondaryEntries.clear();
    m_openGroup.reset();
    if (all) {
        m_keptEntries.clear();
        m_keptSecondaryEntries.clear();
    }
    // The same Cancel object is filed again after each clear. It isn't marked as kept, so
    // RefileKeptEntries can't add it a second time.
    if (m_cancelEntry) InsertEntry(m_cancelEntry, false, false);
}

std::shared_ptr<MinimenuEntry> Minimenu::CreateEntry()
{
    // The descriptor is looked up once, on the first call, and its address is reused for later
    // entries.
    static MinimenuAction* const cancel = &GetMinimenuAction(1006);
    std::shared_ptr<MinimenuEntry> entry = MinimenuEntryPool().Create();
    entry->m_action = cancel;
    return entry;
}

void Minimenu::SelectStyle(bool useScriptStyle)
{
    m_style = useScriptStyle ? m_scriptStyle.get() : m_defaultStyle.get();
}

void Minimenu::ResetScriptStyle()
{
    // Must be tested before the assignment below, which destroys the old style. m_style is a plain
    // pointer and would be left dangling if it weren't pointed at the replacement.
    const bool inUse = m_style == m_scriptStyle.get();
    m_scriptStyle = std::make_unique<FramedMinimenuStyle>(m_client, m_host);
    if (inUse) m_style = m_scriptStyle.get();
}

// Gives the node's cost back to the budget. The list node goes last, since its cost and id are
// read first.
void Minimenu::EvictSprite(std::list<SpriteNode>::iterator node)
{
    m_spriteCacheBudget += node->cost;
    m_spriteMap.erase(int64_t(node->id));
    m_spriteList.erase(node);
}

// The list runs from least to most recently used, and the map finds a node by id. The returned
// reference may point into a list node, so it holds until that sprite is evicted or the cache is
// cleared; copy the handle to keep it longer.
const TextureHandle& Minimenu::GetSprite(int32_t spriteId)
{
    auto found = m_spriteMap.find(int64_t(spriteId));
    std::list<SpriteNode>::iterator node;
    if (found != m_spriteMap.end()) {
        node = found->second;
        // Splicing moves the node to the recent end without invalidating iterators, so the one
        // stored in the map stays good.
        m_spriteList.splice(m_spriteList.end(), m_spriteList, node);
        node->lastUse = m_spriteCacheTick;
    } else {
        // A null answer is cached like a texture, so the host isn't asked again for that id while
        // its node remains.
        TextureHandle texture = m_host != nullptr ? m_host->GetSpriteTexture(spriteId) : nullptr;
        if (m_spriteCacheCapacity != 0) {
            // Room is made before the new node joins the list, so it can't evict itself. With a
            // capacity of 2 and two sprites held the budget is 0: a third takes it to -1, and
            // evicting the front node brings it back to 0.
            m_spriteCacheBudget -= 1;
            while (m_spriteCacheBudget < 0 && !m_spriteList.empty()) EvictSprite(m_spriteList.begin());
        }
        node = m_spriteList.insert(m_spriteList.end(), SpriteNode{spriteId, std::move(texture), 1, m_spriteCacheTick});
        m_spriteMap[int64_t(spriteId)] = node;
    }
    const TextureHandle& t = node->texture;
    // A texture that isn't ready stays cached but is reported as empty, so a later call can return
    // it once it is ready.
    if (t == nullptr || !t->IsReady()) return EmptyTexture();
    return t;
}

// Advances the cache's clock by one and evicts sprites unused for more than kSpriteMaxAge ticks.
void Minimenu::AgeSpriteCache()
{
    ++m_spriteCacheTick;
    for (auto node = m_spriteList.begin(); node != m_spriteList.end();) {
        // Nodes are in order of last use, so the first one young enough ends the walk: those
        // behind it are at least as recent.
        if (m_spriteCacheTick - node->lastUse <= kSpriteMaxAge) break;
        auto next = std::next(node);
        // A count above 1 means something besides the cache holds the texture. Such a node stays
        // in place and is tried again on the next call.
        if (node->texture.use_count() <= 1) EvictSprite(node);
        node = next;
    }
}

void Minimenu::ClearSpriteCache()
{
    m_spriteMap.clear();
    m_spriteList.clear();
    m_spriteCacheBudget = m_spriteCacheCapacity;
}

// Builds an entry from the arguments and files it through InsertEntry. Nothing tells the caller
// when an entry is refused.
void Minimenu::AddEntry(const std::string& verb, const std::string& target, int32_t cursor, MinimenuAction& action,
                        const std::shared_ptr<SceneEntity>& owner, int32_t arg0, int32_t arg1, int32_t arg2,
                        int32_t arg3, bool hoverHighlight, bool trailingIcon, int32_t groupKey, bool ungrouped,
                        bool keep, const std::vector<int32_t>* spriteIds, bool secondary, int32_t priority)
{
    // An open menu keeps its entries fixed unless a script drives it. The size limit is measured
    // on the main list, for secondary entries too.
    if ((m_open && !m_scriptDriven) || m_entries.size() >= kMaxEntries) return;
    // Without a cursor of its own: the target source's default cursor, -1 outside target mode.
    if (cursor == -1) {
        InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
        cursor = interfaces != nullptr ? interfaces->TargetCursor() : -1;
    }
    if (spriteIds != nullptr) {
        // The result is dropped: the call brings the sprites into the cache, or marks them as
        // recently used.
        for (int32_t id : *spriteIds) GetSprite(id);
    }
    // A priority of 3 asks for one worked out from the verb: 0 for the localised attack text, 1
    // for examine, 2 for anything else. Other values are stored as given.
    if (priority == 3) {
        const int32_t language = m_host != nullptr ? m_host->LanguageIndex() : 0;
        // Building the full set of texts copies many strings, so the two needed here are kept
        // until the language changes.
        if (language != m_priorityLanguage) {
            const Texts texts = TextsOf(language);
            m_priorityLanguage = language;
            m_attackText = texts.attack;
            m_examineText = texts.examine;
        }
        priority = SameText(verb, m_attackText) ? 0 : SameText(verb, m_examineText) ? 1 : 2;
    }
    std::shared_ptr<MinimenuEntry> entry = CreateEntry();
    entry->m_verb = verb;
    entry->m_target = target;
    entry->m_action = &action;
    entry->m_cursor = cursor;
    entry->m_args[0] = arg0;
    entry->m_args[1] = arg1;
    entry->m_args[2] = arg2;
    entry->m_args[3] = arg3;
    entry->m_hoverHighlight = hoverHighlight;
    entry->m_trailingIcon = trailingIcon;
    entry->m_groupKey = groupKey;
    entry->m_ungrouped = ungrouped;
    entry->m_priority = priority;
    entry->m_owner = owner;
    // Script-driven entries also record details of their owner as it is now: its level for subject
    // kind 2, and a full location snapshot for kind 3. The two kind 3 branches differ in the
    // owner's class.
    if (m_scriptDriven && owner != nullptr) {
        if (action.m_subjectKind == 2) {
            entry->m_ownerLevel = owner->GetLevel();
        } else if (const auto* loc = action.m_subjectKind == 3 ? dynamic_cast<const LocEntity*>(owner.get()) : nullptr) {
            MinimenuLocSnapshot& snapshot = entry->m_locSnapshot;
            snapshot.level = loc->GetLevel();
            snapshot.tileX = arg2;
            snapshot.tileZ = arg3;
            // Shape goes in the low byte and rotation above it: shape 10 with rotation 3 gives 10
            // + 3 * 256 = 778.
            snapshot.shapeRotation = uint16_t(loc->GetShape() | loc->GetRotation() << 8);
            snapshot.transform = LocTransform();
            snapshot.id = loc->GetTypeId();
            snapshot.filled = true;
        } else if (const auto* batched =
                       action.m_subjectKind == 3 ? dynamic_cast<const LocBatchInstanceEntity*>(owner.get()) : nullptr) {
            MinimenuLocSnapshot& snapshot = entry->m_locSnapshot;
            snapshot.level = batched->GetLevel();
            snapshot.tileX = arg2;
            snapshot.tileZ = arg3;
            snapshot.shapeRotation = uint16_t(batched->GetShape() | batched->GetRotation() << 8);
            snapshot.transform = LocTransform();
            // An instance without a definition is recorded with id -1.
            snapshot.id = batched->definition != nullptr ? batched->GetLocId() : -1;
            snapshot.filled = true;
        }
    }
    if (spriteIds != nullptr) entry->m_spriteIds = *spriteIds;
    InsertEntry(std::move(entry), keep, secondary);
}

// Appends the entry to its flat list, files it in a group, then puts that group in its place in
// the display order. Returns the entry's index in the flat list.
size_t Minimenu::InsertEntry(std::shared_ptr<MinimenuEntry> entry, bool keep, bool secondary)
{
    EntryList& list = secondary ? m_secondaryEntries : m_entries;
    list.push_back(entry);
    if (keep) (secondary ? m_keptSecondaryEntries : m_keptEntries).push_back(entry);
    const size_t slot = list.size() - 1;

    // The group is held by its table (or by made) for the rest of the filing: no reference counting.
    std::shared_ptr<MinimenuGroup> made;
    const std::shared_ptr<MinimenuGroup>* groupRef = &made;
    if (entry->m_target.empty() || entry->m_ungrouped) {
        // An entry with no target, or one marked ungrouped, gets a group of its own that is never
        // entered in the tables, so later entries can't join it.
        made = MinimenuGroupPool().Create(entry->m_target);
    } else {
        // Entries of one key come in runs: the table used last is tried first, and in it the
        // group used last.
        const bool sameKey =
            m_lastGroupTable < m_groupTables.size() && m_groupTables[m_lastGroupTable].first == entry->m_groupKey;
        auto table = sameKey ? m_groupTables.begin() + ptrdiff_t(m_lastGroupTable) : m_groupTables.end();
        if (!sameKey) {
            // Tables are sorted by key, and groups within a table by target text. Inserting at the
            // lower bound keeps both searches valid.
            table = std::lower_bound(m_groupTables.begin(), m_groupTables.end(), entry->m_groupKey,
                                     [](const auto& t, int32_t key) { return t.first < key; });
            if (table == m_groupTables.end() || table->first != entry->m_groupKey) {
                table = m_groupTables.insert(table, {entry->m_groupKey, GroupTable()});
            }
            m_lastGroupTable = size_t(table - m_groupTables.begin());
        }
        GroupTable& groups = table->second;
        auto found = groups.end();
        // The remembered slot means something only within the table used last, hence the sameKey
        // test. The target is still compared, as the slot may hold another group by now.
        if (sameKey && m_lastGroupSlot < groups.size() && groups[m_lastGroupSlot]->m_target == entry->m_target) {
            found = groups.begin() + ptrdiff_t(m_lastGroupSlot);
        } else {
            found = std::lower_bound(groups.begin(), groups.end(), entry->m_target,
                                     [](const auto& g, const std::string& text) { return g->m_target < text; });
            if (found == groups.end() || (*found)->m_target != entry->m_target) {
                found = groups.insert(found, MinimenuGroupPool().Create(entry->m_target));
            }
        }
        m_lastGroupSlot = size_t(found - groups.begin());
        // Points into the table's own storage, so nothing may be inserted into the tables from
        // here to the end of the method.
        groupRef = &*found;
    }
    const std::shared_ptr<MinimenuGroup>& group = *groupRef;

    auto& members = group->m_entries;
    // Read before the entry is moved into the group, as the pointer is empty after that.
    const OrderClass cls = OrderClassOf(ActionIdOf(*entry));
    // Within a group, Target entries come first, then Ordinary, then Late, with the newest first
    // in each class. Given T1, O1, L1, a new Ordinary entry goes to index 1 and gives T1, O2, O1,
    // L1, while a new Late one goes to index 2.
    size_t at = 0;
    if (cls == OrderClass::Ordinary) {
        while (at < members.size() && OrderClassOf(ActionIdOf(*members[at])) == OrderClass::Target) ++at;
    } else if (cls == OrderClass::Late) {
        while (at < members.size() && OrderClassOf(ActionIdOf(*members[at])) != OrderClass::Late) ++at;
    }
    members.insert(at, std::move(entry));
    // The group's head hasn't changed, so its place among the groups stands. A new group is empty
    // and takes its entry at 0, so it always goes on to be placed.
    if (at != 0) return slot;

    // The group's new place among the others; moved there by rotation (no reference counting).
    // The group is looked for only past the place found, where it usually stands already.
    auto current = m_groupOrder.end();
    // Counts the groups that must stand ahead, leaving out this one, so pos is its index once it
    // has been moved.
    size_t pos = 0;
    auto it = m_groupOrder.begin();
    for (; it != m_groupOrder.end(); ++it) {
        if (*it == group) {
            current = it;
            continue;
        }
        const bool before = cls == OrderClass::Ordinary ? IsHead(**it, OrderClass::Target)
                            : cls == OrderClass::Late   ? !IsHead(**it, OrderClass::Late)
                                                        : false;
        if (!before) break;
        ++pos;
    }
    if (current == m_groupOrder.end()) current = std::find(it, m_groupOrder.end(), group);
    if (current == m_groupOrder.end()) {
        m_groupOrder.insert(m_groupOrder.begin() + ptrdiff_t(pos), group);
        return slot;
    }
    const auto target = m_groupOrder.begin() + ptrdiff_t(pos);
    // Moving D to index 1 in A, B, C, D gives A, D, B, C. In the other direction, moving A to
    // index 1 in A, B, C gives B, A, C. The groups passed over keep their relative order.
    if (target < current) {
        std::rotate(target, current, current + 1);
    } else if (target > current) {
        std::rotate(current, current + 1, target + 1);
    }
    return slot;
}

void Minimenu::RemoveInterfaceEntries(int32_t interfaceId)
{
    // For subject kind 1, argument 3 is a packed id with the interface in its upper 16 bits:
    // 35913733 is 548 * 65536 + 5, so it belongs to interface 548.
    auto ofInterface = [interfaceId](const std::shared_ptr<MinimenuEntry>& e) {
        return e->m_action != nullptr && e->m_action->m_subjectKind == 1 && (e->m_args[3] >> 16) == interfaceId;
    };
    std::erase_if(m_entries, ofInterface);
    std::erase_if(m_scriptEntries, ofInterface);
}

// Tells whether the open menu has an entry for a component. A component of type 0 asked for
// without a child index also matches through entries of the components laid out inside it.
bool Minimenu::HasComponentEntry(int32_t packedId, int32_t childIndex)
{
    if (!m_open) return false;
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    InterfaceList* list = interfaces != nullptr ? interfaces->Interfaces() : nullptr;
    if (list == nullptr) return false;
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Component> component = list->GetComponent(status, packedId, childIndex);
    if (component == nullptr) return false;
    auto isComponentEntry = [](const MinimenuEntry& e) { return e.m_action != nullptr && e.m_action->m_subjectKind == 1; };
    // Here the entry must name this very component: argument 2 is the child index and argument 3
    // the packed id.
    if (childIndex != -1 || component->type != 0) {
        for (const auto& e : m_entries) {
            if (isComponentEntry(*e) && e->m_args[2] == childIndex && e->m_args[3] == component->PackedId()) return true;
        }
        return false;
    }
    for (const auto& e : m_entries) {
        if (!isComponentEntry(*e) || e->m_args[3] == -1) continue;
        std::shared_ptr<Component> at = list->GetComponent(status, e->m_args[3], e->m_args[2]);
        // Starts at the entry's own component and climbs its layout parents. The step limit ends
        // the climb after 99 components even if the parent chain never does.
        for (int32_t step = 0; at != nullptr && step < 99; ++step) {
            if (at->componentIndex == component->componentIndex) return true;
            const ArchiveStatus* parentStatus = nullptr;
            at = interfaces->GetLayoutParent(parentStatus, at, nullptr);
            // A parent that can't be had because its data isn't ready ends the whole search with
            // false, not just this entry's climb.
            if (parentStatus != nullptr && parentStatus != ArchiveStatus::Ready && at == nullptr) return false;
        }
    }
    return false;
}

// Puts the kept entries back after a Clear(false). Keep is passed as false because they are
// already in the kept lists and would be added there again. Without the clear they would be listed
// twice.
void Minimenu::RefileKeptEntries()
{
    for (const auto& e : EntryList(m_keptEntries)) InsertEntry(e, false, false);
    for (const auto& e : EntryList(m_keptSecondaryEntries)) InsertEntry(e, false, true);
}

// Resolves the font on first need. A failed lookup isn't remembered, so the next call tries again,
// while a default id taken from the host is stored and not asked for again.
const std::shared_ptr<Font>& MinimenuStyle::GetFont()
{
    static const std::shared_ptr<Font> none;
    if (m_font) return m_font;
    int32_t id = m_fontId;
    if (id == -1) {
        id = m_host != nullptr ? m_host->DefaultMenuFont() : -1;
        m_fontId = id;
        if (id == -1) return none;
    }
    std::shared_ptr<Font> font = m_host != nullptr ? m_host->GetFont(id) : nullptr;
    if (font == nullptr) return none;
    // Set before OnFontLoaded, which reads its measurements from m_font.
    m_font = std::move(font);
    OnFontLoaded();
    return m_font;
}

// An ascent of 12 and a descent of 4 give a row height of 16 and layout values of 13 and 5.
// Without a face the height becomes 0 and those two layout values stay as they were.
void MinimenuStyle::OnFontLoaded()
{
    const FontFace* face = m_font != nullptr ? m_font->Face().get() : nullptr;
    m_rowHeight = face != nullptr ? int32_t(face->Ascent()) + int32_t(face->Descent()) : 0;
    if (face != nullptr) {
        m_layout[0] = int32_t(face->Ascent()) + 1;
        m_layout[1] = int32_t(face->Descent()) + 1;
    }
}

}  // namespace mrv
