// The one owner of the definition lists: starts the loading jobs, creates each list as the
// archive index that holds its type arrives (with the provider its caching mode picks),
// waits for every index and job, lets the lists load while reporting progress, and then ages
// their caches every tick. It also owns the defaults records, the preloaded archive copies,
// the font and property tables, and it clears every list when the render device is lost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/ArchiveSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/FileRequestStates.h"
#include "client/config/LoadJobs.h"
#include "client/config/TypeLocation.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class TickSyncTable;
class VarDomainDescriptor;
class VarDomainStore;
struct GameRecord;
using LaunchModeDescriptor = GameRecord;  // the launch mode: see LaunchModeDescriptor.h

enum class DefinitionLoadState : int32_t {
    StartJobs = 0,
    CreateLists = 1,
    CollectLists = 2,
    AwaitIndexes = 3,
    Ready = 4,
};

// What the records ask of the manager.
class IDefinitionSource {
public:
    virtual ~IDefinitionSource() = default;
    virtual VarTypeList* GetVarTypeList0() const = 0;
    virtual VarBitTypeList* GetVarBitTypeList() const = 0;
    virtual VarTypeList* GetVarTypeList9() const = 0;
    virtual const LevelTableDefaults* GetLevelTableDefaults() const = 0;
};

class DefinitionManager final : public IDefinitionSource,
                                public IDeviceListener,
                                public VarTypeSource,
                                public ParamTypeSource,
                                public MapVarDefinitions {
public:
    // The archives the manager polls itself: always, and with the preload flag.
    static constexpr uint32_t kCoreArchives[13] = {2, 57, 16, 17, 18, 19, 20, 21, 22, 28, 13, 58, 59};
    static constexpr uint32_t kPreloadArchives[8] = {12, 3, 8, 24, 25, 27, 29, 26};
    // Copied whole with the preload flag: file 0 of every group of 12; every file of 3, 49, 24, 25.
    static constexpr uint32_t kFirstFileArchive = 12;
    static constexpr uint32_t kGroupCopyArchives[4] = {3, 49, 24, 25};
    static constexpr uint32_t kFontRecordArchive = 58;
    static constexpr uint32_t kFontFileArchive = 59;
    static constexpr uint32_t kPropertyTableArchive = 60;
    static constexpr uint32_t kDefaultsArchive = 28;
    static constexpr uint32_t kAgeLimit = 2000;
    static constexpr float kProgressCeiling = 75.0f;

    // Joins device group 1, copies the caching modes, creates the value kinds and registers
    // the value types and the variable domains.
    DefinitionManager(ArchiveSource& store, const int32_t* languageIndex, const LaunchModeDescriptor* launchMode,
                      bool optionFlag, VarDomainStore* variables, const CachingModeTable& modes, bool preload);
    ~DefinitionManager() override;
    DefinitionManager(const DefinitionManager&) = delete;
    DefinitionManager& operator=(const DefinitionManager&) = delete;

    // One step of loading, once per logic tick.
    void Update();
    // Releases the running jobs and their counters and destroys every list; the next Update
    // starts loading again.
    void Reset();
    bool IsLoadingComplete() const { return m_state == DefinitionLoadState::Ready && m_pending.empty(); }
    float GetLoadingProgress() const;

    DefinitionLoadState State() const { return m_state; }
    // The list at a type ordinal (null without one).
    TypeList* GetList(int32_t ordinal) const;
    // The list of a row of the table (rows 30 and 31 are the phrase lists: null here).
    TypeList* RowList(int32_t row) const;
    PhraseMenuTypeList* PhraseMenus() const { return m_phraseMenus.get(); }
    PhraseTypeList* Phrases() const { return m_phrases.get(); }
    ObjTypeList* Objects() const;
    LocTypeList* Locs() const;
    NpcTypeList* Npcs() const;

    VarTypeList* GetVarTypeList0() const override;
    VarBitTypeList* GetVarBitTypeList() const override;
    VarTypeList* GetVarTypeList9() const override;
    const LevelTableDefaults* GetLevelTableDefaults() const override { return m_defaults.levelTables.get(); }
    // Empty before Ready, for a domain that is not one of the seven, or without its list.
    const std::shared_ptr<VarType>& GetVarType(const VarDomainDescriptor* domain, int32_t id);
    // The same for the records' lookup: Pending before Ready, Missing for a foreign domain or
    // a domain without its list, else the list's answer.
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override;
    const std::shared_ptr<VarBitType>& GetVarBitType(int32_t id);
    // What the map elements' display checks read: domain 0 types, and bit-variables once Ready.
    VarTypeRef GetMapVarType(int32_t id) override;
    VarBitTypeRef GetMapVarBitType(int32_t id) override { return GetVarBitType(id); }
    // The parameter definition: Pending before Ready, Missing without the parameter list,
    // else the list's answer.
    std::shared_ptr<ParamType> GetParamType(int32_t id, const ArchiveStatus** status) override;

    // Stored, handed to the loc, NPC and object lists that exist (objects are cleared), and
    // given to the ones created later; a world login reply changes it.
    void SetOptionFlag(bool flag);
    bool OptionFlag() const { return m_optionFlag; }
    // Makes and installs the process-wide table when there is none; the manager destroys it.
    TickSyncTable* AttachTickSyncTable();
    void SetLanguageIndex(const int32_t* languageIndex) { m_languageIndex = languageIndex; }
    const LaunchModeDescriptor* LaunchMode() const { return m_launchMode; }

    // Device loss, a reset in phase 0 and memory event 0 clear every list's records.
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;
    void OnMemoryEvent(int32_t event);
    void ClearAllCaches();

    // True when every archive index the definitions need is ready (polled with retries).
    bool EnsureArchiveIndexes();
    void PollArchiveIndex(bool& allReady, bool force, uint32_t archive);

    const JobCounters& Jobs() const { return m_counters; }
    size_t RunningJobs() const { return m_jobs.size(); }
    const std::vector<std::shared_ptr<LoadJob>>& JobList() const { return m_jobs; }
    int32_t LoadTotal() const { return m_loadTotal; }
    int32_t LoadProgress() const { return m_loadProgress; }
    CachingMode ModeOf(int32_t ordinal) const;
    const DefaultsRecordSet& Defaults() const { return m_defaults; }
    const std::vector<PacketT>& FirstFiles() const { return m_firstFiles; }
    // The same copies for their reader, whose cursor is the packet's position.
    std::vector<PacketT>& FirstFiles() { return m_firstFiles; }
    // The copies of archives 3, 49, 24 and 25, in that order.
    const GroupTable& CopiedGroups(size_t which) const { return m_groupTables[which]; }
    const FontList& Fonts() const { return m_fonts; }
    // The metrics and glyphs of a font id, or null when the fonts archive has none for it.
    std::shared_ptr<FontFace> GetFontMetrics(int32_t fontId) const { return FindFont(m_fonts, fontId); }
    const PropertyTableList& PropertyTables() const { return m_propertyTables; }
    ArchiveSource& Store() const { return m_store; }
    VarDomainStore* Variables() const { return m_variables; }

private:
    void StartJobs();
    void CreateLists();
    void CollectLists();
    void PollPendingLists();
    bool IndexReady(uint32_t archive);
    std::unique_ptr<TypeList> CreateRow(const DefinitionListRow& row, CachingMode mode);
    template <typename L>
    std::unique_ptr<TypeList> BuildList(const DefinitionListRow& row, CachingMode mode);
    void StoreRow(const DefinitionListRow& row, std::unique_ptr<TypeList> list);
    void CreatePhraseLists();

    ArchiveSource& m_store;
    const int32_t* m_languageIndex;
    const LaunchModeDescriptor* m_launchMode;
    bool m_optionFlag;
    VarDomainStore* m_variables;
    std::array<int32_t, kTypeOrdinalCount> m_modes{};
    bool m_preload;
    int32_t m_loadTotal = 0;
    int32_t m_loadProgress = 0;
    bool m_indexRequestsStarted = false;
    DefinitionLoadState m_state = DefinitionLoadState::StartJobs;
    std::vector<TypeList*> m_listTable;
    std::vector<TypeList*> m_pending;
    std::array<std::unique_ptr<TypeList>, kDefinitionListRows + 1> m_lists;
    std::unique_ptr<PhraseMenuTypeList> m_phraseMenus;
    std::unique_ptr<PhraseTypeList> m_phrases;
    DefaultsRecordSet m_defaults;
    std::vector<PacketT> m_firstFiles;
    std::array<GroupTable, 4> m_groupTables;
    FontList m_fonts;
    PropertyTableList m_propertyTables;
    std::unique_ptr<FileRequestStates> m_indexStates;
    std::vector<std::shared_ptr<LoadJob>> m_jobs;
    JobCounters m_counters;
    TickSyncTable* m_tickTable = nullptr;
};

// The object defaults' opcode-22 ids in reading order (the six ids, then the seven more), as the
// sprite cache reads them; false without definitions or until their defaults have loaded.
bool DefaultSpriteIds(const DefinitionManager* definitions, std::array<int32_t, 13>& ids);

}  // namespace mrv
