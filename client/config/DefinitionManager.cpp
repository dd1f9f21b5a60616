// The definition manager's loading steps, list creation and device hooks.
#include "client/config/DefinitionManager.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "client/config/TickSyncTable.h"
#include "client/config/TypeListSearch.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/content/ArchiveRegistration.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// The domains both GetVarType overloads try, in this order. A descriptor that belongs to none of
// them finds no list, so a new variable domain needs an entry here as well as a table row.
constexpr int32_t kVarDomains[7] = {0, 1, 2, 5, 6, 7, 9};

// Rows count from 1 and the table from 0, so Row(1) is kDefinitionListTable[0]. There is no range
// check. The row field of an entry must equal its position plus one: CreateLists tests m_lists by
// position, while StoreRow fills the slot by the field.
const DefinitionListRow& Row(int32_t row) { return kDefinitionListTable[row - 1]; }

// The row of a variable domain's list, or 0.
int32_t RowOfDomain(int32_t domain)
{
    for (const DefinitionListRow& row : kDefinitionListTable) {
        // The domain field counts only on a Domain row; on another kind of row an equal number
        // there must not match.
        if (row.extra == ListExtra::Domain && row.domain == domain) {
            return row.row;
        }
    }
    // No row has the number 0, and RowList answers null for it, so callers can pass the result on
    // untested.
    return 0;
}

// These numbers must agree with the table: the accessors below cast the list of the row with
// static_cast, which does not notice a list of another type.
constexpr int32_t kParamRow = 1;
constexpr int32_t kVarBitRow = 5;
constexpr int32_t kObjRow = 29;
constexpr int32_t kLocRow = 33;
constexpr int32_t kNpcRow = 34;

// A caching mode outside 0..3 counts as none.
CachingMode SaneMode(int32_t mode) { return mode >= 0 && mode <= 3 ? CachingMode(mode) : CachingMode::None; }

}  // namespace

// No list is made and no job started here; that is left to the calls of Update, which walk through
// the load states.
DefinitionManager::DefinitionManager(ArchiveSource& store, const int32_t* languageIndex,
                                     const LaunchModeDescriptor* launchMode, bool optionFlag,
                                     VarDomainStore* variables, const CachingModeTable& modes, bool preload)
    : m_store(store),
      m_languageIndex(languageIndex),
      m_launchMode(launchMode),
      m_optionFlag(optionFlag),
      m_variables(variables),
      m_preload(preload)
{
    Register(kDeviceGroupDefault);
    // Bounded by both sizes, so a shorter mode table is not read past its end. The modes are kept
    // as plain integers and checked when ModeOf reads them.
    for (int32_t i = 0; i < kTypeOrdinalCount && size_t(i) < modes.Count(); ++i) {
        m_modes[size_t(i)] = int32_t(modes.At(i));
    }
    CreateValueKinds();
    RegisterValueTypes();
    RegisterVarDomains();
}

DefinitionManager::~DefinitionManager()
{
    DestroyValueKinds();
    UnregisterValueTypes();
    UnregisterVarDomains();
    // The instance is shared and m_tickTable merely points at it, so the pointer is cleared along
    // with it.
    TickSyncTable::DestroyInstance();
    m_tickTable = nullptr;
    // The jobs were given references to members such as m_fonts and m_propertyTables when they
    // were made, so they go before those are emptied.
    m_jobs.clear();
    m_indexStates.reset();
    m_propertyTables.clear();
    m_fonts.clear();
    m_phraseMenus.reset();
    m_phrases.reset();
    // m_lists owns the lists, while m_pending and m_listTable hold raw pointers to them. Those
    // dangle from here until both are cleared below, so nothing in between may walk them.
    for (auto& list : m_lists) {
        list.reset();
    }
    m_pending.clear();
    m_listTable.clear();
    Unregister();
}

// An ordinal out of range and a stored mode out of range both give None, and CreateLists makes no
// list for None. A stored 7, for example, leaves that type without a list.
CachingMode DefinitionManager::ModeOf(int32_t ordinal) const
{
    return ordinal >= 0 && ordinal < kTypeOrdinalCount ? SaneMode(m_modes[size_t(ordinal)]) : CachingMode::None;
}

