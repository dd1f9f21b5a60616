// The definition manager's loading jobs: raw copies of whole archives (file 0 of every group,
// or every file of every group), the fonts of archives 58 and 59, the property tables of
// archive 60 and the defaults records of archive 28. Each is polled once per tick until it
// has handed its result over; it reports its unit count once and every unit it finishes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/config/ArchiveSource.h"
#include "client/config/DefinitionLists.h"
#include "client/config/FileRequestStates.h"
#include "client/config/PropertyTable.h"
#include "client/config/records/DefaultsRecords.h"
#include "core/container/Packet.h"

namespace mrv {

class FontFace;

// The manager's three job counters.
struct JobCounters {
    int32_t unitsTotal = 0;
    int32_t unitsDone = 0;
    int32_t notYetSized = -1;
};

using FontList = std::vector<std::pair<int32_t, std::shared_ptr<FontFace>>>;
// The face of a font id in a table sorted by id, or null.
inline std::shared_ptr<FontFace> FindFont(const FontList& table, int32_t fontId)
{
    auto at = std::lower_bound(table.begin(), table.end(), fontId,
                               [](const std::pair<int32_t, std::shared_ptr<FontFace>>& p, int32_t id) { return p.first < id; });
    return at != table.end() && at->first == fontId ? at->second : nullptr;
}

// The eight records of the defaults archive, each null until its group has been read.
struct DefaultsRecordSet {
    std::unique_ptr<LobbyMusicDefaults> group4;
    std::unique_ptr<ClientDefaults> objDefaults;
    std::unique_ptr<ShortPairDefaults> group1;
    std::unique_ptr<TaggedValueDefaults> taggedValues;
    std::unique_ptr<LevelTableDefaults> levelTables;
    std::unique_ptr<BodySlotDefaults> group6;
    std::unique_ptr<WorldMapDefaults> colours;
    std::unique_ptr<IdPairDefaults> idPairs;
};

class LoadJob {
public:
    LoadJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive)
        : m_store(store), m_counters(counters), m_archive(archive)
    {
    }
    virtual ~LoadJob() = default;
    LoadJob(const LoadJob&) = delete;
    LoadJob& operator=(const LoadJob&) = delete;

    // One pass; true once the job has finished and handed its result over.
    virtual bool Poll() = 0;

    const ArchiveInfo& Archive() const { return m_archive; }
    int32_t UnitCount() const { return m_unitCount; }
    int32_t DoneUnits() const { return m_doneUnits; }

protected:
    // The index of the job's archive: requested until it is there, then the request states
    // for its listed groups and the unit count reported (once). False while it is not there.
    bool KnowIndex(const ArchiveInfo& archive, std::unique_ptr<FileRequestStates>& states, bool& known);
    // The pass over the listed groups of the archive: fetch(group) answers true when the group
    // is done, false when it must wait the retry delay. True when every group is done.
    template <typename Fetch>
    bool PassOver(const ArchiveInfo& archive, FileRequestStates& states, Fetch&& fetch);
    void ReportUnits(int32_t units);
    void UnitDone();

    ArchiveSource& m_store;
    JobCounters& m_counters;
    const ArchiveInfo& m_archive;
    int32_t m_unitCount = 0;
    int32_t m_doneUnits = 0;
};

// File 0 of every listed group of an archive, one buffer per group id.
class FirstFileCopyJob final : public LoadJob {
public:
    FirstFileCopyJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive,
                     std::vector<PacketT>& table);
    bool Poll() override;

private:
    std::vector<PacketT>& m_table;
    std::unique_ptr<FileRequestStates> m_states;
    bool m_known = false;
};

// Every file of every listed group of an archive, one buffer list per group id.
class GroupCopyJob final : public LoadJob {
public:
    GroupCopyJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive, GroupTable& table);
    bool Poll() override;

private:
    GroupTable& m_table;
    std::unique_ptr<FileRequestStates> m_states;
    bool m_known = false;
};

// The font records of archive 58 and the font files of archive 59.
class FontLoadJob final : public LoadJob {
public:
    FontLoadJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& records, const ArchiveInfo& files,
                FontList& result);
    ~FontLoadJob() override;
    bool Poll() override;

private:
    bool FetchFontFile(uint32_t group);
    bool FetchFontRecord(uint32_t group);

    const ArchiveInfo& m_files;
    FontList& m_result;
    FontList m_table;
    std::unique_ptr<FileRequestStates> m_recordStates;
    std::unique_ptr<FileRequestStates> m_fileStates;
    std::vector<std::shared_ptr<PacketT>> m_fontFiles;
    bool m_recordsKnown = false;
    bool m_filesKnown = false;
};

// The property tables of archive 60, parents linked once all are there.
class PropertyTableJob final : public LoadJob {
public:
    PropertyTableJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive,
                     PropertyTableList& result);
    bool Poll() override;

    // Links every table to its parent, except where the link would close a cycle (logged).
    static void LinkParents(PropertyTableList& tables);

private:
    PropertyTableList& m_result;
    PropertyTableList m_table;
    std::unique_ptr<FileRequestStates> m_states;
    bool m_known = false;
};

// The eight defaults records of archive 28.
class DefaultsLoader final : public LoadJob {
public:
    static constexpr int32_t kGroups[8] = {1, 3, 4, 6, 7, 9, 10, 12};

    DefaultsLoader(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive, DefaultsRecordSet& result);
    bool Poll() override;

    // Decodes the record of one group into its slot; a record the decoder refuses leaves a
    // record with its initial values (logged). Groups without a record do nothing.
    static void DecodeGroup(int32_t group, PacketT* bytes, DefaultsRecordSet& records);

private:
    DefaultsRecordSet& m_result;
    bool m_done[8] = {};
    bool m_sized = false;
};

}  // namespace mrv