// Null for a type whose list is not made yet or is switched off. The size test also covers the
// time before StartJobs, when the table may still be empty.
TypeList* DefinitionManager::GetList(int32_t ordinal) const
{
    return ordinal >= 0 && size_t(ordinal) < m_listTable.size() ? m_listTable[size_t(ordinal)] : nullptr;
}

// Slot 0 of m_lists stays unused because rows count from 1, so row 0, RowOfDomain's answer for no
// match, gives null.
TypeList* DefinitionManager::RowList(int32_t row) const
{
    return row >= 1 && row <= kDefinitionListRows ? m_lists[size_t(row)].get() : nullptr;
}

ObjTypeList* DefinitionManager::Objects() const { return static_cast<ObjTypeList*>(RowList(kObjRow)); }
LocTypeList* DefinitionManager::Locs() const { return static_cast<LocTypeList*>(RowList(kLocRow)); }
NpcTypeList* DefinitionManager::Npcs() const { return static_cast<NpcTypeList*>(RowList(kNpcRow)); }

VarTypeList* DefinitionManager::GetVarTypeList0() const
{
    return static_cast<VarTypeList*>(RowList(RowOfDomain(0)));
}
VarBitTypeList* DefinitionManager::GetVarBitTypeList() const
{
    return static_cast<VarBitTypeList*>(RowList(kVarBitRow));
}
VarTypeList* DefinitionManager::GetVarTypeList9() const
{
    return static_cast<VarTypeList*>(RowList(RowOfDomain(9)));
}

// Gives the empty pointer for every failure, so a caller cannot tell a manager still loading from
// an unknown id; the overload with a status can.
const std::shared_ptr<VarType>& DefinitionManager::GetVarType(const VarDomainDescriptor* domain, int32_t id)
{
    // Static, because the function returns a reference and the empty answer has to outlive the
    // call.
    static const std::shared_ptr<VarType> empty;
    if (m_state != DefinitionLoadState::Ready || domain == nullptr) {
        return empty;
    }
    for (int32_t d : kVarDomains) {
        // Domains are told apart by the address of their descriptor, not by its contents, so a
        // copy of a descriptor matches nothing.
        if (FindVarDomain(d) != domain) {
            continue;
        }
        auto* list = static_cast<VarTypeList*>(RowList(RowOfDomain(d)));
        return list != nullptr ? *list->Get(id, nullptr) : empty;
    }
    return empty;
}

// Before Ready the status is Pending, so the caller knows to ask again. Afterwards it is Missing
// for a null or unknown domain and for a domain without a list, and otherwise whatever the list's
// Get reports.
VarTypeRef DefinitionManager::GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status)
{
    const ArchiveStatus* answer = ArchiveStatus::Missing;
    VarTypeRef found;
    if (m_state != DefinitionLoadState::Ready) {
        answer = ArchiveStatus::Pending;
    } else {
        for (int32_t d : kVarDomains) {
            // A null domain is ruled out first, so that it cannot match a null result of
            // FindVarDomain.
            if (domain == nullptr || FindVarDomain(d) != domain) {
                continue;
            }
            if (auto* list = static_cast<VarTypeList*>(RowList(RowOfDomain(d)))) {
                found = *list->Get(id, &answer);
            }
            // Ends the search at the matching domain even when it has no list; the answer then
            // stays Missing.
            break;
        }
    }
    if (status != nullptr) {
        *status = answer;
    }
    return found;
}

const std::shared_ptr<VarBitType>& DefinitionManager::GetVarBitType(int32_t id)
{
    static const std::shared_ptr<VarBitType> empty;
    VarBitTypeList* list = GetVarBitTypeList();
    // The list can exist well before Ready, while its records are still loading, so the state is
    // tested as well as the pointer.
    if (m_state != DefinitionLoadState::Ready || list == nullptr) {
        return empty;
    }
    return *list->Get(id, nullptr);
}

// Looks in domain 0 and drops the status, so pending and missing both come back as an empty
// pointer.
VarTypeRef DefinitionManager::GetMapVarType(int32_t id)
{
    return GetVarType(FindVarDomain(0), id, nullptr);
}

// The object list is built with this manager as its ParamTypeSource, so its acceptance step can
// ask here while it completes a record. Pending and Missing must stay distinct: the first means
// the parameter may still turn up, the second that it will not be found in this state.
std::shared_ptr<ParamType> DefinitionManager::GetParamType(int32_t id, const ArchiveStatus** status)
{
    const ArchiveStatus* answer = ArchiveStatus::Missing;
    std::shared_ptr<ParamType> found;
    if (m_state != DefinitionLoadState::Ready) {
        answer = ArchiveStatus::Pending;
    } else if (auto* list = static_cast<ParamTypeList*>(RowList(kParamRow))) {
        found = *list->Get(id, &answer);
    }
    if (status != nullptr) {
        *status = answer;
    }
    return found;
}

void DefinitionManager::SetOptionFlag(bool flag)
{
    // An unchanged flag must not cost the object list its cache.
    if (flag == m_optionFlag) {
        return;
    }
    // Stored even when no list exists yet, because BuildList passes this value to the object, loc
    // and NPC lists it makes later.
    m_optionFlag = flag;
    if (LocTypeList* locs = Locs()) {
        locs->SetOptionFlag(flag);
    }
    if (NpcTypeList* npcs = Npcs()) {
        npcs->SetDecoderFlag(flag);
    }
    if (ObjTypeList* objects = Objects()) {
        objects->SetOptionFlag(flag);
        // The cached objects were accepted under the old flag. The flag is set first and the cache
        // emptied second, so that whatever is decoded again is accepted under the new one.
        objects->Clear();
    }
}

// Can be called repeatedly: an instance that is already installed is used as it is. The destructor
// destroys the shared instance whoever installed it, so its pointer must not be kept beyond the
// manager.
TickSyncTable* DefinitionManager::AttachTickSyncTable()
{
    if (TickSyncTable::Instance() == nullptr) {
        TickSyncTable::Install(new TickSyncTable());
    }
    m_tickTable = TickSyncTable::Instance();
    return m_tickTable;
}

// Reaches the lists through their ordinals. The phrase lists are not TypeList objects and do not
// stand in this table, so their caches keep their entries. Before StartJobs the table may be empty
// and the loop does nothing.
void DefinitionManager::ClearAllCaches()
{
    for (TypeList* list : m_listTable) {
        if (list != nullptr) {
            list->Clear();
        }
    }
}

void DefinitionManager::OnDeviceLost() { ClearAllCaches(); }

void DefinitionManager::OnDeviceReset(int32_t phase)
{
    // The later phases leave the caches alone, so what is loaded again after phase 0 stays.
    if (phase == 0) {
        ClearAllCaches();
    }
}

void DefinitionManager::OnMemoryEvent(int32_t event)
{
    if (event == 0) {
        ClearAllCaches();
    }
}

// Adds a share for the lists, up to 45, to a share for the jobs, up to 30, and cuts the sum at
// kProgressCeiling. In Ready with 50 of 200 list units loaded the first is 11 + 34 * 50 / 200 =
// 19.5; with the jobs complete the sum is 49.5.
float DefinitionManager::GetLoadingProgress() const
{
    float figure = 1.0f;
    switch (m_state) {
    case DefinitionLoadState::StartJobs:
        break;
    case DefinitionLoadState::CreateLists:
    case DefinitionLoadState::CollectLists: {
        if (m_listTable.empty()) {
            break;
        }
        const auto lists = std::count_if(m_listTable.begin(), m_listTable.end(), [](TypeList* l) { return l; });
        // Moves from 1 towards 11 as table slots fill: half of the ordinals with a list give 6.
        // This returns at once, so the job share is not added in these two states.
        return std::min(kProgressCeiling, 1.0f + 10.0f * float(lists) / float(kTypeOrdinalCount));
    }
    case DefinitionLoadState::AwaitIndexes:
        figure = 11.0f;
        break;
    case DefinitionLoadState::Ready:
        // An emptied m_pending means every list has loaded, which counts the full 45. The test of
        // the total keeps the division from zero.
        if (!m_pending.empty() && m_loadTotal > 0) {
            figure = 11.0f + 34.0f * float(m_loadProgress) / float(m_loadTotal);
        } else {
            figure = 45.0f;
        }
        break;
    }
    // StartJobs sets notYetSized to the number of jobs, and the job share joins in when it is down
    // to 0. A unit total of 0 then counts as complete and adds the full 30.
    if (m_counters.notYetSized == 0) {
        figure += m_counters.unitsTotal > 0 ? 30.0f * float(m_counters.unitsDone) / float(m_counters.unitsTotal)
                                            : 30.0f;
    }
    return std::min(kProgressCeiling, figure);
}

// Called repeatedly; each call polls the jobs and then takes one step of the load state. The jobs
// come first, so AwaitIndexes sees a job that finished in the same call.
void DefinitionManager::Update()
{
    for (size_t i = 0; i < m_jobs.size();) {
        if (m_jobs[i]->Poll()) {
            // Erasing moves the next job into position i, so i stays. With jobs A, B and C and A
            // finished, B moves to 0 and is polled next in the same pass.
            m_jobs.erase(m_jobs.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    if (m_jobs.empty()) {
        m_jobs.shrink_to_fit();
    }
    switch (m_state) {
    case DefinitionLoadState::StartJobs:
        StartJobs();
        break;
    case DefinitionLoadState::CreateLists:
        CreateLists();
        break;
    case DefinitionLoadState::CollectLists:
        CollectLists();
        break;
    case DefinitionLoadState::AwaitIndexes:
        // The index check stands on the left so that it runs on every call; behind m_jobs.empty()
        // the requests would make no headway while a job is running.
        if (EnsureArchiveIndexes() && m_jobs.empty()) {
            m_state = DefinitionLoadState::Ready;
        }
        break;
    case DefinitionLoadState::Ready:
        PollPendingLists();
        break;
    }
}

// Runs once per load, since it moves the state on. An archive that has no info at this moment gets
// no job, and that is not tried again until Reset.
void DefinitionManager::StartJobs()
{
    const ArchiveInfo* fonts = GetArchiveInfo(kFontRecordArchive);
    const ArchiveInfo* fontFiles = GetArchiveInfo(kFontFileArchive);
    const ArchiveInfo* tables = GetArchiveInfo(kPropertyTableArchive);
    const ArchiveInfo* defaults = GetArchiveInfo(kDefaultsArchive);
    if (m_preload) {
        if (const ArchiveInfo* a = GetArchiveInfo(kFirstFileArchive)) {
            m_jobs.push_back(std::make_shared<FirstFileCopyJob>(m_store, m_counters, *a, m_firstFiles));
        }
        // Table i receives archive i of the list. CreatePhraseLists takes tables 2 and 3 by
        // position, so the order of kGroupCopyArchives matters.
        for (size_t i = 0; i < 4; ++i) {
            if (const ArchiveInfo* a = GetArchiveInfo(kGroupCopyArchives[i])) {
                m_jobs.push_back(std::make_shared<GroupCopyJob>(m_store, m_counters, *a, m_groupTables[i]));
            }
        }
    }
    if (fonts != nullptr && fontFiles != nullptr) {
        m_jobs.push_back(std::make_shared<FontLoadJob>(m_store, m_counters, *fonts, *fontFiles, m_fonts));
    }
    if (tables != nullptr) {
        m_jobs.push_back(std::make_shared<PropertyTableJob>(m_store, m_counters, *tables, m_propertyTables));
    }
    if (defaults != nullptr) {
        m_jobs.push_back(std::make_shared<DefaultsLoader>(m_store, m_counters, *defaults, m_defaults));
    }
    m_counters.notYetSized = int32_t(m_jobs.size());
    // Must come before the first StoreRow, which leaves out ordinals beyond the table's size: with
    // an empty table the lists would be owned but never polled, cleared or aged.
    m_listTable.assign(size_t(kTypeOrdinalCount), nullptr);
    m_state = DefinitionLoadState::CreateLists;
}

// An archive without info counts as not ready, so CreateLists leaves its rows for a later call.
bool DefinitionManager::IndexReady(uint32_t archive)
{
    const ArchiveInfo* info = GetArchiveInfo(archive);
    return info != nullptr && m_store.IsIndexReady(*info);
}

// Picks the constructor call for one list type at compile time. The constructors take different
// arguments, so plain if branches would not compile for every L. The phrase lists are not TypeList
// objects and give null here; CreatePhraseLists makes them.
template <typename L>
std::unique_ptr<TypeList> DefinitionManager::BuildList(const DefinitionListRow& row, CachingMode mode)
{
    const TypeListContext context{m_launchMode, m_languageIndex, &m_store, GetArchiveInfo(row.archive)};
    if constexpr (std::is_same_v<L, PhraseMenuTypeList> || std::is_same_v<L, PhraseTypeList>) {
        return nullptr;
    } else if constexpr (std::is_same_v<L, ObjTypeList>) {
        return std::make_unique<ObjTypeList>(context, mode, this, m_optionFlag);
    } else if constexpr (std::is_same_v<L, LocTypeList>) {
        return std::make_unique<LocTypeList>(mode, context, m_optionFlag);
    } else if constexpr (std::is_same_v<L, NpcTypeList>) {
        return std::make_unique<NpcTypeList>(context, mode, m_optionFlag);
    } else if constexpr (std::is_same_v<L, AnimSequenceTypeList>) {
        // The pointer to the label mask list is taken here, at construction, which is why
        // CreateLists makes that list first.
        return std::make_unique<AnimSequenceTypeList>(
            context, mode, dynamic_cast<TypeListImpl<LabelMaskType>*>(m_lists[size_t(kLabelMaskRow)].get()));
    } else if constexpr (std::is_same_v<L, EnvironmentPlacementTypeList>) {
        return std::make_unique<EnvironmentPlacementTypeList>(context, mode);
    } else if constexpr (std::is_same_v<L, VarTypeList>) {
        // This list does not turn the table's budget of 0 into no limit on the way, so it is done
        // here: 0 becomes the largest int32_t, while 64 stays 64.
        return std::make_unique<VarTypeList>(context, mode, CacheBudgetOf(row.budget), FindVarDomain(row.domain));
    } else if constexpr (std::is_same_v<L, VarBitTypeList>) {
        return std::make_unique<VarBitTypeList>(context, mode, CacheBudgetOf(row.budget), this);
    } else {
        // The budget goes in as the table has it, because the constructor of RowTypeList applies
        // CacheBudgetOf itself.
        auto list = std::make_unique<L>(context, GetTypeLocation(row.ordinal), mode, row.budget);
        // An ordinary run-time test, so each list type that ends up in this branch needs a
        // SetManager, even if its row does not ask for the manager.
        if (row.extra == ListExtra::Manager) {
            list->SetManager(this);
        }
        return list;
    }
}

// Turns a row number known at run time into the list type BuildList needs: the table macro expands
// to one case per row. Two rows with the same number would not compile.
std::unique_ptr<TypeList> DefinitionManager::CreateRow(const DefinitionListRow& row, CachingMode mode)
{
    switch (row.row) {
#define MRV_CREATE_ROW(number, Record, List, ordinal, archive, budget, extra, domain) \
    case number:                                                                    \
        return BuildList<List>(row, mode);
        MRV_DEFINITION_LIST_TABLE(MRV_CREATE_ROW)
#undef MRV_CREATE_ROW
    default:
        return nullptr;
    }
}

void DefinitionManager::StoreRow(const DefinitionListRow& row, std::unique_ptr<TypeList> list)
{
    // Taken before the move, which leaves list null. m_lists becomes the owner and m_listTable
    // gets the bare pointer.
    TypeList* raw = list.get();
    m_lists[size_t(row.row)] = std::move(list);
    if (row.ordinal >= 0 && size_t(row.ordinal) < m_listTable.size()) {
        m_listTable[size_t(row.ordinal)] = raw;
    }
}

// Called for each phrase row on each pass of CreateLists, hence the null tests. The lists keep
// references to the group tables, so m_groupTables must stay where it is for as long as they
// exist; its contents may still be arriving from the copy jobs.
void DefinitionManager::CreatePhraseLists()
{
    // Whatever the local names suggest, both lists are given both tables: table 2 is the first set
    // of each and table 3 the second.
    const GroupTable& menus = m_groupTables[2];
    const GroupTable& phrases = m_groupTables[3];
    if (m_phraseMenus == nullptr) {
        m_phraseMenus = std::make_unique<PhraseMenuTypeList>(menus, phrases);
    }
    if (m_phrases == nullptr) {
        m_phrases = std::make_unique<PhraseTypeList>(menus, phrases);
    }
}

// Repeated by Update until no row is left waiting. Rows that already have a list are skipped, so
// each call carries on where the last one stopped and makes the lists whose archive index has
// arrived since.
void DefinitionManager::CreateLists()
{
    // Sends the first index requests as soon as the master index is there. The result does not
    // matter yet, since IndexReady is asked per archive below; AwaitIndexes goes on with the
    // polling later.
    if (!m_indexRequestsStarted && m_store.HasMasterIndex()) {
        (void)EnsureArchiveIndexes();
        m_indexRequestsStarted = true;
    }
    bool allDone = true;
    // The rows up to kLastArchive2Row are held to one index test, that of row 1, so they must all
    // belong to the same archive.
    if (IndexReady(Row(1).archive)) {
        for (int32_t r = 1; r <= kLastArchive2Row; ++r) {
            const DefinitionListRow& row = Row(r);
            const CachingMode mode = ModeOf(row.ordinal);
            // A type switched off by its mode is passed over without touching allDone, or the load
            // would never get beyond this state.
            if (m_lists[size_t(r)] != nullptr || mode == CachingMode::None) {
                continue;
            }
            StoreRow(row, CreateRow(row, mode));
        }
    } else {
        allDone = false;
    }
    for (int32_t r = kLastArchive2Row + 1; r <= kDefinitionListRows; ++r) {
        const DefinitionListRow& row = Row(r);
        // Phrase lists need no index test: they read the group tables the jobs fill, and they live
        // outside m_lists.
        if (row.extra == ListExtra::PhraseSet) {
            CreatePhraseLists();
            continue;
        }
        if (m_lists[size_t(r)] != nullptr) {
            continue;
        }
        const CachingMode mode = ModeOf(row.ordinal);
        if (mode == CachingMode::None) {
            continue;
        }
        if (!IndexReady(row.archive)) {
            allDone = false;
            if (r == kDefinitionListRows) {
                return;
            }
            continue;
        }
        if (row.extra == ListExtra::AfterLabelMasks && m_lists[size_t(kLabelMaskRow)] == nullptr) {
            allDone = false;
            continue;
        }
        StoreRow(row, CreateRow(row, mode));
    }
    if (allDone) {
        m_state = DefinitionLoadState::CollectLists;
    }
}

// Fixes the total against which PollPendingLists measures progress. A list with 300 files in 2
// groups adds 302. The sum is added to m_loadTotal, so Reset has to zero it before another load.
void DefinitionManager::CollectLists()
{
    m_pending = m_listTable;
    for (TypeList* list : m_pending) {
        if (list != nullptr) {
            m_loadTotal += list->FileTotal() + list->GroupCount();
        }
    }
    m_state = DefinitionLoadState::AwaitIndexes;
}

// Does two jobs in the Ready state: while lists are pending it polls them and sums their progress,
// and once m_pending is empty each call ages the caches instead. Nothing is aged during loading.
void DefinitionManager::PollPendingLists()
{
    if (m_pending.empty()) {
        for (TypeList* list : m_listTable) {
            if (list != nullptr) {
                list->Age(kAgeLimit);
            }
        }
        return;
    }
    // Progress gives a list's running figure, so the sum starts again from 0 on each pass; carried
    // over, it would count the same files repeatedly.
    m_loadProgress = 0;
    bool allReady = true;
    for (TypeList* list : m_pending) {
        if (list == nullptr) {
            continue;
        }
        if (!list->IsReady()) {
            (void)list->Poll();
            // Set even if this very Poll finishes the list, so m_pending is emptied on a later
            // call, after a pass that finds every list ready.
            allReady = false;
        }
        m_loadProgress += list->Progress();
    }
    if (allReady) {
        m_pending.clear();
        m_pending.shrink_to_fit();
    }
}

// True once every needed archive index is there. The loops do not stop at the first one missing,
// so the requests proceed side by side. The states survive Reset, so an index marked done is not
// requested again by a reload.
bool DefinitionManager::EnsureArchiveIndexes()
{
    bool force = false;
    if (m_indexStates == nullptr) {
        if (!m_store.HasMasterIndex()) {
            return false;
        }
        m_indexStates = std::make_unique<FileRequestStates>(int32_t(m_store.MasterIndexArchiveCount() + 1));
        // Set on the one call that creates the states, to mark the needed archives as wanted.
        force = true;
    }
    bool allReady = true;
    for (uint32_t archive : kCoreArchives) {
        PollArchiveIndex(allReady, force, archive);
    }
    if (m_preload) {
        for (uint32_t archive : kPreloadArchives) {
            PollArchiveIndex(allReady, force, archive);
        }
    }
    return allReady;
}

// Advances one archive by one step: wanted, then waiting with a countdown, then done. It can clear
// allReady but never sets it, so one unfinished archive decides the result for the whole pass.
void DefinitionManager::PollArchiveIndex(bool& allReady, bool force, uint32_t archive)
{
    const ArchiveInfo* info = GetArchiveInfo(archive);
    // Compared in 64 bits: as an int32_t, archive 0xFFFFFFFF would be -1 and pass as smaller than
    // the count.
    if (m_indexStates == nullptr || int64_t(archive) >= int64_t(m_indexStates->Count()) || info == nullptr) {
        allReady = false;
        return;
    }
    uint8_t& state = (*m_indexStates)[int32_t(archive)];
    if (force) {
        state = uint8_t((state & FileRequestStates::kCountdownBits) | FileRequestStates::kWanted);
    }
    const auto ask = [&] {
        if (m_store.RequestIndex(*info) == ArchiveStatus::Ready) {
            state = FileRequestStates::kDone;
            return;
        }
        allReady = false;
        // The delay is masked to the countdown bits so that a large one cannot spill into the
        // state bits sharing the byte.
        state = uint8_t(FileRequestStates::kWaiting | (m_indexStates->RetryDelay() & FileRequestStates::kCountdownBits));
    };
    switch (state & FileRequestStates::kStateBits) {
    case FileRequestStates::kWanted:
        ask();
        break;
    case FileRequestStates::kWaiting:
        // With a delay of 3, the next three calls count down and the fourth asks again. The test
        // for more than 0 also keeps the decrement from borrowing from the state bits.
        if ((state & FileRequestStates::kCountdownBits) > 0) {
            --state;
            allReady = false;
        } else {
            ask();
        }
        break;
    case FileRequestStates::kNotWanted:
        allReady = false;
        break;
    default:
        break;
    }
}

// Takes the manager back to the first state, so the next Update starts the load again. The
// containers the jobs fill, such as the fonts and group tables, are not emptied here; the new jobs
// are given the same ones.
void DefinitionManager::Reset()
{
    m_state = DefinitionLoadState::StartJobs;
    m_jobs.clear();
    m_jobs.shrink_to_fit();
    m_counters = JobCounters{};
    m_loadTotal = 0;
    m_loadProgress = 0;
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_phraseMenus.reset();
    m_phrases.reset();
    for (auto& list : m_lists) {
        list.reset();
    }
    // Nulled because the lists were just destroyed. The size stays, so GetList goes on answering
    // null until new lists are stored.
    std::fill(m_listTable.begin(), m_listTable.end(), nullptr);
    // Answers over the old lists would hide what the reloaded ones hold.
    TypeListSearch::ClearCaches();
}

// Joins two id arrays of the defaults record into one. Returns false and leaves ids untouched when
// there is no manager or the record is not loaded.
bool DefaultSpriteIds(const DefinitionManager* definitions, std::array<int32_t, 13>& ids)
{
    // The two arrays together must be exactly as large as the target, since the copies below have
    // no bounds check.
    static_assert(sizeof(ClientDefaults::op22Ids) + sizeof(ClientDefaults::op22MoreIds) == sizeof(std::array<int32_t, 13>));
    const ClientDefaults* defaults = definitions != nullptr ? definitions->Defaults().objDefaults.get() : nullptr;
    if (defaults == nullptr) return false;
    // std::copy returns the position after the last id written, which is where the second array
    // continues.
    const auto next = std::copy(std::begin(defaults->op22Ids), std::end(defaults->op22Ids), ids.begin());
    std::copy(std::begin(defaults->op22MoreIds), std::end(defaults->op22MoreIds), next);
    return true;
}

}  // namespace mrv
